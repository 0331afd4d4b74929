// Memory services: statistics, collector callbacks, external memory and
// FinalizationRegistry cleanup (queued, never run inside a collection).
#include <string>
#include <vector>

#include "adapter_fixture.h"

namespace {

class HeapTest : public AdapterTest {};

TEST_F(HeapTest, StatisticsAreConsistent) {
  Run("globalThis.keep = []; for (let i = 0; i < 100000; i++) keep.push({i});");
  v8::HeapStatistics stats;
  isolate()->GetHeapStatistics(&stats);
  EXPECT_GT(stats.used_heap_size(), size_t{100000} * 16);
  EXPECT_GE(stats.total_heap_size(), stats.used_heap_size());
  EXPECT_GT(stats.heap_size_limit(), stats.used_heap_size());
  EXPECT_EQ(stats.total_available_size(),
            stats.heap_size_limit() - stats.used_heap_size());

  ASSERT_EQ(isolate()->NumberOfHeapSpaces(), 2u);
  v8::HeapSpaceStatistics space;
  ASSERT_TRUE(isolate()->GetHeapSpaceStatistics(&space, 1));
  EXPECT_EQ(std::string(space.space_name()), "old_space");
  EXPECT_FALSE(isolate()->GetHeapSpaceStatistics(&space, 2));

  EXPECT_EQ(isolate()->AdjustAmountOfExternalAllocatedMemory(1 << 20), 1 << 20);
  EXPECT_EQ(isolate()->AdjustAmountOfExternalAllocatedMemory(-(1 << 19)),
            1 << 19);
  isolate()->GetHeapStatistics(&stats);
  EXPECT_EQ(stats.external_memory(), size_t{1} << 19);
  EXPECT_EQ(isolate()->AdjustAmountOfExternalAllocatedMemory(-(1 << 20)), 0);
}

// An array's elements live outside the engine's cells; the heap figures
// count them all the same once the array has left the nursery.
TEST_F(HeapTest, StatisticsCountElementStorage) {
  isolate()->LowMemoryNotification();
  v8::HeapStatistics before;
  isolate()->GetHeapStatistics(&before);
  Run("globalThis.numbers = []; for (let i = 0; i < 8 << 20; i++) numbers.push(i + 0.5);");
  isolate()->LowMemoryNotification();
  v8::HeapStatistics after;
  isolate()->GetHeapStatistics(&after);
  EXPECT_GE(after.used_heap_size(), before.used_heap_size() + (size_t{48} << 20));
  EXPECT_GE(after.total_heap_size(), after.used_heap_size());
  Run("delete globalThis.numbers;");
}

TEST_F(HeapTest, PrologueAndEpilogueCallbacksBracketACollection) {
  static std::vector<std::string> log;
  log.clear();
  auto prologue = [](v8::Isolate*, v8::GCType type, v8::GCCallbackFlags,
                     void* data) {
    log.push_back(std::string("begin:") + static_cast<const char*>(data));
    EXPECT_EQ(type, v8::kGCTypeMarkSweepCompact);
  };
  auto epilogue = [](v8::Isolate*, v8::GCType, v8::GCCallbackFlags flags,
                     void*) {
    log.push_back("end");
    EXPECT_NE(flags & v8::kGCCallbackFlagForced, 0);
  };
  static char tag[] = "x";
  isolate()->AddGCPrologueCallback(prologue, tag);
  isolate()->AddGCEpilogueCallback(epilogue);
  isolate()->LowMemoryNotification();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "begin:x");
  EXPECT_EQ(log[1], "end");

  isolate()->RemoveGCPrologueCallback(prologue, tag);
  isolate()->RemoveGCEpilogueCallback(epilogue);
  log.clear();
  isolate()->LowMemoryNotification();
  EXPECT_TRUE(log.empty());
}

TEST_F(HeapTest, FinalizationCleanupRunsAfterTheCollectionNotInIt) {
  Run("globalThis.cleaned = [];"
      "globalThis.registry = new FinalizationRegistry(held => "
      "cleaned.push(held));"
      "(() => { registry.register({}, 'gone'); })();");
  isolate()->LowMemoryNotification();
  // Queued by the collection, run at the next checkpoint.
  EXPECT_EQ(RunString("cleaned.join()"), "");
  isolate()->PerformMicrotaskCheckpoint();
  EXPECT_EQ(RunString("cleaned.join()"), "gone");
}

TEST_F(HeapTest, FinalizationCleanupAlsoRunsAsAForegroundTask) {
  Run("globalThis.cleaned = [];"
      "globalThis.registry = new FinalizationRegistry(h => cleaned.push(h));"
      "(() => { registry.register({}, 'task'); })();");
  isolate()->LowMemoryNotification();
  EXPECT_EQ(RunString("cleaned.join()"), "");
  RunPendingTasks();
  EXPECT_EQ(RunString("cleaned.join()"), "task");
}

TEST_F(HeapTest, DereferencedWeakTargetLivesUntilTheCheckpoint) {
  Run("globalThis.ref = (() => new WeakRef({ alive: true }))();"
      "globalThis.seen = ref.deref().alive;");
  isolate()->LowMemoryNotification();
  EXPECT_TRUE(Run("ref.deref() !== undefined")->IsTrue());
  isolate()->PerformMicrotaskCheckpoint();
  isolate()->LowMemoryNotification();
  EXPECT_TRUE(Run("ref.deref() === undefined")->IsTrue());
}

}  // namespace
