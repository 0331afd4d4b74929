// Value::IsModuleNamespaceObject: true for module namespaces only, not for
// other proxies or objects dressed up as one.

#include "adapter_fixture.h"

namespace {

// A small module is compiled, instantiated and evaluated to obtain a real namespace, which must be
// told apart from look-alikes such as a null-prototype object tagged 'Module', live and revoked
// proxies, and a plain number. The resolver can return nothing because the module has no imports
// to ask about.
v8::MaybeLocal<v8::Module> NoImports(v8::Local<v8::Context>, v8::Local<v8::String>,
                                     v8::Local<v8::FixedArray>, v8::Local<v8::Module>) {
  return {};
}

TEST_F(AdapterTest, ModuleNamespaceObjectIsRecognised) {
  v8::Local<v8::String> name = v8::String::NewFromUtf8Literal(isolate(), "ns.mjs");
  // The final true marks the source as a module, which CompileModule requires.
  v8::ScriptOrigin origin(name, 0, 0, false, -1, v8::Local<v8::Value>(), false, false, true);
  v8::ScriptCompiler::Source source(
      v8::String::NewFromUtf8Literal(isolate(), "export const a = 1;"), origin);
  v8::Local<v8::Module> module =
      v8::ScriptCompiler::CompileModule(isolate(), &source).ToLocalChecked();
  ASSERT_TRUE(module->InstantiateModule(context(), NoImports).FromJust());
  ASSERT_FALSE(module->Evaluate(context()).IsEmpty());
  // A namespace exists only once the module is instantiated, so the steps above have to come
  // first.
  v8::Local<v8::Value> ns = module->GetModuleNamespace();
  EXPECT_TRUE(ns->IsModuleNamespaceObject());
  EXPECT_FALSE(ns->IsProxy());

  const char* others[] = {
      "({ __proto__: null, [Symbol.toStringTag]: 'Module' })",
      "new Proxy({}, {})",
      "var r = Proxy.revocable({}, {}); r.revoke(); r.proxy",
      "Object.create(null)",
      "[]",
  };
  for (const char* source_text : others) {
    EXPECT_FALSE(Run(source_text)->IsModuleNamespaceObject()) << source_text;
  }
  EXPECT_FALSE(v8::Number::New(isolate(), 1)->IsModuleNamespaceObject());
}

}  // namespace
