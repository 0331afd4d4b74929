// IsolateSettings: a field left null means the runtime's own callback; a
// set field or flag replaces or drops it for that isolate only.
#include <uv.h>

#include "embedder_fixture.h"

namespace {

class IsolateSettingsTest : public EmbedderTest {
 protected:
  // One isolate per thread at a time: no set-up isolate beside the one
  // made here.
  void SetUp() override {}

  // A second isolate on its own loop, made with the given settings; the
  // callback runs with a fresh runtime context entered.
  template <typename Fn>
  void WithIsolate(const vorn::IsolateSettings& settings, Fn&& fn) {
    uv_loop_t loop;
    ASSERT_EQ(uv_loop_init(&loop), 0);
    auto allocator = vorn::ArrayBufferAllocator::Create();
    v8::Isolate* isolate = vorn::NewIsolate(allocator.get(), &loop,
                                            init_->platform(), settings);
    ASSERT_NE(isolate, nullptr);
    {
      v8::Isolate::Scope isolate_scope(isolate);
      v8::HandleScope handle_scope(isolate);
      v8::Local<v8::Context> context = vorn::NewContext(isolate);
      v8::Context::Scope context_scope(context);
      // The engine asks the code-generation callback only for contexts
      // that do not allow it outright.
      context->AllowCodeGenerationFromStrings(false);
      fn(isolate, context);
    }
    init_->platform()->DisposeIsolate(isolate);
    uv_run(&loop, UV_RUN_DEFAULT);
    EXPECT_EQ(uv_loop_close(&loop), 0);
  }

  static bool Throws(v8::Isolate* isolate, v8::Local<v8::Context> context,
                     const char* source) {
    v8::TryCatch try_catch(isolate);
    v8::Local<v8::Script> script;
    if (!v8::Script::Compile(context, v8::String::NewFromUtf8(isolate, source)
                                          .ToLocalChecked())
             .ToLocal(&script)) {
      return true;
    }
    return script->Run(context).IsEmpty();
  }

  static inline int rejections_ = 0;
};

TEST_F(IsolateSettingsTest, DefaultsAreTheRuntimesOwn) {
  WithIsolate({}, [](v8::Isolate* isolate, v8::Local<v8::Context> context) {
    EXPECT_EQ(isolate->GetMicrotasksPolicy(), v8::MicrotasksPolicy::kExplicit);
    // The runtime's callback follows the context's slot 36, true here.
    EXPECT_FALSE(Throws(isolate, context, "eval('1 + 1')"));
  });
}

TEST_F(IsolateSettingsTest, SetFieldsReplaceTheRuntimesCallbacks) {
  vorn::IsolateSettings settings;
  settings.microtasks_policy = v8::MicrotasksPolicy::kAuto;
  settings.modify_code_generation_from_strings_callback =
      [](v8::Local<v8::Context>, v8::Local<v8::Value>, bool) {
        return v8::ModifyCodeGenerationFromStringsResult{};
      };
  settings.promise_reject_callback = [](v8::PromiseRejectMessage) {
    rejections_++;
  };
  rejections_ = 0;
  WithIsolate(settings, [](v8::Isolate* isolate,
                           v8::Local<v8::Context> context) {
    EXPECT_EQ(isolate->GetMicrotasksPolicy(), v8::MicrotasksPolicy::kAuto);
    EXPECT_TRUE(Throws(isolate, context, "eval('1 + 1')"));
    EXPECT_FALSE(Throws(isolate, context, "Promise.reject(1)"));
    EXPECT_GT(rejections_, 0);
  });

  // With the flag, no rejection tracking at all: the field is not used.
  settings.flags |= vorn::IsolateSettings::kNoPromiseRejectCallback;
  rejections_ = 0;
  WithIsolate(settings, [](v8::Isolate* isolate,
                           v8::Local<v8::Context> context) {
    EXPECT_FALSE(Throws(isolate, context, "Promise.reject(1)"));
    isolate->PerformMicrotaskCheckpoint();
    EXPECT_EQ(rejections_, 0);
  });
}

}  // namespace
