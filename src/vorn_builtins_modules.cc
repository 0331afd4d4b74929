// Built-in ES modules: the engine's tick-processor tools, which import one
// another by relative file names ("./tickprocessor.mjs"). They never go
// through the user-facing module loader; the whole import graph is compiled
// before instantiation, so resolution only looks modules up.

#include <string>

#include "env.h"
#include "util.h"
#include "v8-module.h"
#include "vorn_builtins.h"
#include "vorn_realm.h"

namespace vorn::builtins {

// Loads a module and, depth first, everything it imports. The module returned is compiled but not
// yet instantiated.
v8::MaybeLocal<v8::Module> BuiltinLoader::LoadBuiltinSourceTextModule(Realm* realm,
                                                                      const char* id) {
  v8::Isolate* isolate = realm->isolate();
  auto cached = source_text_modules_.find(id);
  if (cached != source_text_modules_.end()) return cached->second.Get(isolate);

  const BuiltinSource* entry = LoadBuiltinSource(isolate, id);
  v8::Local<v8::Data> compiled;
  if (!LookupAndCompile(realm->context(), entry, realm).ToLocal(&compiled)) return {};
  CHECK(compiled->IsModule());
  v8::Local<v8::Module> module = compiled.As<v8::Module>();
  // Cached before its imports load, so an import cycle ends at a cache hit.
  auto [it, inserted] = source_text_modules_.try_emplace(id);
  // Compiling does not load imports, so nothing can have added this id since the lookup above.
  CHECK(inserted);
  it->second.Reset(isolate, module);

  v8::Local<v8::FixedArray> requests = module->GetModuleRequests();
  v8::Local<v8::Context> context = realm->context();
  // With a cycle such as a importing b and b importing a, a is stored first, b is loaded, and b's
  // request for a returns at once from the map.
  for (int i = 0; i < requests->Length(); ++i) {
    v8::Local<v8::ModuleRequest> request = requests->Get(context, i).As<v8::ModuleRequest>();
    Utf8Value specifier(isolate, request->GetSpecifier());
    // ResolveModuleCallback maps specifiers with the same function; both must yield the same id,
    // or linking would miss the modules stored here.
    std::string resolved = ResolveRequestForBuiltin(specifier.ToString());
    if (LoadBuiltinSourceTextModule(realm, resolved.c_str()).IsEmpty()) return {};
  }
  return module;
}

// The engine passes no loader, so it is reached through the context's realm. The referrer and
// attributes are ignored: a specifier means the same module whichever file imports it.
v8::MaybeLocal<v8::Module> BuiltinLoader::ResolveModuleCallback(
    v8::Local<v8::Context> context, v8::Local<v8::String> specifier,
    v8::Local<v8::FixedArray> import_attributes, v8::Local<v8::Module> referrer) {
  Realm* realm = Realm::GetCurrent(context);
  CHECK_NOT_NULL(realm);
  Utf8Value text(context->GetIsolate(), specifier);
  std::string id = ResolveRequestForBuiltin(text.ToString());
  return realm->env()->builtin_loader()->LoadBuiltinSourceTextModule(realm, id.c_str());
}

v8::MaybeLocal<v8::Object> BuiltinLoader::ImportBuiltinSourceTextModule(Realm* realm,
                                                                         const char* id) {
  v8::Isolate* isolate = realm->isolate();
  v8::EscapableHandleScope scope(isolate);
  v8::Local<v8::Context> context = realm->context();
  v8::Local<v8::Module> module;
  if (!LoadBuiltinSourceTextModule(realm, id).ToLocal(&module)) return {};
  if (module->InstantiateModule(context, ResolveModuleCallback).IsNothing()) return {};
  v8::Local<v8::Value> promise;
  // The promise may still be pending, so it is returned next to the namespace for the caller to
  // wait on.
  if (!module->Evaluate(context).ToLocal(&promise)) return {};
  v8::Local<v8::Name> names[] = {FIXED_ONE_BYTE_STRING(isolate, "promise"),
                                 FIXED_ONE_BYTE_STRING(isolate, "namespace")};
  v8::Local<v8::Value> values[] = {promise, module->GetModuleNamespace()};
  // The null prototype leaves just these two names to be found on the result.
  v8::Local<v8::Object> result =
      v8::Object::New(isolate, v8::Null(isolate), names, values, 2);
  return scope.Escape(result);
}

}  // namespace vorn::builtins
