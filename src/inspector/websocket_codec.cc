/*
 * Decides which Host and Origin values are accepted, computes the handshake reply, and converts
 * between WebSocket frames and plain text. The functions keep no state between calls.
 * DecodeClientFrame looks at the start of a buffer that may hold only part of a frame, and its
 * result tells the caller whether to wait, give up, or consume a number of bytes.
 */
#include "inspector/websocket_codec.h"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <uv.h>

#include <cstring>

namespace vorn::inspector {

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The five-digit limit keeps value at 99999 or less, so it cannot overflow. "65535" passes,
// "65536" does not; leading zeros are accepted.
bool IsValidPort(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= 65535;
}

bool IsIpLiteral(std::string_view host) {
  // uv_inet_pton reads a C string and would stop at a NUL, judging only the part before it.
  if (host.find('\0') != std::string_view::npos) return false;
  if (host.size() >= 4 && host.front() == '[' && host.back() == ']') {
    std::string inner(host.substr(1, host.size() - 2));
    // An IPv6 address in text form has at most 45 characters. Zone suffixes, as in fe80::1%eth0,
    // are refused.
    if (inner.size() >= 46 || inner.find('%') != std::string::npos)
      return false;
    unsigned char address[16];
    if (uv_inet_pton(AF_INET6, inner.c_str(), address) != 0) return false;
    static const unsigned char kZero[16] = {};
    // Refuses the unspecified address, "::" in any spelling; the IPv4 branch likewise refuses
    // everything starting with 0, such as 0.0.0.0.
    return std::memcmp(address, kZero, sizeof(address)) != 0;
  }
  std::string text(host);
  unsigned char address[4];
  // libuv accepts dotted decimal only: 127.1 and 0x7f.0.0.1 are refused.
  if (uv_inet_pton(AF_INET, text.c_str(), address) != 0) return false;
  return address[0] != 0;
}

}  // namespace

bool IsAllowedHost(std::string_view host) {
  size_t colon = host.rfind(':');
  size_t bracket = host.rfind(']');
  // A colon starts a port only if it comes after any closing bracket. In "[::1]:9229" the last
  // colon is at 5 and the bracket at 4, so the port is cut off; in "[::1]" the colon at 2 belongs
  // to the address.
  if (colon != std::string_view::npos &&
      (bracket == std::string_view::npos || bracket < colon)) {
    if (!IsValidPort(host.substr(colon + 1))) return false;
    host = host.substr(0, colon);
  }
  if (host.empty()) return true;
  if (EqualsIgnoringCase(host, "localhost")) return true;
  return IsIpLiteral(host);
}

bool IsAllowedOrigin(std::string_view origin) {
  size_t scheme_end = origin.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return false;
  // The browser's own debugger front end: no web page can claim this
  // scheme, the browser sets it for its built-in pages only.
  if (EqualsIgnoringCase(origin.substr(0, scheme_end), "devtools")) return true;
  std::string_view authority = origin.substr(scheme_end + 3);
  size_t slash = authority.find('/');
  if (slash != std::string_view::npos) authority = authority.substr(0, slash);
  // Credentials in an origin are not valid and would hide the host.
  if (authority.empty() || authority.find('@') != std::string_view::npos)
    return false;
  return IsAllowedHost(authority);
}

// The Sec-WebSocket-Accept value of RFC 6455: base64 of the SHA-1 of the key followed by the
// protocol's fixed GUID.
std::string WebSocketAcceptValue(std::string_view key) {
  static const char kGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  std::string input(key);
  input += kGuid;
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(),
       digest);
  // For 20 digest bytes this is 4 * 7 + 1 = 29: 28 characters and the NUL that EVP_EncodeBlock
  // appends but does not count in length.
  unsigned char encoded[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
  int length = EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
  return std::string(reinterpret_cast<char*>(encoded), length);
}

// Incomplete input returns the frame as constructed, with kind and size untouched, so the caller
// can retry with more bytes. size is set only for a complete frame and covers header, mask and
// payload.
DecodedFrame DecodeClientFrame(const char* data, size_t length,
                               uint64_t max_payload) {
  DecodedFrame frame;
  if (length < 2) return frame;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  unsigned char first = bytes[0], second = bytes[1];
  // FIN set, no reserved bit: no fragments and no extension (none is
  // negotiated, so a compressed frame is an error too).
  if ((first & 0x80) == 0 || (first & 0x70) != 0) {
    frame.kind = FrameKind::kError;
    return frame;
  }
  unsigned opcode = first & 0x0f;
  // Only text (1) and close (8) are handled; binary, ping, pong and continuation frames are
  // errors.
  if (opcode != 1 && opcode != 8) {
    frame.kind = FrameKind::kError;
    return frame;
  }
  // Client frames must be masked (RFC 6455 section 5.1).
  if ((second & 0x80) == 0) {
    frame.kind = FrameKind::kError;
    return frame;
  }
  uint64_t payload_length = second & 0x7f;
  size_t header = 2;
  // 126 and 127 are markers for a 16-bit or 64-bit length that follows, high byte first: 126, 01,
  // 00 means 256.
  if (payload_length == 126) {
    if (length < 4) return frame;
    payload_length = (uint64_t{bytes[2]} << 8) | bytes[3];
    header = 4;
  } else if (payload_length == 127) {
    if (length < 10) return frame;
    payload_length = 0;
    for (int i = 2; i < 10; i++) payload_length = (payload_length << 8) | bytes[i];
    header = 10;
    if (payload_length >> 63) {
      frame.kind = FrameKind::kError;
      return frame;
    }
  }
  // Refused on the header alone: nothing of an oversized payload is kept.
  if (payload_length > max_payload) {
    frame.kind = FrameKind::kError;
    return frame;
  }
  // The length is below 2^63 by now, so the sum cannot wrap. A 5-byte payload gives 2 + 4 + 5 =
  // 11.
  uint64_t total = header + 4 + payload_length;
  if (length < total) return frame;
  const unsigned char* mask = bytes + header;
  const unsigned char* payload = mask + 4;
  if (opcode == 8) {
    frame.kind = FrameKind::kClose;
    // The close payload is not decoded, but it is counted so that the caller can skip it.
    frame.size = total;
    return frame;
  }
  frame.payload.resize(payload_length);
  for (uint64_t i = 0; i < payload_length; i++)
    frame.payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
  frame.kind = FrameKind::kText;
  frame.size = total;
  return frame;
}

std::vector<char> EncodeServerTextFrame(const char* data, size_t length) {
  std::vector<char> frame = EncodeServerTextFrameHeader(length);
  frame.insert(frame.end(), data, data + length);
  return frame;
}

std::vector<char> EncodeServerTextFrameHeader(size_t length) {
  std::vector<char> frame;
  // The longest header is 2 + 8 bytes.
  frame.reserve(10);
  frame.push_back('\x81');
  // The shortest form that fits is used: 125 takes one length byte, 300 becomes 126, 01, 2c, and
  // 65536 needs the 64-bit form. The mask bit stays clear, as servers must not mask.
  if (length <= 125) {
    frame.push_back(static_cast<char>(length));
  } else if (length <= 0xffff) {
    frame.push_back(126);
    frame.push_back(static_cast<char>((length >> 8) & 0xff));
    frame.push_back(static_cast<char>(length & 0xff));
  } else {
    frame.push_back(127);
    for (int shift = 56; shift >= 0; shift -= 8)
      frame.push_back(static_cast<char>((uint64_t{length} >> shift) & 0xff));
  }
  return frame;
}

}  // namespace vorn::inspector
