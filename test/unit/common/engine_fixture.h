// The engine for unit tests: started once per test program and shut down
// after the last test (an engine left running at exit fails in its own
// static destructors). EngineTest gives each test a fresh isolate, entered,
// with a handle scope and an entered context; no environment, no loop.
#ifndef TEST_UNIT_COMMON_ENGINE_FIXTURE_H_
#define TEST_UNIT_COMMON_ENGINE_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "libplatform/libplatform.h"
#include "v8.h"

namespace vorn::test {

// Starts the engine on the platform `make` returns unless it runs already,
// and shuts it down after the last test of the program; returns the
// platform it runs on.
class EngineOnce : public ::testing::Environment {
 public:
  static std::unique_ptr<v8::Platform> DefaultPlatform() {
    return v8::platform::NewDefaultPlatform(1);
  }

  static v8::Platform* Start(
      std::unique_ptr<v8::Platform> (*make)() = DefaultPlatform) {
    if (platform_ != nullptr) return platform_;
    platform_ = make().release();
    v8::V8::InitializePlatform(platform_);
    v8::V8::Initialize();
    ::testing::AddGlobalTestEnvironment(new EngineOnce());
    return platform_;
  }

  void TearDown() override {
    v8::V8::Dispose();
    v8::V8::DisposePlatform();
    delete platform_;
    platform_ = nullptr;
  }

 private:
  static inline v8::Platform* platform_ = nullptr;
};

class EngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { platform_ = EngineOnce::Start(); }

  // How the test's isolate is made; by default with the heap limits the
  // runtime gives a machine with 4 GiB.
  virtual void ConfigureIsolate(v8::Isolate::CreateParams* params) {
    params->constraints.ConfigureDefaults(uint64_t{4} << 30, 0);
  }

  void SetUp() override {
    ConfigureIsolate(&params_);
    isolate_ = v8::Isolate::New(params_);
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
    delete params_.array_buffer_allocator;
    params_.array_buffer_allocator = nullptr;
  }

  v8::Isolate* isolate() const { return isolate_; }
  v8::Local<v8::Context> context() const { return context_; }
  static v8::Platform* platform() { return platform_; }

  static inline v8::Platform* platform_ = nullptr;
  // An allocator set here is the fixture's to delete.
  v8::Isolate::CreateParams params_;
  v8::Isolate* isolate_ = nullptr;
  std::optional<v8::HandleScope> handle_scope_;
  v8::Local<v8::Context> context_;
};

}  // namespace vorn::test

#endif  // TEST_UNIT_COMMON_ENGINE_FIXTURE_H_
