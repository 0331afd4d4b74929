// AsyncWrap: async identities, the hook events and calls into scripts.
#include "async_wrap.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "async_context_frame.h"
#include "async_wrap_trace.h"
#include "env-inl.h"
#include "vorn_binding.h"
#include "vorn_internals.h"
#include "vorn_realm.h"

namespace vorn {

// MemoryInfoName indexes this table by provider type, so the order of the list must be that of the
// enum values.
const char* const provider_names[AsyncWrap::PROVIDERS_LENGTH] = {
#define V(PROVIDER) #PROVIDER,
    VORN_ASYNC_PROVIDER_TYPES(V)
#undef V
};

namespace {

// Exceptions thrown by script hooks are fatal to the environment, except a
// stack overflow, which goes back to the caller.
class HookCallScope {
 public:
  explicit HookCallScope(Environment* env)
      : env_(env), try_catch_(env->isolate()) {}
  // The scope's end is where the hook's outcome is judged: no exception, or a termination of
  // execution, needs no report.
  ~HookCallScope() {
    if (!try_catch_.HasCaught() || try_catch_.HasTerminated()) return;
    v8::Local<v8::Value> exception = try_catch_.Exception();
    if (IsStackOverflow(exception)) {
      // ReThrow takes effect when try_catch_ is destroyed, just after this body, so the caller of
      // the hook sees the overflow as its own pending exception.
      try_catch_.ReThrow();
      return;
    }
    // Report as uncaught, then end the environment with code 7.
    v8::TryCatch reporter(env_->isolate());
    // A verbose TryCatch still lets the message listeners hear of the exception, which is what
    // makes throwing it again here count as reporting.
    reporter.SetVerbose(true);
    env_->isolate()->ThrowException(exception);
    if (env_->process_exit_handler()) {
      env_->Exit(static_cast<ExitCode>(7));
    }
  }

 private:
  // Goes by the message text, as a stack overflow has no error type of its own. A thrown value
  // that is not an object, or whose message cannot be read, counts as an ordinary exception.
  bool IsStackOverflow(v8::Local<v8::Value> exception) {
    if (!exception->IsObject()) return false;
    v8::Local<v8::Context> ctx = env_->context();
    v8::Local<v8::Value> message;
    if (!exception.As<v8::Object>()
             ->Get(ctx, env_->isolate_data()->message_string())
             .ToLocal(&message)) {
      return false;
    }
    Utf8Value text(env_->isolate(), message);
    return text.ToStringView() == "too much recursion" ||
           text.ToStringView() == "Maximum call stack size exceeded";
  }

