// Process start-up, isolates and their engine contexts.
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "internal.h"
#include "services.h"

namespace v8 {
namespace internal {

thread_local IsolateImpl* current_isolate = nullptr;
ProcessState process;

namespace {

constexpr size_t kDefaultHeapMaxBytes = size_t{2} << 30;  // 2 GiB, as a 64-bit V8
constexpr size_t kEngineHeapCeiling = 0xffffffff;         // JSGC_MAX_BYTES is 32-bit
constexpr size_t kStackSafetyMargin = 128 * 1024;
constexpr uint32_t kStressNurseryBytes = 64 * 1024;
constexpr uint32_t kDefaultStressInterval = 64;

bool BuildId(JS::BuildIdCharVector* build_id) {
  static const char kPrefix[] = "vorn-v8adapter/";
  const std::string& engine = EngineBuildId();
  return build_id->append(kPrefix, sizeof(kPrefix) - 1) &&
         build_id->append(engine.data(), engine.size());
}

// The usable native stack of the calling thread, from its real size.
size_t ThreadStackSize() {
  pthread_attr_t attributes;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
  }
  if (size == 0) size = 1024 * 1024;
  return std::min<size_t>(size, size_t{1} << 30);
}

void ApplyStackQuota(IsolateImpl* impl, size_t stack_size) {
  size_t quota = stack_size > 2 * kStackSafetyMargin ? stack_size - kStackSafetyMargin
                                                     : stack_size / 2;
  impl->native_stack_size = quota;
  JS_SetNativeStackQuota(impl->cx, quota);
}

size_t HeapLimitFrom(const ResourceConstraints& constraints) {
  // The flag wins over the embedder's constraints, which are mostly
  // defaults worked out from the machine's memory.
  if (process.max_old_space_mb != 0) {
    return std::min(process.max_old_space_mb << 20, kEngineHeapCeiling);
  }
  size_t bytes = constraints.max_old_generation_size_in_bytes();
  if (bytes != 0) bytes += constraints.max_young_generation_size_in_bytes();
  if (bytes == 0) bytes = kDefaultHeapMaxBytes;
  return std::min(bytes, kEngineHeapCeiling);
}

void OnOutOfMemory(JSContext* cx, void* data) {
  auto* impl = static_cast<IsolateImpl*>(data);
  // The engine also reports a single oversized request this way (a BigInt
  // literal of a million digits, a huge buffer) and stays usable after it,
  // throwing a catchable "out of memory". Only a heap near its limit is the
  // exhaustion that ends the process.
  uint32_t used = JS_GetGCParameter(cx, JSGC_BYTES);
  uint32_t limit = JS_GetGCParameter(cx, JSGC_MAX_BYTES);
  if (limit != 0 && used < limit / 4 * 3) return;
  if (impl->oom_error_callback != nullptr) {
    OOMDetails details;
    details.is_heap_oom = true;
    details.detail = "JavaScript heap out of memory";
    CallOOMErrorHandler(impl, "Reached heap limit", details);
  }
}

// Code generation from strings: allowed per context, else the isolate's
// callback decides.
bool AllowsCodeGeneration(JSContext* cx, JS::RuntimeCode kind, JS::HandleString code) {
  IsolateImpl* impl = ImplOf(cx);
  JSObject* global = CurrentGlobal(impl);
  if (global == nullptr) return true;
  ContextData* data = ContextDataOf(global);
  HandleScope scope(ApiOf(impl));
  Local<Context> context = NewLocal<Context>(impl, JS::ObjectValue(*global));
  Local<String> source = NewLocal<String>(impl, JS::StringValue(code));
  if (kind == JS::RuntimeCode::WASM) {
    if (impl->allow_wasm_code_generation_callback != nullptr)
      return impl->allow_wasm_code_generation_callback(context, source);
    return data->allow_code_generation;
  }
  if (data->allow_code_generation) return true;
  if (impl->modify_code_generation_callback == nullptr) return false;
  // The engine cannot take a replacement source; only the verdict counts.
  return impl->modify_code_generation_callback(context, source, false).codegen_allowed;
}

const JSSecurityCallbacks kSecurityCallbacks = {AllowsCodeGeneration, nullptr};

bool StressRequested() {
  const char* value = std::getenv("VORN_ADAPTER_STRESS");
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

uint32_t StressInterval() {
  const char* value = std::getenv("VORN_ADAPTER_STRESS_INTERVAL");
  if (value != nullptr) {
    long n = std::strtol(value, nullptr, 10);
    if (n > 0) return static_cast<uint32_t>(n);
  }
  return kDefaultStressInterval;
}

// First isolate created on the thread that initialised the engine: others
// made on other threads share its runtime (workers start in 2.5 ms instead of
// 31). It must outlive them, as the main isolate does.
std::mutex parent_mutex;
IsolateImpl* parent_isolate = nullptr;
std::thread::id initializing_thread;

}  // namespace

bool ApplyEngineFlag(const std::string& flag) {
  std::string name = flag;
  std::string value;
  size_t equals = flag.find('=');
  if (equals != std::string::npos) {
    name = flag.substr(0, equals);
    value = flag.substr(equals + 1);
  }
  std::replace(name.begin(), name.end(), '_', '-');
  if (name == "--jitless") {
    process.jitless = true;
  } else if (name == "--stack-size" && !value.empty()) {
    process.stack_size_kb = std::strtoul(value.c_str(), nullptr, 10);
  } else if (name == "--max-old-space-size" && !value.empty()) {
    process.max_old_space_mb = std::strtoul(value.c_str(), nullptr, 10);
  } else if (name == "--max-semi-space-size" && !value.empty()) {
    process.max_semi_space_mb = std::strtoul(value.c_str(), nullptr, 10);
  } else if (name == "--expose-gc") {
    process.expose_gc = true;
  } else if (name == "--abort-on-uncaught-exception") {
    process.abort_on_uncaught_exception = true;
  } else if (name == "--disallow-code-generation-from-strings") {
    process.disallow_code_generation = true;
  } else if (name == "--stack-trace-limit" && !value.empty()) {
    process.stack_trace_limit = static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
  } else {
    return false;
  }
  return true;
}

[[noreturn]] void Fatal(const char* location, const char* message) {
  IsolateImpl* impl = current_isolate;
  if (impl != nullptr && impl->fatal_error_callback != nullptr)
    impl->fatal_error_callback(location, message);
  std::fflush(stdout);
  std::fprintf(stderr, "\n#\n# Fatal error in %s\n# %s\n#\n\n", location, message);
  std::fflush(stderr);
  std::abort();
}

void IsolateRoots::trace(JSTracer* trc) {
  arena.trace(trc);
  for (JSObject*& global : entered_contexts) JS::TraceRoot(trc, &global, "entered context");
  JS::TraceRoot(trc, &root_global, "root global");
  JS::TraceRoot(trc, &api_symbols, "api symbols");
  JS::TraceRoot(trc, &api_privates, "api privates");
  JS::TraceRoot(trc, &identity_hashes, "identity hashes");
  JS::TraceRoot(trc, &undefined_sentinel, "undefined sentinel");
  JS::TraceRoot(trc, &dispose_symbol, "dispose symbol");
  JS::TraceRoot(trc, &async_dispose_symbol, "async dispose symbol");
}

JSObject* CurrentGlobal(IsolateImpl* impl) {
  JSObject* global = JS::CurrentGlobalOrNull(impl->cx);
  if (global == nullptr || global == impl->roots->get().root_global) return nullptr;
  return global;
}

namespace {

V8ADAPTER_JSAPI_RESULT bool CreateIsolateRoots(IsolateImpl* impl) {
  JSContext* cx = impl->cx;
  impl->roots = std::make_unique<JS::PersistentRooted<IsolateRoots>>(cx);
  IsolateRoots& roots = impl->roots->get();
  impl->arena = &roots.arena;
  JSObject* root = NewGlobalObject(impl, nullptr);
  if (root == nullptr) return false;
  roots.root_global = root;
  JSAutoRealm realm(cx, root);
  // Standard classes come lazily, as this realm's code first needs them:
  // making them all up front is a noticeable part of creating an isolate.
  roots.api_symbols = JS::NewMapObject(cx);
  roots.api_privates = JS::NewMapObject(cx);
  roots.identity_hashes = JS::NewWeakMapObject(cx);
  roots.undefined_sentinel = JS_NewPlainObject(cx);
  if (roots.api_symbols == nullptr || roots.api_privates == nullptr ||
      roots.identity_hashes == nullptr || roots.undefined_sentinel == nullptr)
    return false;
  impl->next_identity_hash = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(impl) >> 4);
  JS::RootedString description(cx, JS_NewStringCopyZ(cx, "Symbol.dispose"));
  if (description == nullptr) return false;
  roots.dispose_symbol = JS::NewSymbol(cx, description);
  description = JS_NewStringCopyZ(cx, "Symbol.asyncDispose");
  if (description == nullptr) return false;
  roots.async_dispose_symbol = JS::NewSymbol(cx, description);
  if (roots.dispose_symbol == nullptr || roots.async_dispose_symbol == nullptr) return false;
  impl->empty_string_slot = JS_GetEmptyStringValue(cx);
  return true;
}

// The engine starts with a quarter-MiB nursery and grows it only when it
// collects one. A start fills that much once, and the collection copies
// about half of it (a millisecond of every start). Growing it now, while
// it holds only the roots just made, costs a fraction of that; the
// embedder's callbacks are detached meanwhile, so nobody sees this
// collection. The minimum stays raised for later collections.
constexpr uint32_t kStartNurseryBytes = 1 << 20;

void GrowNurseryBeforeUse(IsolateImpl* impl) {
  JSContext* cx = impl->cx;
  uint32_t bytes = std::min(kStartNurseryBytes,
                            JS_GetGCParameter(cx, JSGC_MAX_NURSERY_BYTES));
  if (JS_GetGCParameter(cx, JSGC_NURSERY_BYTES) >= bytes) return;
  JS_SetGCParameter(cx, JSGC_MIN_NURSERY_BYTES, bytes);
  JS_SetGCCallback(cx, nullptr, nullptr);
  JS::PrepareZoneForGC(cx, JS::GetObjectZone(impl->roots->get().root_global));
  JS::NonIncrementalGC(cx, JS::GCOptions::Normal, JS::GCReason::API);
  JS_SetGCCallback(cx, OnGarbageCollection, impl);
}

}  // namespace

}  // namespace internal

