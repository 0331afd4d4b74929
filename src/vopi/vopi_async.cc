// The add-on interface's asynchronous side: cleanup hooks, fatal
// exceptions, async contexts and callback scopes, async work on the thread
// pool and thread-safe functions.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>

#include "async_context_frame.h"
#include "uv.h"
#include "vopi/vopi_internal.h"
#include "vorn.h"
#include "tracing/trace_event.h"
#include "vorn_internals.h"

using v8::Context;
using v8::Function;
using v8::HandleScope;
using v8::Local;
using v8::MaybeLocal;
using v8::Object;
using v8::String;
using v8::Value;

namespace {

// Handles that take no environment (thread-safe functions, async cleanup
// hook handles) are kept here while they live, so that one freed before
// is refused instead of being used.
class LiveHandles {
 public:
  void Add(const void* handle) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    handles_.insert(handle);
  }
  void Remove(const void* handle) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    handles_.erase(handle);
  }
  // Compares the address without following it, so even a pointer to freed memory can be tested.
  // Lookups share the lock and do not hold each other up.
  bool Has(const void* handle) {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return handles_.count(handle) != 0;
  }

 private:
  std::shared_mutex mutex_;
  std::unordered_set<const void*> handles_;
};

// Allocated once and never destroyed, so threads still running while the process exits do not meet
// a destroyed set or mutex.
LiveHandles& LiveTsfns() {
  static LiveHandles* handles = new LiveHandles();
  return *handles;
}

// Kept apart from the thread-safe functions, so a pointer of one kind is not accepted as the
// other.
LiveHandles& LiveCleanupHookHandles() {
  static LiveHandles* handles = new LiveHandles();
  return *handles;
}

}  // namespace

// Ties the runtime's hook record to the add-on's hook. It is created by
// vopi_add_async_cleanup_hook and lives until vopi_remove_async_cleanup_hook deletes it, whether
// or not the hook has run; done_cb stays null until Hook is called.
struct vopi_async_cleanup_hook_handle__ {
  vorn::ACHHandle* handle;
  vopi_env env;
  vopi_async_cleanup_hook user_hook;
  void* user_data;
  void (*done_cb)(void*);
  void* done_data;

  static void Hook(void* arg, void (*done)(void*), void* done_data) {
    auto* self = static_cast<vopi_async_cleanup_hook_handle__*>(arg);
    // Stored before the user hook runs, because that hook may remove its handle at once, which
    // calls done_cb and deletes self. Nothing may touch self after the call below.
    self->done_cb = done;
    self->done_data = done_data;
    self->user_hook(self, self->user_data);
  }
};

namespace {

// What later callbacks need to run as part of one async operation: its ids, its resource object
// and the context frame current when it was made. `frame` stays empty if there was none.
struct AsyncContext {
  vopi_env env;
  vorn::async_context ids;
  v8::Global<Object> resource;
  v8::Global<Value> frame;
};

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Cleanup hooks

VOPI_EXTERN vopi_status vopi_add_env_cleanup_hook(vorn_api_basic_env env,
                                                  vopi_cleanup_hook fun,
                                                  void* arg) {
  CHECK_ENV(env);
  CHECK_ARG(env, fun);
  vorn::AddEnvironmentCleanupHook(env->isolate, fun, arg);
  return vopi_ok;
}

VOPI_EXTERN vopi_status vopi_remove_env_cleanup_hook(vorn_api_basic_env env,
                                                     vopi_cleanup_hook fun,
                                                     void* arg) {
  // The hook is found by the same pair of fun and arg that was given when it was added.
  CHECK_ENV(env);
  CHECK_ARG(env, fun);
  vorn::RemoveEnvironmentCleanupHook(env->isolate, fun, arg);
  return vopi_ok;
}

VOPI_EXTERN vopi_status vopi_add_async_cleanup_hook(
    vorn_api_basic_env env, vopi_async_cleanup_hook hook, void* arg,
    vopi_async_cleanup_hook_handle* remove_handle) {
  CHECK_ENV(env);
  CHECK_ARG(env, hook);
  // The runtime's record is null at first: registering needs this object's address as the hook
  // argument, so the record can only be filled in afterwards.
  auto* handle = new vopi_async_cleanup_hook_handle__{
      nullptr, env, hook, arg, nullptr, nullptr};
  handle->handle = vorn::AddEnvironmentCleanupHookInternal(
      env->isolate, vopi_async_cleanup_hook_handle__::Hook, handle);
  // Keeps env alive as long as the handle exists; the matching Unref is scheduled when the handle
  // is removed.
  env->Ref();
  LiveCleanupHookHandles().Add(handle);
  // The out parameter is optional, since the hook receives the same handle as its first argument.
  if (remove_handle != nullptr) *remove_handle = handle;
  return vopi_clear_last_error(env);
}

VOPI_EXTERN vopi_status vopi_remove_async_cleanup_hook(
    vopi_async_cleanup_hook_handle remove_handle) {
  // There is no env parameter to record an error on, so a bare status is returned. A second
  // removal is refused here without reading the freed handle.
  if (remove_handle == nullptr ||
      !LiveCleanupHookHandles().Has(remove_handle))
    return vopi_invalid_argument;
  // Taken out of the set first, so a removal attempted from done_cb below is refused rather than
  // deleting the handle twice.
  LiveCleanupHookHandles().Remove(remove_handle);
  vorn::ACHHandle* owned = remove_handle->handle;
  remove_handle->handle = nullptr;
  // Unregister first, then free: the unregistering call still needs the record.
  vorn::RemoveEnvironmentCleanupHookInternal(owned);
  vorn::DeleteACHHandle()(owned);
  // Set only if the hook has been started by teardown; calling it reports that the asynchronous
  // cleanup is complete. A handle removed earlier has nobody to notify.
  if (remove_handle->done_cb != nullptr)
    remove_handle->done_cb(remove_handle->done_data);
  vopi_env env = remove_handle->env;
  // Unref may drop the last reference to env, so it waits for an immediate instead of running
  // inside the caller's own call. env is copied out because the handle is deleted next.
  env->runtime_env->SetImmediate([env](vorn::Environment*) { env->Unref(); });
  delete remove_handle;
  return vopi_ok;
}

VOPI_EXTERN vopi_status vopi_fatal_exception(vopi_env env, vopi_value err) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, err);
  env->TriggerFatalException(V8LocalValueFromJsValue(err));
  return vopi_clear_last_error(env);
}

