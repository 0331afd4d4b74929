// Per-isolate state of the runtime services: microtask queues, promise
// rejection tracking, async context, interrupts, collector callbacks, array
// buffer detach keys and the module host hooks.
//
// One IsolateServices per isolate, made by InstallJobQueue before the
// engine's self-hosted code is set up and freed by a teardown hook before
// the engine context goes away. Every engine value it holds is traced
// through one JS::PersistentRooted, so nursery collections see it too.
#ifndef V8ADAPTER_SRC_SERVICES_H_
#define V8ADAPTER_SRC_SERVICES_H_

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "internal.h"

namespace v8::internal {

// One queued microtask: a script function (or engine job), or a native
// callback. The async context and the reaction's promise are captured when
// the task is queued.
struct Microtask {
  JS::Value callable = JS::UndefinedValue();
  JS::Value context_data = JS::UndefinedValue();
  JS::Value promise = JS::UndefinedValue();
  // The stack that made the job's promise, kept only while a debugger asks
  // for async call stacks.
  JS::Value async_stack = JS::UndefinedValue();
  MicrotaskCallback native = nullptr;
  void* native_data = nullptr;
};

struct MicrotaskQueueData {
  IsolateImpl* isolate = nullptr;  // null once the isolate is gone
  MicrotasksPolicy policy = MicrotasksPolicy::kExplicit;
  std::deque<Microtask> tasks;
  bool running = false;
  int scope_depth = 0;
  std::vector<std::pair<MicrotasksCompletedCallbackWithData, void*>>
      completed_callbacks;

  static MicrotaskQueueData* Of(MicrotaskQueue* queue) { return queue->data_; }
  static std::unique_ptr<MicrotaskQueue> Wrap(MicrotaskQueueData* data) {
    return std::unique_ptr<MicrotaskQueue>(new MicrotaskQueue(data));
  }
  void trace(JSTracer* trc);
};

struct ServicesRoots {
  // Isolate::SetContinuationPreservedEmbedderData.
  JS::Value continuation_data = JS::UndefinedValue();
  // ArrayBuffer::SetDetachKey: buffer -> key (a WeakMap).
  JSObject* detach_keys = nullptr;
  // FinalizationRegistry cleanups handed over by the collector, run later
  // as a task (never inside a collection).
  std::vector<JSFunction*> pending_cleanups;
  std::vector<JSObject*> pending_cleanup_globals;
  // Every live microtask queue of the isolate (the default one first).
  std::vector<MicrotaskQueueData*> queues;
  // The promise whose reaction job runs now (undefined outside jobs).
  JS::Value running_promise = JS::UndefinedValue();

  void trace(JSTracer* trc);
};

struct GCCallbackEntry {
  Isolate::GCCallbackWithData callback;
  void* data;
  GCType filter;
  // The data-less form is stored with its own trampoline.
  Isolate::GCCallback plain;
};

struct IsolateServices {
  explicit IsolateServices(JSContext* cx) : roots(cx) {}

  JS::PersistentRooted<ServicesRoots> roots;
  std::unique_ptr<JS::JobQueue> job_queue;
  std::unique_ptr<MicrotaskQueue> default_queue;
  MicrotasksPolicy policy = MicrotasksPolicy::kExplicit;
  // Depth of the default queue's MicrotasksScope nesting and checkpoint
  // recursion guard live in its MicrotaskQueueData.

  // Promises.
  PromiseRejectCallback promise_reject_callback = nullptr;
  // A debugger wants async call stacks: promise jobs run with the stack
  // that made their promise as their async parent.
  bool async_stacks = false;
  // Isolate::SetPromiseHook's hook, the Debugger that reports promises made
  // and settled while a hook needs them (promise-hooks.cc), and whether a
  // hook runs now.
  PromiseHook promise_hook = nullptr;
  struct PromiseObserver* promise_observer = nullptr;
  bool in_promise_hook = false;
  // The innermost queue saved while a debugger hook runs (microtask.cc).
  void* saved_queue_top = nullptr;
  // The inspector's own zone (its agent, debuggers and their wrappers):
  // heap snapshots leave it out, it is none of the program's memory.
  JS::Zone* inspector_zone = nullptr;

