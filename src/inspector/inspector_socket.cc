/*
 * Runs one debugger connection on libuv, first as HTTP requests and then as WebSocket frames.
 * Bytes read from the socket gather in the holder's buffer, where the current handler parses them
 * and calls the delegate; replies go back through the handler to the same holder. The handler owns
 * the holder, and the holder owns the TCP handle and the delegate, so an upgrade passes the holder
 * from one handler to the next. To close, the handler drops the holder, libuv closes the handle,
 * and the close callback frees the delegate.
 */
#include "inspector/inspector_socket.h"

#include <parvel.h>

#include <cstring>
#include <map>
#include <optional>
#include <utility>

#include "inspector/websocket_codec.h"
#include "util.h"

namespace vorn::inspector {

// Owns what must live as long as the TCP handle. libuv needs the handle's memory until its close
// callback has run, so once the handle is initialised the holder is freed there, not when its
// Pointer is dropped.
class TcpHolder {
 public:
  // Deleter of Pointer; it only starts the close. The buffer stays valid until the loop runs
  // OnClosed, so a handler may drop its Pointer while OnData is still working on that buffer.
  static void DisconnectAndDispose(TcpHolder* holder);
  using Pointer = std::unique_ptr<TcpHolder, decltype(&DisconnectAndDispose)>;

  static Pointer Accept(uv_stream_t* server,
                        InspectorSocket::DelegatePointer delegate);
  // Takes no ownership. The ProtocolHandler constructor calls this, so after an upgrade the reads
  // reach the new handler without any change to the handle.
  void SetHandler(ProtocolHandler* handler) { handler_ = handler; }
  // Returns 0 when the write started; the bytes (head, then body) are
  // owned by the request until it completes, so a message is written from
  // where it already is.
  int WriteRaw(std::string head, std::string body, uv_write_cb write_cb);
  uv_tcp_t* tcp() { return &tcp_; }
  InspectorSocket::Delegate* delegate() { return delegate_.get(); }
  std::vector<char>& buffer() { return buffer_; }

 private:
  static TcpHolder* From(void* handle) {
    return reinterpret_cast<TcpHolder*>(handle);
  }
  static void OnClosed(uv_handle_t* handle);
  static void OnDataReceivedCb(uv_stream_t* stream, ssize_t nread,
                               const uv_buf_t* buf);
  explicit TcpHolder(InspectorSocket::DelegatePointer delegate)
      : delegate_(std::move(delegate)) {}

  // First member: the handle's address is the holder's.
  uv_tcp_t tcp_;
  InspectorSocket::DelegatePointer delegate_;
  // Null from Accept until the first handler is built. Reads are delivered by the loop, so none
  // arrives in between.
  ProtocolHandler* handler_ = nullptr;
  // Bytes received but not yet consumed. The handler erases what it has used, and the next read is
  // appended after the rest.
  std::vector<char> buffer_;
};

// Common part of the two phases. A null tcp_ means that the connection was dropped or handed to
// another handler, and methods must expect it.
class ProtocolHandler {
 public:
  ProtocolHandler(InspectorSocket* inspector, TcpHolder::Pointer tcp)
      : inspector_(inspector), tcp_(std::move(tcp)) {
    CHECK_NE(tcp_, nullptr);
    tcp_->SetHandler(this);
  }
  virtual ~ProtocolHandler() = default;

  virtual void AcceptUpgrade(const std::string& accept_key) = 0;
  virtual void OnData(std::vector<char>* data) = 0;
  virtual void OnEof() = 0;
  virtual void Write(std::string data) = 0;
  virtual void CancelHandshake() = 0;
  virtual void Shutdown() = 0;

  std::string GetHost() const;
  InspectorSocket* inspector() { return inspector_; }

 protected:
  InspectorSocket::Delegate* delegate() {
    return tcp_ ? tcp_->delegate() : nullptr;
  }
  // Gives -1 without a connection, otherwise the holder's result. On a non-zero result write_cb is
  // never run.
  int WriteRaw(std::string head, uv_write_cb write_cb,
               std::string body = std::string()) {
    if (!tcp_) return -1;
    return tcp_->WriteRaw(std::move(head), std::move(body), write_cb);
  }