// ---------------------------------------------------------------------------
// Async contexts and callback scopes

VOPI_EXTERN vopi_status vopi_open_callback_scope(vopi_env env,
                                                 vopi_value resource_object,
                                                 vopi_async_context context,
                                                 vopi_callback_scope* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, result);
  CHECK_LIVE_HANDLE(env, context, VopiHandleKind::kAsyncContext);
  AsyncContext* async = reinterpret_cast<AsyncContext*>(context);
  // Covers only the handles made while opening; the callback scope itself is on the heap and lasts
  // until vopi_close_callback_scope.
  HandleScope scope(env->isolate);
  auto* callback_scope = new vorn::CallbackScope(
      async->env->runtime_env, &async->resource, async->ids);
  // Paired with the decrement in vopi_close_callback_scope, which uses the count to tell a close
  // without any open scope from a bad pointer.
  async->env->open_callback_scopes++;
  env->TrackHandle(callback_scope, VopiHandleKind::kCallbackScope);
  *result = reinterpret_cast<vopi_callback_scope>(callback_scope);
  return vopi_clear_last_error(env);
}

VOPI_EXTERN vopi_status vopi_close_callback_scope(vopi_env env,
                                                  vopi_callback_scope scope) {
  CHECK_ENV(env);
  CHECK_ARG(env, scope);
  if (env->open_callback_scopes == 0) return vopi_invalid_callback_scope_usage;
  CHECK_LIVE_HANDLE(env, scope, VopiHandleKind::kCallbackScope);
  // Forgotten before the delete, so that a second close attempted while the destructor runs is
  // refused. The count drops only afterwards: the scope still counts as open while it is closing.
  env->ForgetHandle(scope);
  delete reinterpret_cast<vorn::CallbackScope*>(scope);
  CHECK_GT(env->open_callback_scopes, 0);
  env->open_callback_scopes--;
  return vopi_clear_last_error(env);
}

VOPI_EXTERN vopi_status vopi_async_init(vopi_env env,
                                        vopi_value async_resource,
                                        vopi_value async_resource_name,
                                        vopi_async_context* result) {
  // Creating objects and converting the name, which can run a script's own toString, are not
  // possible during garbage collection.
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, async_resource_name);
  CHECK_ARG(env, result);
  Local<Context> context = env->context();
  Local<Object> resource;
  if (async_resource != nullptr) {
    CHECK_TO_OBJECT(env, context, resource, async_resource);
  } else {
    resource = Object::New(env->isolate);
  }
  MaybeLocal<String> name =
      V8LocalValueFromJsValue(async_resource_name)->ToString(context);
  // The conversion is empty when it throws, as it does for a symbol.
  CHECK_MAYBE_EMPTY(env, name, vopi_string_expected);
  // Allocated only after the checks that can return early, so none of them leaks it.
  auto* async = new AsyncContext();
  async->env = env;
  async->resource.Reset(env->isolate, resource);
  // Captured now, so that vopi_make_callback can later run under the frame of this moment and not
  // the one current at the time of the call.
  Local<Value> frame = vorn::async_context_frame::current(env->isolate);
  if (!frame.IsEmpty()) async->frame.Reset(env->isolate, frame);
  async->ids =
      vorn::EmitAsyncInit(env->isolate, resource, name.ToLocalChecked());
  env->TrackHandle(async, VopiHandleKind::kAsyncContext);
  *result = reinterpret_cast<vopi_async_context>(async);
  return vopi_clear_last_error(env);
}

