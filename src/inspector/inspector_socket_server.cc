/*
 * Listens for debugger clients, answers their /json requests and attaches WebSocket connections to
 * the targets of its delegate. Each accepted connection gets a numbered entry in
 * connected_sessions_; its own delegate carries that number instead of a pointer, so an event for
 * a removed session finds nothing. The destructor of that delegate reports the end of the
 * connection, which removes the entry. Start must succeed before Stop is called. Stop only ends
 * listening, and the server's delegate is kept until the last session has gone.
 */
#include "inspector/inspector_socket_server.h"

#include <netdb.h>

#include <cstring>
#include <sstream>

#include "json_utils.h"
#include "util.h"
#include "uv_errors.h"
#include "vorn_version.h"

namespace vorn::inspector {

namespace {

// Build constants: where a debugger front end (the browser's built-in
// one), the icon and the help page (the steps for attaching a debugger)
// live.
constexpr char kFrontendPrefix[] = "devtools://devtools/bundled/";
constexpr char kFaviconUrl[] = "https://vorn.dev/favicon.ico";
constexpr char kHelpUrl[] = "docs/inspector.md in vorn's sources";

// Matches one path segment, ignoring case; the remainder follows a "/".
bool MatchPathSegment(const char* path, const char* expected,
                      const char** remainder) {
  size_t length = std::strlen(expected);
  // A path shorter than expected differs at its terminating NUL, so path[length] below is read
  // only when the path has at least that many characters.
  if (strncasecmp(path, expected, length) != 0) return false;
  // With expected "/json", the path "/json" leaves "", "/json/list" leaves "list", and "/jsonx"
  // does not match. On a mismatch remainder is not set, so callers must not read it.
  if (path[length] == '\0') {
    *remainder = path + length;
    return true;
  }
  if (path[length] == '/') {
    *remainder = path + length + 1;
    return true;
  }
  return false;
}

void SendHttpResponse(InspectorSocket* socket, const std::string& body,
                      int code) {
  // Holds the headers only; the body is appended to a string and can have any length.
  // Content-Length lets the client find the end of the answer on a connection that stays open.
  char header[256];
  std::snprintf(header, sizeof(header),
                "HTTP/1.0 %d OK\r\n"
                "Content-Type: application/json; charset=UTF-8\r\n"
                "Cache-Control: no-cache\r\n"
                "Content-Length: %zu\r\n\r\n",
                code, body.size());
  std::string reply(header);
  reply += body;
  socket->Write(reply.data(), reply.size());
}

using Document = std::vector<std::pair<std::string, std::string>>;

// One object per document: every key and value is escaped, whatever the
// script path or process title holds.
std::string MapToString(const Document& object) {
  // A single pair of id and abc becomes an opening brace, an indented line "id": "abc" and a
  // closing brace followed by a space.
  std::string text = "{\n";
  bool first = true;
  for (const auto& [key, value] : object) {
    if (!first) text += ",\n";
    first = false;
    text += "  \"" + EscapeJsonChars(key) + "\": \"" +
            EscapeJsonChars(value) + "\"";
  }
  text += "\n} ";
  return text;
}

std::string MapsToString(const std::vector<Document>& array) {
  // An empty array gives "[ ]" and two line ends, which is still valid JSON.
  std::string text = "[ ";
  bool first = true;
  for (const Document& object : array) {
    if (!first) text += ", ";
    first = false;
    text += MapToString(object);
  }
  text += "]\n\n";
  return text;
}

// Decides whether Start prints its warning. An address of another family counts as not loopback,
// which leads to the warning rather than to silence.
bool IsLoopback(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* in4 = reinterpret_cast<const sockaddr_in*>(address);
    return (ntohl(in4->sin_addr.s_addr) >> 24) == 127;
  }
  if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
  }
  return false;
}

}  // namespace

// One accepted connection, plain HTTP or attached to a target.
class SocketSession {
 public:
  SocketSession(InspectorSocketServer* server, int id, int server_port)
      : id_(id), server_port_(server_port) {}
  // Messages are dropped when there is no socket, which is the case before Own and after Close.
  void Send(std::string message) {
    if (ws_socket_) ws_socket_->Write(std::move(message));
  }
  void Own(InspectorSocket::Pointer socket) { ws_socket_ = std::move(socket); }
  // Only lets go of the socket. The session stays in the server's map until the connection's
  // delegate is destroyed, which for a WebSocket comes after the closing handshake.
  void Close() { ws_socket_.reset(); }
  int id() const { return id_; }
  int server_port() const { return server_port_; }
  InspectorSocket* ws_socket() { return ws_socket_.get(); }

