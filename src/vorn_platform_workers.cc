// The worker pool that runs the engine's background tasks, and the thread
// that holds delayed background tasks until their time comes.
#include <sys/prctl.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "tracing/trace_event.h"
#include "util.h"
#include "vorn_platform.h"

namespace vorn {

const char* TaskPriorityName(v8::TaskPriority priority) {
  switch (priority) {
    case v8::TaskPriority::kBestEffort:
      return "BestEffort";
    case v8::TaskPriority::kUserVisible:
      return "UserVisible";
    case v8::TaskPriority::kUserBlocking:
      return "UserBlocking";
  }
  return "Unknown";
}

namespace {

// The kernel keeps 15 bytes of a thread's name.
void SetThreadName(const char* name) {
  // The buffer starts zeroed and takes at most 15 bytes, so it stays terminated:
  // "DelayedTaskSchedulerWorker" becomes "DelayedTaskSche".
  char truncated[16] = {};
  memcpy(truncated, name, strnlen(name, sizeof(truncated) - 1));
  prctl(PR_SET_NAME, truncated, 0, 0, 0);
}

// Decides which tasks count as outstanding. The push and the completion notice both ask here, so
// that they agree on each task.
bool IsUserBlocking(v8::TaskPriority priority) {
  return priority == v8::TaskPriority::kUserBlocking;
}

// Allocated by StartThreads() and owned by the worker once its thread exists. The mutex, condition
// and counter live on the stack of StartThreads(), so a worker may use them just until it has
// reported its start.
struct WorkerThreadStartData {
  TaskQueue<TaskQueueEntry>* queue;
  uv_mutex_t* start_mutex;
  uv_cond_t* start_cond;
  int* not_started;
  int index;
  PlatformDebugLogLevel debug_log_level;
};

void PlatformWorkerThread(void* arg) {
  std::unique_ptr<WorkerThreadStartData> data(
      static_cast<WorkerThreadStartData*>(arg));
  SetThreadName("vorn-V8Worker");
  tracing::AddThreadNameMetadata("PlatformWorkerThread");
  {
    // StartThreads() holds this mutex while it creates the pool, so a worker blocks here until the
    // starter waits on the condition.
    uv_mutex_lock(data->start_mutex);
    (*data->not_started)--;
    uv_cond_signal(data->start_cond);
    uv_mutex_unlock(data->start_mutex);
  }
  TaskQueue<TaskQueueEntry>* queue = data->queue;
  // A null entry ends the thread; Shutdown() relies on that when it stops the queue and then
  // joins.
  while (std::unique_ptr<TaskQueueEntry> entry = queue->BlockingPop()) {
    if (data->debug_log_level != PlatformDebugLogLevel::kNone) {
      fprintf(stderr, "\nPlatformWorkerThread %d running task %p %s\n",
              data->index, static_cast<void*>(entry->task.get()),
              TaskPriorityName(entry->priority));
      fflush(stderr);
    }
    entry->task->Run();
    // Reported after Run() has returned, so a task still running remains outstanding. Other
    // priorities were not counted when pushed and must not be reported.
    if (IsUserBlocking(entry->priority))
      queue->NotifyOfOutstandingCompletion();
  }
}

}  // namespace

void PushWorkerEntry(TaskQueue<TaskQueueEntry>* queue,
                     std::unique_ptr<TaskQueueEntry> entry) {
  // Read before the move below, which leaves `entry` empty.
  const bool outstanding = IsUserBlocking(entry->priority);
  queue->Push(std::move(entry), outstanding);
}

// ---------------------------------------------------------------------------
// The scheduler: its own loop with one timer per delayed task.

class WorkerThreadsTaskRunner::DelayedTaskScheduler {
 public:
  explicit DelayedTaskScheduler(TaskQueue<TaskQueueEntry>* pending_worker_tasks)
      : pending_worker_tasks_(pending_worker_tasks) {}

  // 0 with *thread running the scheduler, or the libuv error.
  int Start(std::unique_ptr<uv_thread_t>* thread) {
    // The semaphore starts at zero, so the wait below lasts until Run() has set up the loop and
    // its async handle. After that, other threads may send to the handle.
    CHECK_EQ(uv_sem_init(&ready_, 0), 0);
    *thread = std::make_unique<uv_thread_t>();
    int err = uv_thread_create(
        thread->get(),
        [](void* data) { static_cast<DelayedTaskScheduler*>(data)->Run(); },
        this);
    if (err == 0) uv_sem_wait(&ready_);
    uv_sem_destroy(&ready_);
    started_ = err == 0;
    return err;
  }

  void PostDelayedTask(v8::TaskPriority priority,
                       std::unique_ptr<v8::Task> task,
                       double delay_in_seconds) {
    // Stop() sets stopped_ under this same lock, so a task accepted here is queued before the
    // StopTask, and the async handle is still open when it is signalled.
    auto locked = tasks_.Lock();
    // A refused task dies here, on the poster's thread, unrun.
    if (stopped_) return;
    auto entry = std::make_unique<TaskQueueEntry>(std::move(task), priority);
    // The timer has to be started on the scheduler's own thread, so the request travels there as a
    // task.
    locked.Push(std::make_unique<ScheduleTask>(this, std::move(entry),
                                               delay_in_seconds));
    uv_async_send(&flush_tasks_);
  }