VOPI_EXTERN vopi_status vopi_async_destroy(vopi_env env,
                                           vopi_async_context async_context) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_LIVE_HANDLE(env, async_context, VopiHandleKind::kAsyncContext);
  // Forgotten first, so the pointer is refused from here on; the ids are still read for the
  // destroy event before the object goes.
  env->ForgetHandle(async_context);
  AsyncContext* async = reinterpret_cast<AsyncContext*>(async_context);
  vorn::EmitAsyncDestroy(env->runtime_env, async->ids);
  async->frame.Reset();
  async->resource.Reset();
  delete async;
  return vopi_clear_last_error(env);
}

VOPI_EXTERN vopi_status vopi_make_callback(vopi_env env,
                                           vopi_async_context async_context,
                                           vopi_value recv, vopi_value func,
                                           size_t argc, const vopi_value* argv,
                                           vopi_value* result) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, recv);
  // argv may be null only when there are no arguments.
  if (argc > 0) CHECK_ARG(env, argv);
  // argc is narrowed to int below, where a larger value would not fit.
  RETURN_STATUS_IF_FALSE(env, argc <= INT_MAX, vopi_invalid_argument);
  Local<Context> context = env->context();
  Local<Object> receiver;
  CHECK_TO_OBJECT(env, context, receiver, recv);
  CHECK_ARG(env, func);
  Local<Value> fn = V8LocalValueFromJsValue(func);
  RETURN_STATUS_IF_FALSE(env, fn->IsFunction(), vopi_invalid_argument);
  // A vopi_value array is passed on as an array of Local handles without copying; this relies on
  // both having the same size and representation.
  Local<Value>* args =
      reinterpret_cast<Local<Value>*>(const_cast<vopi_value*>(argv));
  MaybeLocal<Value> called;
  // Without a context the call goes out with ids {0, 0} and no captured frame; with one, it uses
  // the resource, ids and frame stored by vopi_async_init.
  if (async_context == nullptr) {
    called = vorn::MakeCallback(env->isolate, receiver, fn.As<Function>(),
                                static_cast<int>(argc), args, {0, 0});
  } else {
    RETURN_STATUS_IF_FALSE(
        env, env->IsLiveHandle(async_context, VopiHandleKind::kAsyncContext),
        vopi_invalid_argument);
    AsyncContext* async = reinterpret_cast<AsyncContext*>(async_context);
    Local<Value> frame;
    if (!async->frame.IsEmpty()) frame = async->frame.Get(env->isolate);
    called = vorn::InternalMakeCallback(
        env->runtime_env, async->resource.Get(env->isolate), receiver,
        fn.As<Function>(), static_cast<int>(argc), args, async->ids, frame);
  }
  // Asked before the empty check: a throwing callback also leaves `called` empty, and would
  // otherwise be reported as an unknown failure.
  if (try_catch.HasCaught())
    return vopi_set_last_error(env, vopi_exception_pending);
  CHECK_MAYBE_EMPTY(env, called, vopi_unknown_failure);
  if (result != nullptr)
    *result = JsValueFromV8LocalValue(called.ToLocalChecked());
  return GET_RETURN_STATUS(env);
}

}  // extern "C"

// ---------------------------------------------------------------------------
// Async work

struct vopi_async_work__ : public vorn::AsyncResource {
  // One item passes through ScheduleWork on the loop thread, DoWork on a pool thread and AfterWork
  // back on the loop thread. It does not free itself: the add-on deletes it with
  // vopi_delete_async_work, commonly from its complete callback.
  vopi_async_work__(vopi_env env, Local<Object> resource, std::string name,
                    vopi_async_execute_callback execute,
                    vopi_async_complete_callback complete, void* data)
      : vorn::AsyncResource(env->isolate, resource, std::string_view(name)),
        env_(env),
        data_(data),
        execute_(execute),
        complete_(complete) {
    // libuv hands its callbacks only the request, so this is their way back to the item.
    work_req_.data = this;
  }

