// One engine per test program, started through the runtime's own
// platform; each test gets an isolate made by NewIsolate and its
// IsolateData, with a context entered.
#ifndef TEST_UNIT_STARTUP_STARTUP_FIXTURE_H_
#define TEST_UNIT_STARTUP_STARTUP_FIXTURE_H_

#include <uv.h>

#include <memory>
#include <optional>

#include "../common/engine_fixture.h"
#include "env-inl.h"
#include "gtest/gtest.h"
#include "vorn.h"

class StartupTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    platform_ = static_cast<vorn::MultiIsolatePlatform*>(
        vorn::test::EngineOnce::Start([] {
          return std::unique_ptr<v8::Platform>(
              vorn::MultiIsolatePlatform::Create(1));
        }));
  }

 protected:
  void SetUp() override {
    ASSERT_EQ(0, uv_loop_init(&loop_));
    allocator_ = vorn::ArrayBufferAllocator::Create();
    isolate_ = vorn::NewIsolate(allocator_.get(), &loop_, platform_);
    ASSERT_NE(isolate_, nullptr);
    isolate_->Enter();
    handle_scope_.emplace(isolate_);
    isolate_data_ = vorn::CreateIsolateData(isolate_, &loop_, platform_,
                                            allocator_.get());
    context_ = vorn::NewContext(isolate_);
    ASSERT_FALSE(context_.IsEmpty());
    context_->Enter();
  }

  void TearDown() override {
    context_->Exit();
    context_.Clear();
    vorn::FreeIsolateData(isolate_data_);
    handle_scope_.reset();
    isolate_->Exit();
    platform_->DisposeIsolate(isolate_);
    // The platform's handles on the loop finish closing here.
    uv_run(&loop_, UV_RUN_DEFAULT);
    EXPECT_EQ(0, uv_loop_close(&loop_));
  }

  v8::Local<v8::String> Str(const char* text) {
    return v8::String::NewFromUtf8(isolate_, text).ToLocalChecked();
  }

  // Runs a script in the entered context; empty when it threw.
  v8::MaybeLocal<v8::Value> Run(const char* source) {
    v8::Local<v8::Script> script;
    if (!v8::Script::Compile(context_, Str(source)).ToLocal(&script))
      return {};
    return script->Run(context_);
  }

  static inline vorn::MultiIsolatePlatform* platform_ = nullptr;
  uv_loop_t loop_;
  std::unique_ptr<vorn::ArrayBufferAllocator> allocator_;
  v8::Isolate* isolate_ = nullptr;
  std::optional<v8::HandleScope> handle_scope_;
  vorn::IsolateData* isolate_data_ = nullptr;
  v8::Local<v8::Context> context_;
};

#endif  // TEST_UNIT_STARTUP_STARTUP_FIXTURE_H_
