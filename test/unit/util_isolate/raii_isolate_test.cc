// The temporary isolate: usable while its owner lives, registered with the
// process platform for exactly that span, entered only by RAIIIsolate.
#include <uv.h>

#include <string>

#include "gtest/gtest.h"
#include "util.h"
#include "util_isolate.h"
#include "v8.h"
#include "vorn.h"

namespace vorn::per_process {
extern std::unique_ptr<MultiIsolatePlatform> v8_platform;
}  // namespace vorn::per_process

namespace {

using vorn::per_process::v8_platform;

class ProcessPlatform : public ::testing::Environment {
 public:
  void SetUp() override {
    v8_platform = vorn::MultiIsolatePlatform::Create(1);
    v8::V8::InitializePlatform(v8_platform.get());
    v8::V8::Initialize();
  }
  void TearDown() override {
    v8::V8::Dispose();
    v8::V8::DisposePlatform();
    v8_platform->Shutdown();
    v8_platform.reset();
  }
};

::testing::Environment* const process_platform =
    ::testing::AddGlobalTestEnvironment(new ProcessPlatform());

// Whether the platform still holds the isolate: its finished callback runs
// at once only when it does not.
bool Registered(v8::Isolate* isolate) {
  bool finished = false;
  v8_platform->AddIsolateFinishedCallback(
      isolate, [](void* data) { *static_cast<bool*>(data) = true; },
      &finished);
  if (finished) return false;
  // Let the pending callback run on the loop, so none is left behind.
  uv_run(uv_default_loop(), UV_RUN_NOWAIT);
  return true;
}

// Runs a script that allocates through the isolate's buffer allocator.
std::string Evaluate(v8::Isolate* isolate, const char* source) {
  v8::HandleScope handle_scope(isolate);
  v8::Local<v8::Context> context = v8::Context::New(isolate);
  v8::Context::Scope context_scope(context);
  v8::Local<v8::String> code =
      v8::String::NewFromUtf8(isolate, source).ToLocalChecked();
  v8::Local<v8::Value> result = v8::Script::Compile(context, code)
                                    .ToLocalChecked()
                                    ->Run(context)
                                    .ToLocalChecked();
  return vorn::Utf8Value(isolate, result).ToString();
}

TEST(RAIIIsolateTest, EnteredIsolateRunsScriptsAndIsLeftOnDestruction) {
  v8::Isolate* isolate = nullptr;
  {
    vorn::RAIIIsolate temporary(nullptr);
    isolate = temporary.get();
    ASSERT_NE(nullptr, isolate);
    EXPECT_EQ(isolate, v8::Isolate::TryGetCurrent());
    EXPECT_EQ("16,42",
              Evaluate(isolate, "const b = new Uint8Array(16); b[3] = 42;"
                                "`${b.byteLength},${b[3]}`"));
  }
  EXPECT_EQ(nullptr, v8::Isolate::TryGetCurrent());
}

TEST(RAIIIsolateTest, WithoutEnteringLeavesTheCurrentIsolateAlone) {
  vorn::RAIIIsolateWithoutEntering temporary;
  ASSERT_NE(nullptr, temporary.get());
  EXPECT_EQ(nullptr, v8::Isolate::TryGetCurrent());
  {
    v8::Isolate::Scope isolate_scope(temporary.get());
    EXPECT_EQ(temporary.get(), v8::Isolate::TryGetCurrent());
    EXPECT_EQ("3", Evaluate(temporary.get(), "String(1 + 2)"));
  }
  EXPECT_EQ(nullptr, v8::Isolate::TryGetCurrent());
}

// One after the other on the same thread: each is gone before the next.
TEST(RAIIIsolateTest, SuccessiveIsolatesOnOneThread) {
  for (int i = 0; i < 3; i++) {
    vorn::RAIIIsolate temporary;
    EXPECT_EQ(std::to_string(i), Evaluate(temporary.get(),
                                          ("String(" + std::to_string(i) +
                                           ")").c_str()));
  }
}

TEST(RAIIIsolateTest, RegisteredWithThePlatformForItsLifetimeOnly) {
  v8::Isolate* isolate = nullptr;
  {
    vorn::RAIIIsolate temporary;
    isolate = temporary.get();
    EXPECT_TRUE(Registered(isolate));
  }
  // The address is only compared: the platform forgot it when it was freed.
  EXPECT_FALSE(Registered(isolate));
}

}  // namespace
