// Shared fixture for the adapter suite: the common engine fixture (a fresh
// isolate, entered, with a handle scope and an entered context per test)
// with the helpers the suite runs scripts through.
#ifndef VORN_TEST_UNIT_V8ADAPTER_ADAPTER_FIXTURE_H_
#define VORN_TEST_UNIT_V8ADAPTER_ADAPTER_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../common/engine_fixture.h"
#include "libplatform/libplatform.h"
#include "v8.h"

class AdapterTest : public vorn::test::EngineTest {
 protected:
  // Runs the foreground tasks posted for this isolate (second-pass weak
  // callbacks, ...).
  void RunPendingTasks() {
    while (v8::platform::PumpMessageLoop(platform_, isolate_)) {
    }
  }

  v8::Local<v8::String> Str(const char* text) {
    return v8::String::NewFromUtf8(isolate_, text).ToLocalChecked();
  }

  std::string ToStdString(v8::Local<v8::Value> value) {
    v8::String::Utf8Value text(isolate_, value);
    return *text != nullptr ? std::string(*text, text.length()) : std::string("<conversion failed>");
  }

  // Runs `source` in the test's context (or `in`); a thrown exception fails
  // the test with its text and gives an empty handle.
  v8::Local<v8::Value> Run(const char* source, v8::Local<v8::Context> in = {}) {
    if (in.IsEmpty()) in = context_;
    v8::TryCatch try_catch(isolate_);
    v8::Local<v8::Script> script;
    v8::Local<v8::Value> result;
    if (!v8::Script::Compile(in, Str(source)).ToLocal(&script) ||
        !script->Run(in).ToLocal(&result)) {
      ADD_FAILURE() << "script threw: "
                    << (try_catch.HasCaught() ? ToStdString(try_catch.Exception())
                                              : std::string("(terminated)"))
                    << "\n  in: " << source;
      return v8::Local<v8::Value>();
    }
    return result;
  }

  // The script's result as a string.
  std::string RunString(const char* source) {
    v8::Local<v8::Value> result = Run(source);
    return result.IsEmpty() ? std::string("<threw>") : ToStdString(result);
  }

  // A full, compacting collection: every movable object moves.
  void CollectAllGarbage() {
    isolate_->RequestGarbageCollectionForTesting(v8::Isolate::kFullGarbageCollection);
  }
};

#endif  // VORN_TEST_UNIT_V8ADAPTER_ADAPTER_FIXTURE_H_
