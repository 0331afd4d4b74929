// The engine's platform: a worker pool with a delayed-task scheduler for
// background work, and one foreground task runner per isolate, run on that
// isolate's event loop.
#ifndef SRC_VORN_PLATFORM_H_
#define SRC_VORN_PLATFORM_H_

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "uv.h"
#include "v8-platform.h"
#include "vorn.h"
#include "platform_task_queue.h"

namespace vorn {

// ---------------------------------------------------------------------------
// Background work.

class WorkerThreadsTaskRunner {
 public:
  WorkerThreadsTaskRunner(int thread_pool_size,
                          PlatformDebugLogLevel debug_log_level);
  ~WorkerThreadsTaskRunner();
  WorkerThreadsTaskRunner(const WorkerThreadsTaskRunner&) = delete;
  WorkerThreadsTaskRunner& operator=(const WorkerThreadsTaskRunner&) = delete;

  void PostTask(v8::TaskPriority priority, std::unique_ptr<v8::Task> task,
                const v8::SourceLocation& location);
  void PostDelayedTask(v8::TaskPriority priority,
                       std::unique_ptr<v8::Task> task,
                       const v8::SourceLocation& location,
                       double delay_in_seconds);
  // Waits until no user-blocking task is queued or running.
  void BlockingDrain();
  void Shutdown();
  // Workers plus the scheduler's thread.
  int NumberOfWorkerThreads() const;
  // 0, or the libuv error of the first thread that could not be started
  // (the pool then runs with the threads that did start).
  // The threads start with the first posted task; 0 until then.
  int thread_start_error() const { return thread_start_error_; }

  class DelayedTaskScheduler;

 private:
  // True when at least one worker runs.
  bool EnsureStarted();
  void StartThreads();

  TaskQueue<TaskQueueEntry> pending_worker_tasks_;
  std::unique_ptr<DelayedTaskScheduler> delayed_task_scheduler_;
  std::vector<std::unique_ptr<uv_thread_t>> threads_;
  int thread_pool_size_;
  PlatformDebugLogLevel debug_log_level_;
  std::once_flag start_once_;
  std::atomic<bool> started_{false};
  std::atomic<bool> stopped_{false};
  int workers_started_ = 0;
  int thread_start_error_ = 0;
};

// Pushes an entry for a worker as a direct post does.
void PushWorkerEntry(TaskQueue<TaskQueueEntry>* queue,
                     std::unique_ptr<TaskQueueEntry> entry);

// ---------------------------------------------------------------------------
// Foreground work.

class IsolatePlatformDelegate {
 public:
  virtual ~IsolatePlatformDelegate() = default;
  virtual std::shared_ptr<v8::TaskRunner> GetForegroundTaskRunner() = 0;
  virtual bool IdleTasksEnabled() = 0;
};

class PerIsolatePlatformData;

struct DelayedTask {
  std::unique_ptr<v8::Task> task;
  v8::TaskPriority priority = v8::TaskPriority::kUserBlocking;
  uv_timer_t timer;
  double timeout = 0;
  std::shared_ptr<PerIsolatePlatformData> platform_data;
};

class PerIsolatePlatformData
    : public IsolatePlatformDelegate,
      public v8::TaskRunner,
      public std::enable_shared_from_this<PerIsolatePlatformData> {
 public:
  PerIsolatePlatformData(v8::Isolate* isolate, uv_loop_t* loop,
                         PlatformDebugLogLevel debug_log_level);
  ~PerIsolatePlatformData() override;

  std::shared_ptr<v8::TaskRunner> GetForegroundTaskRunner() override;
  bool IdleTasksEnabled() override { return false; }
  bool NonNestableTasksEnabled() const override { return true; }
  bool NonNestableDelayedTasksEnabled() const override { return true; }

  // Runs the due work once; whether there was any.
  bool FlushForegroundTasksInternal();
  void AddShutdownCallback(void (*callback)(void*), void* data);
  // Drops everything queued and closes the handles; posts are then dropped.
  void Shutdown();
  void DecreaseHandleCount();

 protected:
  void PostTaskImpl(std::unique_ptr<v8::Task> task,
                    const v8::SourceLocation& location) override;
  void PostDelayedTaskImpl(std::unique_ptr<v8::Task> task,
                           double delay_in_seconds,
                           const v8::SourceLocation& location) override;
  void PostIdleTaskImpl(std::unique_ptr<v8::IdleTask> task,
                        const v8::SourceLocation& location) override;
  void PostNonNestableTaskImpl(std::unique_ptr<v8::Task> task,
                               const v8::SourceLocation& location) override;
  void PostNonNestableDelayedTaskImpl(
      std::unique_ptr<v8::Task> task, double delay_in_seconds,
      const v8::SourceLocation& location) override;

 private:
  struct DelayedTaskDeleter {
    void operator()(DelayedTask* task) const;
  };
  using DelayedTaskPointer = std::unique_ptr<DelayedTask, DelayedTaskDeleter>;

  void RunForegroundTask(std::unique_ptr<v8::Task> task);
  static void FlushTasks(uv_async_t* handle);
  static void RunForegroundTask(uv_timer_t* timer);

  uv_async_t* flush_tasks_ = nullptr;
  std::vector<std::pair<void (*)(void*), void*>> shutdown_callbacks_;
  std::shared_ptr<PerIsolatePlatformData> self_reference_;
  int32_t uv_handle_count_ = 1;
  v8::Isolate* const isolate_;
  uv_loop_t* const loop_;
  TaskQueue<TaskQueueEntry> foreground_tasks_;
  TaskQueue<DelayedTask> foreground_delayed_tasks_;
  std::vector<DelayedTaskPointer> scheduled_delayed_tasks_;
  PlatformDebugLogLevel debug_log_level_;
};

// ---------------------------------------------------------------------------
// The platform object.

class VornPlatform : public MultiIsolatePlatform {
 public:
  VornPlatform(int thread_pool_size, v8::TracingController* tracing_controller,
               v8::PageAllocator* page_allocator = nullptr);
  ~VornPlatform() override;

