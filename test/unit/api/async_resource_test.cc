// Async resources made by embedders, the public callback scope and the
// public MakeCallback forms, observed through script-side async hooks.
#include <optional>
#include <string>

#include "async_context_frame.h"
#include "embedder_fixture.h"
#include "vorn_realm.h"
#include "vorn_internals.h"

namespace {

// Checks the ids, event order and async context frames that embedder-made resources, callback
// scopes and MakeCallback calls give to the scripts they run. SetUp installs a script hook that
// turns what it sees into strings in the global events array. The tests make native calls, then
// compare that array, joined by commas, with the exact text expected. Since ids are part of that
// text, an extra resource made between two steps can change a result. The base SetUp has to come
// first, because it provides the isolate, context and environment used here.
class AsyncResourceTest : public EmbedderTest {
 protected:
  void SetUp() override {
    EmbedderTest::SetUp();
    Load("");
    // The public async_hooks module is not written yet; its internal half
    // is what the runtime itself registers hooks with.
    v8::Local<v8::Value> id = Str("internal/async_hooks");
    // The address of the single local serves as a one-element argument array. ToLocalChecked
    // aborts the program if the module throws while loading, since no test here could run without
    // it.
    v8::Local<v8::Value> internal_hooks =
        env_->principal_realm()
            ->builtin_module_require()
            ->Call(context_, v8::Undefined(isolate_), 1, &id)
            .ToLocalChecked();
    // The hook script below reaches the module only through this global, so it is set first.
    context_->Global()->Set(context_, Str("ah"), internal_hooks).Check();
    // Events read init:type:id:trigger, or before, after or destroy with an id. Ids of PROMISE
    // resources are remembered so that their before and after calls can be skipped; destroy has no
    // such filter. The twice method records the execution id it runs under, and notAFunction gives
    // MakeCallback a property it cannot call.
    Eval(R"(
      globalThis.events = [];
      const promiseIds = new Set();
      const { init_symbol, before_symbol, after_symbol, destroy_symbol } =
        ah.symbols;
      ah.addHook({
        // Promises are resources too; these tests follow the embedder's.
        [init_symbol](id, type, trigger) {
          if (type === 'PROMISE') promiseIds.add(id);
          else events.push(`init:${type}:${id}:${trigger}`);
        },
        [before_symbol](id) { if (!promiseIds.has(id)) events.push('before:' + id); },
        [after_symbol](id) { if (!promiseIds.has(id)) events.push('after:' + id); },
        [destroy_symbol](id) { events.push('destroy:' + id); },
      });
      globalThis.target = {
        twice(x) { events.push('call:' + ah.executionAsyncId()); return 2 * x; },
        notAFunction: 1,
      };
      process.on('uncaughtException', (e) => events.push('uncaught:' + e.message));
    )");
    ClearEvents();
  }

