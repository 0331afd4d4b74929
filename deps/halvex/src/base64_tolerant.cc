// Tolerant base64 decoding: accepts both alphabets, skips anything that is
// not a digit, and stops at the first '='. Used when strict decoding fails.
#include "halvex.h"

namespace halvex {

namespace {

// A 16-bit unit is looked up by its low byte, as a Latin-1 character.
template <typename T>
inline uint8_t Unbase64(T c) {
  return unbase64_table[static_cast<uint8_t>(c)];
}

template <typename T>
inline bool IsPadding(T c) {
  return static_cast<uint8_t>(c) == '=';
}

}  // namespace

template <typename T>
bool Base64DecodeGroupSlow(char* dst, size_t dstlen, const T* src,
                           size_t srclen, size_t* i, size_t* k) {
  uint8_t digits[4];
  for (int n = 0; n < 4; ++n) {
    // Skip to the next character that is a digit of either alphabet.
    for (;;) {
      if (*i >= srclen) return false;
      T c = src[*i];
      ++*i;
      if (IsPadding(c)) return false;
      uint8_t v = Unbase64(c);
      if (v < 64) {
        digits[n] = v;
        break;
      }
    }
    if (n > 0) {
      uint8_t byte;
      switch (n) {
        case 1: byte = (digits[0] << 2) | (digits[1] >> 4); break;
        case 2: byte = (digits[1] << 4) | (digits[2] >> 2); break;
        default: byte = (digits[2] << 6) | digits[3]; break;
      }
      dst[*k] = static_cast<char>(byte);
      ++*k;
    }
    if (*i >= srclen || *k >= dstlen) return false;
  }
  return true;
}

template <typename T>
size_t Base64DecodeFast(char* dst, size_t dstlen, const T* src, size_t srclen,
                        size_t decoded_size) {
  size_t i = 0;
  size_t k = 0;
  size_t max_k = decoded_size < dstlen ? decoded_size : dstlen;
  max_k -= max_k % 3;
  size_t max_i = srclen - srclen % 4;
  while (i < max_i && k < max_k) {
    uint8_t a = Unbase64(src[i]);
    uint8_t b = Unbase64(src[i + 1]);
    uint8_t c = Unbase64(src[i + 2]);
    uint8_t d = Unbase64(src[i + 3]);
    // One test catches any non-digit: their table values all have bit 7 set.
    if (((a | b | c | d) & 0x80) == 0) {
      dst[k] = static_cast<char>((a << 2) | ((b >> 4) & 3));
      dst[k + 1] = static_cast<char>((b << 4) | ((c >> 2) & 0xF));
      dst[k + 2] = static_cast<char>((c << 6) | (d & 0x3F));
      i += 4;
      k += 3;
    } else {
      if (!Base64DecodeGroupSlow(dst, dstlen, src, srclen, &i, &k)) return k;
      // The slow path may have consumed skipped characters; realign the
      // whole-group limit to what is left.
      max_i = i + (srclen - i) / 4 * 4;
    }
  }
  if (i < srclen && k < dstlen) {
    Base64DecodeGroupSlow(dst, dstlen, src, srclen, &i, &k);
  }
  return k;
}

template <typename T>
size_t Base64DecodedSize(const T* src, size_t size) {
  if (size < 2) return 0;
  if (IsPadding(src[size - 1])) {
    --size;
    if (IsPadding(src[size - 1])) --size;
  }
  if (size < 2) return 0;
  return size / 4 * 3 + (size % 4 + 1) / 2;
}

#define HALVEX_INSTANTIATE(T)                                                \
  template size_t Base64DecodeFast<T>(char*, size_t, const T*, size_t,       \
                                      size_t);                               \
  template bool Base64DecodeGroupSlow<T>(char*, size_t, const T*, size_t,    \
                                         size_t*, size_t*);                  \
  template size_t Base64DecodedSize<T>(const T*, size_t);
HALVEX_INSTANTIATE(char)
HALVEX_INSTANTIATE(uint8_t)
HALVEX_INSTANTIATE(uint16_t)
#undef HALVEX_INSTANTIATE

}  // namespace halvex
