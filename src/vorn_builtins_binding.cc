// The "builtins" internal binding: how the runtime's own scripts reach the
// built-in loader (ids, sources, the configuration text, categories,
// compiling one built-in, importing a built-in ES module) and hand their
// loaders to native code.

#include <set>
#include <string>
#include <vector>

#include "env-inl.h"
#include "env.h"
#include "util.h"
#include "v8-container.h"
#include "vorn_binding.h"
#include "vorn_builtins.h"
#include "vorn_realm.h"

namespace vorn::builtins {

namespace {

// The id's bytes are taken as Latin-1, one character per byte, and the length is passed
// explicitly, so no terminator is relied on. The result can be empty; every caller checks it
// before using the string.
v8::MaybeLocal<v8::String> IdString(v8::Isolate* isolate, const std::string& id) {
  return v8::String::NewFromOneByte(isolate, reinterpret_cast<const uint8_t*>(id.data()),
                                    v8::NewStringType::kNormal, static_cast<int>(id.size()));
}

// A std::set is walked in byte order and a script Set keeps insertion order, so scripts iterate
// the ids sorted. The first failure gives an empty handle, so a partly filled set never reaches
// the caller.
v8::MaybeLocal<v8::Set> ToScriptSet(v8::Local<v8::Context> context,
                                    const std::set<std::string>& ids) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::Local<v8::Set> set = v8::Set::New(isolate);
  for (const std::string& id : ids) {
    v8::Local<v8::String> string;
    if (!IdString(isolate, id).ToLocal(&string) || set->Add(context, string).IsEmpty())
      return {};
  }
  return set;
}

// A built-in's text as a script string. The engine has no one-byte
// external strings, so this is a copy; only `natives` hands texts out.
v8::MaybeLocal<v8::String> SourceString(v8::Isolate* isolate, const BuiltinText& text) {
  // The length counts bytes, not characters: a two-byte UTF-8 sequence becomes one character of
  // the string.
  return v8::String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal,
                                 static_cast<int>(text.length()));
}

}  // namespace

void BuiltinLoader::ConfigStringGetter(v8::Local<v8::Name> property,
                                       const v8::PropertyCallbackInfo<v8::Value>& info) {
  Environment* env = Environment::GetCurrent(info);
  info.GetReturnValue().Set(env->builtin_loader()->GetConfigString(info.GetIsolate()));
}

// The handles are gathered first and the array is made from them in one step, in the order the
// loader lists the ids. If one string cannot be made, the return value stays unset, so no
// shortened list is handed out.
void BuiltinLoader::BuiltinIdsGetter(v8::Local<v8::Name> property,
                                     const v8::PropertyCallbackInfo<v8::Value>& info) {
  Environment* env = Environment::GetCurrent(info);
  v8::Isolate* isolate = info.GetIsolate();
  std::vector<v8::Local<v8::Value>> ids;
  for (const std::string& id : env->builtin_loader()->GetBuiltinIds()) {
    v8::Local<v8::String> string;
    if (!IdString(isolate, id).ToLocal(&string)) return;
    ids.push_back(string);
  }
  info.GetReturnValue().Set(v8::Array::New(isolate, ids.data(), ids.size()));
}

// The ids outside "internal/": the realm script sorts only these, and
// sorting all of them in its interpreter cost more than the rest of it.
void BuiltinLoader::PublicBuiltinIdsGetter(
    v8::Local<v8::Name> property, const v8::PropertyCallbackInfo<v8::Value>& info) {
  Environment* env = Environment::GetCurrent(info);
  v8::Isolate* isolate = info.GetIsolate();
  std::vector<v8::Local<v8::Value>> ids;
  for (const std::string& id : env->builtin_loader()->GetBuiltinIds()) {
    // The slash is part of the test: "internal/main/x" is skipped, while an id like "internals"
    // would be kept.
    if (id.starts_with("internal/")) continue;
    v8::Local<v8::String> string;
    if (!IdString(isolate, id).ToLocal(&string)) return;
    ids.push_back(string);
  }
  info.GetReturnValue().Set(v8::Array::New(isolate, ids.data(), ids.size()));
}

