// Promise creation and settling for promise hooks.
//
// The engine tells embedders nothing when a promise is made or settled; its
// Debugger does (onNewPromise, onPromiseSettled). So while some context has
// an init or resolve hook (Context::SetPromiseHooks), or the isolate has a
// native hook (Isolate::SetPromiseHook), a Debugger in a global of its own
// compartment observes those globals and hands each new or settled promise
// to the hooks. With no such hook there is no Debugger and no debuggee: the
// engine runs at full speed. Reaction jobs (before, after) need no Debugger:
// the job queue reports them (microtask.cc).
#include <js/ContextOptions.h>
#include <js/Debug.h>
#include <js/Wrapper.h>
#include <jsfriendapi.h>

#include "scripting.h"
#include "services.h"
#include "v8-promise.h"

namespace v8::internal {

struct PromiseObserver {
  PromiseObserver(JSContext* cx, JSObject* global) : global(cx, global) {}
  JS::PersistentRooted<JSObject*> global;
};

namespace {

constexpr char kObserverScript[] = R"JS(
var dbg = new Debugger();
// Natives, so that no frame of this script shows in the program's stacks;
// defined after the script ran.
function start() {
  dbg.onNewPromise = created;
  dbg.onPromiseSettled = settled;
}
function observe(global) {
  try { dbg.addDebuggee(global); } catch { /* not observable */ }
}
function forget(global) {
  try { if (dbg.hasDebuggee(global)) dbg.removeDebuggee(global); } catch { /* gone */ }
}
function observeAll(on) {
  if (on) {
    dbg.addAllGlobalsAsDebuggees();
    dbg.onNewGlobalObject = (global) => { observe(global); };
    return;
  }
  dbg.onNewGlobalObject = undefined;
  for (const global of dbg.getDebuggees()) {
    if (!wanted(global.unsafeDereference())) dbg.removeDebuggee(global);
  }
}
function debuggees() { return dbg.getDebuggees().length; }
function detach() {
  dbg.onNewPromise = undefined;
  dbg.onPromiseSettled = undefined;
  dbg.onNewGlobalObject = undefined;
  dbg.removeAllDebuggees();
}
)JS";

const JSClass kObserverGlobalClass = {"VornPromiseObserver", JSCLASS_GLOBAL_FLAGS,
                                      &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

ContextData* ContextOfRealm(JS::Realm* realm) {
  return static_cast<ContextData*>(JS::GetRealmPrivate(realm));
}

// Calls the hooks of kind `type` (init or resolve) for the promise the
// Debugger reports.
V8ADAPTER_JSAPI_RESULT bool Dispatch(JSContext* cx, unsigned argc,
                                     JS::Value* vp, PromiseHookType type) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  IsolateImpl* isolate = ImplOf(cx);
  IsolateServices* services = ServicesOf(isolate);
  // Promises the hooks themselves make are not reported: a hook that makes
  // one would otherwise never end.
  if (services == nullptr || services->in_promise_hook || !args.get(0).isObject()) return true;
  // args[0] is the promise's Debugger.Object.
  JS::RootedObject debuggee(cx, &args[0].toObject());
  JS::RootedValue referent(cx);
  if (!JS_CallFunctionName(cx, debuggee, "unsafeDereference", JS::HandleValueArray::empty(),
                           &referent) ||
      !referent.isObject()) {
    JS_ClearPendingException(cx);
    return true;
  }
  JS::RootedObject promise(cx, js::UncheckedUnwrap(&referent.toObject()));
  if (!JS::IsPromiseObject(promise)) return true;
  JSAutoRealm realm(cx, promise);
  ContextData* context = ContextOfRealm(js::GetNonCCWObjectRealm(promise));
  JS::RootedValue promise_value(cx, JS::ObjectValue(*promise));
  // The parent of a new promise: the promise whose reaction job runs now.
  JS::RootedValue parent(cx);
  if (type == PromiseHookType::kInit) {
    parent = services->roots.get().running_promise;
    if (!JS_WrapValue(cx, &parent)) {
      JS_ClearPendingException(cx);
      parent.setUndefined();
    }
  }
  services->in_promise_hook = true;
  // The engine keeps a debuggee from running while its debugger handles a
  // hook; these hooks are the program's own code and must run.
  JS::ContextOptions& options = JS::ContextOptionsRef(cx);
  bool throw_on_run = options.throwOnDebuggeeWouldRun();
  options.setThrowOnDebuggeeWouldRun(false);
  if (services->promise_hook != nullptr) {
    HandleScope scope(ApiOf(isolate));
    NativeCallbackScope callback(isolate);
    services->promise_hook(type, NewLocal<Promise>(isolate, promise_value),
                           NewLocal<Value>(isolate, parent));
    if (JS_IsExceptionPending(cx)) ReportMicrotaskException(isolate);
  }
  if (context != nullptr) {
    const JS::Value& hook =
        context->promise_hooks[type == PromiseHookType::kInit ? 0 : 3].get();
    CallPromiseHook(isolate, hook, promise_value, parent);
  }
  options.setThrowOnDebuggeeWouldRun(throw_on_run);
  services->in_promise_hook = false;
  // Jobs the hooks queued belong to the program, not to this observer.
  KeepJobsQueuedInDebuggerHook(isolate);
  return true;
}

V8ADAPTER_JSAPI_RESULT bool Created(JSContext* cx, unsigned argc,
                                    JS::Value* vp) {
  return Dispatch(cx, argc, vp, PromiseHookType::kInit);
}

V8ADAPTER_JSAPI_RESULT bool Settled(JSContext* cx, unsigned argc,
                                    JS::Value* vp) {
  return Dispatch(cx, argc, vp, PromiseHookType::kResolve);
}

// wanted(global): whether the global's context has an init or resolve hook.
V8ADAPTER_JSAPI_RESULT bool Wanted(JSContext* cx, unsigned argc,
                                   JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  bool wanted = false;
  if (args.get(0).isObject()) {
    JSObject* global = js::UncheckedUnwrap(&args[0].toObject());
    ContextData* context = ContextOfRealm(js::GetNonCCWObjectRealm(global));
    wanted = context != nullptr && context->promise_observed;
  }
  args.rval().setBoolean(wanted);
  return true;
}

// Calls a function of the observer's script with an optional argument (an
// object of any compartment, or a boolean). False on failure.
bool CallObserver(IsolateImpl* isolate, const char* name, JS::HandleValue arg,
                  JS::MutableHandleValue result) {
  IsolateServices* services = ServicesOf(isolate);
  if (services == nullptr || services->promise_observer == nullptr) return false;
  JSContext* cx = isolate->cx;
  JS::RootedObject global(cx, services->promise_observer->global);
  JSAutoRealm realm(cx, global);
  JS::RootedValueArray<1> args(cx);
  args[0].set(arg);
  if (!JS_WrapValue(cx, args[0]) ||
      !JS_CallFunctionName(cx, global, name, args, result)) {
    JS_ClearPendingException(cx);
    return false;
  }
  return true;
}

// The isolate's observer, made on first use; null (nothing pending) when it
// cannot be made.
PromiseObserver* EnsureObserver(IsolateImpl* isolate) {
  IsolateServices* services = ServicesOf(isolate);
  if (services->promise_observer != nullptr) return services->promise_observer;
  JSContext* cx = isolate->cx;
  JS::RootedObject global(cx, NewDebuggerGlobal(cx, &kObserverGlobalClass,
                                                "vorn:promise-observer", kObserverScript,
                                                sizeof(kObserverScript) - 1));
  if (global == nullptr) return nullptr;
  {
    JSAutoRealm realm(cx, global);
    if (!JS_DefineFunction(cx, global, "created", Created, 1, 0) ||
        !JS_DefineFunction(cx, global, "settled", Settled, 1, 0) ||
        !JS_DefineFunction(cx, global, "wanted", Wanted, 1, 0)) {
      JS_ClearPendingException(cx);
      return nullptr;
    }
  }
  services->promise_observer = new PromiseObserver(cx, global);
  JS::RootedValue ignored(cx);
  if (!CallObserver(isolate, "start", JS::UndefinedHandleValue, &ignored)) {
    DestroyPromiseObserver(services);
    return nullptr;
  }
  return services->promise_observer;
}

// Drops the observer once nothing needs it, so that no realm stays a
// debuggee.
void MaybeDropObserver(IsolateImpl* isolate) {
  IsolateServices* services = ServicesOf(isolate);
  if (services->promise_observer == nullptr || services->promise_hook != nullptr) return;
  JS::RootedValue count(isolate->cx);
  if (CallObserver(isolate, "debuggees", JS::UndefinedHandleValue, &count) &&
      count.isNumber() && count.toNumber() > 0) {
    return;
  }
  CallObserver(isolate, "detach", JS::UndefinedHandleValue, &count);
  DestroyPromiseObserver(services);
}

}  // namespace

