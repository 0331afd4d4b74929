// halvex: the runtime's byte routines (byte swapping, hex, ASCII forcing,
// tolerant base64 decoding, substring search). No engine, no state: build
// tools link it as well as the runtime.
#ifndef HALVEX_H_
#define HALVEX_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace halvex {

// '0'-'9', 'A'-'F', 'a'-'f' map to their value; everything else to 0xFF.
extern const uint8_t unhex_table[256];

// Both RFC 4648 alphabets at once ('+'/'-' are 62, '/'/'_' are 63). Line
// feed, carriage return and space map to 0xFE, every other byte to 0xFF;
// decoders treat any value of 64 or more as "not a digit".
extern const uint8_t unbase64_table[256];

// In-place byte-order reversal of every 16/32/64-bit unit. A length that is
// not a whole number of units returns false and leaves the data alone.
bool SwapBytes16(char* data, size_t length);
bool SwapBytes32(char* data, size_t length);
bool SwapBytes64(char* data, size_t length);

// Lower-case hex, high nibble first. The caller guarantees dlen >= 2 * slen;
// nothing is NUL-terminated. Returns 2 * slen.
size_t HexEncode(const char* src, size_t slen, char* dst, size_t dlen);
std::string HexEncode(const char* src, size_t slen);

// dst[i] = src[i] & 0x7F. The fast form works a word at a time when source
// and destination share their alignment; both give the same bytes.
void ForceAsciiSlow(const char* src, char* dst, size_t len);
void ForceAscii(const char* src, char* dst, size_t len);

// Tolerant base64 decoding: either alphabet, bytes outside both skipped,
// the first '=' ends the input. T is char, uint8_t or uint16_t (a 16-bit
// unit counts as the Latin-1 character of its low byte). Writes at most
// min(dstlen, decoded_size) bytes in whole groups, then one last partial
// group bounded by dstlen only. Returns the number of bytes written.
template <typename T>
size_t Base64DecodeFast(char* dst, size_t dstlen, const T* src, size_t srclen,
                        size_t decoded_size);

// Decodes one group of four digits character by character, advancing the
// input index *i and output index *k. Returns false when decoding must stop.
template <typename T>
bool Base64DecodeGroupSlow(char* dst, size_t dstlen, const T* src,
                           size_t srclen, size_t* i, size_t* k);

// The output-size estimate callers hand to Base64DecodeFast: trailing '='
// (at most two) are dropped, then (n / 4) * 3 + ((n % 4) + 1) / 2.
template <typename T>
size_t Base64DecodedSize(const T* src, size_t size);

// Index of the first (forward) or last (backward) occurrence of needle that
// starts at or after (resp. at or before) start_index; haystack_length when
// there is none. Char is uint8_t or uint16_t. The needle must not be empty
// and neither pointer may be null (the process stops otherwise).
template <typename Char>
size_t SearchString(const Char* haystack, size_t haystack_length,
                    const Char* needle, size_t needle_length,
                    size_t start_index, bool is_forward);

extern template size_t Base64DecodeFast<char>(char*, size_t, const char*,
                                              size_t, size_t);
extern template size_t Base64DecodeFast<uint8_t>(char*, size_t,
                                                 const uint8_t*, size_t,
                                                 size_t);
extern template size_t Base64DecodeFast<uint16_t>(char*, size_t,
                                                  const uint16_t*, size_t,
                                                  size_t);
extern template bool Base64DecodeGroupSlow<char>(char*, size_t, const char*,
                                                 size_t, size_t*, size_t*);
extern template bool Base64DecodeGroupSlow<uint8_t>(char*, size_t,
                                                    const uint8_t*, size_t,
                                                    size_t*, size_t*);
extern template bool Base64DecodeGroupSlow<uint16_t>(char*, size_t,
                                                     const uint16_t*, size_t,
                                                     size_t*, size_t*);
extern template size_t Base64DecodedSize<char>(const char*, size_t);
extern template size_t Base64DecodedSize<uint8_t>(const uint8_t*, size_t);
extern template size_t Base64DecodedSize<uint16_t>(const uint16_t*, size_t);
extern template size_t SearchString<uint8_t>(const uint8_t*, size_t,
                                             const uint8_t*, size_t, size_t,
                                             bool);
extern template size_t SearchString<uint16_t>(const uint16_t*, size_t,
                                              const uint16_t*, size_t, size_t,
                                              bool);

}  // namespace halvex

#endif  // HALVEX_H_
