// The default platform: worker threads, per-isolate foreground queues that
// the embedder pumps, and a simple job handle. Engine-free and built with
// RTTI (see CMakeLists.txt): embedders delete these objects from their own
// code, which may check dynamic types.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <queue>
#include <thread>

#include "libplatform/libplatform.h"

namespace v8::platform {

namespace {

// Per-isolate queue filled from any thread and emptied by whoever calls Pop. Tasks wait in tasks_
// when ready and in delayed_ until due. The runner has no thread of its own, so nothing runs until
// the embedder pumps.
class ForegroundRunner : public TaskRunner {
 public:
  bool IdleTasksEnabled() override { return false; }
  bool NonNestableTasksEnabled() const override { return true; }

  // Hands over at most one task, and null when nothing is ready; it never waits for a delayed one.
  // The caller runs the task after the lock is released, so the task may post to this same runner.
  std::unique_ptr<Task> Pop() {
    std::lock_guard<std::mutex> lock(mutex_);
    double now = Now();
    // delayed_ is not sorted by time, so the whole list is scanned. With now at 10.0 and entries
    // due at 9.5, 12.0 and 10.0, the first and third move, in posting order, behind the tasks
    // already queued.
    for (auto it = delayed_.begin(); it != delayed_.end();) {
      if (it->first <= now) {
        tasks_.push_back(std::move(it->second));
        it = delayed_.erase(it);
      } else {
        ++it;
      }
    }
    if (tasks_.empty()) return nullptr;
    std::unique_ptr<Task> task = std::move(tasks_.front());
    tasks_.pop_front();
    return task;
  }

 protected:
  void PostTaskImpl(std::unique_ptr<Task> task, const SourceLocation& location) override {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  void PostNonNestableTaskImpl(std::unique_ptr<Task> task, const SourceLocation& location) override {
    // No lock here: PostTaskImpl takes mutex_, which is not recursive.
    PostTaskImpl(std::move(task), location);
  }
  void PostDelayedTaskImpl(std::unique_ptr<Task> task, double delay,
                           const SourceLocation& location) override {
    std::lock_guard<std::mutex> lock(mutex_);
    delayed_.emplace_back(Now() + delay, std::move(task));
  }
  void PostNonNestableDelayedTaskImpl(std::unique_ptr<Task> task, double delay,
                                      const SourceLocation& location) override {
    PostDelayedTaskImpl(std::move(task), delay, location);
  }

 private:
  // Seconds on the steady clock, so a change of the wall clock neither hastens nor holds back a
  // delayed task.
  static double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  std::mutex mutex_;
  std::deque<std::unique_ptr<Task>> tasks_;
  // Each entry pairs an absolute due time on the Now() scale with its task.
  std::vector<std::pair<double, std::unique_ptr<Task>>> delayed_;
};

class DefaultPlatform : public Platform {
 public:
  DefaultPlatform(int threads, std::unique_ptr<TracingController> tracing)
      : tracing_(tracing ? std::move(tracing) : std::make_unique<TracingController>()) {
    // Threads start in the body, once every member is initialized, because WorkerLoop uses mutex_,
    // wake_, queue_ and stopping_ at once.
    for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { WorkerLoop(); });
  }
  ~DefaultPlatform() override {
    {
      // Set under the lock so that a worker which has just found nothing to do cannot miss the
      // wake-up. The lock must be released before the joins, since workers need it to finish.
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
  }

  int NumberOfWorkerThreads() override { return static_cast<int>(workers_.size()); }

  std::shared_ptr<TaskRunner> GetForegroundTaskRunner(Isolate* isolate,
                                                      TaskPriority priority) override {
    return RunnerFor(isolate);
  }

  // Creates the runner on first request; later calls for the same isolate share it until Forget.
  std::shared_ptr<ForegroundRunner> RunnerFor(Isolate* isolate) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& runner = runners_[isolate];
    if (!runner) runner = std::make_shared<ForegroundRunner>();
    return runner;
  }

  void Forget(Isolate* isolate) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Drops only the map's reference. Anyone still holding the runner keeps it alive, but a later
    // RunnerFor makes a new, empty one.
    runners_.erase(isolate);
  }

  double MonotonicallyIncreasingTime() override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  double CurrentClockTimeMillis() override { return SystemClockTimeMillis(); }
  TracingController* GetTracingController() override { return tracing_.get(); }

