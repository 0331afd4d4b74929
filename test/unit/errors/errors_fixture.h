// An environment with the errors binding installed as `errors` and helpers
// that run a named script and keep what it threw.
#ifndef TEST_UNIT_ERRORS_ERRORS_FIXTURE_H_
#define TEST_UNIT_ERRORS_ERRORS_FIXTURE_H_

#include <string>

#include "env_fixture.h"
#include "vorn_errors.h"

namespace vorn::errors {
void Initialize(v8::Local<v8::Object> target, v8::Local<v8::Value> unused,
                v8::Local<v8::Context> context, void* priv);
}

class ErrorsTest : public EnvironmentTest {
 protected:
  void SetUp() override {
    EnvironmentTest::SetUp();
    binding_ = v8::Object::New(isolate());
    vorn::errors::Initialize(binding_, v8::Undefined(isolate()), context(),
                             nullptr);
    SetGlobal("errors", binding_);
    SetGlobal("process", process_);
  }

  // Runs `source` as the script `name`; returns what it threw (empty when
  // it did not throw) and its message.
  v8::Local<v8::Value> Throw(const std::string& name, const std::string& source,
                             v8::Local<v8::Message>* message = nullptr) {
    v8::TryCatch try_catch(isolate());
    v8::ScriptOrigin origin(Str(name));
    v8::Local<v8::Script> script;
    v8::Local<v8::Value> ignored;
    if (v8::Script::Compile(context(), Str(source), &origin)
            .ToLocal(&script)) {
      (void)script->Run(context()).ToLocal(&ignored);
    }
    if (!try_catch.HasCaught()) return v8::Local<v8::Value>();
    if (message != nullptr) *message = try_catch.Message();
    return try_catch.Exception();
  }

  v8::Local<v8::Object> binding_;
};

#endif  // TEST_UNIT_ERRORS_ERRORS_FIXTURE_H_
