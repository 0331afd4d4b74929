// Contexts: one realm each, all in the isolate's single compartment.
#include "internal.h"
#include "scripting.h"
#include "v8-global-watch.h"

namespace v8 {
namespace internal {

namespace {

// --expose-gc: a global gc() that runs a full, non-incremental collection.
V8ADAPTER_JSAPI_RESULT bool CollectGarbage(JSContext* cx, unsigned argc,
                                           JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // Full collection has to be requested first: the engine collects just the zones scheduled for
  // it, and this call schedules all of them.
  JS::PrepareForFullGC(cx);
  JS::NonIncrementalGC(cx, JS::GCOptions::Normal, JS::GCReason::API);
  args.rval().setUndefined();
  return true;
}

// Returns true when there is nothing to install, so the setup chain in NewContextOfClass goes on;
// false means the definition failed and the chain stops.
V8ADAPTER_JSAPI_RESULT bool InstallGcFunction(JSContext* cx,
                                              JS::HandleObject global) {
  if (!process.expose_gc) return true;
  return JS_DefineFunction(cx, global, "gc", CollectGarbage, 0, 0) != nullptr;
}

}  // namespace

namespace {

// Runs during marking. A global needs the engine's own hook as well as ours, or its realm's
// internals would go unmarked. The data slot is still undefined if a collection comes between
// JS_NewGlobalObject and the slot's assignment in NewGlobalObject, hence the test.
void TraceGlobal(JSTracer* trc, JSObject* global) {
  JS_GlobalObjectTraceHook(trc, global);
  JS::Value data = JS::GetReservedSlot(global, kGlobalContextDataSlot);
  if (!data.isUndefined()) static_cast<ContextData*>(data.toPrivate())->trace(trc);
}

// The global owns its ContextData: this is where it is freed. A global that never got its data has
// an undefined slot and nothing to free.
void FinalizeGlobal(JS::GCContext* gcx, JSObject* global) {
  JS::Value data = JS::GetReservedSlot(global, kGlobalContextDataSlot);
  if (!data.isUndefined()) delete static_cast<ContextData*>(data.toPrivate());
}

const JSClassOps kGlobalClassOps = {
    nullptr,                         // addProperty
    nullptr,                         // delProperty
    nullptr,                         // enumerate
    JS_NewEnumerateStandardClasses,  // newEnumerate
    JS_ResolveStandardClass,         // resolve
    JS_MayResolveStandardClass,      // mayResolve
    FinalizeGlobal,                  // finalize
    nullptr,                         // call
    nullptr,                         // construct
    TraceGlobal,                     // trace
};

// Foreground finalization keeps the delete in FinalizeGlobal on the isolate's thread instead of
// one of the engine's helper threads.
const JSClass kGlobalClass = {
    "global",
    JSCLASS_GLOBAL_FLAGS | JSCLASS_FOREGROUND_FINALIZE,
    &kGlobalClassOps,
    nullptr,
    nullptr,
    nullptr,
};

// A watched global (v8-global-watch.h): the callback and its data sit in an
// application slot of the global.
constexpr uint32_t kGlobalWatchSlot = 1;
// JSCLASS_GLOBAL_FLAGS sets aside a fixed number of slots for the embedder; those after them hold
// the engine's own data, which a larger index would overwrite.
static_assert(kGlobalWatchSlot < JSCLASS_GLOBAL_APPLICATION_SLOTS);

// The resolver of a watched global, a function, sits in the next slot: the
// global's reserved slots are traced with it.
constexpr uint32_t kGlobalResolverSlot = 2;
static_assert(kGlobalResolverSlot < JSCLASS_GLOBAL_APPLICATION_SLOTS);

// Allocated by Watch and owned by the global. The slot holds it as a private value, which the
// collector does not look into, so data is handed back as it was given and is not kept alive from
// here.
struct GlobalWatchRecord {
  GlobalWatch::Callback callback;
  void* data;
};

// Null until the first Watch. After Clear the record is still there, with a null callback, so
// callers must test both.
GlobalWatchRecord* WatchRecordOf(JSObject* global) {
  JS::Value slot = JS::GetReservedSlot(global, kGlobalWatchSlot);
  return slot.isUndefined() ? nullptr : static_cast<GlobalWatchRecord*>(slot.toPrivate());
}

// Runs when a property is added to the global. The callback learns that something was added, but
// not which name or value. Returning true lets the addition stand.
V8ADAPTER_JSAPI_RESULT bool WatchedGlobalAddProperty(JSContext* cx,
                                                     JS::HandleObject global,
                                                     JS::HandleId,
                                                     JS::HandleValue) {
  GlobalWatchRecord* record = WatchRecordOf(global);
  if (record != nullptr && record->callback != nullptr)
    record->callback(IsolateOf(cx), record->data);
  return true;
}

// A lookup that misses the global's own properties: the standard classes
// first, then the resolver for string names.
V8ADAPTER_JSAPI_RESULT bool WatchedGlobalResolve(JSContext* cx,
                                                 JS::HandleObject global,
                                                 JS::HandleId id,
                                                 bool* resolvedp) {
  // False here means an exception is pending, which must reach the script that did the lookup.
  // Success without a match leaves *resolvedp false.
  if (!JS_ResolveStandardClass(cx, global, id, resolvedp)) return false;
  // Symbols and integer ids stop here: global[0] never reaches the resolver, global.foo can.
  if (*resolvedp || !id.isString()) return true;
  JS::RootedValue resolver(cx,
                           JS::GetReservedSlot(global, kGlobalResolverSlot));
  // The slot is undefined before SetResolver and after Clear; the name then counts as not found.
  if (!resolver.isObject()) return true;
  JS::RootedValue name(cx, JS::StringValue(id.toString()));
  JS::RootedValue found(cx);
  if (!JS::Call(cx, JS::UndefinedHandleValue, resolver,
                JS::HandleValueArray(name), &found))
    return false;
  // Only the boolean true counts as found; a truthy value such as 1 is taken as a miss.
  if (!found.isTrue()) return true;
  // The resolver must define the property itself before it answers true. This check reports what
  // the global really holds and, unlike a normal lookup, does not run the resolve hook again, so
  // it cannot recurse. If the resolver answers true but defined nothing, *resolvedp becomes false
  // and the lookup goes on as a miss.
  return JS_AlreadyHasOwnPropertyById(cx, global, id, resolvedp);
}

// Lets the engine assume a name is absent without running the resolve hook, so it must not deny a
// name that hook could define. With no global at hand the answer for a string name is a cautious
// true; with one, it depends on whether a resolver is set.
bool WatchedGlobalMayResolve(const JSAtomState& names, jsid id,
                             JSObject* maybe_global) {
  if (JS_MayResolveStandardClass(names, id, maybe_global)) return true;
  if (!id.isString()) return false;
  return maybe_global == nullptr ||
         JS::GetReservedSlot(maybe_global, kGlobalResolverSlot).isObject();
}

// Frees the watch record, if Watch ever made one, and then the ContextData that every global of
// this file carries.
void FinalizeWatchedGlobal(JS::GCContext* gcx, JSObject* global) {
  delete WatchRecordOf(global);
  FinalizeGlobal(gcx, global);
}

const JSClassOps kWatchedGlobalClassOps = {
    WatchedGlobalAddProperty,        // addProperty
    nullptr,                         // delProperty
    nullptr,                         // enumerate
    JS_NewEnumerateStandardClasses,  // newEnumerate
    WatchedGlobalResolve,            // resolve
    WatchedGlobalMayResolve,         // mayResolve
    FinalizeWatchedGlobal,           // finalize
    nullptr,                         // call
    nullptr,                         // construct
    TraceGlobal,                     // trace
};

// The address of this class is what Watch, SetResolver and Clear compare against to recognise a
// watched global.
const JSClass kWatchedGlobalClass = {
    "global",
    JSCLASS_GLOBAL_FLAGS | JSCLASS_FOREGROUND_FINALIZE,
    &kWatchedGlobalClassOps,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

// Reached from TraceGlobal. Each edge is passed by address because a moving collection rewrites it
// in place. A new field holding a collected value needs a line here, or it would dangle once its
// target is freed or moved.
void ContextData::trace(JSTracer* trc) {
  for (auto& value : embedder_data) JS::TraceEdge(trc, &value, "embedder data");
  JS::TraceEdge(trc, &code_generation_error_message, "code generation message");
  JS::TraceEdge(trc, &wasm_code_generation_error_message, "wasm code generation message");
  JS::TraceEdge(trc, &security_token, "security token");
  for (auto& entry : function_cache) JS::TraceEdge(trc, &entry.second, "template function");
  for (auto& entry : prototype_cache) JS::TraceEdge(trc, &entry.second, "template prototype");
  TraceContextServices(this, trc);
}

const JSClass* DefaultGlobalClass() { return &kGlobalClass; }

// While there is no root global, the realm gets a new compartment and zone; later ones join the
// root's compartment, so objects of different contexts can refer to each other without wrappers.
JS::RealmOptions ContextRealmOptions(IsolateImpl* impl) {
  JS::RealmOptions options;
  JSObject* root = impl->roots->get().root_global;
  if (root != nullptr)
    options.creationOptions().setExistingCompartment(root);
  else
    options.creationOptions().setNewCompartmentAndZone();
  // Keeping compiled code through ordinary collections matters when buffers
  // drive them: a stream moving 1 GiB collects every 64 MiB, and rebuilding
  // the hot paths' code and stubs after each cost ~250 page-protection changes
  // and a fifth of a download's time. Shrinking collections still free it.
  options.creationOptions()
      .setWeakRefsEnabled(JS::WeakRefSpecifier::EnabledWithoutCleanupSome)
      .setSharedMemoryAndAtomicsEnabled(true)
      .setPreserveJitCode(true);
  return options;
}

// A null clasp selects the default class. The new-global hook is held back here, so the caller
// must fire it once the global is filled in. Returns null if the engine could not create the
// global.
JSObject* NewGlobalObject(IsolateImpl* impl, const JSClass* clasp) {
  JSContext* cx = impl->cx;
  JS::RealmOptions options = ContextRealmOptions(impl);
  JS::RootedObject global(cx, JS_NewGlobalObject(cx, clasp != nullptr ? clasp : &kGlobalClass,
                                                 RealmPrincipals(impl), JS::DontFireOnNewGlobalHook,
                                                 options));
  if (global == nullptr) return nullptr;
  auto* data = new ContextData();
  data->allow_code_generation = !process.disallow_code_generation;
  data->isolate = impl;
  data->global = global;
  // From here on the global owns data. The slot is filled after the fields are set, as tracing
  // reaches them through it.
  JS::SetReservedSlot(global, kGlobalContextDataSlot, JS::PrivateValue(data));
  // A second, borrowed pointer for getting from a realm to its data; only the slot's copy is
  // deleted.
  JS::SetRealmPrivate(JS::GetObjectRealmOrNull(global), data);
  InstallMetadataBuilder(impl, global);
  return global;
}

}  // namespace internal

using namespace internal;

namespace {

// Shared by Context::New and GlobalWatch::NewContext. Any failure gives an empty handle, after the
// error has gone through ReportIfNoTryCatch.
Local<Context> NewContextOfClass(Isolate* isolate, const JSClass* clasp,
                                 MaybeLocal<ObjectTemplate> global_template,
                                 MicrotaskQueue* microtask_queue) {
  IsolateImpl* impl = ImplOf(isolate);
  JSContext* cx = impl->cx;
  JS::RootedObject global(cx, NewGlobalObject(impl, clasp));
  if (global == nullptr) {
    ReportIfNoTryCatch(isolate);
    return Local<Context>();
  }
  ContextData* data = ContextDataOf(global);
  data->microtask_queue = microtask_queue;
  bool ok;
  {
    // Built-ins are created in the current realm, so the new one must be entered first. The scope
    // ends before the result is reported, which puts the caller's realm back.
    JSAutoRealm realm(cx, global);
    Local<ObjectTemplate> tmpl;
    // The steps run in order and the first failure skips the rest. The embedder's template comes
    // last, so it is applied to a global that already has its standard classes.
    ok = JS::InitRealmStandardClasses(cx) && InstallErrorHooks(cx, global) &&
         InstallLanguagePrelude(cx, global) && InstallGcFunction(cx, global) &&
         (!global_template.ToLocal(&tmpl) || ApplyGlobalTemplate(cx, tmpl, global));
    // Fired only for a complete global, so debuggers do not see one that is half set up.
    if (ok) JS_FireOnNewGlobalObject(cx, global);
  }
  if (!ok) {
    ReportIfNoTryCatch(isolate);
    return Local<Context>();
  }
  // A context handle is the global object itself, which is why ObjectOf on a Context yields the
  // global throughout this file.
  return NewLocal<Context>(impl, JS::ObjectValue(*global));
}

}  // namespace

Local<Context> Context::New(Isolate* isolate, ExtensionConfiguration* extensions,
                            MaybeLocal<ObjectTemplate> global_template,
                            MaybeLocal<Value> global_object,
                            DeserializeInternalFieldsCallback internal_fields_deserializer,
                            MicrotaskQueue* microtask_queue) {
  return NewContextOfClass(isolate, nullptr, global_template, microtask_queue);
}

// Until Watch and SetResolver are called, the extra hooks find empty slots and do nothing.
Local<Context> GlobalWatch::NewContext(Isolate* isolate, MicrotaskQueue* microtask_queue) {
  return NewContextOfClass(isolate, &kWatchedGlobalClass, MaybeLocal<ObjectTemplate>(),
                           microtask_queue);
}

// Does nothing for a context of another class: its finalizer would not free the record and its
// hooks would not call it.
void GlobalWatch::Watch(Local<Context> context, Callback callback, void* data) {
  JSObject* global = ObjectOf(context);
  if (JS::GetClass(global) != &kWatchedGlobalClass) return;
  // An existing record is overwritten in place, so there is just one for the finalizer to free.
  // This also turns watching back on after Clear.
  if (GlobalWatchRecord* record = WatchRecordOf(global)) {
    *record = {callback, data};
    return;
  }
  JS::SetReservedSlot(global, kGlobalWatchSlot,
                      JS::PrivateValue(new GlobalWatchRecord{callback, data}));
}

// Replaces any earlier resolver. The slot is traced with the global, so the function lives as long
// as it stays there. It is called with the name as its one argument.
void GlobalWatch::SetResolver(Local<Context> context,
                              Local<Function> resolver) {
  JSObject* global = ObjectOf(context);
  if (JS::GetClass(global) != &kWatchedGlobalClass) return;
  JS::SetReservedSlot(global, kGlobalResolverSlot, ValueOf(resolver));
}

// Drops the resolver but keeps the record, silencing it with a null callback; the record's memory
// goes with the global.
void GlobalWatch::Clear(Local<Context> context) {
  JSObject* global = ObjectOf(context);
  if (JS::GetClass(global) != &kWatchedGlobalClass) return;
  JS::SetReservedSlot(global, kGlobalResolverSlot, JS::UndefinedValue());
  if (GlobalWatchRecord* record = WatchRecordOf(global)) record->callback = nullptr;
}

Local<Object> Context::Global() {
  JSObject* global = ObjectOf(this);
  // A vm context's global is reached through its window proxy.
  return NewLocal<Object>(ContextDataOf(global)->isolate,
                          JS::ObjectValue(*js::ToWindowProxyIfWindow(global)));
}

Isolate* Context::GetIsolate() { return ApiOf(ContextDataOf(ObjectOf(this))->isolate); }

// Pushes onto two stacks that must stay in step: the realm to go back to, and the entered global.
// Each Enter needs its own Exit.
void Context::Enter() {
  JSObject* global = ObjectOf(this);
  IsolateImpl* impl = ContextDataOf(global)->isolate;
  impl->saved_realms.push_back(JS::EnterRealm(impl->cx, global));
  impl->roots->get().entered_contexts.push_back(global);
}

void Context::Exit() {
  JSObject* global = ObjectOf(this);
  IsolateImpl* impl = ContextDataOf(global)->isolate;
  auto& entered = impl->roots->get().entered_contexts;
  // Contexts must be left in reverse order. After entering A and then B, exiting A first fails
  // here; otherwise it would restore the realm saved for B.
  V8ADAPTER_CHECK(!entered.empty() && entered.back() == global);
  JS::LeaveRealm(impl->cx, impl->saved_realms.back());
  impl->saved_realms.pop_back();
  entered.pop_back();
}

// Counts slots, not values set: storing only index 5 in an empty vector makes this 6.
uint32_t Context::GetNumberOfEmbedderDataFields() {
  return static_cast<uint32_t>(ContextDataOf(ObjectOf(this))->embedder_data.size());
}

// An index out of range reads as undefined and, unlike a write, does not grow the vector.
Local<Value> Context::GetEmbedderData(int index) {
  ContextData* data = ContextDataOf(ObjectOf(this));
  JS::Value value = JS::UndefinedValue();
  if (index >= 0 && static_cast<size_t>(index) < data->embedder_data.size())
    value = data->embedder_data[index].get();
  return NewLocal<Value>(data->isolate, value);
}

namespace {

// Grows the vector to reach index: with one slot in use, index 3 makes four, and slots 1 and 2
// read as undefined. The reference holds only until the next growth, so assign through it at once.
JS::Heap<JS::Value>& EmbedderSlot(ContextData* data, int index) {
  V8ADAPTER_CHECK(index >= 0);
  if (static_cast<size_t>(index) >= data->embedder_data.size())
    data->embedder_data.resize(static_cast<size_t>(index) + 1);
  return data->embedder_data[index];
}

}  // namespace

void Context::SetEmbedderData(int index, Local<Value> value) {
  EmbedderSlot(ContextDataOf(ObjectOf(this)), index) = ValueOf(value);
}

// Null for an index out of range or a slot never set. Any other slot must have been written by
// SetAlignedPointerInEmbedderData, since toPrivate is valid only on a private value.
void* Context::GetAlignedPointerFromEmbedderData(int index) {
  ContextData* data = ContextDataOf(ObjectOf(this));
  if (index < 0 || static_cast<size_t>(index) >= data->embedder_data.size()) return nullptr;
  JS::Value value = data->embedder_data[index].get();
  return value.isUndefined() ? nullptr : value.toPrivate();
}

void Context::SetAlignedPointerInEmbedderData(int index, void* value) {
  // The lowest bit must be clear: 0x1000 passes, 0x1001 does not.
  V8ADAPTER_CHECK((reinterpret_cast<uintptr_t>(value) & 1) == 0);
  // Null is stored as undefined, which the getter turns back into null.
  EmbedderSlot(ContextDataOf(ObjectOf(this)), index) =
      value == nullptr ? JS::UndefinedValue() : JS::PrivateValue(value);
}

// Overrides, for this context alone, the process-wide default that NewGlobalObject copied in.
void Context::AllowCodeGenerationFromStrings(bool allow) {
  ContextDataOf(ObjectOf(this))->allow_code_generation = allow;
}

bool Context::IsCodeGenerationFromStringsAllowed() const {
  return ContextDataOf(ObjectOf(this))->allow_code_generation;
}

void Context::SetErrorMessageForCodeGenerationFromStrings(Local<String> message) {
  ContextDataOf(ObjectOf(this))->code_generation_error_message = ValueOf(message);
}

void Context::SetErrorMessageForWasmCodeGeneration(Local<String> message) {
  ContextDataOf(ObjectOf(this))->wasm_code_generation_error_message = ValueOf(message);
}

void Context::SetSecurityToken(Local<Value> token) {
  ContextDataOf(ObjectOf(this))->security_token = ValueOf(token);
}

// The default is represented by undefined, so GetSecurityToken then returns a handle to undefined,
// not an empty one.
void Context::UseDefaultSecurityToken() {
  ContextDataOf(ObjectOf(this))->security_token = JS::UndefinedValue();
}

Local<Value> Context::GetSecurityToken() {
  ContextData* data = ContextDataOf(ObjectOf(this));
  return NewLocal<Value>(data->isolate, data->security_token.get());
}

}  // namespace v8
