/*
 * Checks how single bytes are written as the inside of a C string literal: as themselves or as a
 * backslash with three octal digits. The single-byte function is compared with fixed examples,
 * then the shared table with that function, and finally the table's output for all 256 bytes is
 * decoded again and compared with the input.
 */
#include "embedded_data.h"

#include <string>

#include "gtest/gtest.h"

namespace vorn {
namespace {

// Quote, question mark and backslash are printable but still escaped. Byte 63 is 7 * 8 + 7 and so
// becomes "\077".
TEST(EmbeddedDataOctal, FormsOfBytes) {
  struct Case {
    uint8_t byte;
    std::string expected;
  } cases[] = {
      {65, "A"},         {32, " "},         {126, "~"},
      {34, "\\042"},     {63, "\\077"},     {92, "\\134"},
      {31, "\\037"},     {127, "\\177"},    {0, "\\000"},
      {10, "\\012"},     {255, "\\377"},    {128, "\\200"},
      {'0', "0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToOctalString(c.byte), c.expected) << int(c.byte);
  }
}

TEST(EmbeddedDataOctal, TableMatchesSingleFormsAndIsShared) {
  std::vector<std::string> table = GetOctalTable();
  ASSERT_EQ(table.size(), 256u);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(table[i], ToOctalString(static_cast<uint8_t>(i)));
    EXPECT_EQ(GetOctalCode(static_cast<uint8_t>(i)), table[i]);
    // Non-printables always take all three digits, so a digit written next
    // cannot extend the escape.
    EXPECT_TRUE(table[i].size() == 1 || table[i].size() == 4) << i;
  }
  // Compares addresses: the lookup must return a reference into one lasting table, not a new
  // string per call.
  EXPECT_EQ(&GetOctalCode(7), &GetOctalCode(7));
}

TEST(EmbeddedDataOctal, LiteralOfAllBytesReadsBackUnchanged) {
  // Decode the concatenated forms the way a compiler reads a string
  // literal, with digits following escapes as the worst case.
  std::string literal;
  for (int i = 0; i < 256; ++i) {
    literal += GetOctalCode(static_cast<uint8_t>(i));
    literal += GetOctalCode('7');
  }
  EXPECT_EQ(literal.find('"'), std::string::npos);
  EXPECT_EQ(literal.find('?'), std::string::npos);
  std::string decoded;
  for (size_t i = 0; i < literal.size(); ++i) {
    if (literal[i] != '\\') {
      decoded += literal[i];
      continue;
    }
    int value = 0;
    size_t digits = 0;
    // An escape takes at most three digits, so "\0007" reads as byte 0 followed by the character
    // 7. Looking at i + 1 is allowed even at the end, where a std::string yields its terminator.
    while (digits < 3 && literal[i + 1] >= '0' && literal[i + 1] <= '7') {
      value = value * 8 + (literal[++i] - '0');
      ++digits;
    }
    ASSERT_EQ(digits, 3u);
    decoded += static_cast<char>(value);
  }
  std::string expected;
  for (int i = 0; i < 256; ++i) {
    expected += static_cast<char>(i);
    expected += '7';
  }
  EXPECT_EQ(decoded, expected);
}

}  // namespace
}  // namespace vorn
