// Callback scopes and calls from native code into scripts.
#include "async_context_frame.h"
#include "async_wrap.h"
#include "env-inl.h"
#include "vorn_internals.h"
#include "vorn_realm.h"

namespace vorn {

// Delegates with the ids and the context frame kept by the wrap itself, so the callback runs in
// the wrap's frame, not in the caller's.
InternalCallbackScope::InternalCallbackScope(AsyncWrap* async_wrap, int flags)
    : InternalCallbackScope(
          async_wrap->env(), async_wrap->object(),
          {async_wrap->get_async_id(), async_wrap->get_trigger_async_id()},
          flags, async_wrap->context_frame()) {}

// Opening raises the depth, installs the frame, pushes the ids and emits the before event, in that
// order. Close emits the after event, pops the ids and restores the frame, and the destructor
// lowers the depth last.
InternalCallbackScope::InternalCallbackScope(Environment* env,
                                             ResourceArg resource,
                                             const async_context& asyncContext,
                                             int flags,
                                             v8::Local<v8::Value> context_frame)
    : env_(env),
      async_context_(asyncContext),
      skip_hooks_(flags & kSkipHookEvents),
      skip_task_queues_(flags & kSkipQueueDrain) {
  CHECK_NOT_NULL(env);
  v8::Local<v8::Object>* local_ptr = nullptr;
  v8::Global<v8::Object>* global_ptr = nullptr;
  // A handle passed by value is copied into a member first: local_ptr must not point at the
  // parameter, which is gone once the constructor returns.
  if (auto* value = std::get_if<v8::Local<v8::Object>>(&resource)) {
    resource_storage_ = *value;
    local_ptr = &resource_storage_;
  } else if (auto* ptr = std::get_if<v8::Local<v8::Object>*>(&resource)) {
    CHECK_NOT_NULL(*ptr);
    local_ptr = *ptr;
  } else {
    global_ptr = std::get<v8::Global<v8::Object>*>(resource);
    CHECK_NOT_NULL(global_ptr);
  }
  // Raised ahead of the early return below, because the destructor lowers the depth whether or not
  // opening succeeded.
  env->PushAsyncCallbackScope();

  // Leaves before the frame is exchanged and before pushed_ids_ is set, so Close finds neither to
  // undo. Callers must test HasFailed before they run script.
  if (!env->can_call_into_js()) {
    failed_ = true;
    return;
  }

  v8::Isolate* isolate = env->isolate();
  v8::HandleScope handle_scope(isolate);
  v8::Local<v8::Context> current_context = isolate->GetCurrentContext();
  // The cheap comparison first; the lookup only when the contexts differ.
  if (current_context != env->context()) {
    CHECK_EQ(Environment::GetCurrent(isolate), env);
  }

  // Busy for the CPU profiler, also when a callback runs while the loop
  // waits for events.
  isolate->SetIdle(false);

  // The previous frame goes into a Global because a local handle would die with this constructor's
  // handle scope, long before Close needs it.
  v8::Local<v8::Value> prior =
      async_context_frame::exchange(isolate, context_frame);
  if (!prior.IsEmpty()) prior_context_frame_.Reset(isolate, prior);

  if (global_ptr != nullptr) {
    env->async_hooks()->push_async_context(async_context_.async_id,
                                           async_context_.trigger_async_id,
                                           global_ptr);
  } else {
    env->async_hooks()->push_async_context(async_context_.async_id,
                                           async_context_.trigger_async_id,
                                           local_ptr);
  }
  // From here on Close has both the ids and the frame to put back, even if the callback throws.
  pushed_ids_ = true;

  // Emitted after the push, so the hooks run with these ids current. An async id of 0 gets no
  // event, as with the {0, 0} that MakeSyncCallback passes.
  if (asyncContext.async_id != 0 && !skip_hooks_) {
    AsyncWrap::EmitBefore(env, asyncContext.async_id);
  }
}

// Close runs while this scope still counts in the depth, which its test for the outermost scope
// relies on. After an explicit Close the call here does nothing.
InternalCallbackScope::~InternalCallbackScope() {
  Close();
  env_->PopAsyncCallbackScope();
  prior_context_frame_.Reset();
}

void InternalCallbackScope::Close() {
  if (closed_) return;
  // Set before any hook, microtask or tick can run, so a second call returns at once instead of
  // popping or draining twice.
  closed_ = true;

  // Once the environment is stopping, the whole id stack is cleared instead of one entry being
  // popped. The check is repeated after each drain, since the script run there may have begun the
  // stop.
  auto perform_stopping_check = [&]() {
    if (env_->is_stopping()) {
      MarkAsFailed();
      env_->async_hooks()->clear_async_id_stack();
    }
  };
  perform_stopping_check();
  if (env_->is_stopping()) return;

  v8::Isolate* isolate = env_->isolate();
  // Back to the loop, whichever way this returns.
  struct IdleAgain {
    v8::Isolate* isolate;
    ~IdleAgain() { isolate->SetIdle(true); }
  } idle_again{isolate};
  v8::HandleScope handle_scope(isolate);

  if (!failed_ && async_context_.async_id != 0 && !skip_hooks_) {
    AsyncWrap::EmitAfter(env_, async_context_.async_id);
  }

  // Does not depend on failed_: after a throw the after event is skipped, but the ids and the
  // frame must still be unwound.
  if (pushed_ids_) {
    env_->async_hooks()->pop_async_context(async_context_.async_id);
    async_context_frame::set(isolate, prior_context_frame_.Get(isolate));
  }

  if (failed_) return;
  // This scope is itself counted, so 1 means outermost. When a callback makes a nested callback,
  // the inner Close sees 2 and returns, and the outer one sees 1 and drains for both.
  if (env_->callback_scope_depth() > 1 || skip_task_queues_) return;
  if (!env_->can_call_into_js()) return;

  // Runs on every return below. It is declared after idle_again and so destroyed before it, which
  // means the cleanup happens while the isolate still counts as busy.
  struct WeakRefCleanup {
    Environment* env;
    ~WeakRefCleanup() { env->RunWeakRefCleanup(); }
  } weak_ref_cleanup{env_};

  v8::Local<v8::Context> context = env_->context();
  TickInfo* tick_info = env_->tick_info();
  if (!tick_info->has_tick_scheduled()) {
    // No tick to run before the microtasks: the queue drains here.
    tick_info->CountDrain();
    // A context may have a microtask queue of its own; a checkpoint on the isolate would drain the
    // default queue instead.
    context->GetMicrotaskQueue() != nullptr
        ? context->GetMicrotaskQueue()->PerformCheckpoint(isolate)
        : isolate->PerformMicrotaskCheckpoint();
    perform_stopping_check();
  }

  // The async stack must be fully unwound when the outermost scope drains.
  if (env_->async_hooks()->fields()[AsyncHooks::kTotals]) {
    CHECK_EQ(env_->execution_async_id(), 0);
    CHECK_EQ(env_->trigger_async_id(), 0);
  }

  // Asked again because the microtasks may have changed the answer. If no tick was scheduled at
  // first but a promise reaction scheduled one, the first test drained the microtasks and this one
  // lets control go on to the tick callback.
  if (!tick_info->has_tick_scheduled() && !tick_info->has_rejection_to_warn()) {
    // What the microtasks owed in ticks would have run here too.
    tick_info->CountDrain();
    return;
  }

  v8::HandleScope tick_scope(isolate);
  v8::Local<v8::Object> process = env_->principal_realm()->process_object();
  // The microtasks may have made it impossible to run script since the earlier check.
  if (!env_->can_call_into_js()) return;

  v8::Local<v8::Function> tick_callback =
      env_->principal_realm()->tick_callback_function();
  // The tick callback must be registered before an outermost scope closes with a tick or a
  // rejection pending.
  CHECK(!tick_callback.IsEmpty());

  // A throw from the ticks fails the scope, so InternalMakeCallback returns empty even though its
  // own callback succeeded.
  if (tick_callback->Call(context, process, 0, nullptr).IsEmpty()) {
    failed_ = true;
  }
  perform_stopping_check();
}

// Opens a scope, calls the callback directly or through the hooks trampoline, then closes the
// scope before returning. An empty result means that opening, the callback or the drain failed.
v8::MaybeLocal<v8::Value> InternalMakeCallback(
    Environment* env, v8::Local<v8::Object> resource,
    v8::Local<v8::Object> recv, const v8::Local<v8::Function> callback,
    int argc, v8::Local<v8::Value> argv[], async_context asyncContext,
    v8::Local<v8::Value> context_frame) {
  CHECK(!recv.IsEmpty());

  PrincipalRealm* realm = env->principal_realm();
  int flags = InternalCallbackScope::kNoFlags;
  bool use_async_hooks_trampoline = false;
  v8::Local<v8::Function> hook_cb = realm->async_hooks_callback_trampoline();
  if (!hook_cb.IsEmpty()) {
    // The trampoline emits the before and after events itself.
    flags = InternalCallbackScope::kSkipHookEvents;
    AsyncHooks* async_hooks = env->async_hooks();
    // With all three fields at 0 there is no before or after event to emit, so the callback is
    // called directly even though the scope skips its events. A single nonzero field is enough to
    // choose the trampoline.
    use_async_hooks_trampoline =
        async_hooks->fields()[AsyncHooks::kBefore] +
            async_hooks->fields()[AsyncHooks::kAfter] +
            async_hooks->fields()[AsyncHooks::kUsesExecutionAsyncResource] >
        0;
  }

  InternalCallbackScope scope(env, resource, asyncContext, flags,
                              context_frame);
  if (scope.HasFailed()) return {};

  v8::Local<v8::Context> context = env->context();
  v8::MaybeLocal<v8::Value> ret;
  if (use_async_hooks_trampoline) {
    // Three leading slots hold the async id, the resource and the callback. With argc of 2 the
    // vector has 5 entries and argv[0] lands in args[3].
    std::vector<v8::Local<v8::Value>> args(argc + 3);
    args[0] = v8::Number::New(env->isolate(), asyncContext.async_id);
    args[1] = resource;
    args[2] = callback;
    for (int i = 0; i < argc; i++) args[i + 3] = argv[i];
    ret = hook_cb->Call(context, recv, argc + 3, args.data());
  } else {
    ret = callback->Call(context, recv, argc, argv);
  }

  if (ret.IsEmpty()) {
    // Must precede the scope's destructor, whose Close then skips the after event and the queue
    // drain.
    scope.MarkAsFailed();
    return {};
  }

  // Closed by hand because a failure in the drain has to be known before the result is chosen; the
  // destructor would run too late for that.
  scope.Close();
  if (scope.HasFailed()) return {};
  return ret;
}

// Finds the environment through the callback's creation context and enters that environment's
// context. The receiver also serves as the async resource.
v8::MaybeLocal<v8::Value> InternalMakeCallback(
    v8::Isolate* isolate, v8::Local<v8::Object> recv,
    const v8::Local<v8::Function> callback, int argc,
    v8::Local<v8::Value> argv[], async_context asyncContext,
    v8::Local<v8::Value> context_frame) {
  v8::Local<v8::Context> context;
  if (!callback->GetCreationContext().ToLocal(&context)) return {};
  Environment* env = Environment::GetCurrent(context);
  CHECK_NOT_NULL(env);
  v8::Context::Scope context_scope(env->context());
  v8::MaybeLocal<v8::Value> ret = InternalMakeCallback(
      env, recv, recv, callback, argc, argv, asyncContext, context_frame);
  // The inner scope has already been destroyed, so a depth of 0 means no scope encloses this call.
  // Inside another scope the empty result is passed on to the caller.
  if (ret.IsEmpty() && env->callback_scope_depth() == 0) {
    // Only the outermost caller may see an empty result; nothing else is
    // left to report the exception to.
    return v8::Undefined(isolate);
  }
  return ret;
}

v8::MaybeLocal<v8::Value> MakeCallback(v8::Isolate* isolate,
                                       v8::Local<v8::Object> recv,
                                       v8::Local<v8::Function> callback,
                                       int argc, v8::Local<v8::Value> argv[],
                                       async_context asyncContext) {
  // No frame is accepted here, so the callback sees undefined as its frame whatever the caller's
  // is; closing the scope restores the caller's.
  return InternalMakeCallback(isolate, recv, callback, argc, argv,
                              asyncContext, v8::Undefined(isolate));
}

v8::MaybeLocal<v8::Value> MakeCallback(v8::Isolate* isolate,
                                       v8::Local<v8::Object> recv,
                                       v8::Local<v8::String> method, int argc,
                                       v8::Local<v8::Value> argv[],
                                       async_context asyncContext) {
  v8::Local<v8::Context> context;
  if (!recv->GetCreationContext().ToLocal(&context)) return {};
  Environment* env = Environment::GetCurrent(context);
  CHECK_NOT_NULL(env);
  // Reading the property may itself run script.
  if (!env->can_call_into_js()) return {};
  v8::Local<v8::Value> callback_v;
  // Reads in the caller's current context, so one must already be entered. A throwing getter gives
  // an empty result, while a property that is not a function gives undefined and no error.
  if (!recv->Get(isolate->GetCurrentContext(), method).ToLocal(&callback_v))
    return {};
  if (!callback_v->IsFunction()) return v8::Undefined(isolate);
  return MakeCallback(isolate, recv, callback_v.As<v8::Function>(), argc,
                      argv, asyncContext);
}

v8::MaybeLocal<v8::Value> MakeCallback(v8::Isolate* isolate,
                                       v8::Local<v8::Object> recv,
                                       const char* method, int argc,
                                       v8::Local<v8::Value> argv[],
                                       async_context asyncContext) {
  v8::Local<v8::String> method_string;
  if (!v8::String::NewFromUtf8(isolate, method).ToLocal(&method_string))
    return {};
  return MakeCallback(isolate, recv, method_string, argc, argv, asyncContext);
}

// Inside another scope this is a plain call under that scope's ids and frame. Otherwise it opens a
// full scope with the process object as resource, and an empty result is returned as it is, not
// turned into undefined.
v8::MaybeLocal<v8::Value> MakeSyncCallback(v8::Isolate* isolate,
                                           v8::Local<v8::Object> recv,
                                           v8::Local<v8::Function> callback,
                                           int argc,
                                           v8::Local<v8::Value> argv[]) {
  v8::Local<v8::Context> context;
  if (!callback->GetCreationContext().ToLocal(&context)) return {};
  Environment* env = Environment::GetCurrent(context);
  CHECK_NOT_NULL(env);
  if (!env->can_call_into_js()) return {};
  v8::Context::Scope context_scope(context);
  // An enclosing scope drains the queues when it closes.
  if (env->callback_scope_depth() > 0)
    return callback->Call(context, recv, argc, argv);
  return InternalMakeCallback(env, env->principal_realm()->process_object(),
                              recv, callback, argc, argv, {0, 0},
                              v8::Undefined(isolate));
}

// ---------------------------------------------------------------------------
// The public callback scope.

CallbackScope::CallbackScope(v8::Isolate* isolate,
                             v8::Local<v8::Object> resource,
                             async_context asyncContext)
    : CallbackScope(Environment::GetCurrent(isolate), resource, asyncContext) {}

// The inner scope opens before the TryCatch and closes before it, so the
// TryCatch sees what the queue drain at close throws.
CallbackScope::CallbackScope(Environment* env, v8::Local<v8::Object> resource,
                             async_context asyncContext)
    : resource_storage_(resource),
      private_(new InternalCallbackScope(
          env, &std::get<v8::Local<v8::Object>>(resource_storage_),
          asyncContext)),
      try_catch_(env->isolate()) {
  // Verbose, so that exceptions caught here still reach the isolate's message listeners instead of
  // being swallowed.
  try_catch_.SetVerbose(true);
}

// Stores the pointer and not a new handle, so the caller keeps ownership of the Global and must
// keep it alive while the scope is open.
CallbackScope::CallbackScope(Environment* env,
                             v8::Global<v8::Object>* resource,
                             async_context asyncContext)
    : resource_storage_(resource),
      private_(new InternalCallbackScope(env, resource, asyncContext)),
      try_catch_(env->isolate()) {
  try_catch_.SetVerbose(true);
}

CallbackScope::~CallbackScope() {
  // After a throw: no after event, no microtasks, no ticks.
  if (try_catch_.HasCaught()) private_->MarkAsFailed();
  // Deleted in the body, while try_catch_ still exists, because members are destroyed only after
  // the body ends.
  delete private_;
}

}  // namespace vorn
