// The platform: task-queue order, the worker pool with its delayed tasks
// and drains, the per-isolate foreground runner on a real loop, and the
// platform object's registration rules.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../startup/startup_fixture.h"
#include "gtest/gtest.h"
#include "vorn_platform.h"

namespace {

using vorn::TaskQueue;
using vorn::TaskQueueEntry;
using vorn::WorkerThreadsTaskRunner;
using Priority = v8::TaskPriority;

// Runs a callback; tells a flag when it is destroyed.
class FnTask : public v8::Task {
 public:
  explicit FnTask(std::function<void()> fn, std::atomic<bool>* destroyed = nullptr)
      : fn_(std::move(fn)), destroyed_(destroyed) {}
  ~FnTask() override {
    // Set whether or not the task ran, so tests that expect a dropped task also check a separate
    // flag written by the callback.
    if (destroyed_ != nullptr) *destroyed_ = true;
  }
  void Run() override { fn_(); }

 private:
  std::function<void()> fn_;
  std::atomic<bool>* destroyed_;
};

std::unique_ptr<v8::Task> Fn(std::function<void()> fn,
                             std::atomic<bool>* destroyed = nullptr) {
  return std::make_unique<FnTask>(std::move(fn), destroyed);
}

// A task that records its name when run.
std::unique_ptr<v8::Task> Named(std::string name, std::vector<std::string>* log) {
  // The log is appended to without a lock, so these tasks suit queues and runners that are emptied
  // on the test's own thread.
  return Fn([name, log] { log->push_back(name); });
}

// Ties do not leave in the order they were pushed: moving entries up a heap takes no account of
// age, so four equal tasks leave as A, C, B, D. The exact order is pinned here, so a different
// heap would show up as a failure.
TEST(TaskQueueTest, EqualElementsLeaveInHeapOrderAndPrioritiesRankFirst) {
  struct Case {
    std::vector<std::pair<std::string, Priority>> pushed;
    std::string expected;
  };
  const Priority kVisible = Priority::kUserVisible;
  const std::vector<Case> cases = {
      {{{"A", kVisible}, {"B", kVisible}, {"C", kVisible}, {"D", kVisible}},
       "ACBD"},
      {{{"A", kVisible},
        {"B", kVisible},
        {"C", kVisible},
        {"D", kVisible},
        {"E", kVisible}},
       "ACEBD"},
      {{{"low", Priority::kBestEffort},
        {"high", Priority::kUserBlocking},
        {"mid", Priority::kUserVisible}},
       "highmidlow"},
  };
  for (const Case& c : cases) {
    TaskQueue<TaskQueueEntry> queue;
    std::vector<std::string> log;
    for (const auto& [name, priority] : c.pushed)
      queue.Push(std::make_unique<TaskQueueEntry>(Named(name, &log), priority));
    // PopAll moves the whole content into a separate heap, which is then emptied without going
    // back to the queue.
    auto heap = queue.PopAll();
    while (!heap.empty()) heap.Pop()->task->Run();
    std::string order;
    for (const std::string& name : log) order += name;
    EXPECT_EQ(order, c.expected);
  }
}

TEST(TaskQueueTest, PlainTasksRankEqual) {
  // Bare tasks carry no priority, and the result is the same tie order as for entries of equal
  // priority.
  TaskQueue<v8::Task> queue;
  std::vector<std::string> log;
  for (const char* name : {"A", "B", "C", "D"}) queue.Push(Named(name, &log));
  auto heap = queue.PopAll();
  while (!heap.empty()) heap.Pop()->Run();
  EXPECT_EQ(log, (std::vector<std::string>{"A", "C", "B", "D"}));
}

TEST(WorkerPoolTest, CountsTheSchedulerThreadAndSizesFromProcessors) {
  WorkerThreadsTaskRunner pool(1, vorn::PlatformDebugLogLevel::kNone);
  EXPECT_EQ(pool.NumberOfWorkerThreads(), 2);
  pool.Shutdown();

  // Zero or a negative request means one thread fewer than the available processors, but at least
  // one: 8 processors give 7, and 1 gives max(1, 0) = 1. A positive request is used as it is.
  const int processors = static_cast<int>(uv_available_parallelism());
  EXPECT_EQ(vorn::PlatformThreadPoolSize(0), std::max(1, processors - 1));
  EXPECT_EQ(vorn::PlatformThreadPoolSize(-3), std::max(1, processors - 1));
  EXPECT_EQ(vorn::PlatformThreadPoolSize(4), 4);
}

// Threads of this process, from the kernel's list.
int ThreadCount() {
  // Linux lists one directory per thread here, so counting entries counts the live threads of the
  // process.
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    static_cast<void>(entry);
    count++;
  }
  return count;
}