void DestroyPromiseObserver(IsolateServices* services) {
  delete services->promise_observer;
  services->promise_observer = nullptr;
}

void UpdatePromiseObservation(IsolateImpl* isolate, JSObject* global, bool wanted) {
  ContextData* context = ContextOfRealm(js::GetNonCCWObjectRealm(global));
  IsolateServices* services = ServicesOf(isolate);
  if (context == nullptr || services == nullptr || context->promise_observed == wanted) return;
  context->promise_observed = wanted;
  JSContext* cx = isolate->cx;
  JS::RootedValue target(cx, JS::ObjectValue(*global));
  JS::RootedValue ignored(cx);
  if (wanted) {
    if (EnsureObserver(isolate) != nullptr) CallObserver(isolate, "observe", target, &ignored);
    return;
  }
  // Under a native hook every global stays observed.
  if (services->promise_hook == nullptr) CallObserver(isolate, "forget", target, &ignored);
  MaybeDropObserver(isolate);
}

}  // namespace v8::internal

namespace v8 {

void Isolate::SetPromiseHook(PromiseHook hook) {
  internal::IsolateImpl* isolate = internal::ImplOf(this);
  internal::IsolateServices* services = internal::ServicesOf(isolate);
  if (services == nullptr || services->promise_hook == hook) return;
  bool was_set = services->promise_hook != nullptr;
  services->promise_hook = hook;
  JS::RootedValue on(isolate->cx, JS::BooleanValue(hook != nullptr));
  JS::RootedValue ignored(isolate->cx);
  if (hook != nullptr) {
    if (was_set) return;
    if (internal::EnsureObserver(isolate) != nullptr)
      internal::CallObserver(isolate, "observeAll", on, &ignored);
    return;
  }
  internal::CallObserver(isolate, "observeAll", on, &ignored);
  internal::MaybeDropObserver(isolate);
}

}  // namespace v8
