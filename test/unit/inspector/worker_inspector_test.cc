// The root's table of workers and the Target domain's session map: who is
// told about which worker, with which wait flag, and what an ended worker
// leaves behind.
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "inspector/main_thread_interface.h"
#include "inspector/target_agent.h"
#include "inspector/worker_inspector.h"

namespace vorn::inspector {
namespace {

struct Created {
  std::string title;
  bool waiting;
};

class RecordingDelegate : public WorkerDelegate {
 public:
  explicit RecordingDelegate(std::vector<Created>* log) : log_(log) {}
  void WorkerCreated(const std::string& title, const std::string& url,
                     bool waiting,
                     std::shared_ptr<MainThreadHandle> worker) override {
    log_->push_back({title, waiting});
  }

 private:
  std::vector<Created>* log_;
};

// A worker whose environment still runs: a live interface (never posted
// to) behind its handle.
struct LiveWorker {
  LiveWorker() : interface(std::make_shared<MainThreadInterface>(nullptr)) {}
  std::shared_ptr<MainThreadHandle> handle() { return interface->GetHandle(); }
  std::shared_ptr<MainThreadInterface> interface;
};

// The root's thread as a handle whose interface is gone: the notices that
// handles post are dropped, as after the root's teardown.
std::shared_ptr<WorkerManager> NewManager() {
  return std::make_shared<WorkerManager>(
      std::make_shared<MainThreadHandle>(nullptr));
}

TEST(WorkerInspectorTest, TitlesNameTheThreadAndTheWorkerName) {
  struct Case {
    uint64_t id;
    const char* name;
    const char* title;
  } cases[] = {
      {3, "pool", "[worker 3] pool"},
      {3, "", "[worker 3]"},
      // The id is shown as a signed 32-bit number.
      {0x100000005ull, "", "[worker 5]"},
      {0xffffffffull, "x y", "[worker -1] x y"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WorkerTitle(c.id, c.name), c.title) << c.id << " " << c.name;
}

TEST(WorkerInspectorTest, DelegatesHearOfRunningAndNewWorkers) {
  auto manager = NewManager();
  LiveWorker one, two, three;
  manager->WorkerStarted(1, {"[worker 1]", "a.js", one.handle()}, true);
  manager->WorkerStarted(2, {"[worker 2]", "b.js", two.handle()}, true);
  // The same id again leaves the first entry.
  manager->WorkerStarted(2, {"[worker 2] again", "b.js", two.handle()}, true);
  EXPECT_EQ(manager->ChildCount(), 2u);

  std::vector<Created> log;
  auto handle =
      manager->SetAutoAttach(std::make_unique<RecordingDelegate>(&log));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].title, "[worker 1]");
  EXPECT_EQ(log[1].title, "[worker 2]");
  // Running workers are reported as not waiting, whatever they reported.
  EXPECT_FALSE(log[0].waiting);
  EXPECT_FALSE(log[1].waiting);

  manager->WorkerStarted(3, {"[worker 3]", "c.js", three.handle()}, true);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_TRUE(log[2].waiting);

  // Unregistered: no more reports.
  handle.reset();
  LiveWorker four;
  manager->WorkerStarted(4, {"[worker 4]", "d.js", four.handle()}, false);
  EXPECT_EQ(log.size(), 3u);
}

TEST(WorkerInspectorTest, EndedWorkersAreForgotten) {
  auto manager = NewManager();
  std::vector<Created> log;
  auto handle =
      manager->SetAutoAttach(std::make_unique<RecordingDelegate>(&log));
  // The worker's environment ended before its start notice was handled.
  auto gone = std::make_shared<MainThreadHandle>(nullptr);
  manager->WorkerStarted(1, {"[worker 1]", "a.js", gone}, false);
  EXPECT_EQ(manager->ChildCount(), 0u);
  EXPECT_TRUE(log.empty());

  LiveWorker live;
  manager->WorkerStarted(2, {"[worker 2]", "b.js", live.handle()}, false);
  manager->WorkerFinished(7);  // never started: nothing changes
  EXPECT_EQ(manager->ChildCount(), 1u);
  manager->WorkerFinished(2);
  EXPECT_EQ(manager->ChildCount(), 0u);
}

TEST(WorkerInspectorTest, WaitFlagFollowsTheWaitingDelegates) {
  auto manager = NewManager();
  std::vector<Created> log;
  EXPECT_FALSE(manager->NewParentHandle(1, "a.js", "", nullptr)->WaitForConnect());
  auto waiting =
      manager->SetAutoAttach(std::make_unique<RecordingDelegate>(&log));
  auto other = manager->SetAutoAttach(std::make_unique<RecordingDelegate>(&log));
  waiting->SetWaitOnStart(true);
  auto parent = manager->NewParentHandle(2, "b.js", "n", nullptr);
  EXPECT_TRUE(parent->WaitForConnect());
  // A nested worker's handle inherits the flag, url and name are its own.
  auto nested = parent->NewParentInspectorHandle(3, "c.js", "m");
  EXPECT_TRUE(nested->WaitForConnect());
  EXPECT_EQ(nested->url(), "c.js");
  EXPECT_EQ(nested->GetParentThread(), parent->GetParentThread());
  // The flag of a handle is fixed when it is made.
  waiting.reset();
  EXPECT_TRUE(parent->WaitForConnect());
  EXPECT_FALSE(manager->NewParentHandle(4, "d.js", "", nullptr)->WaitForConnect());
  other->SetWaitOnStart(true);
  other->SetWaitOnStart(false);
  EXPECT_FALSE(manager->NewParentHandle(5, "e.js", "", nullptr)->WaitForConnect());
}

TEST(WorkerInspectorTest, TargetSessionsAreProcessWide) {
  LiveWorker worker;
  int first = TargetManager::NextSessionId();
  int second = TargetManager::NextSessionId();
  EXPECT_NE(first, second);
  EXPECT_EQ(TargetManager::WorkerForSession(second), nullptr);
  TargetManager::RegisterSessionWorker(second, worker.handle());
  EXPECT_EQ(TargetManager::WorkerForSession(second), worker.handle());

  TargetManager targets;
  EXPECT_EQ(targets.NextTargetId(), 1);
  EXPECT_EQ(targets.NextTargetId(), 2);
  auto gone = std::make_shared<MainThreadHandle>(nullptr);
  targets.AddTarget(gone, "1", "vorn_worker", "t1", "u1", false);
  targets.AddTarget(worker.handle(), "2", "vorn_worker", "t2", "u2", true);
  std::vector<TargetManager::TargetInfo> snapshot = targets.GetTargetsSnapshot();
  ASSERT_EQ(snapshot.size(), 1u);
  EXPECT_EQ(snapshot[0].target_id, "2");
  EXPECT_TRUE(snapshot[0].attached);
}

}  // namespace
}  // namespace vorn::inspector
