/*
 * Wraps engine modules in script objects, so that the JavaScript loader can compile, link,
 * instantiate and evaluate them, and routes the engine's own questions (resolve a request, run
 * import(), fill import.meta) back to the loader. New() compiles source text or creates a
 * synthetic module and registers the record in a per-thread table, through which callbacks that
 * receive a bare module find its record again. A source text module then goes through Link(),
 * Instantiate() and Evaluate() or EvaluateSync(), in that order: Link() stores the targets by
 * request index and the resolve callbacks look them up there. The callbacks that script registers
 * are kept on the realm, while the hooks that call them are set on the isolate. The rest reports
 * top-level awaits that are still pending and registers the binding.
 */
#include "vorn_module_wrap.h"

#include <tuple>
#include <unordered_map>

#include "base_object-inl.h"
#include "compile_cache.h"
#include "env-inl.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_contextify_context.h"
#include "vorn_errors.h"
#include "vorn_options.h"
#include "vorn_realm.h"
#include "vorn_watchdog.h"

namespace vorn::loader {

using v8::Array;
using v8::Context;
using v8::EscapableHandleScope;
using v8::FixedArray;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Module;
using v8::ModuleRequest;
using v8::Object;
using v8::ObjectTemplate;
using v8::Promise;
using v8::ScriptCompiler;
using v8::ScriptOrigin;
using v8::String;
using v8::Symbol;
using v8::TryCatch;
using v8::Value;

namespace {

// Records by the identity hash of their module, per environment. Several
// records may share a hash; lookups compare the module itself.
using RecordMap = std::unordered_multimap<int32_t, ModuleWrap*>;
// Holds bare pointers and owns nothing: the constructor adds a record and the destructor takes it
// out again, so an entry lives as long as its record.
thread_local std::unordered_map<Environment*, RecordMap> records_by_env;

// Creates the environment's map when there is none yet. Only the constructor goes through here;
// lookups and the destructor use find(), so that a mere question leaves no empty map behind.
RecordMap& RecordsOf(Environment* env) { return records_by_env[env]; }

// While open, an uncaught exception does not abort the process even under
// --abort-on-uncaught-exception: compile probes are expected to fail.
class NoAbortScope {
 public:
  // The scopes are counted, not flagged, so they nest: the environment is back to its earlier
  // state only when the outermost one closes.
  explicit NoAbortScope(Environment* env) : env_(env) {
    env_->add_should_not_abort_scope(1);
  }
  ~NoAbortScope() { env_->add_should_not_abort_scope(-1); }
  // A copy would take 1 off the count twice for a single addition, so copying is ruled out.
  NoAbortScope(const NoAbortScope&) = delete;
  NoAbortScope& operator=(const NoAbortScope&) = delete;

 private:
  Environment* env_;
};

// Guards GetNamespace() and HasAsyncGraphGetter(): the engine can answer neither the namespace nor
// the async question before the graph is instantiated, so both throw an ordinary error first.
bool IsNotInstantiated(Local<Module> module) {
  Module::Status status = module->GetStatus();
  return status == Module::kUninstantiated || status == Module::kInstantiating;
}

}  // namespace

// Gives script the same numbers that CreatePerContextProperties() publishes as kSourcePhase,
// kDeferPhase and kEvaluationPhase. The switch has no default, so a phase added to the enum needs
// its own case here or it ends in UNREACHABLE().
int to_phase_constant(v8::ModuleImportPhase phase) {
  switch (phase) {
    case v8::ModuleImportPhase::kSource:
      return kSourcePhase;
    case v8::ModuleImportPhase::kDefer:
      return kDeferPhase;
    case v8::ModuleImportPhase::kEvaluation:
      return kEvaluationPhase;
  }
  UNREACHABLE();
}

// Turns the engine's flat attribute list into an object. The stride differs by source: static
// requests pass 3 entries per attribute, dynamic import() passes 2, with key and value first in
// both. With stride 3 and 6 entries, the pairs are read at 0/1 and 3/4, and entries 2 and 5 are
// skipped. No attributes give an empty object.
Local<Object> createImportAttributesContainer(Realm* realm, Isolate* isolate,
                                              Local<FixedArray> raw_attributes,
                                              int elements_per_attribute) {
  // A wrong stride would pair keys with the wrong entries, so a length that does not divide evenly
  // aborts.
  CHECK_EQ(raw_attributes->Length() % elements_per_attribute, 0);
  Local<Context> context = realm->context();
  // The null prototype keeps inherited names such as toString from looking like attributes.
  Local<Object> attributes = Object::New(isolate, v8::Null(isolate), nullptr,
                                         nullptr, 0);
  for (int i = 0; i < raw_attributes->Length(); i += elements_per_attribute) {
    Local<String> key = raw_attributes->Get(context, i).As<String>();
    Local<Value> value = raw_attributes->Get(context, i + 1).As<Value>();
    attributes->Set(context, key, value).Check();
  }
  // Frozen because this object reaches user code, which must not change the attributes the loader
  // goes on to read.
  attributes->SetIntegrityLevel(context, v8::IntegrityLevel::kFrozen).Check();
  return attributes;
}

// Builds the key under which Link() recognises two requests for the same thing. It copies
// specifier and attributes into std::string, so the key holds no engine handles, and computes the
// hash once here. Takes the 3-entry layout of static requests only.
ModuleCacheKey ModuleCacheKey::From(Local<Context> context,
                                    Local<String> specifier,
                                    Local<FixedArray> raw_attributes) {
  Isolate* isolate = context->GetIsolate();
  constexpr int kEntries = 3;
  CHECK_EQ(raw_attributes->Length() % kEntries, 0);
  ModuleCacheKey key;
  key.specifier = Utf8Value(isolate, specifier).ToString();
  uint64_t h1 = static_cast<uint64_t>(
      static_cast<int64_t>(specifier->GetIdentityHash()));
  uint64_t h2 = 0;
  for (int i = 0; i < raw_attributes->Length(); i += kEntries) {
    Local<String> k = raw_attributes->Get(context, i).As<String>();
    Local<String> v = raw_attributes->Get(context, i + 1).As<String>();
    key.import_attributes.emplace_back(Utf8Value(isolate, k).ToString(),
                                       Utf8Value(isolate, v).ToString());
    // XOR makes the result independent of the order of the attributes. Different keys may still
    // end up with the same hash, so it narrows a search and proves nothing about equality.
    h2 ^= static_cast<uint64_t>(static_cast<int64_t>(
        k->GetIdentityHash() ^ v->GetIdentityHash()));
  }
  // The shift sets the attribute part apart from the specifier part. For a specifier hash of 10
  // and one attribute whose key and value hash to 5 and 3, h2 is 5 ^ 3 = 6, shifted to 12, and the
  // result is 10 ^ 12 = 6.
  key.hash = h1 ^ (h2 << 1);
  return key;
}

// Text for the mismatch error in Link(). A specifier ./a.json with the attribute type json gives
// ModuleCacheKey("./a.json", {type: json}); without attributes the braces are left out.
std::string ModuleCacheKey::ToString() const {
  std::string out = "ModuleCacheKey(\"" + specifier + "\"";
  if (!import_attributes.empty()) {
    out += ", {";
    bool first = true;
    for (const auto& [k, v] : import_attributes) {
      if (!first) out += ", ";
      first = false;
      out += k + ": " + v;
    }
    out += "}";
  }
  return out + ")";
}

// Takes a module that is already compiled, and registers the record so that GetFromModule() can
// find it. The slots of the script object carry what the garbage collector must see: the module,
// the evaluation steps, an object of the module's context and, after Link(), the linked wrappers.
ModuleWrap::ModuleWrap(Realm* realm, Local<Object> object, Local<Module> module,
                       Local<String> url, Local<Object> context_object,
                       Local<Value> synthetic_evaluation_step)
    : BaseObject(realm, object),
      module_url_(Utf8Value(realm->isolate(), url).ToString()),
      module_(realm->isolate(), module),
      identity_hash_(module->GetIdentityHash()) {
  Isolate* isolate = realm->isolate();
  RecordsOf(env()).emplace(identity_hash_, this);
  // This slot is what keeps the module alive, since module_ is made weak below.
  object->SetInternalField(kModuleRecordSlot, module);
  // Undefined marks the source object as not set; SetModuleSourceObject() and the readers of the
  // slot test for exactly that.
  object->SetInternalField(kModuleSourceObjectSlot, v8::Undefined(isolate));
  object->SetInternalField(kSyntheticStepsSlot, synthetic_evaluation_step);
  object->SetInternalField(kContextHolderSlot, context_object);
  object->SetInternalField(kLinkedArraySlot, v8::Undefined(isolate));
  // A synthetic module requests no other modules, so there is nothing to link and Instantiate()
  // may be called on it at once.
  if (!synthetic_evaluation_step->IsUndefined()) {
    synthetic_ = true;
    is_linked_ = true;
  }
  // From here the script object decides the lifetime of the record. Were module_ left strong, it
  // would be a root that holds the module for as long as the record exists, and anything the
  // module refers to with it.
  MakeWeak();
  module_.SetWeak();
}

// Removes this record from the table, so that no callback finds a dangling pointer. The hash comes
// from identity_hash_ and not from the module, because the weak module_ may already be empty by
// now.
ModuleWrap::~ModuleWrap() {
  auto env_it = records_by_env.find(env());
  if (env_it == records_by_env.end()) return;
  RecordMap& map = env_it->second;
  auto range = map.equal_range(identity_hash_);
  for (auto it = range.first; it != range.second; ++it) {
    // Other records can share the hash, so only the entry that points to this record is erased;
    // the break is needed because erase() invalidates the iterator.
    if (it->second == this) {
      map.erase(it);
      break;
    }
  }
  // Dropping the empty map leaves no key behind for an environment that has no records left.
  if (map.empty()) records_by_env.erase(env_it);
}

// The slot cannot name a context directly, so New() stores an object created in the module's
// context and the way back leads through that object's creation context. This may be a script
// context other than the realm's own.
Local<Context> ModuleWrap::context() const {
  Local<Value> holder = object()->GetInternalField(kContextHolderSlot).As<Value>();
  CHECK(holder->IsObject());
  return holder.As<Object>()->GetCreationContextChecked();
}

// Returns null for a module that has no record in this environment, and callers must allow for
// that. The hash finds the candidates and the handle comparison picks the right one among them.
ModuleWrap* ModuleWrap::GetFromModule(Environment* env, Local<Module> module) {
  auto env_it = records_by_env.find(env);
  if (env_it == records_by_env.end()) return nullptr;
  auto range = env_it->second.equal_range(module->GetIdentityHash());
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second->module_ == module) return it->second;
  }
  return nullptr;
}

