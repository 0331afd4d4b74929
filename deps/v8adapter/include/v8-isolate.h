// Isolate: one engine context, confined to the thread that entered it.
#ifndef V8ADAPTER_V8_ISOLATE_H_
#define V8ADAPTER_V8_ISOLATE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <memory>

#include "v8-forward.h"
#include "v8-local-handle.h"
#include "v8-maybe.h"
#include "v8-primitive.h"
#include "v8-message.h"

// Owned by the array-buffer and microtask parts of the adapter.
#if __has_include("v8-array-buffer.h")
#include "v8-array-buffer.h"
#define V8ADAPTER_HAS_ARRAY_BUFFER_H 1
#endif
#if __has_include("v8-microtask.h")
#include "v8-microtask.h"
#define V8ADAPTER_HAS_MICROTASK_H 1
#endif
#include "v8-isolate-services.h"
#include "v8-statistics.h"

namespace v8 {

class CppHeap;
class StartupData;

// Heap sizing. Only the old-generation maximum reaches the engine (as its
// whole-heap limit); the rest is kept for callers that read it back.
class ResourceConstraints {
 public:
  void ConfigureDefaults(uint64_t physical_memory, uint64_t virtual_memory_limit);
  void ConfigureDefaultsFromHeapSize(size_t initial_heap_size_in_bytes,
                                     size_t maximum_heap_size_in_bytes);

  size_t code_range_size_in_bytes() const { return code_range_size_; }
  void set_code_range_size_in_bytes(size_t limit) { code_range_size_ = limit; }
  size_t max_old_generation_size_in_bytes() const { return max_old_generation_size_; }
  void set_max_old_generation_size_in_bytes(size_t limit) { max_old_generation_size_ = limit; }
  size_t max_young_generation_size_in_bytes() const { return max_young_generation_size_; }
  void set_max_young_generation_size_in_bytes(size_t limit) {
    max_young_generation_size_ = limit;
  }
  size_t initial_old_generation_size_in_bytes() const { return initial_old_generation_size_; }
  void set_initial_old_generation_size_in_bytes(size_t initial) {
    initial_old_generation_size_ = initial;
  }
  size_t initial_young_generation_size_in_bytes() const {
    return initial_young_generation_size_;
  }
  void set_initial_young_generation_size_in_bytes(size_t initial) {
    initial_young_generation_size_ = initial;
  }
  uint32_t* stack_limit() const { return stack_limit_; }
  void set_stack_limit(uint32_t* value) { stack_limit_ = value; }

 private:
  size_t code_range_size_ = 0;
  size_t max_old_generation_size_ = 0;
  size_t max_young_generation_size_ = 0;
  size_t initial_old_generation_size_ = 0;
  size_t initial_young_generation_size_ = 0;
  uint32_t* stack_limit_ = nullptr;
};

struct OOMDetails {
  bool is_heap_oom = false;
  const char* detail = nullptr;
};

using FatalErrorCallback = void (*)(const char* location, const char* message);
using OOMErrorCallback = void (*)(const char* location, const OOMDetails& details);

struct ModifyCodeGenerationFromStringsResult {
  // False forbids the code generation.
  bool codegen_allowed = false;
  // A replacement source, or empty to use the original.
  MaybeLocal<String> modified_source;
};
using ModifyCodeGenerationFromStringsCallback2 = ModifyCodeGenerationFromStringsResult (*)(
    Local<Context> context, Local<Value> source, bool is_code_like);
using AllowWasmCodeGenerationCallback = bool (*)(Local<Context> context, Local<String> source);

class Isolate {
 public:
  struct CreateParams {
    CreateParams() = default;
    ~CreateParams() = default;

