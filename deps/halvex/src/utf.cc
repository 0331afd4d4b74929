// Validation and conversion between Latin-1, UTF-8 and UTF-16.
//
// Scalar code with one shortcut: a leading run of ASCII is checked and
// copied eight bytes at a time.
#include <algorithm>
#include <cstring>

#include "halvex_transcode.h"

namespace halvex {

namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ull;
constexpr size_t kWord = sizeof(uint64_t);

inline uint64_t LoadWord(const char* p) {
  uint64_t word;
  memcpy(&word, p, kWord);
  return word;
}

// Length of the all-ASCII prefix of data[0..length), found a word at a time.
inline size_t AsciiPrefix(const char* data, size_t length) {
  size_t i = 0;
  while (i + kWord <= length && (LoadWord(data + i) & kHighBits) == 0) {
    i += kWord;
  }
  while (i < length && static_cast<uint8_t>(data[i]) < 0x80) ++i;
  return i;
}

inline bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

struct Decoded {
  TranscodeError error;
  uint32_t code_point;
  size_t length;  // bytes consumed when error is kSuccess
};

// Decodes the well-formed UTF-8 sequence at src[i] (Unicode table 3-7),
// src[i] being 0x80 or above. Continuation bytes are checked before the
// value, so a truncated sequence reads as too short rather than as some
// other fault.
__attribute__((always_inline)) inline Decoded DecodeUtf8(const uint8_t* src, size_t length, size_t i) {
  const uint8_t lead = src[i];
  const size_t left = length - i;
  if (lead < 0xC0) return {TranscodeError::kTooLong, 0, 0};
  if (lead < 0xE0) {
    if (left < 2 || !IsContinuation(src[i + 1])) {
      return {TranscodeError::kTooShort, 0, 0};
    }
    if (lead < 0xC2) return {TranscodeError::kOverlong, 0, 0};
    return {TranscodeError::kSuccess,
            static_cast<uint32_t>(((lead & 0x1F) << 6) | (src[i + 1] & 0x3F)),
            2};
  }
  if (lead < 0xF0) {
    if (left < 3 || !IsContinuation(src[i + 1]) ||
        !IsContinuation(src[i + 2])) {
      return {TranscodeError::kTooShort, 0, 0};
    }
    uint32_t code_point = ((lead & 0x0F) << 12) | ((src[i + 1] & 0x3F) << 6) |
                          (src[i + 2] & 0x3F);
    if (code_point < 0x800) return {TranscodeError::kOverlong, 0, 0};
    if (code_point >= 0xD800 && code_point <= 0xDFFF) {
      return {TranscodeError::kSurrogate, 0, 0};
    }
    return {TranscodeError::kSuccess, code_point, 3};
  }
  if (lead >= 0xF8) return {TranscodeError::kHeaderBits, 0, 0};
  if (left < 4 || !IsContinuation(src[i + 1]) || !IsContinuation(src[i + 2]) ||
      !IsContinuation(src[i + 3])) {
    return {TranscodeError::kTooShort, 0, 0};
  }
  uint32_t code_point = ((lead & 0x07) << 18) | ((src[i + 1] & 0x3F) << 12) |
                        ((src[i + 2] & 0x3F) << 6) | (src[i + 3] & 0x3F);
  if (code_point < 0x10000) return {TranscodeError::kOverlong, 0, 0};
  if (code_point > 0x10FFFF) return {TranscodeError::kTooLarge, 0, 0};
  return {TranscodeError::kSuccess, code_point, 4};
}

// True when the eight bytes at data[i] exist and are all ASCII.
inline bool AsciiWordAt(const char* data, size_t length, size_t i) {
  return i + kWord <= length && (LoadWord(data + i) & kHighBits) == 0;
}

// Length of the leading run of whole ASCII words at data[0..length).
inline size_t AsciiWordsPrefix(const char* data, size_t length) {
  size_t i = 0;
  while (AsciiWordAt(data, length, i)) i += kWord;
  return i;
}

// Widens n ASCII bytes to UTF-16 units. The restrict pointers and the
// fixed-size inner loop let the compiler vectorise it at -O2.
inline void WidenAscii(const char* __restrict src, size_t n,
                       uint16_t* __restrict dst) {
  size_t i = 0;
  for (; i + kWord <= n; i += kWord) {
    for (size_t j = 0; j < kWord; ++j) {
      dst[i + j] = static_cast<uint8_t>(src[i + j]);
    }
  }
  for (; i < n; ++i) dst[i] = static_cast<uint8_t>(src[i]);
}

inline bool IsHighSurrogate(uint16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
inline bool IsLowSurrogate(uint16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

inline size_t EncodeUtf8(uint32_t code_point, char* out) {
  if (code_point < 0x80) {
    out[0] = static_cast<char>(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code_point >> 6));
    out[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 2;
  }
  if (code_point < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (code_point >> 12));
    out[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (code_point >> 18));
  out[1] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (code_point & 0x3F));
  return 4;
}

// Reads the UTF-16 character at src[i]: a pair gives one supplementary code
// point, a lone surrogate gives U+FFFD. *units is set to 1 or 2.
inline uint32_t ReadUtf16(const uint16_t* src, size_t length, size_t i,
                          size_t* units) {
  uint16_t unit = src[i];
  *units = 1;
  if (unit < 0xD800 || unit > 0xDFFF) return unit;
  if (IsHighSurrogate(unit) && i + 1 < length && IsLowSurrogate(src[i + 1])) {
    *units = 2;
    return 0x10000 + ((unit - 0xD800) << 10) + (src[i + 1] - 0xDC00);
  }
  return 0xFFFD;
}

inline size_t Utf8Size(uint32_t code_point) {
  return code_point < 0x80 ? 1 : code_point < 0x800 ? 2
                               : code_point < 0x10000 ? 3 : 4;
}

// The shared UTF-8 decoding loop. A leading ASCII run goes to the sink a
// word at a time; the rest is decoded a character at a time. (Word tests
// inside the loop were tried: on text with frequent non-ASCII characters
// they made the loop more than twice as slow, see bench/halvex.) Sink may
// refuse a code point (returning false), which ends the loop with
// kTooLarge.
template <typename Sink>
TranscodeResult WalkUtf8(const char* data, size_t length, Sink sink) {
  const uint8_t* src = reinterpret_cast<const uint8_t*>(data);
  size_t i = AsciiWordsPrefix(data, length);
  sink.Ascii(data, i);
  while (i < length) {
    if (src[i] < 0x80) {
      sink.AsciiByte(src[i]);
      ++i;
      continue;
    }
    Decoded decoded = DecodeUtf8(src, length, i);
    if (decoded.error != TranscodeError::kSuccess) return {decoded.error, i};
    if (!sink.CodePoint(decoded.code_point)) {
      return {TranscodeError::kTooLarge, i};
    }
    i += decoded.length;
  }
  return {TranscodeError::kSuccess, sink.count};
}

struct CountSink {
  size_t count = 0;
  void Ascii(const char*, size_t n) { count += n; }
  void AsciiByte(uint8_t) { ++count; }
  bool CodePoint(uint32_t) { return true; }
};

struct Latin1Sink {
  char* out;
  size_t count = 0;
  void Ascii(const char* src, size_t n) {
    if (n > 0) memcpy(out + count, src, n);
    count += n;
  }
  void AsciiByte(uint8_t byte) { out[count++] = static_cast<char>(byte); }
  bool CodePoint(uint32_t code_point) {
    if (code_point > 0xFF) return false;
    out[count++] = static_cast<char>(code_point);
    return true;
  }
};

struct Utf16Sink {
  uint16_t* out;
  size_t count = 0;
  void Ascii(const char* src, size_t n) {
    WidenAscii(src, n, out + count);
    count += n;
  }
  void AsciiByte(uint8_t byte) { out[count++] = byte; }
  bool CodePoint(uint32_t code_point) {
    if (code_point < 0x10000) {
      out[count++] = static_cast<uint16_t>(code_point);
    } else {
      code_point -= 0x10000;
      out[count++] = static_cast<uint16_t>(0xD800 + (code_point >> 10));
      out[count++] = static_cast<uint16_t>(0xDC00 + (code_point & 0x3FF));
    }
    return true;
  }
};

}  // namespace

bool ValidateAscii(const char* data, size_t length) {
  return AsciiPrefix(data, length) == length;
}

TranscodeResult ValidateAsciiWithErrors(const char* data, size_t length) {
  size_t prefix = AsciiPrefix(data, length);
  if (prefix == length) return {TranscodeError::kSuccess, length};
  return {TranscodeError::kTooLarge, prefix};
}

bool ValidateUtf8(const char* data, size_t length) {
  return ValidateUtf8WithErrors(data, length).ok();
}

TranscodeResult ValidateUtf8WithErrors(const char* data, size_t length) {
  TranscodeResult result = WalkUtf8(data, length, CountSink{});
  if (result.ok()) result.count = length;
  return result;
}

bool ValidateUtf16(const uint16_t* data, size_t length) {
  return ValidateUtf16WithErrors(data, length).ok();
}

TranscodeResult ValidateUtf16WithErrors(const uint16_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    uint16_t unit = data[i];
    if (unit < 0xD800 || unit > 0xDFFF) continue;
    if (IsHighSurrogate(unit) && i + 1 < length &&
        IsLowSurrogate(data[i + 1])) {
      ++i;
      continue;
    }
    return {TranscodeError::kSurrogate, i};
  }
  return {TranscodeError::kSuccess, length};
}