// Puts the id symbol in the last of 9 entries. ImportModuleDynamicallyWithPhase() recognises the
// array by its length of 9 and reads index 8, so length and position must change in both places
// together.
Local<v8::Data> ModuleWrap::GetHostDefinedOptions(Isolate* isolate,
                                                  Local<Symbol> symbol) {
  // The engine has no primitive arrays; a plain 9-entry array carries the
  // same layout and the adapter hands it back unchanged.
  constexpr int kLength = 9;
  Local<Value> entries[kLength];
  for (int i = 0; i < kLength - 1; i++) entries[i] = v8::Undefined(isolate);
  entries[kLength - 1] = symbol;
  return Array::New(isolate, entries, kLength);
}

// Compiles source text, with user_cached_data in one of three states: no value lets the on-disk
// compile cache take part, a null pointer compiles without any cached data, and a pointer offers
// the caller's data. On failure the result is empty and the exception is left pending for the
// caller's TryCatch.
MaybeLocal<Module> ModuleWrap::CompileSourceTextModule(
    Realm* realm, Local<String> source, Local<String> url, int line_offset,
    int column_offset, Local<v8::Data> host_defined_options,
    std::optional<ScriptCompiler::CachedData*> user_cached_data,
    bool* cache_rejected_out) {
  Isolate* isolate = realm->isolate();
  EscapableHandleScope scope(isolate);
  // Of the boolean flags, the first marks the script as shared across origins and the last one
  // makes it a module; without the last, the engine would refuse to compile it as one.
  ScriptOrigin origin(url, line_offset, column_offset, true, -1,
                      Local<Value>(), false, false, true,
                      host_defined_options);
  ScriptCompiler::CachedData* cached_data =
      user_cached_data.has_value() ? user_cached_data.value() : nullptr;
  // Without caller data the on-disk compile cache offers what it holds.
  CompileCacheHandler* cache = realm->env()->compile_cache_handler();
  CompileCacheEntry* cache_entry = nullptr;
  if (!user_cached_data.has_value() && cache != nullptr) {
    // A null entry means the cache takes no part in this compilation; an entry without data is a
    // miss, which still goes to MaybeSave() below.
    cache_entry = cache->GetOrInsert(source, url, CachedCodeType::kESM);
    if (cache_entry != nullptr && cache_entry->cache != nullptr)
      cached_data = cache_entry->CopyCache();
  }
  ScriptCompiler::Source source_obj(source, origin, cached_data);
  // The option must match the data: consuming a code cache is asked for only when there is one.
  ScriptCompiler::CompileOptions options =
      cached_data == nullptr ? ScriptCompiler::kNoCompileOptions
                             : ScriptCompiler::kConsumeCodeCache;
  Local<Module> module;
  if (!ScriptCompiler::CompileModule(isolate, &source_obj, options)
           .ToLocal(&module)) {
    return {};
  }
  // The engine sets the rejected flag while compiling, so it is read only now. A rejected cache is
  // no failure in itself, as the module has then been compiled from its source.
  const bool rejected =
      cached_data != nullptr && source_obj.GetCachedData()->rejected;
  if (cache_entry != nullptr) {
    // A rejection of the on-disk cache's data is reported to the cache and not to the caller, who
    // offered nothing; cache_rejected_out is written only for data the caller passed in.
    cache->MaybeSave(cache_entry, module, rejected);
  } else if (cached_data != nullptr && cache_rejected_out != nullptr) {
    *cache_rejected_out = rejected;
  }
  return scope.Escape(module);
}

