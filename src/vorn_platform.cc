// The platform object: the worker pool plus the map from each registered
// isolate to its foreground task runner.
#include "vorn_platform.h"

#include <cstdio>

#include "debug_utils.h"
#include "libplatform/libplatform.h"
#include "util.h"

namespace vorn {

// Routes the engine's requests: background tasks and jobs go to one shared worker runner, while
// foreground requests look up the isolate in a map guarded by per_isolate_mutex_. Each map entry
// pairs a raw delegate with an owning pointer, which is null when the caller supplied its own
// delegate. An isolate must be registered before its foreground runner is requested, because a
// failed lookup aborts. Shutdown stops the workers first and then empties the map, so lookups
// after it fail as well.
int PlatformThreadPoolSize(int size) {
  if (size < 1) size = static_cast<int>(uv_available_parallelism()) - 1;
  // With 8 usable processors and size 0 the result is 7; with 1 processor the subtraction gives 0,
  // which is raised to 1.
  return size < 1 ? 1 : size;
}

namespace {

PlatformDebugLogLevel DebugLogLevelFromCategories() {
  // Verbose is tested first so that it wins when both categories are enabled.
  if (per_process::enabled_debug_list.is_enabled(
          NativeDebugCategory::PLATFORM_VERBOSE))
    return PlatformDebugLogLevel::kVerbose;
  if (per_process::enabled_debug_list.is_enabled(
          NativeDebugCategory::PLATFORM_MINIMAL))
    return PlatformDebugLogLevel::kMinimal;
  return PlatformDebugLogLevel::kNone;
}

// Kept for the rest of the process: trace recording may still ask it for
// categories while the process ends.
v8::TracingController* DefaultTracingController() {
  static v8::TracingController* controller = new v8::TracingController();
  return controller;
}

}  // namespace

// A controller passed in is borrowed and not deleted here; null selects the process-wide default.
VornPlatform::VornPlatform(int thread_pool_size,
                           v8::TracingController* tracing_controller,
                           v8::PageAllocator* page_allocator)
    : tracing_controller_(tracing_controller != nullptr
                              ? tracing_controller
                              : DefaultTracingController()),
      page_allocator_(page_allocator) {
  // Must be set before the runner is built, since the runner receives the level by value.
  debug_log_level_ = DebugLogLevelFromCategories();
  worker_thread_task_runner_ = std::make_shared<WorkerThreadsTaskRunner>(
      PlatformThreadPoolSize(thread_pool_size), debug_log_level_);
}

VornPlatform::~VornPlatform() { Shutdown(); }

void VornPlatform::Shutdown() {
  if (has_shut_down_) return;
  has_shut_down_ = true;
  worker_thread_task_runner_->Shutdown();
  std::lock_guard<std::mutex> lock(per_isolate_mutex_);
  for (auto& [isolate, data] : per_isolate_) {
    // An isolate still registered here is one the process leaves behind as
    // it exits: its runner's handles belong to a loop nobody runs any more,
    // so the runner is left alive rather than destroyed with them open.
    if (data.second) new std::shared_ptr<PerIsolatePlatformData>(data.second);
  }
  // Each heap copy made above holds an extra reference, so clearing releases the map's share
  // without destroying those runners.
  per_isolate_.clear();
}

void VornPlatform::RegisterIsolate(v8::Isolate* isolate, uv_loop_t* loop) {
  std::lock_guard<std::mutex> lock(per_isolate_mutex_);
  auto runner =
      std::make_shared<PerIsolatePlatformData>(isolate, loop, debug_log_level_);
  // Taken before the move below, which leaves runner empty.
  IsolatePlatformDelegate* delegate = runner.get();
  auto insertion =
      per_isolate_.emplace(isolate, DelegatePair(delegate, std::move(runner)));
  // emplace keeps an existing entry, so registering the same isolate twice aborts here instead of
  // replacing its runner.
  CHECK(insertion.second);
}

// The delegate is not owned and must outlive its registration. With the owning half null, flushing
// reports false, draining returns at once and adding a finished callback aborts.
void VornPlatform::RegisterIsolate(v8::Isolate* isolate,
                                   IsolatePlatformDelegate* delegate) {
  std::lock_guard<std::mutex> lock(per_isolate_mutex_);
  auto insertion =
      per_isolate_.emplace(isolate, DelegatePair(delegate, nullptr));
  CHECK(insertion.second);
}

void VornPlatform::UnregisterIsolate(v8::Isolate* isolate) {
  std::lock_guard<std::mutex> lock(per_isolate_mutex_);
  auto existing_it = per_isolate_.find(isolate);
  CHECK_NE(existing_it, per_isolate_.end());
  // Shut down explicitly because copies handed out by ForIsolate can keep the runner alive past
  // the erase. The mutex is held and not recursive, so nothing called synchronously from here may
  // use the isolate map.
  if (existing_it->second.second) existing_it->second.second->Shutdown();
  per_isolate_.erase(existing_it);
}

void VornPlatform::AddIsolateFinishedCallback(v8::Isolate* isolate,
                                              void (*callback)(void*),
                                              void* data) {
  std::lock_guard<std::mutex> lock(per_isolate_mutex_);
  auto it = per_isolate_.find(isolate);
  if (it == per_isolate_.end()) {
    // An isolate not in the map counts as already finished. The callback runs on the calling
    // thread with the mutex held, so it must not call back into methods that lock it.
    callback(data);
    return;
  }
  CHECK(it->second.second);
  it->second.second->AddShutdownCallback(callback, data);
}

VornPlatform::DelegatePair VornPlatform::ForIsolate(v8::Isolate* isolate) {
  std::lock_guard<std::mutex> lock(per_isolate_mutex_);
  auto it = per_isolate_.find(isolate);
  // A missing isolate yields a null pair, which the check below turns into an abort. The result is
  // a copy, so an owned runner stays alive for the caller even if another thread unregisters the
  // isolate meanwhile.
  DelegatePair data =
      it == per_isolate_.end() ? DelegatePair() : it->second;
  CHECK_NOT_NULL(data.first);
  return data;
}

// False means either that nothing was due or that the isolate uses its own delegate.
bool VornPlatform::FlushForegroundTasks(v8::Isolate* isolate) {
  std::shared_ptr<PerIsolatePlatformData> runner = ForIsolate(isolate).second;
  if (!runner) return false;
  return runner->FlushForegroundTasksInternal();
}

void VornPlatform::DrainTasks(v8::Isolate* isolate) {
  std::shared_ptr<PerIsolatePlatformData> runner = ForIsolate(isolate).second;
  if (!runner) return;
  // A flushed task may post more worker tasks, so the loop ends only after a flush that finds
  // nothing. If the first flush runs one task, a second drain and flush always follow.
  do {
    // Worker tasks may post foreground tasks; wait for them first.
    worker_thread_task_runner_->BlockingDrain();
  } while (runner->FlushForegroundTasksInternal());
}

int VornPlatform::NumberOfWorkerThreads() {
  return worker_thread_task_runner_->NumberOfWorkerThreads();
}

// The priority is ignored: an isolate has one runner for all of them.
std::shared_ptr<v8::TaskRunner> VornPlatform::GetForegroundTaskRunner(
    v8::Isolate* isolate, v8::TaskPriority) {
  return ForIsolate(isolate).first->GetForegroundTaskRunner();
}

bool VornPlatform::IdleTasksEnabled(v8::Isolate* isolate) {
  return ForIsolate(isolate).first->IdleTasksEnabled();
}

double VornPlatform::MonotonicallyIncreasingTime() {
  // Nanoseconds to seconds: 2,500,000,000 becomes 2.5. The starting point is arbitrary, so only
  // differences mean anything.
  return static_cast<double>(uv_hrtime()) / 1e9;
}

double VornPlatform::CurrentClockTimeMillis() {
  return SystemClockTimeMillis();
}

v8::Platform::StackTracePrinter VornPlatform::GetStackTracePrinter() {
  return []() {
    fputc('\n', stderr);
    DumpNativeBacktrace(stderr);
    fflush(stderr);
  };
}

v8::TracingController* VornPlatform::GetTracingController() {
  CHECK_NOT_NULL(tracing_controller_);
  return tracing_controller_;
}

std::unique_ptr<v8::JobHandle> VornPlatform::CreateJobImpl(
    v8::TaskPriority priority, std::unique_ptr<v8::JobTask> job_task,
    const v8::SourceLocation& location) {
  // Logged before the move below, while job_task still holds the address to print.
  if (debug_log_level_ != PlatformDebugLogLevel::kNone) {
    fprintf(stderr, "\nVornPlatform::CreateJobImpl %s %p",
            TaskPriorityName(priority), static_cast<void*>(job_task.get()));
    PrintSourceLocation(location, debug_log_level_);
  }
  return v8::platform::NewDefaultJobHandle(
      this, priority, std::move(job_task), NumberOfWorkerThreads());
}

void VornPlatform::PostTaskOnWorkerThreadImpl(
    v8::TaskPriority priority, std::unique_ptr<v8::Task> task,
    const v8::SourceLocation& location) {
  if (debug_log_level_ != PlatformDebugLogLevel::kNone) {
    fprintf(stderr, "\nVornPlatform::PostTaskOnWorkerThreadImpl %s %p",
            TaskPriorityName(priority), static_cast<void*>(task.get()));
    PrintSourceLocation(location, debug_log_level_);
  }
  worker_thread_task_runner_->PostTask(priority, std::move(task), location);
}

void VornPlatform::PostDelayedTaskOnWorkerThreadImpl(
    v8::TaskPriority priority, std::unique_ptr<v8::Task> task,
    double delay_in_seconds, const v8::SourceLocation& location) {
  if (debug_log_level_ != PlatformDebugLogLevel::kNone) {
    fprintf(stderr, "\nVornPlatform::PostDelayedTaskOnWorkerThreadImpl %s %p %f",
            TaskPriorityName(priority), static_cast<void*>(task.get()),
            delay_in_seconds);
    PrintSourceLocation(location, debug_log_level_);
  }
  // The runner takes the location before the delay, the reverse of this method's order.
  worker_thread_task_runner_->PostDelayedTask(priority, std::move(task),
                                              location, delay_in_seconds);
}

// ---------------------------------------------------------------------------

void MultiIsolatePlatform::DisposeIsolate(v8::Isolate* isolate) {
  // Unregistering follows deinitialisation so that the engine can still reach its foreground
  // runner during teardown. Freeing comes last: once the memory is released, a new isolate could
  // get the same address and collide with a stale map entry.
  isolate->Deinitialize();
  UnregisterIsolate(isolate);
  v8::Isolate::Free(isolate);
}

std::unique_ptr<MultiIsolatePlatform> MultiIsolatePlatform::Create(
    int thread_pool_size, v8::TracingController* tracing_controller,
    v8::PageAllocator* page_allocator) {
  return std::make_unique<VornPlatform>(thread_pool_size, tracing_controller,
                                        page_allocator);
}

}  // namespace vorn
