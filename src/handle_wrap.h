// The wrapper of one long-lived libuv handle seen by scripts: ref, unref,
// hasRef and close, and the close protocol that deletes the wrapper only
// after libuv has let go of the handle.
#ifndef SRC_HANDLE_WRAP_H_
#define SRC_HANDLE_WRAP_H_

#include <uv.h>

#include "async_wrap.h"
#include "env.h"

namespace vorn {

class HandleWrap : public AsyncWrap, public HandleWrapBase {
 public:
  enum State : int32_t { kInitialized = 0, kClosing = 1, kClosed = 2 };

  static void Close(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Ref(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Unref(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void HasRef(const v8::FunctionCallbackInfo<v8::Value>& args);

  static v8::Local<v8::FunctionTemplate> GetConstructorTemplate(
      IsolateData* isolate_data);
  static v8::Local<v8::FunctionTemplate> GetConstructorTemplate(
      Environment* env);

  // Starts closing; a later call, or one on a handle that is not open,
  // does nothing. A function `close_callback` runs once libuv has closed.
  virtual void Close(
      v8::Local<v8::Value> close_callback = v8::Local<v8::Value>());

  static bool IsAlive(const HandleWrap* wrap) {
    return wrap != nullptr && wrap->IsDoneInitializing() &&
           wrap->state_ != kClosed;
  }
  static bool HasRef(const HandleWrap* wrap) {
    return IsAlive(wrap) && uv_has_ref(wrap->GetHandle()) != 0;
  }

  uv_handle_t* GetHandle() const { return handle_; }
  State state() const { return state_; }

  bool IsNotIndicativeOfMemoryLeakAtExit() const override;
  void OnGCCollect() override;

 protected:
  HandleWrap(Environment* env, v8::Local<v8::Object> object,
             uv_handle_t* handle, AsyncWrap::ProviderType provider);
  ~HandleWrap() override = default;

  // Once, after libuv closed the handle and before the script's callback.
  virtual void OnClose() {}

  // Closes a TCP handle with a reset instead of a graceful end. On failure
  // the handle stays open (a handle left "closing" would never close).
  int CloseReset(v8::Local<v8::Value> close_callback);

  // For handles that exist only later (spawned processes, started
  // watchers): out of the environment's list until then.
  void MarkAsInitialized();
  void MarkAsUninitialized();

 private:
  void CloseForCleanup() override { Close(); }
  static void OnClose(uv_handle_t* handle);

  State state_ = kInitialized;
  uv_handle_t* const handle_;
};

}  // namespace vorn

#endif  // SRC_HANDLE_WRAP_H_
