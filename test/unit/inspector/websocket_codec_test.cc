/*
 * Checks the pieces a debugger connection passes through: the Host and Origin checks, the
 * handshake reply, and the decoding and encoding of WebSocket frames. Client frames are built by a
 * helper that masks the payload, then decoded whole, cut short, back to back or with a faulty
 * header. The decoder works on a plain buffer and reports how many bytes a frame took, so a caller
 * can move on to the next one. Its result separates input that needs more bytes from input that is
 * refused.
 */
#include "inspector/websocket_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::inspector {
namespace {

TEST(InspectorHost, AllowedAndRefusedHosts) {
  struct Case {
    const char* host;
    bool allowed;
  } cases[] = {
      {"", true},
      {"localhost", true},
      {"LOCALHOST:9229", true},
      {"127.0.0.1:9229", true},
      {"127.0.0.1", true},
      {"[::1]:9229", true},
      {"[::1]", true},
      {":9229", true},
      {"192.168.1.20:1", true},
      {"localhost:65535", true},
      // Names a page's DNS could point here.
      {"example.com", false},
      {"localhost.example.com", false},
      {"0.0.0.0", false},
      {"0.0.0.0:9229", false},
      {"[::]", false},
      {"[::]:9229", false},
      {"127.1", false},
      {"0x7f.0.0.1", false},
      {"::1", false},
      {"[fe80::1%eth0]", false},
      // The port part must be 1 to 5 digits, a real port.
      {"localhost:", false},
      {"localhost:92a9", false},
      {"localhost:123456", false},
      {"localhost:65536", false},
      {"127.0.0.1:9229/evil", false},
      {"localhost:9229@evil.com", false},
      {"[::1]:", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsAllowedHost(c.host), c.allowed) << '"' << c.host << '"';
  // The view is ten bytes long and so includes the NUL after the nine characters of the address. A
  // C string would end before it and be accepted.
  EXPECT_FALSE(IsAllowedHost(std::string_view("127.0.0.1\0", 10)));
}

// An origin needs a scheme and a host, so the empty string, which passes as a host, is refused
// here. The devtools scheme is matched as a whole and in any case.
TEST(InspectorHost, AllowedAndRefusedOrigins) {
  struct Case {
    const char* origin;
    bool allowed;
  } cases[] = {
      {"http://localhost:9229", true},
      {"http://127.0.0.1", true},
      {"https://[::1]:8080", true},
      {"http://LOCALHOST", true},
      {"http://evil.example", false},
      {"http://localhost.evil.example", false},
      {"null", false},
      {"", false},
      {"localhost", false},
      {"://localhost", false},
      {"http://", false},
      {"http://user@localhost", false},
      {"http://0.0.0.0:9229", false},
      // The browser's built-in front end.
      {"devtools://devtools", true},
      {"DevTools://devtools/bundled", true},
      {"devtools-x://devtools", false},
      {"extension://devtools", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsAllowedOrigin(c.origin), c.allowed) << '"' << c.origin << '"';
}

TEST(InspectorWebSocket, AcceptValueOfTheStandardsExample) {
  // The client computes this value too and fails the handshake on a mismatch, so it must match
  // character for character.
  EXPECT_EQ(WebSocketAcceptValue("dGhlIHNhbXBsZSBub25jZQ=="),
            "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

// A masked client frame with the given first byte and payload.
std::vector<char> ClientFrame(unsigned char first, const std::string& payload,
                              bool masked = true) {
  std::vector<char> frame;
  frame.push_back(static_cast<char>(first));
  // The top bit of the second byte says whether a mask follows. The low seven bits hold the length
  // or one of the markers 126 and 127.
  unsigned char mask_bit = masked ? 0x80 : 0;
  size_t length = payload.size();
  if (length <= 125) {
    frame.push_back(static_cast<char>(mask_bit | length));
  } else if (length <= 0xffff) {
    frame.push_back(static_cast<char>(mask_bit | 126));
    // Marker 126 is followed by the length in two bytes, high byte first: 200 becomes 0x00 0xc8.
    frame.push_back(static_cast<char>(length >> 8));
    frame.push_back(static_cast<char>(length & 0xff));
  } else {
    frame.push_back(static_cast<char>(mask_bit | 127));
    // Marker 127 is followed by eight bytes, high byte first. The length is widened to 64 bits
    // because shifting a 32-bit value by 56 would be undefined.
    for (int shift = 56; shift >= 0; shift -= 8)
      frame.push_back(static_cast<char>((uint64_t{length} >> shift) & 0xff));
  }
  const char mask[4] = {0x12, 0x34, 0x56, 0x78};
  if (masked) frame.insert(frame.end(), mask, mask + 4);
  // The four mask bytes repeat over the payload. XOR undoes itself, so the decoder recovers the
  // text with the same step.
  for (size_t i = 0; i < length; i++)
    frame.push_back(masked ? static_cast<char>(payload[i] ^ mask[i % 4])
                           : payload[i]);
  return frame;
}

TEST(InspectorWebSocket, DecodesWholeFramesOnly) {
  // The lengths lie on both sides of the points where the length field grows, at 126 and 65536.
  for (size_t length : {0u, 5u, 125u, 126u, 65535u, 65536u, 70000u}) {
    std::string payload(length, 'x');
    for (size_t i = 0; i < length; i++) payload[i] = static_cast<char>('a' + i % 26);
    std::vector<char> frame = ClientFrame(0x81, payload);
    // Every prefix is incomplete; the whole frame decodes once.
    for (size_t cut : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{9},
                       frame.size() / 2, frame.size() - 1}) {
      // An empty payload makes a frame of only 6 bytes (2 of header, 4 of mask), so a cut at 9
      // would not be a prefix.
      if (cut >= frame.size()) continue;
      EXPECT_EQ(DecodeClientFrame(frame.data(), cut).kind,
                FrameKind::kIncomplete)
          << length << " cut at " << cut;
    }
    DecodedFrame decoded = DecodeClientFrame(frame.data(), frame.size());
    ASSERT_EQ(decoded.kind, FrameKind::kText) << length;
    // The size covers header, mask and payload, which is what a caller must skip to reach the next
    // frame.
    EXPECT_EQ(decoded.size, frame.size());
    EXPECT_EQ(std::string(decoded.payload.begin(), decoded.payload.end()),
              payload);
  }
}

TEST(InspectorWebSocket, TwoFramesInOneBufferDecodeInOrder) {
  std::vector<char> buffer = ClientFrame(0x81, "first");
  std::vector<char> second = ClientFrame(0x81, "second");
  buffer.insert(buffer.end(), second.begin(), second.end());
  DecodedFrame one = DecodeClientFrame(buffer.data(), buffer.size());
  ASSERT_EQ(one.kind, FrameKind::kText);
  EXPECT_EQ(std::string(one.payload.begin(), one.payload.end()), "first");
  // Starts right behind the first frame. A wrong size from the first call would make this one read
  // from the middle of a frame.
  DecodedFrame two = DecodeClientFrame(buffer.data() + one.size,
                                       buffer.size() - one.size);
  ASSERT_EQ(two.kind, FrameKind::kText);
  EXPECT_EQ(std::string(two.payload.begin(), two.payload.end()), "second");
}

// A first byte of 0x81, a final text frame, is the one form that yields text. Close gets its own
// kind, with or without a status, and the other opcodes, fragments, reserved bits and unmasked
// frames are errors.
TEST(InspectorWebSocket, RefusedFrames) {
  struct Case {
    const char* name;
    std::vector<char> bytes;
    FrameKind kind;
  } cases[] = {
      {"close", ClientFrame(0x88, ""), FrameKind::kClose},
      {"close with status", ClientFrame(0x88, "\x03\xe8"), FrameKind::kClose},
      {"no FIN (fragment)", ClientFrame(0x01, "abc"), FrameKind::kError},
      {"continuation", ClientFrame(0x80, "abc"), FrameKind::kError},
      {"RSV1 (compressed)", ClientFrame(0xc1, "abc"), FrameKind::kError},
      {"RSV2", ClientFrame(0xa1, "abc"), FrameKind::kError},
      {"RSV3", ClientFrame(0x91, "abc"), FrameKind::kError},
      {"binary", ClientFrame(0x82, "abc"), FrameKind::kError},
      {"ping", ClientFrame(0x89, ""), FrameKind::kError},
      {"pong", ClientFrame(0x8a, ""), FrameKind::kError},
      {"reserved opcode", ClientFrame(0x83, ""), FrameKind::kError},
      {"unmasked", ClientFrame(0x81, "abc", false), FrameKind::kError},
      // RSV1 is refused before the frame is whole.
      {"RSV1 header only", {'\xc1', '\x85'}, FrameKind::kError},
      {"64-bit length, top bit set",
       {'\x81', '\xff', '\x80', 0, 0, 0, 0, 0, 0, 5}, FrameKind::kError},
      // Refused on the header alone, without waiting for 8 EiB.
      {"64-bit length above the cap",
       {'\x81', '\xff', 0, 0, 0, 0, '\x7f', '\xff', '\xff', '\xff'},
       FrameKind::kError},
      {"largest 64-bit length",
       {'\x81', '\xff', '\x7f', '\xff', '\xff', '\xff', '\xff', '\xff', '\xff',
        '\xff'},
       FrameKind::kError},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeClientFrame(c.bytes.data(), c.bytes.size()).kind, c.kind)
        << c.name;
  }
}

TEST(InspectorWebSocket, CapAppliesToTheDeclaredLength) {
  std::vector<char> frame = ClientFrame(0x81, std::string(200, 'x'));
  // Only the 4 header bytes are given, so the declared length of 200 alone must trigger the error
  // instead of kIncomplete.
  EXPECT_EQ(DecodeClientFrame(frame.data(), 4, 199).kind, FrameKind::kError);
  // The cap is inclusive: a payload of exactly 200 bytes passes a cap of 200.
  EXPECT_EQ(DecodeClientFrame(frame.data(), frame.size(), 200).kind,
            FrameKind::kText);
  // A frame over 4 GiB declared by a 64-bit length: refused, not truncated
  // to 32 bits.
  std::vector<char> huge = {'\x81', '\xff', 0, 0, 0, 1, 0, 0, 0, 5};
  // The low 32 bits of the declared length are 5. Cut down to those, the frame would look merely
  // incomplete.
  EXPECT_EQ(DecodeClientFrame(huge.data(), huge.size()).kind,
            FrameKind::kError);
}

TEST(InspectorWebSocket, EncodesServerFrameLengths) {
  struct Case {
    size_t length;
    // Server frames carry no mask, so the second byte holds only the length or its marker. 70000
    // is 0x11170, which gives the final bytes 1, 0x11, 0x70.
    std::vector<unsigned char> header;
  } cases[] = {
      {0, {0x81, 0}},
      {125, {0x81, 125}},
      {126, {0x81, 126, 0, 126}},
      {65535, {0x81, 126, 0xff, 0xff}},
      {65536, {0x81, 127, 0, 0, 0, 0, 0, 1, 0, 0}},
      {70000, {0x81, 127, 0, 0, 0, 0, 0, 1, 0x11, 0x70}},
  };
  for (const Case& c : cases) {
    std::string payload(c.length, 'p');
    std::vector<char> frame = EncodeServerTextFrame(payload.data(), c.length);
    // Stops the test on a wrong size, since the loop below indexes the header bytes without a
    // check.
    ASSERT_EQ(frame.size(), c.header.size() + c.length) << c.length;
    for (size_t i = 0; i < c.header.size(); i++)
      EXPECT_EQ(static_cast<unsigned char>(frame[i]), c.header[i])
          << c.length << " byte " << i;
  }
}

}  // namespace
}  // namespace vorn::inspector