  void ScheduleWork() {
    // Lowered again in AfterWork, which libuv also calls for cancelled items, so each queueing is
    // balanced once.
    env_->runtime_env->IncreaseWaitingRequestCounter();
    vorn::tracing::TraceThreadPoolWorkQueued("vorn_api", this);
    // libuv keeps a pointer to the embedded request, so the item must be neither deleted nor
    // queued again before AfterWork.
    int status = uv_queue_work(env_->runtime_env->event_loop(), &work_req_,
                               DoWork, AfterWork);
    CHECK_EQ(status, 0);
  }

  // Runs off the loop thread with no handle scope or context entered, so execute must not touch
  // JavaScript values.
  static void DoWork(uv_work_t* req) {
    auto* self = static_cast<vopi_async_work__*>(req->data);
    vorn::tracing::ThreadPoolWorkScope trace("vorn_api");
    self->execute_(self->env_, self->data_);
  }

  static vopi_status MapStatus(int status) {
    switch (status) {
      case 0:
        return vopi_ok;
      case UV_EINVAL:
        return vopi_invalid_argument;
      case UV_ECANCELED:
        return vopi_cancelled;
      // For example UV_EBUSY, which uv_cancel gives for an item that is already running or done.
      default:
        return vopi_unknown_failure;
    }
  }

  static void AfterWork(uv_work_t* req, int status) {
    auto* self = static_cast<vopi_async_work__*>(req->data);
    vopi_env env = self->env_;
    env->runtime_env->DecreaseWaitingRequestCounter();
    vorn::tracing::TraceThreadPoolWorkDone("vorn_api", self, status);
    // An item without a complete callback ends here, after the counter and the trace have been
    // brought up to date.
    if (self->complete_ == nullptr) return;
    HandleScope scope(env->isolate);
    Context::Scope context_scope(env->context());
    vorn::AsyncResource::CallbackScope callback_scope(self);
    // Read out before the call, so the lambda does not depend on the item.
    vopi_async_complete_callback complete = self->complete_;
    void* data = self->data_;
    // The complete callback may delete the item.
    env->CallbackIntoModule(true, [&](vopi_env e) {
      complete(e, MapStatus(status), data);
    });
  }

  vopi_env env_;
  void* data_;
  vopi_async_execute_callback execute_;
  vopi_async_complete_callback complete_;
  uv_work_t work_req_{};
};

extern "C" {

VOPI_EXTERN vopi_status vopi_create_async_work(
    vopi_env env, vopi_value async_resource, vopi_value async_resource_name,
    vopi_async_execute_callback execute, vopi_async_complete_callback complete,
    void* data, vopi_async_work* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, execute);
  CHECK_ARG(env, result);
  Local<Context> context = env->context();
  Local<Object> resource;
  if (async_resource != nullptr) {
    CHECK_TO_OBJECT(env, context, resource, async_resource);
  } else {
    resource = Object::New(env->isolate);
  }
  CHECK_ARG(env, async_resource_name);
  MaybeLocal<String> name =
      V8LocalValueFromJsValue(async_resource_name)->ToString(context);
  CHECK_MAYBE_EMPTY(env, name, vopi_string_expected);
  vorn::Utf8Value name_text(env->isolate, name.ToLocalChecked());
  *result = new vopi_async_work__(env, resource,
                                  std::string(name_text.ToStringView()),
                                  execute, complete, data);
  // Later calls accept only pointers recorded here as async work, and vopi_delete_async_work takes
  // the record away.
  env->TrackHandle(*result, VopiHandleKind::kAsyncWork);
  return vopi_clear_last_error(env);
}

VOPI_EXTERN vopi_status vopi_delete_async_work(vopi_env env,
                                               vopi_async_work work) {
  // The item must not be waiting or running: its request is part of it and libuv would still be
  // using that memory.
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_LIVE_HANDLE(env, work, VopiHandleKind::kAsyncWork);
  env->ForgetHandle(work);
  delete work;
  return vopi_clear_last_error(env);
}

VOPI_EXTERN vopi_status vopi_queue_async_work(vorn_api_basic_env env,
                                              vopi_async_work work) {
  CHECK_ENV(env);
  CHECK_LIVE_HANDLE(env, work, VopiHandleKind::kAsyncWork);
  work->ScheduleWork();
  return vopi_clear_last_error(env);
}

VOPI_EXTERN vopi_status vopi_cancel_async_work(vorn_api_basic_env env,
                                               vopi_async_work work) {
  CHECK_ENV(env);
  CHECK_LIVE_HANDLE(env, work, VopiHandleKind::kAsyncWork);
  // Succeeds only while the item waits for a pool thread. execute is then skipped, but AfterWork
  // still runs and complete receives vopi_cancelled.
  int status = uv_cancel(reinterpret_cast<uv_req_t*>(&work->work_req_));
  if (status == 0) return vopi_clear_last_error(env);
  // The raw libuv code is kept as the engine error code, in unsigned form: -16 is stored as
  // 4294967280.
  return vopi_set_last_error(env, vopi_async_work__::MapStatus(status),
                             static_cast<uint32_t>(status));
}

