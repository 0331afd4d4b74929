// JSON text to value trees and back. Numbers that are integers in the
// 32-bit range become integer values, every other number a double.
#include <charconv>
#include <cmath>
#include <cstdio>

#include "inspector/protocol/values.h"

namespace vorn::inspector::protocol::json {

namespace {

// Deep enough for any protocol message; deeper input is refused rather than
// exhausting the stack.
constexpr int kMaxDepth = 300;

// Recursive-descent parser over a borrowed range of 8-bit or 16-bit characters. pos_ moves only
// forward, and a null or false result is passed straight up until Run gives null, so nothing
// rewinds after a failure. An object is good for one Run, since pos_ is never reset.
template <typename Char>
class Parser {
 public:
  Parser(const Char* chars, size_t size) : chars_(chars), end_(chars + size), pos_(chars) {}

  // ParseValue skips the space before the root and this method the space after it. Anything left
  // over then refuses the whole text, so "1 2" gives null although "1" parsed.
  std::unique_ptr<Value> Run() {
    std::unique_ptr<Value> root = ParseValue(0);
    if (root == nullptr) return nullptr;
    SkipSpace();
    if (pos_ != end_) return nullptr;
    return root;
  }

 private:
  void SkipSpace() {
    while (pos_ < end_ && (*pos_ == ' ' || *pos_ == '\t' || *pos_ == '\n' || *pos_ == '\r')) ++pos_;
  }

  // Compares through a local cursor and moves pos_ only on a full match. It does not look at what
  // follows: in "truex" the word matches, and the x is refused later by the caller, which wants a
  // comma, a closing bracket or the end.
  bool Literal(const char* word) {
    const Char* at = pos_;
    for (; *word != '\0'; ++word, ++at) {
      if (at == end_ || *at != static_cast<Char>(*word)) return false;
    }
    pos_ = at;
    return true;
  }

  // Picks the parser from the first character; on success pos_ is left just past the value. A null
  // pointer means failure, while the JSON word null gives a real Value of type TypeNull, so the
  // two stay distinct.
  std::unique_ptr<Value> ParseValue(int depth) {
    // The root has depth 0, so 301 nested containers are accepted and a value inside the innermost
    // one, at depth 301, is refused.
    if (depth > kMaxDepth) return nullptr;
    SkipSpace();
    if (pos_ == end_) return nullptr;
    // Taken after the space is skipped and before parsing moves pos_. It counts input units, bytes
    // or UTF-16 code units: in {"a":7} the 7 has position 5.
    size_t position = static_cast<size_t>(pos_ - chars_);
    std::unique_ptr<Value> value;
    switch (*pos_) {
      case '{':
        value = ParseObject(depth);
        break;
      case '[':
        value = ParseArray(depth);
        break;
      case '"': {
        String text;
        if (!ParseString(&text)) return nullptr;
        value = StringValue::create(text);
        break;
      }
      case 't':
        if (Literal("true")) value = FundamentalValue::create(true);
        break;
      case 'f':
        if (Literal("false")) value = FundamentalValue::create(false);
        break;
      case 'n':
        if (Literal("null")) value = Value::null();
        break;
      // Stray characters land here too and are refused because they start no number. That is how
      // the array [1,] fails: after the comma the closing bracket is read as a value.
      default:
        value = ParseNumber();
    }
    if (value != nullptr) value->setPosition(position);
    return value;
  }

  // Needs pos_ on the opening brace. The empty object is handled before the loop because the loop
  // insists on a key, which also refuses a comma right before the closing brace.
  std::unique_ptr<Value> ParseObject(int depth) {
    ++pos_;
    auto object = DictionaryValue::create();
    SkipSpace();
    if (pos_ < end_ && *pos_ == '}') {
      ++pos_;
      return object;
    }
    for (;;) {
      SkipSpace();
      String key;
      if (pos_ == end_ || *pos_ != '"' || !ParseString(&key)) return nullptr;
      SkipSpace();
      if (pos_ == end_ || *pos_ != ':') return nullptr;
      ++pos_;
      std::unique_ptr<Value> value = ParseValue(depth + 1);
      if (value == nullptr) return nullptr;
      // A repeated key replaces the earlier value but keeps its first place: {"a":1,"b":2,"a":3}
      // ends as a=3, b=2.
      object->setValue(key, std::move(value));
      SkipSpace();
      if (pos_ == end_) return nullptr;
      if (*pos_ == ',') {
        ++pos_;
        continue;
      }
      if (*pos_ != '}') return nullptr;
      ++pos_;
      return object;
    }
  }

  // Same shape as ParseObject, with pos_ on the opening bracket. Elements go in as they are read,
  // and a later failure drops the list with them.
  std::unique_ptr<Value> ParseArray(int depth) {
    ++pos_;
    auto list = ListValue::create();
    SkipSpace();
    if (pos_ < end_ && *pos_ == ']') {
      ++pos_;
      return list;
    }
    for (;;) {
      std::unique_ptr<Value> value = ParseValue(depth + 1);
      if (value == nullptr) return nullptr;
      list->pushValue(std::move(value));
      SkipSpace();
      if (pos_ == end_) return nullptr;
      if (*pos_ == ',') {
        ++pos_;
        continue;
      }
      if (*pos_ != ']') return nullptr;
      ++pos_;
      return list;
    }
  }