  // Truncating keeps the same array object, so the hooks go on pushing to the one the tests read.
  void ClearEvents() { Eval("events.length = 0"); }
  std::string Events() { return EvalToString("events.join()"); }
  // Ticks are async resources too: drop the hook events of those that ran
  // while draining, keeping every other event.
  std::string EventsWithoutTicks() {
    // The pattern drops before and after events with a one-digit id, so before:4 goes and
    // before:11 stays. A scope whose events must survive this filter needs an id of at least two
    // digits.
    return EvalToString(
        "events.filter((e) => !/^(before|after):[0-9]$/.test(e)).join()");
  }
  v8::Local<v8::Object> Target() { return Eval("target").As<v8::Object>(); }
  // Ids are doubles, and std::to_string(5.0) would give 5.000000 where the script prints 5.
  std::string Id(double id) { return std::to_string(static_cast<int>(id)); }
};

TEST_F(AsyncResourceTest, ResourceLifeEmitsInitCallbacksAndDestroy) {
  // Declared outside the block because the destroy events are checked after both resources are
  // gone.
  double first_id;
  {
    vorn::AsyncResource first(isolate_, Target(), "EmbedderJob");
    vorn::AsyncResource second(isolate_, Target(), "EmbedderJob");
    first_id = first.get_async_id();
    EXPECT_EQ(second.get_async_id(), first_id + 1);
    // At top level the default trigger is the execution id, 0 here.
    EXPECT_EQ(first.get_trigger_async_id(), 0);
    EXPECT_TRUE(first.get_resource()->StrictEquals(Target()));
    EXPECT_EQ(Events(), "init:EmbedderJob:" + Id(first_id) + ":0,init:" +
                            "EmbedderJob:" + Id(first_id + 1) + ":0");
    ClearEvents();

    v8::Local<v8::Value> argv[] = {v8::Integer::New(isolate_, 21)};
    v8::Local<v8::Value> result;
    // The name is looked up on the resource object. The call event between before and after shows
    // that the function ran under the resource's own id, and 2 * 21 gives 42.
    ASSERT_TRUE(first.MakeCallback("twice", 1, argv).ToLocal(&result));
    EXPECT_EQ(result->Int32Value(context_).FromJust(), 42);
    EXPECT_EQ(Events(), "before:" + Id(first_id) + ",call:" + Id(first_id) +
                            ",after:" + Id(first_id));
    // A property that is not a function gives undefined, no events.
    ClearEvents();
    ASSERT_TRUE(first.MakeCallback("notAFunction", 0, nullptr).ToLocal(&result));
    EXPECT_TRUE(result->IsUndefined());
    EXPECT_EQ(Events(), "");
  }
  // Destroy events are batched and delivered before the loop ends; the
  // later resource went first.
  ASSERT_TRUE(vorn::SpinEventLoop(env_).IsJust());
  // Locals are destroyed in reverse order of construction, so a first_id of 8 would give
  // destroy:9,destroy:8.
  EXPECT_EQ(Events(), "destroy:" + Id(first_id + 1) + ",destroy:" +
                          Id(first_id));
}

TEST_F(AsyncResourceTest, TriggerIdsFollowTheDefaultThenTheExecutionId) {
  {
    // Sets the default trigger to 99 until the block ends; an init without an explicit trigger
    // picks it up.
    vorn::AsyncHooks::DefaultTriggerAsyncIdScope scope(env_, 99);
    vorn::async_context ids = vorn::EmitAsyncInit(isolate_, Target(), "A");
    EXPECT_EQ(ids.trigger_async_id, 99);
    // An explicit trigger wins.
    EXPECT_EQ(
        vorn::EmitAsyncInit(isolate_, Target(), "B", 5).trigger_async_id, 5);
  }
  {
    // The braces hold the execution id, then the trigger id: 7 and 1.
    vorn::CallbackScope scope(isolate_, Target(), {7, 1});
    EXPECT_EQ(vorn::AsyncHooksGetExecutionAsyncId(isolate_), 7);
    EXPECT_EQ(vorn::AsyncHooksGetTriggerAsyncId(isolate_), 1);
    EXPECT_EQ(vorn::AsyncHooksGetExecutionAsyncId(context_), 7);
    // The view covers one character, so the type must be taken by length and arrive as C, not Cut.
    // With no default trigger set, the current execution id 7 becomes the trigger.
    vorn::async_context ids =
        vorn::EmitAsyncInit(isolate_, Target(), std::string_view("Cut", 1));
    EXPECT_EQ(ids.trigger_async_id, 7);
  }
  EXPECT_NE(Events().find(":C:"), std::string::npos) << Events();
  // A context the runtime did not make has no ids.
  v8::Local<v8::Context> plain = v8::Context::New(isolate_);
  EXPECT_EQ(vorn::AsyncHooksGetExecutionAsyncId(plain), -1);
}

TEST_F(AsyncResourceTest, CallbackScopesDrainOnlyWhenTheOutermostCloses) {
  {
    vorn::CallbackScope outer(isolate_, Target(), {11, 0});
    {
      vorn::CallbackScope inner(env_, Target(), {12, 11});
      // The microtask is queued while two scopes are open, so closing the inner one must leave it
      // waiting.
      Eval("Promise.resolve().then(() => events.push('microtask'))");
    }
    EXPECT_EQ(Events(), "before:11,before:12,after:12");
  }
  EXPECT_EQ(EventsWithoutTicks(),
            "before:11,before:12,after:12,after:11,microtask");

  // What the wrapped code throws is reported as uncaught; the failed scope
  // emits no after event and runs no microtasks.
  ClearEvents();
  v8::Global<v8::Object> resource(isolate_, Target());
  {
    vorn::CallbackScope scope(env_, &resource, {13, 0});
    Eval("Promise.resolve().then(() => events.push('late microtask'))");
    // Compiled and run directly because Eval has a TryCatch of its own, which would swallow the
    // error before the scope could report it.
    v8::Local<v8::Script> script =
        v8::Script::Compile(context_, Str("throw new Error('boom')"))
            .ToLocalChecked();
    EXPECT_TRUE(script->Run(context_).IsEmpty());
  }
  EXPECT_EQ(Events(), "before:13,uncaught:boom");
  // The failed scope left its microtask in the queue; this explicit checkpoint runs it and shows
  // that it was delayed, not lost.
  isolate_->PerformMicrotaskCheckpoint();
  EXPECT_EQ(EventsWithoutTicks(), "before:13,uncaught:boom,late microtask");
}

void RecordFrameAndThrow(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  // The frame is stored in a global before the throw, because the caller gets no return value from
  // a call that fails.
  context->Global()
      ->Set(context, v8::String::NewFromUtf8Literal(isolate, "seenFrame"),
            vorn::async_context_frame::current(isolate))
      .Check();
  isolate->ThrowException(v8::String::NewFromUtf8Literal(isolate, "thrown"));
}

TEST_F(AsyncResourceTest, MakeCallbackRunsInTheSavedFrameAndRestoresTheCaller) {
  v8::Local<v8::Object> saved = v8::Object::New(isolate_);
  v8::Local<v8::Object> caller = v8::Object::New(isolate_);
  // Optional, so that the resource can be built inside the block where the saved frame is current
  // and still be used after that block ends.
  std::optional<vorn::AsyncResource> resource;
  {
    vorn::async_context_frame::Scope frame(isolate_, saved);
    resource.emplace(isolate_, Target(), "Framed");
  }
  vorn::async_context_frame::Scope frame(isolate_, caller);
  v8::Local<v8::Function> fn =
      v8::Function::New(context_, RecordFrameAndThrow).ToLocalChecked();
  {
    v8::TryCatch try_catch(isolate_);
    (void)resource->MakeCallback(fn, 0, nullptr);
    EXPECT_TRUE(try_catch.HasCaught());
  }
  EXPECT_TRUE(Eval("seenFrame").As<v8::Value>()->StrictEquals(saved));
  // The callback threw, so this covers putting the caller's frame back on the failure path as
  // well.
  EXPECT_TRUE(vorn::async_context_frame::current(isolate_)->StrictEquals(caller));
  resource.reset();
}

TEST_F(AsyncResourceTest, SyncCallbackJoinsAnOpenScope) {
  v8::Local<v8::Function> push =
      Eval("(function(tag) { events.push(tag + ':' + ah.executionAsyncId()); "
           "Promise.resolve().then(() => events.push('tick')); })")
          .As<v8::Function>();
  v8::Local<v8::Value> argv[] = {Str("alone")};
  ASSERT_FALSE(vorn::MakeSyncCallback(isolate_, Target(), push, 1, argv)
                   .IsEmpty());
  // Its own scope with ids 0: no hook events, the queue drained at once.
  EXPECT_EQ(Events(), "alone:0,tick");
  ClearEvents();
  {
    vorn::CallbackScope scope(isolate_, Target(), {21, 0});
    argv[0] = Str("joined");
    ASSERT_FALSE(vorn::MakeSyncCallback(isolate_, Target(), push, 1, argv)
                     .IsEmpty());
    // The call runs under the open scope's id 21, and its microtask has to wait until that scope
    // closes.
    EXPECT_EQ(Events(), "before:21,joined:21");
  }
  EXPECT_EQ(Events(), "before:21,joined:21,after:21,tick");
}

}  // namespace