    const intptr_t* external_references = nullptr;
    const StartupData* snapshot_blob = nullptr;
    ResourceConstraints constraints;
#if V8ADAPTER_HAS_ARRAY_BUFFER_H
    ArrayBuffer::Allocator* array_buffer_allocator = nullptr;
    std::shared_ptr<ArrayBuffer::Allocator> array_buffer_allocator_shared;
#endif
    bool allow_atomics_wait = true;
    bool only_terminate_in_safe_scope = false;
    int embedder_wrapper_type_index = -1;
    int embedder_wrapper_object_index = -1;
    FatalErrorCallback fatal_error_callback = nullptr;
    OOMErrorCallback oom_error_callback = nullptr;
    CppHeap* cpp_heap = nullptr;
  };

  // Enters the isolate for the scope's lifetime.
  class Scope {
   public:
    explicit Scope(Isolate* isolate) : isolate_(isolate) { isolate->Enter(); }
    ~Scope() { isolate_->Exit(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    Isolate* const isolate_;
  };

  // Script may not run while one of these is open. The engine has no such
  // guard; these are markers only.
  class DisallowJavascriptExecutionScope {
   public:
    enum OnFailure { CRASH_ON_FAILURE, THROW_ON_FAILURE, DUMP_ON_FAILURE };
    DisallowJavascriptExecutionScope(Isolate* isolate, OnFailure on_failure) {}
  };
  class AllowJavascriptExecutionScope {
   public:
    explicit AllowJavascriptExecutionScope(Isolate* isolate) {}
  };

  // Allocate + Initialize is New in two steps, so the embedder can register
  // the isolate with its platform before the engine starts. When the
  // engine cannot start (no thread or memory left for its context) the
  // isolate is left dead: IsDead() is true after Initialize, and New
  // returns nullptr.
  static Isolate* Allocate();
  static void Initialize(Isolate* isolate, const CreateParams& params);
  static Isolate* New(const CreateParams& params);
  // Deinitialize + Free is Dispose in two steps.
  void Dispose();
  void Deinitialize();
  static void Free(Isolate* isolate);

  static Isolate* GetCurrent();
  static Isolate* TryGetCurrent();
  void Enter();
  void Exit();
  bool IsCurrent() const;

  static constexpr uint32_t kNumberOfDataSlots = 4;
  void SetData(uint32_t slot, void* data);
  void* GetData(uint32_t slot);
  static uint32_t GetNumberOfDataSlots() { return kNumberOfDataSlots; }

  // The context of the running code, else the most recently entered one.
  Local<Context> GetCurrentContext();
  Local<Context> GetEnteredOrMicrotaskContext();
  Local<Context> GetIncumbentContext();
  bool InContext();

  void SetFatalErrorHandler(FatalErrorCallback that);
  void SetOOMErrorHandler(OOMErrorCallback that);

  // Only the explicit policy exists: the engine never drains microtasks by
  // itself.
#if V8ADAPTER_HAS_MICROTASK_H
  void SetMicrotasksPolicy(MicrotasksPolicy policy);
  MicrotasksPolicy GetMicrotasksPolicy() const;
#endif

  void SetModifyCodeGenerationFromStringsCallback(
      ModifyCodeGenerationFromStringsCallback2 callback);
  void SetAllowWasmCodeGenerationCallback(AllowWasmCodeGenerationCallback callback);
  void SetWasmStreamingCallback(WasmStreamingCallback callback);

  // Recomputes the native stack quota from a new stack limit address.
  void SetStackLimit(uintptr_t stack_limit);

  bool IsDead();

  // Collections on demand, for tests. The engine offers no minor collection
  // on request, so both kinds run a full, compacting one.
  enum GarbageCollectionType { kFullGarbageCollection, kMinorGarbageCollection };
  void RequestGarbageCollectionForTesting(GarbageCollectionType type);

  // --- Runtime services: microtasks, promises, async context, interrupts,
  // memory, modules (implemented in microtask.cc, promise.cc, interrupt.cc,
  // heap.cc, module.cc).
  void PerformMicrotaskCheckpoint();
  void EnqueueMicrotask(Local<Function> microtask);
  void EnqueueMicrotask(MicrotaskCallback callback, void* data = nullptr);
  void AddMicrotasksCompletedCallback(MicrotasksCompletedCallbackWithData callback,
                                      void* data = nullptr);
  void RemoveMicrotasksCompletedCallback(MicrotasksCompletedCallbackWithData callback,
                                         void* data = nullptr);

  void SetPromiseRejectCallback(PromiseRejectCallback callback);
  // One native promise hook per isolate, for every context (null removes
  // it). While set, every global of the isolate is observed (see
  // PromiseHookType).
  void SetPromiseHook(PromiseHook hook);
  // The async context carried from where a promise job is queued to where
  // it runs (undefined until set).
  Local<Value> GetContinuationPreservedEmbedderData();
  void SetContinuationPreservedEmbedderData(Local<Value> data);

  // Thread-safe: queue `callback` to run on the isolate's thread at the
  // next interrupt check of running script.
  void RequestInterrupt(InterruptCallback callback, void* data);
  // Thread-safe: ends running script; neither catch nor finally blocks run.
  void TerminateExecution();
  void CancelTerminateExecution();
  bool IsExecutionTerminating();
  // Whether Atomics.wait may block this isolate's thread; off until allowed
  // (and, on this engine, cannot be turned off again).
  void SetAllowAtomicsWait(bool allow);
  // Tells the CPU profiler that the thread is waiting for work (in its
  // event loop, or held at a debugger pause) or working again: waiting
  // time is sampled as "(idle)". Any thread; cheap.
  void SetIdle(bool is_idle);

  int64_t AdjustAmountOfExternalAllocatedMemory(int64_t change_in_bytes);

  // The time zone or locale data of the C library changed (TZ was set or
  // removed): later date computations re-read it.
  enum class TimeZoneDetection { kSkip, kRedetect };
  void DateTimeConfigurationChangeNotification(
      TimeZoneDetection time_zone_detection = TimeZoneDetection::kSkip);
  // The engine's default locale (a BCP 47 tag); empty when it has none.
  std::string GetDefaultLocale();

  void LowMemoryNotification();
  void MemoryPressureNotification(MemoryPressureLevel level);
  // Heap snapshots, object ids and object queries (v8-heap-profiler.h).
  HeapProfiler* GetHeapProfiler();
  void GetHeapStatistics(HeapStatistics* heap_statistics);
  size_t NumberOfHeapSpaces();
  bool GetHeapSpaceStatistics(HeapSpaceStatistics* space_statistics, size_t index);
  bool GetHeapCodeAndMetadataStatistics(HeapCodeStatistics* object_statistics);

  using GCCallback = void (*)(Isolate* isolate, GCType type, GCCallbackFlags flags);
  using GCCallbackWithData = void (*)(Isolate* isolate, GCType type,
                                      GCCallbackFlags flags, void* data);
  void AddGCPrologueCallback(GCCallbackWithData callback, void* data = nullptr,
                             GCType gc_type_filter = kGCTypeAll);
  void AddGCPrologueCallback(GCCallback callback, GCType gc_type_filter = kGCTypeAll);
  void RemoveGCPrologueCallback(GCCallbackWithData callback, void* data = nullptr);
  void RemoveGCPrologueCallback(GCCallback callback);
  void AddGCEpilogueCallback(GCCallbackWithData callback, void* data = nullptr,
                             GCType gc_type_filter = kGCTypeAll);
  void AddGCEpilogueCallback(GCCallback callback, GCType gc_type_filter = kGCTypeAll);
  void RemoveGCEpilogueCallback(GCCallbackWithData callback, void* data = nullptr);
  void RemoveGCEpilogueCallback(GCCallback callback);
  // Adapter extension (no V8 counterpart). The prologue and epilogue
  // callbacks run for major collections only (kGCTypeMarkSweepCompact): the
  // engine's nursery collections may run no embedder code while they run.
  // Each nursery collection (kGCTypeScavenge) is instead taken down inside
  // the collection (times, statistics before and after) and handed to these
  // callbacks later, on the isolate's thread, at the next safe point: an
  // interrupt, the start of the next major collection (before its prologue
  // callbacks), or DeliverGCRecords(). Record callbacks may thus run inside
  // a major collection's callbacks and obey their limits: no script objects
  // made, no script run. The record buffer is preallocated and
  // holds kMaxPendingGCRecords; collections past that before a delivery are
  // not kept, only counted in the last record delivered (dropped_after).
  // Nursery collections inside a major collection are part of its work and
  // are not reported on their own.
  struct GCRecord {
    static constexpr size_t kMaxSpaces = 2;
    GCType type = kGCTypeScavenge;
    GCCallbackFlags flags = kNoGCCallbackFlags;
    uint64_t start_ns = 0;  // CLOCK_MONOTONIC, the event loop's clock
    uint64_t end_ns = 0;
    HeapStatistics heap_before;
    HeapStatistics heap_after;
    size_t space_count = 0;
    HeapSpaceStatistics spaces_before[kMaxSpaces];
    HeapSpaceStatistics spaces_after[kMaxSpaces];
    // Collections that followed this one and found the buffer full.
    size_t dropped_after = 0;
  };
  static constexpr size_t kMaxPendingGCRecords = 256;
  using GCRecordCallback = void (*)(Isolate* isolate, const GCRecord& record,
                                    void* data);
  void AddGCRecordCallback(GCRecordCallback callback, void* data);
  void RemoveGCRecordCallback(GCRecordCallback callback, void* data);
  // Hands the pending records to the record callbacks now. Never call it
  // from inside a collection's callbacks.
  void DeliverGCRecords();
  void AddNearHeapLimitCallback(NearHeapLimitCallback callback, void* data);
  void RemoveNearHeapLimitCallback(NearHeapLimitCallback callback, size_t heap_limit);
  // Once the heap is back under this share of the initial limit after a
  // collection, the limit raised by near-limit callbacks goes back to it.
  void AutomaticallyRestoreInitialHeapLimit(double threshold_percent = 0.5);

  void SetHostImportModuleDynamicallyCallback(HostImportModuleDynamicallyCallback callback);
  void SetHostImportModuleWithPhaseDynamicallyCallback(
      HostImportModuleWithPhaseDynamicallyCallback callback);
  void SetHostInitializeImportMetaObjectCallback(
      HostInitializeImportMetaObjectCallback callback);

  // --- Exceptions and messages (exception.cc, message.cc, stack-trace.cc).
  enum MessageErrorLevel {
    kMessageLog = (1 << 0),
    kMessageDebug = (1 << 1),
    kMessageInfo = (1 << 2),
    kMessageError = (1 << 3),
    kMessageWarning = (1 << 4),
    kMessageAll = kMessageLog | kMessageDebug | kMessageInfo | kMessageError |
                  kMessageWarning,
  };
  // Throws `exception` in the current context. Returns undefined; the
  // caller returns at once. With no script and no TryCatch to take it, the
  // exception is reported to the message listeners right away.
  Local<Value> ThrowException(Local<Value> exception);
  Local<Value> ThrowError(Local<String> message);
  // Listeners hear about exceptions that nothing caught (error level) when
  // they reach the outermost adapter call. Without data, a listener gets
  // the exception as its second argument.
  bool AddMessageListener(MessageCallback that, Local<Value> data = Local<Value>());
  bool AddMessageListenerWithErrorLevel(MessageCallback that, int message_levels,
                                        Local<Value> data = Local<Value>());
  void RemoveMessageListeners(MessageCallback that);
  // Messages of uncaught exceptions then carry the stack at the throw.
  void SetCaptureStackTraceForUncaughtExceptions(
      bool capture, int frame_limit = 10,
      StackTrace::StackTraceOptions options = StackTrace::kOverview);
  void SetPrepareStackTraceCallback(PrepareStackTraceCallback callback);
  void SetAbortOnUncaughtExceptionCallback(AbortOnUncaughtExceptionCallback callback);

  Isolate() = delete;
  ~Isolate() = delete;
  Isolate(const Isolate&) = delete;
  Isolate& operator=(const Isolate&) = delete;
};

}  // namespace v8

#endif  // V8ADAPTER_V8_ISOLATE_H_