// new ModuleWrap(url, context, source, lineOffset, columnOffset, idSymbol |
//                cachedData)
// new ModuleWrap(url, context, exportNames, evaluationSteps[, cjsModule])
void ModuleWrap::New(const FunctionCallbackInfo<Value>& args) {
  // Called without new there would be no fresh object with internal fields to attach the record
  // to.
  if (!args.IsConstructCall()) {
    THROW_ERR_CONSTRUCT_CALL_REQUIRED(args.GetIsolate(),
                                      "Cannot call constructor without `new`");
    return;
  }
  // The CHECKs on arguments here abort the process: the internal loader is expected to pass the
  // right types, so a mismatch is a bug in it and not a user error.
  CHECK_GE(args.Length(), 3);
  Realm* realm = Realm::GetCurrent(args);
  Environment* env = realm->env();
  Isolate* isolate = args.GetIsolate();
  Local<Object> that = args.This();

  CHECK(args[0]->IsString());
  Local<String> url = args[0].As<String>();

  Local<Context> context;
  if (args[1]->IsUndefined()) {
    // Without an explicit context the module belongs to the context in which the wrapper object
    // itself was created.
    context = that->GetCreationContextChecked();
  } else {
    CHECK(args[1]->IsObject());
    contextify::ContextifyContext* script_context =
        contextify::ContextifyContext::ContextFromContextifiedSandbox(
            env, args[1].As<Object>());
    // An object that was never made into a script context aborts here instead of falling back to
    // another context.
    CHECK_NOT_NULL(script_context);
    context = script_context->context();
  }

  Local<Array> export_names_arr;
  Local<Value> synthetic_steps = v8::Undefined(isolate);
  Local<Symbol> id_symbol;
  // The type of the third argument picks the form of the call: an array of export names makes a
  // synthetic module, a string is source text.
  bool synthetic = args[2]->IsArray();
  if (synthetic) {
    export_names_arr = args[2].As<Array>();
    CHECK(args[3]->IsFunction());
    synthetic_steps = args[3];
  } else {
    CHECK(args[2]->IsString());
    CHECK(args[3]->IsNumber());
    CHECK(args[4]->IsNumber());
    if (args[5]->IsSymbol()) {
      id_symbol = args[5].As<Symbol>();
    } else {
      // Reached for undefined as well as for cached data in the sixth argument. The new symbol is
      // unique even when two modules have the same URL; the URL is only its description.
      id_symbol = Symbol::New(isolate, url);
    }
    // The id goes onto the wrapper as a private property, where
    // HostInitializeImportMetaObjectCallback() reads it. The same symbol goes into the options
    // array for import(). Synthetic modules get neither.
    if (that->SetPrivate(context, env->isolate_data()->host_defined_option_symbol(), id_symbol)
            .IsNothing()) {
      return;
    }
  }

  NoAbortScope no_abort(env);
  // From here on a failure is caught by this object and would be lost when it goes out of scope,
  // so each early return below has to call ReThrow() first.
  TryCatch try_catch(isolate);
  Context::Scope context_scope(context);
  Local<Module> module;

  if (synthetic) {
    std::vector<Local<String>> names;
    uint32_t length = export_names_arr->Length();
    for (uint32_t i = 0; i < length; i++) {
      Local<Value> name;
      // Reading an element can run script, a getter for instance, and so can throw.
      if (!export_names_arr->Get(context, i).ToLocal(&name)) {
        try_catch.ReThrow();
        return;
      }
      CHECK(name->IsString());
      names.push_back(name.As<String>());
    }
    // The export names are fixed at creation; their values come later, through
    // SetSyntheticExport(), usually from within the evaluation steps.
    module = Module::CreateSyntheticModule(
        isolate, url, v8::MemorySpan<const Local<String>>(names.data(), names.size()),
        SyntheticModuleEvaluationStepsCallback);
  } else {
    Local<String> source_text = args[2].As<String>();
    int line_offset = args[3].As<Integer>()->Value();
    int column_offset = args[4].As<Integer>()->Value();
    std::optional<ScriptCompiler::CachedData*> user_cached_data;
    // A module with an id of its own gets a null pointer here, not an empty optional: that turns
    // the on-disk compile cache off for it. Only modules with the default loader's symbol keep the
    // optional empty.
    if (id_symbol != env->isolate_data()->source_text_module_default_hdo()) {
      user_cached_data = nullptr;
    }
    // A view in the sixth argument means the id was freshly made above, so this replaces the null
    // pointer just set.
    if (args[5]->IsArrayBufferView()) {
      Local<v8::ArrayBufferView> view = args[5].As<v8::ArrayBufferView>();
      // A view may begin in the middle of its buffer. With a byte offset of 16, the data starts 16
      // bytes past the start of the buffer.
      uint8_t* data =
          static_cast<uint8_t*>(view->Buffer()->Data()) + view->ByteOffset();
      // BufferNotOwned leaves the bytes with the view; the CachedData object itself passes to
      // ScriptCompiler::Source, which deletes it, so there is no delete here.
      user_cached_data = new ScriptCompiler::CachedData(
          data, static_cast<int>(view->ByteLength()),
          ScriptCompiler::CachedData::BufferNotOwned);
    }
    bool cache_rejected = false;
    // Taken before compiling, because the object behind the pointer belongs to the source by then
    // and is gone afterwards.
    bool offered = user_cached_data.has_value() && *user_cached_data != nullptr;
    // The default loader's modules of the realm share one options array:
    // it is read, never written.
    Local<v8::Data> host_options;
    // An empty optional means the id is the default loader's symbol, so one array with that symbol
    // fits all such modules. Modules of another context or with an id of their own need their own
    // array.
    if (!user_cached_data.has_value() && context == realm->context()) {
      Local<Array> shared = realm->module_default_host_defined_options();
      if (shared.IsEmpty()) {
        shared = GetHostDefinedOptions(isolate, id_symbol).As<Array>();
        // The first such module creates the array and stores it on the realm; later ones find it
        // there.
        realm->set_module_default_host_defined_options(shared);
      }
      host_options = shared;
    } else {
      host_options = GetHostDefinedOptions(isolate, id_symbol);
    }
    if (!CompileSourceTextModule(realm, source_text, url, line_offset,
                                 column_offset, host_options, user_cached_data,
                                 &cache_rejected)
             .ToLocal(&module)) {
      // A termination is not rethrown: it is not an exception that script could catch, and the
      // engine carries on unwinding by itself.
      if (try_catch.HasCaught() && !try_catch.HasTerminated()) {
        try_catch.ReThrow();
      }
      return;
    }
    // The module did compile from source, but a caller who supplied data is told that it was of no
    // use. Thrown inside the TryCatch, the error needs ReThrow() to reach the caller.
    if (offered && cache_rejected) {
      isolate->ThrowException(ERR_VM_MODULE_CACHED_DATA_REJECTED(isolate));
      try_catch.ReThrow();
      return;
    }
    Local<v8::UnboundModuleScript> unbound = module->GetUnboundModuleScript();
    // The || chain stops at the first property that cannot be set, so no further call is made
    // while an exception is pending.
    if (that->Set(context, env->isolate_data()->has_top_level_await_string(),
                  v8::Boolean::New(isolate, module->HasTopLevelAwait()))
            .IsNothing() ||
        that->Set(context, env->isolate_data()->source_url_string(),
                  unbound->GetSourceURL())
            .IsNothing() ||
        that->Set(context, env->isolate_data()->source_map_url_string(),
                  unbound->GetSourceMappingURL())
            .IsNothing()) {
      try_catch.ReThrow();
      return;
    }
  }

  // Set for both kinds of module, so that script can tell them apart without asking the native
  // side.
  if (that->Set(context, env->isolate_data()->synthetic_string(),
                v8::Boolean::New(isolate, synthetic))
          .IsNothing() ||
      that->Set(context, env->isolate_data()->url_string(), url).IsNothing()) {
    try_catch.ReThrow();
    return;
  }
  // The test for synthetic comes first because the fifth argument means something else in the
  // source text form, where it is the column offset.
  if (synthetic && args[4]->IsObject() &&
      that->Set(context, env->isolate_data()->imported_cjs_symbol(), args[4]).IsNothing()) {
    try_catch.ReThrow();
    return;
  }
  // Comes last, so that none of the failures above leaves a record in the table. The pointer is
  // not kept: the record is tied to the script object and made weak in its constructor.
  new ModuleWrap(realm, that, module, url, context->GetExtrasBindingObject(),
                 synthetic_steps);
  args.GetReturnValue().Set(that);
}