  Environment* env_;
  v8::TryCatch try_catch_;
};

// Shared path of the before, after and promise-resolve events. A zero counter means no hook
// listens, so the call into scripts is skipped; an empty function means setupHooks has not run.
void Emit(Environment* env, double async_id, AsyncHooks::Fields type,
          v8::Local<v8::Function> fn) {
  AsyncHooks* async_hooks = env->async_hooks();
  if (async_hooks->fields()[type] == 0 || !env->can_call_into_js()) return;
  if (fn.IsEmpty()) return;
  v8::HandleScope handle_scope(env->isolate());
  v8::Local<v8::Value> async_id_value =
      v8::Number::New(env->isolate(), async_id);
  // Declared after handle_scope so that it is destroyed first, while the handles its destructor
  // uses still have an open scope.
  HookCallScope hook_scope(env);
  (void)fn->Call(env->context(), v8::Undefined(env->isolate()), 1,
                 &async_id_value)
      .IsEmpty();
}

}  // namespace

// ---------------------------------------------------------------------------
// Events

void AsyncWrap::EmitAsyncInit(Environment* env, v8::Local<v8::Object> object,
                              v8::Local<v8::String> type, double async_id,
                              double trigger_async_id) {
  CHECK(!object.IsEmpty());
  CHECK(!type.IsEmpty());
  AsyncHooks* async_hooks = env->async_hooks();
  if (async_hooks->fields()[AsyncHooks::kInit] == 0) return;

  v8::HandleScope scope(env->isolate());
  v8::Local<v8::Function> init_fn =
      env->principal_realm()->async_hooks_init_function();
  // A counter above zero does not prove that setupHooks has run, so the function is tested as
  // well.
  if (init_fn.IsEmpty()) return;

  v8::Local<v8::Value> argv[] = {
      v8::Number::New(env->isolate(), async_id),
      type,
      v8::Number::New(env->isolate(), trigger_async_id),
      object,
  };
  HookCallScope hook_scope(env);
  (void)init_fn->Call(env->context(), object, arraysize(argv), argv).IsEmpty();
}

void AsyncWrap::EmitBefore(Environment* env, double async_id) {
  Emit(env, async_id, AsyncHooks::kBefore,
       env->principal_realm()->async_hooks_before_function());
}

void AsyncWrap::EmitAfter(Environment* env, double async_id) {
  Emit(env, async_id, AsyncHooks::kAfter,
       env->principal_realm()->async_hooks_after_function());
}

void AsyncWrap::EmitPromiseResolve(Environment* env, double async_id) {
  Emit(env, async_id, AsyncHooks::kPromiseResolve,
       env->principal_realm()->async_hooks_promise_resolve_function());
}

// Drains the queued ids, from the immediate or from the early microtask that EmitDestroy
// schedules. Whichever comes second finds an empty list and calls nothing, unless new ids have
// come in since.
void AsyncWrap::DestroyAsyncIdsCallback(Environment* env) {
  v8::Local<v8::Function> fn =
      env->principal_realm()->async_hooks_destroy_function();
  HookCallScope hook_scope(env);
  do {
    std::vector<double> destroy_async_id_list;
    // Swapping the list out first lets hooks queue more ids without changing the vector being
    // walked. When scripts cannot run, the ids taken here are dropped.
    destroy_async_id_list.swap(*env->destroy_async_id_list());
    if (!env->can_call_into_js()) return;
    if (fn.IsEmpty()) return;
    for (double async_id : destroy_async_id_list) {
      v8::HandleScope scope(env->isolate());
      v8::Local<v8::Value> async_id_value =
          v8::Number::New(env->isolate(), async_id);
      // An empty result means the hook threw or execution was terminated; the rest of this batch
      // is given up and hook_scope deals with the exception.
      if (fn->Call(env->context(), v8::Undefined(env->isolate()), 1,
                   &async_id_value)
              .IsEmpty()) {
        return;
      }
    }
    // Ids may have been queued while the hooks ran.
  } while (!env->destroy_async_id_list()->empty());
}

// Only queues the id; the hook runs later. That matters because destructors and weak callbacks
// reach this during garbage collection, when no script may run.
void AsyncWrap::EmitDestroy(Environment* env, double async_id) {
  if (env->async_hooks()->fields()[AsyncHooks::kDestroy] == 0 ||
      !env->can_call_into_js()) {
    return;
  }

  // The first id into an empty list schedules the drain, and ids that follow share that one
  // immediate.
  if (env->destroy_async_id_list()->empty()) {
    env->SetImmediate(&DestroyAsyncIdsCallback, CallbackFlags::kUnrefedCallback);
  }

  // A long list is drained early, at the next microtask checkpoint.
  if (env->destroy_async_id_list()->size() == 16384) {
    // The size is tested before the push and for equality, so the request is made once as the list
    // passes 16384, by the 16385th id. Going through an interrupt puts off enqueuing the
    // microtask, since this code may be running inside a garbage collection.
    env->RequestInterrupt([](Environment* env) {
      env->context()->GetMicrotaskQueue() != nullptr
          ? env->context()->GetMicrotaskQueue()->EnqueueMicrotask(
                env->isolate(),
                [](void* arg) {
                  DestroyAsyncIdsCallback(static_cast<Environment*>(arg));
                },
                env)
          : env->isolate()->EnqueueMicrotask(
                [](void* arg) {
                  DestroyAsyncIdsCallback(static_cast<Environment*>(arg));
                },
                env);
    });
  }

  env->destroy_async_id_list()->push_back(async_id);
}

void AsyncWrap::EmitDestroy(bool from_gc) {
  // At most one destroy per identity, and none for the id -1.
  if (async_id_ != kInvalidAsyncId) AsyncWrap::EmitDestroy(env(), async_id_);
  // Clearing the id makes a second call, such as the destructor's after an explicit destroy, emit
  // nothing.
  async_id_ = kInvalidAsyncId;

  // During collection the script object may no longer be touched. Otherwise its resource property
  // is pointed at the object itself, which lets go of a separate resource set by AsyncReset.
  if (!from_gc && !persistent().IsEmpty()) {
    v8::HandleScope handle_scope(env()->isolate());
    v8::Local<v8::Object> obj = object();
    (void)obj->Set(env()->context(), env()->isolate_data()->resource_symbol(),
                   obj)
        .IsNothing();
    obj->SetInternalField(kAsyncContextFrame,
                          env()->isolate_data()->empty_context_frame_sentinel_symbol());
  }
}

// ---------------------------------------------------------------------------
// Construction and identity

namespace {
// An internal field needs some value even without a frame, so empty and undefined both become the
// sentinel, which context_frame turns back into an empty handle.
v8::Local<v8::Data> CurrentFrameOrSentinel(Environment* env) {
  v8::Local<v8::Value> frame = async_context_frame::current(env->isolate());
  if (frame.IsEmpty() || frame->IsUndefined())
    return env->isolate_data()->empty_context_frame_sentinel_symbol();
  return frame;
}
}  // namespace

// Attaches to the script object without giving it an id or emitting init; the constructor below
// adds those.
AsyncWrap::AsyncWrap(Environment* env, v8::Local<v8::Object> object)
    : BaseObject(env, object) {
  // Wrapper templates reserve a third field for the context frame.
  if (object->InternalFieldCount() > kAsyncContextFrame)
    object->SetInternalField(kAsyncContextFrame, CurrentFrameOrSentinel(env));
}

AsyncWrap::AsyncWrap(Environment* env, v8::Local<v8::Object> object,
                     ProviderType provider, double execution_async_id)
    : AsyncWrap(env, object) {
  CHECK_NE(provider, PROVIDER_NONE);
  // The provider must be set before AsyncReset, which aborts on PROVIDER_NONE and passes the
  // provider's name to the init hook.
  provider_type_ = provider;
  // Use AsyncReset() call to execute the init() callbacks.
  AsyncReset(object, execution_async_id);
  init_hook_ran_ = true;
}

AsyncWrap::~AsyncWrap() {
  EmitTraceEventDestroy();
  // The flag keeps EmitDestroy away from the script object, which may already be collected; the id
  // is still queued for the destroy hook.
  EmitDestroy(true /* from gc */);
}

void AsyncWrap::AsyncReset(double execution_async_id) {
  v8::HandleScope handle_scope(env()->isolate());
  AsyncReset(object(), execution_async_id);
}

// Gives the object a new identity: ends the old one, takes ids, captures the current frame and
// announces the result. The ids and the frame are stored before the init hook runs, so a hook that
// looks at the object finds its new state.
void AsyncWrap::AsyncReset(v8::Local<v8::Object> resource,
                           double execution_async_id) {
  CHECK_NE(provider_type(), PROVIDER_NONE);

  if (async_id_ != kInvalidAsyncId) {
    // The object was used before: end the old identity first.
    EmitDestroy();
  }

  // An execution id of -1 asks for a fresh one; any other value is taken as given, so two objects
  // may then share an id.
  async_id_ = execution_async_id == kInvalidAsyncId ? env()->new_async_id()
                                                    : execution_async_id;
  trigger_async_id_ = env()->get_default_trigger_async_id();

  v8::HandleScope handle_scope(env()->isolate());
  v8::Local<v8::Object> obj = object();
  CHECK(!obj.IsEmpty());
  // A resource other than the wrapper is stored on it, which keeps that resource alive as long as
  // the wrapper's object.
  if (resource != obj) {
    (void)obj->Set(env()->context(), env()->isolate_data()->resource_symbol(),
                   resource)
        .IsNothing();
  }

  EmitTraceAsyncStart();

  if (obj->InternalFieldCount() > kAsyncContextFrame)
    obj->SetInternalField(kAsyncContextFrame, CurrentFrameOrSentinel(env()));

  EmitAsyncInit(env(), resource,
                env()->isolate_data()->provider_string(provider_type()),
                async_id_, trigger_async_id_);
}

// Gives the frame captured at construction or at the last AsyncReset, or an empty handle when
// there was none, when the object is gone or when its template has no field for it.
v8::Local<v8::Value> AsyncWrap::context_frame() const {
  v8::Local<v8::Object> obj = object();
  if (obj.IsEmpty() || obj->InternalFieldCount() <= kAsyncContextFrame)
    return {};
  v8::Local<v8::Data> data = obj->GetInternalField(kAsyncContextFrame);
  // The private sentinel stands for "no frame". The engine adapter's
  // privates are objects that pass for values: compare by identity, or the
  // sentinel would become the frame of every callback of this object.
  v8::Local<v8::Data> sentinel =
      env()->isolate_data()->empty_context_frame_sentinel_symbol();
  if (data.IsEmpty() || data == sentinel || !data->IsValue()) return {};
  v8::Local<v8::Value> value = data.As<v8::Value>();
  if (value->IsUndefined()) return {};
  return value;
}

v8::MaybeLocal<v8::Value> AsyncWrap::MakeCallback(
    const v8::Local<v8::Function> cb, int argc, v8::Local<v8::Value>* argv) {
  EmitTraceEventBefore();

  // The callback may destroy this object: copy what is needed afterwards.
  ProviderType provider = provider_type();
  async_context context{get_async_id(), get_trigger_async_id()};
  v8::Local<v8::Object> obj = object();
  v8::MaybeLocal<v8::Value> ret = InternalMakeCallback(
      env(), obj, obj, cb, argc, argv, context, context_frame());

  // Takes its values from the copies, because the callback may also have changed the id through
  // asyncReset.
  EmitTraceEventAfter(provider, context.async_id);
  return ret;
}

// An empty result means the lookup threw and the exception is pending; a property that is not a
// function yields undefined and runs nothing, so callers can tell the two apart. The symbol
// overload below does the same.
v8::MaybeLocal<v8::Value> AsyncWrap::MakeCallback(
    const v8::Local<v8::String> method, int argc, v8::Local<v8::Value>* argv) {
  v8::Local<v8::Value> cb_v;
  if (!object()->Get(env()->context(), method).ToLocal(&cb_v)) return {};
  if (!cb_v->IsFunction()) return v8::Undefined(env()->isolate());
  return MakeCallback(cb_v.As<v8::Function>(), argc, argv);
}

v8::MaybeLocal<v8::Value> AsyncWrap::MakeCallback(
    const v8::Local<v8::Symbol> symbol, int argc, v8::Local<v8::Value>* argv) {
  v8::Local<v8::Value> cb_v;
  if (!object()->Get(env()->context(), symbol).ToLocal(&cb_v)) return {};
  if (!cb_v->IsFunction()) return v8::Undefined(env()->isolate());
  return MakeCallback(cb_v.As<v8::Function>(), argc, argv);
}

v8::Local<v8::Object> AsyncWrap::GetOwner() {
  return GetOwner(env(), object());
}

// Follows the owner property from object to object: with A owned by B and B without an owner, A
// gives B. An object without an owner gives itself.
v8::Local<v8::Object> AsyncWrap::GetOwner(Environment* env,
                                          v8::Local<v8::Object> obj) {
  v8::EscapableHandleScope handle_scope(env->isolate());
  CHECK(!obj.IsEmpty());
  // A lookup that throws ends the walk at the object reached so far, and the exception goes no
  // further than this function.
  v8::TryCatch ignore_exceptions(env->isolate());
  while (true) {
    v8::Local<v8::Value> owner;
    if (!obj->Get(env->context(), env->isolate_data()->owner_symbol())
             .ToLocal(&owner) ||
        !owner->IsObject()) {
      return handle_scope.Escape(obj);
    }
    obj = owner.As<v8::Object>();
  }
}

std::string AsyncWrap::diagnostic_name() const {
  char buf[64];
  // The result joins the provider name, the thread id and the async id: NAME, thread 0 and id 12
  // give "NAME (0:12)". The id is a double, so %.0f prints it without a fraction.
  snprintf(buf, sizeof(buf), " (%" PRIu64 ":%.0f)", env()->thread_id(),
           async_id_);
  return MemoryInfoName() + std::string(buf);
}

const char* AsyncWrap::MemoryInfoName() const {
  return provider_names[provider_type_];
}

// ---------------------------------------------------------------------------
// Destroy hooks for arbitrary script objects

void DestroyParamCleanupHook(void* ptr) {
  // Runs at environment teardown for a target not yet collected; WeakCallback removes this hook
  // before freeing the record, so it is freed once.
  delete static_cast<DestroyParam*>(ptr);
}

void AsyncWrap::WeakCallback(const v8::WeakCallbackInfo<DestroyParam>& info) {
  v8::HandleScope scope(info.GetIsolate());
  // Takes ownership of the record from here on, so each return path frees it along with its
  // handles.
  std::unique_ptr<DestroyParam> p{info.GetParameter()};
  v8::Local<v8::Object> prop_bag = p->propBag.Get(info.GetIsolate());
  Environment* env = p->env;

  env->RemoveCleanupHook(DestroyParamCleanupHook, p.get());

  if (!prop_bag.IsEmpty()) {
    v8::Local<v8::Value> val;
    // Scripts report through this property that they have already emitted destroy themselves. A
    // lookup that fails emits nothing.
    if (!prop_bag->Get(env->context(), env->isolate_data()->destroyed_string())
             .ToLocal(&val)) {
      return;
    }
    // Only an explicit false means the destroy event is still due.
    if (!val->IsFalse()) return;
  }
  AsyncWrap::EmitDestroy(env, p->asyncId);
}

// ---------------------------------------------------------------------------
// The script-facing functions of the async_wrap binding

namespace {

void SetupHooks(const v8::FunctionCallbackInfo<v8::Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  PrincipalRealm* realm = env->principal_realm();
  CHECK(args[0]->IsObject());
  // Hooks are set up once per realm.
  CHECK(realm->async_hooks_init_function().IsEmpty());

  v8::Local<v8::Object> fn_obj = args[0].As<v8::Object>();
  v8::Local<v8::Context> ctx = realm->context();
// The name serves as both the property key and part of the setter: SET_HOOK_FN(before) reads
// "before" and calls set_async_hooks_before_function.
#define SET_HOOK_FN(name)                                                   \
  do {                                                                      \
    v8::Local<v8::Value> v =                                                \
        fn_obj->Get(ctx, OneByteString(env->isolate(), #name))              \
            .ToLocalChecked();                                              \
    CHECK(v->IsFunction());                                                 \
    realm->set_async_hooks_##name##_function(v.As<v8::Function>());         \
  } while (0)
  SET_HOOK_FN(init);
  SET_HOOK_FN(before);
  SET_HOOK_FN(after);
  SET_HOOK_FN(destroy);
  SET_HOOK_FN(promise_resolve);
#undef SET_HOOK_FN
}

void SetPromiseHooks(const v8::FunctionCallbackInfo<v8::Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  // Anything but a function, including an argument left out, becomes an empty handle, which is how
  // an unset hook is stored.
  auto fn = [&](int i) {
    return args[i]->IsFunction() ? args[i].As<v8::Function>()
                                 : v8::Local<v8::Function>();
  };
  env->ResetPromiseHooks(fn(0), fn(1), fn(2), fn(3));
}

void GetPromiseHooks(const v8::FunctionCallbackInfo<v8::Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  args.GetReturnValue().Set(env->async_hooks()->GetPromiseHooks(args.GetIsolate()));
}

// Watches a script object and queues a destroy event for its id when the object is collected. The
// record has two possible ends, WeakCallback or the cleanup hook, and whichever comes first frees
// it.
void RegisterDestroyHook(const v8::FunctionCallbackInfo<v8::Value>& args) {
  CHECK(args[0]->IsObject());
  CHECK(args[1]->IsNumber());
  CHECK(args.Length() == 2 || args[2]->IsObject());

  v8::Isolate* isolate = args.GetIsolate();
  DestroyParam* p = new DestroyParam();
  p->asyncId = args[1].As<v8::Number>()->Value();
  p->env = Environment::GetCurrent(args);
  p->target.Reset(isolate, args[0].As<v8::Object>());
  // The bag is held strongly, so it must not refer back to the target, or the target would stay
  // alive until the environment is torn down.
  if (args.Length() > 2) p->propBag.Reset(isolate, args[2].As<v8::Object>());
  p->target.SetWeak<DestroyParam>(p, AsyncWrap::WeakCallback,
                                  v8::WeakCallbackType::kParameter);
  p->env->AddCleanupHook(DestroyParamCleanupHook, p);
}

}  // namespace

void AsyncWrap::SetCallbackTrampoline(
    const v8::FunctionCallbackInfo<v8::Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (args[0]->IsFunction()) {
    env->principal_realm()->set_async_hooks_callback_trampoline(
        args[0].As<v8::Function>());
  } else {
    env->principal_realm()->set_async_hooks_callback_trampoline({});
  }
}

void AsyncWrap::GetAsyncId(const v8::FunctionCallbackInfo<v8::Value>& args) {
  AsyncWrap* wrap;
  // Set before the unwrap, because the macro returns at once when there is no native object behind
  // the receiver; the script then gets this value.
  args.GetReturnValue().Set(kInvalidAsyncId);
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.This());
  args.GetReturnValue().Set(wrap->get_async_id());
}

void AsyncWrap::PushAsyncContext(
    const v8::FunctionCallbackInfo<v8::Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  double async_id = args[0]->NumberValue(env->context()).FromJust();
  double trigger_async_id = args[1]->NumberValue(env->context()).FromJust();
  // Contexts pushed from scripts carry no native resource; scripts keep theirs in
  // execution_async_resources.
  env->async_hooks()->push_async_context(
      async_id, trigger_async_id, static_cast<v8::Local<v8::Object>*>(nullptr));
}

void AsyncWrap::PopAsyncContext(
    const v8::FunctionCallbackInfo<v8::Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  double async_id = args[0]->NumberValue(env->context()).FromJust();
  args.GetReturnValue().Set(env->async_hooks()->pop_async_context(async_id));
}

void AsyncWrap::ExecutionAsyncResource(
    const v8::FunctionCallbackInfo<v8::Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  uint32_t index;
  if (!args[0]->Uint32Value(env->context()).To(&index)) return;
  v8::Local<v8::Object> resource =
      env->async_hooks()->native_execution_async_resource(index);
  if (resource.IsEmpty())
    args.GetReturnValue().SetUndefined();
  else
    args.GetReturnValue().Set(resource);
}

void AsyncWrap::ClearAsyncIdStack(
    const v8::FunctionCallbackInfo<v8::Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  env->async_hooks()->clear_async_id_stack();
}

void AsyncWrap::AsyncReset(const v8::FunctionCallbackInfo<v8::Value>& args) {
  CHECK(args[0]->IsObject());
  AsyncWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.This());
  v8::Local<v8::Object> resource = args[0].As<v8::Object>();
  // Without a numeric second argument, -1 makes AsyncReset take a fresh id.
  double execution_async_id =
      args[1]->IsNumber() ? args[1].As<v8::Number>()->Value() : kInvalidAsyncId;
  wrap->AsyncReset(resource, execution_async_id);
}

void AsyncWrap::GetProviderType(
    const v8::FunctionCallbackInfo<v8::Value>& args) {
  AsyncWrap* wrap;
  args.GetReturnValue().Set(PROVIDER_NONE);
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.This());
  args.GetReturnValue().Set(wrap->provider_type());
}

