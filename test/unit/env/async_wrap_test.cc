// AsyncWrap: ids, hook events, destroy batching, the binding and trace
// events.
#include <string>
#include <vector>

#include "async_wrap_trace.h"
#include "env_fixture.h"

namespace {

using vorn::AsyncHooks;
using vorn::AsyncWrap;
using vorn::Environment;

// The smallest concrete AsyncWrap. Most tests create it with new and keep no owner, so it makes
// itself weak and can go away with its script object.
class TestWrap : public AsyncWrap {
 public:
  // With the default kInvalidAsyncId the base class takes the next id from the environment's
  // counter; any other value is used as the id itself.
  TestWrap(Environment* env, v8::Local<v8::Object> object,
           double execution_async_id = kInvalidAsyncId)
      : AsyncWrap(env, object, PROVIDER_TCPWRAP, execution_async_id) {
    MakeWeak();
  }
  SET_NO_MEMORY_INFO()
  SET_SELF_SIZE(TestWrap)
};

class AsyncWrapTest : public EnvironmentTest {
 protected:
  // The template inherits from AsyncWrap's own constructor template and reserves the internal
  // fields in which the native object is linked to its script object. Both must be set before the
  // function is instantiated.
  v8::Local<v8::Object> NewWrapper() {
    v8::Local<v8::FunctionTemplate> tmpl =
        v8::FunctionTemplate::New(isolate());
    tmpl->Inherit(AsyncWrap::GetConstructorTemplate(env_));
    tmpl->InstanceTemplate()->SetInternalFieldCount(
        AsyncWrap::kInternalFieldCount);
    return tmpl->GetFunction(context())
        .ToLocalChecked()
        ->NewInstance(context())
        .ToLocalChecked();
  }

