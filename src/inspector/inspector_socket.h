// One connection of the debugger server, on the inspector IO thread: HTTP/1
// until the peer upgrades to a WebSocket, then text frames both ways and the
// closing handshake.
#ifndef SRC_INSPECTOR_INSPECTOR_SOCKET_H_
#define SRC_INSPECTOR_INSPECTOR_SOCKET_H_

#include <uv.h>

#include <memory>
#include <string>
#include <vector>

namespace vorn::inspector {

class ProtocolHandler;

class InspectorSocket {
 public:
  // Destroyed when the TCP handle has been closed: its destructor is the
  // connection's end notice.
  class Delegate {
   public:
    virtual void OnHttpGet(const std::string& host,
                           const std::string& path) = 0;
    virtual void OnSocketUpgrade(const std::string& host,
                                 const std::string& path,
                                 const std::string& accept_key) = 0;
    virtual void OnWsFrame(const std::vector<char>& frame) = 0;
    virtual ~Delegate() = default;
  };

  using DelegatePointer = std::unique_ptr<Delegate>;
  using Pointer = std::unique_ptr<InspectorSocket>;

  // Accepts a connection from the listening stream; null on failure (the
  // delegate is then destroyed).
  static Pointer Accept(uv_stream_t* server, DelegatePointer delegate);

  ~InspectorSocket();

  void AcceptUpgrade(const std::string& accept_key);
  void CancelHandshake();
  // Raw bytes while HTTP, one text frame once upgraded.
  void Write(const char* data, size_t length);
  void Write(std::string message);
  void SwitchProtocol(ProtocolHandler* handler);
  // The connection's local address, IPv6 without brackets.
  std::string GetHost();

  InspectorSocket(const InspectorSocket&) = delete;
  InspectorSocket& operator=(const InspectorSocket&) = delete;

 private:
  static void Shutdown(ProtocolHandler* handler);
  InspectorSocket() = default;

  std::unique_ptr<ProtocolHandler, void (*)(ProtocolHandler*)>
      protocol_handler_{nullptr, Shutdown};
};

}  // namespace vorn::inspector

#endif  // SRC_INSPECTOR_INSPECTOR_SOCKET_H_
