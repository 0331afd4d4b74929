// Memory: heap statistics, collector callbacks, external memory, heap-limit
// callbacks and FinalizationRegistry cleanup.
//
// The engine has one collected heap with a nursery; it names no spaces, so
// the statistics report a "new_space" (the nursery) and an "old_space" (the
// rest). Prologue and epilogue callbacks see major collections only: the
// engine's callback slot (shared through the isolate's GC hooks) is not
// called for nursery collections, and its nursery callback runs inside the
// collection, where no embedder code may run. Nursery collections are taken
// down there into a preallocated buffer and handed to the record callbacks
// at the next safe point.
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstring>

#include <js/MemoryMetrics.h>

#include "services.h"

namespace v8::internal {

void CallOOMErrorHandler(IsolateImpl* isolate, const char* location,
                         const OOMDetails& details) {
  // The handler reads the heap's figures for its report: they must come
  // from the counters, with nothing allocated.
  IsolateServices* services = ServicesOf(isolate);
  if (services != nullptr) services->in_gc_callbacks = true;
  isolate->oom_error_callback(location, details);
  if (services != nullptr) services->in_gc_callbacks = false;
}

namespace {

constexpr const char* kSpaceNames[] = {"new_space", "old_space"};

size_t GCParameter(JSContext* cx, JSGCParamKey key) {
  return JS_GetGCParameter(cx, key);
}

// What the engine allocated outside its cells for the things in them:
// object slots and elements, string characters, the contents of array
// buffers it made itself. Its memory-information object is the only public
// way to read the count; 0 when it cannot be read.
size_t MallocBytes(IsolateImpl* isolate) {
  IsolateServices* services = ServicesOf(isolate);
  if (services->in_gc_callbacks || JS::RuntimeHeapIsBusy())
    return services->last_malloc_bytes;
  JSContext* cx = isolate->cx;
  AnyRealmScope realm(isolate);
  JS::RootedObject info(cx, js::gc::NewMemoryInfoObject(cx));
  JS::RootedValue bytes(cx);
  if (info == nullptr || !JS_GetProperty(cx, info, "mallocBytes", &bytes) ||
      !bytes.isNumber() || bytes.toNumber() < 0) {
    JS_ClearPendingException(cx);
    return 0;
  }
  services->last_malloc_bytes = static_cast<size_t>(bytes.toNumber());
  return services->last_malloc_bytes;
}

size_t UsableSize(const void* pointer) {
  return pointer == nullptr ? 0 : malloc_usable_size(const_cast<void*>(pointer));
}

class BufferCensus final : public JS::RuntimeStats {
 public:
  BufferCensus() : JS::RuntimeStats(UsableSize) {}
  void initExtraRealmStats(JS::Realm*, JS::RealmStats*,
                           const JS::AutoRequireNoGC&) override {}
  void initExtraZoneStats(JS::Zone*, JS::ZoneStats*,
                          const JS::AutoRequireNoGC&) override {}
};

bool IsBufferClass(const char* name) {
  static constexpr const char* kNames[] = {
      "ArrayBuffer", "SharedArrayBuffer", "Int8Array", "Uint8Array",
      "Uint8ClampedArray", "Int16Array", "Uint16Array", "Int32Array",
      "Uint32Array", "Float32Array", "Float64Array", "BigInt64Array",
      "BigUint64Array", "DataView"};
  for (const char* known : kNames)
    if (std::strcmp(name, known) == 0) return true;
  return false;
}

// Engine measurements older than this much malloc activity are taken again.
constexpr size_t kBufferRecountDrift = size_t{64} << 10;

uint64_t MonotonicNs();

// A census costs about 30 ns a cell. A small change waits until this many
// times the last census's cost has passed since it, so that frequent
// memory queries spend at most a tenth of the time on it; a full
// collection, or malloc moving by a megabyte and by a byte per nanosecond
// the census takes, is always counted again at once.
constexpr uint64_t kBufferCensusSpacing = 9;
constexpr size_t kBufferRecountNow = size_t{1} << 20;

// The contents of the array buffers (and typed arrays) the engine
// allocated itself: script-made ones, which never pass the embedder's
// allocator. Only the engine's memory census tells them apart from other
// memory outside the cells; it visits every cell, so its answer is kept
// until a full collection ran or its malloc count moved a lot, or, with
// the spacing above, until a nursery collection ran or the malloc count
// moved by more than kBufferRecountDrift. Classes below the census's 16 KiB per realm
// reporting floor are not seen.
size_t EngineBufferBytes(IsolateImpl* isolate) {
  IsolateServices* services = ServicesOf(isolate);
  if (services->in_gc_callbacks || JS::RuntimeHeapIsBusy())
    return services->engine_buffer_bytes;
  JSContext* cx = isolate->cx;
  size_t malloc_bytes = MallocBytes(isolate);
  size_t drift = malloc_bytes > services->engine_buffer_malloc_bytes
                     ? malloc_bytes - services->engine_buffer_malloc_bytes
                     : services->engine_buffer_malloc_bytes - malloc_bytes;
  bool collected = GCParameter(cx, JSGC_MAJOR_GC_NUMBER) != services->engine_buffer_major_gc;
  bool moved = GCParameter(cx, JSGC_MINOR_GC_NUMBER) != services->engine_buffer_minor_gc ||
               drift >= kBufferRecountDrift;
  if (!collected && !moved) return services->engine_buffer_bytes;
  uint64_t start = MonotonicNs();
  bool large = drift >= std::max<uint64_t>(kBufferRecountNow, services->engine_buffer_census_ns);
  if (!collected && !large &&
      start - services->engine_buffer_census_end_ns <
          kBufferCensusSpacing * services->engine_buffer_census_ns)
    return services->engine_buffer_bytes;
  BufferCensus census;
  // Anonymised: no per-string bookkeeping, which is most of the cost.
  if (!JS::CollectRuntimeStats(cx, &census, nullptr, /*anonymize=*/true)) {
    JS_ClearPendingException(cx);
    return services->engine_buffer_bytes;
  }
  size_t total = 0;
  for (const JS::RealmStats& realm : census.realmStatsVector) {
    for (const JS::NotableClassInfo& info : realm.notableClasses) {
      if (info.className_ == nullptr || !IsBufferClass(info.className_.get())) continue;
      total += info.objectsMallocHeapElementsNormal + info.objectsMallocHeapElementsAsmJS +
               info.objectsNonHeapElementsNormal + info.objectsNonHeapElementsShared;
    }
  }
  services->engine_buffer_bytes = total;
  // Taken after the census, which may have emptied the nursery.
  services->engine_buffer_major_gc = GCParameter(cx, JSGC_MAJOR_GC_NUMBER);
  services->engine_buffer_minor_gc = GCParameter(cx, JSGC_MINOR_GC_NUMBER);
  services->engine_buffer_malloc_bytes = MallocBytes(isolate);
  services->engine_buffer_census_end_ns = MonotonicNs();
  services->engine_buffer_census_ns = services->engine_buffer_census_end_ns - start;
  return total;
}

GCCallbackFlags FlagsFor(JS::GCReason reason) {
  return reason == JS::GCReason::API || reason == JS::GCReason::MEM_PRESSURE
             ? kGCCallbackFlagForced
             : kNoGCCallbackFlags;
}

void RunGCCallbacks(IsolateImpl* isolate,
                    const std::vector<GCCallbackEntry>& entries,
                    GCCallbackFlags flags) {
  auto copy = entries;  // a callback may remove itself
  for (const GCCallbackEntry& entry : copy) {
    if ((entry.filter & kGCTypeMarkSweepCompact) == 0) continue;
    if (entry.plain != nullptr) {
      entry.plain(ApiOf(isolate), kGCTypeMarkSweepCompact, flags);
    } else {
      entry.callback(ApiOf(isolate), kGCTypeMarkSweepCompact, flags,
                     entry.data);
    }
  }
}

// The near-limit callbacks may raise the limit, as V8 lets them before it
// gives up. True when one did.
bool RunNearHeapLimitCallbacks(IsolateImpl* isolate, size_t limit) {
  IsolateServices* services = ServicesOf(isolate);
  size_t new_limit = limit;
  auto callbacks = services->near_heap_limit;
  for (auto& [callback, data] : callbacks)
    new_limit =
        std::max(new_limit, callback(data, limit, isolate->heap_max_bytes));
  if (new_limit <= limit) return false;
  new_limit = std::min<size_t>(new_limit, 0xffffffffu);
  JS_SetGCParameter(isolate->cx, JSGC_MAX_BYTES,
                    static_cast<uint32_t>(new_limit));
  return true;
}

// The heap is exhausted: the embedder's out-of-memory handler ends the
// process (the engine's own report only covers the cells).
void ReportHeapOutOfMemory(IsolateImpl* isolate) {
  if (isolate->oom_error_callback == nullptr) return;
  OOMDetails details;
  details.is_heap_oom = true;
  details.detail = "JavaScript heap out of memory";
  CallOOMErrorHandler(isolate, "Reached heap limit", details);
}

void ReportHeapOutOfMemoryOnInterrupt(Isolate* api, void* data) {
  auto* isolate = static_cast<IsolateImpl*>(data);
  IsolateServices* services = ServicesOf(isolate);
  if (services == nullptr) return;
  services->heap_oom_requested = false;
  ReportHeapOutOfMemory(isolate);
}

// The cells when this thread's isolate began its last major collection
// (an isolate lives on one thread).
thread_local size_t cells_before_collection = 0;

// Collections in a row that leave the heap this close to its limit free
// too little to go on with: the limit is plainly reached, and more of them
// would only stall the program before the inevitable end.
constexpr int kIneffectiveCollectionsBeforeGivingUp = 3;

// After a major collection: near the limit the callbacks may raise it;
// when nothing helps several times running, give up; and a limit raised
// by the callbacks goes back to the initial one once the heap is small
// again.
void CheckHeapLimit(IsolateImpl* isolate) {
  IsolateServices* services = ServicesOf(isolate);
  JSContext* cx = isolate->cx;
  size_t limit = GCParameter(cx, JSGC_MAX_BYTES);
  size_t used = GCParameter(cx, JSGC_BYTES);
  const size_t initial = isolate->heap_max_bytes;
  if (services->restore_limit_threshold > 0 && initial != 0 &&
      limit > initial &&
      used + services->last_malloc_bytes <
          static_cast<size_t>(initial * services->restore_limit_threshold)) {
    JS_SetGCParameter(cx, JSGC_MAX_BYTES,
                      static_cast<uint32_t>(std::min<size_t>(initial,
                                                             0xffffffffu)));
    services->restore_limit_threshold = 0;
    limit = initial;
  }
  if (used < limit / 10 * 9) {
    services->ineffective_collections = 0;
    return;
  }
  if (RunNearHeapLimitCallbacks(isolate, limit)) {
    services->ineffective_collections = 0;
    return;
  }
  // Near the limit and freeing next to nothing: the heap is all live.
  const size_t before = cells_before_collection;
  const size_t freed = before > used ? before - used : 0;
  if (freed >= limit / 20) {
    services->ineffective_collections = 0;
    return;
  }
  if (++services->ineffective_collections <
          kIneffectiveCollectionsBeforeGivingUp ||
      services->heap_oom_requested || isolate->oom_error_callback == nullptr)
    return;
  // Inside the collection nothing may run: at the next safe point.
  services->heap_oom_requested = true;
  ApiOf(isolate)->RequestInterrupt(ReportHeapOutOfMemoryOnInterrupt, isolate);
}

// Object elements and slots live outside the cells that JSGC_BYTES and the
// engine's limit count: a limit that was asked for (--max-old-space-size,
// a worker's resource limits, near-limit callbacks) weighs them too, or
// arrays would grow past it. The count cannot leave out the contents of
// script-made array buffers, so the default limit does not weigh it: a
// program with large buffers and no limit of its own is not cut short.
// The count needs an allocation, which a collection's callback may not
// do, so an interrupt does it at the next safe point.
bool WeighsMalloc(IsolateServices* services) {
  return !services->near_heap_limit.empty() || process.max_old_space_mb != 0;
}

void CheckMallocLimit(Isolate* api, void* data) {
  auto* isolate = static_cast<IsolateImpl*>(data);
  IsolateServices* services = ServicesOf(isolate);
  if (services == nullptr) return;
  services->malloc_check_requested = false;
  if (!WeighsMalloc(services)) return;
  JSContext* cx = isolate->cx;
  size_t limit = GCParameter(cx, JSGC_MAX_BYTES);
  size_t used = GCParameter(cx, JSGC_BYTES) + MallocBytes(isolate);
  if (used < limit) return;
  if (RunNearHeapLimitCallbacks(isolate, limit)) return;
  if (isolate->oom_error_callback == nullptr) return;
  // Over the limit: one full collection decides whether that was garbage.
  JS::PrepareForFullGC(cx);
  JS::NonIncrementalGC(cx, JS::GCOptions::Shrink, JS::GCReason::API);
  used = GCParameter(cx, JSGC_BYTES) + MallocBytes(isolate);
  limit = GCParameter(cx, JSGC_MAX_BYTES);
  if (used >= limit) ReportHeapOutOfMemory(isolate);
}

void RequestMallocCheck(IsolateImpl* isolate) {
  IsolateServices* services = ServicesOf(isolate);
  if (services->malloc_check_requested || !WeighsMalloc(services)) return;
  services->malloc_check_requested = true;
  ApiOf(isolate)->RequestInterrupt(CheckMallocLimit, isolate);
}

uint64_t MonotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u +
         static_cast<uint64_t>(now.tv_nsec);
}

// Reads counters only (the caller has set in_gc_callbacks, so the count
// outside the cells is the last one measured): safe inside a collection.
void TakeStatistics(Isolate* api, HeapStatistics* heap,
                    HeapSpaceStatistics* spaces, size_t* space_count) {
  api->GetHeapStatistics(heap);
  size_t count = std::min(api->NumberOfHeapSpaces(),
                          Isolate::GCRecord::kMaxSpaces);
  for (size_t i = 0; i < count; i++) api->GetHeapSpaceStatistics(&spaces[i], i);
  *space_count = count;
}

void DeliverGCRecordsOnInterrupt(Isolate* api, void* data);

// Runs inside the nursery collection: it only fills the preallocated buffer
// and asks for an interrupt (a flag and a queue entry in C++ memory).
void OnNurseryCollection(JSContext* cx, JS::GCNurseryProgress progress,
                         JS::GCReason reason) {
  IsolateImpl* isolate = ImplOf(cx);
  if (isolate == nullptr || isolate->disposed) return;
  IsolateServices* services = ServicesOf(isolate);
  if (services == nullptr || !services->gc_records) return;
  // Evicting the nursery is part of a major collection's own work.
  if (services->gc_in_progress) return;
  Isolate* api = ApiOf(isolate);
  bool was_in_callbacks = services->in_gc_callbacks;
  services->in_gc_callbacks = true;
  Isolate::GCRecord* records = services->gc_records.get();
  size_t& count = services->gc_record_count;
  if (progress == JS::GCNurseryProgress::GC_NURSERY_COLLECTION_START) {
    if (count == Isolate::kMaxPendingGCRecords) {
      records[count - 1].dropped_after++;
    } else {
      Isolate::GCRecord& record = records[count];
      record = Isolate::GCRecord();
      record.flags = FlagsFor(reason);
      TakeStatistics(api, &record.heap_before, record.spaces_before,
                     &record.space_count);
      record.start_ns = MonotonicNs();
      services->gc_record_open = true;
    }
  } else if (services->gc_record_open) {
    Isolate::GCRecord& record = records[count];
    record.end_ns = MonotonicNs();
    TakeStatistics(api, &record.heap_after, record.spaces_after,
                   &record.space_count);
    services->gc_record_open = false;
    count++;
    if (!services->gc_record_delivery_requested) {
      services->gc_record_delivery_requested = true;
      api->RequestInterrupt(DeliverGCRecordsOnInterrupt, isolate);
    }
  }
  services->in_gc_callbacks = was_in_callbacks;
}

void DeliverGCRecords(IsolateImpl* isolate) {
  IsolateServices* services = ServicesOf(isolate);
  if (services == nullptr || services->delivering_gc_records ||
      services->gc_record_open || services->gc_record_count == 0)
    return;
  const Isolate::GCRecord* first = services->gc_records.get();
  std::vector<Isolate::GCRecord> records(first,
                                         first + services->gc_record_count);
  services->gc_record_count = 0;
  services->delivering_gc_records = true;
  auto callbacks = services->gc_record_callbacks;
  for (const Isolate::GCRecord& record : records) {
    for (const auto& entry : callbacks) {
      // One may have been removed by an earlier one.
      auto& current = services->gc_record_callbacks;
      if (std::find(current.begin(), current.end(), entry) == current.end())
        continue;
      entry.first(ApiOf(isolate), record, entry.second);
    }
  }
  services->delivering_gc_records = false;
}

void DeliverGCRecordsOnInterrupt(Isolate* api, void* data) {
  auto* isolate = static_cast<IsolateImpl*>(data);
  IsolateServices* services = ServicesOf(isolate);
  if (services == nullptr) return;
  services->gc_record_delivery_requested = false;
  DeliverGCRecords(isolate);
}

void OnGC(IsolateImpl* isolate, JSGCStatus status, JS::GCReason reason,
          void* data) {
  IsolateServices* services = ServicesOf(isolate);
  if (services == nullptr) return;
  SettleFreedBuffers(isolate, status == JSGC_END);
  services->in_gc_callbacks = true;
  if (status == JSGC_BEGIN) {
    // The nursery collections before this one come first, in order.
    DeliverGCRecords(isolate);
    services->gc_in_progress = true;
    cells_before_collection = GCParameter(isolate->cx, JSGC_BYTES);
    RunGCCallbacks(isolate, services->gc_prologue, FlagsFor(reason));
  } else {
    services->gc_in_progress = false;
    RunGCCallbacks(isolate, services->gc_epilogue, FlagsFor(reason));
    CheckHeapLimit(isolate);
    RequestMallocCheck(isolate);
  }
  services->in_gc_callbacks = false;
}

// Called inside a collection: only queue the work.
void OnCleanupRequested(JSFunction* do_cleanup, JSObject* incumbent_global,
                        void* data) {
  auto* isolate = static_cast<IsolateImpl*>(data);
  IsolateServices* services = ServicesOf(isolate);
  if (services == nullptr) return;
  services->roots.get().pending_cleanups.push_back(do_cleanup);
  services->roots.get().pending_cleanup_globals.push_back(incumbent_global);
  // Run them as a task of their own, as V8 does, so they run even when no
  // checkpoint comes (the next checkpoint runs them too, whichever is first).
  if (!services->cleanup_task_posted) {
    services->cleanup_task_posted =
        PostIsolateTask(isolate, [](IsolateImpl* isolate) {
          if (ServicesOf(isolate) == nullptr) return;
          ServicesOf(isolate)->cleanup_task_posted = false;
          RunPendingCleanups(isolate);
        });
  }
}

void AddCallback(std::vector<GCCallbackEntry>& list, GCCallbackEntry entry) {
  for (const GCCallbackEntry& existing : list)
    if (existing.callback == entry.callback && existing.plain == entry.plain &&
        existing.data == entry.data)
      return;
  list.push_back(entry);
}

void RemoveCallback(std::vector<GCCallbackEntry>& list,
                    Isolate::GCCallbackWithData callback,
                    Isolate::GCCallback plain, void* data) {
  std::erase_if(list, [&](const GCCallbackEntry& entry) {
    return entry.callback == callback && entry.plain == plain &&
           entry.data == data;
  });
}

}  // namespace

