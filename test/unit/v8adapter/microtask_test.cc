// Microtask queues: order, nesting, a throwing job, per-context queues and
// the async context carried into promise jobs.
#include <string>
#include <vector>

#include "adapter_fixture.h"

namespace {

using v8::Function;
using v8::Local;

// Promise jobs, native callbacks and functions are queued, and a log or counter shows that they
// stay put until a checkpoint or the closing of a scope drains the queue. A job's exception has no
// caller to return to, so it reaches the message listener that SetUp installs and lands in
// messages_. The list is static, as is the listener, because V8 takes a bare function pointer;
// SetUp empties it so that no test sees another's messages.
class MicrotaskTest : public AdapterTest {
 protected:
  static void RecordMessage(Local<v8::Message> message, Local<v8::Value> data) {
    v8::Isolate* isolate = v8::Isolate::GetCurrent();
    v8::String::Utf8Value text(isolate, message->Get());
    // Utf8Value holds null when the text could not be converted, and a std::string must not be
    // built from null.
    messages_.push_back(*text != nullptr ? *text : "");
  }

  void SetUp() override {
    AdapterTest::SetUp();
    messages_.clear();
    isolate()->AddMessageListener(RecordMessage);
  }
  void TearDown() override {
    isolate()->RemoveMessageListeners(RecordMessage);
    AdapterTest::TearDown();
  }

  static inline std::vector<std::string> messages_;
};

TEST_F(MicrotaskTest, JobsWaitForTheCheckpointAndRunInOrderPastAThrowingJob) {
  // The jobs queued before the checkpoint are a, b, the thrower, the native one and c. Running a
  // queues d behind c, hence a,b,c,d.
  Run("globalThis.log = [];"
      "Promise.resolve().then(() => {"
      "  log.push('a');"
      "  Promise.resolve().then(() => log.push('d'));"
      "});"
      "Promise.resolve().then(() => log.push('b'));");
  isolate()->EnqueueMicrotask(
      Run("() => { throw new Error('boom'); }").As<Function>());
  static int native_runs;
  native_runs = 0;
  isolate()->EnqueueMicrotask(
      [](void* data) {
        ++native_runs;
        *static_cast<int*>(data) = native_runs;
      },
      &native_runs);
  isolate()->EnqueueMicrotask(Run("() => log.push('c')").As<Function>());

  // The engine never drains by itself.
  EXPECT_EQ(RunString("log.join()"), "");
  isolate()->PerformMicrotaskCheckpoint();
  // Jobs queued while draining run in the same checkpoint, after the rest.
  EXPECT_EQ(RunString("log.join()"), "a,b,c,d");
  EXPECT_EQ(native_runs, 1);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("boom"), std::string::npos) << messages_[0];
}

TEST_F(MicrotaskTest, ThrowingJobIsReportedEvenInsideATryCatch) {
  // The exception belongs to the job and not to the code around the checkpoint, so this TryCatch
  // stays empty while the listener gets one message.
  v8::TryCatch outer(isolate());
  isolate()->EnqueueMicrotask(
      Run("() => { throw new Error('inner'); }").As<Function>());
  isolate()->PerformMicrotaskCheckpoint();
  EXPECT_FALSE(outer.HasCaught());
  EXPECT_EQ(messages_.size(), 1u);
}

TEST_F(MicrotaskTest, ContextWithItsOwnQueueKeepsItsJobs) {
  std::unique_ptr<v8::MicrotaskQueue> queue =
      v8::MicrotaskQueue::New(isolate(), v8::MicrotasksPolicy::kExplicit);
  // The context gets a bare pointer while the unique_ptr keeps ownership, so the queue must live
  // as long as the sandbox can still queue jobs.
  Local<v8::Context> sandbox =
      v8::Context::New(isolate(), nullptr, {}, {}, {}, queue.get());
  EXPECT_EQ(sandbox->GetMicrotaskQueue(), queue.get());
  {
    v8::Context::Scope scope(sandbox);
    v8::Script::Compile(sandbox,
                        Str("globalThis.ran = false;"
                            "Promise.resolve().then(() => { ran = true; });"))
        .ToLocalChecked()
        ->Run(sandbox)
        .ToLocalChecked();
  }
  Run("globalThis.mainRan = false; Promise.resolve().then(() => { mainRan = "
      "true; });");
  // Only the sandbox job counts here; the one from the main context went to the isolate's own
  // queue, which the next checkpoint drains.
  EXPECT_EQ(queue->size(), 1u);

  isolate()->PerformMicrotaskCheckpoint();
  EXPECT_TRUE(Run("mainRan")->IsTrue());
  EXPECT_FALSE(
      sandbox->Global()->Get(sandbox, Str("ran")).ToLocalChecked()->IsTrue());

  queue->PerformCheckpoint(isolate());
  EXPECT_TRUE(
      sandbox->Global()->Get(sandbox, Str("ran")).ToLocalChecked()->IsTrue());
  EXPECT_EQ(queue->size(), 0u);
}

TEST_F(MicrotaskTest, ScopeDefersTheCheckpointUntilTheOutermostCloses) {
  isolate()->SetMicrotasksPolicy(v8::MicrotasksPolicy::kScoped);
  Run("globalThis.n = 0;");
  {
    v8::MicrotasksScope outer(isolate(), nullptr,
                              v8::MicrotasksScope::kRunMicrotasks);
    {
      v8::MicrotasksScope inner(isolate(), nullptr,
                                v8::MicrotasksScope::kRunMicrotasks);
      Run("Promise.resolve().then(() => n++);");
      // Inside a scope a checkpoint is not taken.
      isolate()->PerformMicrotaskCheckpoint();
    }
    // Closing the inner scope left the outer one open, so the job is still queued and n is 0;
    // closing the outer one runs it.
    EXPECT_EQ(Run("n")->Int32Value(context()).FromJust(), 0);
  }
  EXPECT_EQ(Run("n")->Int32Value(context()).FromJust(), 1);
}

// Async context travels from where a job is queued to where it runs: the
// cases where the engine agrees with V8 (see promise.cc for the one where
// it does not).
TEST_F(MicrotaskTest, AsyncContextFollowsAwaitAndThen) {
  Local<v8::Object> binding = context()->GetExtrasBindingObject();
  ASSERT_TRUE(
      context()->Global()->Set(context(), Str("binding"), binding).FromJust());
  // Each reaction keeps the value set when then or await was reached. The second await runs inside
  // a job where 'await' has been restored, so it captures that again, and 'after' is not seen by
  // any job.
  Run("globalThis.seen = [];"
      "const get = binding.getContinuationPreservedEmbedderData;"
      "const set = binding.setContinuationPreservedEmbedderData;"
      "set('then-on-settled');"
      "Promise.resolve().then(() => seen.push(get()));"
      "set('await');"
      "(async () => { await null; seen.push(get()); await null; "
      "seen.push(get()); })();"
      "set('after');");
  isolate()->PerformMicrotaskCheckpoint();
  EXPECT_EQ(RunString("seen.join()"), "then-on-settled,await,await");
  // The value of the code that ran before the checkpoint is back.
  EXPECT_EQ(ToStdString(isolate()->GetContinuationPreservedEmbedderData()),
            "after");

  isolate()->SetContinuationPreservedEmbedderData(Str("native"));
  EXPECT_EQ(RunString("binding.getContinuationPreservedEmbedderData()"),
            "native");
}

}  // namespace