// Takes an array with one wrapper for each module request, in the order GetModuleRequests()
// returns them. The index is the only link between a request and its target, and ResolveModule()
// relies on it later.
void ModuleWrap::Link(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  Realm* realm = Realm::GetCurrent(args);
  ModuleWrap* obj = BaseObject::FromJSObject<ModuleWrap>(args.This());
  if (obj == nullptr) return;
  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsArray());
  Local<Array> modules = args[0].As<Array>();
  Local<Context> context = realm->context();
  Local<Module> module = obj->module_.Get(isolate);
  Local<FixedArray> requests = module->GetModuleRequests();
  // A missing or extra entry would shift the targets against the requests, so the lengths must be
  // equal.
  CHECK_EQ(static_cast<int>(modules->Length()), requests->Length());

  // The elements are read once, up front: reading may run script, and the comparisons below must
  // see the same values that end up as targets.
  std::vector<Local<Value>> elements;
  for (uint32_t i = 0; i < modules->Length(); i++) {
    Local<Value> element;
    if (!modules->Get(context, i).ToLocal(&element)) return;
    elements.push_back(element);
  }

  std::unordered_map<ModuleCacheKey, int, ModuleCacheKey::Hash> first_index;
  std::vector<ModuleWrap*> targets;
  const int count = requests->Length();
  for (int i = 0; i < count; i++) {
    // A single request has no other to agree with.
    if (count > 1) {
      Local<ModuleRequest> request = requests->Get(context, i).As<ModuleRequest>();
      ModuleCacheKey key = ModuleCacheKey::From(context, request->GetSpecifier(),
                                                request->GetImportAttributes());
      // try_emplace() keeps the first index for a key. For requests a, b, a linked to X, Y, Z,
      // index 2 finds index 0; X and Z differ, so the call throws and names both indices. With X
      // in both places the loop goes on.
      auto [it, inserted] = first_index.try_emplace(key, i);
      if (!inserted && !elements[i]->StrictEquals(elements[it->second])) {
        THROW_ERR_MODULE_LINK_MISMATCH(
            isolate,
            "Module request '%s' at index %d must be linked to the same "
            "module requested at index %d",
            key.ToString(), i, it->second);
        return;
      }
    }
    CHECK(elements[i]->IsObject());
    ModuleWrap* target = BaseObject::FromJSObject<ModuleWrap>(elements[i]);
    CHECK_NOT_NULL(target);
    targets.push_back(target);
  }
  // request_targets_ holds bare pointers, so the array is kept in a slot, where the wrappers it
  // contains stay reachable for the garbage collector. All three updates come after the checks: a
  // Link() that throws leaves the record as it was.
  args.This()->SetInternalField(kLinkedArraySlot, modules);
  obj->request_targets_ = std::move(targets);
  obj->is_linked_ = true;
}

// Returns one object per request with specifier, attributes and phase. The order is the engine's,
// and Link() expects its array in that same order.
void ModuleWrap::GetModuleRequests(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  Realm* realm = Realm::GetCurrent(args);
  ModuleWrap* obj = BaseObject::FromJSObject<ModuleWrap>(args.This());
  if (obj == nullptr) return;
  Local<Context> context = realm->context();
  Local<Module> module = obj->module_.Get(isolate);
  Local<FixedArray> requests = module->GetModuleRequests();
  std::vector<Local<Value>> result;
  IsolateData* isolate_data = realm->isolate_data();
  Local<v8::Name> names[] = {isolate_data->specifier_string(),
                             isolate_data->attributes_string(),
                             isolate_data->phase_string()};
  for (int i = 0; i < requests->Length(); i++) {
    Local<ModuleRequest> request = requests->Get(context, i).As<ModuleRequest>();
    // The values line up by position with names above, so a new property needs an entry in both
    // and a higher count in Object::New().
    Local<Value> values[] = {
        request->GetSpecifier(),
        createImportAttributesContainer(realm, isolate,
                                        request->GetImportAttributes(), 3),
        Integer::New(isolate, to_phase_constant(request->GetPhase()))};
    // Only the loaders read an entry (its attributes object, which does reach
    // user code, is frozen), so the entry itself is left unfrozen.
    result.push_back(Object::New(isolate, v8::Null(isolate), names, values, 3));
  }
  args.GetReturnValue().Set(Array::New(isolate, result.data(), result.size()));
}

// The specifiers alone, or undefined when a request has attributes: most
// modules have none, and the loader then needs no entry objects.
void ModuleWrap::GetModuleRequestSpecifiers(
    const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  Realm* realm = Realm::GetCurrent(args);
  ModuleWrap* obj = BaseObject::FromJSObject<ModuleWrap>(args.This());
  if (obj == nullptr) return;
  Local<Context> context = realm->context();
  Local<FixedArray> requests = obj->module_.Get(isolate)->GetModuleRequests();
  std::vector<Local<Value>> specifiers;
  specifiers.reserve(requests->Length());
  for (int i = 0; i < requests->Length(); i++) {
    Local<ModuleRequest> request =
        requests->Get(context, i).As<ModuleRequest>();
    // Leaving without a return value gives script undefined, the sign to call getModuleRequests()
    // instead. The specifiers collected so far are dropped.
    if (request->GetImportAttributes()->Length() != 0) return;
    specifiers.push_back(request->GetSpecifier());
  }
  args.GetReturnValue().Set(
      Array::New(isolate, specifiers.data(), specifiers.size()));
}

// Shared by the two resolve callbacks the engine calls during instantiation. It finds the record
// of the referrer and picks the target by request index. A null result means that an exception has
// been thrown, which the callbacks pass on as an empty value.
ModuleWrap* ModuleWrap::ResolveModule(Local<Context> context,
                                      size_t module_request_index,
                                      Local<Module> referrer) {
  Isolate* isolate = context->GetIsolate();
  Environment* env = Environment::GetCurrent(context);
  if (env == nullptr) {
    THROW_ERR_EXECUTION_ENVIRONMENT_NOT_AVAILABLE(isolate);
    return nullptr;
  }
  ModuleWrap* dependent = GetFromModule(env, referrer);
  if (dependent == nullptr || !dependent->is_linked_) {
    Local<FixedArray> requests = referrer->GetModuleRequests();
    std::string specifier;
    // The specifier only serves the error message, so an index out of range leaves it empty
    // instead of failing on the way to the real error.
    if (static_cast<int>(module_request_index) < requests->Length()) {
      specifier = Utf8Value(isolate, requests->Get(context, module_request_index)
                                         .As<ModuleRequest>()
                                         ->GetSpecifier())
                      .ToString();
    }
    if (dependent == nullptr) {
      THROW_ERR_VM_MODULE_LINK_FAILURE(
          isolate, "request for '%s' is from invalid module", specifier);
    } else {
      THROW_ERR_VM_MODULE_LINK_FAILURE(
          isolate,
          "request for '%s' can not be resolved on module '%s' that is not "
          "linked",
          specifier, dependent->module_url_);
    }
    return nullptr;
  }
  // A linked record that is asked to resolve a request must have targets. The string literal is
  // always true and is there to appear in the message when the check fails.
  CHECK(!dependent->request_targets_.empty() &&
        "resolution callback invoked for a module without linked requests");
  CHECK_LT(module_request_index, dependent->request_targets_.size());
  return dependent->request_targets_[module_request_index];
}

MaybeLocal<Module> ModuleWrap::ResolveModuleCallback(
    Local<Context> context, size_t module_request_index, Local<Module> referrer) {
  ModuleWrap* target = ResolveModule(context, module_request_index, referrer);
  if (target == nullptr) return {};
  return target->module_.Get(context->GetIsolate());
}

// For source phase imports the engine wants an object that stands for the module's source, not the
// module. The target must therefore have been given one through SetModuleSourceObject() before
// instantiation.
MaybeLocal<Object> ModuleWrap::ResolveSourceCallback(
    Local<Context> context, size_t module_request_index, Local<Module> referrer) {
  Isolate* isolate = context->GetIsolate();
  ModuleWrap* target = ResolveModule(context, module_request_index, referrer);
  if (target == nullptr) return {};
  Local<Value> source =
      target->object()->GetInternalField(kModuleSourceObjectSlot).As<Value>();
  if (source->IsUndefined()) {
    THROW_ERR_SOURCE_PHASE_NOT_DEFINED(
        isolate, "Source phase import object is not defined for module '%s'",
        target->module_url_);
    return {};
  }
  CHECK(source->IsObject());
  return source.As<Object>();
}

