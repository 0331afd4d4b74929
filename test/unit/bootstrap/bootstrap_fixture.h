// A bare engine context that has run the per-context scripts, for the
// bootstrap scripts' unit tests. No environment: bindings are stand-ins.
#ifndef TEST_UNIT_BOOTSTRAP_BOOTSTRAP_FIXTURE_H_
#define TEST_UNIT_BOOTSTRAP_BOOTSTRAP_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>

#include "../common/engine_fixture.h"
#include "v8.h"
#include "vorn_builtins.h"
#include "vorn_primordials.h"

namespace vorn {

class BootstrapFixture : public test::EngineTest {
 protected:
  // These isolates get the default array buffer allocator and the
  // engine's own heap limits.
  void ConfigureIsolate(v8::Isolate::CreateParams* params) override {
    params->array_buffer_allocator =
        v8::ArrayBuffer::Allocator::NewDefaultAllocator();
  }

  void SetUp() override {
    EngineTest::SetUp();
    if (HasFatalFailure()) return;
    RunPerContextScripts();
  }

  // What the per-context runner hands the three scripts; the symbols
  // stand in for the isolate's own, and a weak map for a private symbol,
  // which is what this engine makes of one.
  void RunPerContextScripts() {
    v8::Local<v8::Value> made = RunValue(
        "[{}, Object.create(null),"
        " { transfer_mode_private_symbol: new WeakMap() },"
        " { messaging_clone_symbol: Symbol('clone'),"
        "   messaging_deserialize_symbol: Symbol('deserialize') }]");
    v8::Local<v8::Object> array = made.As<v8::Object>();
    v8::Local<v8::Value> argv[4];
    for (uint32_t i = 0; i < 4; i++) argv[i] = array->Get(context_, i).ToLocalChecked();
    // The runtime copies the language built-ins before the scripts run.
    if (CopyLanguageBuiltins(context_, argv[1].As<v8::Object>()).IsNothing())
      FAIL() << "copying the language built-ins failed";
    for (const char* id : {"internal/per_context/primordials",
                           "internal/per_context/domexception",
                           "internal/per_context/messageport"}) {
      v8::TryCatch try_catch(isolate_);
      v8::MaybeLocal<v8::Value> result =
          loader_.CompileAndCallWith(context_, id, 4, argv, nullptr);
      if (result.IsEmpty()) {
        v8::String::Utf8Value message(isolate_, try_catch.Exception());
        FAIL() << id << " threw: " << *message;
      }
    }
    v8::Local<v8::Object> global = context_->Global();
    global->Set(context_, Name("exports"), argv[0]).FromJust();
    global->Set(context_, Name("primordials"), argv[1]).FromJust();
    global->Set(context_, Name("privateSymbols"), argv[2]).FromJust();
    global->Set(context_, Name("perIsolateSymbols"), argv[3]).FromJust();
  }

  v8::Local<v8::String> Name(const char* text) {
    return v8::String::NewFromUtf8(isolate_, text).ToLocalChecked();
  }

  v8::Local<v8::Value> RunValue(const std::string& script) {
    v8::TryCatch try_catch(isolate_);
    v8::Local<v8::Script> compiled;
    v8::Local<v8::Value> result;
    if (!v8::Script::Compile(context_, Name(script.c_str())).ToLocal(&compiled) ||
        !compiled->Run(context_).ToLocal(&result)) {
      v8::String::Utf8Value message(isolate_, try_catch.Exception());
      ADD_FAILURE() << "script threw: " << *message << "\n" << script;
      return v8::Undefined(isolate_);
    }
    return result;
  }

  std::string Run(const std::string& script) {
    v8::Local<v8::Value> result = RunValue(script);
    return *v8::String::Utf8Value(isolate_, result);
  }

  builtins::BuiltinLoader loader_;
};

}  // namespace vorn

#endif  // TEST_UNIT_BOOTSTRAP_BOOTSTRAP_FIXTURE_H_