 protected:
  std::unique_ptr<JobHandle> CreateJobImpl(TaskPriority priority, std::unique_ptr<JobTask> job_task,
                                           const SourceLocation& location) override {
    return NewDefaultJobHandle(this, priority, std::move(job_task),
                               static_cast<size_t>(NumberOfWorkerThreads()));
  }
  void PostTaskOnWorkerThreadImpl(TaskPriority priority, std::unique_ptr<Task> task,
                                  const SourceLocation& location) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(task));
    }
    wake_.notify_one();
  }
  void PostDelayedTaskOnWorkerThreadImpl(TaskPriority priority, std::unique_ptr<Task> task,
                                         double delay, const SourceLocation& location) override {
    // Rare in practice: a detached sleeper keeps the pool free.
    std::shared_ptr<Task> shared(std::move(task));
    std::thread([this, shared, delay] {
      std::this_thread::sleep_for(std::chrono::duration<double>(delay));
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      // The queue owns its tasks through unique_ptr while the sleeper holds this one by
      // shared_ptr, so a small wrapper carries the shared task into the queue.
      struct Forward : Task {
        explicit Forward(std::shared_ptr<Task> inner) : inner_(std::move(inner)) {}
        void Run() override { inner_->Run(); }
        std::shared_ptr<Task> inner_;
      };
      queue_.push_back(std::make_unique<Forward>(shared));
      wake_.notify_one();
    }).detach();
  }

 private:
  void WorkerLoop() {
    for (;;) {
      std::unique_ptr<Task> task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // Stopping alone does not end a worker: tasks already queued are run first, and the thread
        // leaves only when the queue is empty.
        if (stopping_ && queue_.empty()) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      // Run without the lock, so other workers can proceed and the task can post more work.
      task->Run();
    }
  }

  std::unique_ptr<TracingController> tracing_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::unique_ptr<Task>> queue_;
  std::vector<std::thread> workers_;
  std::map<Isolate*, std::shared_ptr<ForegroundRunner>> runners_;
  bool stopping_ = false;
};

// Runs the job's Run on up to `max_workers` worker threads plus the joiner.
class DefaultJobState : public std::enable_shared_from_this<DefaultJobState> {
 public:
  DefaultJobState(Platform* platform, std::unique_ptr<JobTask> task, size_t max_workers)
      : platform_(platform), task_(std::move(task)), max_workers_(std::max<size_t>(1, max_workers)) {}

  class Delegate : public JobDelegate {
   public:
    Delegate(DefaultJobState* state, bool joining) : state_(state), joining_(joining) {}
    bool ShouldYield() override { return state_->canceled_; }
    void NotifyConcurrencyIncrease() override { state_->Spawn(); }
    uint8_t GetTaskId() override { return 0; }
    bool IsJoiningThread() const override { return joining_; }

   private:
    DefaultJobState* state_;
    bool joining_;
  };

  // Tops up the workers to what the task asks for. GetMaxConcurrency is called with mutex_ held,
  // here and elsewhere, so it must not call back into this job's handle.
  void Spawn() {
    std::lock_guard<std::mutex> lock(mutex_);
    // With max_workers_ 3 and a task that asks for 2, active_ goes 0, 1, 2 and the loop stops
    // because 2 is not greater than 2.
    while (!canceled_ && active_ < max_workers_ && task_->GetMaxConcurrency(active_) > active_) {
      // Counted when posted, not when started, so repeated notifications do not post too many and
      // Join also waits for workers still in the queue.
      ++active_;
      // Each posted worker shares ownership, which keeps the state alive after the handle has let
      // go of it.
      auto self = shared_from_this();
      struct Worker : Task {
        explicit Worker(std::shared_ptr<DefaultJobState> state) : state_(std::move(state)) {}
        void Run() override { state_->RunWorker(false); }
        std::shared_ptr<DefaultJobState> state_;
      };
      platform_->CallOnWorkerThread(std::make_unique<Worker>(self));
    }
  }