TEST(WorkerPoolTest, ThreadsStartWithTheFirstTask) {
  // Taken before the pool exists, so threads that were already running cancel out of the
  // comparisons below.
  const int before = ThreadCount();
  WorkerThreadsTaskRunner pool(3, vorn::PlatformDebugLogLevel::kNone);
  // Draining a pool that has no tasks must return at once and must not start its threads.
  pool.BlockingDrain();
  EXPECT_EQ(ThreadCount(), before);
  // Three workers and the scheduler are reported although none of them is running yet.
  EXPECT_EQ(pool.NumberOfWorkerThreads(), 4);

  std::atomic<bool> ran{false};
  pool.PostTask(Priority::kUserBlocking, Fn([&] { ran = true; }), {});
  // The task is user-blocking, so the drain waits for it and the flag can be checked without a
  // further wait.
  pool.BlockingDrain();
  EXPECT_TRUE(ran);
  EXPECT_EQ(ThreadCount(), before + 4);
  EXPECT_EQ(pool.NumberOfWorkerThreads(), 4);
  pool.Shutdown();
  EXPECT_EQ(ThreadCount(), before);

  // A pool shut down before it ever started drops what comes later.
  WorkerThreadsTaskRunner idle(2, vorn::PlatformDebugLogLevel::kNone);
  idle.Shutdown();
  std::atomic<bool> late_ran{false}, late_destroyed{false};
  idle.PostTask(Priority::kUserVisible,
                Fn([&] { late_ran = true; }, &late_destroyed), {});
  idle.PostDelayedTask(Priority::kUserVisible, Fn([&] { late_ran = true; }), {}, 0);
  // Checked with no waiting: the refused task has to be destroyed inside the post call itself.
  EXPECT_TRUE(late_destroyed);
  EXPECT_FALSE(late_ran);
  EXPECT_EQ(ThreadCount(), before);
}

TEST(WorkerPoolTest, BlockingDrainWaitsOnlyForUserBlockingTasks) {
  // Two workers are needed. The first is held by the spinning task, and with no second one the
  // user-blocking task could not run, so its drain would never return.
  WorkerThreadsTaskRunner pool(2, vorn::PlatformDebugLogLevel::kNone);
  std::atomic<bool> release{false};
  std::atomic<bool> visible_done{false};
  // A running user-visible task never holds a drain up.
  pool.PostTask(Priority::kUserVisible, Fn([&] {
                  while (!release) std::this_thread::yield();
                  visible_done = true;
                }),
                {});
  pool.BlockingDrain();
  EXPECT_FALSE(visible_done);

  std::atomic<bool> blocking_done{false};
  pool.PostTask(Priority::kUserBlocking, Fn([&] {
                  // The pause makes a drain that returns too early visible, because blocking_done
                  // would still be false.
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
                  blocking_done = true;
                }),
                {});
  pool.BlockingDrain();
  EXPECT_TRUE(blocking_done);
  // Must come before Shutdown, which waits for the running task; that task spins until this flag
  // is set.
  release = true;
  pool.Shutdown();
}