// Builds a new object holding two script Sets each time it runs. The answer depends on the calling
// environment, because a worker is told that it cannot load "trace_events".
void BuiltinLoader::GetBuiltinCategories(v8::Local<v8::Name> property,
                                         const v8::PropertyCallbackInfo<v8::Value>& info) {
  Environment* env = Environment::GetCurrent(info);
  v8::Isolate* isolate = env->isolate();
  v8::Local<v8::Context> context = env->context();
  v8::Local<v8::Object> result = v8::Object::New(isolate);
  // This is a copy, so the worker adjustment below changes this answer only and not what the
  // loader holds.
  BuiltinRequireCategories categories = env->builtin_loader()->GetBuiltinCategories();
  // Trace events belong to the process: workers cannot load them.
  if (!env->owns_process_state()) {
    // Erasing here and inserting on the next line keeps the id in just one of the two sets.
    // Erasing an absent id or inserting a present one does nothing, so the step works wherever the
    // id started.
    categories.can_be_required.erase("trace_events");
    categories.cannot_be_required.insert("trace_events");
  }
  v8::Local<v8::Set> cannot;
  v8::Local<v8::Set> can;
  // The steps run left to right and stop at the first failure. The half-filled object is then
  // dropped and the return value left unset.
  if (!ToScriptSet(context, categories.cannot_be_required).ToLocal(&cannot) ||
      result->Set(context, OneByteString(isolate, "cannotBeRequired"), cannot).IsNothing() ||
      !ToScriptSet(context, categories.can_be_required).ToLocal(&can) ||
      result->Set(context, OneByteString(isolate, "canBeRequired"), can).IsNothing()) {
    return;
  }
  info.GetReturnValue().Set(result);
}

// Copies the text of every built-in into a plain object keyed by id. This is the costliest getter
// here, and since nothing is kept between calls, each call pays for all the copies again.
void BuiltinLoader::GetNatives(v8::Local<v8::Name> property,
                               const v8::PropertyCallbackInfo<v8::Value>& info) {
  Environment* env = Environment::GetCurrent(info);
  v8::Isolate* isolate = env->isolate();
  v8::Local<v8::Context> context = env->context();
  v8::Local<v8::Object> result = v8::Object::New(isolate);
  // The loop below uses references into the table, so what read() returned has to stay in scope
  // until the last entry is copied.
  auto table = env->builtin_loader()->source_table_.read();
  for (const auto& [id, entry] : *table) {
    v8::Local<v8::String> key;
    v8::Local<v8::String> text;
    if (!IdString(isolate, id).ToLocal(&key) ||
        !SourceString(isolate, entry.source).ToLocal(&text) ||
        result->Set(context, key, text).IsNothing()) {
      return;
    }
  }
  info.GetReturnValue().Set(result);
}

// Only for built-ins that compile to a function: LookupAndCompileFunction CHECKs its result, so
// the id of an ES module has to go through importBuiltinSourceTextModule instead. When compilation
// fails, the return value is left unset. The function is compiled in the context of the calling
// realm.
void BuiltinLoader::CompileFunction(const v8::FunctionCallbackInfo<v8::Value>& args) {
  Realm* realm = Realm::GetCurrent(args);
  CHECK(args[0]->IsString());
  Utf8Value id(realm->isolate(), args[0]);
  v8::Local<v8::Function> function;
  if (realm->env()
          ->builtin_loader()
          ->LookupAndCompileFunction(realm->context(), *id, realm)
          .ToLocal(&function)) {
    args.GetReturnValue().Set(function);
  }
}

void BuiltinLoader::HasCachedBuiltins(const v8::FunctionCallbackInfo<v8::Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  args.GetReturnValue().Set(env->builtin_loader()->has_cached_builtins());
}

void BuiltinLoader::IsPlaceholderBuiltin(const v8::FunctionCallbackInfo<v8::Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsString());
  Utf8Value id(env->isolate(), args[0]);
  args.GetReturnValue().Set(env->builtin_loader()->IsPlaceholder(*id));
}