void AsyncWrap::GetAsyncContextFrame(
    const v8::FunctionCallbackInfo<v8::Value>& args) {
  AsyncWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.This());
  v8::Local<v8::Value> frame = wrap->context_frame();
  if (frame.IsEmpty())
    args.GetReturnValue().SetUndefined();
  else
    args.GetReturnValue().Set(frame);
}

void AsyncWrap::QueueDestroyAsyncId(
    const v8::FunctionCallbackInfo<v8::Value>& args) {
  CHECK(args[0]->IsNumber());
  AsyncWrap::EmitDestroy(Environment::GetCurrent(args),
                         args[0].As<v8::Number>()->Value());
}

v8::Local<v8::FunctionTemplate> AsyncWrap::GetConstructorTemplate(
    Environment* env) {
  return GetConstructorTemplate(env->isolate_data());
}

// Built on first use and then cached in the isolate data, so later calls get the same template and
// the wrappers derived from it share one set of prototype methods.
v8::Local<v8::FunctionTemplate> AsyncWrap::GetConstructorTemplate(
    IsolateData* isolate_data) {
  v8::Local<v8::FunctionTemplate> tmpl = isolate_data->async_wrap_ctor_template();
  if (tmpl.IsEmpty()) {
    v8::Isolate* isolate = isolate_data->isolate();
    tmpl = NewFunctionTemplate(isolate, nullptr);
    tmpl->SetClassName(
        FIXED_ONE_BYTE_STRING(isolate_data->isolate(), "AsyncWrap"));
    SetProtoMethod(isolate, tmpl, "getAsyncId", AsyncWrap::GetAsyncId);
    SetProtoMethod(isolate, tmpl, "asyncReset", AsyncWrap::AsyncReset);
    SetProtoMethod(isolate, tmpl, "getAsyncContextFrameForDebuggingOnly",
                   AsyncWrap::GetAsyncContextFrame);
    SetProtoMethod(isolate, tmpl, "getProviderType",
                   AsyncWrap::GetProviderType);
    isolate_data->set_async_wrap_ctor_template(tmpl);
  }
  return tmpl;
}