TEST(WorkerPoolTest, DelayedTasksRunLaterAndDieUnrunAtShutdown) {
  WorkerThreadsTaskRunner pool(1, vorn::PlatformDebugLogLevel::kNone);
  std::atomic<bool> ran{false};
  // The delay is in seconds, so this is one millisecond and the 3600 below is an hour, far too
  // long to fall due before Shutdown.
  pool.PostDelayedTask(Priority::kUserBlocking, Fn([&] { ran = true; }), {},
                       0.001);
  while (!ran) std::this_thread::yield();

  std::atomic<bool> pending_ran{false}, pending_destroyed{false};
  pool.PostDelayedTask(Priority::kUserVisible,
                       Fn([&] { pending_ran = true; }, &pending_destroyed), {},
                       3600);
  pool.Shutdown();
  EXPECT_FALSE(pending_ran);
  // The pool object is still alive here, so it is Shutdown that destroys waiting delayed tasks,
  // not the destructor.
  EXPECT_TRUE(pending_destroyed);

  std::atomic<bool> late_ran{false}, late_destroyed{false};
  pool.PostDelayedTask(Priority::kUserVisible,
                       Fn([&] { late_ran = true; }, &late_destroyed), {}, 0);
  EXPECT_TRUE(late_destroyed);
  EXPECT_FALSE(late_ran);
}

TEST(WorkerPoolTest, ShutdownLeavesQueuedTasksUnrun) {
  // Held by pointer so the test can destroy the pool at a chosen moment. A task left in the
  // ordinary queue is only required to be gone after that, unlike a delayed one, which Shutdown
  // already destroys.
  auto pool = std::make_unique<WorkerThreadsTaskRunner>(
      1, vorn::PlatformDebugLogLevel::kNone);
  std::atomic<bool> started{false}, release{false};
  // Occupies the only worker. The wait on started ensures it is busy before the second task is
  // queued, so that one cannot be picked up early.
  pool->PostTask(Priority::kUserVisible, Fn([&] {
                   started = true;
                   while (!release) std::this_thread::yield();
                 }),
                 {});
  while (!started) std::this_thread::yield();
  std::atomic<bool> queued_ran{false}, queued_destroyed{false};
  pool->PostTask(Priority::kUserVisible,
                 Fn([&] { queued_ran = true; }, &queued_destroyed), {});
  // Shutdown blocks this thread until the running task ends, so another thread has to release it.
  // The pause gives Shutdown time to begin first; otherwise the freed worker could take the queued
  // task.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    release = true;
  });
  pool->Shutdown();
  releaser.join();
  EXPECT_FALSE(queued_ran);
  pool.reset();
  EXPECT_TRUE(queued_destroyed);
}

// ---------------------------------------------------------------------------
// The foreground runner of a registered isolate.

class ForegroundRunnerTest : public StartupTest {
 protected:
  std::shared_ptr<v8::TaskRunner> runner() {
    return platform_->GetForegroundTaskRunner(isolate_);
  }
};

TEST_F(ForegroundRunnerTest, FlushRunsQueuedTasksAndLeavesNewOnesForLater) {
  // The return value tells whether any task ran, so an empty queue gives false.
  EXPECT_FALSE(platform_->FlushForegroundTasks(isolate_));
  std::vector<std::string> log;
  auto r = runner();
  // A task posted during a flush waits for the next one, so a task that keeps reposting itself
  // cannot trap a single flush.
  r->PostTask(Fn([&] {
    log.push_back("first");
    r->PostTask(Named("posted-by-first", &log));
  }));
  EXPECT_TRUE(platform_->FlushForegroundTasks(isolate_));
  EXPECT_EQ(log, (std::vector<std::string>{"first"}));
  EXPECT_TRUE(platform_->FlushForegroundTasks(isolate_));
  EXPECT_EQ(log.back(), "posted-by-first");
  EXPECT_FALSE(platform_->FlushForegroundTasks(isolate_));
}

