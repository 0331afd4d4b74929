// A worker thread: its own isolate, loop and environment on a thread of
// its own, started, stopped and joined from the environment that made it
// (the parent). The parent side is the script class Worker of the binding
// "worker"; the two sides talk through an entangled message-port pair, the
// parent's thread-safe immediates and the worker environment's interrupts.
#ifndef SRC_VORN_WORKER_H_
#define SRC_VORN_WORKER_H_

#include <uv.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "async_wrap.h"
#include "vorn.h"

namespace vorn {

class Environment;
class KVStore;
class PerIsolateOptions;
enum class ExitCode : int;

namespace worker {

class MessagePortData;

enum ResourceLimits {
  kMaxYoungGenerationSizeMb,
  kMaxOldGenerationSizeMb,
  kCodeRangeSizeMb,
  kStackSizeMb,
  kTotalResourceLimitCount,
};

class Worker : public AsyncWrap {
 public:
  Worker(Environment* env, v8::Local<v8::Object> wrap, const std::string& url,
         const std::string& name, std::shared_ptr<PerIsolateOptions> options,
         std::vector<std::string>&& exec_argv,
         std::shared_ptr<KVStore> env_vars, bool is_internal);
  ~Worker() override;

  // Any thread: records the error code and message when given and stops
  // the worker's environment with `code` (or marks a worker that has not
  // started yet as stopped).
  void Exit(ExitCode code, const char* error_code = nullptr,
            const char* error_message = nullptr);
  // Parent thread: joins the worker's thread when it runs, erases the
  // worker from the parent's sub-workers and, while the parent can still
  // call scripts, runs the worker object's exit callback.
  void JoinThread();
  bool is_internal() const { return is_internal_; }
  uint64_t thread_id() const { return thread_id_.id; }
  // A copy taken under the worker's mutex.
  void CopyResourceLimits(double out[kTotalResourceLimitCount]);

  // Worker thread: the port of the worker environment's end of the channel.
  bool CreateEnvMessagePort(Environment* env);

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void StartThread(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void StopThread(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void HasRef(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Ref(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Unref(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetResourceLimits(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void LoopIdleTime(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void LoopStartTime(const v8::FunctionCallbackInfo<v8::Value>& args);

  // Parent-side queries answered on the worker thread (vorn_worker_queries.cc).
  static void TakeHeapSnapshot(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetHeapStatistics(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void CpuUsage(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void StartCpuProfile(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void StopCpuProfile(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void StartHeapProfile(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void StopHeapProfile(const v8::FunctionCallbackInfo<v8::Value>& args);

  // Any thread: queues `cb(worker environment)` as an interrupt of the
  // worker's environment; false when that environment does not run.
  template <typename Fn>
  bool RunOnWorkerThread(Fn&& cb);
  // The same for callers outside the worker's own files.
  bool QueueOnWorkerThread(std::function<void(Environment*)> cb);
  const std::string& name() const { return name_; }

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(Worker)
  SET_SELF_SIZE(Worker)
  bool IsNotIndicativeOfMemoryLeakAtExit() const override { return true; }

 private:
  friend class WorkerThreadData;

  static void ThreadEntry(void* arg);
  void Run();
  bool is_stopped();
  void UpdateResourceConstraints(v8::ResourceConstraints* constraints);
  static size_t NearHeapLimit(void* data, size_t current_heap_limit,
                              size_t initial_heap_limit);

  std::shared_ptr<PerIsolateOptions> per_isolate_opts_;
  std::vector<std::string> exec_argv_;
  std::vector<std::string> argv_;
  MultiIsolatePlatform* platform_;
  v8::Isolate* isolate_ = nullptr;
  std::optional<uv_thread_t> tid_;
  std::mutex mutex_;
  const char* custom_error_ = nullptr;
  std::string custom_error_str_;
  ExitCode exit_code_;
  ThreadId thread_id_;
  uintptr_t stack_base_ = 0;
  std::string name_;
  std::string url_;
  double resource_limits_[kTotalResourceLimitCount];
  size_t stack_size_ = 4 * 1024 * 1024;
  std::unique_ptr<MessagePortData> child_port_data_;
  std::shared_ptr<KVStore> env_vars_;
  // The worker's link to the root's debugger, handed to its environment.
  std::unique_ptr<InspectorParentHandle> inspector_parent_handle_;
  bool stopped_ = true;
  bool has_ref_ = true;
  bool is_internal_;
  uint64_t environment_flags_ = EnvironmentFlags::kNoFlags;
  Environment* env_ = nullptr;
};

// The instance templates of the query takers, made once per isolate.
void CreateTakerTemplates(IsolateData* isolate_data);

// Messages addressed by thread id (vorn_worker_thread_messages.cc).
void OpenThreadInbox(const v8::FunctionCallbackInfo<v8::Value>& args);
void PostMessageToThread(const v8::FunctionCallbackInfo<v8::Value>& args);

}  // namespace worker
}  // namespace vorn

#endif  // SRC_VORN_WORKER_H_
