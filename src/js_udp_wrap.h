// A datagram socket whose receive control and sends are script functions:
// a native UDP consumer attached with set_listener() sees an ordinary
// socket, while scripts feed it received datagrams (emitReceived) and
// report send completions (onSendDone).
#ifndef SRC_JS_UDP_WRAP_H_
#define SRC_JS_UDP_WRAP_H_

#include "async_wrap.h"
#include "socket_address.h"
#include "udp_wrap.h"

namespace vorn {

class ExternalReferenceRegistry;

class JSUDPWrap final : public UDPWrapBase, public AsyncWrap {
 public:
  static void Initialize(v8::Local<v8::Object> target,
                         v8::Local<v8::Value> unused,
                         v8::Local<v8::Context> context, void* priv);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  int RecvStart() override;
  int RecvStop() override;
  ssize_t Send(uv_buf_t* bufs, size_t nbufs, const sockaddr* addr) override;
  AsyncWrap* GetAsyncWrap() override { return this; }
  // The script side binds nothing the native consumer could ask about:
  // both names are one fixed loopback address.
  SocketAddress GetPeerName();
  SocketAddress GetSockName();

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "JSUDPWrap"; }
  size_t SelfSize() const override { return sizeof(*this); }

 private:
  JSUDPWrap(Environment* env, v8::Local<v8::Object> obj);

  // Calls the script function in `name`; UV_EPROTO when reading it,
  // calling it or converting its result failed.
  int64_t CallScript(const char* name, int argc, v8::Local<v8::Value>* argv);

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void EmitReceived(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void OnSendDone(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void OnAfterBind(const v8::FunctionCallbackInfo<v8::Value>& args);
};

}  // namespace vorn

#endif  // SRC_JS_UDP_WRAP_H_