VOPI_EXTERN vopi_status vopi_get_uv_event_loop(vorn_api_basic_env env,
                                               struct uv_loop_s** loop) {
  CHECK_ENV(env);
  CHECK_ARG(env, loop);
  *loop = env->runtime_env->event_loop();
  return vopi_clear_last_error(env);
}

}  // extern "C"

// ---------------------------------------------------------------------------
// Thread-safe functions

namespace {

// kOpen accepts calls. kClosing refuses them while the async handle closes and the finalizer runs.
// In kReleased the JavaScript side is gone and the object only waits for its remaining threads to
// let go.
enum class TsfnState { kOpen, kClosing, kReleased };
// Bits rather than plain steps: a Send during a dispatch makes the value 3, running and pending
// together.
constexpr uint8_t kDispatchIdle = 0;
constexpr uint8_t kDispatchRunning = 1;
constexpr uint8_t kDispatchPending = 2;

void DefaultCallJs(vopi_env env, vopi_value cb, void* context, void* data) {
  // Finalize passes nulls for entries that were never delivered; there is nothing to call for
  // them.
  if (env == nullptr || cb == nullptr) return;
  vopi_value recv;
  if (vopi_get_undefined(env, &recv) != vopi_ok) {
    vopi_throw_error(env, "ERR_VOPI_TSFN_GET_UNDEFINED",
                     "Failed to retrieve undefined value");
    return;
  }
  // Calls with undefined as receiver and no arguments, so data does not reach the function; an
  // add-on that needs it supplies its own call_js_cb.
  vopi_status status = vopi_call_function(env, recv, cb, 0, nullptr, nullptr);
  // An exception already pending is left as it is; only other failures raise a new one.
  if (status != vopi_ok && status != vopi_exception_pending) {
    vopi_throw_error(env, "ERR_VOPI_TSFN_CALL_JS",
                     "Failed to call JS callback");
  }
}

}  // namespace

// Lets any thread queue data for a callback on the loop thread. Push adds an entry under the mutex
// and Send wakes the loop, whose DispatchLoop takes entries one at a time and calls call_js_cb
// outside the lock. Closing starts when the last thread releases and the queue is empty, on an
// abort, or at environment teardown; it ends in Finalize. The object must outlive every thread
// counted in thread_count, so either Finalize deletes it or, if threads remain, the last of them
// does so in Push or Release.
struct vopi_threadsafe_function__ {
  vopi_threadsafe_function__(vopi_env env, Local<Value> func,
                             Local<Object> resource, Local<String> name,
                             size_t max_queue_size, size_t thread_count,
                             void* finalize_data, vopi_finalize finalize_cb,
                             void* context,
                             vopi_threadsafe_function_call_js call_js_cb)
      : async_resource(std::make_unique<vorn::AsyncResource>(
            env->isolate, resource,
            std::string_view(*vorn::Utf8Value(env->isolate, name)))),
        thread_count(thread_count),
        max_queue_size(max_queue_size),
        env(env),
        finalize_data(finalize_data),
        finalize_cb(finalize_cb),
        context(context),
        call_js_cb(call_js_cb != nullptr ? call_js_cb : DefaultCallJs),
        loop_thread(uv_thread_self()) {
    if (!func.IsEmpty()) function.Reset(env->isolate, func);
    async.data = this;
    // The hook and the env reference are given back in ReleaseResources, the entry in the live set
    // in the destructor.
    vorn::AddEnvironmentCleanupHook(env->isolate, Cleanup, this);
    env->Ref();
    LiveTsfns().Add(this);
  }

  ~vopi_threadsafe_function__() {
    LiveTsfns().Remove(this);
    // A producer thread deletes the object only in state kReleased, so this call, which touches
    // the JavaScript heap, is left to deletions on the loop thread.
    if (state != TsfnState::kReleased) ReleaseResources();
  }

  void ReleaseResources() {
    // Marked first, so the destructor does not release a second time. env is needed to remove the
    // hook, hence Unref comes last.
    state = TsfnState::kReleased;
    function.Reset();
    vorn::RemoveEnvironmentCleanupHook(env->isolate, Cleanup, this);
    async_resource.reset();
    env->Unref();
  }

  // Kept out of the constructor because it can fail. On failure no handle was opened, so the
  // caller may delete the object directly without closing anything.
  bool Init() {
    if (uv_async_init(env->runtime_env->event_loop(), &async, AsyncCb) != 0)
      return false;
    return true;
  }

