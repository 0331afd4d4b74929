// Callback and enum types of the isolate's runtime services: promise
// rejection tracking, interrupts, collector callbacks, heap limits and the
// module host hooks. Kept apart from the classes they mention so that
// v8-isolate.h can declare its methods without a cycle of includes.
#ifndef V8ADAPTER_V8_ISOLATE_SERVICES_H_
#define V8ADAPTER_V8_ISOLATE_SERVICES_H_

#include <cstddef>

#include "v8-forward.h"
#include "v8-local-handle.h"
#include "v8-microtask.h"

namespace v8 {

class FixedArray;
class PromiseRejectMessage;

using PromiseRejectCallback = void (*)(PromiseRejectMessage message);

// Promise hooks (Isolate::SetPromiseHook, Context::SetPromiseHooks). kBefore
// and kAfter surround each reaction job whose promise the engine exposes
// (not the jobs that resume an `await`). kInit and kResolve come from a
// Debugger that observes the contexts while such a hook is set; kResolve is
// raised when the promise settles. The parent of a new promise is the
// promise whose reaction job is running, if any.
enum class PromiseHookType { kInit, kResolve, kBefore, kAfter };
using PromiseHook = void (*)(PromiseHookType type, Local<Promise> promise,
                             Local<Value> parent);

// Runs on the isolate's thread while script runs (or at the next entry).
using InterruptCallback = void (*)(Isolate* isolate, void* data);

// Returns the new heap limit; the engine's limit is fixed, so the callback
// is told when allocation fails near it and its answer is not applied.
using NearHeapLimitCallback = size_t (*)(void* data, size_t current_heap_limit,
                                         size_t initial_heap_limit);

// The engine's collector has a nursery (scavenges) and a full mark-sweep
// (compacting when asked to shrink); the other kinds are never reported.
enum GCType {
  kGCTypeScavenge = 1 << 0,
  kGCTypeMinorMarkSweep = 1 << 1,
  kGCTypeMarkSweepCompact = 1 << 2,
  kGCTypeIncrementalMarking = 1 << 3,
  kGCTypeProcessWeakCallbacks = 1 << 4,
  kGCTypeAll = kGCTypeScavenge | kGCTypeMinorMarkSweep |
               kGCTypeMarkSweepCompact | kGCTypeIncrementalMarking |
               kGCTypeProcessWeakCallbacks
};

enum GCCallbackFlags {
  kNoGCCallbackFlags = 0,
  kGCCallbackFlagConstructRetainedObjectInfos = 1 << 1,
  kGCCallbackFlagForced = 1 << 2,
  kGCCallbackFlagSynchronousPhantomCallbackProcessing = 1 << 3,
  kGCCallbackFlagCollectAllAvailableGarbage = 1 << 4,
  kGCCallbackFlagCollectAllExternalMemory = 1 << 5,
  kGCCallbackScheduleIdleGarbageCollection = 1 << 6,
};

enum class MemoryPressureLevel { kNone, kModerate, kCritical };

enum class ModuleImportPhase { kSource, kDefer, kEvaluation };

// Dynamic import(): host_defined_options is the referrer's options array
// (a PrimitiveArray) or undefined; import_attributes holds key/value pairs
// (two entries per attribute).
using HostImportModuleDynamicallyCallback = MaybeLocal<Promise> (*)(
    Local<Context> context, Local<Data> host_defined_options,
    Local<Value> resource_name, Local<String> specifier,
    Local<FixedArray> import_attributes);
using HostImportModuleWithPhaseDynamicallyCallback = MaybeLocal<Promise> (*)(
    Local<Context> context, Local<Data> host_defined_options,
    Local<Value> resource_name, Local<String> specifier,
    ModuleImportPhase phase, Local<FixedArray> import_attributes);
// Streaming WebAssembly compilation: args[0] is the resolved source, Data()
// the stream's holder (see WasmStreaming::Unpack).
using WasmStreamingCallback = void (*)(const FunctionCallbackInfo<Value>& info);
using HostInitializeImportMetaObjectCallback = void (*)(Local<Context> context,
                                                        Local<Module> module,
                                                        Local<Object> meta);

}  // namespace v8

#endif  // V8ADAPTER_V8_ISOLATE_SERVICES_H_
