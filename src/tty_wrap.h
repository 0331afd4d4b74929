// Terminals as byte streams for scripts: the "tty_wrap" binding, with
// terminal detection, window size and raw mode.
#ifndef SRC_TTY_WRAP_H_
#define SRC_TTY_WRAP_H_

#include "stream_wrap.h"

namespace vorn {

class TTYWrap : public LibuvStreamWrap {
 public:
  static void Initialize(v8::Local<v8::Object> target,
                         v8::Local<v8::Value> unused,
                         v8::Local<v8::Context> context, void* priv);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "TTYWrap"; }
  size_t SelfSize() const override { return sizeof(*this); }

 private:
  // A failed uv_tty_init leaves its code in *init_err and the wrapper
  // closed from the start.
  TTYWrap(Environment* env, v8::Local<v8::Object> object, int fd,
          int* init_err);

  static void IsTTY(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetWindowSize(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetRawMode(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);

  uv_tty_t handle_;
};

}  // namespace vorn

#endif  // SRC_TTY_WRAP_H_
