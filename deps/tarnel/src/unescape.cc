// Decoding of string-literal escapes in export names.
#include "char_tables.h"
#include "tarnel.h"

namespace lexer {
namespace {

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

int HexValue(char c) { return kHexTable[static_cast<uint8_t>(c)]; }

// Reads the part of a \u escape after the "\u" at text[i]: four digits or
// braced digits. Advances i past it.
std::optional<uint32_t> ReadUnicodeEscape(std::string_view text, size_t& i) {
  if (i < text.size() && text[i] == '{') {
    size_t j = i + 1;
    uint32_t cp = 0;
    while (j < text.size() && text[j] != '}') {
      int digit = HexValue(text[j]);
      if (digit < 0) return std::nullopt;
      cp = cp * 16 + digit;
      if (cp > 0x10FFFF) return std::nullopt;
      ++j;
    }
    if (j == text.size() || j == i + 1) return std::nullopt;
    i = j + 1;
    return cp;
  }
  if (i + 4 > text.size()) return std::nullopt;
  uint32_t cp = 0;
  for (size_t k = 0; k < 4; ++k) {
    int digit = HexValue(text[i + k]);
    if (digit < 0) return std::nullopt;
    cp = cp * 16 + digit;
  }
  i += 4;
  return cp;
}

}  // namespace

std::optional<std::string> unescapeJsString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i++];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i == text.size()) return std::nullopt;
    char e = text[i++];
    int16_t simple = kSimpleEscapeTable[static_cast<uint8_t>(e)];
    if (simple >= 0) {
      out += static_cast<char>(simple);
    } else if (e == 'x') {
      if (i + 2 > text.size()) return std::nullopt;
      int hi = HexValue(text[i]), lo = HexValue(text[i + 1]);
      if (hi < 0 || lo < 0) return std::nullopt;
      i += 2;
      AppendUtf8(out, static_cast<uint32_t>(hi * 16 + lo));
    } else if (e == 'u') {
      bool braced = i < text.size() && text[i] == '{';
      std::optional<uint32_t> cp = ReadUnicodeEscape(text, i);
      if (!cp) return std::nullopt;
      if (*cp >= 0xDC00 && *cp <= 0xDFFF) return std::nullopt;
      if (*cp >= 0xD800 && *cp <= 0xDBFF) {
        // A high surrogate must be followed at once by an escaped low one
        // written in the same form.
        if (i + 2 > text.size() || text[i] != '\\' || text[i + 1] != 'u')
          return std::nullopt;
        i += 2;
        if ((i < text.size() && text[i] == '{') != braced) return std::nullopt;
        std::optional<uint32_t> low = ReadUnicodeEscape(text, i);
        if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
        *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
      }
      AppendUtf8(out, *cp);
    } else {
      // Any other escaped byte stands for itself (a line continuation keeps
      // its line break).
      out += e;
    }
  }
  return out;
}

}  // namespace lexer
