// The platform interface: tasks, task runners, jobs, tracing hooks.
//
// The adapter is built without RTTI and the runtime with it, so every
// virtual function here is inline or pure, and destructors are inline: no
// key function may land in the adapter.
#ifndef V8ADAPTER_V8_PLATFORM_H_
#define V8ADAPTER_V8_PLATFORM_H_

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <utility>

#include "v8-forward.h"

namespace v8 {

// The values rise with urgency: 0, 1, 2. kMaxPriority is a second name for kUserBlocking, not a
// fourth level, so a table indexed by priority needs kMaxPriority + 1 = 3 entries.
enum class TaskPriority : uint8_t {
  kBestEffort,
  kUserVisible,
  kUserBlocking,
  kMaxPriority = kUserBlocking
};

// Where a task was posted from (callers may pass it for diagnostics).
class SourceLocation {
 public:
  // Default arguments are evaluated where the call is written, so the builtins name the caller and
  // not this function. The posting methods below use Current() as a default argument for the same
  // reason.
  static SourceLocation Current(const char* function = __builtin_FUNCTION(),
                                const char* file = __builtin_FILE(),
                                int line = __builtin_LINE()) {
    return SourceLocation(function, file, line);
  }
  SourceLocation() = default;
  const char* Function() const { return function_; }
  const char* FileName() const { return file_; }
  int Line() const { return line_; }
  std::string ToString() const {
    if (file_ == nullptr) return {};
    return std::string(function_) + "@" + file_ + ":" + std::to_string(line_);
  }

 private:
  // Stores the pointers without copying the text. The builtins yield string literals, which last
  // for the whole program; strings passed to Current explicitly must outlive the location.
  SourceLocation(const char* function, const char* file, int line)
      : function_(function), file_(file), line_(line) {}
  const char* function_ = nullptr;
  const char* file_ = nullptr;
  int line_ = 0;
};

// Tasks are handed over as unique_ptr<Task>, so the virtual destructor is what lets a runner
// delete the concrete type.
class Task {
 public:
  virtual ~Task() = default;
  virtual void Run() = 0;
};

class IdleTask {
 public:
  virtual ~IdleTask() = default;
  virtual void Run(double deadline_in_seconds) = 0;
};

// Callers use the non-virtual Post methods, which supply the source location and move the task on
// to the protected Impl methods; implementers override those. Keeping the default argument on the
// non-virtual side matters, since defaults of virtual functions are chosen by static type.
class TaskRunner {
 public:
  void PostTask(std::unique_ptr<Task> task,
                const SourceLocation& location = SourceLocation::Current()) {
    PostTaskImpl(std::move(task), location);
  }
  void PostNonNestableTask(std::unique_ptr<Task> task,
                           const SourceLocation& location = SourceLocation::Current()) {
    PostNonNestableTaskImpl(std::move(task), location);
  }
  void PostDelayedTask(std::unique_ptr<Task> task, double delay_in_seconds,
                       const SourceLocation& location = SourceLocation::Current()) {
    PostDelayedTaskImpl(std::move(task), delay_in_seconds, location);
  }
  void PostNonNestableDelayedTask(std::unique_ptr<Task> task, double delay_in_seconds,
                                  const SourceLocation& location = SourceLocation::Current()) {
    PostNonNestableDelayedTaskImpl(std::move(task), delay_in_seconds, location);
  }
  void PostIdleTask(std::unique_ptr<IdleTask> task,
                    const SourceLocation& location = SourceLocation::Current()) {
    PostIdleTaskImpl(std::move(task), location);
  }

  // Pure, so each runner has to answer; callers should ask before PostIdleTask. The two queries
  // below default to false, and a runner that supports those kinds of task overrides the query
  // together with its Impl method.
  virtual bool IdleTasksEnabled() = 0;
  virtual bool NonNestableTasksEnabled() const { return false; }
  virtual bool NonNestableDelayedTasksEnabled() const { return false; }

  TaskRunner() = default;
  virtual ~TaskRunner() = default;
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

