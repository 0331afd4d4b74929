// One isolate for the whole test program and a fresh context per test.
#ifndef TEST_UNIT_UTIL_ENGINE_ENGINE_FIXTURE_H_
#define TEST_UNIT_UTIL_ENGINE_ENGINE_FIXTURE_H_

#include <memory>
#include <optional>
#include <string>

#include "gtest/gtest.h"
#include "libplatform/libplatform.h"
#include "util.h"
#include "v8.h"

// Starts the engine before the first test and shuts it down after the last:
// the engine's own statics must not outlive a running isolate.
class EngineEnvironment : public ::testing::Environment {
 public:
  // The order matters: the platform must be in place before V8 initializes, and the allocator must
  // exist before the isolate that is given a raw pointer to it.
  void SetUp() override {
    platform_ = v8::platform::NewDefaultPlatform();
    v8::V8::InitializePlatform(platform_.get());
    v8::V8::Initialize();
    allocator_.reset(v8::ArrayBuffer::Allocator::NewDefaultAllocator());
    v8::Isolate::CreateParams params;
    params.array_buffer_allocator = allocator_.get();
    isolate_ = v8::Isolate::New(params);
  }

  // Undoes SetUp in reverse. The isolate goes first, while the engine, the platform and the
  // allocator it uses are still there; the two unique pointers free their objects only when the
  // environment itself is destroyed.
  void TearDown() override {
    isolate_->Dispose();
    isolate_ = nullptr;
    v8::V8::Dispose();
    v8::V8::DisposePlatform();
  }

  // Null until SetUp has run and again after TearDown, so it must not be used from static
  // initializers.
  static v8::Isolate* isolate() { return isolate_; }

 private:
  static inline v8::Isolate* isolate_ = nullptr;
  std::unique_ptr<v8::Platform> platform_;
  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator_;
};

// An inline variable is one object however many test sources include this header, so the
// environment is registered once per program. GoogleTest takes ownership of the pointer and
// deletes it.
inline ::testing::Environment* const engine_environment =
    ::testing::AddGlobalTestEnvironment(new EngineEnvironment());

class EngineTest : public ::testing::Test {
 protected:
  // Each step needs the one before: the context handle lives in the handle scope, which belongs to
  // the entered isolate.
  void SetUp() override {
    isolate_ = EngineEnvironment::isolate();
    isolate_->Enter();
    handle_scope_.emplace(isolate_);
    context_ = v8::Context::New(isolate_);
    context_->Enter();
  }

  void TearDown() override {
    context_->Exit();
    // Cleared before the scope ends, as the handle would otherwise point to a released slot.
    context_.Clear();
    handle_scope_.reset();
    isolate_->Exit();
  }

  v8::Isolate* isolate() const { return isolate_; }
  v8::Local<v8::Context> context() const { return context_; }

  // Runs a script in the test's context; fails the test when it throws.
  v8::Local<v8::Value> Run(const std::string& source) {
    v8::TryCatch try_catch(isolate_);
    v8::Local<v8::String> text =
        v8::String::NewFromUtf8(isolate_, source.data(),
                                v8::NewStringType::kNormal,
                                static_cast<int>(source.size()))
            .ToLocalChecked();
    v8::Local<v8::Script> script;
    v8::Local<v8::Value> result;
    // A source that does not compile leaves `script` empty and is never run; both kinds of failure
    // end in the same report.
    if (!v8::Script::Compile(context_, text).ToLocal(&script) ||
        !script->Run(context_).ToLocal(&result)) {
      ADD_FAILURE()
          << "script threw: " << source << "\n  "
          << vorn::Utf8Value(isolate_, try_catch.Exception()).ToString();
      // The failure is not fatal, so callers get undefined, a valid handle they can go on using.
      return v8::Undefined(isolate_);
    }
    return result;
  }

  std::string RunToString(const std::string& source) {
    return vorn::Utf8Value(isolate_, Run(source)).ToString();
  }

  v8::Local<v8::String> String(const std::string& text) {
    return v8::String::NewFromUtf8(isolate_, text.data(),
                                   v8::NewStringType::kNormal,
                                   static_cast<int>(text.size()))
        .ToLocalChecked();
  }

  void SetGlobal(const char* name, v8::Local<v8::Value> value) {
    // A failed assertion returns from this helper only; the calling test continues.
    ASSERT_TRUE(
        context_->Global()->Set(context_, String(name), value).FromJust());
  }

 private:
  v8::Isolate* isolate_ = nullptr;

  // Optional because a HandleScope needs an isolate to be built and must end in TearDown, not with
  // the fixture object.
  std::optional<v8::HandleScope> handle_scope_;
  v8::Local<v8::Context> context_;
};

#endif  // TEST_UNIT_UTIL_ENGINE_ENGINE_FIXTURE_H_