  void Shutdown() override;

  // v8::Platform
  v8::PageAllocator* GetPageAllocator() override { return page_allocator_; }
  int NumberOfWorkerThreads() override;
  int thread_start_error() const {
    return worker_thread_task_runner_->thread_start_error();
  }
  std::shared_ptr<v8::TaskRunner> GetForegroundTaskRunner(
      v8::Isolate* isolate, v8::TaskPriority priority) override;
  bool IdleTasksEnabled(v8::Isolate* isolate) override;
  double MonotonicallyIncreasingTime() override;
  double CurrentClockTimeMillis() override;
  StackTracePrinter GetStackTracePrinter() override;
  v8::TracingController* GetTracingController() override;

  // MultiIsolatePlatform
  bool FlushForegroundTasks(v8::Isolate* isolate) override;
  void DrainTasks(v8::Isolate* isolate) override;
  void RegisterIsolate(v8::Isolate* isolate, uv_loop_t* loop) override;
  void RegisterIsolate(v8::Isolate* isolate,
                       IsolatePlatformDelegate* delegate) override;
  void UnregisterIsolate(v8::Isolate* isolate) override;
  void AddIsolateFinishedCallback(v8::Isolate* isolate,
                                  void (*callback)(void*),
                                  void* data) override;

 protected:
  std::unique_ptr<v8::JobHandle> CreateJobImpl(
      v8::TaskPriority priority, std::unique_ptr<v8::JobTask> job_task,
      const v8::SourceLocation& location) override;
  void PostTaskOnWorkerThreadImpl(v8::TaskPriority priority,
                                  std::unique_ptr<v8::Task> task,
                                  const v8::SourceLocation& location) override;
  void PostDelayedTaskOnWorkerThreadImpl(
      v8::TaskPriority priority, std::unique_ptr<v8::Task> task,
      double delay_in_seconds, const v8::SourceLocation& location) override;

 private:
  using DelegatePair = std::pair<IsolatePlatformDelegate*,
                                 std::shared_ptr<PerIsolatePlatformData>>;
  DelegatePair ForIsolate(v8::Isolate* isolate);

  std::mutex per_isolate_mutex_;
  std::unordered_map<v8::Isolate*, DelegatePair> per_isolate_;
  v8::TracingController* tracing_controller_;
  v8::PageAllocator* page_allocator_;
  std::shared_ptr<WorkerThreadsTaskRunner> worker_thread_task_runner_;
  bool has_shut_down_ = false;
  PlatformDebugLogLevel debug_log_level_ = PlatformDebugLogLevel::kNone;
};

// Writes a post's debug line: the header already printed by the caller,
// then the source location and, when verbose, the native backtrace.
void PrintSourceLocation(const v8::SourceLocation& location,
                         PlatformDebugLogLevel level);

// The pool size in use: `size` when at least 1, otherwise the usable
// processors less one, never below 1.
int PlatformThreadPoolSize(int size);

}  // namespace vorn

#endif  // SRC_VORN_PLATFORM_H_