void InstallHeapHooks(IsolateImpl* isolate) {
  isolate->gc_hooks.push_back(GCHook{OnGC, nullptr});
  JS::SetHostCleanupFinalizationRegistryCallback(isolate->cx,
                                                 OnCleanupRequested, isolate);
}

void RunPendingCleanups(IsolateImpl* isolate) {
  IsolateServices* services = ServicesOf(isolate);
  if (services == nullptr || services->gc_in_progress) return;
  JSContext* cx = isolate->cx;
  ServicesRoots& roots = services->roots.get();
  while (!roots.pending_cleanups.empty()) {
    JS::RootedFunction cleanup(cx, roots.pending_cleanups.front());
    JS::RootedObject global(cx, roots.pending_cleanup_globals.front());
    roots.pending_cleanups.erase(roots.pending_cleanups.begin());
    roots.pending_cleanup_globals.erase(roots.pending_cleanup_globals.begin());
    JSAutoRealm realm(cx, global);
    JS::RootedValue function(cx,
                             JS::ObjectValue(*JS_GetFunctionObject(cleanup)));
    JS::RootedValue result(cx);
    if (!JS::Call(cx, JS::UndefinedHandleValue, function,
                  JS::HandleValueArray::empty(), &result)) {
      if (!JS_IsExceptionPending(cx)) return;  // terminating
      ReportMicrotaskException(isolate);
    }
  }
}

}  // namespace v8::internal