  void RunWorker(bool joining) {
    Delegate delegate(this, joining);
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // A pool worker leaves itself out of the count: with active_ at 2 it passes 1. The joiner
        // was never counted, so it passes active_ unchanged. Zero means no work is left for this
        // thread.
        if (canceled_ || task_->GetMaxConcurrency(active_ - (joining ? 0 : 1)) == 0) break;
      }
      // Outside the lock, because Run may call NotifyConcurrencyIncrease, which locks mutex_ in
      // Spawn.
      task_->Run(&delegate);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!joining) --active_;
    done_.notify_all();
  }

  // The calling thread works on the job too, then waits for the pool workers to finish.
  void Join() {
    RunWorker(true);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return active_ == 0; });
  }

  // No new Run begins after the flag is set, but one in progress must return by itself, so the
  // wait lasts until then. Workers still queued find canceled_ and leave at once.
  void Cancel() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      canceled_ = true;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return active_ == 0; });
  }

  // Returns without waiting; remaining workers wind down on their own shared reference.
  void CancelAndDetach() {
    std::lock_guard<std::mutex> lock(mutex_);
    canceled_ = true;
  }

  // A canceled job still counts as active until its last worker has left.
  bool IsActive() {
    std::lock_guard<std::mutex> lock(mutex_);
    return active_ > 0 || (!canceled_ && task_->GetMaxConcurrency(active_) > 0);
  }

 private:
  Platform* platform_;
  std::unique_ptr<JobTask> task_;
  size_t max_workers_;
  size_t active_ = 0;
  bool canceled_ = false;
  std::mutex mutex_;
  std::condition_variable done_;
};

class DefaultJobHandle : public JobHandle {
 public:
  explicit DefaultJobHandle(std::shared_ptr<DefaultJobState> state) : state_(std::move(state)) {}
  ~DefaultJobHandle() override = default;
  void NotifyConcurrencyIncrease() override { state_->Spawn(); }
  void Join() override {
    state_->Join();
    // Releasing the state makes the handle invalid: IsValid and IsActive then return false, while
    // the other methods need a valid handle.
    state_.reset();
  }
  void Cancel() override {
    state_->Cancel();
    state_.reset();
  }
  void CancelAndDetach() override {
    state_->CancelAndDetach();
    state_.reset();
  }
  bool IsActive() override { return state_ && state_->IsActive(); }
  bool IsValid() override { return state_ != nullptr; }

 private:
  std::shared_ptr<DefaultJobState> state_;
};

}  // namespace

std::unique_ptr<v8::Platform> NewDefaultPlatform(int thread_pool_size,
                                                 IdleTaskSupport idle_task_support,
                                                 InProcessStackDumping in_process_stack_dumping,
                                                 std::unique_ptr<v8::TracingController> tracing,
                                                 PriorityMode priority_mode) {
  if (thread_pool_size <= 0) {
    int processors = static_cast<int>(std::thread::hardware_concurrency());
    // Leaves one processor for the main thread: 8 gives 7 workers. hardware_concurrency may return
    // 0 when unknown, and the lower bound then gives 1.
    thread_pool_size = std::max(1, processors - 1);
  }
  return std::make_unique<DefaultPlatform>(thread_pool_size, std::move(tracing));
}

std::unique_ptr<v8::JobHandle> NewDefaultJobHandle(v8::Platform* platform,
                                                   v8::TaskPriority priority,
                                                   std::unique_ptr<v8::JobTask> job_task,
                                                   size_t num_worker_threads) {
  // Creating the handle starts no worker. Pool workers are posted on NotifyConcurrencyIncrease;
  // without it, Join does the work on the calling thread.
  auto state = std::make_shared<DefaultJobState>(platform, std::move(job_task), num_worker_threads);
  return std::make_unique<DefaultJobHandle>(std::move(state));
}

bool PumpMessageLoop(v8::Platform* platform, v8::Isolate* isolate, MessageLoopBehavior behavior) {
  // Only meaningful for the adapter's own platform.
  auto* own = static_cast<DefaultPlatform*>(platform);
  // One call runs at most one task, so callers repeat until it returns false. False can also mean
  // that only tasks not yet due remain.
  std::unique_ptr<Task> task = own->RunnerFor(isolate)->Pop();
  if (!task) return false;
  task->Run();
  return true;
}

void RunIdleTasks(v8::Platform* platform, v8::Isolate* isolate, double idle_time_in_seconds) {}

void NotifyIsolateShutdown(v8::Platform* platform, v8::Isolate* isolate) {
  static_cast<DefaultPlatform*>(platform)->Forget(isolate);
}

}  // namespace v8::platform