  class Delegate : public InspectorSocket::Delegate {
   public:
    Delegate(InspectorSocketServer* server, int session_id)
        : server_(server), session_id_(session_id) {}
    // This is how the server learns that a connection is over, so the server must outlive the
    // connections it accepted.
    ~Delegate() override { server_->SessionTerminated(session_id_); }
    void OnHttpGet(const std::string& host, const std::string& path) override;
    void OnSocketUpgrade(const std::string& host, const std::string& path,
                         const std::string& ws_key) override;
    void OnWsFrame(const std::vector<char>& data) override;

   private:
    // Looked up on each use; null once the session has been removed.
    SocketSession* Session() { return server_->Session(session_id_); }
    InspectorSocketServer* server_;
    const int session_id_;
  };

 private:
  const int id_;
  InspectorSocket::Pointer ws_socket_;
  const int server_port_;
};

// A listening TCP handle; freed from its close callback.
class ServerSocket {
 public:
  explicit ServerSocket(InspectorSocketServer* server) : server_(server) {}
  int Listen(sockaddr* address, uv_loop_t* loop);
  // The memory must stay until libuv has finished with the handle, so the delete happens in the
  // callback on a later turn of the loop.
  void Close() {
    uv_close(reinterpret_cast<uv_handle_t*>(&tcp_socket_), FreeOnCloseCallback);
  }
  int port() const { return port_; }

 private:
  static ServerSocket* FromTcpSocket(uv_stream_t* stream) {
    return reinterpret_cast<ServerSocket*>(stream);
  }
  static void SocketConnectedCallback(uv_stream_t* tcp_socket, int status);
  static void FreeOnCloseCallback(uv_handle_t* handle) {
    delete reinterpret_cast<ServerSocket*>(handle);
  }

  // First member: the handle's address is the object's.
  uv_tcp_t tcp_socket_;
  InspectorSocketServer* server_;
  int port_ = -1;
};

// A colon in the host marks an IPv6 literal, which needs brackets to keep the port apart: "::1"
// with 9000 gives "[::1]:9000", while "localhost" gives "localhost:9000".
std::string FormatHostPort(const std::string& host, int port) {
  std::string text = host.find(':') != std::string::npos ? "[" + host + "]"
                                                         : host;
  return text + ":" + std::to_string(port);
}

std::string FormatAddress(const std::string& host, const std::string& target,
                          bool include_protocol) {
  std::string url = include_protocol ? "ws://" : "";
  return url + host + "/" + target;
}

std::string FormatWsAddress(const std::string& host, int port,
                            const std::string& target, bool include_protocol) {
  return FormatAddress(FormatHostPort(host, port), target, include_protocol);
}

// ---------------------------------------------------------------------------
// SocketSession::Delegate

void SocketSession::Delegate::OnHttpGet(const std::string& host,
                                        const std::string& path) {
  // False means that no answer was sent for this path, so the request is declined with the 400
  // reply, after which the connection closes.
  if (!server_->HandleGetRequest(session_id_, host, path)) {
    SocketSession* session = Session();
    if (session != nullptr && session->ws_socket() != nullptr)
      session->ws_socket()->CancelHandshake();
  }
}

void SocketSession::Delegate::OnSocketUpgrade(const std::string& host,
                                              const std::string& path,
                                              const std::string& ws_key) {
  // Drops the leading slash, so "/abc" names the target "abc". The test for an empty path is
  // needed because substr(1) throws on an empty string.
  std::string id = path.empty() ? path : path.substr(1);
  server_->SessionStarted(session_id_, id, ws_key);
}

void SocketSession::Delegate::OnWsFrame(const std::vector<char>& data) {
  server_->MessageReceived(session_id_, std::string(data.data(), data.size()));
}

// ---------------------------------------------------------------------------
// ServerSocket

