// A bare context with the per-context scripts run and a test `require`
// that loads built-in modules from the compiled-in sources, each once, with
// the module parameters the runtime gives them. Bindings are absent unless a
// test installs a stand-in in `testBindings`.
#ifndef TEST_UNIT_SCRIPTLIB_SCRIPTLIB_FIXTURE_H_
#define TEST_UNIT_SCRIPTLIB_SCRIPTLIB_FIXTURE_H_

#include "bootstrap_fixture.h"

namespace vorn {

class ScriptLibTest : public BootstrapFixture {
 protected:
  void SetUp() override {
    BootstrapFixture::SetUp();
    RunValue(
        "globalThis.testBindings = {"
        "  builtins: { isPlaceholder: (id) => false },"
        // The engine query inspect uses for the keys of indexed objects.
        "  util: {"
        "    constants: { ALL_PROPERTIES: 0, ONLY_ENUMERABLE: 2 },"
        "    getOwnNonIndexProperties: (object, filter) => Reflect.ownKeys(object).filter("
        "      (key) => !(typeof key === 'string' && `${key >>> 0}` === key) &&"
        "        (filter === 0 || Object.prototype.propertyIsEnumerable.call(object, key))),"
        "  },"
        "};"
        "globalThis.testModules = new Map();"
        "globalThis.internalBinding = (name) => {"
        "  if (name in testBindings) return testBindings[name];"
        "  throw new Error(`No such binding: ${name}`); };"
        "globalThis.testProcess = { env: {}, platform: 'linux' };"
        "globalThis.require = (id) => {"
        "  const cached = testModules.get(id);"
        "  if (cached !== undefined) return cached.exports;"
        "  const module = { exports: {}, id };"
        "  testModules.set(id, module);"
        "  loadBuiltin(id, module.exports, require, module, testProcess,"
        "              internalBinding, primordials);"
        "  return module.exports; };");
    v8::Local<v8::Function> load =
        v8::Function::New(context_, LoadBuiltin, v8::External::New(isolate_, &loader_))
            .ToLocalChecked();
    context_->Global()->Set(context_, Name("loadBuiltin"), load).FromJust();
  }

  // loadBuiltin(id, ...moduleParameters): compiles the built-in and calls it.
  static void LoadBuiltin(const v8::FunctionCallbackInfo<v8::Value>& info) {
    v8::Isolate* isolate = info.GetIsolate();
    auto* loader = static_cast<builtins::BuiltinLoader*>(info.Data().As<v8::External>()->Value());
    v8::String::Utf8Value id(isolate, info[0]);
    v8::Local<v8::Value> argv[6];
    for (int i = 0; i < 6; i++) argv[i] = info[i + 1];
    v8::Local<v8::Value> result;
    if (loader->CompileAndCallWith(isolate->GetCurrentContext(), *id, 6, argv, nullptr)
            .ToLocal(&result)) {
      info.GetReturnValue().Set(result);
    }
  }

  // Runs `script`; a thrown value becomes "threw: <code>|<message>".
  std::string Eval(const std::string& script) {
    return Run("(() => { try { return String((() => {" + script +
               "})()); } catch (e) { return 'threw: ' + (e && e.code) + '|' +"
               " (e && e.message); } })()");
  }
};

}  // namespace vorn

#endif  // TEST_UNIT_SCRIPTLIB_SCRIPTLIB_FIXTURE_H_
