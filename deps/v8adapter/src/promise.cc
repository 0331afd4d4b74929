// Promises, resolvers, rejection tracking, promise hooks and async context.
//
// A Promise::Resolver is the promise object itself: the engine resolves a
// promise made by JS::NewPromiseObject through its default resolving
// functions, so no separate resolver object is needed.
//
// Async context (continuation-preserved embedder data) is captured when a
// job is queued and restored around it (microtask.cc). V8 captures it when
// a reaction is registered; the engine only tells us when the job is
// queued. The two agree for `await` and for `then` on a settled promise,
// but `then` registered in one context on a pending promise that is
// resolved from another context sees the resolver's context here.
#include "services.h"

namespace v8::internal {

// The engine calls this when a promise is rejected without a handler, or when a handler reaches
// such a promise later. `data` carries the isolate. The two engine states become two V8 events; no
// other event of the V8 callback is raised from here, and `muted_errors` has no effect on the
// result.
void OnPromiseRejection(JSContext* cx, bool muted_errors,
                        JS::HandleObject promise,
                        JS::PromiseRejectionHandlingState state, void* data) {
  auto* isolate = static_cast<IsolateImpl*>(data);
  IsolateServices* services = ServicesOf(isolate);
  if (services == nullptr || services->promise_reject_callback == nullptr)
    return;
  NativeCallbackScope callback_scope(isolate);
  // The engine may call in with no handle scope open, so one is opened here for the two handles
  // made below. They die when the callback returns.
  HandleScope scope(ApiOf(isolate));
  Local<Promise> local = NewLocal<Promise>(isolate, JS::ObjectValue(*promise));
  PromiseRejectEvent event;
  Local<Value> value;
  // In the unhandled case the promise is already rejected, so its result is the rejection reason.
  // When a handler was added later, the callback gets undefined as the value.
  if (state == JS::PromiseRejectionHandlingState::Unhandled) {
    event = kPromiseRejectWithNoHandler;
    value = NewLocal<Value>(isolate, JS::GetPromiseResult(promise));
  } else {
    event = kPromiseHandlerAddedAfterReject;
    value = NewLocal<Value>(isolate, JS::UndefinedValue());
  }
  services->promise_reject_callback(PromiseRejectMessage(local, event, value));
}

namespace {

// Script's way to read the same per-isolate slot that
// Isolate::GetContinuationPreservedEmbedderData reads, so both sides see each other's writes.
V8ADAPTER_JSAPI_RESULT bool GetContinuationData(JSContext* cx, unsigned argc,
                                                JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().set(ServicesOf(ImplOf(cx))->roots.get().continuation_data);
  return true;
}

V8ADAPTER_JSAPI_RESULT bool SetContinuationData(JSContext* cx, unsigned argc,
                                                JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // `args.get(0)` yields undefined when the argument is absent, so a call without arguments clears
  // the slot.
  ServicesOf(ImplOf(cx))->roots.get().continuation_data = args.get(0);
  args.rval().setUndefined();
  return true;
}

// Settles a pending promise; a settled one is left alone, as V8 does.
Maybe<bool> Settle(Local<Context> context, const Promise::Resolver* resolver,
                   Local<Value> value, bool reject) {
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  JS::RootedObject promise(cx, ObjectOf(resolver));
  // Example: after Resolve(1) has fulfilled the promise, Reject(2) finds it no longer pending,
  // returns Just(true), and the result stays 1. A caller therefore cannot tell from the return
  // value whether its own call settled the promise.
  if (JS::GetPromiseState(promise) != JS::PromiseState::Pending)
    return Just(true);
  // Rejecting takes the value as the reason unchanged. Resolving follows thenables: given another
  // pending promise, this one stays pending until that one settles.
  bool ok = reject ? JS::RejectPromise(cx, promise, HandleOf(value))
                   : JS::ResolvePromise(cx, promise, HandleOf(value));
  if (!ok) {
    ReportIfNoTryCatch(ApiOf(scope.isolate()));
    return Nothing<bool>();
  }
  return Just(true);
}

}  // namespace

}  // namespace v8::internal

