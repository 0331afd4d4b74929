// Base64 encoding and strict (forgiving-base64) decoding of one alphabet.
#include "halvex_transcode.h"

namespace halvex {

namespace {

constexpr char kStandardAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Both markers have bits 6 and 7 set while digit values stop at 63, so one mask test tells a digit
// from everything else.
constexpr uint8_t kInvalid = 0xFF;
constexpr uint8_t kSpace = 0xFE;

struct DecodeTable {
  uint8_t values[256];
};

constexpr DecodeTable MakeDecodeTable(const char* alphabet) {
  DecodeTable table{};
  // The fill comes first because a zero entry would read as the digit 'A'.
  for (int i = 0; i < 256; ++i) table.values[i] = kInvalid;
  for (int i = 0; i < 64; ++i) {
    table.values[static_cast<uint8_t>(alphabet[i])] = static_cast<uint8_t>(i);
  }
  // ASCII whitespace as the forgiving-base64 algorithm defines it.
  table.values[' '] = table.values['\t'] = table.values['\n'] = kSpace;
  table.values['\f'] = table.values['\r'] = kSpace;
  return table;
}

constexpr DecodeTable kStandardDecode = MakeDecodeTable(kStandardAlphabet);
constexpr DecodeTable kUrlDecode = MakeDecodeTable(kUrlAlphabet);

// Units above 0xFF are no digit of either alphabet.
template <typename T>
inline uint8_t Lookup(const DecodeTable& table, T c) {
  // Checked before the cast below drops the high byte: 0x0141 would otherwise pass for 0x41, the
  // letter 'A'.
  if constexpr (sizeof(T) > 1) {
    if (c > 0xFF) return kInvalid;
  }
  return table.values[static_cast<uint8_t>(c)];
}

template <typename T>
TranscodeResult DecodeStrict(const T* src, size_t length, char* dst,
                             size_t& dst_length, Base64Options options) {
  const DecodeTable& table =
      (options & kBase64Url) ? kUrlDecode : kStandardDecode;
  // dst_length carries the capacity in and the written count out, so it is saved before being
  // reset.
  const size_t capacity = dst_length;
  dst_length = 0;

  // Up to two '=' may end the text, with whitespace anywhere around them.
  size_t end = length;
  size_t padding = 0;
  // Works from the back, dropping whitespace before each look for '='. A third '=' stays inside
  // the range and fails in the main loop, since neither alphabet holds it.
  for (;;) {
    while (end > 0 && Lookup(table, src[end - 1]) == kSpace) --end;
    if (padding == 2 || end == 0 || src[end - 1] != '=') break;
    --end;
    ++padding;
  }

  size_t k = 0;
  uint32_t group = 0;
  size_t digits = 0;  // digits seen so far
  for (size_t i = 0; i < end; ++i) {
    // Whole groups of four plain digits take the short path.
    if (digits % 4 == 0 && i + 4 <= end) {
      // Reached only between groups, when group is zero, so the two paths can alternate.
      // Whitespace or a bad character among the four falls through to the single-step path, which
      // skips it or reports its exact position.
      uint8_t a = Lookup(table, src[i]);
      uint8_t b = Lookup(table, src[i + 1]);
      uint8_t c = Lookup(table, src[i + 2]);
      uint8_t d = Lookup(table, src[i + 3]);
      if (((a | b | c | d) & 0xC0) == 0) {
        if (k + 3 > capacity) {
          dst_length = k;
          return {TranscodeError::kOutputBufferTooSmall, i};
        }
        // "TWFu" has the values 19, 22, 5 and 46, which join to 0x4D616E, the bytes of "Man".
        uint32_t bits = (a << 18) | (b << 12) | (c << 6) | d;
        dst[k] = static_cast<char>(bits >> 16);
        dst[k + 1] = static_cast<char>(bits >> 8);
        dst[k + 2] = static_cast<char>(bits);
        k += 3;
        digits += 4;
        i += 3;
        continue;
      }
    }
    uint8_t value = Lookup(table, src[i]);
    if (value == kSpace) continue;
    if (value == kInvalid) {
      dst_length = k;
      return {TranscodeError::kInvalidBase64Character, i};
    }
    group = (group << 6) | value;
    if (++digits % 4 == 0) {
      if (k + 3 > capacity) {
        dst_length = k;
        return {TranscodeError::kOutputBufferTooSmall, i};
      }
      dst[k] = static_cast<char>(group >> 16);
      dst[k + 1] = static_cast<char>(group >> 8);
      dst[k + 2] = static_cast<char>(group);
      k += 3;
      group = 0;
    }
  }

  const size_t remainder = digits % 4;
  // Padding, when present, must complete the last group: "QQ==" is 2 + 2, while "QQ=" is 2 + 1 and
  // fails. This runs before the remainder test, so a lone digit followed by '=' is reported as an
  // invalid character.
  if (padding > 0 && (remainder + padding) % 4 != 0) {
    dst_length = k;
    return {TranscodeError::kInvalidBase64Character, end};
  }
  if (remainder == 1) {
    dst_length = k;
    return {TranscodeError::kBase64InputRemainder, end};
  }
  if (remainder > 1) {
    // Two digits give one byte, three give two; unused low bits are
    // ignored, as loose decoding allows.
    size_t bytes = remainder - 1;
    // Left-aligns the digits as if the group were full. "QQ" gives 16 and 16, or 0x410; shifted by
    // 12 that is 0x410000, whose top byte is 'A'.
    group <<= 6 * (4 - remainder);
    for (size_t n = 0; n < bytes; ++n) {
      if (k >= capacity) {
        dst_length = k;
        return {TranscodeError::kOutputBufferTooSmall, end};
      }
      dst[k++] = static_cast<char>(group >> (16 - 8 * n));
    }
  }
  dst_length = k;
  return {TranscodeError::kSuccess, k};
}

}  // namespace

size_t Base64LengthFromBinary(size_t length, Base64Options options) {
  if (options & kBase64Url) {
    // Without padding a rest of one byte takes two digits and a rest of two takes three, so 4
    // bytes need 4 + 2 = 6. The padded form rounds up to whole groups and gives 8.
    return length / 3 * 4 + (length % 3 == 0 ? 0 : length % 3 + 1);
  }
  return (length + 2) / 3 * 4;
}

size_t BinaryToBase64(const char* src, size_t length, char* dst,
                      Base64Options options) {
  const bool url = options & kBase64Url;
  const char* alphabet = url ? kUrlAlphabet : kStandardAlphabet;
  const uint8_t* in = reinterpret_cast<const uint8_t*>(src);
  size_t k = 0;
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    uint32_t bits = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    dst[k] = alphabet[bits >> 18];
    dst[k + 1] = alphabet[(bits >> 12) & 0x3F];
    dst[k + 2] = alphabet[(bits >> 6) & 0x3F];
    dst[k + 3] = alphabet[bits & 0x3F];
    k += 4;
  }
  const size_t rest = length - i;
  if (rest > 0) {
    // The absent bytes count as zero bits. A single 'A' (0x41) becomes 0x410000 and gives "QQ",
    // then two '=' in the standard alphabet; two bytes give three digits and one '='.
    uint32_t bits = in[i] << 16;
    if (rest == 2) bits |= in[i + 1] << 8;
    dst[k++] = alphabet[bits >> 18];
    dst[k++] = alphabet[(bits >> 12) & 0x3F];
    if (rest == 2) dst[k++] = alphabet[(bits >> 6) & 0x3F];
    if (!url) {
      if (rest == 1) dst[k++] = '=';
      dst[k++] = '=';
    }
  }
  return k;
}

TranscodeResult Base64ToBinarySafe(const char* src, size_t length, char* dst,
                                   size_t& dst_length, Base64Options options) {
  return DecodeStrict(src, length, dst, dst_length, options);
}

TranscodeResult Base64ToBinarySafe(const uint16_t* src, size_t length,
                                   char* dst, size_t& dst_length,
                                   Base64Options options) {
  return DecodeStrict(src, length, dst, dst_length, options);
}

}  // namespace halvex