  // Loads the binding's exports the way the realm bootstrap would.
  v8::Local<v8::Object> LoadBinding() {
    // The per-isolate properties go on the template, so they have to be added before the instance
    // is made; the per-context ones are then set on the finished object.
    v8::Local<v8::ObjectTemplate> tmpl = v8::ObjectTemplate::New(isolate());
    AsyncWrap::CreatePerIsolateProperties(isolate_data_.get(), tmpl);
    v8::Local<v8::Object> exports = tmpl->NewInstance(context()).ToLocalChecked();
    AsyncWrap::CreatePerContextProperties(exports, {}, context(), nullptr);
    return exports;
  }
};

TEST_F(AsyncWrapTest, WrapsGetConsecutiveIds) {
  TestWrap* first = new TestWrap(env_, NewWrapper());
  TestWrap* second = new TestWrap(env_, NewWrapper());
  EXPECT_EQ(second->get_async_id(), first->get_async_id() + 1);
  // With nothing running, the trigger is the execution id 0.
  EXPECT_EQ(first->get_trigger_async_id(), 0);
  EXPECT_EQ(first->provider_type(), AsyncWrap::PROVIDER_TCPWRAP);

  // An explicit id does not advance the counter; a default trigger scope
  // gives the trigger.
  {
    // While this scope is open, new wraps take 99 as their trigger instead of the current
    // execution id.
    AsyncHooks::DefaultTriggerAsyncIdScope trigger(env_, 99);
    TestWrap* explicit_id = new TestWrap(env_, NewWrapper(), 500);
    EXPECT_EQ(explicit_id->get_async_id(), 500);
    EXPECT_EQ(explicit_id->get_trigger_async_id(), 99);
  }
  TestWrap* third = new TestWrap(env_, NewWrapper());
  // The id continues from `second`, as if the wrap with id 500 had never been made.
  EXPECT_EQ(third->get_async_id(), second->get_async_id() + 1);
  // The name has the form "TCPWRAP (thread:id)". The cast to int is needed because std::to_string
  // on a double would add six decimals.
  EXPECT_EQ(third->diagnostic_name(),
            "TCPWRAP (" + std::to_string(env_->thread_id()) + ":" +
                std::to_string(static_cast<int>(third->get_async_id())) + ")");
}

TEST_F(AsyncWrapTest, BindingExportsAndScriptHooks) {
  v8::Local<v8::Object> binding = LoadBinding();
  SetGlobal("binding", binding);
  // Object.keys lists string keys in the order they were added, so this pins the order of the
  // constants as well as their names.
  EXPECT_EQ(RunToString("Object.keys(binding.constants).join()"),
            "kInit,kBefore,kAfter,kDestroy,kPromiseResolve,kTotals,kCheck,"
            "kExecutionAsyncId,kTriggerAsyncId,kAsyncIdCounter,"
            "kDefaultTriggerAsyncId,kUsesExecutionAsyncResource,kStackLength");
  EXPECT_EQ(RunToString("Object.keys(binding.Providers).length + ',' + "
                        "binding.Providers.LOCKS + ',' + "
                        "binding.Providers.PROMISE"),
            "68,19,27");
  // Assigning to the property must not replace the typed array that the script shares with native
  // code.
  EXPECT_EQ(RunToString("binding.async_hook_fields = 1; "
                        "binding.async_hook_fields instanceof Uint32Array"),
            "true");
  // Nothing has been pushed yet, so the pop reports that no context is left and does not end the
  // process.
  EXPECT_EQ(RunToString("binding.popAsyncContext(0)"), "false");
  EXPECT_EQ(RunToString("String(binding.executionAsyncResource(5))"),
            "undefined");
  // Only the second of the four hooks is given; the others must read back as undefined.
  Run("const f = () => {}; binding.setPromiseHooks(undefined, f);");
  EXPECT_EQ(RunToString("binding.getPromiseHooks().map(x => typeof x).join()"),
            "undefined,function,undefined,undefined");

  // Script hooks see init and, batched from an immediate, destroy.
  Run(R"(
    globalThis.events = [];
    const fields = binding.async_hook_fields;
    const { kInit, kDestroy } = binding.constants;
    fields[kInit]++; fields[kDestroy]++;
    binding.setupHooks({
      init(id, type, trigger) { events.push('init:' + type); },
      before() {}, after() {},
      destroy(id) { events.push('destroy:' + id); },
      promise_resolve() {},
    });)");
  // The script raised the kInit count above zero, so the constructor calls its init hook at once.
  TestWrap* wrap = new TestWrap(env_, NewWrapper());
  double id = wrap->get_async_id();
  // Emitting destroy only queues the id and then invalidates the wrap's own, which is how the
  // destructor knows that there is nothing left to report.
  wrap->EmitDestroy();
  EXPECT_EQ(wrap->get_async_id(), AsyncWrap::kInvalidAsyncId);
  delete wrap;  // no second destroy
  EXPECT_EQ(RunToString("events.join()"), "init:TCPWRAP");
  // The destroy immediate is unreferenced: it does not hold the loop, but a
  // turn of the loop held by something else delivers it.
  EXPECT_EQ(uv_run(loop(), UV_RUN_DEFAULT), 0);
  EXPECT_EQ(RunToString("events.join()"), "init:TCPWRAP");
  // An empty but referenced immediate keeps the loop alive for one turn, and the queued destroy is
  // delivered in that turn.
  env_->SetImmediate([](Environment*) {});
  uv_run(loop(), UV_RUN_DEFAULT);
  EXPECT_EQ(RunToString("events.join()"),
            "init:TCPWRAP,destroy:" + std::to_string(static_cast<int>(id)));
}

TEST_F(AsyncWrapTest, StackGrowthRebindsTheScriptArray) {
  v8::Local<v8::Object> binding = LoadBinding();
  SetGlobal("binding", binding);
  // The old array is kept so that the script can compare identities after the growth.
  Run("globalThis.before = binding.async_ids_stack;");
  AsyncHooks* hooks = env_->async_hooks();
  // Each push saves the id pair it replaces, two elements at a time, so 17 pushes need 34 elements
  // and the new length of 96 has room for 48 pairs. The second push saves the pair of the first,
  // (1, 0), in elements 2 and 3, which is why element 2 reads 1 below.
  for (int i = 1; i <= 17; ++i) hooks->push_async_context(i, i - 1, nullptr);
  EXPECT_EQ(hooks->async_ids_stack().Length(), 96u);
  EXPECT_EQ(RunToString("binding.async_ids_stack.length + ',' + "
                        "(binding.async_ids_stack !== before) + ',' + "
                        "binding.async_ids_stack[2]"),
            "96,true,1");
  // Contexts are popped in reverse order, each naming the id that is current; any other id would
  // trip the corruption check.
  for (int i = 17; i >= 1; --i) hooks->pop_async_context(i);
  EXPECT_EQ(env_->execution_async_id(), 0);
}

TEST_F(AsyncWrapTest, CorruptedStackEndsTheProcess) {
  AsyncHooks* hooks = env_->async_hooks();
  hooks->push_async_context(7, 0, nullptr);
  // EXPECT_EXIT runs the statement in a child process, so context 7 is still pushed in this one
  // for the pop below.
  EXPECT_EXIT(hooks->pop_async_context(9), ::testing::ExitedWithCode(1),
              "async hook stack has become corrupted \\(actual: 7, "
              "expected: 9\\)");
  // With checks off a mismatching pop restores the saved pair.
  hooks->fields()[AsyncHooks::kCheck] = 0;
  // False means that the stack is empty after this pop, not that the pop was refused.
  EXPECT_FALSE(hooks->pop_async_context(9));
  EXPECT_EQ(env_->execution_async_id(), 0);
}

// Records the events of the async-hooks category.
class RecordingController : public v8::TracingController {
 public:
  struct Event {
    char phase;
    std::string name;
    uint64_t id;
    std::string data;
  };
  // One flag answers for whatever category is asked about. It is nonzero, so tracing counts as
  // enabled, and it is a member because the caller keeps a pointer to it.
  const uint8_t* GetCategoryGroupEnabled(const char* name) override {
    return &enabled_;
  }
  uint64_t AddTraceEvent(
      char phase, const uint8_t* category_enabled_flag, const char* name,
      const char* scope, uint64_t id, uint64_t bind_id, int32_t num_args,
      const char** arg_names, const uint8_t* arg_types,
      const uint64_t* arg_values,
      std::unique_ptr<v8::ConvertableToTraceFormat>* arg_convertables,
      unsigned int flags) override {
    std::string data;
    // An event with one argument carries it as a convertable that appends its own text; an event
    // without arguments is recorded with empty data.
    if (num_args == 1) arg_convertables[0]->AppendAsTraceFormat(&data);
    events.push_back({phase, name, id, data});
    return 0;
  }
  std::vector<Event> events;