  bool started() const { return started_; }

  void Stop() {
    auto locked = tasks_.Lock();
    stopped_ = true;
    // Without the thread there is no initialised async handle to signal and nothing to run a
    // StopTask; setting stopped_ is enough to refuse later tasks.
    if (!started_) return;
    locked.Push(std::make_unique<StopTask>(this));
    uv_async_send(&flush_tasks_);
  }

 private:
  class ScheduleTask : public v8::Task {
   public:
    ScheduleTask(DelayedTaskScheduler* scheduler,
                 std::unique_ptr<TaskQueueEntry> entry, double delay_in_seconds)
        : scheduler_(scheduler),
          entry_(std::move(entry)),
          delay_in_seconds_(delay_in_seconds) {}

    void Run() override {
      const uint64_t delay_millis = llround(delay_in_seconds_ * 1000);
      uv_timer_t* timer = new uv_timer_t;
      CHECK_EQ(uv_timer_init(&scheduler_->loop_, timer), 0);
      // The timer carries the entry as a raw pointer until TakeTimerTask() takes ownership back.
      timer->data = entry_.release();
      CHECK_EQ(uv_timer_start(timer, RunTask, delay_millis, 0), 0);
      scheduler_->timers_.insert(timer);
    }

   private:
    DelayedTaskScheduler* scheduler_;
    std::unique_ptr<TaskQueueEntry> entry_;
    double delay_in_seconds_;
  };

  class StopTask : public v8::Task {
   public:
    explicit StopTask(DelayedTaskScheduler* scheduler) : scheduler_(scheduler) {}
    void Run() override {
      // Works on a copy, because TakeTimerTask() erases from timers_ and would invalidate the
      // iterator of a loop over the set itself.
      std::vector<uv_timer_t*> timers(scheduler_->timers_.begin(),
                                      scheduler_->timers_.end());
      for (uv_timer_t* timer : timers) scheduler_->TakeTimerTask(timer).reset();
      // While open, this handle keeps uv_run() going even with no timer pending. Closing it along
      // with the timers lets the loop finish. It is a member, so no callback is needed to free it.
      uv_close(reinterpret_cast<uv_handle_t*>(&scheduler_->flush_tasks_),
               nullptr);
    }

   private:
    DelayedTaskScheduler* scheduler_;
  };

  void Run() {
    SetThreadName("DelayedTaskSchedulerWorker");
    tracing::AddThreadNameMetadata(
        "WorkerThreadsTaskRunner::DelayedTaskScheduler");
    CHECK_EQ(uv_loop_init(&loop_), 0);
    loop_.data = this;  // how a timer finds its scheduler
    flush_tasks_.data = this;
    CHECK_EQ(uv_async_init(&loop_, &flush_tasks_, FlushTasks), 0);
    uv_sem_post(&ready_);
    uv_run(&loop_, UV_RUN_DEFAULT);
    // uv_loop_close() fails with a busy error if a handle is still open, so this also checks that
    // the stop closed them all.
    CHECK_EQ(uv_loop_close(&loop_), 0);
  }

  static void FlushTasks(uv_async_t* flush_tasks) {
    auto* scheduler = static_cast<DelayedTaskScheduler*>(flush_tasks->data);
    TaskQueue<v8::Task>::Heap taken = scheduler->tasks_.PopAll();
    while (!taken.empty()) taken.Pop()->Run();
  }

  // Detaches a timer from its entry and hands the entry to the caller: RunTask() queues it for the
  // workers, StopTask destroys it unrun. The timer's memory is freed in the close callback, since
  // libuv needs it until then.
  std::unique_ptr<TaskQueueEntry> TakeTimerTask(uv_timer_t* timer) {
    std::unique_ptr<TaskQueueEntry> entry(
        static_cast<TaskQueueEntry*>(timer->data));
    uv_timer_stop(timer);
    uv_close(reinterpret_cast<uv_handle_t*>(timer), [](uv_handle_t* handle) {
      delete reinterpret_cast<uv_timer_t*>(handle);
    });
    timers_.erase(timer);
    return entry;
  }

  static void RunTask(uv_timer_t* timer) {
    // The timer's data field already holds the entry, so the scheduler is reached through the
    // loop.
    auto* scheduler = static_cast<DelayedTaskScheduler*>(
        reinterpret_cast<uv_handle_t*>(timer)->loop->data);
    PushWorkerEntry(scheduler->pending_worker_tasks_,
                    scheduler->TakeTimerTask(timer));
  }