  bool Hex4(uint32_t* out) {
    // This one check covers the four reads below, which do not test for the end themselves.
    if (end_ - pos_ < 4) return false;
    uint32_t value = 0;
    for (int n = 0; n < 4; ++n) {
      Char c = *pos_++;
      // Makes room for the next digit: 00e9 goes through 0, 0, 0xe and ends as 0xe9.
      value <<= 4;
      if (c >= '0' && c <= '9') value |= c - '0';
      else if (c >= 'a' && c <= 'f') value |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') value |= c - 'A' + 10;
      else return false;
    }
    *out = value;
    return true;
  }

  // Strings are collected as UTF-16 code units (escapes and, for 16-bit
  // text, the characters) or UTF-8 bytes (8-bit text), then made UTF-8.
  bool ParseString(String* out) {
    ++pos_;  // the opening quote
    std::u16string units;
    // Tells which buffer holds the text: bytes while false, units once true. It never goes back to
    // false within a string.
    bool wide = false;
    String bytes;
    while (pos_ < end_) {
      Char c = *pos_++;
      if (c == '"') {
        if (!wide) {
          *out = std::move(bytes);
          return true;
        }
        *out = StringUtil::fromUTF16(reinterpret_cast<const uint16_t*>(units.data()), units.size());
        // Text that did not form valid UTF-16 is refused, not emptied.
        return !(out->empty() && !units.empty());
      }
      // JSON wants control characters escaped, so a raw newline or tab inside a string refuses the
      // text.
      if (static_cast<uint32_t>(c) < 0x20) return false;
      uint32_t unit;
      if (c == '\\') {
        if (pos_ == end_) return false;
        Char e = *pos_++;
        switch (e) {
          case '"': unit = '"'; break;
          case '\\': unit = '\\'; break;
          case '/': unit = '/'; break;
          case 'b': unit = '\b'; break;
          case 'f': unit = '\f'; break;
          case 'n': unit = '\n'; break;
          case 'r': unit = '\r'; break;
          case 't': unit = '\t'; break;
          case 'u':
            if (!Hex4(&unit)) return false;
            break;
          default:
            return false;
        }
      } else {
        unit = static_cast<uint32_t>(c);
        if (sizeof(Char) == 1 && unit >= 0x80) {
          // Raw UTF-8 bytes of 8-bit text pass through.
          if (wide) {
            // Mixed with escapes: decode this sequence into code units.
            if (!AppendUtf8Sequence(static_cast<uint8_t>(unit), &units)) return false;
          } else {
            bytes.push_back(static_cast<char>(unit));
          }
          continue;
        }
      }
      // c still holds the backslash after an escape was decoded, so even \n switches although its
      // unit is small. The bytes gathered so far must be converted first to keep the order: raw C3
      // A9 followed by \n becomes 00E9, 000A.
      if (!wide && (unit >= 0x80 || c == '\\')) {
        // Switch to code units once an escape or wide character appears.
        if (!Utf8ToUnits(bytes, &units)) return false;
        wide = true;
      }
      if (wide)
        units.push_back(static_cast<char16_t>(unit));
      else
        bytes.push_back(static_cast<char>(unit));
    }
    // The input ended before a closing quote.
    return false;
  }

  // One UTF-8 sequence starting with `lead`, rest read from the input.
  bool AppendUtf8Sequence(uint8_t lead, std::u16string* units) {
    int extra;
    uint32_t code;
    // The high bits of the lead byte tell how many continuation bytes follow, and its low bits
    // start the code point. A byte that fits none of the patterns, such as a stray continuation
    // byte, is refused.
    if ((lead & 0xE0) == 0xC0) { extra = 1; code = lead & 0x1F; }
    else if ((lead & 0xF0) == 0xE0) { extra = 2; code = lead & 0x0F; }
    else if ((lead & 0xF8) == 0xF0) { extra = 3; code = lead & 0x07; }
    else return false;
    for (int n = 0; n < extra; ++n) {
      if (pos_ == end_) return false;
      uint32_t next = static_cast<uint32_t>(*pos_++);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Code points past 16 bits become a surrogate pair: 0x1F600 leaves 0xF600, which splits into
    // D83D and DE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      units->push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      units->push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      units->push_back(static_cast<char16_t>(code));
    }
    return true;
  }