// Links the whole graph in the engine, which calls back into ResolveModuleCallback() for each
// request. The modules this one depends on must have been linked too, otherwise ResolveModule()
// throws on their behalf.
void ModuleWrap::Instantiate(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  ModuleWrap* obj = BaseObject::FromJSObject<ModuleWrap>(args.This());
  if (obj == nullptr) return;
  if (!obj->is_linked_) {
    THROW_ERR_VM_MODULE_LINK_FAILURE(isolate, "module is not linked");
    return;
  }
  Local<Context> context = obj->context();
  Local<Module> module = obj->module_.Get(isolate);
  TryCatch try_catch(isolate);
  // The TryCatch would swallow the resolve error or the engine's own error, such as a missing
  // export, so it is thrown again; a termination is left alone.
  if (module
          ->InstantiateModule(context, ResolveModuleCallback,
                              ResolveSourceCallback)
          .IsNothing() &&
      try_catch.HasCaught() && !try_catch.HasTerminated()) {
    try_catch.ReThrow();
  }
}

// Evaluates under a time limit and, if asked, with interruption by SIGINT, and returns the
// engine's promise. Unlike EvaluateSync() it allows graphs with top-level await, so the promise
// may still be pending.
void ModuleWrap::Evaluate(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  Realm* realm = Realm::GetCurrent(args);
  ModuleWrap* obj = BaseObject::FromJSObject<ModuleWrap>(args.This());
  if (obj == nullptr) return;
  CHECK_EQ(args.Length(), 2);
  CHECK(args[0]->IsNumber());
  CHECK(args[1]->IsBoolean());
  int64_t timeout;
  if (!args[0]->IntegerValue(realm->context()).To(&timeout)) return;
  const bool break_on_sigint = args[1]->IsTrue();
  Environment* env = realm->env();
  Local<Context> context = obj->context();
  Local<Module> module = obj->module_.Get(isolate);
  NoAbortScope no_abort(env);
  TryCatch try_catch(isolate);
  MaybeLocal<Value> result;
  // When this returns true the method ends without setting a result or rethrowing anything itself;
  // the code after it deals only with runs that stayed within their bounds.
  bool bounded =
      RunWithinExecutionBounds(env, &try_catch, timeout, break_on_sigint, [&] {
        result = module->Evaluate(context);
        // A module of a script context with its own microtask queue: its
        // promise jobs run now, still under the watchdogs, and the caller gets
        // a promise of its own context.
        v8::MicrotaskQueue* queue = nullptr;
        // Only a module of another context can have a separate microtask queue; for the
        // environment's main context the lookup is skipped and queue stays null.
        if (context != env->context()) {
          auto* script_context = static_cast<contextify::ContextifyContext*>(
              context->GetAlignedPointerFromEmbedderData(
                  ContextEmbedderIndex::kContextifyContext));
          if (script_context != nullptr)
            queue = script_context->microtask_queue();
        }
        Local<Value> value;
        if (queue != nullptr && result.ToLocal(&value)) {
          // The resolver belongs to the caller's current context, and resolving it with the
          // module's promise makes it follow that one. This happens before the checkpoint, so that
          // jobs it adds to the separate queue run in that checkpoint.
          Local<Promise::Resolver> resolver;
          if (Promise::Resolver::New(isolate->GetCurrentContext())
                  .ToLocal(&resolver) &&
              resolver->Resolve(isolate->GetCurrentContext(), value).IsJust()) {
            result = resolver->GetPromise();
          }
          queue->PerformCheckpoint(isolate);
        }
      });
  if (bounded) return;
  // An empty result without an exception would leave nothing to report, so the two are checked to
  // go together.
  if (result.IsEmpty()) CHECK(try_catch.HasCaught());
  if (try_catch.HasCaught()) {
    if (!try_catch.HasTerminated()) try_catch.ReThrow();
    return;
  }
  args.GetReturnValue().Set(result.ToLocalChecked());
}

namespace {

// Throws the reason of a rejected promise (after telling the realm's
// rejection callback a handler now exists); Nothing when it threw.
v8::Maybe<void> ThrowIfPromiseRejected(Realm* realm, Local<Promise> promise) {
  Isolate* isolate = realm->isolate();
  // Pending and fulfilled promises both count as no error; a caller that needs a settled promise
  // must check the state itself.
  if (promise->State() != Promise::kRejected) return v8::JustVoid();
  Local<Context> context = realm->context();
  Local<Function> callback = realm->promise_reject_callback();
  if (!callback.IsEmpty()) {
    // The 1 is the engine's event number for a handler added after rejection. Without this notice
    // the rejection would still be listed as unhandled although its reason is thrown right here.
    Local<Value> argv[] = {Integer::New(isolate, 1), promise,
                           v8::Undefined(isolate)};
    // If the callback itself throws, its exception is the one left pending and the promise's
    // reason is not thrown on top of it.
    if (callback->Call(context, v8::Undefined(isolate), 3, argv).IsEmpty()) {
      return v8::Nothing<void>();
    }
  }
  isolate->ThrowException(promise->Result());
  return v8::Nothing<void>();
}

void ThrowIfPromiseRejectedBinding(const FunctionCallbackInfo<Value>& args) {
  // Anything other than a promise is ignored, so script may pass a result through without testing
  // it.
  if (!args[0]->IsPromise()) return;
  static_cast<void>(ThrowIfPromiseRejected(Realm::GetCurrent(args), args[0].As<Promise>()));
}

}  // namespace

// Evaluates a graph without top-level await and returns its namespace at once. The caller must
// rule out an async graph beforehand, since the CHECK below aborts on one that has not been
// rejected.
void ModuleWrap::EvaluateSync(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  Realm* realm = Realm::GetCurrent(args);
  ModuleWrap* obj = BaseObject::FromJSObject<ModuleWrap>(args.This());
  if (obj == nullptr) return;
  Local<Context> context = obj->context();
  Local<Module> module = obj->module_.Get(isolate);
  Local<Value> result;
  {
    // The inner block ends the TryCatch before ThrowIfPromiseRejected() runs; otherwise the reason
    // thrown there would be caught here and lost.
    TryCatch try_catch(isolate);
    if (!module->Evaluate(context).ToLocal(&result)) {
      if (try_catch.HasCaught() && !try_catch.HasTerminated()) {
        try_catch.ReThrow();
      }
      return;
    }
  }
  CHECK(result->IsPromise());
  Local<Promise> promise = result.As<Promise>();
  // An error in the module body arrives as a rejected promise and not as an empty result, so it is
  // turned into an exception before the state is checked.
  if (ThrowIfPromiseRejected(realm, promise).IsNothing()) return;
  CHECK(!obj->HasAsyncGraph());
  // Without a top-level await in the graph nothing can keep the promise pending, and rejection was
  // dealt with above, so only fulfilled is left.
  CHECK_EQ(promise->State(), Promise::kFulfilled);
  Local<Value> ns = module->GetModuleNamespace();
  if (ns.IsEmpty()) return;
  args.GetReturnValue().Set(ns);
}

// Gives a value to one of the export names passed to New(); a name that was not declared there
// makes the engine throw. Called on a source text module it aborts.
void ModuleWrap::SetSyntheticExport(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  ModuleWrap* obj = BaseObject::FromJSObject<ModuleWrap>(args.This());
  if (obj == nullptr) return;
  CHECK(obj->synthetic_);
  CHECK_EQ(args.Length(), 2);
  CHECK(args[0]->IsString());
  // Nothing follows: a failure stays pending and is thrown to the caller.
  std::ignore = obj->module_.Get(isolate)->SetSyntheticModuleExport(
      isolate, args[0].As<String>(), args[1]);
}

void ModuleWrap::SetModuleSourceObject(const FunctionCallbackInfo<Value>& args) {
  ModuleWrap* obj = BaseObject::FromJSObject<ModuleWrap>(args.This());
  if (obj == nullptr) return;
  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsObject());
  // The source object can be set once only: a second call finds the slot no longer undefined and
  // aborts.
  CHECK(args.This()
            ->GetInternalField(kModuleSourceObjectSlot)
            .As<Value>()
            ->IsUndefined());
  args.This()->SetInternalField(kModuleSourceObjectSlot, args[0]);
}