 protected:
  // The empty bodies here own the task by value, so it is destroyed without running and the caller
  // is not told. A runner must override the Impl method of each kind of task it accepts.
  virtual void PostTaskImpl(std::unique_ptr<Task> task, const SourceLocation& location) {}
  virtual void PostNonNestableTaskImpl(std::unique_ptr<Task> task,
                                       const SourceLocation& location) {}
  virtual void PostDelayedTaskImpl(std::unique_ptr<Task> task, double delay_in_seconds,
                                   const SourceLocation& location) {}
  virtual void PostNonNestableDelayedTaskImpl(std::unique_ptr<Task> task,
                                              double delay_in_seconds,
                                              const SourceLocation& location) {}
  virtual void PostIdleTaskImpl(std::unique_ptr<IdleTask> task,
                                const SourceLocation& location) {}
};

// Passed to JobTask::Run as the worker's line back to the scheduler. A long Run should poll
// ShouldYield and return when it is true; the remaining work is picked up by a later Run.
class JobDelegate {
 public:
  virtual ~JobDelegate() = default;
  virtual bool ShouldYield() = 0;
  virtual void NotifyConcurrencyIncrease() = 0;
  virtual uint8_t GetTaskId() = 0;
  virtual bool IsJoiningThread() const = 0;
};

// The poster's side of a job: Join waits for the work to finish, Cancel stops it and waits for
// running workers, and CancelAndDetach does not wait, so the task must not depend on state the
// poster then frees.
class JobHandle {
 public:
  virtual ~JobHandle() = default;
  virtual void NotifyConcurrencyIncrease() = 0;
  virtual void Join() = 0;
  virtual void Cancel() = 0;
  virtual void CancelAndDetach() = 0;
  virtual bool IsActive() = 0;
  virtual bool IsValid() = 0;
  // By default a priority change is ignored, and this query says so; override the two together.
  virtual bool UpdatePriorityEnabled() const { return false; }
  virtual void UpdatePriority(TaskPriority new_priority) {}
};

// Several workers may be inside Run on the same object at once, so its state needs synchronizing.
// GetMaxConcurrency can likewise be called from different threads while Run is active, and it
// should fall to 0 when no work is left.
class JobTask {
 public:
  virtual ~JobTask() = default;
  virtual void Run(JobDelegate* delegate) = 0;
  virtual size_t GetMaxConcurrency(size_t worker_count) const = 0;
};

class ConvertableToTraceFormat {
 public:
  virtual ~ConvertableToTraceFormat() = default;
  virtual void AppendAsTraceFormat(std::string* out) const = 0;
};

// The default controller records nothing and reports every category off.
class TracingController {
 public:
  virtual ~TracingController() = default;

  // The result is a flag's address, which callers may keep and read again later, hence the static.
  // Every name shares this one zero byte, so nobody may write to it.
  virtual const uint8_t* GetCategoryGroupEnabled(const char* name) {
    static uint8_t no = 0;
    return &no;
  }
  // Returns 0 as the event handle, which the default UpdateTraceEventDuration ignores. The
  // convertables are not moved from, so they stay with the caller.
  virtual uint64_t AddTraceEvent(char phase, const uint8_t* category_enabled_flag,
                                 const char* name, const char* scope, uint64_t id,
                                 uint64_t bind_id, int32_t num_args, const char** arg_names,
                                 const uint8_t* arg_types, const uint64_t* arg_values,
                                 std::unique_ptr<ConvertableToTraceFormat>* arg_convertables,
                                 unsigned int flags) {
    return 0;
  }
  virtual uint64_t AddTraceEventWithTimestamp(
      char phase, const uint8_t* category_enabled_flag, const char* name, const char* scope,
      uint64_t id, uint64_t bind_id, int32_t num_args, const char** arg_names,
      const uint8_t* arg_types, const uint64_t* arg_values,
      std::unique_ptr<ConvertableToTraceFormat>* arg_convertables, unsigned int flags,
      int64_t timestamp) {
    return 0;
  }
  virtual void UpdateTraceEventDuration(const uint8_t* category_enabled_flag, const char* name,
                                        uint64_t handle) {}

