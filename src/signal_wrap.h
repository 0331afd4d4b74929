// Signal handles for scripts (process.on('SIGINT') and friends), and the
// process-wide count of started ones that kill() consults.
#ifndef SRC_SIGNAL_WRAP_H_
#define SRC_SIGNAL_WRAP_H_

#include <uv.h>

#include "handle_wrap.h"

namespace vorn {

class ExternalReferenceRegistry;

class SignalWrap : public HandleWrap {
 public:
  static void Initialize(v8::Local<v8::Object> target, v8::Local<v8::Value> unused,
                         v8::Local<v8::Context> context, void* priv);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  void Close(v8::Local<v8::Value> close_callback = v8::Local<v8::Value>()) override;

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "SignalWrap"; }
  size_t SelfSize() const override { return sizeof(*this); }

 private:
  SignalWrap(Environment* env, v8::Local<v8::Object> object);

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Start(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Stop(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void OnSignal(uv_signal_t* handle, int signum);

  uv_signal_t handle_;
  // Whether this wrapper counts in the process-wide table.
  bool active_ = false;
};

// Gives back one count of `signum`; the count must have been taken.
void DecreaseSignalHandlerCount(int signum);
// Whether a started script signal handle for `signum` exists anywhere in
// the process (any environment, any thread).
bool HasSignalJSHandler(int signum);

}  // namespace vorn

#endif  // SRC_SIGNAL_WRAP_H_