  uv_sem_t ready_;
  TaskQueue<TaskQueueEntry>* pending_worker_tasks_;
  TaskQueue<v8::Task> tasks_;
  uv_loop_t loop_;
  uv_async_t flush_tasks_;
  // Touched on the scheduler's thread alone, hence without a lock.
  std::unordered_set<uv_timer_t*> timers_;
  bool started_ = false;
  bool stopped_ = false;
};

// ---------------------------------------------------------------------------

WorkerThreadsTaskRunner::WorkerThreadsTaskRunner(
    int thread_pool_size, PlatformDebugLogLevel debug_log_level)
    : thread_pool_size_(thread_pool_size), debug_log_level_(debug_log_level) {
  delayed_task_scheduler_ =
      std::make_unique<DelayedTaskScheduler>(&pending_worker_tasks_);
}

// Defined here because destroying the unique_ptr needs the complete DelayedTaskScheduler type.
WorkerThreadsTaskRunner::~WorkerThreadsTaskRunner() = default;

// Most runs post no background task at all: the threads start with the
// first one.
bool WorkerThreadsTaskRunner::EnsureStarted() {
  // Concurrent first posters wait here until the start is over, so the count read next is final.
  // If Shutdown() used up the flag first, the count is still zero and the result is false.
  std::call_once(start_once_, [this] { StartThreads(); });
  return workers_started_ > 0;
}

void WorkerThreadsTaskRunner::StartThreads() {
  uv_mutex_t start_mutex;
  uv_cond_t start_cond;
  CHECK_EQ(uv_mutex_init(&start_mutex), 0);
  CHECK_EQ(uv_cond_init(&start_cond), 0);
  // Held throughout the creation loop, so no worker changes not_started before the wait below
  // releases the mutex.
  uv_mutex_lock(&start_mutex);
  int not_started = thread_pool_size_;

  std::unique_ptr<uv_thread_t> scheduler_thread;
  thread_start_error_ = delayed_task_scheduler_->Start(&scheduler_thread);
  // If the scheduler fails to start, no workers are created either, and posted tasks then run on
  // the poster's thread.
  if (thread_start_error_ == 0)
    threads_.push_back(std::move(scheduler_thread));
  else
    not_started = 0;

  for (int i = 0; i < thread_pool_size_ && thread_start_error_ == 0; i++) {
    auto* data = new WorkerThreadStartData{&pending_worker_tasks_, &start_mutex,
                                           &start_cond, &not_started, i,
                                           debug_log_level_};
    auto thread = std::make_unique<uv_thread_t>();
    thread_start_error_ = uv_thread_create(thread.get(), PlatformWorkerThread, data);
    if (thread_start_error_ != 0) {
      // Go on with the workers that did start.
      delete data;
      // Takes off the workers that will never report. With a pool of 4 and a failure at i = 2, the
      // count drops from 4 to 2, the number that did start.
      not_started -= thread_pool_size_ - i;
      break;
    }
    threads_.push_back(std::move(thread));
    workers_started_++;
  }

  while (not_started > 0) uv_cond_wait(&start_cond, &start_mutex);
  uv_mutex_unlock(&start_mutex);
  uv_cond_destroy(&start_cond);
  uv_mutex_destroy(&start_mutex);
  started_ = true;
}

void WorkerThreadsTaskRunner::PostTask(v8::TaskPriority priority,
                                       std::unique_ptr<v8::Task> task,
                                       const v8::SourceLocation&) {
  // Without a single worker (the thread limit was reached) the task runs
  // here rather than wait forever; after shutdown it dies unrun.
  if (!EnsureStarted()) {
    if (!stopped_) task->Run();
    return;
  }
  PushWorkerEntry(&pending_worker_tasks_,
                  std::make_unique<TaskQueueEntry>(std::move(task), priority));
}

void WorkerThreadsTaskRunner::PostDelayedTask(v8::TaskPriority priority,
                                              std::unique_ptr<v8::Task> task,
                                              const v8::SourceLocation& location,
                                              double delay_in_seconds) {
  // With no worker the delay is given up: PostTask() runs the task at once on this thread, or
  // drops it after shutdown.
  if (!EnsureStarted() || !delayed_task_scheduler_->started()) {
    PostTask(priority, std::move(task), location);
    return;
  }
  delayed_task_scheduler_->PostDelayedTask(priority, std::move(task),
                                           delay_in_seconds);
}

void WorkerThreadsTaskRunner::BlockingDrain() {
  // Nothing was ever queued before the threads exist.
  if (!started_) return;
  pending_worker_tasks_.BlockingDrain();
}

void WorkerThreadsTaskRunner::Shutdown() {
  // Threads starting now would find the queue stopped and end at once.
  std::call_once(start_once_, [] {});
  // Set before anything is stopped, so that a post finding no workers drops its task instead of
  // running it.
  stopped_ = true;
  pending_worker_tasks_.Stop();
  delayed_task_scheduler_->Stop();
  // The scheduler's thread is in this list with the workers, so both must have been told to stop
  // before the joins.
  for (std::unique_ptr<uv_thread_t>& thread : threads_)
    CHECK_EQ(uv_thread_join(thread.get()), 0);
}

int WorkerThreadsTaskRunner::NumberOfWorkerThreads() const {
  // The pool as planned until it has started, then as it turned out.
  if (!started_) return thread_pool_size_ + 1;
  return static_cast<int>(threads_.size());
}

}  // namespace vorn
