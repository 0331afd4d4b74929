// The "task_queue" binding: the native hooks behind process.nextTick,
// queueMicrotask and unhandled-rejection tracking, and the engine's
// promise-reject hook that feeds the latter.
#include <atomic>
#include <cstdio>

#include "tracing/trace_event.h"
#include "env-inl.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_realm.h"
#include "vorn_task_queue.h"

namespace vorn {

using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::Isolate;
using v8::Local;
using v8::Number;
using v8::Object;
using v8::Promise;
using v8::PromiseRejectEvent;
using v8::PromiseRejectMessage;
using v8::PropertyAttribute;
using v8::Value;

namespace {

// Only feed the trace counter; every environment's thread reaches them.
std::atomic<uint64_t> unhandled_rejections{0};
std::atomic<uint64_t> rejections_handled_after{0};

// The id a promise carries under `symbol`, -1 when it has none; empty when
// reading its number failed (an exception is pending).
v8::Maybe<double> ReadAsyncId(Environment* env, Local<Promise> promise,
                              Local<v8::Symbol> symbol) {
  // An absent id and a value that is not a number both give -1, which PromiseRejectCallback takes
  // as "no async context to enter".
  Local<Value> value;
  if (!promise->Get(env->context(), symbol).ToLocal(&value) ||
      !value->IsNumber()) {
    return v8::Just(-1.0);
  }
  double id;
  if (!value->NumberValue(env->context()).To(&id)) return v8::Nothing<double>();
  return v8::Just(id);
}

// What a throwing reject callback left: the error's stack when it has
// one, else its text.
void PrintCallbackException(Environment* env, const v8::TryCatch& try_catch) {
  // Reading "stack" can itself run script, through a getter for instance. If that fails or gives
  // something other than a string, the exception itself is converted, so a thrown "x" prints as x.
  v8::HandleScope scope(env->isolate());
  Local<Value> exception = try_catch.Exception();
  Local<Value> text = exception;
  if (exception->IsObject()) {
    Local<Value> stack;
    if (exception.As<Object>()
            ->Get(env->context(), FIXED_ONE_BYTE_STRING(env->isolate(), "stack"))
            .ToLocal(&stack) &&
        stack->IsString()) {
      text = stack;
    }
  }
  Utf8Value message(env->isolate(), text);
  fprintf(stderr, "Exception in PromiseRejectCallback:\n%s\n", *message);
  fflush(stderr);
}

// Consumes results that V8 marks as must-use. The calls below can drop theirs because failure is
// seen through the surrounding TryCatch.
template <typename T>
void USE(T&&) {}

// Uses the queue of the context current at the call, whereas RunMicrotasks drains the queue of the
// environment's own context. A non-function argument aborts, so script has to validate first.
void EnqueueMicrotask(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  CHECK(args[0]->IsFunction());
  isolate->GetCurrentContext()->GetMicrotaskQueue()->EnqueueMicrotask(
      isolate, args[0].As<Function>());
}

void RunMicrotasks(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  env->context()->GetMicrotaskQueue()->PerformCheckpoint(env->isolate());
}

// Stored on the principal realm whichever realm makes the call; a later call replaces the earlier
// function.
void SetTickCallback(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsFunction());
  env->principal_realm()->set_tick_callback_function(args[0].As<Function>());
}

// PromiseRejectCallback reads this slot and aborts if it is empty, so script must set it before a
// promise can be rejected without a handler.
void SetPromiseRejectCallback(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsFunction());
  env->principal_realm()->set_promise_reject_callback(args[0].As<Function>());
}

void Initialize(Local<Object> target, Local<Value> /*unused*/,
                Local<Context> context, void* /*priv*/) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();

  SetMethod(context, target, "enqueueMicrotask", EnqueueMicrotask);
  SetMethod(context, target, "setTickCallback", SetTickCallback);
  SetMethod(context, target, "runMicrotasks", RunMicrotasks);
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "tickInfo"),
            env->tick_info()->fields().GetJSArray())
      .Check();

  // These are the engine's own enum values, the same numbers the reject callback gets as its first
  // argument. Read-only and undeletable properties keep script from changing what it compares
  // against.
  Local<Object> events = Object::New(isolate);
  auto constant = static_cast<PropertyAttribute>(v8::ReadOnly | v8::DontDelete);
  events
      ->DefineOwnProperty(
          context, FIXED_ONE_BYTE_STRING(isolate, "kPromiseRejectWithNoHandler"),
          Number::New(isolate, v8::kPromiseRejectWithNoHandler), constant)
      .Check();
  events
      ->DefineOwnProperty(
          context,
          FIXED_ONE_BYTE_STRING(isolate, "kPromiseHandlerAddedAfterReject"),
          Number::New(isolate, v8::kPromiseHandlerAddedAfterReject), constant)
      .Check();
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "promiseRejectEvents"),
            events)
      .Check();

  SetMethod(context, target, "setPromiseRejectCallback",
            SetPromiseRejectCallback);
}

}  // namespace