int ServerSocket::Listen(sockaddr* address, uv_loop_t* loop) {
  uv_tcp_t* server = &tcp_socket_;
  // A failure here aborts. The owning pointer later calls uv_close on this handle whatever Listen
  // returns, and that needs an initialised handle.
  CHECK_EQ(0, uv_tcp_init(loop, server));
  int error = uv_tcp_bind(server, address, 0);
  if (error == 0) {
    error = uv_listen(reinterpret_cast<uv_stream_t*>(server), 511,
                      SocketConnectedCallback);
  }
  if (error == 0) {
    // The port is read back from the socket because a configured port of 0 lets the system choose
    // one. The socket holds it in network order, hence ntohs.
    sockaddr_storage bound;
    int length = sizeof(bound);
    error = uv_tcp_getsockname(server, reinterpret_cast<sockaddr*>(&bound),
                               &length);
    if (error == 0) {
      if (bound.ss_family == AF_INET6) {
        port_ = ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
      } else {
        port_ = ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
      }
    }
  }
  return error;
}

void ServerSocket::SocketConnectedCallback(uv_stream_t* tcp_socket,
                                           int status) {
  // A failed connection attempt is ignored, and the listener goes on waiting for the next one.
  if (status == 0) {
    ServerSocket* server_socket = FromTcpSocket(tcp_socket);
    server_socket->server_->Accept(server_socket->port_, tcp_socket);
  }
}

// ---------------------------------------------------------------------------
// InspectorSocketServer

InspectorSocketServer::InspectorSocketServer(
    std::unique_ptr<SocketServerDelegate> delegate, uv_loop_t* loop,
    const std::string& host, int port, const InspectPublishUid& publish_uid,
    FILE* out)
    : loop_(loop),
      delegate_(std::move(delegate)),
      host_(host),
      port_(port),
      publish_uid_(publish_uid),
      out_(out) {
  delegate_->AssignServer(this);
}

InspectorSocketServer::~InspectorSocketServer() = default;

// Deleter of the pointers in server_sockets_: dropping one starts the close, and the object frees
// itself later.
void InspectorSocketServer::CloseServerSocket(ServerSocket* server) {
  server->Close();
}

SocketSession* InspectorSocketServer::Session(int session_id) {
  auto it = connected_sessions_.find(session_id);
  return it == connected_sessions_.end() ? nullptr : it->second.second.get();
}

void InspectorSocketServer::SessionStarted(int session_id,
                                           const std::string& target_id,
                                           const std::string& ws_key) {
  // The session may already be gone or have lost its socket, and then there is nobody to answer.
  SocketSession* session = Session(session_id);
  if (session == nullptr || session->ws_socket() == nullptr) return;
  std::vector<std::string> ids;
  // Without a delegate the list stays empty, so the target is unknown and the upgrade is declined.
  // The StartSession call below therefore always has a delegate.
  if (delegate_) ids = delegate_->GetTargetIds();
  bool known = false;
  for (const std::string& id : ids) known = known || id == target_id;
  if (!known) {
    session->ws_socket()->CancelHandshake();
    return;
  }
  // A non-empty target id marks the session as attached; SessionTerminated uses it to decide
  // whether EndSession is due.
  connected_sessions_[session_id].first = target_id;
  // Must come before StartSession: from here on the socket writes text frames, so whatever the
  // delegate sends while starting follows the 101 reply.
  session->ws_socket()->AcceptUpgrade(ws_key);
  delegate_->StartSession(session_id, target_id);
}

// Runs from the destructor of the connection's delegate. An unknown id is ignored, and plain HTTP
// connections leave without an EndSession call.
void InspectorSocketServer::SessionTerminated(int session_id) {
  auto it = connected_sessions_.find(session_id);
  if (it == connected_sessions_.end()) return;
  bool was_attached = !it->second.first.empty();
  // Called while the entry still exists, so the delegate can still refer to the session by its id.
  if (was_attached && delegate_) delegate_->EndSession(session_id);
  connected_sessions_.erase(it);
  if (connected_sessions_.empty()) {
    // Printed only when the last session to go was attached and the server still listens. The
    // addresses are then repeated for the next client; a finished /json request prints nothing.
    if (was_attached && state_ == ServerState::kRunning &&
        !server_sockets_.empty()) {
      PrintDebuggerReadyMessage("ending");
    }
    // Completes a Stop that found sessions still open and had to leave the delegate in place for
    // them.
    if (state_ == ServerState::kClosed) delegate_.reset();
  }
}