using namespace internal;

// --- V8 ---------------------------------------------------------------------

void V8::SetFlagsFromString(const char* str) { SetFlagsFromString(str, std::strlen(str)); }

void V8::SetFlagsFromString(const char* str, size_t length) {
  std::string flags(str, length);
  size_t position = 0;
  while (position < flags.size()) {
    size_t end = flags.find_first_of(" \t\n", position);
    if (end == std::string::npos) end = flags.size();
    ApplyEngineFlag(flags.substr(position, end - position));
    position = end + 1;
  }
}

void V8::SetFlagsFromCommandLine(int* argc, char** argv, bool remove_flags) {
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    bool known = ApplyEngineFlag(argv[i]);
    if (!(remove_flags && known)) argv[kept++] = argv[i];
  }
  if (remove_flags) *argc = kept;
}

void V8::InitializePlatform(Platform* platform) { process.platform = platform; }

void V8::DisposePlatform() { process.platform = nullptr; }

bool V8::Initialize() {
  if (process.initialized) return true;
  if (process.jitless) JS::DisableJitBackend();
  JS::SetProcessBuildIdOp(BuildId);
  if (!JS_Init()) return false;
  process.initialized = true;
  initializing_thread = std::this_thread::get_id();
  return true;
}

bool V8::Dispose() {
  if (!process.initialized) return true;
  JS_ShutDown();
  process.initialized = false;
  return true;
}