void ModuleWrap::GetModuleSourceObject(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  ModuleWrap* obj = BaseObject::FromJSObject<ModuleWrap>(args.This());
  if (obj == nullptr) return;
  CHECK_EQ(args.Length(), 0);
  Local<Value> source =
      args.This()->GetInternalField(kModuleSourceObjectSlot).As<Value>();
  // Throws the same error as ResolveSourceCallback(), so a missing source object looks alike to
  // script whether it is read directly or imported.
  if (source->IsUndefined()) {
    THROW_ERR_SOURCE_PHASE_NOT_DEFINED(
        isolate, "Source phase import object is not defined for module '%s'",
        obj->module_url_);
    return;
  }
  args.GetReturnValue().Set(source);
}

// Serialises the compiled code into a new Uint8Array, which can be handed to the constructor as
// cached data later. A synthetic module has no compiled source and aborts.
void ModuleWrap::CreateCachedData(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  ModuleWrap* obj = BaseObject::FromJSObject<ModuleWrap>(args.This());
  if (obj == nullptr) return;
  CHECK(!obj->synthetic_);
  Local<Module> module = obj->module_.Get(isolate);
  // The status values rise in order, so this allows uninstantiated, instantiating and instantiated
  // modules and aborts for those evaluating, evaluated or errored.
  CHECK_LT(module->GetStatus(), Module::kEvaluating);
  // The engine hands over ownership of the result, hence the unique_ptr. It may be null, which
  // gives an empty array.
  std::unique_ptr<ScriptCompiler::CachedData> cached(
      ScriptCompiler::CreateCodeCache(module->GetUnboundModuleScript()));
  size_t length = cached ? static_cast<size_t>(cached->length) : 0;
  Local<v8::ArrayBuffer> buffer = v8::ArrayBuffer::New(isolate, length);
  if (length > 0) memcpy(buffer->Data(), cached->data, length);
  args.GetReturnValue().Set(v8::Uint8Array::New(buffer, 0, length));
}

void ModuleWrap::GetNamespace(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  ModuleWrap* obj = BaseObject::FromJSObject<ModuleWrap>(args.This());
  if (obj == nullptr) return;
  Local<Module> module = obj->module_.Get(isolate);
  if (IsNotInstantiated(module)) {
    THROW_ERR_MODULE_NOT_INSTANTIATED(isolate);
    return;
  }
  Local<Value> ns = module->GetModuleNamespace();
  if (!ns.IsEmpty()) args.GetReturnValue().Set(ns);
}

// Returns the engine's number, to be compared with the constants from kUninstantiated to kErrored
// on the binding.
void ModuleWrap::GetStatus(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  ModuleWrap* obj = BaseObject::FromJSObject<ModuleWrap>(args.This());
  if (obj == nullptr) return;
  args.GetReturnValue().Set(
      Integer::New(isolate, obj->module_.Get(isolate)->GetStatus()));
}

void ModuleWrap::GetError(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  ModuleWrap* obj = BaseObject::FromJSObject<ModuleWrap>(args.This());
  if (obj == nullptr) return;
  Local<Module> module = obj->module_.Get(isolate);
  // Only an errored module has an exception to give, so script must look at getStatus() first; any
  // other status aborts.
  CHECK_EQ(module->GetStatus(), Module::kErrored);
  Local<Value> error = module->GetException();
  if (!error.IsEmpty()) args.GetReturnValue().Set(error);
}

// Asks the engine once and keeps the answer, since the graph no longer changes after
// instantiation. Call it on an instantiated module only: an earlier call is not valid for the
// engine.
bool ModuleWrap::HasAsyncGraph() {
  if (!async_graph_cache_.has_value()) {
    async_graph_cache_ = module_.Get(isolate())->IsGraphAsync();
  }
  return *async_graph_cache_;
}

// Runs when script first reads hasAsyncGraph. It is installed as a lazy data property, so the
// engine replaces it with the value it returns, and later reads do not come here.
void ModuleWrap::HasAsyncGraphGetter(
    Local<v8::Name> property, const v8::PropertyCallbackInfo<Value>& info) {
  Isolate* isolate = info.GetIsolate();
  ModuleWrap* obj = BaseObject::FromJSObject<ModuleWrap>(info.This());
  if (obj == nullptr) return;
  if (IsNotInstantiated(obj->module_.Get(isolate))) {
    THROW_ERR_MODULE_NOT_INSTANTIATED(isolate);
    return;
  }
  info.GetReturnValue().Set(v8::Boolean::New(isolate, obj->HasAsyncGraph()));
}

// The engine calls this as the body of a synthetic module. It runs the steps given to New() and
// must return a promise; the steps are synchronous, so that promise is already resolved.
MaybeLocal<Value> ModuleWrap::SyntheticModuleEvaluationStepsCallback(
    Local<Context> context, Local<Module> module) {
  Isolate* isolate = context->GetIsolate();
  Environment* env = Environment::GetCurrent(context);
  if (env == nullptr) return {};
  ModuleWrap* obj = GetFromModule(env, module);
  if (obj == nullptr) return {};
  TryCatch try_catch(isolate);
  Local<Object> wrap = obj->object();
  Local<Value> steps = wrap->GetInternalField(kSyntheticStepsSlot).As<Value>();
  // Cleared before the call, so the steps run at most once and the function, with what it closes
  // over, can be collected afterwards.
  wrap->SetInternalField(kSyntheticStepsSlot, v8::Undefined(isolate));
  if (steps->IsFunction()) {
    // The wrapper is the receiver, so the steps can set the exports through this.setExport().
    MaybeLocal<Value> ret =
        steps.As<Function>()->Call(context, wrap, 0, nullptr);
    if (ret.IsEmpty()) CHECK(try_catch.HasCaught());
    if (try_catch.HasCaught()) {
      if (!try_catch.HasTerminated()) try_catch.ReThrow();
      return {};
    }
  }
  Local<Promise::Resolver> resolver;
  if (!Promise::Resolver::New(context).ToLocal(&resolver)) return {};
  if (resolver->Resolve(context, v8::Undefined(isolate)).IsNothing()) return {};
  return resolver->GetPromise();
}

namespace {

// Shared by the three registration functions; setter is a pointer to the Realm member that stores
// the callback. It aborts unless given exactly one function.
void SetRealmCallback(const FunctionCallbackInfo<Value>& args,
                      void (Realm::*setter)(Local<Function>)) {
  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsFunction());
  (Realm::GetCurrent(args)->*setter)(args[0].As<Function>());
}

// Serves each import() in the isolate: finds the id of the code that made the call, hands it to
// the loader's callback with the specifier, phase and attributes, and returns a promise for what
// the callback gives back. An empty result leaves an exception pending.
MaybeLocal<Promise> ImportModuleDynamicallyWithPhase(
    Local<Context> context, Local<v8::Data> host_defined_options,
    Local<Value> resource_name, Local<String> specifier,
    v8::ModuleImportPhase phase, Local<FixedArray> import_attributes) {
  Isolate* isolate = context->GetIsolate();
  EscapableHandleScope scope(isolate);
  Environment* env = Environment::GetCurrent(context);
  if (env == nullptr) {
    THROW_ERR_EXECUTION_ENVIRONMENT_NOT_AVAILABLE(isolate);
    return {};
  }
  Realm* realm = Realm::GetCurrent(context);
  if (realm == nullptr) realm = env->principal_realm();

  Local<Value> id;
  Local<Value> options_value =
      host_defined_options.IsEmpty() ? Local<Value>()
                                     : host_defined_options.As<Value>();
  // A 9-entry array comes from GetHostDefinedOptions() and carries the id at index 8. Code
  // compiled without such options falls back to the id stored on the global object of its context.
  if (!options_value.IsEmpty() && options_value->IsArray() &&
      options_value.As<Array>()->Length() == 9) {
    if (!options_value.As<Array>()->Get(context, 8).ToLocal(&id)) return {};
  } else if (!context->Global()
                  ->GetPrivate(context, env->isolate_data()->host_defined_option_symbol())
                  .ToLocal(&id)) {
    return {};
  }

  // The id of the context the import runs in: code that has no callback
  // of its own uses the one its context was created with.
  Local<Value> context_id;
  if (!context->Global()
           ->GetPrivate(context, env->isolate_data()->host_defined_option_symbol())
           .ToLocal(&context_id))
    return {};

  Local<Function> callback = realm->host_import_module_dynamically_callback();
  // Possible only while no callback has been registered on this realm yet; the error is one script
  // can catch.
  if (callback.IsEmpty()) {
    THROW_ERR_INVALID_STATE(isolate, "Dynamic import() is not available yet");
    return {};
  }
  // The order is what the registered callback receives as its parameters. Attributes use stride 2
  // here, as dynamic imports carry no source offset.
  Local<Value> argv[] = {
      id, specifier, Integer::New(isolate, to_phase_constant(phase)),
      createImportAttributesContainer(realm, isolate, import_attributes, 2),
      resource_name.IsEmpty() ? v8::Undefined(isolate).As<Value>()
                              : resource_name,
      context_id};
  Local<Value> result;
  if (!callback->Call(context, v8::Undefined(isolate), 6, argv).ToLocal(&result)) {
    return {};
  }
  // The engine needs a promise whatever the callback returned: a promise is followed, and any
  // other value becomes the fulfilled result.
  Local<Promise::Resolver> resolver;
  if (!Promise::Resolver::New(context).ToLocal(&resolver)) return {};
  if (resolver->Resolve(context, result).IsNothing()) return {};
  return scope.Escape(resolver->GetPromise());
}