  // Works like AppendUtf8Sequence but on text already collected, so it indexes the buffer and
  // leaves pos_ alone.
  static bool Utf8ToUnits(const String& bytes, std::u16string* units) {
    for (size_t n = 0; n < bytes.size();) {
      uint8_t lead = static_cast<uint8_t>(bytes[n]);
      if (lead < 0x80) {
        units->push_back(lead);
        ++n;
        continue;
      }
      int extra;
      uint32_t code;
      if ((lead & 0xE0) == 0xC0) { extra = 1; code = lead & 0x1F; }
      else if ((lead & 0xF0) == 0xE0) { extra = 2; code = lead & 0x0F; }
      else if ((lead & 0xF8) == 0xF0) { extra = 3; code = lead & 0x07; }
      else return false;
      // n + extra is the index of the sequence's last byte. A sequence cut off by an escape is
      // refused here instead of being read past the buffer.
      if (n + extra >= bytes.size()) return false;
      for (int k = 1; k <= extra; ++k) {
        uint8_t next = static_cast<uint8_t>(bytes[n + k]);
        if ((next & 0xC0) != 0x80) return false;
        code = (code << 6) | (next & 0x3F);
      }
      n += extra + 1;
      if (code >= 0x10000) {
        code -= 0x10000;
        units->push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
        units->push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
      } else {
        units->push_back(static_cast<char16_t>(code));
      }
    }
    return true;
  }

  // Walks the JSON number grammar first and converts afterwards, because strtod alone would also
  // take forms JSON lacks, such as hex or "inf".
  std::unique_ptr<Value> ParseNumber() {
    const Char* start = pos_;
    if (pos_ < end_ && *pos_ == '-') ++pos_;
    if (pos_ == end_ || *pos_ < '0' || *pos_ > '9') return nullptr;
    // A leading zero stands alone: for 012 only the 0 is consumed, and the caller then refuses the
    // 1.
    if (*pos_ == '0') {
      ++pos_;
    } else {
      while (pos_ < end_ && *pos_ >= '0' && *pos_ <= '9') ++pos_;
    }
    bool integral = true;
    if (pos_ < end_ && *pos_ == '.') {
      integral = false;
      ++pos_;
      if (pos_ == end_ || *pos_ < '0' || *pos_ > '9') return nullptr;
      while (pos_ < end_ && *pos_ >= '0' && *pos_ <= '9') ++pos_;
    }
    if (pos_ < end_ && (*pos_ == 'e' || *pos_ == 'E')) {
      integral = false;
      ++pos_;
      if (pos_ < end_ && (*pos_ == '+' || *pos_ == '-')) ++pos_;
      if (pos_ == end_ || *pos_ < '0' || *pos_ > '9') return nullptr;
      while (pos_ < end_ && *pos_ >= '0' && *pos_ <= '9') ++pos_;
    }
    std::string text;
    // strtod needs narrow, NUL-terminated text, which the input range need not be. The scanned
    // characters are all ASCII, so the cast loses nothing.
    for (const Char* at = start; at < pos_; ++at) text.push_back(static_cast<char>(*at));
    double number = std::strtod(text.c_str(), nullptr);
    // The spelling counts as well as the size: 5 becomes an integer, 5.0 and 5e0 stay doubles, and
    // 2147483648 is a double because it does not fit an int.
    if (integral && number >= -2147483648.0 && number <= 2147483647.0)
      return FundamentalValue::create(static_cast<int>(number));
    // A number too large for a double, such as 1e999, comes back as infinity and is refused.
    if (!std::isfinite(number)) return nullptr;
    return FundamentalValue::create(number);
  }

  const Char* chars_;
  const Char* end_;
  const Char* pos_;
};

}  // namespace

// The element type picks how strings are read: bytes as UTF-8 here, code units as UTF-16 in the
// overload below.
std::unique_ptr<Value> Parse(const uint8_t* chars, size_t size) {
  return Parser<uint8_t>(chars, size).Run();
}

std::unique_ptr<Value> Parse(const uint16_t* chars, size_t size) {
  return Parser<uint16_t>(chars, size).Run();
}

void WriteString(std::string_view text, String* out) {
  out->push_back('"');
  for (char c : text) {
    switch (c) {
      case '"': out->append("\\\""); break;
      case '\\': out->append("\\\\"); break;
      case '\b': out->append("\\b"); break;
      case '\f': out->append("\\f"); break;
      case '\n': out->append("\\n"); break;
      case '\r': out->append("\\r"); break;
      case '\t': out->append("\\t"); break;
      default:
        // The cast matters where char is signed: bytes of a UTF-8 sequence would be negative, look
        // smaller than 0x20 and be escaped instead of copied.
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof(escape), "\\u%04x", c);
          out->append(escape);
        } else {
          out->push_back(c);
        }
    }
  }
  out->push_back('"');
}

void WriteDouble(double value, String* out) {
  // JSON has no infinities or NaN.
  if (!std::isfinite(value)) {
    out->append("null");
    return;
  }
  char buffer[32];
  // Writes the shortest digits that read back as the same double, at most 24 characters, with no
  // terminator, hence the append up to result.ptr. 3.0 is written as 3, which Parse reads back as
  // an integer.
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  out->append(buffer, result.ptr);
}

}  // namespace vorn::inspector::protocol::json
