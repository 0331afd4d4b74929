// An isolate's foreground task runner: tasks posted from any thread run on
// the isolate's loop thread, woken through an async handle; each delayed
// task gets a loop timer that never keeps the loop alive.
#include <cmath>
#include <cstdio>

#include "debug_utils.h"
#include "env-inl.h"
#include "util.h"
#include "vorn_internals.h"
#include "vorn_platform.h"

namespace vorn {

// Callers have just written an unfinished line to stderr, so both branches begin with a space and
// supply the newline. The flush comes last so that a backtrace goes out with it.
void PrintSourceLocation(const v8::SourceLocation& location,
                         PlatformDebugLogLevel level) {
  const std::string text = location.ToString();
  if (text.empty()) {
    fputs(" <no location>\n", stderr);
  } else {
    fprintf(stderr, " %s\n", text.c_str());
  }
  if (level == PlatformDebugLogLevel::kVerbose) DumpNativeBacktrace(stderr);
  fflush(stderr);
}

PerIsolatePlatformData::PerIsolatePlatformData(
    v8::Isolate* isolate, uv_loop_t* loop,
    PlatformDebugLogLevel debug_log_level)
    : isolate_(isolate), loop_(loop), debug_log_level_(debug_log_level) {
  flush_tasks_ = new uv_async_t;
  CHECK_EQ(uv_async_init(loop, flush_tasks_, FlushTasks), 0);
  flush_tasks_->data = static_cast<void*>(this);
  // An active async handle counts as work for libuv; unreferenced, it lets uv_run() return once
  // nothing else is pending.
  uv_unref(reinterpret_cast<uv_handle_t*>(flush_tasks_));
}

// Shutdown() has to come first: it is what clears flush_tasks_ and hands the handle to uv_close().
PerIsolatePlatformData::~PerIsolatePlatformData() { CHECK(!flush_tasks_); }

std::shared_ptr<v8::TaskRunner>
PerIsolatePlatformData::GetForegroundTaskRunner() {
  return shared_from_this();
}

// libuv may merge several uv_async_send() calls into one callback, so a single call here has to
// empty both queues rather than take one task.
void PerIsolatePlatformData::FlushTasks(uv_async_t* handle) {
  static_cast<PerIsolatePlatformData*>(handle->data)
      ->FlushForegroundTasksInternal();
}

void PerIsolatePlatformData::PostTaskImpl(std::unique_ptr<v8::Task> task,
                                          const v8::SourceLocation& location) {
  if (debug_log_level_ != PlatformDebugLogLevel::kNone) {
    fprintf(stderr, "\nPerIsolatePlatformData::PostTaskImpl %p",
            static_cast<void*>(task.get()));
    PrintSourceLocation(location, debug_log_level_);
  }
  // The lock covers the null check, the push and the send. Shutdown() holds the same lock while it
  // closes the handle and clears the pointer, so the handle cannot start closing between the check
  // and the send.
  auto locked = foreground_tasks_.Lock();
  if (flush_tasks_ == nullptr) return;  // shut down: the task is dropped
  locked.Push(std::make_unique<TaskQueueEntry>(
      std::move(task), v8::TaskPriority::kUserBlocking));
  uv_async_send(flush_tasks_);
}

void PerIsolatePlatformData::PostDelayedTaskImpl(
    std::unique_ptr<v8::Task> task, double delay_in_seconds,
    const v8::SourceLocation& location) {
  if (debug_log_level_ != PlatformDebugLogLevel::kNone) {
    fprintf(stderr, "\nPerIsolatePlatformData::PostDelayedTaskImpl %p %f",
            static_cast<void*>(task.get()), delay_in_seconds);
    PrintSourceLocation(location, debug_log_level_);
  }
  // Shutdown() holds both queue locks when it clears flush_tasks_, so this one is enough to guard
  // the check.
  auto locked = foreground_delayed_tasks_.Lock();
  if (flush_tasks_ == nullptr) return;
  auto delayed = std::make_unique<DelayedTask>();
  delayed->task = std::move(task);
  delayed->timeout = delay_in_seconds;
  // This reference keeps the runner alive for as long as the delayed task exists, up to the close
  // callback of its timer, which still calls into the runner.
  delayed->platform_data = shared_from_this();
  locked.Push(std::move(delayed));
  // Loop timers may be touched only on the loop's thread, so the poster just wakes it. The delay
  // therefore counts from the flush that starts the timer, not from this call.
  uv_async_send(flush_tasks_);
}

void PerIsolatePlatformData::PostIdleTaskImpl(std::unique_ptr<v8::IdleTask>,
                                              const v8::SourceLocation&) {
  // Idle tasks are never enabled, so the engine has none to post.
  UNREACHABLE();
}

void PerIsolatePlatformData::PostNonNestableTaskImpl(
    std::unique_ptr<v8::Task> task, const v8::SourceLocation& location) {
  PostTaskImpl(std::move(task), location);
}

void PerIsolatePlatformData::PostNonNestableDelayedTaskImpl(
    std::unique_ptr<v8::Task> task, double delay_in_seconds,
    const v8::SourceLocation& location) {
  PostDelayedTaskImpl(std::move(task), delay_in_seconds, location);
}

void PerIsolatePlatformData::AddShutdownCallback(void (*callback)(void*),
                                                 void* data) {
  shutdown_callbacks_.emplace_back(callback, data);
}

// The timer is embedded in the DelayedTask and libuv uses its memory until the close callback, so
// the deletion is put off until then.
void PerIsolatePlatformData::DelayedTaskDeleter::operator()(
    DelayedTask* task) const {
  uv_close(reinterpret_cast<uv_handle_t*>(&task->timer),
           [](uv_handle_t* handle) {
             std::unique_ptr<DelayedTask> owned(
                 static_cast<DelayedTask*>(handle->data));
             // This runs before `owned` goes out of scope, because the DelayedTask may hold the
             // last reference to the runner.
             owned->platform_data->DecreaseHandleCount();
           });
}

void PerIsolatePlatformData::Shutdown() {
  auto foreground = foreground_tasks_.Lock();
  auto delayed = foreground_delayed_tasks_.Lock();
  // Queued tasks die unrun with the heaps taken here.
  foreground.PopAll();
  delayed.PopAll();
  // Clearing the list calls DelayedTaskDeleter on each entry, which merely begins the closing. The
  // loop must run on after Shutdown() for the memory to be freed and the handle count to fall.
  scheduled_delayed_tasks_.clear();
  if (flush_tasks_ != nullptr) {
    // Keep this object alive until the handle's close has run.
    self_reference_ = shared_from_this();
    uv_close(reinterpret_cast<uv_handle_t*>(flush_tasks_),
             [](uv_handle_t* handle) {
               std::unique_ptr<uv_async_t> flush_tasks(
                   reinterpret_cast<uv_async_t*>(handle));
               auto* data =
                   static_cast<PerIsolatePlatformData*>(flush_tasks->data);
               // The reference moves to a local so that the object outlives the call below and can
               // go when the callback returns.
               std::shared_ptr<PerIsolatePlatformData> self =
                   std::move(data->self_reference_);
               data->DecreaseHandleCount();
             });
    // Cleared at once, though the handle closes later: null tells posters to drop their tasks and
    // makes a second Shutdown() skip the close.
    flush_tasks_ = nullptr;
  }
}

// Every closed handle gives back one count here, the async handle as well as the timers. With two
// timers scheduled at Shutdown(), three close callbacks arrive, and the shutdown callbacks wait
// for the count to reach zero.
void PerIsolatePlatformData::DecreaseHandleCount() {
  CHECK_GE(uv_handle_count_, 1);
  if (--uv_handle_count_ == 0) {
    for (const auto& [callback, data] : shutdown_callbacks_) callback(data);
  }
}

void PerIsolatePlatformData::RunForegroundTask(std::unique_ptr<v8::Task> task) {
  if (isolate_->IsExecutionTerminating()) return;
  Environment* env = Environment::GetCurrent(isolate_);
  if (env == nullptr) {
    task->Run();
    return;
  }
  // The object made for the callback scope is a local handle and needs an open handle scope.
  v8::HandleScope scope(isolate_);
  InternalCallbackScope callback_scope(env, v8::Object::New(isolate_),
                                       {0, 0},
                                       InternalCallbackScope::kNoFlags);
  task->Run();
}

// Erasing the entry after the run closes the timer through DelayedTaskDeleter. The raw `self`
// stays valid because the DelayedTask keeps its reference until that close completes.
void PerIsolatePlatformData::RunForegroundTask(uv_timer_t* timer) {
  DelayedTask* delayed = static_cast<DelayedTask*>(timer->data);
  PerIsolatePlatformData* self = delayed->platform_data.get();
  self->RunForegroundTask(std::move(delayed->task));
  auto it = std::find_if(
      self->scheduled_delayed_tasks_.begin(),
      self->scheduled_delayed_tasks_.end(),
      [delayed](const DelayedTaskPointer& p) { return p.get() == delayed; });
  CHECK(it != self->scheduled_delayed_tasks_.end());
  self->scheduled_delayed_tasks_.erase(it);
}

// True means that a task was run or a timer started, so a flush that merely schedules delayed
// tasks counts as work.
bool PerIsolatePlatformData::FlushForegroundTasksInternal() {
  bool did_work = false;

  TaskQueue<DelayedTask>::Heap delayed = foreground_delayed_tasks_.PopAll();
  while (!delayed.empty()) {
    std::unique_ptr<DelayedTask> task = delayed.Pop();
    did_work = true;
    // Seconds become whole milliseconds: 0.25 gives 250, while 0.0004 rounds to 0 and is due at
    // once.
    const uint64_t delay_millis = llround(task->timeout * 1000);
    task->timer.data = static_cast<void*>(task.get());
    uv_timer_init(loop_, &task->timer);
    uv_timer_start(&task->timer, RunForegroundTask, delay_millis, 0);
    uv_unref(reinterpret_cast<uv_handle_t*>(&task->timer));
    uv_handle_count_++;
    // Ownership passes to a pointer with DelayedTaskDeleter; from here on a plain delete would
    // free a timer the loop still knows.
    scheduled_delayed_tasks_.emplace_back(task.release());
  }

  // Tasks posted by these tasks wait for the next flush.
  TaskQueue<TaskQueueEntry>::Heap tasks = foreground_tasks_.PopAll();
  while (!tasks.empty()) {
    did_work = true;
    RunForegroundTask(std::move(tasks.Pop()->task));
  }
  return did_work;
}

}  // namespace vorn
