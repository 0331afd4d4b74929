// The wrapper of one libuv request: an async resource whose script object
// is held strongly while libuv owns the request. It sits in the
// environment's request queue only while dispatched, so that cleanup can
// cancel it and waits for nothing else.
#ifndef SRC_REQ_WRAP_H_
#define SRC_REQ_WRAP_H_

#include <uv.h>

#include "async_wrap.h"
#include "base_object-inl.h"
#include "env.h"

namespace vorn {

template <typename T>
class ReqWrap : public AsyncWrap, public ReqWrapBase {
 public:
  ReqWrap(Environment* env, v8::Local<v8::Object> object,
          AsyncWrap::ProviderType provider)
      : AsyncWrap(env, object, provider) {
    MakeWeak();
    Reset();
  }
  ~ReqWrap() override = default;

  using Callback = void (*)(T*);
  using StatusCallback = void (*)(T*, int);

  T* req() { return &req_; }
  const T* req() const { return &req_; }
  bool is_dispatched() const { return req_.data == this; }

  // Calls `fn(loop, req, args..., wrapper)` where the wrapper finds this
  // object again (req->data), unqueues and uncounts it and calls `done`,
  // which owns the rest of the request's life: it may redispatch, or
  // detach the request so that it dies with its last strong pointer.
  // Accepted requests hold their script object strongly and count as
  // waiting.
  template <typename LibuvFunction, typename... Args>
  int Dispatch(LibuvFunction fn, Callback done, Args... args) {
    CHECK_EQ(done_, nullptr);
    req_.data = this;
    done_ = done;
    int err = fn(env()->event_loop(), &req_, args..., &Wrapper);
    if (err >= 0) {
      ClearWeak();
      env()->req_wrap_queue()->PushBack(this);
      env()->IncreaseWaitingRequestCounter();
    } else {
      // Still findable from the request: the caller completes it at once.
      done_ = nullptr;
    }
    return err;
  }

  // The stream-request form: `fn(req, args..., wrapper)` without a loop,
  // completed with libuv's status (writes, shutdowns, connects).
  template <typename LibuvFunction, typename... Args>
  int DispatchWithStatus(LibuvFunction fn, StatusCallback done,
                         Args... args) {
    CHECK_EQ(done_, nullptr);
    CHECK_EQ(status_done_, nullptr);
    req_.data = this;
    status_done_ = done;
    int err = fn(&req_, args..., &StatusWrapper);
    if (err >= 0) {
      MarkDispatched();
    } else {
      status_done_ = nullptr;
    }
    return err;
  }

  // For requests this libuv cannot start itself: counts the request as
  // dispatched and completes it with `status` from an immediate, so the
  // caller still sees the completion later, never during the call.
  void DispatchCompleted(StatusCallback done, int status) {
    CHECK_EQ(done_, nullptr);
    CHECK_EQ(status_done_, nullptr);
    req_.data = this;
    status_done_ = done;
    MarkDispatched();
    env()->SetImmediate([this, status](Environment*) {
      StatusWrapper(&req_, status);
    });
  }

  // For requests served on the loop thread without libuv (the request's
  // fields already hold the outcome): counts the request as dispatched and
  // calls `done` from an immediate, so the caller sees the completion
  // later, never during the call.
  void DispatchServed(Callback done) {
    CHECK_EQ(done_, nullptr);
    CHECK_EQ(status_done_, nullptr);
    req_.data = this;
    done_ = done;
    served_ = true;
    MarkDispatched();
    env()->SetImmediate([this](Environment*) { Wrapper(&req_); });
  }

  // For libuv calls whose completion has a signature of its own (address
  // lookups): `start(loop, req)` starts the request, and the completion
  // calls FinishCustom() before anything else.
  template <typename Start>
  int DispatchCustom(Start start) {
    CHECK_EQ(done_, nullptr);
    CHECK_EQ(status_done_, nullptr);
    req_.data = this;
    int err = start(env()->event_loop(), &req_);
    if (err >= 0) MarkDispatched();
    return err;
  }

  // Unqueues and uncounts a request started by DispatchCustom and detaches
  // it, so it dies with the caller's last strong pointer.
  void FinishCustom() {
    ReqWrapBase::Remove();
    env()->DecreaseWaitingRequestCounter();
    Detach();
  }

  void Reset() {
    done_ = nullptr;
    status_done_ = nullptr;
    req_.data = nullptr;
  }

  void Cancel() final {
    // A served request was never libuv's: there is nothing to cancel.
    if (is_dispatched() && !served_)
      uv_cancel(reinterpret_cast<uv_req_t*>(&req_));
  }

  AsyncWrap* GetAsyncWrap() { return this; }

 private:
  static void Wrapper(T* req) {
    ReqWrap* wrap = static_cast<ReqWrap*>(req->data);
    CHECK_NOT_NULL(wrap);
    BaseObjectPtr<ReqWrap> strong(wrap);
    Callback done = wrap->done_;
    wrap->done_ = nullptr;
    wrap->served_ = false;
    wrap->ReqWrapBase::Remove();
    wrap->env()->DecreaseWaitingRequestCounter();
    done(req);
  }

  static void StatusWrapper(T* req, int status) {
    ReqWrap* wrap = static_cast<ReqWrap*>(req->data);
    CHECK_NOT_NULL(wrap);
    BaseObjectPtr<ReqWrap> strong(wrap);
    StatusCallback done = wrap->status_done_;
    wrap->status_done_ = nullptr;
    wrap->ReqWrapBase::Remove();
    wrap->env()->DecreaseWaitingRequestCounter();
    done(req, status);
  }

  void MarkDispatched() {
    ClearWeak();
    env()->req_wrap_queue()->PushBack(this);
    env()->IncreaseWaitingRequestCounter();
  }

  T req_;
  Callback done_ = nullptr;
  StatusCallback status_done_ = nullptr;
  bool served_ = false;
};

}  // namespace vorn

#endif  // SRC_REQ_WRAP_H_