// Runs synchronously inside the engine whenever a promise's rejection state changes. It filters
// the event, updates the counters, then calls the script callback with (type, promise, value),
// inside the promise's async context if it has one. A throw from that callback is caught and
// printed here, so it does not reach the code that caused the rejection.
void PromiseRejectCallback(PromiseRejectMessage message) {
  Local<Promise> promise = message.GetPromise();
  Isolate* isolate = promise->GetIsolate();
  PromiseRejectEvent event = message.GetEvent();

  Environment* env = Environment::GetCurrent(isolate);
  // An isolate can reject promises with no environment entered, or when script may no longer run;
  // such events are not counted either.
  if (env == nullptr || !env->can_call_into_js()) return;
  // The engine also reports resolving or rejecting an already settled promise. Those are dropped
  // before the callback is required to exist.
  if (event != v8::kPromiseRejectWithNoHandler &&
      event != v8::kPromiseHandlerAddedAfterReject) {
    return;
  }

  Local<Function> callback = env->principal_realm()->promise_reject_callback();
  CHECK(!callback.IsEmpty());

  Local<Value> value;
  Local<Value> type = Number::New(isolate, event);
  // Only a fresh rejection carries a reason. When a handler is added later, script gets undefined
  // and has to find the earlier rejection by the promise itself.
  if (event == v8::kPromiseRejectWithNoHandler) {
    value = message.GetValue();
    unhandled_rejections++;
  } else {
    value = v8::Undefined(isolate);
    rejections_handled_after++;
  }
  // Being static, the category is looked up once per process; enabled() is then asked on each
  // event, so recording can start or stop later.
  static tracing::TraceCategory rejections_category(
      "vorn,vorn.promises,vorn.promises.rejections");
  if (rejections_category.enabled()) {
    // Whole 64-bit counts: a 32-bit counter would wrap.
    tracing::TraceArgs counts;
    counts.Int("unhandled", static_cast<int64_t>(unhandled_rejections.load()))
        .Int("handledAfter",
             static_cast<int64_t>(rejections_handled_after.load()));
    tracing::AddTraceEvent('C', rejections_category.flag(), "rejections", 0,
                           0, &counts);
  }
  // An empty handle must not go into the argument array, so a missing reason becomes undefined.
  if (value.IsEmpty()) value = v8::Undefined(isolate);

  Local<Value> args[] = {type, promise, value};
  v8::TryCatch try_catch(isolate);
  double async_id;
  double trigger_async_id;
  // Both ids are read before the context is pushed, so this early return leaves the async stack
  // untouched. The callback is then not called.
  if (!ReadAsyncId(env, promise, env->isolate_data()->async_id_symbol())
           .To(&async_id) ||
      !ReadAsyncId(env, promise,
                   env->isolate_data()->trigger_async_id_symbol())
           .To(&trigger_async_id)) {
    return;
  }

  Local<Object> resource = promise;
  // Both ids are required. With ids 12 and 5 the callback runs with execution id 12 and trigger id
  // 5; if either is -1 it runs in whatever context is current. The push takes the address of
  // resource, so that local is declared outside the branch and outlives the pop.
  if (async_id != -1 && trigger_async_id != -1) {
    env->async_hooks()->push_async_context(async_id, trigger_async_id,
                                           &resource);
    USE(callback->Call(env->context(), v8::Undefined(isolate),
                       arraysize(args), args));
    // Hooks may have moved the stack during the call: pop only our level.
    if (env->execution_async_id() == async_id) {
      env->async_hooks()->pop_async_context(async_id);
    }
  } else {
    USE(callback->Call(env->context(), v8::Undefined(isolate),
                       arraysize(args), args));
  }

  // After termination no more script may run, and printing could run some through the stack
  // lookup, so that case stays silent.
  if (try_catch.HasCaught() && !try_catch.HasTerminated()) {
    PrintCallbackException(env, try_catch);
  }
}

VORN_BINDING_CONTEXT_AWARE_INTERNAL(task_queue, Initialize)

}  // namespace vorn