  // Interrupts and termination; the queue is filled from any thread.
  std::mutex interrupt_mutex;
  std::vector<std::pair<InterruptCallback, void*>> interrupts;
  std::atomic<bool> terminate_requested{false};
  // True while a termination unwinds script (from the interrupt that
  // returned false until CancelTerminateExecution or the outermost exit).
  std::atomic<bool> terminating{false};
  // Above zero while the inspector announces or ends a pause: the queued
  // closures wait (see interrupt.cc). Isolate's thread only.
  int interrupts_held = 0;
  // Set by the embedder while the thread waits for work (Isolate::SetIdle);
  // read by the CPU profiler's sampler thread.
  std::atomic<bool> idle{false};

  // Memory.
  int64_t external_memory = 0;
  // Live bytes of adapter-made array buffers, their count after the last
  // collection, and the bytes the engine has freed since last looked at
  // (see array-buffer.cc).
  size_t buffer_bytes_live = 0;
  size_t buffer_bytes_at_gc = 0;
  std::shared_ptr<std::atomic<size_t>> buffer_bytes_freed =
      std::make_shared<std::atomic<size_t>>(0);
  std::vector<GCCallbackEntry> gc_prologue;
  std::vector<GCCallbackEntry> gc_epilogue;
  std::vector<std::pair<NearHeapLimitCallback, void*>> near_heap_limit;
  // Nursery collections, taken down inside the collection and delivered
  // later (heap.cc). The buffer is made when the first record callback is
  // added, so the collection itself never allocates.
  std::vector<std::pair<Isolate::GCRecordCallback, void*>> gc_record_callbacks;
  std::unique_ptr<Isolate::GCRecord[]> gc_records;
  size_t gc_record_count = 0;
  bool gc_record_open = false;  // a nursery collection is under way
  bool gc_record_delivery_requested = false;
  bool delivering_gc_records = false;
  bool gc_in_progress = false;
  // Inside the collector's callbacks, where nothing may be allocated: the
  // statistics then use the last outside-the-cells count measured.
  bool in_gc_callbacks = false;
  size_t last_malloc_bytes = 0;
  // The contents of the array buffers the engine allocated itself, as last
  // measured, and what the measurement is good for: the collection numbers
  // and the engine's malloc count then (heap.cc).
  size_t engine_buffer_bytes = 0;
  uint64_t engine_buffer_major_gc = UINT64_MAX;
  uint64_t engine_buffer_minor_gc = UINT64_MAX;
  size_t engine_buffer_malloc_bytes = 0;
  uint64_t engine_buffer_census_end_ns = 0;
  uint64_t engine_buffer_census_ns = 0;
  // An interrupt is on its way to weigh the memory outside the cells.
  bool malloc_check_requested = false;
  // Major collections in a row that left the heap at its limit.
  int ineffective_collections = 0;
  bool heap_oom_requested = false;
  // AutomaticallyRestoreInitialHeapLimit's share (0: not asked).
  double restore_limit_threshold = 0;
  bool cleanup_task_posted = false;
  // wasm-dispatch.cc's queue (a std::shared_ptr behind a void*).
  void* dispatch = nullptr;
  // wasm-streaming.cc's state (streaming callback, open streams).
  void* wasm_streaming = nullptr;

