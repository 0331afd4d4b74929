// The runtime's engine inspector client: owns the engine inspector of an
// environment, its sessions and timers, and runs the nested message loop in
// which the environment's thread waits while paused, while start-up waits
// for a debugger and while debuggers are asked to disconnect at exit.
#ifndef SRC_INSPECTOR_INSPECTOR_CLIENT_H_
#define SRC_INSPECTOR_INSPECTOR_CLIENT_H_

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "inspector/main_thread_interface.h"
#include "v8-inspector.h"
#include "v8.h"

namespace vorn {
class Environment;
class TimerWrapHandle;
}  // namespace vorn

namespace vorn::inspector {

class ChannelImpl;
class WorkerManager;

class VornInspectorClient
    : public v8_inspector::V8InspectorClient,
      public std::enable_shared_from_this<VornInspectorClient> {
 public:
  VornInspectorClient(Environment* env, bool is_main);
  ~VornInspectorClient() override;

  // Engine hooks.
  void runMessageLoopOnPause(int context_group_id) override;
  void quitMessageLoopOnPause() override;
  void runIfWaitingForDebugger(int context_group_id) override;
  v8::Local<v8::Context> ensureDefaultContextInGroup(int group) override;
  void installAdditionalCommandLineAPI(v8::Local<v8::Context> context,
                                       v8::Local<v8::Object> target) override;
  double currentTimeMS() override;
  void startRepeatingTimer(double interval_s, TimerCallback callback,
                           void* data) override;
  void cancelTimer(void* data) override;
  void maxAsyncCallStackDepthChanged(int depth) override;
  std::unique_ptr<v8_inspector::StringBuffer> resourceNameToUrl(
      const v8_inspector::StringView& resource_name) override;

  // While one lives, the client is running code that can reach script (a
  // session's handler), which may disconnect any session: a disconnected
  // session's objects then wait until the outermost scope ends, since some
  // of them may be on the stack.
  class CalloutScope {
   public:
    explicit CalloutScope(VornInspectorClient* client);
    ~CalloutScope();
    CalloutScope(const CalloutScope&) = delete;
    CalloutScope& operator=(const CalloutScope&) = delete;

   private:
    VornInspectorClient* client_;
    // Keeps the client while a handler runs; empty while it is destroyed.
    std::shared_ptr<VornInspectorClient> keep_;
  };

  int connectFrontend(std::unique_ptr<InspectorSessionDelegate> delegate,
                      bool holds_shutdown);
  void disconnectFrontend(int session_id);
  void dispatchMessageFromFrontend(int session_id, std::string_view message);
  void contextCreated(v8::Local<v8::Context> context, const std::string& name,
                      bool is_default);
  // Routes an event the built-in scripts raise to every session's domain
  // that takes it ("Network.requestWillBeSent", ...).
  void emitNotification(v8::Local<v8::Context> context, std::string_view event,
                        v8::Local<v8::Object> params);
  void ReportUncaughtException(v8::Local<v8::Value> error,
                               v8::Local<v8::Message> message);
  std::shared_ptr<MainThreadHandle> getThreadHandle();
  // Null in a worker: workers report to the root's manager.
  std::shared_ptr<WorkerManager> getWorkerManager();

  void runMessageLoop();
  bool hasSessions() const { return !channels_.empty(); }
  bool hasShutdownHoldingSession() const;
  // Whether a session still has the Network domain enabled.
  bool hasNetworkInspectingSession();
  void waitForFrontendConnection();
  // Any thread: only wakes the waiting loop.
  void stopWaitingForFrontendConnection();
  bool askSessionsToRetainContext();
  void waitUntilSessionsDisconnect();
  void pauseSessionsOnNextStatement(const std::string& reason);
  void contextDestroyed();

  // The engine inspector, made on first need: most programs never debug,
  // and the engine side costs time and stack to set up.
  v8_inspector::V8Inspector* EnsureInspector();
  // Null until something needed it.
  v8_inspector::V8Inspector* inspector() { return client_.get(); }
  bool waiting_for_frontend() const { return waiting_for_frontend_; }
  // A session holds the program at a pause (in the engine's debugger).
  bool paused() const { return waiting_for_resume_; }
  Environment* env() const { return env_; }

 private:
  bool ShouldRunMessageLoop() const;
  // Calls fn on every session, also when fn (through script) connects or
  // disconnects sessions: a session gone before its turn is skipped.
  template <typename Fn>
  void ForEachChannel(Fn fn);

  Environment* env_;
  bool is_main_;
  std::string main_context_name_;
  bool running_nested_loop_ = false;
  std::unique_ptr<v8_inspector::V8Inspector> client_;
  std::unordered_map<void*, std::unique_ptr<TimerWrapHandle>> timers_;
  std::unordered_map<int, std::unique_ptr<ChannelImpl>> channels_;
  int callout_depth_ = 0;
  std::vector<std::unique_ptr<ChannelImpl>> closed_channels_;
  int next_session_id_ = 1;
  bool waiting_for_resume_ = false;
  // Cleared from other threads too (a worker stopped by its parent).
  std::atomic<bool> waiting_for_frontend_{false};
  bool waiting_for_sessions_disconnect_ = false;
  std::shared_ptr<MainThreadInterface> interface_;
  std::shared_ptr<WorkerManager> worker_manager_;
  struct PendingContext {
    v8::Global<v8::Context> context;
    std::string name;
  };
  std::vector<PendingContext> pending_contexts_;
};

// UTF-8 text of a view: 8-bit views carry UTF-8, 16-bit views UTF-16.
std::string StringViewToUtf8(const v8_inspector::StringView& view);

}  // namespace vorn::inspector

#endif  // SRC_INSPECTOR_INSPECTOR_CLIENT_H_