void AsyncWrap::CreatePerIsolateProperties(IsolateData* isolate_data,
                                           v8::Local<v8::ObjectTemplate> target) {
  v8::Isolate* isolate = isolate_data->isolate();
  SetMethod(isolate, target, "setupHooks", SetupHooks);
  SetMethod(isolate, target, "setCallbackTrampoline", SetCallbackTrampoline);
  SetMethod(isolate, target, "pushAsyncContext", PushAsyncContext);
  SetMethod(isolate, target, "popAsyncContext", PopAsyncContext);
  SetMethod(isolate, target, "executionAsyncResource", ExecutionAsyncResource);
  SetMethod(isolate, target, "clearAsyncIdStack", ClearAsyncIdStack);
  SetMethod(isolate, target, "queueDestroyAsyncId", QueueDestroyAsyncId);
  SetMethod(isolate, target, "setPromiseHooks", SetPromiseHooks);
  SetMethod(isolate, target, "getPromiseHooks", GetPromiseHooks);
  SetMethod(isolate, target, "registerDestroyHook", RegisterDestroyHook);
  AsyncWrap::GetConstructorTemplate(isolate_data);
}

// Publishes the shared arrays themselves, not copies: scripts read and write the same counters,
// ids and stack that AsyncHooks uses.
void AsyncWrap::CreatePerContextProperties(v8::Local<v8::Object> target,
                                           v8::Local<v8::Value> unused,
                                           v8::Local<v8::Context> context,
                                           void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Realm* realm = Realm::GetCurrent(context);
  v8::Isolate* isolate = env->isolate();
  v8::HandleScope scope(isolate);

  const auto kReadOnlyDontDelete =
      static_cast<v8::PropertyAttribute>(v8::ReadOnly | v8::DontDelete);
  auto define = [&](v8::Local<v8::Object> on, const char* name,
                    v8::Local<v8::Value> value) {
    CHECK(on->DefineOwnProperty(context, OneByteString(isolate, name), value,
                                kReadOnlyDontDelete)
              .FromJust());
  };

  AsyncHooks* async_hooks = env->async_hooks();
  define(target, "async_hook_fields", async_hooks->fields().GetJSArray());
  define(target, "async_id_fields", async_hooks->async_id_fields().GetJSArray());
  define(target, "execution_async_resources",
         async_hooks->js_execution_async_resources());
  // Plain Set rather than define, because grow_async_ids_stack assigns this property again and a
  // read-only one would refuse.
  CHECK(target
            ->Set(context, env->isolate_data()->async_ids_stack_string(),
                  async_hooks->async_ids_stack().GetJSArray())
            .FromJust());

  v8::Local<v8::Object> constants = v8::Object::New(isolate);
// Scripts index the shared arrays with these numbers, so they are taken from the C++ enumerators
// and cannot drift. The list mixes indices into async_hook_fields and into async_id_fields:
// kStackLength belongs to the first, kExecutionAsyncId to the second.
#define SET_HOOKS_CONSTANT(name, value) \
  define(constants, #name, v8::Integer::New(isolate, value))
  SET_HOOKS_CONSTANT(kInit, AsyncHooks::kInit);
  SET_HOOKS_CONSTANT(kBefore, AsyncHooks::kBefore);
  SET_HOOKS_CONSTANT(kAfter, AsyncHooks::kAfter);
  SET_HOOKS_CONSTANT(kDestroy, AsyncHooks::kDestroy);
  SET_HOOKS_CONSTANT(kPromiseResolve, AsyncHooks::kPromiseResolve);
  SET_HOOKS_CONSTANT(kTotals, AsyncHooks::kTotals);
  SET_HOOKS_CONSTANT(kCheck, AsyncHooks::kCheck);
  SET_HOOKS_CONSTANT(kExecutionAsyncId, AsyncHooks::kExecutionAsyncId);
  SET_HOOKS_CONSTANT(kTriggerAsyncId, AsyncHooks::kTriggerAsyncId);
  SET_HOOKS_CONSTANT(kAsyncIdCounter, AsyncHooks::kAsyncIdCounter);
  SET_HOOKS_CONSTANT(kDefaultTriggerAsyncId, AsyncHooks::kDefaultTriggerAsyncId);
  SET_HOOKS_CONSTANT(kUsesExecutionAsyncResource,
                     AsyncHooks::kUsesExecutionAsyncResource);
  SET_HOOKS_CONSTANT(kStackLength, AsyncHooks::kStackLength);
#undef SET_HOOKS_CONSTANT
  define(target, "constants", constants);

  v8::Local<v8::Object> async_providers = v8::Object::New(isolate);
// PROVIDER_##p maps a name in the list to the number that getProviderType returns.
#define V(p) \
  define(async_providers, #p, v8::Integer::New(isolate, AsyncWrap::PROVIDER_##p));
  VORN_ASYNC_PROVIDER_TYPES(V)
#undef V
  define(target, "Providers", async_providers);

  // A realm starts with no hooks; stack growth rebinds async_ids_stack on
  // this object.
  realm->set_async_hooks_init_function({});
  // Emitters take an empty function as not set up, and SetupHooks insists that init is empty
  // before it stores new ones.
  realm->set_async_hooks_before_function({});
  realm->set_async_hooks_after_function({});
  realm->set_async_hooks_destroy_function({});
  realm->set_async_hooks_promise_resolve_function({});
  realm->set_async_hooks_callback_trampoline({});
  realm->set_async_hooks_binding(target);
}

VORN_BINDING_CONTEXT_AWARE_INTERNAL(async_wrap,
                                    AsyncWrap::CreatePerContextProperties)
VORN_BINDING_PER_ISOLATE_INIT(async_wrap,
                              AsyncWrap::CreatePerIsolateProperties)

}  // namespace vorn