  // Modules.
  HostImportModuleDynamicallyCallback import_dynamically = nullptr;
  HostImportModuleWithPhaseDynamicallyCallback import_dynamically_with_phase =
      nullptr;
  HostInitializeImportMetaObjectCallback initialize_import_meta = nullptr;
  int next_script_id = 1;
};

inline IsolateServices* ServicesOf(IsolateImpl* isolate) {
  return isolate->services;
}
inline IsolateServices* ServicesOf(Isolate* isolate) {
  return ImplOf(isolate)->services;
}

// microtask.cc: queue a promise job or function on the queue of its realm.
MicrotaskQueueData* QueueForRealm(IsolateImpl* isolate, JS::Realm* realm);
// Runs the checkpoint of `queue` (no-op when already running).
void RunCheckpoint(IsolateImpl* isolate, MicrotaskQueueData* queue);

// Calls a promise hook function (undefined: nothing) with the promise and
// its parent; an exception is reported like a job's.
void CallPromiseHook(IsolateImpl* isolate, const JS::Value& hook,
                     JS::HandleValue promise,
                     JS::HandleValue parent = JS::UndefinedHandleValue);
// Inside a debugger hook: moves the jobs queued since the hook began to the
// queue saved for the program, so they run in the program's own order
// instead of being dropped or run at the hook's end.
void KeepJobsQueuedInDebuggerHook(IsolateImpl* isolate);

// promise-hooks.cc: observes `global` for promises made and settled (or
// stops), as its context's init and resolve hooks need.
void UpdatePromiseObservation(IsolateImpl* isolate, JSObject* global, bool wanted);
void DestroyPromiseObserver(IsolateServices* services);

// promise.cc: the engine's rejection tracker.
void OnPromiseRejection(JSContext* cx, bool muted_errors,
                        JS::HandleObject promise,
                        JS::PromiseRejectionHandlingState state, void* data);

// interrupt.cc: the engine's interrupt callback.
V8ADAPTER_JSAPI_RESULT bool OnInterrupt(JSContext* cx);
// Queues `callback` like Isolate::RequestInterrupt, but it runs at the next
// interrupt check of script or compiled code only: it never cuts a regular
// expression match short (which can fail the match) nor wakes a blocked
// Atomics.wait, and running WebAssembly sees it only when it calls out.
void RequestDeferrableInterrupt(Isolate* isolate, InterruptCallback callback, void* data);
// Raises the deferrable flag again for callbacks already queued: a request
// that races with the engine clearing its flags for another kind of
// interrupt (a collection's) can be lost.
void RaiseDeferrableInterrupt(Isolate* isolate);

// heap.cc: collector hooks and FinalizationRegistry cleanup.
void InstallHeapHooks(IsolateImpl* isolate);
// Calls the isolate's out-of-memory handler (set) so that heap figures
// read meanwhile allocate nothing.
void CallOOMErrorHandler(IsolateImpl* isolate, const char* location,
                         const OOMDetails& details);
// Runs queued FinalizationRegistry cleanups; called after checkpoints.
void RunPendingCleanups(IsolateImpl* isolate);

// wasm-dispatch.cc: brings engine work finished on helper threads back to
// the isolate's thread through its foreground task runner.
void InstallDispatch(IsolateImpl* isolate);
// Runs `task` on the isolate's thread as a foreground task. Safe from any
// thread and inside a collection; false when there is no platform or the
// isolate is going away.
using IsolateTask = void (*)(IsolateImpl* isolate);
bool PostIsolateTask(IsolateImpl* isolate, IsolateTask task);

// wasm-streaming.cc: WebAssembly.compileStreaming & co. Installed before
// InstallDispatch: its teardown ends open streams, which the engine's
// shutdown of asynchronous work waits for.
void InstallWasmStreaming(IsolateImpl* isolate);

// module.cc: the engine's module hooks (per runtime).
void InstallModuleHooks(IsolateImpl* isolate);

// Report a job's exception to the message listeners even if a TryCatch is
// active further out (microtasks are their own entry point).
void ReportMicrotaskException(IsolateImpl* isolate);

// Counts the array buffer bytes the engine has freed; after a collection
// also starts the next allowance (array-buffer.cc). Isolate thread only.
void SettleFreedBuffers(IsolateImpl* isolate, bool after_gc);
// The contents of the live array buffers the adapter made (array-buffer.cc).
size_t AdapterBufferBytes(IsolateImpl* isolate);

// Whether `buffer`'s bytes may move to another buffer without a copy: no
// detach key guards them and no backing store of them was handed out.
bool ArrayBufferContentsMayMove(IsolateImpl* isolate, JS::HandleObject buffer);

// Detaches `buffer` as ArrayBuffer::Detach(key) does: checks the key, and
// leaves bytes handed out as a backing store with their holder. False with
// an exception pending when it cannot.
V8ADAPTER_JSAPI_RESULT bool DetachArrayBufferWithKey(IsolateImpl* isolate,
                                                     JS::HandleObject buffer,
                                                     JS::HandleValue key);

}  // namespace v8::internal

#endif  // V8ADAPTER_SRC_SERVICES_H_
