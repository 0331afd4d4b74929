// Byte classes of the lexer: one table look-up per test.
#ifndef TARNEL_CHAR_TABLES_H_
#define TARNEL_CHAR_TABLES_H_

#include <array>
#include <cstdint>
#include <string_view>

namespace lexer {

using ByteTable = std::array<bool, 256>;

// Bytes are cast to unsigned before indexing, because a plain char may be signed and a byte from
// 128 up would then give a negative index. The view leaves out the literal's terminating zero, so
// byte 0 stays outside the class.
constexpr ByteTable MakeTable(std::string_view members) {
  ByteTable table{};
  for (char c : members) table[static_cast<uint8_t>(c)] = true;
  return table;
}

inline constexpr ByteTable kBrOrWsTable = MakeTable("\t\n\v\f\r ");
inline constexpr ByteTable kPunctuatorTable =
    MakeTable("!%&()*+,-./:;<=>?[]^{|}~");
// The set above without ')', ']', '}' and '/': after those four, a following '/' cannot simply be
// taken as the start of an operand.
inline constexpr ByteTable kExpressionPunctuatorTable =
    MakeTable("!%&(*+,-.:;<=>?[^{|~");

constexpr ByteTable MakeIdentifierTable(bool with_digits) {
  ByteTable table{};
  table['$'] = table['_'] = true;
  for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
  // UTF-8 names are read byte by byte.
  for (int c = 128; c < 256; ++c) table[c] = true;
  if (with_digits)
    for (int c = '0'; c <= '9'; ++c) table[c] = true;
  return table;
}

inline constexpr ByteTable kIdentifierStartTable = MakeIdentifierTable(false);
// Digits may continue a name but not start one, so a1 is one name while 1a is not.
inline constexpr ByteTable kIdentifierCharTable = MakeIdentifierTable(true);

// Hexadecimal digit values; -1 for other bytes.
constexpr std::array<int8_t, 256> MakeHexTable() {
  std::array<int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (int c = 0; c < 10; ++c) table['0' + c] = static_cast<int8_t>(c);
  for (int c = 0; c < 6; ++c) {
    table['a' + c] = static_cast<int8_t>(10 + c);
    table['A' + c] = static_cast<int8_t>(10 + c);
  }
  return table;
}
inline constexpr std::array<int8_t, 256> kHexTable = MakeHexTable();

// The byte a one-character escape stands for; -1 when it is no such escape.
constexpr std::array<int16_t, 256> MakeSimpleEscapeTable() {
  // Wider than a byte so that -1 can mark "no escape" while 0 remains a real result.
  std::array<int16_t, 256> table{};
  for (auto& v : table) v = -1;
  table['b'] = 8;
  table['t'] = 9;
  table['n'] = 10;
  table['v'] = 11;
  table['f'] = 12;
  table['r'] = 13;
  table['"'] = 34;
  table['\''] = 39;
  table['\\'] = 92;
  table['0'] = 0;
  return table;
}
inline constexpr std::array<int16_t, 256> kSimpleEscapeTable =
    MakeSimpleEscapeTable();

inline bool In(const ByteTable& table, char c) {
  return table[static_cast<uint8_t>(c)];
}

}  // namespace lexer

#endif  // TARNEL_CHAR_TABLES_H_
