// halvex transcoding: validation and conversion between Latin-1, UTF-8 and
// UTF-16, base64 encoding and strict base64 decoding. Scalar code, written
// for correctness first; the string codec sits on top of it.
//
// UTF-16 text is handled as uint16_t code units in host (little-endian)
// order. "Latin-1" means one byte per code point U+0000..U+00FF.
#ifndef HALVEX_TRANSCODE_H_
#define HALVEX_TRANSCODE_H_

#include <cstddef>
#include <cstdint>

namespace halvex {

enum class TranscodeError {
  kSuccess,
  kHeaderBits,          // a byte that cannot start or continue a sequence
  kTooShort,            // a lead byte without enough continuation bytes
  kTooLong,             // a continuation byte where a lead byte was due
  kOverlong,            // a code point encoded in more bytes than needed
  kTooLarge,            // above U+10FFFF, or above U+00FF for Latin-1 output
  kSurrogate,           // an encoded or lone surrogate
  kInvalidBase64Character,
  kBase64InputRemainder,  // one base64 digit left over in the last group
  kOutputBufferTooSmall,
};

// On success `count` is the number of units written (or validated); on
// failure it is the input position where the fault starts.
struct TranscodeResult {
  TranscodeError error;
  size_t count;
  bool ok() const { return error == TranscodeError::kSuccess; }
};

// --- Validation ---
bool ValidateAscii(const char* data, size_t length);
TranscodeResult ValidateAsciiWithErrors(const char* data, size_t length);
bool ValidateUtf8(const char* data, size_t length);
TranscodeResult ValidateUtf8WithErrors(const char* data, size_t length);
// Well-formed UTF-16: every surrogate is part of a pair.
bool ValidateUtf16(const uint16_t* data, size_t length);
TranscodeResult ValidateUtf16WithErrors(const uint16_t* data, size_t length);

// --- Length counts ---
size_t Utf8LengthFromLatin1(const char* data, size_t length);
// Exact size of ConvertUtf16ToUtf8's output: a lone surrogate counts as the
// three bytes of U+FFFD that replace it.
size_t Utf8LengthFromUtf16(const uint16_t* data, size_t length);
// For valid UTF-8: the number of UTF-16 units it decodes to.
size_t Utf16LengthFromUtf8(const char* data, size_t length);

// --- Conversions ---
// dst holds at least Utf8LengthFromLatin1(src, length) bytes. Returns bytes
// written.
size_t ConvertLatin1ToUtf8(const char* src, size_t length, char* dst);
// Writes whole characters only, never more than dst_length bytes; a
// character that does not fit ends the output. Returns bytes written.
size_t ConvertLatin1ToUtf8Safe(const char* src, size_t length, char* dst,
                               size_t dst_length);
// dst holds at least `length` bytes. Fails on invalid UTF-8 and on any code
// point above U+00FF (kTooLarge).
TranscodeResult ConvertUtf8ToLatin1WithErrors(const char* src, size_t length,
                                              char* dst);
// dst holds at least `length` units. Fails on invalid UTF-8.
TranscodeResult ConvertUtf8ToUtf16WithErrors(const char* src, size_t length,
                                             uint16_t* dst);
// src must be valid UTF-8; dst holds Utf16LengthFromUtf8(src, length) units.
size_t ConvertValidUtf8ToUtf16(const char* src, size_t length, uint16_t* dst);
// Lone surrogates become U+FFFD (EF BF BD). dst holds at least
// Utf8LengthFromUtf16(src, length) bytes. Returns bytes written.
size_t ConvertUtf16ToUtf8(const uint16_t* src, size_t length, char* dst);
// As above, but whole characters only and never more than dst_length bytes.
size_t ConvertUtf16ToUtf8Safe(const uint16_t* src, size_t length, char* dst,
                              size_t dst_length);

// --- Base64 ---
enum Base64Options : int {
  kBase64Default = 0,  // RFC 4648 section 4, '=' padding on output
  kBase64Url = 1,      // RFC 4648 section 5, no padding on output
};

size_t Base64LengthFromBinary(size_t length, Base64Options options);
// dst holds Base64LengthFromBinary(length, options) bytes. Returns the
// number written.
size_t BinaryToBase64(const char* src, size_t length, char* dst,
                      Base64Options options);

// Strict, forgiving-base64 decoding of one alphabet (chosen by options):
// ASCII whitespace is skipped, up to two '=' may end the text, a final
// group of two or three digits is accepted without padding and its unused
// bits are ignored. Anything else fails with the input position. Writes at
// most dst_length bytes; dst_length is set to the number written.
TranscodeResult Base64ToBinarySafe(const char* src, size_t length, char* dst,
                                   size_t& dst_length, Base64Options options);
TranscodeResult Base64ToBinarySafe(const uint16_t* src, size_t length,
                                   char* dst, size_t& dst_length,
                                   Base64Options options);

}  // namespace halvex

#endif  // HALVEX_TRANSCODE_H_