// The hook for a plain import(), which has no phase of its own and so counts as an evaluation
// phase import.
MaybeLocal<Promise> ImportModuleDynamically(
    Local<Context> context, Local<v8::Data> host_defined_options,
    Local<Value> resource_name, Local<String> specifier,
    Local<FixedArray> import_attributes) {
  return ImportModuleDynamicallyWithPhase(
      context, host_defined_options, resource_name, specifier,
      v8::ModuleImportPhase::kEvaluation, import_attributes);
}

void SetImportModuleDynamicallyCallback(const FunctionCallbackInfo<Value>& args) {
  SetRealmCallback(args, &Realm::set_host_import_module_dynamically_callback);
  Isolate* isolate = args.GetIsolate();
  // The hooks belong to the isolate while the callback belongs to a realm, so the hooks look the
  // realm up on each call. Setting them again for another realm changes nothing.
  isolate->SetHostImportModuleDynamicallyCallback(ImportModuleDynamically);
  isolate->SetHostImportModuleWithPhaseDynamicallyCallback(
      ImportModuleDynamicallyWithPhase);
}

// Called by the engine when a module first uses import.meta, to fill the meta object. If the
// module has no record or no callback is registered, meta simply stays empty.
void HostInitializeImportMetaObjectCallback(Local<Context> context,
                                            Local<Module> module,
                                            Local<Object> meta) {
  Isolate* isolate = context->GetIsolate();
  Environment* env = Environment::GetCurrent(context);
  if (env == nullptr) return;
  ModuleWrap* obj = ModuleWrap::GetFromModule(env, module);
  if (obj == nullptr) return;
  Realm* realm = Realm::GetCurrent(context);
  if (realm == nullptr) realm = env->principal_realm();
  Local<Object> wrap = obj->object();
  Local<Value> id;
  // The id is the symbol New() stored on the wrapper; it tells the callback which loader the
  // module came from.
  if (!wrap->GetPrivate(context, env->isolate_data()->host_defined_option_symbol()).ToLocal(&id)) {
    return;
  }
  Local<Function> callback = realm->host_initialize_import_meta_object_callback();
  if (callback.IsEmpty()) return;
  TryCatch try_catch(isolate);
  Local<Value> argv[] = {id, meta, wrap};
  MaybeLocal<Value> ignored =
      callback->Call(context, v8::Undefined(isolate), 3, argv);
  static_cast<void>(ignored);
  if (try_catch.HasCaught() && !try_catch.HasTerminated()) try_catch.ReThrow();
}

void SetInitializeImportMetaObjectCallback(
    const FunctionCallbackInfo<Value>& args) {
  SetRealmCallback(args, &Realm::set_host_initialize_import_meta_object_callback);
  args.GetIsolate()->SetHostInitializeImportMetaObjectCallback(
      HostInitializeImportMetaObjectCallback);
}

void SetImportMetaResolveInitializer(const FunctionCallbackInfo<Value>& args) {
  // Only stores the function on the realm. No hook on the isolate is needed, as nothing in the
  // engine calls it directly.
  SetRealmCallback(args, &Realm::set_host_import_meta_resolve_initializer);
}

// The module a require facade links to while it is instantiated; set only
// for the duration of one instantiation, which runs no script.
thread_local v8::Global<Module>* required_facade_original = nullptr;

// Resolves the facade's requests. Both of its export statements name 'original', and both must
// lead to the module in required_facade_original; any other specifier aborts.
MaybeLocal<Module> LinkRequireFacadeWithOriginal(
    Local<Context> context, Local<String> specifier,
    Local<FixedArray> /*import_attributes*/, Local<Module> /*referrer*/) {
  Isolate* isolate = context->GetIsolate();
  CHECK(specifier->StringEquals(FIXED_ONE_BYTE_STRING(isolate, "original")));
  CHECK_NOT_NULL(required_facade_original);
  return required_facade_original->Get(isolate);
}

// require() of an ES module with a default export: a namespace that
// re-exports the module live, with __esModule set.
void CreateRequiredModuleFacade(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  CHECK(args[0]->IsObject());
  ModuleWrap* wrap = BaseObject::FromJSObject<ModuleWrap>(args[0].As<Object>());
  if (wrap == nullptr) return;
  Local<Context> context = isolate->GetCurrentContext();
  // The star export leaves out default by the rules of the language, so default is exported by a
  // statement of its own. The wrapped module must have a default export: without one the
  // instantiation fails and the CHECK below aborts.
  Local<String> text = FIXED_ONE_BYTE_STRING(
      isolate,
      "export * from 'original'; export { default } from 'original'; "
      "export const __esModule = true;");
  ScriptOrigin origin(
      FIXED_ONE_BYTE_STRING(isolate, "vorn:internal/require_module_default_facade"),
      0, 0, true, -1, Local<Value>(), false, false, true);
  ScriptCompiler::Source source(text, origin);
  Local<Module> facade;
  if (!ScriptCompiler::CompileModule(isolate, &source).ToLocal(&facade)) return;
  // Facades are not created within one another: a pointer still set here would mean that the
  // resolver could link to the wrong module.
  CHECK_EQ(required_facade_original, nullptr);
  v8::Global<Module> original(isolate, wrap->module(isolate));
  required_facade_original = &original;
  bool instantiated =
      facade->InstantiateModule(context, LinkRequireFacadeWithOriginal)
          .FromMaybe(false);
  // Reset before anything else can run, since the pointer refers to a local handle that ends with
  // this function.
  required_facade_original = nullptr;
  CHECK(instantiated);
  Local<Value> evaluated;
  if (!facade->Evaluate(context).ToLocal(&evaluated)) return;
  CHECK(evaluated->IsPromise());
  // The facade has no await of its own, so the promise is pending only if the wrapped module still
  // waits on one, and then this aborts.
  CHECK_EQ(evaluated.As<Promise>()->State(), Promise::PromiseState::kFulfilled);
  args.GetReturnValue().Set(facade->GetModuleNamespace());
}

}  // namespace