TEST_F(ForegroundRunnerTest, DelayedTasksRunOnTheLoopButNeverKeepItAlive) {
  std::vector<std::string> log;
  runner()->PostDelayedTask(Named("soon", &log), 0.001);
  // A loop timer that keeps the loop alive while the delayed one is due.
  uv_timer_t keeper;
  uv_timer_init(&loop_, &keeper);
  // Fires once after 30 milliseconds with no repeat, so the loop stays alive past the 1
  // millisecond task and then ends by itself.
  uv_timer_start(&keeper, [](uv_timer_t*) {}, 30, 0);
  platform_->DrainTasks(isolate_);  // gives the delayed task its timer
  uv_run(&loop_, UV_RUN_DEFAULT);
  EXPECT_EQ(log, (std::vector<std::string>{"soon"}));

  std::atomic<bool> destroyed{false};
  runner()->PostDelayedTask(Fn([&] { log.push_back("never"); }, &destroyed),
                            3600);
  platform_->DrainTasks(isolate_);
  uv_run(&loop_, UV_RUN_DEFAULT);  // returns: the timer is unreferenced
  EXPECT_EQ(log.size(), 1u);
  // The timer lives on this stack frame, so its close has to be completed by one more loop run
  // before the function returns.
  uv_close(reinterpret_cast<uv_handle_t*>(&keeper), nullptr);
  uv_run(&loop_, UV_RUN_DEFAULT);
}

TEST_F(ForegroundRunnerTest, DrainRunsForegroundTasksPostedByWorkerTasks) {
  std::atomic<bool> ran{false};
  auto r = runner();
  // The foreground task does not exist until the worker has run. A drain that flushed first and
  // then waited for workers would miss it, so it has to flush again after the wait.
  platform_->CallBlockingTaskOnWorkerThread(Fn([r, &ran] {
    r->PostTask(Fn([&ran] { ran = true; }));
  }));
  platform_->DrainTasks(isolate_);
  EXPECT_TRUE(ran);
}

// ---------------------------------------------------------------------------
// Registration on a platform of the test's own.

class CountingDelegate : public vorn::IsolatePlatformDelegate {
 public:
  std::shared_ptr<v8::TaskRunner> GetForegroundTaskRunner() override {
    // The registration test does not ask for this runner; flushing and draining have to cope with
    // an isolate whose tasks the platform does not hold.
    return nullptr;
  }
  bool IdleTasksEnabled() override { return true; }
};

TEST_F(ForegroundRunnerTest, RegistrationRules) {
  vorn::VornPlatform platform(1, nullptr);
  // An address used purely as a key. It points to no isolate, so nothing on this path may
  // dereference it.
  auto* fake_isolate = reinterpret_cast<v8::Isolate*>(0x1000);

  int finished = 0;
  auto count = [](void* data) { ++*static_cast<int*>(data); };
  platform.AddIsolateFinishedCallback(fake_isolate, count, &finished);
  EXPECT_EQ(finished, 1);  // never registered: told at once

  CountingDelegate delegate;
  platform.RegisterIsolate(fake_isolate, &delegate);
  EXPECT_FALSE(platform.FlushForegroundTasks(fake_isolate));
  platform.DrainTasks(fake_isolate);
  EXPECT_TRUE(platform.IdleTasksEnabled(fake_isolate));
  platform.UnregisterIsolate(fake_isolate);

  // A runtime runner tells its finished callbacks once its handles closed.
  uv_loop_t loop;
  ASSERT_EQ(uv_loop_init(&loop), 0);
  // A loop of its own lets the test decide when closing handles get to finish.
  platform.RegisterIsolate(isolate_, &loop);
  platform.AddIsolateFinishedCallback(isolate_, count, &finished);
  std::shared_ptr<v8::TaskRunner> runner =
      platform.GetForegroundTaskRunner(isolate_, Priority::kUserBlocking);
  platform.UnregisterIsolate(isolate_);
  // Still 1, because close callbacks need a turn of the loop, which has not run since the isolate
  // was unregistered.
  EXPECT_EQ(finished, 1);
  std::atomic<bool> ran{false}, destroyed{false};
  runner->PostTask(Fn([&] { ran = true; }, &destroyed));
  EXPECT_TRUE(destroyed);  // posts after shutdown are dropped
  runner.reset();
  uv_run(&loop, UV_RUN_DEFAULT);
  EXPECT_EQ(finished, 2);
  // uv_loop_close fails with UV_EBUSY while handles are open, so 0 proves that the runner closed
  // all of its own.
  EXPECT_EQ(uv_loop_close(&loop), 0);

  EXPECT_EQ(platform.GetTracingController()->GetCategoryGroupEnabled(
                "__metadata")[0],
            0);
  platform.Shutdown();
  platform.Shutdown();  // once only
}

}  // namespace