  bool OnLoopThread() const {
    uv_thread_t self = uv_thread_self();
    return uv_thread_equal(&self, &loop_thread) != 0;
  }

  vopi_status Push(void* data, vopi_threadsafe_function_call_mode mode) {
    std::unique_lock<std::mutex> lock(mutex);
    // Tested again after each wake, as another producer may have taken the room or the function
    // may have closed. With a limit of 2 and 2 entries queued the caller waits or is refused; a
    // limit of 0 means no bound.
    while (max_queue_size > 0 && queue.size() >= max_queue_size &&
           state == TsfnState::kOpen) {
      if (mode == vopi_call_nonblocking) return vopi_queue_full;
      // Only the loop thread empties the queue: waiting on it from there
      // would never end.
      if (OnLoopThread()) return vopi_would_deadlock;
      // Tells DispatchOne whether anyone needs waking; guarded by the mutex, which wait gives up
      // while it sleeps.
      waiting_producers++;
      cond.wait(lock);
      waiting_producers--;
    }
    // A call on a closing function also gives up the caller's claim: with 2 threads counted, the
    // first to get vopi_closing leaves 1. That thread must then neither release nor use the
    // function again.
    if (state != TsfnState::kOpen) {
      if (thread_count == 0) return vopi_invalid_argument;
      thread_count--;
      if (state == TsfnState::kReleased && thread_count == 0) {
        // The mutex is a member, so it must be unlocked before the object goes.
        lock.unlock();
        delete this;
      }
      return vopi_closing;
    }
    queue.push_back(data);
    // Sent under the lock and in state kOpen. Closing changes the state under the same lock before
    // it closes the async handle, so the handle is still open here.
    Send();
    return vopi_ok;
  }

  vopi_status Acquire() {
    std::lock_guard<std::mutex> lock(mutex);
    // A refused acquire adds no claim, so it needs no matching release.
    if (state != TsfnState::kOpen) return vopi_closing;
    thread_count++;
    return vopi_ok;
  }

  vopi_status Release(vopi_threadsafe_function_release_mode mode) {
    std::unique_lock<std::mutex> lock(mutex);
    // Refuses a release that has no claim left to give up.
    if (thread_count == 0) return vopi_invalid_argument;
    thread_count--;
    // A plain last release keeps the state open and merely wakes the loop: queued entries are
    // still delivered, and DispatchOne closes once the queue is empty. An abort closes at once
    // whatever the count, wakes blocked producers so they return vopi_closing, and leaves queued
    // entries to Finalize.
    if ((thread_count == 0 || mode == vopi_release_abort) &&
        state == TsfnState::kOpen) {
      if (mode == vopi_release_abort) {
        state = TsfnState::kClosing;
        cond.notify_all();
      }
      Send();
    }
    // Finalize has already run and left the object to its threads; this was the last one.
    if (state == TsfnState::kReleased && thread_count == 0) {
      lock.unlock();
      delete this;
    }
    return vopi_ok;
  }

  void Send() {
    // A failed exchange reloads `current`, so the loop retries with the fresh value. From 0 the
    // state becomes 2 and the loop is woken. From 1 it becomes 3 and no wake is needed, since
    // DispatchLoop sees the pending bit when it ends its round.
    uint8_t current = dispatch_state.load();
    while (!dispatch_state.compare_exchange_weak(current,
                                                 current | kDispatchPending)) {
    }
    if ((current & kDispatchRunning) == 0) CHECK_EQ(0, uv_async_send(&async));
  }

  static void AsyncCb(uv_async_t* handle) {
    auto* self = static_cast<vopi_threadsafe_function__*>(handle->data);
    self->DispatchLoop();
  }

  void DispatchLoop() {
    // Limits one wake to 1000 rounds, so that steady producers cannot keep the event loop from its
    // other work.
    unsigned budget = 1000;
    bool more;
    do {
      // Clears the pending bit before the queue is looked at. A Send after this point sets it
      // again, and the exchange below then returns 3 and forces another round, so no entry is left
      // without a wake.
      dispatch_state.store(kDispatchRunning);
      more = DispatchOne();
      if (dispatch_state.exchange(kDispatchIdle) != kDispatchRunning)
        more = true;
    } while (more && --budget > 0);
    // Work may remain after the last round, so the loop wakes itself to continue on a later turn.
    if (more && budget == 0) Send();
  }

