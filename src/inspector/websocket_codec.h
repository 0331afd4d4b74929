// The byte-level rules of the debugger's HTTP handshake and WebSocket
// framing, free of sockets so that they can be tested on their own: which
// Host and Origin values are accepted, the upgrade's accept value, and the
// decoding of client frames and encoding of server frames.
#ifndef SRC_INSPECTOR_WEBSOCKET_CODEC_H_
#define SRC_INSPECTOR_WEBSOCKET_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::inspector {

// The largest message a peer may send; a frame that declares more drops
// the connection before any of its payload is buffered.
inline constexpr uint64_t kMaxWsMessageSize = 100u * 1024 * 1024;
// The most request-line and header bytes one HTTP request may carry.
inline constexpr size_t kMaxHttpRequestSize = 64 * 1024;

// Whether a Host header value names this machine: empty, "localhost" or an
// IP address literal, with an optional port of 1 to 5 digits (at most
// 65535). Host names other than localhost are refused so that a web page
// cannot reach the debugger through a DNS name that it controls.
bool IsAllowedHost(std::string_view host);

// Whether an Origin header value ("scheme://host[:port]") names a host that
// IsAllowedHost accepts. Browsers send Origin; a page on another site must
// not open a debugging session.
bool IsAllowedOrigin(std::string_view origin);

// Base64 of the SHA-1 digest of the key and the WebSocket GUID (28
// characters).
std::string WebSocketAcceptValue(std::string_view key);

enum class FrameKind { kIncomplete, kText, kClose, kError };

struct DecodedFrame {
  FrameKind kind = FrameKind::kIncomplete;
  // Bytes the frame takes at the front of the buffer (text frames only).
  uint64_t size = 0;
  std::vector<char> payload;
};

// Decodes the client frame at the front of data. Only whole, final, masked
// text and close frames are accepted; anything else, or a declared payload
// above max_payload, is an error.
DecodedFrame DecodeClientFrame(const char* data, size_t length,
                               uint64_t max_payload = kMaxWsMessageSize);

// One unmasked, final text frame carrying the payload.
std::vector<char> EncodeServerTextFrame(const char* data, size_t length);
// The header of a text frame whose payload of `length` bytes follows.
std::vector<char> EncodeServerTextFrameHeader(size_t length);

// The server's close frame: FIN, close opcode, empty payload.
inline constexpr char kCloseFrame[] = {'\x88', '\x00'};

}  // namespace vorn::inspector

#endif  // SRC_INSPECTOR_WEBSOCKET_CODEC_H_