  class TraceStateObserver {
   public:
    virtual ~TraceStateObserver() = default;
    virtual void OnTraceEnabled() = 0;
    virtual void OnTraceDisabled() = 0;
  };
  // The observer is not stored, so it gets no notifications from this default and
  // RemoveTraceStateObserver has nothing to undo. A controller that can turn tracing on overrides
  // both.
  virtual void AddTraceStateObserver(TraceStateObserver* observer) {}
  virtual void RemoveTraceStateObserver(TraceStateObserver* observer) {}
};

class PageAllocator {
 public:
  virtual ~PageAllocator() = default;
  virtual size_t AllocatePageSize() = 0;
  virtual size_t CommitPageSize() = 0;
  virtual void SetRandomMmapSeed(int64_t seed) = 0;
  virtual void* GetRandomMmapAddr() = 0;
  enum Permission { kNoAccess, kRead, kReadWrite, kReadWriteExecute, kReadExecute,
                    kNoAccessWillJitLater };
  virtual void* AllocatePages(void* address, size_t length, size_t alignment,
                              Permission permissions) = 0;
  virtual bool FreePages(void* address, size_t length) = 0;
  virtual bool ReleasePages(void* address, size_t length, size_t new_length) = 0;
  virtual bool SetPermissions(void* address, size_t length, Permission permissions) = 0;
  // Recommitting falls back to setting the permissions again. An allocator whose DecommitPages
  // really gives memory back has to override this too if access alone does not restore the pages.
  virtual bool RecommitPages(void* address, size_t length, Permission permissions) {
    return SetPermissions(address, length, permissions);
  }
  // Discarding is a hint, so doing nothing counts as success, with the contents left as they were.
  // DecommitPages reports false instead, because its caller must know that the memory was not
  // given back.
  virtual bool DiscardSystemPages(void* address, size_t size) { return true; }
  virtual bool DecommitPages(void* address, size_t size) { return false; }
};

class ThreadIsolatedAllocator {
 public:
  virtual ~ThreadIsolatedAllocator() = default;
  virtual void* Allocate(size_t size) = 0;
  virtual void Free(void* object) = 0;
};

// Concrete, with empty sections, so that Platform can hand out a plain instance as its default.
class HighAllocationThroughputObserver {
 public:
  virtual ~HighAllocationThroughputObserver() = default;
  virtual void EnterSection() {}
  virtual void LeaveSection() {}
};

enum class BlockingType { kMayBlock, kWillBlock };

// The object's lifetime is the whole interface: the blocking section ends when it is destroyed.
class ScopedBlockingCall {
 public:
  virtual ~ScopedBlockingCall() = default;
};

// As in TaskRunner, the public non-virtual methods fill in priority and location, and the
// protected Impl methods do the scheduling. An embedder has to supply the pure ones: worker count,
// foreground runner, clocks, tracing controller and the three worker hooks.
class Platform {
 public:
  virtual ~Platform() = default;

  // Null means that the platform supplies no allocator of its own, so users of the result must
  // test it.
  virtual PageAllocator* GetPageAllocator() { return nullptr; }
  virtual ThreadIsolatedAllocator* GetThreadIsolatedAllocator() { return nullptr; }
  virtual void OnCriticalMemoryPressure() {}
  virtual int NumberOfWorkerThreads() = 0;

  // Shorthand for the most urgent runner. A subclass that overrides the two-argument overload
  // hides this one from callers using the subclass type, unless it adds a using-declaration.
  std::shared_ptr<TaskRunner> GetForegroundTaskRunner(Isolate* isolate) {
    return GetForegroundTaskRunner(isolate, TaskPriority::kUserBlocking);
  }
  virtual std::shared_ptr<TaskRunner> GetForegroundTaskRunner(Isolate* isolate,
                                                              TaskPriority priority) = 0;