// Returns true when there is nothing to report: the handle is empty, the module is synthetic, or
// its graph has no top-level await. Returns false for an async graph, printing where it is stuck.
// The caller must already know that evaluation is still pending, as this does not check the
// promise.
bool ModuleWrap::CheckUnsettledTopLevelAwait() {
  Isolate* isolate = env()->isolate();
  HandleScope scope(isolate);
  Local<Module> module = module_.Get(isolate);
  if (module.IsEmpty() || synthetic_ || !module->IsSourceTextModule()) {
    return true;
  }
  if (!HasAsyncGraph()) return true;
  auto stalled = module->GetStalledTopLevelAwaitMessages(isolate);
  if (stalled.empty()) {
    // The engine could not place the stalled await; the module still is.
    if (env()->options()->warnings) {
      PrintToStderrAndFlush("Warning: Detected unsettled top-level await at " +
                            module_url_ + "\n");
    }
    return false;
  }
  // The option silences only the text; the result is false either way.
  if (env()->options()->warnings) {
    for (auto& entry : stalled) {
      // Each entry pairs a module with a message; the message holds the position of the await.
      Local<v8::Message> message = std::get<1>(entry);
      std::string reason = FormatErrorMessage(isolate, env()->context(), "",
                                              message, true);
      while (!reason.empty() && reason.back() == '\n') reason.pop_back();
      PrintToStderrAndFlush("Warning: Detected unsettled top-level await at " +
                            reason + "\n");
    }
  }
  return false;
}

namespace {

// For require() of a graph with top-level await, once evaluated: where
// each await that holds it up stands, formatted as error locations.
void GetStalledTopLevelAwaitMessages(const FunctionCallbackInfo<Value>& args) {
  // Unlike CheckUnsettledTopLevelAwait() this hands the texts to script and prints nothing. A
  // module without stalled awaits gives an empty array.
  CHECK(args[0]->IsObject());
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  ModuleWrap* wrap = BaseObject::FromJSObject<ModuleWrap>(args[0].As<Object>());
  CHECK_NOT_NULL(wrap);
  Local<Module> module = wrap->module(isolate);
  std::vector<Local<Value>> lines;
  if (!module.IsEmpty() && module->IsSourceTextModule()) {
    for (auto& entry : module->GetStalledTopLevelAwaitMessages(isolate)) {
      std::string reason = FormatErrorMessage(isolate, env->context(), "",
                                              std::get<1>(entry), true);
      while (!reason.empty() && reason.back() == '\n') reason.pop_back();
      Local<String> text;
      if (!String::NewFromUtf8(isolate, reason.c_str()).ToLocal(&text)) return;
      lines.push_back(text);
    }
  }
  args.GetReturnValue().Set(Array::New(isolate, lines.data(), lines.size()));
}

}  // namespace

// Tells whether the entry point has finished. Returns true if its promise is missing or already
// settled, or if no module wrapper was recorded for it; otherwise the wrapper decides and prints
// the warnings.
bool CheckEntryPointSettled(Environment* env) {
  Isolate* isolate = env->isolate();
  HandleScope scope(isolate);
  Local<Context> context = env->context();
  Local<Object> global = context->Global();
  Local<Value> promise;
  if (!global->GetPrivate(context,
                          env->isolate_data()->entry_point_promise_private_symbol())
           .ToLocal(&promise) ||
      !promise->IsPromise() ||
      promise.As<Promise>()->State() != Promise::PromiseState::kPending) {
    return true;
  }
  Local<Value> wrap_value;
  if (!global->GetPrivate(context,
                          env->isolate_data()->entry_point_module_private_symbol())
           .ToLocal(&wrap_value) ||
      !wrap_value->IsObject()) {
    return true;
  }
  ModuleWrap* wrap = BaseObject::FromJSObject<ModuleWrap>(wrap_value.As<Object>());
  if (wrap == nullptr) return true;
  return wrap->CheckUnsettledTopLevelAwait();
}

// Sets up what is shared by all contexts of the isolate: the ModuleWrap class and the free
// functions of the binding. The numeric constants are set per context, in
// CreatePerContextProperties().
void ModuleWrap::CreatePerIsolateProperties(IsolateData* isolate_data,
                                            Local<ObjectTemplate> target) {
  Isolate* isolate = isolate_data->isolate();
  Local<FunctionTemplate> tpl = NewFunctionTemplate(isolate, New);
  // Must cover each slot the constructor writes, as writing an internal field beyond the count is
  // a fatal error in the engine.
  tpl->InstanceTemplate()->SetInternalFieldCount(kInternalFieldCount);
  SetProtoMethod(isolate, tpl, "link", Link);
  SetProtoMethod(isolate, tpl, "getModuleRequests", GetModuleRequests);
  SetProtoMethod(isolate, tpl, "getModuleRequestSpecifiers",
                 GetModuleRequestSpecifiers);
  SetProtoMethod(isolate, tpl, "instantiate", Instantiate);
  SetProtoMethod(isolate, tpl, "evaluateSync", EvaluateSync);
  SetProtoMethod(isolate, tpl, "evaluate", Evaluate);
  SetProtoMethod(isolate, tpl, "setExport", SetSyntheticExport);
  SetProtoMethod(isolate, tpl, "setModuleSourceObject", SetModuleSourceObject);
  SetProtoMethod(isolate, tpl, "getModuleSourceObject", GetModuleSourceObject);
  // Methods marked as free of side effects may be called by the debugger while it evaluates an
  // expression eagerly, so one that changes the module must not be registered this way.
  SetProtoMethodNoSideEffect(isolate, tpl, "createCachedData", CreateCachedData);
  SetProtoMethodNoSideEffect(isolate, tpl, "getNamespace", GetNamespace);
  SetProtoMethodNoSideEffect(isolate, tpl, "getStatus", GetStatus);
  SetProtoMethodNoSideEffect(isolate, tpl, "getError", GetError);
  // DontEnum keeps the property out of loops and object copies, which would otherwise trigger the
  // getter and make it throw on a module not yet instantiated.
  tpl->InstanceTemplate()->SetLazyDataProperty(
      FIXED_ONE_BYTE_STRING(isolate, "hasAsyncGraph"), HasAsyncGraphGetter,
      Local<Value>(), v8::DontEnum);
  SetConstructorFunction(isolate, target, "ModuleWrap", tpl);
  isolate_data->set_module_wrap_constructor_template(tpl);

  SetMethod(isolate, target, "setImportModuleDynamicallyCallback",
            SetImportModuleDynamicallyCallback);
  SetMethod(isolate, target, "setInitializeImportMetaObjectCallback",
            SetInitializeImportMetaObjectCallback);
  SetMethod(isolate, target, "setImportMetaResolveInitializer",
            SetImportMetaResolveInitializer);
  SetMethod(isolate, target, "createRequiredModuleFacade",
            CreateRequiredModuleFacade);
  SetMethod(isolate, target, "throwIfPromiseRejected",
            ThrowIfPromiseRejectedBinding);
  SetMethod(isolate, target, "getStalledTopLevelAwaitMessages",
            GetStalledTopLevelAwaitMessages);
}

// Publishes the engine's status values and the phase numbers under their names, so that script
// compares against these and does not repeat the numbers.
void ModuleWrap::CreatePerContextProperties(Local<Object> target,
                                            Local<Value> unused,
                                            Local<Context> context, void* priv) {
  Isolate* isolate = context->GetIsolate();
  HandleScope scope(isolate);
  auto set = [&](const char* name, int value) {
    target->Set(context, OneByteString(isolate, name), Integer::New(isolate, value))
        .Check();
  };
  set("kUninstantiated", Module::kUninstantiated);
  set("kInstantiating", Module::kInstantiating);
  set("kInstantiated", Module::kInstantiated);
  set("kEvaluating", Module::kEvaluating);
  set("kEvaluated", Module::kEvaluated);
  set("kErrored", Module::kErrored);
  set("kEvaluationPhase", kEvaluationPhase);
  set("kDeferPhase", kDeferPhase);
  set("kSourcePhase", kSourcePhase);
}

}  // namespace vorn::loader

namespace vorn {
// Both registrations are needed: this one for the constants of each context, the one after it for
// the class and functions made once per isolate.
VORN_BINDING_CONTEXT_AWARE_INTERNAL(module_wrap,
                                    loader::ModuleWrap::CreatePerContextProperties)
VORN_BINDING_PER_ISOLATE_INIT(module_wrap,
                              loader::ModuleWrap::CreatePerIsolateProperties)
}  // namespace vorn