// Read from the engine library itself, so it names the build actually
// loaded ("JavaScript-C102.15.1" becomes "mozjs-102.15.1").
const char* V8::GetVersion() {
  static const std::string version = [] {
    std::string text = JS_GetImplementationVersion();
    static const char kPrefix[] = "JavaScript-C";
    if (text.compare(0, sizeof(kPrefix) - 1, kPrefix) == 0)
      text.erase(0, sizeof(kPrefix) - 1);
    return "mozjs-" + text;
  }();
  return version.c_str();
}

void Isolate::DateTimeConfigurationChangeNotification(
    TimeZoneDetection time_zone_detection) {
  // The engine caches the zone per process; resetting makes it re-read TZ.
  JS::ResetTimeZone();
}

std::string Isolate::GetDefaultLocale() {
  JS::UniqueChars locale = JS_GetDefaultLocale(internal::CxOf(this));
  return locale ? std::string(locale.get()) : std::string();
}

// --- ResourceConstraints ------------------------------------------------------

void ResourceConstraints::ConfigureDefaults(uint64_t physical_memory,
                                            uint64_t virtual_memory_limit) {
  // A quarter of physical memory, between 256 MiB and 4 GiB.
  uint64_t old_space = physical_memory / 4;
  old_space = std::clamp<uint64_t>(old_space, uint64_t{256} << 20, uint64_t{4} << 30);
  if (virtual_memory_limit != 0) old_space = std::min(old_space, virtual_memory_limit / 2);
  set_max_old_generation_size_in_bytes(static_cast<size_t>(old_space));
  set_max_young_generation_size_in_bytes(size_t{32} << 20);
}