  // The worker calls differ just in the priority they pass: this one kUserVisible, the blocking
  // one kUserBlocking, the low-priority one kBestEffort. The delayed call offers no choice and
  // uses kUserVisible.
  void CallOnWorkerThread(std::unique_ptr<Task> task,
                          const SourceLocation& location = SourceLocation::Current()) {
    PostTaskOnWorkerThreadImpl(TaskPriority::kUserVisible, std::move(task), location);
  }
  void CallBlockingTaskOnWorkerThread(std::unique_ptr<Task> task,
                                      const SourceLocation& location = SourceLocation::Current()) {
    PostTaskOnWorkerThreadImpl(TaskPriority::kUserBlocking, std::move(task), location);
  }
  void CallLowPriorityTaskOnWorkerThread(
      std::unique_ptr<Task> task, const SourceLocation& location = SourceLocation::Current()) {
    PostTaskOnWorkerThreadImpl(TaskPriority::kBestEffort, std::move(task), location);
  }
  void CallDelayedOnWorkerThread(std::unique_ptr<Task> task, double delay_in_seconds,
                                 const SourceLocation& location = SourceLocation::Current()) {
    PostDelayedTaskOnWorkerThreadImpl(TaskPriority::kUserVisible, std::move(task),
                                      delay_in_seconds, location);
  }

  virtual bool IdleTasksEnabled(Isolate* isolate) { return false; }

  std::unique_ptr<JobHandle> PostJob(TaskPriority priority, std::unique_ptr<JobTask> job_task,
                                     const SourceLocation& location = SourceLocation::Current()) {
    auto handle = CreateJob(priority, std::move(job_task), location);
    // CreateJob alone does not ask for workers; this first notification makes the scheduler query
    // GetMaxConcurrency. The handle is used unchecked, so CreateJobImpl must not return null.
    handle->NotifyConcurrencyIncrease();
    return handle;
  }
  std::unique_ptr<JobHandle> CreateJob(TaskPriority priority, std::unique_ptr<JobTask> job_task,
                                       const SourceLocation& location = SourceLocation::Current()) {
    return CreateJobImpl(priority, std::move(job_task), location);
  }

  // A null scope is a valid answer: destroying an empty unique_ptr does nothing, so callers can
  // hold the result without testing it.
  virtual std::unique_ptr<ScopedBlockingCall> CreateBlockingScope(BlockingType blocking_type) {
    return nullptr;
  }

  // Seconds since an arbitrary fixed point.
  virtual double MonotonicallyIncreasingTime() = 0;
  virtual int64_t CurrentClockTimeMilliseconds() {
    // Floor rounds towards minus infinity, where a bare cast would round towards zero: 1234.9
    // gives 1234 either way, but -0.5 gives -1 instead of 0.
    return static_cast<int64_t>(std::floor(CurrentClockTimeMillis()));
  }
  virtual double CurrentClockTimeMillis() = 0;
  virtual double CurrentClockTimeMillisecondsHighResolution() { return CurrentClockTimeMillis(); }

  using StackTracePrinter = void (*)();
  virtual StackTracePrinter GetStackTracePrinter() { return nullptr; }
  virtual TracingController* GetTracingController() = 0;
  virtual void DumpWithoutCrashing() {}
  virtual HighAllocationThroughputObserver* GetHighAllocationThroughputObserver() {
    // One instance for the whole process, shared by the platforms that keep this default. It has
    // no state, so sharing is harmless, and callers must not delete it.
    static HighAllocationThroughputObserver default_observer;
    return &default_observer;
  }

 protected:
  // Milliseconds since the epoch, from the system clock.
  static double SystemClockTimeMillis() {
    timespec now;
    // This clock follows changes to the system time and can jump backwards, so it does not suit
    // MonotonicallyIncreasingTime.
    clock_gettime(CLOCK_REALTIME, &now);
    // Both parts are converted to double before scaling, which keeps the fraction of a
    // millisecond: 5 s and 250500000 ns give 5000 + 250.5 = 5250.5.
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
  }

  virtual std::unique_ptr<JobHandle> CreateJobImpl(TaskPriority priority,
                                                   std::unique_ptr<JobTask> job_task,
                                                   const SourceLocation& location) = 0;
  virtual void PostTaskOnWorkerThreadImpl(TaskPriority priority, std::unique_ptr<Task> task,
                                          const SourceLocation& location) = 0;
  // The delay is in seconds, like the public call that forwards it, so an implementation on a
  // millisecond timer has to multiply by 1000.
  virtual void PostDelayedTaskOnWorkerThreadImpl(TaskPriority priority,
                                                 std::unique_ptr<Task> task,
                                                 double delay_in_seconds,
                                                 const SourceLocation& location) = 0;
};

}  // namespace v8

#endif  // V8ADAPTER_V8_PLATFORM_H_