  // Takes at most one entry and returns whether more are waiting. The lock is released before
  // call_js_cb runs, because the callback may itself push or release and the mutex is not
  // recursive.
  bool DispatchOne() {
    void* data = nullptr;
    bool popped = false;
    bool more = false;
    {
      std::unique_lock<std::mutex> lock(mutex);
      // Entries still queued are not delivered normally any more; Finalize hands them out.
      if (state != TsfnState::kOpen) {
        lock.unlock();
        CloseHandlesAndMaybeDelete(false);
        return false;
      }
      size_t size = queue.size();
      if (size > 0) {
        data = queue.front();
        queue.pop_front();
        popped = true;
        // Any waiter, not only when the queue was full: the loop may take
        // several entries before a woken producer runs, and each of those
        // makes room for another waiter.
        if (waiting_producers > 0) cond.notify_one();
        size--;
      }
      // With 3 entries one is taken, 2 remain and another round follows. With 1 entry none remain,
      // and closing starts if no thread is counted.
      if (size == 0) {
        if (thread_count == 0) {
          state = TsfnState::kClosing;
          cond.notify_all();
          lock.unlock();
          // The entry popped above is still delivered below: libuv runs a close callback on a
          // later pass, not inside the close call.
          CloseHandlesAndMaybeDelete(false);
        }
      } else {
        more = true;
      }
    }
    if (popped) {
      HandleScope scope(env->isolate);
      Context::Scope context_scope(env->context());
      vorn::AsyncResource::CallbackScope callback_scope(async_resource.get());
      // Stays null when the function was created without a JavaScript callback; call_js_cb then
      // has to do without one.
      vopi_value fn = nullptr;
      if (!function.IsEmpty())
        fn = JsValueFromV8LocalValue(function.Get(env->isolate));
      env->CallbackIntoModule(false, [&](vopi_env e) {
        call_js_cb(e, fn, context, data);
      });
    }
    return more;
  }

  void CloseHandlesAndMaybeDelete(bool set_closing) {
    HandleScope scope(env->isolate);
    // Cleanup passes true, because teardown can come while the function is open; DispatchOne has
    // found or set a closing state already and passes false.
    if (set_closing) {
      std::lock_guard<std::mutex> lock(mutex);
      state = TsfnState::kClosing;
      cond.notify_all();
    }
    // Dispatch and teardown can both get here, and libuv does not allow a handle to be closed
    // twice.
    if (handles_closing) return;
    handles_closing = true;
    // The handle is a member, so the object has to stay until libuv has finished with it;
    // Finalize, which may delete it, starts only from the close callback.
    env->runtime_env->CloseHandle(&async, [](uv_async_t* handle) {
      static_cast<vopi_threadsafe_function__*>(handle->data)->Finalize();
    });
  }

  void Finalize() {
    HandleScope scope(env->isolate);
    // Swapped out so that the callbacks below run without the lock.
    std::deque<void*> leftovers;
    {
      std::lock_guard<std::mutex> lock(mutex);
      leftovers.swap(queue);
    }
    // A null env and function tell call_js_cb to make no calls and only free the data. This
    // precedes the finalizer, which may free the context passed here.
    for (void* data : leftovers) call_js_cb(nullptr, nullptr, context, data);
    if (finalize_cb != nullptr) {
      vorn::AsyncResource::CallbackScope callback_scope(async_resource.get());
      env->CallFinalizer(finalize_cb, finalize_data, context, false);
    }
    std::unique_lock<std::mutex> lock(mutex);
    // Threads that still hold a claim may yet call in, so the object is kept for them and only the
    // environment side is released. With 2 claims left, the second to call Push or Release deletes
    // it.
    if (thread_count == 0) {
      lock.unlock();
      delete this;
      return;
    }
    if (state != TsfnState::kReleased) {
      lock.unlock();
      ReleaseResources();
    }
  }

  // Environment teardown closes the function even if threads still hold it; their next call
  // returns vopi_closing or gives up their claim.
  static void Cleanup(void* data) {
    static_cast<vopi_threadsafe_function__*>(data)->CloseHandlesAndMaybeDelete(
        true);
  }

  std::unique_ptr<vorn::AsyncResource> async_resource;
  std::mutex mutex;
  std::condition_variable cond;
  std::deque<void*> queue;
  uv_async_t async{};
  // Claims held by threads: set at creation, raised by Acquire, lowered by Release or by a Push
  // that finds the function closing.
  size_t thread_count;
  // Producers blocked in Push waiting for room.
  size_t waiting_producers = 0;
  TsfnState state = TsfnState::kOpen;
  std::atomic<uint8_t> dispatch_state{kDispatchIdle};
  size_t max_queue_size;
  v8::Global<Value> function;
  vopi_env env;
  void* finalize_data;
  vopi_finalize finalize_cb;
  void* context;
  vopi_threadsafe_function_call_js call_js_cb;
  bool handles_closing = false;
  uv_thread_t loop_thread;
};

