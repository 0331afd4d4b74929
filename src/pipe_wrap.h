// Local-domain sockets, anonymous pipes opened from descriptors and IPC
// pipes for scripts: the "pipe_wrap" binding.
#ifndef SRC_PIPE_WRAP_H_
#define SRC_PIPE_WRAP_H_

#include "connection_wrap.h"

namespace vorn {

// Wraps a libuv uv_pipe_t for script on top of the ConnectionWrap template. The constructor is
// private, so only the class's own static members can create objects, and script calls arrive in
// static callbacks.
class PipeWrap : public ConnectionWrap<PipeWrap, uv_pipe_t> {
 public:
  enum SocketType { SOCKET, SERVER, IPC };

  // The result may be empty, so callers must check it before use.
  static v8::MaybeLocal<v8::Object> Instantiate(Environment* env,
                                                AsyncWrap* parent,
                                                SocketType type);
  static void Initialize(v8::Local<v8::Object> target,
                         v8::Local<v8::Value> unused,
                         v8::Local<v8::Context> context, void* priv);
  // A startup snapshot can only restore functions whose native addresses were registered, so a new
  // callback needs an entry here too.
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  // Reports nothing extra; SelfSize already counts what is embedded in the object.
  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "PipeWrap"; }
  size_t SelfSize() const override { return sizeof(*this); }

 private:
  PipeWrap(Environment* env, v8::Local<v8::Object> object,
           AsyncWrap::ProviderType provider, bool ipc);

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Bind(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Listen(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Connect(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Open(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Fchmod(const v8::FunctionCallbackInfo<v8::Value>& args);
};

}  // namespace vorn

#endif  // SRC_PIPE_WRAP_H_