 private:
  uint8_t enabled_ = 1;
};

TEST_F(AsyncWrapTest, TraceEventsKeepWholeAsyncIds) {
  RecordingController controller;
  vorn::tracing::SetTracingController(&controller);
  // Ids past 2^32 must reach the trace intact.
  constexpr double kLargeId = 8589934592.0 + 5;  // 2^33 + 5
  // The counter holds the last id given out, so the wrap below gets kLargeId + 1 = 8589934598.
  env_->async_hooks()->async_id_fields()[AsyncHooks::kAsyncIdCounter] = kLargeId;
  // The pushed execution id, 8589934596, also becomes the wrap's trigger, since no default trigger
  // is set. That is why both numbers in the expected data are the same.
  env_->async_hooks()->push_async_context(kLargeId - 1, 0, nullptr);
  TestWrap* wrap = new TestWrap(env_, NewWrapper());
  ASSERT_EQ(wrap->get_async_id(), kLargeId + 1);
  v8::Local<v8::Function> cb = Function("function() {}");
  (void)wrap->MakeCallback(cb, 0, nullptr).IsEmpty();
  delete wrap;
  env_->async_hooks()->pop_async_context(kLargeId - 1);
  // The controller is a local of this test, so it is unregistered as soon as the last event has
  // been emitted.
  vorn::tracing::SetTracingController(nullptr);

  // The wrap's lifetime encloses the callback: begin wrap, begin callback, end callback, end wrap.
  ASSERT_EQ(controller.events.size(), 4u);
  const uint64_t id = static_cast<uint64_t>(kLargeId + 1);
  EXPECT_EQ(controller.events[0].phase, 'b');
  EXPECT_EQ(controller.events[0].name, "TCPWRAP");
  EXPECT_EQ(controller.events[0].data,
            "{\"executionAsyncId\":8589934596,\"triggerAsyncId\":8589934596}");
  EXPECT_EQ(controller.events[1].name, "TCPWRAP_CALLBACK");
  EXPECT_EQ(controller.events[1].phase, 'b');
  EXPECT_EQ(controller.events[2].name, "TCPWRAP_CALLBACK");
  EXPECT_EQ(controller.events[2].phase, 'e');
  EXPECT_EQ(controller.events[3].name, "TCPWRAP");
  EXPECT_EQ(controller.events[3].phase, 'e');
  // An id cut to 32 bits would arrive as 6, because 2^33 + 6 leaves 6 modulo 2^32.
  for (const auto& event : controller.events) EXPECT_EQ(event.id, id);
}

}  // namespace