void ResourceConstraints::ConfigureDefaultsFromHeapSize(size_t initial_heap_size_in_bytes,
                                                        size_t maximum_heap_size_in_bytes) {
  set_initial_old_generation_size_in_bytes(initial_heap_size_in_bytes);
  set_max_old_generation_size_in_bytes(maximum_heap_size_in_bytes);
}

// --- Isolate ------------------------------------------------------------------

Isolate* Isolate::Allocate() { return ApiOf(new IsolateImpl()); }

void Isolate::Initialize(Isolate* isolate, const CreateParams& params) {
  IsolateImpl* impl = ImplOf(isolate);
  // The engine did not start (V8::Initialize failed or was not called).
  if (!process.initialized) {
    impl->disposed = true;
    return;
  }

  JSRuntime* parent = nullptr;
  {
    std::lock_guard<std::mutex> lock(parent_mutex);
    if (std::this_thread::get_id() != initializing_thread) {
      if (parent_isolate != nullptr) parent = JS_GetRuntime(parent_isolate->cx);
    }
  }
  impl->heap_max_bytes = HeapLimitFrom(params.constraints);
  JSContext* cx = JS_NewContext(static_cast<uint32_t>(impl->heap_max_bytes), parent);
  // The first context starts the engine's helper threads; under a thread
  // or memory limit that fails. The isolate is then dead (IsDead()) and
  // the embedder reports it: this is no reason to end the process.
  if (cx == nullptr) {
    impl->disposed = true;
    return;
  }
  impl->cx = cx;
  JS_SetContextPrivate(cx, impl);
  // Atomics.wait may block this thread unless the embedder said otherwise.
  if (params.allow_atomics_wait) JS_SetFutexCanWait(cx);
  {
    std::lock_guard<std::mutex> lock(parent_mutex);
    if (parent_isolate == nullptr && std::this_thread::get_id() == initializing_thread)
      parent_isolate = impl;
  }

  // Before any code runs: without a quota deep recursion overflows the
  // real stack instead of throwing.
  size_t stack = ThreadStackSize();
  if (process.stack_size_kb != 0) stack = std::min(stack, process.stack_size_kb * 1024 + kStackSafetyMargin);
  ApplyStackQuota(impl, stack);
  // --stack-size is the room scripts get, as V8 counts it: a small value
  // is not rounded up by the safety margin kept below the quota.
  if (process.stack_size_kb != 0 && process.stack_size_kb * 1024 < impl->native_stack_size) {
    impl->native_stack_size = process.stack_size_kb * 1024;
    JS_SetNativeStackQuota(cx, impl->native_stack_size);
  }
  if (params.constraints.stack_limit() != nullptr)
    isolate->SetStackLimit(reinterpret_cast<uintptr_t>(params.constraints.stack_limit()));

  impl->fatal_error_callback = params.fatal_error_callback;
  impl->array_buffer_allocator = params.array_buffer_allocator;
  impl->array_buffer_allocator_shared = params.array_buffer_allocator_shared;
  if (impl->array_buffer_allocator == nullptr)
    impl->array_buffer_allocator = impl->array_buffer_allocator_shared.get();
  impl->oom_error_callback = params.oom_error_callback;

  if (process.max_semi_space_mb != 0) {
    // The engine takes 1 to 64 MiB for its nursery.
    size_t mb = std::clamp<size_t>(process.max_semi_space_mb, 1, 64);
    JS_SetGCParameter(cx, JSGC_MAX_NURSERY_BYTES,
                      static_cast<uint32_t>(mb << 20));
  }
  impl->stress = StressRequested();
  if (impl->stress) {
    impl->stress_interval = StressInterval();
    JS_SetGCParameter(cx, JSGC_MIN_NURSERY_BYTES, kStressNurseryBytes);
    JS_SetGCParameter(cx, JSGC_MAX_NURSERY_BYTES, kStressNurseryBytes);
  }

  InstallJobQueue(impl);
  if (!InitSelfHostedCode(impl, parent != nullptr)) {
    // Out of memory before anything else hangs on the context.
    for (auto& [hook, data] : impl->teardown_hooks) hook(impl, data);
    impl->teardown_hooks.clear();
    {
      std::lock_guard<std::mutex> lock(parent_mutex);
      if (parent_isolate == impl) parent_isolate = nullptr;
    }
    JS_DestroyContext(cx);
    impl->cx = nullptr;
    impl->disposed = true;
    return;
  }

  JS_SetGCCallback(cx, OnGarbageCollection, impl);
  JS_AddExtraGCRootsTracer(cx, TraceStrongGlobals, impl);
  JS_AddWeakPointerZonesCallback(cx, SweepWeakGlobals, impl);
  JS::SetOutOfMemoryCallback(cx, OnOutOfMemory, impl);
  JS_SetSecurityCallbacks(cx, &kSecurityCallbacks);

  if (!CreateIsolateRoots(impl)) Fatal("v8::Isolate::Initialize", "cannot create isolate roots");
  if (!impl->stress) GrowNurseryBeforeUse(impl);
}