// Returns true when the request needs nothing more from the caller, and false when the caller
// should decline it.
bool InspectorSocketServer::HandleGetRequest(int session_id,
                                             const std::string& host,
                                             const std::string& path) {
  SocketSession* session = Session(session_id);
  // Counts as handled, since there is no socket left on which to decline.
  if (session == nullptr || session->ws_socket() == nullptr) return true;
  InspectorSocket* socket = session->ws_socket();
  // With HTTP publishing off every path gets the same empty 404, so the answer does not tell
  // whether a target exists.
  if (!publish_uid_.http) {
    SendHttpResponse(socket, "", 404);
    return true;
  }
  const char* command;
  if (!MatchPathSegment(path.c_str(), "/json", &command)) return false;
  if (!delegate_) return false;
  const char* rest;
  // Both "/json" and "/json/" leave an empty command and give the list, as does "/json/list". What
  // follows the command is not looked at, so "/json/list/x" gives the list too.
  if (command[0] == '\0' || MatchPathSegment(command, "list", &rest)) {
    SendListResponse(socket, host, session);
    return true;
  }
  if (MatchPathSegment(command, "protocol", &rest)) {
    SendHttpResponse(socket, GetProtocolJson(), 200);
    return true;
  }
  if (MatchPathSegment(command, "version", &rest)) {
    Document version = {{"Browser", "vorn.js/" VORN_VERSION},
                        {"Protocol-Version", "1.1"}};
    SendHttpResponse(socket, MapToString(version), 200);
    return true;
  }
  return false;
}

void InspectorSocketServer::SendListResponse(InspectorSocket* socket,
                                             const std::string& host,
                                             SocketSession* session) {
  std::vector<Document> targets;
  for (const std::string& id : delegate_->GetTargetIds()) {
    // The Host header was checked: empty, localhost or an IP literal, with
    // a numeric port.
    std::string address_host = host;
    // A Host header already carries the name and port by which the client reached the server, so
    // it is used as it stands. Without one, the connection's local address and the listener's port
    // take its place.
    if (address_host.empty()) {
      address_host = FormatHostPort(socket->GetHost(), session->server_port());
    }
    std::string address = FormatAddress(address_host, id, false);
    Document target = {
        {"description", "vorn.js instance"},
        {"devtoolsFrontendUrl", GetFrontendURL(false, address)},
        {"devtoolsFrontendUrlCompat", GetFrontendURL(true, address)},
        {"faviconUrl", kFaviconUrl},
        {"id", id},
        {"title", delegate_->GetTargetTitle(id)},
        {"type", "vorn"},
        {"url", delegate_->GetTargetUrl(id)},
        {"webSocketDebuggerUrl", FormatAddress(address_host, id, true)},
    };
    targets.push_back(std::move(target));
  }
  SendHttpResponse(socket, MapsToString(targets), 200);
}

// For "localhost:9000/abc" the result ends in "ws=localhost:9000/abc"; compat only changes which
// page is opened.
std::string InspectorSocketServer::GetFrontendURL(bool compat,
                                                  const std::string& address) {
  std::string url = kFrontendPrefix;
  url += compat ? "inspector" : "js_app";
  url += ".html?experiments=true&v8only=true&ws=";
  url += address;
  return url;
}