  InspectorSocket* const inspector_;
  TcpHolder::Pointer tcp_;
};

namespace {

// One write in flight. Its callback sees a non-zero status when the handle
// was closed first; the handler may be gone by then, so only a successful
// write may look at it.
struct WriteRequest {
  // The buffers point into this object's own strings, and a short string may keep its characters
  // inside the object, so a request must stay where it was allocated. The this-> selects the
  // members, because the parameters of the same names have already been moved from.
  WriteRequest(ProtocolHandler* handler, std::string head, std::string body)
      : handler(handler), head(std::move(head)), body(std::move(body)) {
    req.data = this;
    bufs[0].base = this->head.data();
    bufs[0].len = this->head.size();
    bufs[1].base = this->body.data();
    bufs[1].len = this->body.size();
  }
  // An empty body is left out: an HTTP reply has all its bytes in head and uses one buffer, while
  // a text frame with a 5-byte message uses two.
  unsigned int count() const { return body.empty() ? 1 : 2; }

  static WriteRequest* From(uv_write_t* req) {
    return static_cast<WriteRequest*>(req->data);
  }
  // For writes that need no follow-up: whatever the status, it frees the request and leaves the
  // handler alone.
  static void Cleanup(uv_write_t* req, int status) { delete From(req); }

  ProtocolHandler* const handler;
  std::string head;
  std::string body;
  uv_write_t req;
  uv_buf_t bufs[2];
};

// Gives "" for a family other than IPv4 and IPv6, or when libuv cannot format the address. The
// buffer is sized for IPv6, the longer of the two forms.
std::string FormatAddress(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
    if (uv_ip6_name(in6, text, sizeof(text)) != 0) return "";
  } else if (address.ss_family == AF_INET) {
    const auto* in4 = reinterpret_cast<const sockaddr_in*>(&address);
    if (uv_ip4_name(in4, text, sizeof(text)) != 0) return "";
  } else {
    return "";
  }
  return text;
}

// Folds only A to Z, so the result does not depend on the locale. The prefix "Host" matches "hOST"
// and also "hostname", since the rest of the text is not looked at.
bool StartsWithIgnoringCase(const std::string& text, const char* prefix) {
  size_t length = std::strlen(prefix);
  if (text.size() < length) return false;
  for (size_t i = 0; i < length; i++) {
    char a = text[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The WebSocket phase.

class WsHandler : public ProtocolHandler {
 public:
  // The two pointers hold the state of the closing handshake. As set here, sending a close first
  // leads to waiting for the peer's reply, and receiving one first leads to answering it. Each of
  // these steps sets the other pointer to OnEof, so the second half of the handshake ends the
  // connection.
  WsHandler(InspectorSocket* inspector, TcpHolder::Pointer tcp)
      : ProtocolHandler(inspector, std::move(tcp)),
        on_close_sent_(&WsHandler::WaitForCloseReply),
        on_close_received_(&WsHandler::CloseFrameReceived) {}

  void AcceptUpgrade(const std::string&) override {}
  void CancelHandshake() override {}

  // Frees the handler only after Shutdown has been called. Before that the InspectorSocket still
  // owns it, and the later Shutdown finds tcp_ null and deletes it.
  void OnEof() override {
    tcp_.reset();
    if (dispose_) delete this;
  }

  void OnData(std::vector<char>* data) override {
    // Decoding stops after a close or an error: the handler may be gone.
    while (!data->empty() && tcp_) {
      DecodedFrame frame = DecodeClientFrame(data->data(), data->size());
      switch (frame.kind) {
        // The partial frame stays in the buffer. The next read is appended to it, and decoding
        // starts again from the frame's first byte.
        case FrameKind::kIncomplete:
          return;
        case FrameKind::kError:
          // May delete this handler, so the loop condition must not be tested again afterwards.
          OnEof();
          return;
        case FrameKind::kClose:
          (this->*on_close_received_)();
          return;
        case FrameKind::kText:
          // Consumed before delivery: the delegate may reach this handler
          // again and must not see the frame twice.
          data->erase(data->begin(),
                      data->begin() + static_cast<ptrdiff_t>(frame.size));
          delegate()->OnWsFrame(frame.payload);
          break;
      }
    }
  }

  void Write(std::string data) override {
    if (!tcp_) return;
    // The frame header goes before the message, which is not copied.
    std::vector<char> header = EncodeServerTextFrameHeader(data.size());
    WriteRaw(std::string(header.begin(), header.end()), WriteRequest::Cleanup,
             std::move(data));
  }

  // With a live connection the handler can outlive its InspectorSocket until the closing handshake
  // ends, so inspector_ must not be used from here on.
  void Shutdown() override {
    if (tcp_) {
      dispose_ = true;
      SendClose();
    } else {
      delete this;
    }
  }

 private:
  using Action = void (WsHandler::*)();

  // The handler is copied out and the request freed before the action runs, because the action may
  // be OnEof, which can delete the handler.
  static void OnCloseFrameWritten(uv_write_t* req, int status) {
    WriteRequest* request = WriteRequest::From(req);
    auto* handler = static_cast<WsHandler*>(request->handler);
    delete request;
    if (status == 0) (handler->*(handler->on_close_sent_))();
  }

  void WaitForCloseReply() { on_close_received_ = &WsHandler::OnEof; }

  // The peer closed first. The disconnect waits until the answering close frame is written, since
  // closing the handle earlier would cancel that write.
  void CloseFrameReceived() {
    on_close_sent_ = &WsHandler::OnEof;
    SendClose();
  }

  void SendClose() {
    WriteRaw(std::string(kCloseFrame, kCloseFrame + sizeof(kCloseFrame)),
             OnCloseFrameWritten);
  }

  Action on_close_sent_;
  Action on_close_received_;
  // Set by Shutdown: no one else owns the handler any more, so OnEof must delete it.
  bool dispose_ = false;
};

// ---------------------------------------------------------------------------
// The HTTP phase.

struct HttpEvent {
  std::string path;
  bool upgrade = false;
  bool is_get = false;
  std::string ws_key;
  std::string host;
  // False for HTTP/1.0 without "Connection: keep-alive" and for any
  // request with "Connection: close": the answer ends the connection.
  bool keep_alive = true;
  // Set when an Origin header names a host that is not allowed, or when
  // several Origin headers make it ambiguous.
  bool refused_origin = false;
};

class HttpHandler : public ProtocolHandler {
 public:
  HttpHandler(InspectorSocket* inspector, TcpHolder::Pointer tcp)
      : ProtocolHandler(inspector, std::move(tcp)) {
    parvel_settings_init(&settings_);
    settings_.on_message_begin = OnMessageBegin;
    settings_.on_url = OnPath;
    settings_.on_header_field = OnHeaderField;
    settings_.on_header_value = OnHeaderValue;
    settings_.on_message_complete = OnMessageComplete;
    parvel_init(&parser_, HTTP_REQUEST, &settings_);
    // Lets the static parser callbacks find their handler through From.
    parser_.data = this;
  }

  // The order matters: the 101 reply is queued while this handler still holds tcp_, and so goes
  // out before any frame of the new handler. SwitchProtocol then deletes this handler, so no
  // member may be touched after that call.
  void AcceptUpgrade(const std::string& accept_key) override {
    if (!tcp_) return;
    std::string reply =
        "HTTP/1.1 101 Switching Protocols\r\n"
        "Upgrade: websocket\r\n"
        "Connection: Upgrade\r\n"
        "Sec-WebSocket-Accept: ";
    reply += WebSocketAcceptValue(accept_key);
    reply += "\r\n\r\n";
    WriteRaw(std::string(reply.begin(), reply.end()),
             WriteRequest::Cleanup);
    // The new handler takes the connection; this one is shut down.
    inspector_->SwitchProtocol(new WsHandler(inspector_, std::move(tcp_)));
  }

  // A second call does nothing, so a connection gets at most one 400 reply.
  void CancelHandshake() override {
    if (declined_) return;
    declined_ = true;
    static const char kReply[] =
        "HTTP/1.0 400 Bad Request\r\n"
        "Content-Type: text/html; charset=UTF-8\r\n\r\n"
        "WebSockets request was expected\r\n";
    // The array's size includes the terminating NUL, which must not be sent, hence the minus one.
    WriteRaw(std::string(kReply, kReply + sizeof(kReply) - 1),
             ThenCloseAndReportFailure);
  }

  void OnEof() override { tcp_.reset(); }

  void OnData(std::vector<char>* data) override {
    // The 400 is already on its way. Further input is dropped, so the buffer does not grow until
    // the connection closes.
    if (declined_) {
      data->clear();
      return;
    }
    // The parser callbacks only collect finished requests in events_. The delegate is called after
    // the parser has returned, because accepting an upgrade deletes this handler together with
    // parser_.
    parvel_errno_t error = parvel_execute(&parser_, data->data(), data->size());
    // Stopping at an upgrade is not a failure: mapped to HPE_OK, it lets the collected request be
    // dispatched without a 400 at the end.
    if (error == HPE_PAUSED_UPGRADE) {
      error = HPE_OK;
      parvel_resume_after_upgrade(&parser_);
    }
    // Everything read is consumed, bytes after an upgrade request included.
    data->clear();
    // Requests completed before a bad one are still answered, then 400.
    bool failed = error != HPE_OK || oversized_;
    // Held in a local because an accepted upgrade deletes this handler during the loop, while
    // references to the event's strings are still in use by the delegate.
    std::vector<HttpEvent> events = std::move(events_);
    events_.clear();
    for (const HttpEvent& event : events) {
      if (!IsAllowedHost(event.host) || !event.is_get) {
        CancelHandshake();
        return;
      }
      if (!event.upgrade) {
        // Set before the delegate runs, because the delegate may answer from inside OnHttpGet and
        // Write chooses its callback by this flag.
        close_after_answer_ = !event.keep_alive;
        delegate()->OnHttpGet(event.host, event.path);
        // After an answer that closes, later requests go unheard.
        if (declined_ || !tcp_ || close_after_answer_) return;
        continue;
      }
      if (event.ws_key.empty() || event.refused_origin) {
        CancelHandshake();
        return;
      }
      // The delegate accepts (this handler is then replaced) or declines.
      delegate()->OnSocketUpgrade(event.host, event.path, event.ws_key);
      return;
    }
    // Reached only when no request ended the loop early. A keep-alive GET followed by a malformed
    // request in one read gets its answer first and then the 400.
    if (failed) CancelHandshake();
  }

  // When the connection is to close, the first call must carry the whole answer: it starts the
  // closing write, and later calls are dropped.
  void Write(std::string data) override {
    if (closing_) return;
    if (close_after_answer_) {
      closing_ = true;
      WriteRaw(std::move(data), ThenClose);
      return;
    }
    WriteRaw(std::move(data), WriteRequest::Cleanup);
  }

  // HTTP has no closing handshake, so the handler goes at once. If it still holds tcp_, the handle
  // is closed with it; after an upgrade tcp_ is null and the connection lives on.
  void Shutdown() override { delete this; }

 private:
  static void ThenCloseAndReportFailure(uv_write_t* req, int status) {
    WriteRequest* request = WriteRequest::From(req);
    ProtocolHandler* handler = request->handler;
    delete request;
    // Removing the handler closes the connection; the delegate's end notice
    // follows once the handle is closed.
    if (status == 0) handler->inspector()->SwitchProtocol(nullptr);
  }

  // The end of an answer the client asked to be the last.
  static void ThenClose(uv_write_t* req, int status) {
    ThenCloseAndReportFailure(req, status);
  }

  static HttpHandler* From(parvel_t* parser) {
    return static_cast<HttpHandler*>(parser->data);
  }

  // Adds up the URL, header names and header values of one request, over all their pieces. A total
  // equal to kMaxHttpRequestSize passes; one byte more sets oversized_, which stays set and makes
  // OnData decline.
  bool Count(size_t length) {
    request_size_ += length;
    if (request_size_ <= kMaxHttpRequestSize) return true;
    oversized_ = true;
    return false;
  }

  static int OnMessageBegin(parvel_t* parser) {
    From(parser)->request_size_ = 0;
    return 0;
  }

  static int OnPath(parvel_t* parser, const char* at, size_t length) {
    HttpHandler* handler = From(parser);
    if (!handler->Count(length)) return -1;
    handler->path_.append(at, length);
    return 0;
  }

  // Names can come in pieces, so they are appended; the first piece after a value starts a new
  // name. The pieces "Ho", "st", then value "localhost", then "Acc" store "localhost" under "Host"
  // and leave "Acc" as the current name.
  static int OnHeaderField(parvel_t* parser, const char* at, size_t length) {
    HttpHandler* handler = From(parser);
    if (!handler->Count(length)) return -1;
    if (handler->parsing_value_) {
      handler->parsing_value_ = false;
      handler->current_header_.clear();
    }
    handler->current_header_.append(at, length);
    return 0;
  }

  static int OnHeaderValue(parvel_t* parser, const char* at, size_t length) {
    HttpHandler* handler = From(parser);
    if (!handler->Count(length)) return -1;
    handler->parsing_value_ = true;
    handler->headers_[handler->current_header_].append(at, length);
    return 0;
  }

  // Turns the collected fields into one event, then clears them so that the next request on this
  // connection starts empty.
  static int OnMessageComplete(parvel_t* parser) {
    HttpHandler* handler = From(parser);
    HttpEvent event;
    event.path = handler->path_;
    event.upgrade = parser->upgrade != 0;
    event.is_get = parser->method == HTTP_GET;
    event.keep_alive = parvel_should_keep_alive(parser) != 0;
    event.ws_key = handler->HeaderValue("Sec-WebSocket-Key").value_or("");
    event.host = handler->HeaderValue("Host").value_or("");
    std::optional<std::string> origin = handler->HeaderValue("Origin");
    if (origin.has_value() && !IsAllowedOrigin(*origin))
      event.refused_origin = true;
    handler->events_.push_back(std::move(event));
    handler->path_.clear();
    handler->parsing_value_ = false;
    handler->headers_.clear();
    handler->current_header_.clear();
    return 0;
  }

  // The value of the header whose name starts with the wanted one, ignoring
  // case; empty when two headers match (ambiguous), nothing when none does.
  std::optional<std::string> HeaderValue(const char* wanted) const {
    std::optional<std::string> result;
    bool found = false;
    for (const auto& [name, value] : headers_) {
      if (!StartsWithIgnoringCase(name, wanted)) continue;
      // Names that differ only in case are separate keys in the map, so "Host" and "host" both
      // match and neither value is chosen.
      if (found) return std::string();
      found = true;
      result = value;
    }
    return result;
  }

  parvel_t parser_;
  parvel_settings_t settings_;
  bool parsing_value_ = false;
  bool declined_ = false;
  bool oversized_ = false;
  bool close_after_answer_ = false;
  bool closing_ = false;
  size_t request_size_ = 0;
  std::vector<HttpEvent> events_;
  std::string current_header_;
  std::map<std::string, std::string> headers_;
  std::string path_;
};

}  // namespace

// ---------------------------------------------------------------------------
// TcpHolder

TcpHolder::Pointer TcpHolder::Accept(uv_stream_t* server,
                                     InspectorSocket::DelegatePointer delegate) {
  // A holder whose handle was never initialised can simply be deleted; after uv_tcp_init succeeds
  // it must go through uv_close. That is why the two failure paths below differ.
  auto* holder = new TcpHolder(std::move(delegate));
  uv_stream_t* stream = reinterpret_cast<uv_stream_t*>(&holder->tcp_);
  int error = uv_tcp_init(server->loop, &holder->tcp_);
  if (error == 0) {
    error = uv_accept(server, stream);
    // An answer often follows an event at once; Nagle would hold the
    // second small write back until the peer's delayed ACK.
    if (error == 0) error = uv_tcp_nodelay(&holder->tcp_, 1);
    if (error == 0) {
      // The new[] in the allocation callback pairs with the delete[] in OnDataReceivedCb.
      error = uv_read_start(
          stream,
          [](uv_handle_t*, size_t suggested, uv_buf_t* buf) {
            buf->base = new char[suggested];
            buf->len = suggested;
          },
          OnDataReceivedCb);
    }
    // The delegate is destroyed here rather than in OnClosed, so its end notice comes before
    // Accept returns.
    if (error != 0) {
      // The handle was initialised: free the holder from its close callback.
      holder->delegate_.reset();
      uv_close(reinterpret_cast<uv_handle_t*>(&holder->tcp_), OnClosed);
      return Pointer(nullptr, DisconnectAndDispose);
    }
    return Pointer(holder, DisconnectAndDispose);
  }
  delete holder;
  return Pointer(nullptr, DisconnectAndDispose);
}

int TcpHolder::WriteRaw(std::string head, std::string body,
                        uv_write_cb write_cb) {
  auto* request = new WriteRequest(handler_, std::move(head), std::move(body));
  int error = uv_write(&request->req, reinterpret_cast<uv_stream_t*>(&tcp_),
                       request->bufs, request->count(), write_cb);
  // libuv does not run the callback when uv_write itself fails, so the request has to be freed
  // here.
  if (error < 0) {
    delete request;
    return 1;
  }
  return 0;
}

void TcpHolder::OnClosed(uv_handle_t* handle) {
  // Frees the buffer and the delegate: the connection's end notice.
  delete From(handle);
}

void TcpHolder::OnDataReceivedCb(uv_stream_t* stream, ssize_t nread,
                                 const uv_buf_t* buf) {
  TcpHolder* holder = From(stream);
  if (nread > 0) holder->buffer_.insert(holder->buffer_.end(), buf->base,
                                        buf->base + nread);
  // Freed at end of stream and on errors too, and before the handler runs. A read of zero bytes
  // means "nothing now" in libuv and reaches no handler.
  delete[] buf->base;
  if (nread < 0) {
    holder->handler_->OnEof();
  } else if (nread > 0) {
    holder->handler_->OnData(&holder->buffer_);
  }
}

void TcpHolder::DisconnectAndDispose(TcpHolder* holder) {
  uv_handle_t* handle = reinterpret_cast<uv_handle_t*>(&holder->tcp_);
  uv_close(handle, OnClosed);
}

// Asks the socket, not the configuration: with a listener on all interfaces this still gives the
// one local address that the client reached.
std::string ProtocolHandler::GetHost() const {
  if (!tcp_) return "";
  sockaddr_storage address;
  int length = sizeof(address);
  if (uv_tcp_getsockname(tcp_->tcp(), reinterpret_cast<sockaddr*>(&address),
                         &length) != 0)
    return "";
  return FormatAddress(address);
}

// ---------------------------------------------------------------------------
// InspectorSocket

InspectorSocket::~InspectorSocket() = default;

// Deleter of protocol_handler_. It leaves the deletion to the handler, because a WebSocket handler
// has to stay until its closing handshake is done.
void InspectorSocket::Shutdown(ProtocolHandler* handler) {
  handler->Shutdown();
}

InspectorSocket::Pointer InspectorSocket::Accept(uv_stream_t* server,
                                                 DelegatePointer delegate) {
  TcpHolder::Pointer tcp = TcpHolder::Accept(server, std::move(delegate));
  if (!tcp) return nullptr;
  Pointer inspector(new InspectorSocket());
  // The handler keeps a raw pointer to the InspectorSocket, which therefore has to stay at this
  // address; it is held by pointer and cannot be copied.
  inspector->SwitchProtocol(new HttpHandler(inspector.get(), std::move(tcp)));
  return inspector;
}

void InspectorSocket::AcceptUpgrade(const std::string& accept_key) {
  if (protocol_handler_) protocol_handler_->AcceptUpgrade(accept_key);
}

void InspectorSocket::CancelHandshake() {
  if (protocol_handler_) protocol_handler_->CancelHandshake();
}

void InspectorSocket::Write(const char* data, size_t length) {
  if (protocol_handler_)
    protocol_handler_->Write(std::string(data, length));
}

void InspectorSocket::Write(std::string message) {
  if (protocol_handler_) protocol_handler_->Write(std::move(message));
}

// The new handler is stored before the old one is shut down. With null the old handler still gets
// its Shutdown, and later calls on this object do nothing.
void InspectorSocket::SwitchProtocol(ProtocolHandler* handler) {
  protocol_handler_.reset(handler);
}

std::string InspectorSocket::GetHost() {
  return protocol_handler_ ? protocol_handler_->GetHost() : "";
}

}  // namespace vorn::inspector
