// The process is initialised once per test program, as an embedder would;
// each test gets a CommonEnvironmentSetup with its isolate and main context
// entered.
#ifndef TEST_UNIT_API_EMBEDDER_FIXTURE_H_
#define TEST_UNIT_API_EMBEDDER_FIXTURE_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "env-inl.h"
#include "gtest/gtest.h"
#include "vorn.h"

// Gives each test a live environment on the test thread, plus helpers to load a main script and
// evaluate expressions in it. Process-wide initialisation happens once and is shared through a
// static member, while isolate, context and environment are made anew in SetUp. Dispose undoes
// SetUp, either from TearDown or earlier from a test that looks at tear-down itself. After it, the
// isolate, context and environment members still hold their old values and must not be used.
class EmbedderTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    // The function runs for each suite built on this fixture, and the flag lets only the first
    // call through.
    static bool initialized = false;
    if (initialized) return;
    initialized = true;
    using PF = vorn::ProcessInitializationFlags::Flags;
    init_ = vorn::InitializeOncePerProcess(
        {"vorn"}, static_cast<PF>(PF::kDisableVornOptionsEnv |
                                  PF::kSkipStdioSetup | PF::kSkipSignalSetup |
                                  PF::kSkipFileLimitRaise));
    ASSERT_FALSE(init_->early_return());
    ASSERT_TRUE(init_->errors().empty());
    ::testing::AddGlobalTestEnvironment(new ProcessTearDown());
  }

  class ProcessTearDown : public ::testing::Environment {
   public:
    void TearDown() override { vorn::TearDownOncePerProcess(); }
  };

 protected:
  void SetUp() override {
    setup_ = vorn::CommonEnvironmentSetup::Create(
        init_->platform(), &errors_, std::vector<std::string>{"vorn"},
        std::vector<std::string>{});
    ASSERT_NE(setup_, nullptr) << (errors_.empty() ? "" : errors_[0]);
    isolate_ = setup_->isolate();
    // The order matters: a handle scope needs an entered isolate, and the context handle needs an
    // open handle scope.
    isolate_scope_.emplace(isolate_);
    handle_scope_.emplace(isolate_);
    context_ = setup_->context();
    context_scope_.emplace(context_);
    env_ = setup_->env();
  }

  void TearDown() override { Dispose(); }

  // Tears the set-up down; tests that check what happens at tear-down call
  // it themselves.
  void Dispose() {
    // Makes a second call harmless, and covers a derived fixture whose SetUp never made a set-up.
    if (setup_ == nullptr) return;
    // Scopes are left in the reverse of the order they were entered, and before the set-up that
    // owns the isolate goes.
    context_scope_.reset();
    handle_scope_.reset();
    isolate_scope_.reset();
    setup_.reset();
  }

  v8::Local<v8::String> Str(const std::string& text) {
    // Passing the length keeps any null characters inside the text.
    return v8::String::NewFromUtf8(isolate_, text.data(),
                                   v8::NewStringType::kNormal,
                                   static_cast<int>(text.size()))
        .ToLocalChecked();
  }

  // Runs the source text as the main script.
  void Load(const std::string& source) {
    v8::TryCatch try_catch(isolate_);
    if (vorn::LoadEnvironment(env_, source).IsEmpty()) {
      ADD_FAILURE() << "main script threw: "
                    << (try_catch.HasCaught()
                            ? vorn::Utf8Value(isolate_, try_catch.Exception())
                                  .ToString()
                            : std::string("(no exception)"));
    }
  }

  // Evaluates an expression in the main context.
  v8::Local<v8::Value> Eval(const std::string& source) {
    v8::TryCatch try_catch(isolate_);
    v8::Local<v8::Script> script;
    v8::Local<v8::Value> result;
    if (!v8::Script::Compile(context_, Str(source)).ToLocal(&script) ||
        !script->Run(context_).ToLocal(&result)) {
      ADD_FAILURE() << "script threw: " << source;
      // The failure is recorded but the test goes on, so callers get undefined rather than an
      // empty handle.
      return v8::Undefined(isolate_);
    }
    return result;
  }

  std::string EvalToString(const std::string& source) {
    return vorn::Utf8Value(isolate_, Eval(source)).ToString();
  }

  static inline std::shared_ptr<vorn::InitializationResult> init_;
  std::vector<std::string> errors_;
  std::unique_ptr<vorn::CommonEnvironmentSetup> setup_;
  v8::Isolate* isolate_ = nullptr;
  // Optional, because the scopes can only start once the isolate exists and must end at a chosen
  // point in Dispose.
  std::optional<v8::Isolate::Scope> isolate_scope_;
  std::optional<v8::HandleScope> handle_scope_;
  v8::Local<v8::Context> context_;
  std::optional<v8::Context::Scope> context_scope_;
  vorn::Environment* env_ = nullptr;
};

#endif  // TEST_UNIT_API_EMBEDDER_FIXTURE_H_
