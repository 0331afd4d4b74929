// TCP sockets and servers for scripts: the "tcp_wrap" binding.
#ifndef SRC_TCP_WRAP_H_
#define SRC_TCP_WRAP_H_

#include "connection_wrap.h"
#include "vorn_messaging.h"

namespace vorn {

// Wraps one libuv TCP handle for a script object, either a connection or a listening server; the
// provider chosen at construction tells them apart. Scripts reach it through the private static
// callbacks, which look up the wrapper and act on its handle. For a move between threads,
// TransferForMessaging packs a duplicate descriptor into a TransferData and closes this wrapper,
// and Deserialize builds a new one on the receiving side.
class TCPWrap : public ConnectionWrap<TCPWrap, uv_tcp_t> {
 public:
  // The values cross into script as the constants SOCKET (0) and SERVER (1) and come back as the
  // constructor's argument, so New must handle each of them.
  enum SocketType { SOCKET, SERVER };

  static v8::MaybeLocal<v8::Object> Instantiate(Environment* env,
                                                AsyncWrap* parent,
                                                SocketType type);
  static void Initialize(v8::Local<v8::Object> target,
                         v8::Local<v8::Value> unused,
                         v8::Local<v8::Context> context, void* priv);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  // An open socket or server moves to another thread as a duplicate of its
  // descriptor; this wrapper closes.
  TransferMode GetTransferMode() const override;
  std::unique_ptr<worker::TransferData> TransferForMessaging() override;

  // Owns the duplicated descriptor while it travels between threads. Either Deserialize hands it
  // to a new wrapper or the destructor closes it, so it is released exactly once.
  class TransferData final : public worker::TransferData {
   public:
    TransferData(int socket, SocketType type) : socket_(socket), type_(type) {}
    ~TransferData() override;
    BaseObjectPtr<BaseObject> Deserialize(Environment* env, v8::Local<v8::Context> context,
                                          std::unique_ptr<worker::TransferData> self) override;

   private:
    // A negative value means there is no descriptor to close; Deserialize sets -1 once a handle
    // has taken it over.
    int socket_;
    SocketType type_;
  };

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override;
  size_t SelfSize() const override { return sizeof(*this); }

 private:
  friend class ConnectionWrap<TCPWrap, uv_tcp_t>;

  // Private because an instance needs a script object to attach to; New creates it during a
  // construct call.
  TCPWrap(Environment* env, v8::Local<v8::Object> object,
          AsyncWrap::ProviderType provider);

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetNoDelay(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetKeepAlive(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetTypeOfService(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetTypeOfService(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Bind(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Bind6(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Listen(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Connect(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Connect6(const v8::FunctionCallbackInfo<v8::Value>& args);
  // `T` is sockaddr_in or sockaddr_in6, and the parser passed in must fill that same type.
  template <typename T>
  static void Connect(const v8::FunctionCallbackInfo<v8::Value>& args,
                      int (*uv_ip_addr)(const char* ip, int port, T* addr));
  template <typename T>
  static void Bind(const v8::FunctionCallbackInfo<v8::Value>& args, int family,
                   int (*uv_ip_addr)(const char* ip, int port, T* addr));
  static void Open(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Reset(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetSockName(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetPeerName(const v8::FunctionCallbackInfo<v8::Value>& args);
  // Does the work for the static Reset, which only finds the wrapper and returns this result to
  // the script.
  int Reset(v8::Local<v8::Value> close_callback);
};

// A system socket address as {address, family, port}; into `info` when
// given.
v8::MaybeLocal<v8::Object> AddressToJS(
    Environment* env, const sockaddr* addr,
    v8::Local<v8::Object> info = v8::Local<v8::Object>());

}  // namespace vorn

#endif  // SRC_TCP_WRAP_H_
