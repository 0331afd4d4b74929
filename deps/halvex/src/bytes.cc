// Byte swapping, hex encoding, ASCII forcing and the lookup tables.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "check.h"
#include "halvex.h"

namespace halvex {

void AssertionFailed(const char* expression, const char* file, int line,
                     const char* function) {
  fprintf(stderr, "%s:%d: %s: Assertion failed: %s\n", file, line, function,
          expression);
  // The flush comes before abort, which is not bound to write out buffered streams, so the message
  // survives.
  fflush(stderr);
  abort();
}

namespace {

constexpr uint8_t kNotHex = 0xFF;

constexpr auto MakeUnhexTable() {
  struct Table {
    uint8_t values[256];
  } table{};
  for (int i = 0; i < 256; ++i) table.values[i] = kNotHex;
  for (int c = '0'; c <= '9'; ++c) table.values[c] = c - '0';
  for (int c = 'A'; c <= 'F'; ++c) table.values[c] = c - 'A' + 10;
  for (int c = 'a'; c <= 'f'; ++c) table.values[c] = c - 'a' + 10;
  return table;
}

// Serves both alphabets at once: '+' and '-' share 62, '/' and '_' share 63. Digit values stay
// below 64 and both markers, 0xFF and 0xFE, have bit 7 set, so the tolerant decoder can reject a
// whole group with one mask test.
constexpr auto MakeUnbase64Table() {
  struct Table {
    uint8_t values[256];
  } table{};
  for (int i = 0; i < 256; ++i) table.values[i] = 0xFF;
  for (int c = 'A'; c <= 'Z'; ++c) table.values[c] = c - 'A';
  for (int c = 'a'; c <= 'z'; ++c) table.values[c] = c - 'a' + 26;
  for (int c = '0'; c <= '9'; ++c) table.values[c] = c - '0' + 52;
  table.values['+'] = table.values['-'] = 62;
  table.values['/'] = table.values['_'] = 63;
  table.values['\n'] = table.values['\r'] = table.values[' '] = 0xFE;
  return table;
}

constexpr auto kUnhex = MakeUnhexTable();
constexpr auto kUnbase64 = MakeUnbase64Table();

// Reverses every `width`-byte unit. Written without alignment demands so
// the compiler can vectorise it freely.
template <size_t width>
bool SwapUnits(char* data, size_t length) {
  // A length that is not a multiple of the width is refused before any byte changes.
  if (length % width != 0) return false;
  for (size_t offset = 0; offset < length; offset += width) {
    char* unit = data + offset;
    // Swaps inwards from both ends: for a width of 4, bytes 0 and 3 and then 1 and 2.
    for (size_t low = 0, high = width - 1; low < high; ++low, --high) {
      char byte = unit[low];
      unit[low] = unit[high];
      unit[high] = byte;
    }
  }
  return true;
}

}  // namespace

// The macros spell the compile-time table out as a plain array: R gives eight entries, ROW
// sixteen, and sixteen rows cover 0 to 255.
const uint8_t unhex_table[256] = {
#define V(i) kUnhex.values[i]
#define R(i) V(i), V(i + 1), V(i + 2), V(i + 3), V(i + 4), V(i + 5), V(i + 6), \
             V(i + 7)
#define ROW(i) R(i), R(i + 8)
    ROW(0),   ROW(16),  ROW(32),  ROW(48),  ROW(64),  ROW(80),
    ROW(96),  ROW(112), ROW(128), ROW(144), ROW(160), ROW(176),
    ROW(192), ROW(208), ROW(224), ROW(240)
#undef V
};

// R and ROW expand V only where they are used, so redefining V is enough to point them at the
// other table.
const uint8_t unbase64_table[256] = {
#define V(i) kUnbase64.values[i]
    ROW(0),   ROW(16),  ROW(32),  ROW(48),  ROW(64),  ROW(80),
    ROW(96),  ROW(112), ROW(128), ROW(144), ROW(160), ROW(176),
    ROW(192), ROW(208), ROW(224), ROW(240)
#undef V
#undef ROW
#undef R
};

bool SwapBytes16(char* data, size_t length) {
  return SwapUnits<2>(data, length);
}

bool SwapBytes32(char* data, size_t length) {
  return SwapUnits<4>(data, length);
}

bool SwapBytes64(char* data, size_t length) {
  return SwapUnits<8>(data, length);
}

size_t HexEncode(const char* src, size_t slen, char* dst, size_t dlen) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < slen; ++i) {
    // Unsigned, so the shift yields an index from 0 to 15 even where char is signed: 0xE9 gives
    // 'e' and then '9'.
    uint8_t byte = static_cast<uint8_t>(src[i]);
    dst[2 * i] = kDigits[byte >> 4];
    dst[2 * i + 1] = kDigits[byte & 0xF];
  }
  return 2 * slen;
}

std::string HexEncode(const char* src, size_t slen) {
  std::string out(2 * slen, '\0');
  HexEncode(src, slen, out.data(), out.size());
  return out;
}

void ForceAsciiSlow(const char* src, char* dst, size_t len) {
  // Clears the top bit instead of replacing the byte, so 0xE9 becomes 0x69, 'i'.
  for (size_t i = 0; i < len; ++i) dst[i] = src[i] & 0x7F;
}

void ForceAscii(const char* src, char* dst, size_t len) {
  if (len < 16) return ForceAsciiSlow(src, dst, len);

  constexpr uintptr_t kAlign = sizeof(uint64_t);
  uintptr_t src_misalign = reinterpret_cast<uintptr_t>(src) % kAlign;
  uintptr_t dst_misalign = reinterpret_cast<uintptr_t>(dst) % kAlign;
  if (src_misalign != 0) {
    // Word access needs both pointers on a word boundary at the same time.
    if (dst_misalign != src_misalign) return ForceAsciiSlow(src, dst, len);
    // Bytes up to the next word boundary: an address 3 past one needs 5. That is at most 7, and
    // len is at least 16 here, so the subtraction below cannot wrap.
    size_t head = kAlign - src_misalign;
    ForceAsciiSlow(src, dst, head);
    src += head;
    dst += head;
    len -= head;
  }

  constexpr uint64_t kMask = 0x7F7F7F7F7F7F7F7Full;
  size_t done = len - len % kAlign;
  for (size_t i = 0; i < done; i += kAlign) {
    // memcpy keeps the word access free of aliasing trouble; it compiles
    // to plain loads and stores.
    uint64_t word;
    memcpy(&word, src + i, kAlign);
    word &= kMask;
    memcpy(dst + i, &word, kAlign);
  }

  // Handles the last 0 to 7 bytes that do not fill a word.
  ForceAsciiSlow(src + done, dst + done, len - done);
}

}  // namespace halvex
