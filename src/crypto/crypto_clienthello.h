// Reads the session id, server name and ticket flag out of the first
// ClientHello a TLS server receives, before OpenSSL sees it, so a server
// script can look a session up first. It never changes or consumes bytes:
// anything it does not understand just ends it, and OpenSSL judges.
#ifndef SRC_CRYPTO_CRYPTO_CLIENTHELLO_H_
#define SRC_CRYPTO_CRYPTO_CLIENTHELLO_H_

#include <cstddef>
#include <cstdint>

namespace vorn::crypto {

class ClientHelloParser {
 public:
  struct ClientHello {
    uint8_t session_size;
    const uint8_t* session_id;
    bool has_ticket;
    uint8_t servername_size;
    const uint8_t* servername;
  };
  using OnHelloCallback = void (*)(void* arg, const ClientHello& hello);
  using OnEndCallback = void (*)(void* arg);

  void Start(OnHelloCallback onhello, OnEndCallback onend, void* arg);
  void End();
  bool IsEnded() const { return state_ == kEnded; }
  bool IsPaused() const { return state_ == kPaused; }
  // Always the bytes received so far, from the first one on.
  void Parse(const uint8_t* data, size_t available);

 private:
  enum ParseState { kWaiting, kRecordHeader, kPaused, kEnded };
  static constexpr size_t kMaxTLSFrameLen = 16 * 1024 + 4;
  static constexpr size_t kMaxSessionSize = 32;

  bool ParseRecordHeader(const uint8_t* data, size_t available);
  void ParseHeader(const uint8_t* data, size_t available);
  bool ParseTLSClientHello(const uint8_t* data, size_t available);
  void ParseExtension(uint16_t type, const uint8_t* data, size_t length);

  ParseState state_ = kEnded;
  OnHelloCallback onhello_cb_ = nullptr;
  OnEndCallback onend_cb_ = nullptr;
  void* cb_arg_ = nullptr;
  size_t frame_len_ = 0;
  size_t body_offset_ = 0;
  size_t session_size_ = 0;
  const uint8_t* session_id_ = nullptr;
  uint16_t servername_size_ = 0;
  const uint8_t* servername_ = nullptr;
  uint16_t tls_ticket_size_ = 0xFFFF;
  const uint8_t* tls_ticket_ = nullptr;
};

}  // namespace vorn::crypto

#endif  // SRC_CRYPTO_CRYPTO_CLIENTHELLO_H_