extern "C" {

VOPI_EXTERN vopi_status vopi_create_threadsafe_function(
    vopi_env env, vopi_value func, vopi_value async_resource,
    vopi_value async_resource_name, size_t max_queue_size,
    size_t initial_thread_count, void* thread_finalize_data,
    vopi_finalize thread_finalize_cb, void* context,
    vopi_threadsafe_function_call_js call_js_cb,
    vopi_threadsafe_function* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, async_resource_name);
  // With no claim at the start, the first dispatch that emptied the queue would close the
  // function.
  RETURN_STATUS_IF_FALSE(env, initial_thread_count > 0, vopi_invalid_argument);
  CHECK_ARG(env, result);
  Local<Value> fn;
  // Without a function the default callback would have nothing to call, so the add-on must bring
  // its own.
  if (func == nullptr) {
    CHECK_ARG(env, call_js_cb);
  } else {
    fn = V8LocalValueFromJsValue(func);
    RETURN_STATUS_IF_FALSE(env, fn->IsFunction(), vopi_invalid_argument);
  }
  Local<Context> v8context = env->context();
  Local<Object> resource;
  if (async_resource != nullptr) {
    CHECK_TO_OBJECT(env, v8context, resource, async_resource);
  } else {
    resource = Object::New(env->isolate);
  }
  MaybeLocal<String> name =
      V8LocalValueFromJsValue(async_resource_name)->ToString(v8context);
  CHECK_MAYBE_EMPTY(env, name, vopi_string_expected);
  auto* tsfn = new vopi_threadsafe_function__(
      env, fn, resource, name.ToLocalChecked(), max_queue_size,
      initial_thread_count, thread_finalize_data, thread_finalize_cb, context,
      call_js_cb);
  if (!tsfn->Init()) {
    // The state is still open, so the destructor removes the cleanup hook and drops the env
    // reference taken by the constructor.
    delete tsfn;
    return vopi_set_last_error(env, vopi_unknown_failure);
  }
  *result = tsfn;
  return vopi_clear_last_error(env);
}

VOPI_EXTERN vopi_status vopi_get_threadsafe_function_context(
    vopi_threadsafe_function func, void** result) {
  CHECK((func) != nullptr);
  CHECK((result) != nullptr);
  // No env is passed, so the live set stands in for the handle check and the status is returned
  // without recording an error.
  if (!LiveTsfns().Has(func)) return vopi_invalid_argument;
  *result = func->context;
  return vopi_ok;
}

VOPI_EXTERN vopi_status vopi_call_threadsafe_function(
    vopi_threadsafe_function func, void* data,
    vopi_threadsafe_function_call_mode is_blocking) {
  CHECK((func) != nullptr);
  if (!LiveTsfns().Has(func)) return vopi_invalid_argument;
  // After vopi_closing the object may be gone, since Push can delete it; func must not be used
  // again.
  return func->Push(data, is_blocking);
}

VOPI_EXTERN vopi_status vopi_acquire_threadsafe_function(
    vopi_threadsafe_function func) {
  CHECK((func) != nullptr);
  if (!LiveTsfns().Has(func)) return vopi_invalid_argument;
  // Acquire for a new thread while another claim is still held; once the count has reached zero
  // the function may close.
  return func->Acquire();
}

VOPI_EXTERN vopi_status vopi_release_threadsafe_function(
    vopi_threadsafe_function func,
    vopi_threadsafe_function_release_mode mode) {
  CHECK((func) != nullptr);
  if (!LiveTsfns().Has(func)) return vopi_invalid_argument;
  // Gives up one claim and may delete func, so the calling thread must not use it afterwards.
  return func->Release(mode);
}

VOPI_EXTERN vopi_status vopi_unref_threadsafe_function(
    vorn_api_basic_env env, vopi_threadsafe_function func) {
  CHECK((func) != nullptr);
  if (!LiveTsfns().Has(func)) return vopi_invalid_argument;
  // The loop may now end while the function exists. uv_unref is not thread-safe, so this belongs
  // on the loop thread.
  uv_unref(reinterpret_cast<uv_handle_t*>(&func->async));
  return vopi_ok;
}

VOPI_EXTERN vopi_status vopi_ref_threadsafe_function(
    vorn_api_basic_env env, vopi_threadsafe_function func) {
  CHECK((func) != nullptr);
  if (!LiveTsfns().Has(func)) return vopi_invalid_argument;
  // Undoes an unref. libuv keeps a flag rather than a count, so repeated calls change nothing; it
  // also belongs on the loop thread.
  uv_ref(reinterpret_cast<uv_handle_t*>(&func->async));
  return vopi_ok;
}

}  // extern "C"
