/*
 * Walks the bytes of a TLS record by offset and reports what it finds through a callback. Start
 * arms an ended parser, and Parse is then called with a growing buffer until the whole record is
 * there. The parser then pauses, calls back and ignores further data until End. The reported
 * pointers point into the caller's buffer, so they last no longer than it does.
 */
#include "crypto/crypto_clienthello.h"

namespace vorn::crypto {

namespace {
constexpr uint8_t kClientHello = 1;
constexpr uint16_t kServerNameExtension = 0;
constexpr uint16_t kTicketExtension = 35;
constexpr uint8_t kHostNameType = 0;

uint16_t ReadUint16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
}  // namespace

void ClientHelloParser::Start(OnHelloCallback onhello, OnEndCallback onend,
                              void* arg) {
  // A parse still under way keeps its callbacks and state; End has to come before a new Start.
  if (!IsEnded()) return;
  frame_len_ = 0;
  body_offset_ = 0;
  session_size_ = 0;
  session_id_ = nullptr;
  servername_ = nullptr;
  servername_size_ = 0;
  tls_ticket_ = nullptr;
  tls_ticket_size_ = 0xFFFF;
  onhello_cb_ = onhello;
  onend_cb_ = onend;
  cb_arg_ = arg;
  state_ = kWaiting;
}

void ClientHelloParser::End() {
  if (state_ == kEnded) return;
  state_ = kEnded;
  if (onend_cb_ != nullptr) {
    // Cleared before the call, because the callback may call Start again and clearing afterwards
    // would wipe the newly set callback.
    OnEndCallback cb = onend_cb_;
    onend_cb_ = nullptr;
    cb(cb_arg_);
  }
}

void ClientHelloParser::Parse(const uint8_t* data, size_t available) {
  switch (state_) {
    case kWaiting:
      if (!ParseRecordHeader(data, available)) break;
      [[fallthrough]];
    // A later call with more data enters here directly, using the length and offset kept from the
    // header.
    case kRecordHeader:
      ParseHeader(data, available);
      break;
    case kPaused:
    case kEnded:
      break;
  }
}

bool ClientHelloParser::ParseRecordHeader(const uint8_t* data,
                                          size_t available) {
  // Too few bytes leave the state at kWaiting, so the next call tries again.
  if (available < 5) return false;
  // change_cipher_spec, alert, handshake or application_data.
  if ((data[0] & ~3) == 20) {
    frame_len_ = ReadUint16(data + 3);
    state_ = kRecordHeader;
    body_offset_ = 5;
    if (frame_len_ > kMaxTLSFrameLen) {
      End();
      return false;
    }
    return true;
  }
  End();
  return false;
}

void ClientHelloParser::ParseHeader(const uint8_t* data, size_t available) {
  if (frame_len_ <= 5) return End();
  // An incomplete record is not an error: the state stays kRecordHeader until more bytes come.
  if (body_offset_ + frame_len_ > available) return;
  const uint8_t* body = data + body_offset_;
  // Client version 3.1 to 3.3 follows the 4-byte handshake header.
  if (body[4] != 3 || body[5] < 1 || body[5] > 3) return End();
  if (body[0] == kClientHello) {
    if (IsEnded()) return;
    if (state_ != kRecordHeader) return End();
    if (!ParseTLSClientHello(data, available)) return End();
    if (session_size_ > kMaxSessionSize) return End();
    if (session_id_ == nullptr ||
        session_id_ + session_size_ > data + available) {
      return End();
    }
  }
  // Set before the callback, which may call End; setting it afterwards would overwrite kEnded.
  state_ = kPaused;
  ClientHello hello;
  hello.session_size = static_cast<uint8_t>(session_size_);
  hello.session_id = session_id_;
  // A ticket extension of length 0 carries no ticket and does not count as one.
  hello.has_ticket = tls_ticket_ != nullptr && tls_ticket_size_ != 0;
  hello.servername_size = static_cast<uint8_t>(servername_size_);
  hello.servername = servername_;
  onhello_cb_(cb_arg_, hello);
}

void ClientHelloParser::ParseExtension(uint16_t type, const uint8_t* data,
                                       size_t length) {
  if (type == kTicketExtension) {
    tls_ticket_size_ = static_cast<uint16_t>(length);
    tls_ticket_ = data + length;
    return;
  }
  if (type != kServerNameExtension || length < 2) return;
  size_t list_length = ReadUint16(data);
  if (list_length == 0 || list_length + 2 > length) return;
  // For an 11-byte name the list length is 14 and the extension 16 bytes: the name starts at
  // offset 5 and ends at 16. If several names are listed, the last one read wins.
  for (size_t offset = 2; offset < list_length + 2;) {
    if (offset + 3 > length) break;
    if (data[offset] != kHostNameType) break;
    size_t name_length = ReadUint16(data + offset + 1);
    offset += 3;
    if (offset + name_length > length) break;
    servername_ = data + offset;
    servername_size_ = static_cast<uint16_t>(name_length);
    offset += name_length;
  }
}

bool ClientHelloParser::ParseTLSClientHello(const uint8_t* data,
                                            size_t available) {
  const size_t b = body_offset_;
  // Handshake header (4), version (2), random (32), then the id length.
  if (b + 40 > available) return false;
  session_size_ = data[b + 38];
  session_id_ = data + b + 39;
  size_t c = b + 39 + session_size_;
  if (c + 1 >= available) return false;
  // With b = 5, an empty session id and one cipher suite, c is 44 and m is 48; one compression
  // method then puts e at 50.
  size_t m = c + 2 + ReadUint16(data + c);
  if (m >= available) return false;
  size_t e = m + 1 + data[m];
  if (e > available) return false;
  // A hello may end here, without extensions.
  if (e == available) return true;
  // The extension list's own length is skipped, not trusted.
  size_t pos = e + 2;
  if (pos > available) return false;
  while (pos < available) {
    if (pos + 4 > available) return false;
    uint16_t type = ReadUint16(data + pos);
    size_t length = ReadUint16(data + pos + 2);
    pos += 4;
    if (pos + length > available) return false;
    ParseExtension(type, data + pos, length);
    pos += length;
  }
  return true;
}

}  // namespace vorn::crypto