namespace v8 {

using internal::ContextScope;
using internal::HandleOf;
using internal::ImplOf;
using internal::NewLocal;
using internal::ObjectOf;
using internal::ServicesOf;
using internal::ValueOf;

MaybeLocal<Promise::Resolver> Promise::Resolver::New(Local<Context> context) {
  ContextScope scope(context);
  // The null executor means that no script runs during creation; the promise starts out pending
  // and is settled through Settle.
  JSObject* promise = JS::NewPromiseObject(scope.cx(), nullptr);
  if (promise == nullptr) {
    internal::ReportIfNoTryCatch(ApiOf(scope.isolate()));
    return MaybeLocal<Resolver>();
  }
  return NewLocal<Resolver>(scope.isolate(), JS::ObjectValue(*promise));
}

// Hands out another handle to the same object under the type Promise. With no context parameter,
// it depends on the isolate being current on this thread.
Local<Promise> Promise::Resolver::GetPromise() {
  internal::IsolateImpl* isolate = internal::current_isolate;
  return NewLocal<Promise>(isolate, ValueOf(this));
}

Maybe<bool> Promise::Resolver::Resolve(Local<Context> context,
                                       Local<Value> value) {
  return internal::Settle(context, this, value, false);
}

Maybe<bool> Promise::Resolver::Reject(Local<Context> context,
                                      Local<Value> value) {
  return internal::Settle(context, this, value, true);
}

MaybeLocal<Promise> Promise::Catch(Local<Context> context,
                                   Local<Function> handler) {
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  JS::RootedObject promise(cx, ObjectOf(this));
  JS::RootedObject on_rejected(cx, ObjectOf(handler));
  // Calls the built-in `then` directly, so a program that replaced Promise.prototype.then does not
  // affect it. The null fulfilment handler lets a fulfilled value pass through to the returned
  // promise.
  JSObject* result =
      JS::CallOriginalPromiseThen(cx, promise, nullptr, on_rejected);
  if (result == nullptr) {
    internal::ReportIfNoTryCatch(ApiOf(scope.isolate()));
    return MaybeLocal<Promise>();
  }
  return NewLocal<Promise>(scope.isolate(), JS::ObjectValue(*result));
}

MaybeLocal<Promise> Promise::Then(Local<Context> context,
                                  Local<Function> handler) {
  // The empty third handle becomes a null rejection handler in the overload below, so a rejection
  // passes on to the returned promise.
  return Then(context, handler, Local<Function>());
}

MaybeLocal<Promise> Promise::Then(Local<Context> context,
                                  Local<Function> on_fulfilled,
                                  Local<Function> on_rejected) {
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  JS::RootedObject promise(cx, ObjectOf(this));
  // An empty handle has no object to take, so it is turned into null before ObjectOf is called;
  // null means pass-through for that outcome.
  JS::RootedObject fulfilled(
      cx, on_fulfilled.IsEmpty() ? nullptr : ObjectOf(on_fulfilled));
  JS::RootedObject rejected(
      cx, on_rejected.IsEmpty() ? nullptr : ObjectOf(on_rejected));
  JSObject* result =
      JS::CallOriginalPromiseThen(cx, promise, fulfilled, rejected);
  if (result == nullptr) {
    internal::ReportIfNoTryCatch(ApiOf(scope.isolate()));
    return MaybeLocal<Promise>();
  }
  return NewLocal<Promise>(scope.isolate(), JS::ObjectValue(*result));
}

// Reads the engine's handled flag, so it is also true after MarkAsHandled, even if no reaction was
// ever attached.
bool Promise::HasHandler() const {
  JS::RootedObject promise(internal::current_isolate->cx, ObjectOf(this));
  return JS::GetPromiseIsHandled(promise);
}

// Only meaningful once State() is no longer kPending: the value if fulfilled, the reason if
// rejected.
Local<Value> Promise::Result() {
  JS::RootedObject promise(internal::current_isolate->cx, ObjectOf(this));
  return NewLocal<Value>(internal::current_isolate,
                         JS::GetPromiseResult(promise));
}

Promise::PromiseState Promise::State() {
  JS::RootedObject promise(internal::current_isolate->cx, ObjectOf(this));
  switch (JS::GetPromiseState(promise)) {
    case JS::PromiseState::Pending:
      return kPending;
    case JS::PromiseState::Fulfilled:
      return kFulfilled;
    case JS::PromiseState::Rejected:
      return kRejected;
  }
  // Reached only for a value outside the three enumerators; it gives every path a return value.
  return kPending;
}

void Promise::MarkAsHandled() {
  JSContext* cx = internal::current_isolate->cx;
  JS::RootedObject promise(cx, ObjectOf(this));
  internal::AnyRealmScope realm(internal::current_isolate);
  // There is no way to return a failure from here, so the exception is dropped; left pending, it
  // would surface in some unrelated later call.
  if (!JS::SetAnyPromiseIsHandled(cx, promise)) JS_ClearPendingException(cx);
}

// The engine has no separate "silent" flag: a handled promise raises no
// rejection event, which is what silence is for.
void Promise::MarkAsSilent() { MarkAsHandled(); }

// Replaces any earlier callback. Null turns reporting off, because OnPromiseRejection returns
// early then.
void Isolate::SetPromiseRejectCallback(PromiseRejectCallback callback) {
  ServicesOf(this)->promise_reject_callback = callback;
}

Local<Value> Isolate::GetContinuationPreservedEmbedderData() {
  return NewLocal<Value>(this, ServicesOf(this)->roots.get().continuation_data);
}

void Isolate::SetContinuationPreservedEmbedderData(Local<Value> data) {
  // An empty handle is stored as undefined, so the getters have a real value to return.
  ServicesOf(this)->roots.get().continuation_data =
      data.IsEmpty() ? JS::UndefinedValue() : ValueOf(data);
}

// Each call replaces all four hooks; an empty handle removes that hook.
void Context::SetPromiseHooks(Local<Function> init_hook,
                              Local<Function> before_hook,
                              Local<Function> after_hook,
                              Local<Function> resolve_hook) {
  internal::ContextData* data = internal::ContextDataOf(ObjectOf(this));
  // The order is fixed: the promise observer's dispatch reads index 0 for init and 3 for resolve.
  // Passing only before and after hooks leaves observation off, since the condition below looks at
  // the first and last alone.
  Local<Function> hooks[4] = {init_hook, before_hook, after_hook, resolve_hook};
  for (int i = 0; i < 4; ++i)
    data->promise_hooks[i] =
        hooks[i].IsEmpty() ? JS::UndefinedValue() : ValueOf(hooks[i]);
  // Creation and settling are only seen through a Debugger, attached while
  // some hook asks for them.
  internal::UpdatePromiseObservation(data->isolate, ObjectOf(this),
                                     !init_hook.IsEmpty() || !resolve_hook.IsEmpty());
}

Local<Object> Context::GetExtrasBindingObject() {
  internal::ContextData* data = internal::ContextDataOf(ObjectOf(this));
  internal::IsolateImpl* isolate = data->isolate;
  // The binding is built once per context; later calls return the same object, including whatever
  // script has added to it.
  if (data->extras_binding.get().isObject())
    return NewLocal<Object>(isolate, data->extras_binding.get());
  JSContext* cx = isolate->cx;
  // The object and its functions must be created in this context's realm, whichever realm the
  // caller is in.
  JSAutoRealm realm(cx, ObjectOf(this));
  JS::RootedObject binding(cx, JS_NewPlainObject(cx));
  if (binding == nullptr ||
      !JS_DefineFunction(cx, binding, "getContinuationPreservedEmbedderData",
                         internal::GetContinuationData, 0, JSPROP_ENUMERATE) ||
      !JS_DefineFunction(cx, binding, "setContinuationPreservedEmbedderData",
                         internal::SetContinuationData, 1, JSPROP_ENUMERATE)) {
    // The return type cannot express failure, so failing to build the object ends in a fatal
    // error.
    internal::Fatal("v8::Context::GetExtrasBindingObject",
                    "cannot create the binding object");
  }
  // Cached only after both functions are defined, so a half-built binding is never handed out.
  data->extras_binding = JS::ObjectValue(*binding);
  return NewLocal<Object>(isolate, JS::ObjectValue(*binding));
}

}  // namespace v8
