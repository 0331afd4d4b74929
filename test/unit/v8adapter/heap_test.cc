// Memory services: statistics, collector callbacks, external memory and
// FinalizationRegistry cleanup (queued, never run inside a collection).
#include <cstdlib>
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
  EXPECT_EQ(stats.external_memory() - stats.array_buffer_memory(), size_t{1} << 19);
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

// Array buffer contents count whoever made the buffer, leave with the
// buffer, and are told apart from other element storage.
TEST_F(HeapTest, StatisticsCountArrayBufferContents) {
  auto measure = [this] {
    isolate()->LowMemoryNotification();
    v8::HeapStatistics stats;
    isolate()->GetHeapStatistics(&stats);
    EXPECT_GE(stats.external_memory(), stats.array_buffer_memory());
    return stats.array_buffer_memory();
  };
  size_t before = measure();
  {
    v8::HandleScope scope(isolate());
    Run("globalThis.script = new ArrayBuffer(4 << 20);"
        "globalThis.typed = new Float64Array(1 << 18);");
    v8::Local<v8::ArrayBuffer> own = v8::ArrayBuffer::New(isolate(), size_t{2} << 20);
    ASSERT_TRUE(context()->Global()->Set(context(), Str("own"), own).FromJust());
  }
  size_t held = measure();
  EXPECT_GE(held, before + (size_t{8} << 20));
  Run("globalThis.numbers = []; for (let i = 0; i < 1 << 21; i++) numbers.push(i + 0.5);");
  EXPECT_LT(measure(), held + (size_t{1} << 20));
  Run("delete globalThis.script; delete globalThis.typed; delete globalThis.own;"
      "delete globalThis.numbers;");
  EXPECT_LE(measure(), before + (size_t{1} << 20));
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

// Nursery collections: taken down inside the collection, handed over later
// as whole records, never to the prologue and epilogue callbacks.
struct RecordLog {
  std::vector<v8::Isolate::GCRecord> records;
  std::vector<std::string> events;
};

void LogRecord(v8::Isolate* isolate, const v8::Isolate::GCRecord& record,
               void* data) {
  auto* log = static_cast<RecordLog*>(data);
  log->records.push_back(record);
  log->events.push_back("record");
}

void LogPrologue(v8::Isolate*, v8::GCType type, v8::GCCallbackFlags,
                 void* data) {
  static_cast<RecordLog*>(data)->events.push_back(
      type == v8::kGCTypeMarkSweepCompact ? "begin" : "begin:other");
}

void LogEpilogue(v8::Isolate*, v8::GCType type, v8::GCCallbackFlags,
                 void* data) {
  static_cast<RecordLog*>(data)->events.push_back(
      type == v8::kGCTypeMarkSweepCompact ? "end" : "end:other");
}

// Short-lived objects made from native code: no script runs, so no
// interrupt delivers records meanwhile.
void AllocateFromNative(v8::Isolate* isolate, int count) {
  for (int i = 0; i < count; i += 1000) {
    v8::HandleScope scope(isolate);
    for (int j = 0; j < 1000; j++) v8::Object::New(isolate);
  }
}

TEST_F(HeapTest, NurseryCollectionsArriveAsScavengeRecordsAfterTheFact) {
  RecordLog log;
  isolate()->AddGCRecordCallback(LogRecord, &log);
  isolate()->AddGCPrologueCallback(LogPrologue, &log);
  isolate()->AddGCEpilogueCallback(LogEpilogue, &log);
  // Delivered by interrupts while the script runs.
  Run("let keep = []; for (let i = 0; i < 3000000; i++) {"
      "  const o = {i, s: 'x' + i}; if (i % 1000 === 0) keep.push(o); }");
  isolate()->DeliverGCRecords();
  ASSERT_FALSE(log.records.empty());
  for (v8::Isolate::GCRecord& record : log.records) {
    EXPECT_EQ(record.type, v8::kGCTypeScavenge);
    EXPECT_GE(record.end_ns, record.start_ns);
    EXPECT_GT(record.heap_before.heap_size_limit(), 0u);
    EXPECT_GT(record.heap_after.used_heap_size(), 0u);
    ASSERT_EQ(record.space_count, 2u);
    EXPECT_EQ(std::string(record.spaces_before[0].space_name()), "new_space");
    EXPECT_EQ(std::string(record.spaces_after[1].space_name()), "old_space");
    EXPECT_EQ(record.dropped_after, 0u);
  }
  for (size_t i = 1; i < log.records.size(); i++)
    EXPECT_GE(log.records[i].start_ns, log.records[i - 1].end_ns);
  for (const std::string& event : log.events)
    EXPECT_TRUE(event == "record" || event == "begin" || event == "end")
        << event;

  // Pending records come before the next major collection's prologue; the
  // nursery emptied inside it is not reported on its own.
  log.records.clear();
  log.events.clear();
  // Well past the largest nursery the engine grows to (the first phase may
  // have grown it), so nursery collections do happen here.
  AllocateFromNative(isolate(), 2000000);
  // Nothing was handed over inside the nursery collections: records only
  // come just before a major collection (the stress mode makes some).
  for (size_t i = 0; i < log.events.size(); i++) {
    if (log.events[i] != "record") continue;
    ASSERT_LT(i + 1, log.events.size());
    EXPECT_TRUE(log.events[i + 1] == "record" || log.events[i + 1] == "begin");
  }
  const char* stress = std::getenv("VORN_ADAPTER_STRESS");
  bool stressed = stress != nullptr && std::string(stress) == "1";
  size_t before = log.events.size();
  isolate()->LowMemoryNotification();
  ASSERT_GE(log.events.size(), before + 2);
  // Whatever was pending comes just before the prologue (nothing may be
  // pending: a major collection the engine started during the allocation
  // may have taken the last ones already).
  for (size_t i = before; i + 2 < log.events.size(); i++)
    EXPECT_EQ(log.events[i], "record") << i;
  if (!stressed) {
    EXPECT_FALSE(log.records.empty());
  }
  EXPECT_EQ(log.events[log.events.size() - 2], "begin");
  EXPECT_EQ(log.events.back(), "end");
  isolate()->DeliverGCRecords();
  EXPECT_EQ(log.events.back(), "end");

  // Removed: the engine's callback is gone, nothing is recorded.
  isolate()->RemoveGCRecordCallback(LogRecord, &log);
  isolate()->RemoveGCPrologueCallback(LogPrologue, &log);
  isolate()->RemoveGCEpilogueCallback(LogEpilogue, &log);
  log.events.clear();
  AllocateFromNative(isolate(), 400000);
  isolate()->DeliverGCRecords();
  isolate()->LowMemoryNotification();
  EXPECT_TRUE(log.events.empty());
}

// With no safe point for a long time the buffer fills: the records kept
// are whole, the rest only counted.
TEST_F(HeapTest, NurseryRecordBufferIsBounded) {
  RecordLog log;
  isolate()->AddGCRecordCallback(LogRecord, &log);
  {
    // One scope: the stress mode's compacting collections come on scope
    // exits and would deliver the buffer.
    v8::HandleScope scope(isolate());
    for (int i = 0; i < 1500000; i++) v8::Object::New(isolate());
  }
  isolate()->DeliverGCRecords();
  ASSERT_LE(log.records.size(), v8::Isolate::kMaxPendingGCRecords);
  size_t dropped = 0;
  for (size_t i = 0; i < log.records.size(); i++) {
    EXPECT_GE(log.records[i].end_ns, log.records[i].start_ns);
    if (i + 1 < log.records.size()) {
      EXPECT_EQ(log.records[i].dropped_after, 0u);
    }
    dropped += log.records[i].dropped_after;
  }
  // The stress mode's 64 KiB nursery is emptied hundreds of times here.
  const char* stress = std::getenv("VORN_ADAPTER_STRESS");
  if (stress != nullptr && std::string(stress) == "1") {
    EXPECT_EQ(log.records.size(), v8::Isolate::kMaxPendingGCRecords);
    EXPECT_GT(dropped, 0u);
  }
  isolate()->RemoveGCRecordCallback(LogRecord, &log);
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
