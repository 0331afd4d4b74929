/*
 * Checks the two text helpers for JSON output: one escapes a string's contents without adding the
 * surrounding quotes, the other shifts a block of text to the right by a number of spaces.
 */
#include "json_utils.h"

#include <string>

#include "gtest/gtest.h"

namespace vorn {
namespace {

// Bytes from 0x7f upwards pass through unchanged, even a lone 0xff that is not valid UTF-8. The
// zero byte needs the constructor with a length, since a plain literal would end there.
TEST(JsonUtilsEscape, EscapesQuotesBackslashesAndControlBytes) {
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"plain / text", "plain / text"},
      {"a\"b\\c", "a\\\"b\\\\c"},
      {std::string("\x00", 1), "\\u0000"},
      {"\x01", "\\u0001"},
      {"\x1b", "\\u001b"},
      {"\x1f", "\\u001f"},
      {"\x7f", "\x7f"},
      {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
      {"\x0b", "\\u000b"},
      {"caf\xc3\xa9 \xe2\x82\xac \xff", "caf\xc3\xa9 \xe2\x82\xac \xff"},
      {"\"\"", "\\\"\\\""},
      {"end\n", "end\\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeJsonChars(c.input), c.expected)
        << testing::PrintToString(c.input);
  }
}

TEST(JsonUtilsEscape, EveryControlByteHasItsEscape) {
  for (int c = 0; c < 0x20; ++c) {
    std::string escaped = EscapeJsonChars(std::string(1, static_cast<char>(c)));
    ASSERT_EQ(escaped[0], '\\') << c;
    if (escaped.size() == 6) {
      char hex[7];
      snprintf(hex, sizeof(hex), "\\u%04x", c);
      EXPECT_EQ(escaped, hex);
    } else {
      EXPECT_EQ(escaped.size(), 2u) << c;
    }
  }
}

// Spaces go before the text and after each line break, even if nothing follows it: "x\n" by 2 ends
// in two spaces. A depth of zero or less changes nothing.
TEST(JsonUtilsReindent, IndentsEveryLine) {
  struct Case {
    std::string input;
    int32_t depth;
    std::string expected;
  } cases[] = {
      {"x", 2, "  x"},
      {"x\ny", 2, "  x\n  y"},
      {"x\n", 2, "  x\n  "},
      {"", 3, "   "},
      {"", 0, ""},
      {"", -1, ""},
      {"x\ny", 0, "x\ny"},
      {"x\ny", -5, "x\ny"},
      {"{\n  \"a\": 1\n}", 4, "    {\n      \"a\": 1\n    }"},
      {"\n\n", 1, " \n \n "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Reindent(c.input, c.depth), c.expected)
        << testing::PrintToString(c.input) << " by " << c.depth;
  }
}

}  // namespace
}  // namespace vorn