Isolate* Isolate::New(const CreateParams& params) {
  Isolate* isolate = Allocate();
  Initialize(isolate, params);
  if (isolate->IsDead()) {
    Free(isolate);
    return nullptr;
  }
  return isolate;
}

void Isolate::Deinitialize() {
  IsolateImpl* impl = ImplOf(this);
  if (impl->cx == nullptr || impl->disposed) return;
  for (auto& [hook, data] : impl->teardown_hooks) hook(impl, data);
  impl->teardown_hooks.clear();
  impl->disposed = true;
  JSContext* cx = impl->cx;
  JS_RemoveWeakPointerZonesCallback(cx, SweepWeakGlobals);
  JS_RemoveExtraGCRootsTracer(cx, TraceStrongGlobals, impl);
  JS_SetGCCallback(cx, nullptr, nullptr);
  // Heap<> nodes need the runtime for their barriers: drop them first.
  impl->globals.first_pass.clear();
  impl->globals.second_pass.clear();
  impl->globals.chunks.clear();
  impl->globals.free_list = nullptr;
  while (!impl->roots->get().entered_contexts.empty()) {
    JS::LeaveRealm(cx, impl->saved_realms.back());
    impl->saved_realms.pop_back();
    impl->roots->get().entered_contexts.pop_back();
  }
  impl->arena = nullptr;
  impl->roots.reset();
  {
    std::lock_guard<std::mutex> lock(parent_mutex);
    if (parent_isolate == impl) parent_isolate = nullptr;
  }
  JS_DestroyContext(cx);
  impl->cx = nullptr;
  DisposeFinalizedExternalStrings(impl);
  if (current_isolate == impl) current_isolate = nullptr;
}

