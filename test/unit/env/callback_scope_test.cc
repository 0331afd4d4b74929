// Callback scopes: microtasks and ticks drain only when the outermost
// scope closes; async context frames survive await.
#include "async_context_frame.h"
#include "env_fixture.h"
#include "vorn_internals.h"

namespace {

using vorn::InternalCallbackScope;
using vorn::TickInfo;

TEST_F(EnvironmentTest, NestedScopesDrainOnlyAtTheOutermostClose) {
  Run("globalThis.log = [];");
  realm()->set_tick_callback_function(
      Function("function() { log.push('tick'); }"));
  {
    // The braces hold the async id and the trigger id that become current while the scope is open.
    InternalCallbackScope outer(env_, process_, {1, 0});
    {
      InternalCallbackScope inner(env_, process_, {2, 1});
      EXPECT_EQ(env_->execution_async_id(), 2);
      // The microtask is queued inside the inner scope but has to wait for the outer one to close.
      Run("Promise.resolve().then(() => log.push('microtask'));");
    }
    // The inner close ran nothing.
    EXPECT_EQ(RunToString("log.join()"), "");
    // Closing the inner scope brought back the outer scope's ids, even though it drained nothing.
    EXPECT_EQ(env_->execution_async_id(), 1);
  }
  // The outer close ran the microtask checkpoint. No tick was scheduled and nothing else was
  // pending, so the tick callback was not called.
  EXPECT_EQ(RunToString("log.join()"), "microtask");
  EXPECT_EQ(env_->execution_async_id(), 0);
  EXPECT_EQ(env_->callback_scope_depth(), 0u);

  // A scheduled tick skips the checkpoint and runs the tick callback.
  env_->tick_info()->fields()[TickInfo::kHasTickScheduled] = 1;
  {
    InternalCallbackScope outer(env_, process_, {3, 0});
    { InternalCallbackScope inner(env_, process_, {4, 3}); }
    // The inner close leaves the scheduled tick alone, just as it left the microtask alone above.
    EXPECT_EQ(RunToString("log.join()"), "microtask");
  }
  EXPECT_EQ(RunToString("log.join()"), "microtask,tick");
}

TEST_F(EnvironmentTest, ScopeRefusesAStoppingEnvironment) {
  env_->set_can_call_into_js(false);
  {
    // A scope that fails to open still counts towards the depth, so its destructor has to take
    // that count back.
    InternalCallbackScope scope(env_, process_, {1, 0});
    EXPECT_TRUE(scope.HasFailed());
    EXPECT_EQ(env_->callback_scope_depth(), 1u);
  }
  EXPECT_EQ(env_->callback_scope_depth(), 0u);
  // The flag is put back before the fixture's teardown runs.
  env_->set_can_call_into_js(true);
}

TEST_F(EnvironmentTest, AsyncContextFramesSurviveAwait) {
  v8::Local<v8::Object> frame = v8::Object::New(isolate());
  SetGlobal("frame", frame);
  v8::Local<v8::Object> exports = v8::Object::New(isolate());
  vorn::async_context_frame::CreatePerContextProperties(exports, {}, context(),
                                                        nullptr);
  SetGlobal("acf", exports);
  v8::Local<v8::Value> promise;
  {
    vorn::async_context_frame::Scope scope(isolate(), frame);
    // The function runs up to its first await while the scope is open. Its continuations come from
    // the microtask queue, which the checkpoint below drains after the empty frame is back, so the
    // result is true only if each await carried the frame along.
    promise = Run(R"((async () => {
      await null;
      await new Promise((resolve) => resolve());
      return acf.getContinuationPreservedEmbedderData() === frame;
    })())");
  }
  // The scope restored the empty frame.
  EXPECT_FALSE(vorn::async_context_frame::current(isolate())->IsObject());
  isolate()->PerformMicrotaskCheckpoint();
  ASSERT_TRUE(promise->IsPromise());
  EXPECT_TRUE(promise.As<v8::Promise>()->Result()->IsTrue());
}

TEST_F(EnvironmentTest, FramesAreLeftAloneWhenTheOptionIsOff) {
  env_->options()->async_context_frame = false;
  v8::Local<v8::Value> before = vorn::async_context_frame::current(isolate());
  // With the option off this call must change nothing, so the current value stays identical to the
  // one read before.
  vorn::async_context_frame::set(isolate(), v8::Object::New(isolate()));
  EXPECT_TRUE(vorn::async_context_frame::current(isolate())->StrictEquals(before));
}

}  // namespace
