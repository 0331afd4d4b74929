// The debugger server on the inspector IO thread's loop: listens on every
// address the host resolves to, answers the "/json" discovery documents and
// carries WebSocket messages between connections and its delegate.
#ifndef SRC_INSPECTOR_INSPECTOR_SOCKET_SERVER_H_
#define SRC_INSPECTOR_INSPECTOR_SOCKET_SERVER_H_

#include <uv.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "inspector/inspector_socket.h"
#include "vorn_options.h"

namespace vorn::inspector {

class InspectorSocketServer;
class SocketSession;
class ServerSocket;

// Supplies the debug targets and receives session traffic. The server owns it through a
// unique_ptr, while AssignServer hands it only a raw pointer back to the server.
class SocketServerDelegate {
 public:
  virtual void AssignServer(InspectorSocketServer* server) = 0;
  virtual void StartSession(int session_id, const std::string& target_id) = 0;
  virtual void EndSession(int session_id) = 0;
  virtual void MessageReceived(int session_id, const std::string& message) = 0;
  virtual std::vector<std::string> GetTargetIds() = 0;
  virtual std::string GetTargetTitle(const std::string& id) = 0;
  virtual std::string GetTargetUrl(const std::string& id) = 0;
  virtual ~SocketServerDelegate() = default;
};

// "HOST:PORT", an IPv6 literal in brackets.
std::string FormatHostPort(const std::string& host, int port);
// "[ws://]HOST/TARGET".
std::string FormatAddress(const std::string& host, const std::string& target,
                          bool include_protocol);
std::string FormatWsAddress(const std::string& host, int port,
                            const std::string& target, bool include_protocol);

// The protocol description served at /json/protocol.
std::string GetProtocolJson();

class InspectorSocketServer {
 public:
  // Takes over the delegate but keeps the loop as a raw pointer, so the loop has to stay valid
  // while the server uses it.
  InspectorSocketServer(std::unique_ptr<SocketServerDelegate> delegate,
                        uv_loop_t* loop, const std::string& host, int port,
                        const InspectPublishUid& publish_uid,
                        FILE* out = stderr);
  // Defined out of line because SocketSession is incomplete here, and destroying
  // connected_sessions_ needs the whole type.
  ~InspectorSocketServer();

  bool Start();
  void Stop();
  void TerminateConnections();
  // Taken by value, so a caller that is done with the text can move it in.
  void Send(int session_id, std::string message);
  int Port() const;

  // Called by connections.
  void Accept(int server_port, uv_stream_t* server_socket);
  bool HandleGetRequest(int session_id, const std::string& host,
                        const std::string& path);
  void SessionStarted(int session_id, const std::string& target_id,
                      const std::string& ws_key);
  void SessionTerminated(int session_id);
  // Passes the text straight on; with no delegate set, the message is dropped without an error.
  void MessageReceived(int session_id, const std::string& message) {
    if (delegate_) delegate_->MessageReceived(session_id, message);
  }
  // A borrowed pointer: the sessions are owned by unique_ptrs, so it must not be kept past the
  // session's removal.
  SocketSession* Session(int session_id);

  // Has the signature that ServerSocketPointer expects of its deleter. A plain function pointer
  // lets that alias work while ServerSocket is only declared.
  static void CloseServerSocket(ServerSocket* server);
  using ServerSocketPointer =
      std::unique_ptr<ServerSocket, void (*)(ServerSocket*)>;

  InspectorSocketServer(const InspectorSocketServer&) = delete;
  InspectorSocketServer& operator=(const InspectorSocketServer&) = delete;

 private:
  enum class ServerState { kNew, kRunning, kClosed };

  void SendListResponse(InspectorSocket* socket, const std::string& host,
                        SocketSession* session);
  std::string GetFrontendURL(bool compat, const std::string& address);
  void PrintDebuggerReadyMessage(const char* verb);

  uv_loop_t* loop_;
  std::unique_ptr<SocketServerDelegate> delegate_;
  const std::string host_;
  int port_;
  InspectPublishUid publish_uid_;
  // A host can resolve to several addresses, hence several sockets. Removing an element runs the
  // function given as its deleter, not delete.
  std::vector<ServerSocketPointer> server_sockets_;
  // Ordered by session id; erasing an entry destroys its session.
  std::map<int, std::pair<std::string, std::unique_ptr<SocketSession>>>
      connected_sessions_;
  int next_session_id_ = 0;
  FILE* out_;
  ServerState state_ = ServerState::kNew;
};

}  // namespace vorn::inspector

#endif  // SRC_INSPECTOR_INSPECTOR_SOCKET_SERVER_H_