void Isolate::Free(Isolate* isolate) { delete ImplOf(isolate); }

void Isolate::Dispose() {
  Deinitialize();
  Free(this);
}

Isolate* Isolate::GetCurrent() { return ApiOf(current_isolate); }
Isolate* Isolate::TryGetCurrent() { return ApiOf(current_isolate); }

void Isolate::Enter() {
  IsolateImpl* impl = ImplOf(this);
  impl->previous_isolates.push_back(current_isolate);
  current_isolate = impl;
  ++impl->entry_count;
}

void Isolate::Exit() {
  IsolateImpl* impl = ImplOf(this);
  V8ADAPTER_CHECK(impl->entry_count > 0 && current_isolate == impl);
  --impl->entry_count;
  current_isolate = impl->previous_isolates.back();
  impl->previous_isolates.pop_back();
}

bool Isolate::IsCurrent() const {
  return current_isolate == reinterpret_cast<const IsolateImpl*>(this);
}

void Isolate::SetData(uint32_t slot, void* data) {
  V8ADAPTER_CHECK(slot < kNumberOfDataSlots);
  ImplOf(this)->data[slot] = data;
}

void* Isolate::GetData(uint32_t slot) {
  V8ADAPTER_CHECK(slot < kNumberOfDataSlots);
  return ImplOf(this)->data[slot];
}

Local<Context> Isolate::GetCurrentContext() {
  IsolateImpl* impl = ImplOf(this);
  JSObject* global = CurrentGlobal(impl);
  if (global == nullptr) return Local<Context>();
  return NewLocal<Context>(impl, JS::ObjectValue(*global));
}

Local<Context> Isolate::GetEnteredOrMicrotaskContext() {
  IsolateImpl* impl = ImplOf(this);
  auto& entered = impl->roots->get().entered_contexts;
  if (entered.empty()) return GetCurrentContext();
  return NewLocal<Context>(impl, JS::ObjectValue(*entered.back()));
}

Local<Context> Isolate::GetIncumbentContext() { return GetCurrentContext(); }

bool Isolate::InContext() { return CurrentGlobal(ImplOf(this)) != nullptr; }

void Isolate::SetFatalErrorHandler(FatalErrorCallback that) {
  ImplOf(this)->fatal_error_callback = that;
}

void Isolate::SetOOMErrorHandler(OOMErrorCallback that) {
  ImplOf(this)->oom_error_callback = that;
}


void Isolate::SetModifyCodeGenerationFromStringsCallback(
    ModifyCodeGenerationFromStringsCallback2 callback) {
  ImplOf(this)->modify_code_generation_callback = callback;
}

void Isolate::SetAllowWasmCodeGenerationCallback(AllowWasmCodeGenerationCallback callback) {
  ImplOf(this)->allow_wasm_code_generation_callback = callback;
}

void Isolate::SetStackLimit(uintptr_t stack_limit) {
  // The limit is an address below the current stack position; the quota is
  // measured from the stack's base, which the engine recorded.
  char here;
  uintptr_t position = reinterpret_cast<uintptr_t>(&here);
  if (stack_limit == 0 || stack_limit >= position) return;
  ApplyStackQuota(ImplOf(this), position - stack_limit + kStackSafetyMargin);
}

bool Isolate::IsDead() { return ImplOf(this)->disposed; }

void Isolate::RequestGarbageCollectionForTesting(GarbageCollectionType type) {
  JSContext* cx = ImplOf(this)->cx;
  JS::PrepareForFullGC(cx);
  JS::NonIncrementalGC(cx, JS::GCOptions::Shrink, JS::GCReason::API);
}

namespace api_internal {

void ToLocalEmpty() { Fatal("v8::ToLocalChecked", "Empty MaybeLocal"); }

void FromJustIsNothing() { Fatal("v8::FromJust", "Maybe value is Nothing"); }

}  // namespace api_internal

}  // namespace v8