namespace v8 {

using internal::GCCallbackEntry;
using internal::ServicesOf;

int64_t Isolate::AdjustAmountOfExternalAllocatedMemory(
    int64_t change_in_bytes) {
  internal::IsolateImpl* isolate = internal::ImplOf(this);
  internal::IsolateServices* services = ServicesOf(isolate);
  int64_t before = services->external_memory;
  int64_t after = std::max<int64_t>(0, before + change_in_bytes);
  services->external_memory = after;
  // Charge it to the hidden root global so the collector's malloc trigger
  // counts it.
  JSObject* anchor =
      isolate->roots ? isolate->roots->get().root_global : nullptr;
  if (anchor != nullptr) {
    if (after > before)
      JS::AddAssociatedMemory(anchor, static_cast<size_t>(after - before),
                              JS::MemoryUse::Embedding1);
    else if (after < before)
      JS::RemoveAssociatedMemory(anchor, static_cast<size_t>(before - after),
                                 JS::MemoryUse::Embedding1);
  }
  return after;
}

void Isolate::LowMemoryNotification() {
  JSContext* cx = internal::CxOf(this);
  JS::PrepareForFullGC(cx);
  JS::NonIncrementalGC(cx, JS::GCOptions::Shrink, JS::GCReason::MEM_PRESSURE);
}

void Isolate::MemoryPressureNotification(MemoryPressureLevel level) {
  if (level == MemoryPressureLevel::kCritical) LowMemoryNotification();
}

void Isolate::GetHeapStatistics(HeapStatistics* heap_statistics) {
  internal::IsolateImpl* isolate = internal::ImplOf(this);
  JSContext* cx = isolate->cx;
  size_t cells = internal::GCParameter(cx, JSGC_BYTES);
  size_t limit = internal::GCParameter(cx, JSGC_MAX_BYTES);
  size_t chunks = internal::GCParameter(cx, JSGC_TOTAL_CHUNKS);
  // The heap in V8's sense holds what the cells own as well.
  size_t outside = internal::MallocBytes(isolate);
  size_t used = cells + outside;
  size_t total = std::max(cells, chunks * (size_t{1} << 20)) + outside;
  heap_statistics->total_heap_size_ = total;
  heap_statistics->total_physical_size_ = total;
  heap_statistics->used_heap_size_ = used;
  heap_statistics->heap_size_limit_ = limit;
  heap_statistics->total_available_size_ = limit > used ? limit - used : 0;
  // As in V8, external memory holds the array buffers' contents: the
  // adapter's own buffers and the ones the engine made.
  size_t buffers =
      internal::AdapterBufferBytes(isolate) + internal::EngineBufferBytes(isolate);
  heap_statistics->array_buffer_memory_ = buffers;
  heap_statistics->external_memory_ =
      static_cast<size_t>(ServicesOf(isolate)->external_memory) + buffers;
  heap_statistics->total_global_handles_size_ =
      isolate->globals.chunks.size() * internal::GlobalNodeStore::kChunkSize *
      sizeof(internal::GlobalNode);
  heap_statistics->used_global_handles_size_ =
      isolate->globals.live * sizeof(internal::GlobalNode);
}

size_t Isolate::NumberOfHeapSpaces() {
  return std::size(internal::kSpaceNames);
}

bool Isolate::GetHeapSpaceStatistics(HeapSpaceStatistics* space_statistics,
                                     size_t index) {
  if (index >= NumberOfHeapSpaces()) return false;
  JSContext* cx = internal::CxOf(this);
  size_t used = internal::GCParameter(cx, JSGC_BYTES);
  size_t nursery = internal::GCParameter(cx, JSGC_NURSERY_BYTES);
  space_statistics->space_name_ = internal::kSpaceNames[index];
  if (index == 0) {
    size_t most = internal::GCParameter(cx, JSGC_MAX_NURSERY_BYTES);
    space_statistics->space_size_ = nursery;
    space_statistics->physical_space_size_ = nursery;
    // How far the nursery may still grow.
    space_statistics->space_available_size_ =
        most > nursery ? most - nursery : 0;
  } else {
    space_statistics->space_size_ = used;
    space_statistics->space_used_size_ = used;
    space_statistics->physical_space_size_ = used;
  }
  return true;
}

bool Isolate::GetHeapCodeAndMetadataStatistics(
    HeapCodeStatistics* object_statistics) {
  *object_statistics = HeapCodeStatistics();
  return true;
}

void Isolate::AddGCPrologueCallback(GCCallbackWithData callback, void* data,
                                    GCType filter) {
  internal::AddCallback(ServicesOf(this)->gc_prologue,
                        GCCallbackEntry{callback, data, filter, nullptr});
}

void Isolate::AddGCPrologueCallback(GCCallback callback, GCType filter) {
  internal::AddCallback(ServicesOf(this)->gc_prologue,
                        GCCallbackEntry{nullptr, nullptr, filter, callback});
}

void Isolate::RemoveGCPrologueCallback(GCCallbackWithData callback,
                                       void* data) {
  internal::RemoveCallback(ServicesOf(this)->gc_prologue, callback, nullptr,
                           data);
}

void Isolate::RemoveGCPrologueCallback(GCCallback callback) {
  internal::RemoveCallback(ServicesOf(this)->gc_prologue, nullptr, callback,
                           nullptr);
}

void Isolate::AddGCEpilogueCallback(GCCallbackWithData callback, void* data,
                                    GCType filter) {
  internal::AddCallback(ServicesOf(this)->gc_epilogue,
                        GCCallbackEntry{callback, data, filter, nullptr});
}

void Isolate::AddGCEpilogueCallback(GCCallback callback, GCType filter) {
  internal::AddCallback(ServicesOf(this)->gc_epilogue,
                        GCCallbackEntry{nullptr, nullptr, filter, callback});
}

void Isolate::RemoveGCEpilogueCallback(GCCallbackWithData callback,
                                       void* data) {
  internal::RemoveCallback(ServicesOf(this)->gc_epilogue, callback, nullptr,
                           data);
}

void Isolate::RemoveGCEpilogueCallback(GCCallback callback) {
  internal::RemoveCallback(ServicesOf(this)->gc_epilogue, nullptr, callback,
                           nullptr);
}

void Isolate::AddGCRecordCallback(GCRecordCallback callback, void* data) {
  internal::IsolateServices* services = ServicesOf(this);
  auto& list = services->gc_record_callbacks;
  std::pair<GCRecordCallback, void*> entry(callback, data);
  if (std::find(list.begin(), list.end(), entry) != list.end()) return;
  if (!services->gc_records)
    services->gc_records.reset(new GCRecord[kMaxPendingGCRecords]);
  if (list.empty())
    JS::SetGCNurseryCollectionCallback(internal::CxOf(this),
                                       internal::OnNurseryCollection);
  list.push_back(entry);
}

void Isolate::RemoveGCRecordCallback(GCRecordCallback callback, void* data) {
  internal::IsolateServices* services = ServicesOf(this);
  auto& list = services->gc_record_callbacks;
  std::erase(list, std::pair<GCRecordCallback, void*>(callback, data));
  if (!list.empty() || services->delivering_gc_records) return;
  JS::SetGCNurseryCollectionCallback(internal::CxOf(this), nullptr);
  services->gc_records.reset();
  services->gc_record_count = 0;
  services->gc_record_open = false;
}

void Isolate::DeliverGCRecords() {
  internal::DeliverGCRecords(internal::ImplOf(this));
}

void Isolate::AutomaticallyRestoreInitialHeapLimit(double threshold_percent) {
  ServicesOf(this)->restore_limit_threshold = threshold_percent;
}

void Isolate::AddNearHeapLimitCallback(NearHeapLimitCallback callback,
                                       void* data) {
  ServicesOf(this)->near_heap_limit.emplace_back(callback, data);
}

void Isolate::RemoveNearHeapLimitCallback(NearHeapLimitCallback callback,
                                          size_t heap_limit) {
  auto& list = ServicesOf(this)->near_heap_limit;
  std::erase_if(list,
                [&](const auto& entry) { return entry.first == callback; });
  if (heap_limit != 0) {
    // Never below what is in use, or the next allocation would fail.
    JSContext* cx = internal::CxOf(this);
    size_t limit =
        std::max(heap_limit, internal::GCParameter(cx, JSGC_BYTES) * 2);
    JS_SetGCParameter(
        cx, JSGC_MAX_BYTES,
        static_cast<uint32_t>(std::min<size_t>(limit, 0xffffffffu)));
  }
}

}  // namespace v8
