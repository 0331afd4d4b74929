// The adapter's internal contract, shared by every source file.
//
// Representation (engine-adapter design, section 3):
//  - Isolate* is really an IsolateImpl*; a JSContext links back through
//    JS_SetContextPrivate.
//  - Local<T> points at one JS::Value slot in the isolate's handle arena.
//    Non-GC kinds (templates, signatures, scripts, ...) sit in the slot as
//    JS::PrivateValue(pointer), which tracing skips.
//  - Local<Context> holds the realm's global object; its ContextData hangs
//    off the global's reserved slot and the realm private.
//  - Global nodes start with a JS::Heap<JS::Value>, so a Global's pointer is
//    also a slot address.
//
// Parts of the adapter owned by others add their fields to IsolateImpl and
// ContextData in the groups marked for them, and implement the hooks
// declared at the end.
#ifndef V8ADAPTER_SRC_INTERNAL_H_
#define V8ADAPTER_SRC_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sm.h"
#include "v8.h"
#include "v8-self-hosted-cache.h"

// Adapter debug checks (never DEBUG: the engine headers reject it).
#ifdef V8ADAPTER_CHECKS
#define V8ADAPTER_DCHECK(condition) \
  ((condition) ? (void)0 : ::v8::internal::Fatal(__func__, "Check failed: " #condition))
#else
#define V8ADAPTER_DCHECK(condition) ((void)0)
#endif
#define V8ADAPTER_CHECK(condition) \
  ((condition) ? (void)0 : ::v8::internal::Fatal(__func__, "Check failed: " #condition))

namespace v8::internal {

struct IsolateImpl;
struct ContextData;
struct IsolateServices;
struct TemplateRegistry;  // template_records.h (B)

// Calls the isolate's fatal-error handler (if any), then aborts.
[[noreturn]] void Fatal(const char* location, const char* message);

// Names the loaded engine build (its version and the library's build id):
// caches made under another name are never decoded.
const std::string& EngineBuildId();

// Initialises the isolate's self-hosted code from the process's cache when
// one fits, else compiles it (self-hosted-cache.cc). `shares_parent` when
// the engine context has a parent runtime, whose code it reuses.
bool InitSelfHostedCode(IsolateImpl* impl, bool shares_parent);

// ---------------------------------------------------------------------------
// Handle arena: chunked, so slot addresses never move while in use.

constexpr size_t kHandleChunkBits = 11;
constexpr size_t kHandleChunkSize = size_t{1} << kHandleChunkBits;

struct HandleArena {
  std::vector<std::unique_ptr<JS::Value[]>> chunks;
  size_t top = 0;  // slots [0, top) are live and traced
  size_t capacity = 0;

  JS::Value* Push(const JS::Value& value) {
    if (MOZ_UNLIKELY(top == capacity)) Grow();
    JS::Value* slot = &chunks[top >> kHandleChunkBits][top & (kHandleChunkSize - 1)];
    *slot = value;
    ++top;
    return slot;
  }
  void Grow();
  void trace(JSTracer* trc);
};

// Everything per isolate that must be traced in every collection, nursery
// ones included. Reached through one JS::PersistentRooted: extra-roots
// tracers run only in major collections and would leave moved nursery
// objects dangling.
struct IsolateRoots {
  HandleArena arena;
  // Globals of the entered contexts, innermost last.
  std::vector<JSObject*> entered_contexts;
  // Hidden global that anchors the isolate's single compartment and gives
  // API calls made outside any context a realm to allocate in.
  JSObject* root_global = nullptr;
  // Registries of Symbol::ForApi and Private::ForApi (JS Map objects).
  JSObject* api_symbols = nullptr;
  JSObject* api_privates = nullptr;
  // Object identity hashes (a WeakMap) and the stand-in for a private set
  // to undefined.
  JSObject* identity_hashes = nullptr;
  JSObject* undefined_sentinel = nullptr;
  // Symbol.dispose / Symbol.asyncDispose, which the engine lacks.
  JS::Symbol* dispose_symbol = nullptr;
  JS::Symbol* async_dispose_symbol = nullptr;

  void trace(JSTracer* trc);
};

// ---------------------------------------------------------------------------
// Global (persistent) handle nodes.

struct GlobalNode {
  enum class State : uint8_t { kFree, kStrong, kWeak, kDead };

  JS::Heap<JS::Value> value;  // must stay first: the Global points here
  IsolateImpl* isolate = nullptr;
  WeakCallbackInfo<void>::Callback callback = nullptr;
  void* parameter = nullptr;
  // For SetWeak() without callback: the Global's own pointer, cleared when
  // the object dies.
  void** clear_on_death = nullptr;
  GlobalNode* next_free = nullptr;
  uint16_t class_id = 0;
  State state = State::kFree;
  WeakCallbackType weak_type = WeakCallbackType::kParameter;
  bool eternal = false;
};

struct PendingWeakCallback {
  WeakCallbackInfo<void>::Callback callback;
  void* parameter;
  void* fields[kEmbedderFieldsInWeakCallback];
};

struct GlobalNodeStore {
  static constexpr size_t kChunkSize = 1024;
  std::vector<std::unique_ptr<GlobalNode[]>> chunks;
  GlobalNode* free_list = nullptr;
  size_t live = 0;
  // Weak nodes found dead in the last collection, run after it ends.
  std::vector<GlobalNode*> dead;
  std::vector<PendingWeakCallback> first_pass;
  std::vector<PendingWeakCallback> second_pass;

  GlobalNode* Allocate(IsolateImpl* isolate);
  void Free(GlobalNode* node);
  template <class F>
  void ForEachInUse(F&& f) {
    for (auto& chunk : chunks)
      for (size_t i = 0; i < kChunkSize; ++i)
        if (chunk[i].state != GlobalNode::State::kFree) f(&chunk[i]);
  }
};

// ---------------------------------------------------------------------------
// Isolate.

using GCHookFunction = void (*)(IsolateImpl* isolate, JSGCStatus status,
                                JS::GCReason reason, void* data);
struct GCHook {
  GCHookFunction function;
  void* data;
};
using TeardownHook = void (*)(IsolateImpl* isolate, void* data);

struct IsolateImpl {
  JSContext* cx = nullptr;
  std::unique_ptr<JS::PersistentRooted<IsolateRoots>> roots;
  HandleArena* arena = nullptr;  // == &roots->get().arena
  GlobalNodeStore globals;

  // Enter/Exit nesting and the isolate that was current before.
  int entry_count = 0;
  std::vector<IsolateImpl*> previous_isolates;
  // Realms left by Context::Enter, restored by Exit (parallel to
  // roots->entered_contexts).
  std::vector<JS::Realm*> saved_realms;

  void* data[Isolate::kNumberOfDataSlots] = {};

  // Constant slots handed out without touching the arena.
  JS::Value undefined_slot = JS::UndefinedValue();
  JS::Value null_slot = JS::NullValue();
  JS::Value true_slot = JS::TrueValue();
  JS::Value false_slot = JS::FalseValue();
  JS::Value empty_string_slot = JS::UndefinedValue();  // the permanent empty atom
  // "enumerable", "configurable", "value", "writable", "get", "set", pinned
  // (made with the first quick define function).
  jsid descriptor_fields[6] = {};
  bool descriptor_fields_made = false;

  FatalErrorCallback fatal_error_callback = nullptr;
  OOMErrorCallback oom_error_callback = nullptr;
  ModifyCodeGenerationFromStringsCallback2 modify_code_generation_callback = nullptr;
  AllowWasmCodeGenerationCallback allow_wasm_code_generation_callback = nullptr;

  // Collections: observers of every GC begin/end (the engine has one slot).
  std::vector<GCHook> gc_hooks;
  // Run in Dispose, before the engine context goes away.
  std::vector<std::pair<TeardownHook, void*>> teardown_hooks;
  // The scripts a start-up recording follows (start-up-code-cache.cc).
  void* start_up_recording = nullptr;
  size_t heap_max_bytes = 0;
  size_t native_stack_size = 0;
  bool disposed = false;
  SelfHostedCodeCache::Origin self_hosted_origin = SelfHostedCodeCache::Origin::kCompiled;
  uint32_t next_identity_hash = 0;

  // Stress mode: a compacting collection every `stress_interval` scope exits.
  bool stress = false;
  uint32_t stress_interval = 0;
  uint32_t scope_exits = 0;
  bool in_stress_gc = false;
  HandleScope* current_scope = nullptr;  // debug checks only

  // External strings the engine finalized (possibly off-thread), disposed
  // on the isolate's thread after the collection.
  std::mutex external_strings_mutex;
  std::vector<String::ExternalStringResourceBase*> disposed_external_strings;

  // --- functions and templates (B) ---
  // Template records and instance classes. Freed with the IsolateImpl, after
  // the engine context: its final collection still reads the classes.
  std::unique_ptr<TemplateRegistry, void (*)(TemplateRegistry*)> templates{nullptr, nullptr};

  // --- exceptions, messages, scripts (C) ---
  TryCatch* try_catch_top = nullptr;
  // Embedder callbacks now running on behalf of the engine (see
  // NativeCallbackScope). At depth 0 an exception with no TryCatch is
  // reported; deeper, it stays pending and goes back to the engine.
  int callback_depth = 0;
  // scripting.h; made on first use, freed by a teardown hook.
  struct ScriptingState* scripting = nullptr;

  // --- microtasks, promises, array buffers, interrupts, heap, modules (D) ---
  // All of that part's per-isolate state (services.h); made by
  // InstallJobQueue, freed by a teardown hook.
  IsolateServices* services = nullptr;
  // From CreateParams (set by Isolate::Initialize): buffers the adapter makes
  // take their memory from it; null means malloc.
  ArrayBuffer::Allocator* array_buffer_allocator = nullptr;
  std::shared_ptr<ArrayBuffer::Allocator> array_buffer_allocator_shared;
};

inline IsolateImpl* ImplOf(Isolate* isolate) { return reinterpret_cast<IsolateImpl*>(isolate); }
inline Isolate* ApiOf(IsolateImpl* impl) { return reinterpret_cast<Isolate*>(impl); }
inline JSContext* CxOf(Isolate* isolate) { return ImplOf(isolate)->cx; }
inline Isolate* IsolateOf(JSContext* cx) { return static_cast<Isolate*>(JS_GetContextPrivate(cx)); }
inline IsolateImpl* ImplOf(JSContext* cx) { return static_cast<IsolateImpl*>(JS_GetContextPrivate(cx)); }

// The isolate entered on this thread, or null.
extern thread_local IsolateImpl* current_isolate;
inline Isolate* CurrentIsolate() { return ApiOf(current_isolate); }

// ---------------------------------------------------------------------------
// Slots and handles.

template <class T>
inline JS::Value& ValueOf(Local<T> handle) {
  return *static_cast<JS::Value*>(HandleHelper::SlotOf(handle));
}
// For methods: `this` is the slot.
template <class T>
inline const JS::Value& ValueOf(const T* self) {
  return *reinterpret_cast<const JS::Value*>(self);
}
// Slots are roots, so a slot is a valid engine handle.
template <class T>
inline JS::HandleValue HandleOf(Local<T> handle) {
  return JS::HandleValue::fromMarkedLocation(&ValueOf(handle));
}
template <class T>
inline JS::HandleValue HandleOf(const T* self) {
  return JS::HandleValue::fromMarkedLocation(&ValueOf(self));
}
template <class T>
inline JSObject* ObjectOf(Local<T> handle) { return &ValueOf(handle).toObject(); }
template <class T>
inline JSObject* ObjectOf(const T* self) { return &ValueOf(self).toObject(); }

template <class T>
inline Local<T> NewLocal(IsolateImpl* isolate, const JS::Value& value) {
  return HandleHelper::MakeLocal<T>(isolate->arena->Push(value));
}
template <class T>
inline Local<T> NewLocal(Isolate* isolate, const JS::Value& value) {
  return NewLocal<T>(ImplOf(isolate), value);
}
template <class T>
inline Local<T> NewLocal(JSContext* cx, const JS::Value& value) {
  return NewLocal<T>(ImplOf(cx), value);
}
template <class T>
inline Local<T> NewLocalPrivate(Isolate* isolate, void* pointer) {
  return NewLocal<T>(isolate, JS::PrivateValue(pointer));
}
template <class R, class T>
inline R* PrivateOf(Local<T> handle) {
  return static_cast<R*>(ValueOf(handle).toPrivate());
}
template <class R, class T>
inline R* PrivateOf(const T* self) {
  return static_cast<R*>(ValueOf(self).toPrivate());
}
// A fresh slot (undefined) to receive a result through a MutableHandle.
inline JS::MutableHandleValue NewResultSlot(IsolateImpl* isolate, JS::Value** slot_out) {
  *slot_out = isolate->arena->Push(JS::UndefinedValue());
  return JS::MutableHandleValue::fromMarkedLocation(*slot_out);
}
template <class T>
inline Local<T> LocalFromSlot(JS::Value* slot) {
  return HandleHelper::MakeLocal<T>(slot);
}

// ---------------------------------------------------------------------------
// Contexts.

// Reserved slot of the global holding PrivateValue(ContextData*): the first
// of the slots the engine leaves to the embedder.
constexpr uint32_t kGlobalContextDataSlot = 0;

struct ContextData {
  IsolateImpl* isolate = nullptr;
  JSObject* global = nullptr;  // weak back pointer; the realm owns the global
  std::vector<JS::Heap<JS::Value>> embedder_data;
  bool allow_code_generation = true;
  JS::Heap<JS::Value> code_generation_error_message;
  JS::Heap<JS::Value> wasm_code_generation_error_message;
  JS::Heap<JS::Value> security_token;

  // --- functions and templates (B) ---
  // One function per template and one prototype object per template.
  std::unordered_map<const void*, JS::Heap<JSObject*>> function_cache;
  std::unordered_map<const void*, JS::Heap<JSObject*>> prototype_cache;

  // --- exceptions, messages, scripts (C) ---

  // --- microtasks, promises, array buffers, interrupts, heap, modules (D) ---
  MicrotaskQueue* microtask_queue = nullptr;
  // Context::SetPromiseHooks: init, before, after, resolve (functions or
  // undefined), and the extras binding object. Traced by ContextData::trace
  // through TraceContextServices.
  JS::Heap<JS::Value> promise_hooks[4];
  // The promise observer watches this context's global (an init or resolve
  // hook is set; promise-hooks.cc).
  bool promise_observed = false;
  JS::Heap<JS::Value> extras_binding;

  void trace(JSTracer* trc);
};

inline ContextData* ContextDataOf(JSObject* global) {
  return static_cast<ContextData*>(JS::GetReservedSlot(global, kGlobalContextDataSlot).toPrivate());
}
inline ContextData* ContextDataOf(Local<Context> context) {
  return ContextDataOf(ObjectOf(context));
}
// The context of the running code (null outside any realm or in the hidden
// root realm).
JSObject* CurrentGlobal(IsolateImpl* isolate);

// Enters `context` (its realm) for the length of an API call.
class ContextScope {
 public:
  explicit ContextScope(Local<Context> context)
      : cx_(ContextDataOf(context)->isolate->cx), realm_(cx_, ObjectOf(context)) {}
  JSContext* cx() const { return cx_; }
  IsolateImpl* isolate() const { return ImplOf(cx_); }

 private:
  JSContext* cx_;
  JSAutoRealm realm_;
};

// Makes sure the context has some realm to allocate in: the current one, or
// else the isolate's hidden root realm.
class AnyRealmScope {
 public:
  explicit AnyRealmScope(IsolateImpl* isolate) : cx_(isolate->cx) {
    if (MOZ_UNLIKELY(!JS::GetCurrentRealmOrNull(cx_)))
      realm_.emplace(cx_, isolate->roots->get().root_global);
  }
  explicit AnyRealmScope(Isolate* isolate) : AnyRealmScope(ImplOf(isolate)) {}
  JSContext* cx() const { return cx_; }

 private:
  JSContext* cx_;
  std::optional<JSAutoRealm> realm_;
};

// Held by every trampoline through which the engine calls embedder code
// (function and accessor callbacks, interceptors, engine hooks that may call
// back into script). While one is open, an exception left pending by a
// failed API call belongs to the engine frame that called the embedder: it
// is not reported as uncaught, and the trampoline's failure rethrows it.
class NativeCallbackScope {
 public:
  explicit NativeCallbackScope(IsolateImpl* isolate) : isolate_(isolate) {
    ++isolate_->callback_depth;
  }
  ~NativeCallbackScope() { --isolate_->callback_depth; }
  NativeCallbackScope(const NativeCallbackScope&) = delete;
  NativeCallbackScope& operator=(const NativeCallbackScope&) = delete;

 private:
  IsolateImpl* isolate_;
};

// ---------------------------------------------------------------------------
// Internal fields: reserved slots [0, n) of objects whose class carries
// kEmbedderClassExtension, or of proxies whose handler family is
// &kEmbedderProxyFamily (templates with interceptors).

extern const js::ClassExtension kEmbedderClassExtension;
extern const char kEmbedderProxyFamily;
int InternalFieldCountOf(JSObject* object);

// ---------------------------------------------------------------------------
// Process-wide state and the core's own helpers.

struct ProcessState {
  Platform* platform = nullptr;
  bool initialized = false;
  // Engine flags given through V8::SetFlagsFromString.
  bool jitless = false;
  bool expose_gc = false;
  // --abort-on-uncaught-exception: uncaught exceptions that reach the
  // embedder abort the process (after the isolate's callback agrees).
  bool abort_on_uncaught_exception = false;
  size_t stack_size_kb = 0;
  size_t max_old_space_mb = 0;
  // --max-semi-space-size: the nursery's largest size, in MiB (0: the
  // engine's own).
  size_t max_semi_space_mb = 0;
  // --disallow-code-generation-from-strings: contexts start refusing eval
  // and new Function; the isolate's callback may still allow them.
  bool disallow_code_generation = false;
  // --stack-trace-limit: the first value of Error.stackTraceLimit.
  int stack_trace_limit = 10;
};
extern ProcessState process;

// Applies one "--flag[=value]"; false when the flag has no equivalent.
bool ApplyEngineFlag(const std::string& flag);

// A new global (realm) of the isolate's compartment with its ContextData;
// the first one (the hidden root global) creates the compartment.
V8ADAPTER_JSAPI_RESULT JSObject* NewGlobalObject(IsolateImpl* isolate,
                                                 const JSClass* clasp);
const JSClass* DefaultGlobalClass();
// Realm options every context gets (weak refs, shared memory, ...).
JS::RealmOptions ContextRealmOptions(IsolateImpl* isolate);

// Reports a failed call at the outermost entry point (see
// ReportIfNoTryCatch).
void ReportFailure(IsolateImpl* isolate);
uint32_t HashBytes(const void* data, size_t length, uint32_t hash);
// Runs Dispose of external string resources the engine released.
void DisposeFinalizedExternalStrings(IsolateImpl* isolate);
bool IsExternalObject(JSObject* object);

// Global-handle machinery hooked into the engine's collector.
void OnGarbageCollection(JSContext* cx, JSGCStatus status, JS::GCReason reason, void* data);

// Object.defineProperty (Reflect.defineProperty when `reflect`) with the
// quick reading of plain descriptors (v8-own-property.h); `original` is the
// engine's function it hands other calls to.
V8ADAPTER_JSAPI_RESULT JSObject* NewQuickDefineFunction(
    JSContext* cx, JS::HandleValue original, bool reflect);
void TraceStrongGlobals(JSTracer* trc, void* data);
void SweepWeakGlobals(JSTracer* trc, void* data);

// ---------------------------------------------------------------------------
// Hooks between the adapter's parts: each is declared here and defined in
// the file that owns the mechanism (named beside it where it is not obvious).

// microtask.cc: install the job queue; called by Isolate::New before
// JS::InitSelfHostedCode.
void InstallJobQueue(IsolateImpl* isolate);
// microtask.cc: traces ContextData's job-queue fields (promise hooks, extras
// binding object); called by ContextData::trace.
void TraceContextServices(ContextData* data, JSTracer* trc);
// interrupt.cc: termination is unwinding script (a failed call with nothing
// pending is a termination when this is true). For TryCatch::HasTerminated &
// co.
bool IsTerminating(IsolateImpl* isolate);

// code-cache.cc: code caches. A cache is the engine's encoded stencil
// behind a header naming the engine build, the kind of compile and a hash
// of the source text, so bytes from another build, another kind or another
// source are rejected before the engine decodes them, and a checksum, so
// corrupt bytes are too.
// kWrappedFunction: a function compiled from a string, cached as the
// stencil of its wrapped text.
enum class CodeCacheKind : uint32_t {
  kScript = 1,
  kModule = 2,
  kFunction = 3,
  kWrappedFunction = 4
};
// The cache of `stencil`, compiled from `source` (for functions: the
// wrapper script that was compiled), as BufferOwned CachedData; null when
// the engine cannot encode it (nothing pending).
ScriptCompiler::CachedData* EncodeCodeCache(JSContext* cx, JS::Stencil* stencil,
                                            CodeCacheKind kind, JSString* source);
// The stencil in `data` when it fits `kind` and `source` (the same text as
// at encode time), else null with nothing pending: the caller then marks
// the CachedData rejected and compiles normally. Safe on any bytes.
already_AddRefed<JS::Stencil> DecodeCodeCache(JSContext* cx,
                                              const JS::ReadOnlyCompileOptions& options,
                                              CodeCacheKind kind, JSString* source,
                                              const uint8_t* data, size_t length);

// module.cc: the engine objects behind Module, ModuleRequest and
// FixedArray handles.
bool IsModuleObject(JSObject* object);
bool IsModuleRequestObject(JSObject* object);
bool IsFixedArrayObject(JSObject* object);

// prelude.cc: the language prelude (newer built-ins), run in every new context
// before anything else. False with an exception pending on failure.
V8ADAPTER_JSAPI_RESULT bool InstallLanguagePrelude(JSContext* cx,
                                                   JS::HandleObject global);
// prelude.cc: Error.captureStackTrace and the stack accessor, per realm.
V8ADAPTER_JSAPI_RESULT bool InstallErrorHooks(JSContext* cx,
                                              JS::HandleObject global);
// exception.cc: the principals every realm is created with: the runtime's
// trusted principals. The engine then records the stack of every throw (not
// only the first 50 per realm), so messages can place thrown values.
JSPrincipals* RealmPrincipals(IsolateImpl* isolate);
// exception.cc: at the outermost entry point, with an exception pending and no
// TryCatch active, report it to the message listeners and clear it.
// Returns true when it reported.
bool ReportIfNoTryCatch(Isolate* isolate);

// template.cc: apply a global ObjectTemplate to a new context's global, after
// the standard classes and the prelude are in place.
V8ADAPTER_JSAPI_RESULT bool ApplyGlobalTemplate(
    JSContext* cx, Local<ObjectTemplate> global_template,
    JS::HandleObject global);

}  // namespace v8::internal

#endif  // V8ADAPTER_SRC_INTERNAL_H_