size_t Utf8LengthFromLatin1(const char* data, size_t length) {
  size_t count = length;
  for (size_t i = 0; i < length; ++i) {
    count += static_cast<uint8_t>(data[i]) >> 7;
  }
  return count;
}

size_t Utf8LengthFromUtf16(const uint16_t* data, size_t length) {
  size_t count = 0;
  for (size_t i = 0; i < length;) {
    size_t units;
    count += Utf8Size(ReadUtf16(data, length, i, &units));
    i += units;
  }
  return count;
}

size_t Utf16LengthFromUtf8(const char* data, size_t length) {
  // Every lead byte starts one unit; four-byte leads start a pair.
  size_t count = 0;
  for (size_t i = 0; i < length; ++i) {
    uint8_t byte = static_cast<uint8_t>(data[i]);
    count += !IsContinuation(byte);
    count += byte >= 0xF0;
  }
  return count;
}

size_t ConvertLatin1ToUtf8(const char* src, size_t length, char* dst) {
  size_t i = AsciiWordsPrefix(src, length);
  // Nothing to copy may come with no memory at all (dst null).
  if (i > 0) memcpy(dst, src, i);
  size_t k = i;
  for (; i < length; ++i) {
    uint8_t byte = static_cast<uint8_t>(src[i]);
    if (byte < 0x80) {
      dst[k++] = static_cast<char>(byte);
    } else {
      dst[k++] = static_cast<char>(0xC0 | (byte >> 6));
      dst[k++] = static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return k;
}

size_t ConvertLatin1ToUtf8Safe(const char* src, size_t length, char* dst,
                               size_t dst_length) {
  // The ASCII lead, as far as it fits, goes over word by word.
  size_t i = AsciiWordsPrefix(src, std::min(length, dst_length));
  if (i > 0) memcpy(dst, src, i);
  size_t k = i;
  for (; i < length; ++i) {
    uint8_t byte = static_cast<uint8_t>(src[i]);
    if (byte < 0x80) {
      if (k + 1 > dst_length) break;
      dst[k++] = static_cast<char>(byte);
    } else {
      if (k + 2 > dst_length) break;
      dst[k++] = static_cast<char>(0xC0 | (byte >> 6));
      dst[k++] = static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return k;
}

TranscodeResult ConvertUtf8ToLatin1WithErrors(const char* src, size_t length,
                                              char* dst) {
  return WalkUtf8(src, length, Latin1Sink{dst});
}

TranscodeResult ConvertUtf8ToUtf16WithErrors(const char* src, size_t length,
                                             uint16_t* dst) {
  return WalkUtf8(src, length, Utf16Sink{dst});
}

size_t ConvertValidUtf8ToUtf16(const char* src, size_t length,
                               uint16_t* dst) {
  // The input is known to be valid, so no byte is checked.
  const uint8_t* in = reinterpret_cast<const uint8_t*>(src);
  size_t i = AsciiWordsPrefix(src, length);
  WidenAscii(src, i, dst);
  size_t k = i;
  while (i < length) {
    uint8_t lead = in[i];
    uint32_t code_point;
    if (lead < 0x80) {
      dst[k++] = lead;
      ++i;
      continue;
    }
    if (lead < 0xE0) {
      code_point = ((lead & 0x1F) << 6) | (in[i + 1] & 0x3F);
      i += 2;
    } else if (lead < 0xF0) {
      code_point = ((lead & 0x0F) << 12) | ((in[i + 1] & 0x3F) << 6) |
                   (in[i + 2] & 0x3F);
      i += 3;
    } else {
      code_point = ((lead & 0x07) << 18) | ((in[i + 1] & 0x3F) << 12) |
                   ((in[i + 2] & 0x3F) << 6) | (in[i + 3] & 0x3F);
      i += 4;
    }
    if (code_point < 0x10000) {
      dst[k++] = static_cast<uint16_t>(code_point);
    } else {
      code_point -= 0x10000;
      dst[k++] = static_cast<uint16_t>(0xD800 + (code_point >> 10));
      dst[k++] = static_cast<uint16_t>(0xDC00 + (code_point & 0x3FF));
    }
  }
  return k;
}

size_t ConvertUtf16ToUtf8(const uint16_t* src, size_t length, char* dst) {
  size_t k = 0;
  for (size_t i = 0; i < length;) {
    if (src[i] < 0x80) {
      dst[k++] = static_cast<char>(src[i++]);
      continue;
    }
    size_t units;
    k += EncodeUtf8(ReadUtf16(src, length, i, &units), dst + k);
    i += units;
  }
  return k;
}

size_t ConvertUtf16ToUtf8Safe(const uint16_t* src, size_t length, char* dst,
                              size_t dst_length) {
  size_t k = 0;
  for (size_t i = 0; i < length;) {
    size_t units;
    uint32_t code_point = ReadUtf16(src, length, i, &units);
    if (k + Utf8Size(code_point) > dst_length) break;
    k += EncodeUtf8(code_point, dst + k);
    i += units;
  }
  return k;
}

}  // namespace halvex
