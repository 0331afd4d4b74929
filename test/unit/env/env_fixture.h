// Each test gets a fresh isolate, a libuv loop, an IsolateData and an
// Environment whose main context is entered and whose loop handles are
// initialised. Tear-down stops the environment, runs its cleanup and
// checks that the loop closes with no handle left.
#ifndef TEST_UNIT_ENV_ENV_FIXTURE_H_
#define TEST_UNIT_ENV_ENV_FIXTURE_H_

#include <uv.h>

#include <memory>
#include <optional>
#include <string>

#include "../common/engine_fixture.h"
#include "base_object.h"
#include "env-inl.h"
#include "gtest/gtest.h"
#include "libplatform/libplatform.h"
#include "util.h"
#include "v8.h"
#include "vorn_realm.h"

class EnvironmentTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() { platform_ = vorn::test::EngineOnce::Start(); }

 protected:
  void SetUp() override {
    ASSERT_EQ(0, uv_loop_init(&loop_));
    allocator_.reset(v8::ArrayBuffer::Allocator::NewDefaultAllocator());
    v8::Isolate::CreateParams params;
    params.array_buffer_allocator = allocator_.get();
    isolate_ = v8::Isolate::New(params);
    isolate_->Enter();
    handle_scope_.emplace(isolate_);
    isolate_data_ = std::make_unique<vorn::IsolateData>(
        isolate_, &loop_, nullptr, nullptr, nullptr,
        std::make_shared<vorn::PerIsolateOptions>());
    CreateEnvironment(flags());
  }

  virtual uint64_t flags() const { return vorn::EnvironmentFlag::kStandard; }

  void CreateEnvironment(uint64_t flags) {
    // The shared arrays are made in the main context, as at start-up.
    context_ = v8::Context::New(isolate_);
    context_->Enter();
    env_ = new vorn::Environment(isolate_data_.get(), isolate_, {"vorn"}, {},
                                 nullptr, flags, vorn::kNoThreadId);
    env_->set_process_exit_handler(
        [this](vorn::Environment*, vorn::ExitCode code) {
          exit_code_ = static_cast<int>(code);
        });
    env_->InitializeMainContext(context_, nullptr);
    process_ = v8::Object::New(isolate_);
    realm()->set_process_object(process_);
    env_->InitializeLibuv();
  }

  void FreeEnvironment() {
    if (env_ == nullptr) return;
    env_->set_can_call_into_js(false);
    env_->set_stopping(true);
    env_->stop_sub_worker_contexts();
    env_->RunCleanup();
    env_->RunAtExitCallbacks();
    delete env_;
    env_ = nullptr;
    context_->Exit();
  }

  void TearDown() override {
    FreeEnvironment();
    context_.Clear();
    process_.Clear();
    isolate_data_.reset();
    handle_scope_.reset();
    isolate_->Exit();
    v8::platform::NotifyIsolateShutdown(platform_, isolate_);
    isolate_->Dispose();
    // Every handle of the environment must be closed by now.
    EXPECT_EQ(0, uv_loop_close(&loop_));
  }

  vorn::PrincipalRealm* realm() const { return env_->principal_realm(); }
  v8::Isolate* isolate() const { return isolate_; }
  v8::Local<v8::Context> context() const { return context_; }
  uv_loop_t* loop() { return &loop_; }

  v8::Local<v8::String> Str(const std::string& text) {
    return v8::String::NewFromUtf8(isolate_, text.data(),
                                   v8::NewStringType::kNormal,
                                   static_cast<int>(text.size()))
        .ToLocalChecked();
  }

  // Runs a script in the main context; a thrown exception fails the test.
  v8::Local<v8::Value> Run(const std::string& source) {
    v8::TryCatch try_catch(isolate_);
    v8::Local<v8::Script> script;
    v8::Local<v8::Value> result;
    if (!v8::Script::Compile(context_, Str(source)).ToLocal(&script) ||
        !script->Run(context_).ToLocal(&result)) {
      ADD_FAILURE() << "script threw: " << source << "\n  "
                    << (try_catch.HasCaught()
                            ? vorn::Utf8Value(isolate_, try_catch.Exception())
                                  .ToString()
                            : std::string("(terminated)"));
      return v8::Undefined(isolate_);
    }
    return result;
  }

  std::string RunToString(const std::string& source) {
    return vorn::Utf8Value(isolate_, Run(source)).ToString();
  }

  v8::Local<v8::Function> Function(const std::string& source) {
    v8::Local<v8::Value> value = Run("(" + source + ")");
    EXPECT_TRUE(value->IsFunction());
    return value.As<v8::Function>();
  }

  void SetGlobal(const std::string& name, v8::Local<v8::Value> value) {
    ASSERT_TRUE(context_->Global()->Set(context_, Str(name), value).FromJust());
  }

  using PerIsolateInit = void (*)(vorn::IsolateData*,
                                  v8::Local<v8::ObjectTemplate>);
  using PerContextInit = void (*)(v8::Local<v8::Object>, v8::Local<v8::Value>,
                                  v8::Local<v8::Context>, void*);

  // A binding object made as the registry makes one: an instance of a
  // template with a base object's internal fields, given the per-isolate
  // properties first and then the per-context ones (either may be null).
  v8::Local<v8::Object> MakeBinding(PerIsolateInit per_isolate,
                                    PerContextInit per_context) {
    v8::Local<v8::ObjectTemplate> templ = v8::ObjectTemplate::New(isolate_);
    templ->SetInternalFieldCount(vorn::BaseObject::kInternalFieldCount);
    if (per_isolate != nullptr) per_isolate(env_->isolate_data(), templ);
    v8::Local<v8::Object> binding =
        templ->NewInstance(context_).ToLocalChecked();
    if (per_context != nullptr)
      per_context(binding, v8::Undefined(isolate_), context_, nullptr);
    return binding;
  }

  // Buffers made by a binding need a prototype; a plain one will do.
  void UsePlainBufferPrototype() {
    realm()->set_buffer_prototype_object(
        Run("Object.create(Uint8Array.prototype)").As<v8::Object>());
  }

  void CollectGarbage() {
    isolate_->RequestGarbageCollectionForTesting(
        v8::Isolate::kFullGarbageCollection);
    while (v8::platform::PumpMessageLoop(platform_, isolate_)) {
    }
  }

  static inline v8::Platform* platform_ = nullptr;
  uv_loop_t loop_;
  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator_;
  v8::Isolate* isolate_ = nullptr;
  std::optional<v8::HandleScope> handle_scope_;
  std::unique_ptr<vorn::IsolateData> isolate_data_;
  vorn::Environment* env_ = nullptr;
  v8::Local<v8::Context> context_;
  v8::Local<v8::Object> process_;
  int exit_code_ = -1;
};

#endif  // TEST_UNIT_ENV_ENV_FIXTURE_H_
