// The environment's side of the event loop: its six loop handles, native
// and thread-safe immediates, interrupts, the timer behind all script
// timers, and the stop and cleanup that take the environment apart.
#include <cinttypes>
#include <cstdio>

#include "async_wrap.h"
#include "debug_utils-inl.h"
#include "env-inl.h"
#if VORN_HAVE_INSPECTOR
#include "inspector/inspector_agent.h"
#endif
#include "tracing/trace_event.h"
#include "vorn_internals.h"
#include "vorn_realm.h"

namespace vorn {

namespace {
tracing::TraceCategory loop_step_category("vorn,vorn.environment");
}  // namespace


// ---------------------------------------------------------------------------
// Loop handles

void Environment::InitializeLibuv() {
  v8::HandleScope handle_scope(isolate());
  v8::Context::Scope context_scope(context());

  CHECK_EQ(0, uv_timer_init(event_loop(), timer_handle()));
  uv_unref(reinterpret_cast<uv_handle_t*>(timer_handle()));

  CHECK_EQ(0, uv_check_init(event_loop(), immediate_check_handle()));
  uv_unref(reinterpret_cast<uv_handle_t*>(immediate_check_handle()));

  CHECK_EQ(0, uv_idle_init(event_loop(), immediate_idle_handle()));

  CHECK_EQ(0, uv_check_start(immediate_check_handle(), CheckImmediate));

  CHECK_EQ(0, uv_prepare_init(event_loop(), &idle_prepare_handle_));
  CHECK_EQ(0, uv_check_init(event_loop(), &idle_check_handle_));

  CHECK_EQ(0, uv_async_init(event_loop(), &task_queues_async_,
                            [](uv_async_t* async) {
                              Environment* env = ContainerOf(
                                  &Environment::task_queues_async_, async);
                              v8::HandleScope handle_scope(env->isolate());
                              v8::Context::Scope context_scope(env->context());
                              env->RunAndClearNativeImmediates();
                            }));
  uv_unref(reinterpret_cast<uv_handle_t*>(&idle_prepare_handle_));
  uv_unref(reinterpret_cast<uv_handle_t*>(&idle_check_handle_));
  uv_unref(reinterpret_cast<uv_handle_t*>(&task_queues_async_));

  {
    std::lock_guard<std::mutex> lock(native_immediates_threadsafe_mutex_);
    task_queues_async_initialized_ = true;
    // Work queued before the loop existed.
    if (native_immediates_threadsafe_.size() > 0 ||
        native_immediates_interrupts_.size() > 0) {
      uv_async_send(&task_queues_async_);
    }
  }

  StartProfilerIdleNotifier();
  loop_handles_initialized_ = true;
}

void Environment::StartProfilerIdleNotifier() {
  // The time the loop waits for events is the CPU profiler's "(idle)".
  uv_prepare_start(&idle_prepare_handle_, [](uv_prepare_t* handle) {
    Environment* env = ContainerOf(&Environment::idle_prepare_handle_, handle);
    env->isolate()->SetIdle(true);
  });
  uv_check_start(&idle_check_handle_, [](uv_check_t* handle) {
    Environment* env = ContainerOf(&Environment::idle_check_handle_, handle);
    env->isolate()->SetIdle(false);
  });
}

// ---------------------------------------------------------------------------
// Immediates and interrupts

void Environment::CheckImmediate(uv_check_t* handle) {
  tracing::ScopedTraceEvent trace(&loop_step_category, "CheckImmediate");
  Environment* env = ContainerOf(&Environment::immediate_check_handle_, handle);
  if (env->immediate_info()->count() == 0 && !env->HasNativeImmediates())
    return;

  v8::HandleScope handle_scope(env->isolate());
  v8::Context::Scope context_scope(env->context());

  env->RunAndClearNativeImmediates();

  if (env->immediate_info()->count() == 0 || !env->can_call_into_js()) return;

  do {
    PrincipalRealm* realm = env->principal_realm();
    v8::Local<v8::Function> cb = realm->immediate_callback_function();
    if (cb.IsEmpty()) break;
    MakeCallback(env->isolate(), realm->process_object(), cb, 0, nullptr,
                 {0, 0})
        .ToLocalChecked();
  } while (env->immediate_info()->has_outstanding() &&
           env->can_call_into_js());

  if (env->immediate_info()->ref_count() == 0) env->ToggleImmediateRef(false);
}

bool Environment::HasNativeImmediates() const {
  return native_immediates_.size() > 0 ||
         native_immediates_threadsafe_.size() > 0 ||
         native_immediates_interrupts_.size() > 0;
}

void Environment::ToggleImmediateRef(bool ref) {
  if (cleanup_started_) return;
  if (ref) {
    // Keeps the loop from blocking in its poll phase.
    uv_idle_start(immediate_idle_handle(), [](uv_idle_t*) {});
  } else {
    uv_idle_stop(immediate_idle_handle());
  }
}

void Environment::RunAndClearInterrupts() {
  while (native_immediates_interrupts_.size() > 0) {
    NativeImmediateQueue queue;
    {
      std::lock_guard<std::mutex> lock(native_immediates_threadsafe_mutex_);
      queue.AppendAllFrom(std::move(native_immediates_interrupts_));
    }
    while (auto head = queue.TakeFirst()) head->Call(this);
  }
}

void Environment::RunAndClearNativeImmediates(bool only_refed) {
  tracing::ScopedTraceEvent trace(&loop_step_category, "RunAndClearNativeImmediates");
  if (!HasNativeImmediates()) return;
  v8::HandleScope handle_scope(isolate());
  // Async ids 0/0: no resource is involved and no hook event is emitted.
  InternalCallbackScope cb_scope(this,
                                 can_call_into_js() ? v8::Object::New(isolate())
                                                    : v8::Local<v8::Object>(),
                                 {0, 0});

  size_t ref_count = 0;

  RunAndClearInterrupts();

  // Returns true when the queue should be drained again: an exception left
  // callbacks behind after it was handled.
  auto drain_list = [&](NativeImmediateQueue* queue) {
    // Verbose: what a callback throws goes to the uncaught-exception path
    // through the message listeners, once.
    v8::TryCatch try_catch(isolate());
    try_catch.SetVerbose(true);
    while (auto head = queue->TakeFirst()) {
      bool is_refed = head->flags() & CallbackFlags::kRefedCallback;
      if (is_refed) ref_count++;
      if (is_refed || !only_refed) head->Call(this);
      // Destroy before looking at the try-catch, so that the destructor's
      // effects are caught too.
      head.reset();
      if (try_catch.HasCaught()) return true;
    }
    return false;
  };
  while (drain_list(&native_immediates_)) {
  }

  immediate_info()->ref_count_dec(static_cast<uint32_t>(ref_count));
  if (immediate_info()->ref_count() == 0) ToggleImmediateRef(false);

  // Thread-safe immediates never counted in kRefCount.
  if (native_immediates_threadsafe_.size() > 0) {
    NativeImmediateQueue threadsafe_immediates;
    {
      std::lock_guard<std::mutex> lock(native_immediates_threadsafe_mutex_);
      threadsafe_immediates.AppendAllFrom(
          std::move(native_immediates_threadsafe_));
    }
    while (drain_list(&threadsafe_immediates)) {
    }
  }
}

void Environment::RequestInterruptFromV8() {
  // The engine callback may run after the environment is gone; it reaches
  // the environment through this cell, which the destructor clears.
  Environment** interrupt_data = new Environment*(this);
  Environment** dummy = nullptr;
  if (!interrupt_data_.compare_exchange_strong(dummy, interrupt_data)) {
    delete interrupt_data;
    return;  // An engine interrupt is already pending.
  }

  isolate()->RequestInterrupt(
      [](v8::Isolate* isolate, void* data) {
        std::unique_ptr<Environment*> env_ptr{static_cast<Environment**>(data)};
        Environment* env = *env_ptr;
        if (env == nullptr) return;  // The environment is gone.
        env->interrupt_data_.store(nullptr);
        env->RunAndClearInterrupts();
      },
      interrupt_data);
}

// ---------------------------------------------------------------------------
// Timers and the loop clock

void Environment::ScheduleTimer(int64_t duration_ms) {
  if (cleanup_started_) return;
  uv_timer_start(timer_handle(), RunTimers, duration_ms, 0);
}

void Environment::ToggleTimerRef(bool ref) {
  if (cleanup_started_) return;
  if (ref)
    uv_ref(reinterpret_cast<uv_handle_t*>(timer_handle()));
  else
    uv_unref(reinterpret_cast<uv_handle_t*>(timer_handle()));
}

uint64_t Environment::GetNowUint64() const {
  uv_update_time(event_loop());
  uint64_t now = uv_now(event_loop());
  CHECK_GE(now, timer_base());
  return now - timer_base();
}

v8::Local<v8::Value> Environment::GetNow() const {
  uint64_t now = GetNowUint64();
  if (now <= 0xffffffff)
    return v8::Integer::NewFromUnsigned(isolate(), static_cast<uint32_t>(now));
  return v8::Number::New(isolate(), static_cast<double>(now));
}

void Environment::RunTimers(uv_timer_t* handle) {
  tracing::ScopedTraceEvent trace(&loop_step_category, "RunTimers");
  Environment* env = ContainerOf(&Environment::timer_handle_, handle);
  if (!env->can_call_into_js()) return;

  v8::HandleScope handle_scope(env->isolate());
  v8::Context::Scope context_scope(env->context());

  PrincipalRealm* realm = env->principal_realm();
  v8::Local<v8::Object> process = realm->process_object();
  InternalCallbackScope scope(env, process, {0, 0});

  v8::Local<v8::Function> cb = realm->timers_callback_function();
  if (cb.IsEmpty()) return;
  v8::MaybeLocal<v8::Value> ret;
  v8::Local<v8::Value> arg = env->GetNow();
  // A throwing timer is reported as uncaught; the retry lets the script
  // continue with the timers after it.
  do {
    v8::TryCatch try_catch(env->isolate());
    try_catch.SetVerbose(true);
    ret = cb->Call(env->context(), process, 1, &arg);
  } while (ret.IsEmpty() && env->can_call_into_js());

  // Scripts may no longer run: leave the timer as it is.
  if (ret.IsEmpty()) return;

  int64_t expiry_ms =
      ret.ToLocalChecked()->IntegerValue(env->context()).FromJust();

  uv_handle_t* h = reinterpret_cast<uv_handle_t*>(handle);

  if (expiry_ms != 0) {
    int64_t duration_ms =
        llabs(expiry_ms) - static_cast<int64_t>(uv_now(env->event_loop()) -
                                                env->timer_base());
    // A past expiry fires on the next iteration, never with 0.
    env->ScheduleTimer(duration_ms > 0 ? duration_ms : 1);
    if (expiry_ms > 0)
      uv_ref(h);
    else
      uv_unref(h);
  } else {
    uv_unref(h);
  }
}

// ---------------------------------------------------------------------------
// Stop and cleanup

void Environment::ExitEnv(StopFlags::Flags flags) {
  // Scripts are refused from here on, on every thread.
  set_stopping(true);
#if VORN_HAVE_INSPECTOR
  // A start blocked on a debugger front end must not hold the stop up.
  if (inspector_agent_ != nullptr) inspector_agent_->StopIfWaitingForConnect();
#endif
  if ((flags & StopFlags::kNoTerminateExecution) == 0)
    isolate_->TerminateExecution();
  SetImmediateThreadsafe([](Environment* env) {
    env->set_can_call_into_js(false);
    uv_stop(env->event_loop());
  });
}

void Environment::ClosePerEnvHandles() {
  if (!loop_handles_initialized_) return;
  auto close_and_finish = [](auto* handle) {};
  CloseHandle(timer_handle(), close_and_finish);
  CloseHandle(immediate_check_handle(), close_and_finish);
  CloseHandle(immediate_idle_handle(), close_and_finish);
  CloseHandle(&idle_prepare_handle_, close_and_finish);
  CloseHandle(&idle_check_handle_, close_and_finish);
  CloseHandle(&task_queues_async_, close_and_finish);
  // A second cleanup must not close them again.
  loop_handles_initialized_ = false;
}

void Environment::CleanupHandles() {
  {
    std::lock_guard<std::mutex> lock(native_immediates_threadsafe_mutex_);
    task_queues_async_initialized_ = false;
  }

  v8::Isolate::DisallowJavascriptExecutionScope disallow_js(
      isolate(), v8::Isolate::DisallowJavascriptExecutionScope::THROW_ON_FAILURE);

  RunAndClearNativeImmediates(true /* skip unrefed SetImmediate()s */);

  // Copy the lists first: cancelling or closing may unlink elements.
  std::vector<ReqWrapBase*> requests;
  for (ReqWrapBase* request : req_wrap_queue_) requests.push_back(request);
  for (ReqWrapBase* request : requests) request->Cancel();

  std::vector<HandleWrapBase*> handles;
  for (HandleWrapBase* handle : handle_wrap_queue_) handles.push_back(handle);
  for (HandleWrapBase* handle : handles) handle->CloseForCleanup();

  // Requests that libuv cannot cancel (work already running on the thread
  // pool) stay in the queue until their completion has run; waiting for
  // them keeps a completion from meeting a freed environment.
  while (pending_handle_closes_ != 0 || request_waiting_ != 0 ||
         !handle_wrap_queue_.IsEmpty() || !req_wrap_queue_.IsEmpty()) {
    uv_run(event_loop(), UV_RUN_ONCE);
  }
}

void Environment::RunCleanup() {
  tracing::ScopedTraceEvent trace(&loop_step_category, "RunCleanup");
  cleanup_started_ = true;
  ClosePerEnvHandles();
  CleanupHandles();

  while (!cleanable_queue_.IsEmpty()) {
    Cleanable* cleanable = cleanable_queue_.PopFront();
    cleanable->Clean();
  }

  // Hooks may add hooks, immediates or native objects; later waves serve
  // them until one wave leaves everything empty.
  while (!cleanup_queue_.empty() ||
         (principal_realm_ != nullptr &&
          principal_realm_->has_pending_cleanup()) ||
         native_immediates_.size() > 0 ||
         native_immediates_threadsafe_.size() > 0 ||
         native_immediates_interrupts_.size() > 0) {
    if (principal_realm_ != nullptr) principal_realm_->RunCleanup();
    cleanup_queue_.Drain();
    CleanupHandles();
  }

  for (const int fd : unmanaged_fds_) {
    uv_fs_t close_req;
    uv_fs_close(nullptr, &close_req, fd, nullptr);
    uv_fs_req_cleanup(&close_req);
  }
  // A second cleanup must not close descriptors that were since reused.
  unmanaged_fds_.clear();
}

void Environment::AtExit(void (*cb)(void* arg), void* arg) {
  at_exit_functions_.push_front(std::make_pair(cb, arg));
}

void Environment::RunAtExitCallbacks() {
  tracing::ScopedTraceEvent trace(&loop_step_category, "AtExit");
  for (const auto& [cb, arg] : at_exit_functions_) cb(arg);
  at_exit_functions_.clear();
}

v8::MaybeLocal<v8::Value> Environment::RunSnapshotSerializeCallback() const {
  v8::EscapableHandleScope handle_scope(isolate());
  v8::Local<v8::Function> fn =
      principal_realm_->snapshot_serialize_callback();
  if (fn.IsEmpty()) return handle_scope.Escape(v8::Undefined(isolate()));
  v8::Local<v8::Context> ctx = context();
  v8::Context::Scope context_scope(ctx);
  v8::Local<v8::Value> result;
  if (!fn->Call(ctx, v8::Undefined(isolate()), 0, nullptr).ToLocal(&result))
    return {};
  return handle_scope.Escape(result);
}

v8::MaybeLocal<v8::Value> Environment::RunSnapshotDeserializeMain() const {
  v8::EscapableHandleScope handle_scope(isolate());
  v8::Local<v8::Function> fn = principal_realm_->snapshot_deserialize_main();
  if (fn.IsEmpty()) return handle_scope.Escape(v8::Undefined(isolate()));
  v8::Local<v8::Context> ctx = context();
  v8::Context::Scope context_scope(ctx);
  v8::Local<v8::Value> result;
  if (!fn->Call(ctx, v8::Undefined(isolate()), 0, nullptr).ToLocal(&result))
    return {};
  return handle_scope.Escape(result);
}

}  // namespace vorn
