// Datagram sockets for scripts: the "udp_wrap" binding with the class
// "UDP" and its send requests. UDPWrapBase is a socket that can receive
// and send; UDPListener consumes what it does. UDPWrap is both.
#ifndef SRC_UDP_WRAP_H_
#define SRC_UDP_WRAP_H_

#include <vector>

#include "handle_wrap.h"
#include "req_wrap.h"

namespace vorn {

class ExternalReferenceRegistry;
class UDPWrapBase;

// Kept apart from UDPWrapBase so that something other than the socket itself can take over its
// traffic. The four pure virtual methods cover receiving (a buffer, then the datagram) and sending
// (a request object, then its completion).
class UDPListener {
 public:
  virtual ~UDPListener();
  // The returned uv_buf_t is the memory a datagram is read into; suggested_size is only a hint, so
  // the buffer may have another length.
  virtual uv_buf_t OnAlloc(size_t suggested_size) = 0;
  // The parameters mirror libuv's receive callback. There a negative nread is an error code, zero
  // with a null addr means nothing is left to read, and zero with an address is a genuine empty
  // datagram.
  virtual void OnRecv(ssize_t nread, const uv_buf_t& buf, const sockaddr* addr,
                      unsigned int flags) = 0;
  virtual ReqWrap<uv_udp_send_t>* CreateSendWrap(size_t msg_size) = 0;
  virtual void OnSendDone(ReqWrap<uv_udp_send_t>* wrap, int status) = 0;
  // Not pure, so a listener with nothing to do after a bind can leave it out, as UDPWrap does.
  virtual void OnAfterBind() {}
  UDPWrapBase* udp() const { return wrap_; }

 private:
  // Private with no setter in this class: the friend declaration lets UDPWrapBase write it, so the
  // link is managed from the socket's side. It is null until then, and so is udp().
  UDPWrapBase* wrap_ = nullptr;
  friend class UDPWrapBase;
};

class UDPWrapBase {
 public:
  static constexpr int kUDPWrapBaseField = 3;
  virtual ~UDPWrapBase();
  virtual int RecvStart() = 0;
  virtual int RecvStop() = 0;
  virtual ssize_t Send(uv_buf_t* bufs, size_t nbufs, const sockaddr* addr) = 0;
  virtual AsyncWrap* GetAsyncWrap() = 0;

  void set_listener(UDPListener* listener);
  UDPListener* listener() const;
  bool has_listener() const { return listener_ != nullptr; }
  static UDPWrapBase* FromObject(v8::Local<v8::Object> obj);

  // These static overloads are the script callbacks and differ from the virtual methods only in
  // their parameters. UDPWrap declares its own RecvStart and RecvStop, which hides these, so code
  // inside that class must qualify them with UDPWrapBase.
  static void RecvStart(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void RecvStop(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void AddMethods(IsolateData* isolate_data,
                         v8::Local<v8::FunctionTemplate> t);

 private:
  // One half of a two-way link with UDPListener::wrap_. Both are plain pointers, so they have to
  // change together or listener() and udp() will disagree.
  UDPListener* listener_ = nullptr;
};

// Being socket and listener at once, an instance can serve as its own listener.
class UDPWrap final : public HandleWrap,
                      public UDPWrapBase,
                      public UDPListener {
 public:
  enum SocketType { SOCKET };
  static void Initialize(v8::Local<v8::Object> target,
                         v8::Local<v8::Value> unused,
                         v8::Local<v8::Context> context, void* priv);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);
  static v8::MaybeLocal<v8::Object> Instantiate(Environment* env,
                                                AsyncWrap* parent,
                                                SocketType type);

  uv_buf_t OnAlloc(size_t suggested_size) override;
  void OnRecv(ssize_t nread, const uv_buf_t& buf, const sockaddr* addr,
              unsigned int flags) override;
  ReqWrap<uv_udp_send_t>* CreateSendWrap(size_t msg_size) override;
  void OnSendDone(ReqWrap<uv_udp_send_t>* wrap, int status) override;

  int RecvStart() override;
  int RecvStop() override;
  ssize_t Send(uv_buf_t* bufs, size_t nbufs, const sockaddr* addr) override;
  AsyncWrap* GetAsyncWrap() override { return this; }

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "UDPWrap"; }
  size_t SelfSize() const override { return sizeof(*this); }

 private:
  // Private, so objects can only be made by the class's own members.
  UDPWrap(Environment* env, v8::Local<v8::Object> object);
  bool IsClosingOrClosed() const;

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetFD(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Open(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Bind(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Bind6(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Connect(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Connect6(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Send(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Send6(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Disconnect(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetPeerName(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetSockName(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void AddMembership(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void DropMembership(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void AddSourceSpecificMembership(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void DropSourceSpecificMembership(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetMulticastInterface(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  // The libuv setter is a template argument because a V8 callback has a fixed signature. Each
  // instantiation is a separate callback for one function of the form int(uv_udp_t*, int), such as
  // uv_udp_set_ttl.
  template <int (*F)(uv_udp_t*, int)>
  static void SetLibuvInt32(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void BufferSize(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetSendQueueSize(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetSendQueueCount(
      const v8::FunctionCallbackInfo<v8::Value>& args);

  // The address family is an extra parameter here, which a V8 callback cannot take; that is why
  // the script entry points come in pairs.
  static void DoBind(const v8::FunctionCallbackInfo<v8::Value>& args,
                     int family);
  static void DoConnect(const v8::FunctionCallbackInfo<v8::Value>& args,
                        int family);
  static void DoSend(const v8::FunctionCallbackInfo<v8::Value>& args,
                     int family);
  static void SetMembership(const v8::FunctionCallbackInfo<v8::Value>& args,
                            uv_membership membership);
  static void SetSourceMembership(
      const v8::FunctionCallbackInfo<v8::Value>& args,
      uv_membership membership);

  // Embedded by value, so libuv's pointer to the handle points into this object, which must stay
  // alive until the close callback has run.
  uv_udp_t handle_;
  bool current_send_has_callback_ = false;
  // A Local is valid only while its HandleScope is open, so this may be read during the send call
  // that set it and not afterwards.
  v8::Local<v8::Object> current_send_req_wrap_;
  // The chunks of the send in progress: a queued send holds their bytes.
  const std::vector<v8::Local<v8::ArrayBufferView>>* current_send_views_ =
      nullptr;
};

// The caller supplies the storage; sockaddr_storage is large enough for either an IPv4 or an IPv6
// address.
int sockaddr_for_family(int family, const char* address, uint16_t port,
                        sockaddr_storage* addr);

}  // namespace vorn

#endif  // SRC_UDP_WRAP_H_