// Can be tried once. A failed start destroys the delegate, so a second call would stop at the
// first check, and after a successful start the state check fails.
bool InspectorSocketServer::Start() {
  CHECK_NE(delegate_, nullptr);
  CHECK_EQ(state_, ServerState::kNew);
  // Destroyed with the delegate when the start fails.
  std::unique_ptr<SocketServerDelegate> delegate_holder;
  delegate_holder.swap(delegate_);

  addrinfo hints;
  std::memset(&hints, 0, sizeof(hints));
  hints.ai_flags = AI_NUMERICSERV;
  hints.ai_socktype = SOCK_STREAM;
  uv_getaddrinfo_t request;
  const std::string port_string = std::to_string(port_);
  // With a null callback libuv resolves the name synchronously, so the result is in request when
  // the call returns, and a request on the stack is enough.
  int error = uv_getaddrinfo(loop_, &request, nullptr, host_.c_str(),
                             port_string.c_str(), &hints);
  if (error < 0) {
    if (out_ != nullptr) {
      std::fprintf(out_, "Unable to resolve \"%s\": %s\n", host_.c_str(),
                   uv::ErrorMessage(error).c_str());
    }
    return false;
  }
  bool reachable_from_network = false;
  for (addrinfo* address = request.addrinfo; address != nullptr;
       address = address->ai_next) {
    auto server_socket =
        ServerSocketPointer(new ServerSocket(this), CloseServerSocket);
    error = server_socket->Listen(address->ai_addr, loop_);
    if (error == 0) {
      if (!IsLoopback(address->ai_addr)) reachable_from_network = true;
      server_sockets_.push_back(std::move(server_socket));
    }
  }
  uv_freeaddrinfo(request.addrinfo);

  // Sockets that failed to listen were closed through the loop above.
  if (server_sockets_.empty()) {
    // Here error is the result for the last address tried; earlier failures are not reported.
    if (out_ != nullptr) {
      std::fprintf(out_, "Starting inspector on %s:%d failed: %s\n",
                   host_.c_str(), port_, uv::ErrorMessage(error).c_str());
      std::fflush(out_);
    }
    return false;
  }
  // The delegate was out of reach while the sockets were being opened. Connections are accepted
  // only by the loop, so none can arrive before it is back in place.
  delegate_.swap(delegate_holder);
  state_ = ServerState::kRunning;
  if (reachable_from_network && out_ != nullptr) {
    // There is no authentication: whoever reaches the port runs code here.
    std::fprintf(out_,
                 "Warning: the debugger listens on %s, which other machines "
                 "can reach; anyone who connects can run code as this "
                 "process.\n",
                 host_.c_str());
  }
  PrintDebuggerReadyMessage("listening");
  return true;
}

// A second call does nothing, while a call on a server that was not started aborts. Open
// connections are left alone; TerminateConnections closes them.
void InspectorSocketServer::Stop() {
  if (state_ == ServerState::kClosed) return;
  CHECK_EQ(state_, ServerState::kRunning);
  state_ = ServerState::kClosed;
  server_sockets_.clear();
  // With sessions still open the delegate has to stay, because each attached one still needs its
  // EndSession call.
  if (connected_sessions_.empty()) delegate_.reset();
}

// Close does not change the map. Entries are removed later, from the handles' close callbacks, so
// the iteration here stays valid.
void InspectorSocketServer::TerminateConnections() {
  for (const auto& [id, session] : connected_sessions_)
    session.second->Close();
}

// Gives the real port of the first listener while there is one, and the configured port before
// Start and after Stop.
int InspectorSocketServer::Port() const {
  if (!server_sockets_.empty()) return server_sockets_[0]->port();
  return port_;
}

// Ids only count up, so an id held by an old connection's delegate is not given to a new session.
void InspectorSocketServer::Accept(int server_port,
                                   uv_stream_t* server_socket) {
  int id = next_session_id_++;
  auto session = std::make_unique<SocketSession>(this, id, server_port);
  InspectorSocket::DelegatePointer delegate =
      std::make_unique<SocketSession::Delegate>(this, id);
  // The session is recorded first: the delegate's end notice looks it up.
  SocketSession* raw = session.get();
  connected_sessions_[id] = {std::string(), std::move(session)};
  InspectorSocket::Pointer socket =
      InspectorSocket::Accept(server_socket, std::move(delegate));
  // On failure the connection's delegate has already been destroyed and has removed the entry, so
  // raw must not be used there and the erase finds nothing more to remove.
  if (socket) {
    raw->Own(std::move(socket));
  } else {
    connected_sessions_.erase(id);
  }
}

// An id that is no longer in the map is not an error; the message is dropped.
void InspectorSocketServer::Send(int session_id, std::string message) {
  SocketSession* session = Session(session_id);
  if (session != nullptr) session->Send(std::move(message));
}

// Prints one line per pair of listener and target, so two listeners and one target give two lines.
// The host is the configured one, not the resolved address, but the port is the one really bound.
void InspectorSocketServer::PrintDebuggerReadyMessage(const char* verb) {
  if (!publish_uid_.console || out_ == nullptr || !delegate_) return;
  for (const ServerSocketPointer& server_socket : server_sockets_) {
    for (const std::string& id : delegate_->GetTargetIds()) {
      std::fprintf(out_, "Debugger %s on %s\n", verb,
                   FormatWsAddress(host_, server_socket->port(), id, true)
                       .c_str());
    }
  }
  std::fprintf(out_, "For help, see: %s\n", kHelpUrl);
  std::fflush(out_);
}

}  // namespace vorn::inspector
