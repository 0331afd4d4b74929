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

  void Reset() {
    done_ = nullptr;
    req_.data = nullptr;
  }

  void Cancel() final {
    if (is_dispatched()) uv_cancel(reinterpret_cast<uv_req_t*>(&req_));
  }

  AsyncWrap* GetAsyncWrap() { return this; }

 private:
  static void Wrapper(T* req) {
    ReqWrap* wrap = static_cast<ReqWrap*>(req->data);
    CHECK_NOT_NULL(wrap);
    BaseObjectPtr<ReqWrap> strong(wrap);
    Callback done = wrap->done_;
    wrap->done_ = nullptr;
    wrap->ReqWrapBase::Remove();
    wrap->env()->DecreaseWaitingRequestCounter();
    done(req);
  }

  T req_;
  Callback done_ = nullptr;
};

}  // namespace vorn

#endif  // SRC_REQ_WRAP_H_
