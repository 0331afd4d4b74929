// An environment's inspector: its engine inspector client and sessions, the
// IO thread that serves remote debuggers, the start-up waits and the
// switches of script-side instrumentation.
#ifndef SRC_INSPECTOR_INSPECTOR_AGENT_H_
#define SRC_INSPECTOR_INSPECTOR_AGENT_H_

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "inspector/main_thread_interface.h"
#include "v8.h"
#include "vorn_options.h"

namespace v8_inspector {
class StringView;
}

namespace vorn {
class Environment;
struct ContextInfo;
}

namespace vorn::inspector {

class InspectorIo;
class NetworkResourceManager;
class ParentInspectorHandle;
class VornInspectorClient;
class WorkerManager;

// The listening address shared by an environment and its IO thread; read
// and written only under its lock.
class SharedHostPort {
 public:
  explicit SharedHostPort(const HostPort& value) : value_(value) {}
  std::string host() {
    std::lock_guard<std::mutex> lock(mutex_);
    return value_.host_name;
  }
  int port() {
    std::lock_guard<std::mutex> lock(mutex_);
    return value_.port;
  }
  void set_host(const std::string& host) {
    std::lock_guard<std::mutex> lock(mutex_);
    value_.host_name = host;
  }
  void set_port(int port) {
    std::lock_guard<std::mutex> lock(mutex_);
    value_.port = static_cast<uint16_t>(port);
  }

 private:
  std::mutex mutex_;
  HostPort value_;
};

class Agent {
 public:
  explicit Agent(Environment* env);
  ~Agent();

  bool Start(const std::string& path, const DebugOptions& options,
             std::shared_ptr<SharedHostPort> host_port, bool is_main);
  bool StartIoThread();
  void Stop();
  bool IsListening() { return io_ != nullptr; }
  bool IsActive();
  std::string GetWsUrl() const;

  std::unique_ptr<InspectorSession> Connect(
      std::unique_ptr<InspectorSessionDelegate> delegate, bool holds_shutdown);
  // From a worker: a session with the root environment's inspector.
  std::unique_ptr<InspectorSession> ConnectToMainThread(
      std::unique_ptr<InspectorSessionDelegate> delegate, bool holds_shutdown);

  // Workers: the link a new worker gets, and the one this worker holds.
  std::unique_ptr<ParentInspectorHandle> GetParentHandle(
      uint64_t thread_id, std::string_view url, std::string_view name);
  void SetParentHandle(std::unique_ptr<ParentInspectorHandle> parent_handle);
  bool has_parent_handle() const { return parent_handle_ != nullptr; }
  std::shared_ptr<WorkerManager> GetWorkerManager();
  // The resources scripts registered for Network.loadNetworkResource: one
  // store for the main thread and all its workers.
  std::shared_ptr<NetworkResourceManager> GetNetworkResourceManager();

  void WaitForConnect();
  bool WaitForConnectByOptions();
  void StopIfWaitingForConnect();
  void WaitForDisconnect();
  void ReportUncaughtException(v8::Local<v8::Value> error,
                               v8::Local<v8::Message> message);
  void PauseOnNextJavascriptStatement(const std::string& reason);
  // A context bound to the environment after its main one (vm contexts).
  void ContextCreated(v8::Local<v8::Context> context, const ContextInfo& info);

  // Any thread: asks the environment's thread to start the IO thread.
  void RequestIoThreadStart();

  void RegisterAsyncHook(v8::Isolate* isolate, v8::Local<v8::Function> enable,
                         v8::Local<v8::Function> disable);
  void EnableAsyncHook();
  void DisableAsyncHook();
  void AsyncTaskScheduled(const v8_inspector::StringView& name, void* task,
                          bool recurring);
  void AsyncTaskCanceled(void* task);
  void AsyncTaskStarted(void* task);
  void AsyncTaskFinished(void* task);

  // Script-side network instrumentation, switched by the Network domain;
  // a switch asked before the scripts registered their functions waits.
  void SetupNetworkTracking(v8::Local<v8::Function> enable,
                            v8::Local<v8::Function> disable);
  void EnableNetworkTracking();
  void DisableNetworkTracking();
  // An event the built-in scripts raise for the runtime's own domains.
  void EmitProtocolEvent(v8::Local<v8::Context> context, std::string_view event,
                         v8::Local<v8::Object> params);

  // The console call of the runtime's console, reported to the sessions.
  void ConsoleAPIMessage(v8::Local<v8::Context> context, std::string_view type,
                         const v8::Local<v8::Value>* args, size_t argc);

  Environment* env() const { return parent_env_; }
  const DebugOptions& options() const { return debug_options_; }
  std::shared_ptr<SharedHostPort> host_port() const { return host_port_; }
  VornInspectorClient* client() const { return client_.get(); }

  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

 private:
  // The permission check and the availability check shared by the
  // operations scripts can reach; false after throwing.
  bool InspectorGuard(const char* resource);
  void ToggleAsyncHook(v8::Isolate* isolate, v8::Local<v8::Function> fn);
  void ToggleAsyncHookLater();
  void ToggleNetworkTracking(v8::Local<v8::Function> fn);

  Environment* const parent_env_;
  std::shared_ptr<VornInspectorClient> client_;
  std::unique_ptr<InspectorIo> io_;
  std::unique_ptr<ParentInspectorHandle> parent_handle_;
  std::string path_;
  DebugOptions debug_options_;
  std::shared_ptr<SharedHostPort> host_port_;
  bool network_tracking_enabled_ = false;
  bool pending_enable_network_tracking_ = false;
  bool pending_disable_network_tracking_ = false;
  std::shared_ptr<NetworkResourceManager> network_resource_manager_;
  bool pending_enable_async_hook_ = false;
  bool pending_disable_async_hook_ = false;
  // The state last asked for, applied from the event loop when it could
  // not be applied at once.
  bool async_hook_wanted_ = false;
  bool async_hook_toggle_scheduled_ = false;
  bool toggling_later_ = false;
  v8::Global<v8::Function> enable_async_hook_function_;
  v8::Global<v8::Function> disable_async_hook_function_;
};

// Start-up of an environment's inspector, before its bootstrap: starts the
// agent, then waits for a debugger when the options ask for it. A worker
// passes the link to its parent's inspector.
void InitializeInspector(
    Environment* env,
    std::unique_ptr<ParentInspectorHandle> parent_handle = nullptr);
// The wait for a debugger that start-up left to the caller (workers wait
// once they are published, so that a stop request ends the wait).
void WaitForInspectorFrontendByOptions(Environment* env);

}  // namespace vorn::inspector

#endif  // SRC_INSPECTOR_INSPECTOR_AGENT_H_
