// A real environment whose realm has run its first bootstrap script, so
// that built-in modules load through the realm's own `require` with the
// real bindings; the Buffer prototype is handed over as start-up does.
#ifndef TEST_UNIT_BUFFER_BUFFER_FIXTURE_H_
#define TEST_UNIT_BUFFER_BUFFER_FIXTURE_H_

#include <string>

#include "../common/builtin_bindings.h"
#include "env_fixture.h"
#include "vorn.h"
#include "vorn_binding.h"
#include "vorn_builtins.h"

class BufferScriptTest : public EnvironmentTest {
 protected:
  void SetUp() override {
    vorn::test::RegisterBuiltinBindingsOnce();
    EnvironmentTest::SetUp();
    v8::TryCatch try_catch(isolate());
    vorn::Realm* r = realm();
    ASSERT_TRUE(r->CreateProperties().IsJust()) << Caught(try_catch);
    // A module loader like the realm's, without the rest of its bootstrap
    // script: each built-in is compiled once and called with the module
    // parameters the runtime gives it, and the real bindings.
    v8::Local<v8::Function> load =
        v8::Function::New(context(), LoadBuiltin,
                          v8::External::New(isolate(), env_))
            .ToLocalChecked();
    SetGlobal("loadBuiltin", load);
    SetGlobal("internalBinding",
              v8::Function::New(context(), vorn::binding::GetInternalBinding)
                  .ToLocalChecked());
    // This bare realm's built-in loader binding has no methods; the library
    // only asks it which built-ins are still placeholders.
    Run("{ const real = internalBinding;"
        "  globalThis.internalBinding = (name) => name === 'builtins' ?"
        "    { isPlaceholder: () => false } : real(name); }");
    SetGlobal("primordials", r->primordials());
    SetGlobal("process", process_);
    // The context's DOMException, as the web globals expose it.
    v8::Local<v8::Object> per_context =
        vorn::GetPerContextExports(context(), env_->isolate_data())
            .ToLocalChecked();
    SetGlobal("DOMException",
              per_context->Get(context(), Str("DOMException")).ToLocalChecked());
    Run("globalThis.builtinModules = new Map();"
        "globalThis.require = (id) => {"
        "  const cached = builtinModules.get(id);"
        "  if (cached !== undefined) return cached.exports;"
        "  const module = { exports: {}, id };"
        "  builtinModules.set(id, module);"
        "  loadBuiltin(id, module.exports, require, module, process,"
        "              internalBinding, primordials);"
        "  return module.exports; };");
    Run("const { Buffer } = require('buffer');"
        "const binding = internalBinding('buffer');"
        "binding.setBufferPrototype(Buffer.prototype);"
        "delete binding.setBufferPrototype;"
        "globalThis.Buffer = Buffer;");
  }

  static void LoadBuiltin(const v8::FunctionCallbackInfo<v8::Value>& info) {
    v8::Isolate* isolate = info.GetIsolate();
    auto* env = static_cast<vorn::Environment*>(
        info.Data().As<v8::External>()->Value());
    vorn::Utf8Value id(isolate, info[0]);
    v8::Local<v8::Value> argv[6];
    for (int i = 0; i < 6; i++) argv[i] = info[i + 1];
    v8::Local<v8::Value> result;
    if (env->builtin_loader()
            ->CompileAndCallWith(isolate->GetCurrentContext(), id.out(), 6,
                                 argv, env->principal_realm())
            .ToLocal(&result)) {
      info.GetReturnValue().Set(result);
    }
  }

  std::string Caught(const v8::TryCatch& try_catch) {
    if (!try_catch.HasCaught()) return "(no exception)";
    v8::Local<v8::Value> exception = try_catch.Exception();
    std::string text = vorn::Utf8Value(isolate(), exception).ToString();
    if (exception->IsObject()) {
      v8::Local<v8::Value> stack;
      if (exception.As<v8::Object>()
              ->Get(context(), Str("stack"))
              .ToLocal(&stack) &&
          stack->IsString()) {
        text += "\n" + vorn::Utf8Value(isolate(), stack).ToString();
      }
    }
    return text;
  }

  // Runs `source`; a thrown value becomes "threw: <code>|<message>".
  std::string Eval(const std::string& source) {
    return RunToString(
        "(() => { try { return String((() => {" + source +
        "})()); } catch (e) { return 'threw: ' + (e && e.code) + '|' +"
        " (e && e.message); } })()");
  }
};

#endif  // TEST_UNIT_BUFFER_BUFFER_FIXTURE_H_