// Wraps the overload that takes a realm and an id. On success script receives an object with
// "promise" and "namespace"; if loading, linking or evaluating yields nothing, the return value
// stays unset.
void BuiltinLoader::ImportBuiltinSourceTextModule(
    const v8::FunctionCallbackInfo<v8::Value>& args) {
  Realm* realm = Realm::GetCurrent(args);
  CHECK(args[0]->IsString());
  Utf8Value id(realm->isolate(), args[0]);
  v8::Local<v8::Object> result;
  if (realm->env()->builtin_loader()->ImportBuiltinSourceTextModule(realm, *id).ToLocal(&result))
    args.GetReturnValue().Set(result);
}

// The order of the arguments matters: the internal binding loader comes first, the built-in
// require second. Both checks only ask for a function, so swapped arguments would pass them and be
// stored in the wrong places.
void SetInternalLoaders(const v8::FunctionCallbackInfo<v8::Value>& args) {
  Realm* realm = Realm::GetCurrent(args);
  CHECK(args[0]->IsFunction());
  CHECK(args[1]->IsFunction());
  realm->set_internal_binding_loader(args[0].As<v8::Function>());
  realm->set_builtin_module_require(args[1].As<v8::Function>());
}

// Works on a template, before any particular realm is involved. Nothing tied to a context may be
// stored here; the callbacks look up their Environment or Realm when they are called.
void BuiltinLoader::CreatePerIsolateProperties(IsolateData* isolate_data,
                                               v8::Local<v8::ObjectTemplate> target) {
  v8::Isolate* isolate = isolate_data->isolate();
  // Getters have no side effects, so a debugger may evaluate them freely.
  auto getter = [&](v8::Local<v8::String> name, v8::AccessorNameGetterCallback callback) {
    target->SetNativeDataProperty(name, callback, nullptr, v8::Local<v8::Value>(), v8::None,
                                  v8::SideEffectType::kHasNoSideEffect);
  };
  getter(isolate_data->config_string(), ConfigStringGetter);
  getter(FIXED_ONE_BYTE_STRING(isolate, "builtinIds"), BuiltinIdsGetter);
  getter(FIXED_ONE_BYTE_STRING(isolate, "publicBuiltinIds"), PublicBuiltinIdsGetter);
  getter(FIXED_ONE_BYTE_STRING(isolate, "builtinCategories"), GetBuiltinCategories);
  getter(FIXED_ONE_BYTE_STRING(isolate, "natives"), GetNatives);
  SetMethod(isolate, target, "compileFunction", BuiltinLoader::CompileFunction);
  SetMethod(isolate, target, "hasCachedBuiltins", BuiltinLoader::HasCachedBuiltins);
  SetMethod(isolate, target, "isPlaceholder", BuiltinLoader::IsPlaceholderBuiltin);
  SetMethod(isolate, target, "setInternalLoaders", SetInternalLoaders);
  SetMethod(isolate, target, "importBuiltinSourceTextModule",
            BuiltinLoader::ImportBuiltinSourceTextModule);
}

// Freezing has to be the last step: a property added to the target afterwards would be refused, so
// any value set per context belongs before it.
void BuiltinLoader::CreatePerContextProperties(v8::Local<v8::Object> target,
                                               v8::Local<v8::Value> unused,
                                               v8::Local<v8::Context> context, void* priv) {
  // Every realm gets its own frozen exports.
  CHECK(target->SetIntegrityLevel(context, v8::IntegrityLevel::kFrozen).FromJust());
}

}  // namespace vorn::builtins

namespace vorn {
// The per-isolate function declares the properties and the per-context one only freezes the
// object, so a new getter or method belongs in CreatePerIsolateProperties.
VORN_BINDING_CONTEXT_AWARE_INTERNAL(
    builtins, builtins::BuiltinLoader::CreatePerContextProperties)
VORN_BINDING_PER_ISOLATE_INIT(
    builtins, builtins::BuiltinLoader::CreatePerIsolateProperties)
}  // namespace vorn
