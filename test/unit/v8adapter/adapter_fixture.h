// Shared fixture for the adapter suite: each test gets a fresh isolate,
// entered, with a handle scope and an entered context.
#ifndef VORN_TEST_UNIT_V8ADAPTER_ADAPTER_FIXTURE_H_
#define VORN_TEST_UNIT_V8ADAPTER_ADAPTER_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "libplatform/libplatform.h"
#include "v8.h"

class AdapterTest : public ::testing::Test {
 protected:
  // One platform and engine for the whole process, as in the runtime; shut
  // down after the last test.
  class Engine : public ::testing::Environment {
   public:
    void TearDown() override {
      v8::V8::Dispose();
      v8::V8::DisposePlatform();
      delete platform_;
      platform_ = nullptr;
    }
  };

  static void SetUpTestSuite() {
    if (platform_ != nullptr) return;
    platform_ = v8::platform::NewDefaultPlatform(1).release();
    v8::V8::InitializePlatform(platform_);
    v8::V8::Initialize();
    ::testing::AddGlobalTestEnvironment(new Engine());
  }

  void SetUp() override {
    v8::Isolate::CreateParams params;
    params.constraints.ConfigureDefaults(uint64_t{4} << 30, 0);
    isolate_ = v8::Isolate::New(params);
    isolate_->Enter();
    handle_scope_.emplace(isolate_);
    context_ = v8::Context::New(isolate_);
    ASSERT_FALSE(context_.IsEmpty());
    context_->Enter();
  }

  void TearDown() override {
    v8::platform::NotifyIsolateShutdown(platform_, isolate_);
    context_->Exit();
    context_.Clear();
    handle_scope_.reset();
    isolate_->Exit();
    isolate_->Dispose();
  }

  v8::Isolate* isolate() const { return isolate_; }
  static v8::Platform* platform() { return platform_; }

  // Runs the foreground tasks posted for this isolate (second-pass weak
  // callbacks, ...).
  void RunPendingTasks() {
    while (v8::platform::PumpMessageLoop(platform_, isolate_)) {
    }
  }
  v8::Local<v8::Context> context() const { return context_; }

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

 private:
  static inline v8::Platform* platform_ = nullptr;
  v8::Isolate* isolate_ = nullptr;
  std::optional<v8::HandleScope> handle_scope_;
  v8::Local<v8::Context> context_;
};

#endif  // VORN_TEST_UNIT_V8ADAPTER_ADAPTER_FIXTURE_H_
