// Tolerant decoding (the fallback for text that strict decoding refuses)
// and the decoded-size estimate callers size it with.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "halvex.h"

namespace {

template <typename T>
std::string DecodeTolerant(const std::basic_string<T>& text,
                           size_t dstlen = 64) {
  std::string out(dstlen, '\0');
  size_t size = halvex::Base64DecodedSize(text.data(), text.size());
  size_t written = halvex::Base64DecodeFast(out.data(), out.size(),
                                            text.data(), text.size(), size);
  out.resize(written);
  return out;
}

std::u16string Widen(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

std::basic_string<uint16_t> ToUnits(const std::u16string& text) {
  return std::basic_string<uint16_t>(text.begin(), text.end());
}

TEST(HalvexBase64Tolerant, DecodesTable) {
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {
      {"YWJj", "abc"},
      {"Y WJj", "abc"},
      {"Y W\nJ j", "abc"},
      {"Y WJ\nj", "abc"},
      {"YQ", "a"},
      {"YQ==", "a"},
      {"Y", ""},
      {"", ""},
      {"YQ==YQ==", "a"},     // the first '=' ends the input
      {"YW*Jj", "abc"},      // bytes outside both alphabets are skipped
      {"YW\tJj", "abc"},     // tab is not in the whitespace set, skipped too
      {"YWJjZA", "abcd"},
      {"YWJjZGU", "abcde"},
      {"YWJjZGVm", "abcdef"},
      {"Y\nW\nJ\nj\nZ\nG\nV\nm", "abcdef"},
      {"++//", "\xfb\xef\xff"},
      {"--__", "\xfb\xef\xff"},  // base64url digits carry the same values
      {"+-/_", "\xfb\xef\xff"},
      {"////++++", "\xff\xff\xff\xfb\xef\xbe"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeTolerant(c.input), c.expected) << c.input;
    // Sixteen-bit input decodes the same text to the same bytes.
    EXPECT_EQ(DecodeTolerant(ToUnits(Widen(c.input))), c.expected) << c.input;
  }
}

TEST(HalvexBase64Tolerant, SmallDestinationGetsLeadingBytes) {
  EXPECT_EQ(DecodeTolerant(std::string("YWJj"), 2), "ab");
  EXPECT_EQ(DecodeTolerant(std::string("YWJjZGVm"), 4), "abcd");
  EXPECT_EQ(DecodeTolerant(std::string("YWJjZGVm"), 0), "");
}

TEST(HalvexBase64Tolerant, WideUnitsCountByTheirLowByte) {
  // U+0159 has low byte 'Y' (0x59): it decodes as a 'Y'.
  std::u16string text = u"\u0159WJj";
  EXPECT_EQ(DecodeTolerant(ToUnits(text)), "abc");
  // U+013D has low byte '=' and ends the input like a '='.
  std::u16string padded = u"YQ\u013DYWJj";
  EXPECT_EQ(DecodeTolerant(ToUnits(padded)), "a");
}

TEST(HalvexBase64Tolerant, DecodedSizeEstimate) {
  struct Case {
    std::string input;
    size_t expected;
  } cases[] = {
      {"", 0},     {"=", 0},    {"Y", 0},    {"YQ", 1},   {"YQ==", 1},
      {"YWI=", 2}, {"YWJj", 3}, {"YWJjZA", 4}, {"==", 0}, {"Y==", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(halvex::Base64DecodedSize(c.input.data(), c.input.size()),
              c.expected)
        << c.input;
  }
}

TEST(HalvexBase64Tolerant, TableHoldsBothAlphabets) {
  const std::string standard =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < standard.size(); ++i) {
    EXPECT_EQ(halvex::unbase64_table[static_cast<uint8_t>(standard[i])], i);
  }
  EXPECT_EQ(halvex::unbase64_table['-'], 62);
  EXPECT_EQ(halvex::unbase64_table['_'], 63);
  for (int c : {'\n', '\r', ' '}) EXPECT_EQ(halvex::unbase64_table[c], 0xFE);
  for (int c : {int('='), int('\t'), int('*'), 0x80, 0xFF}) {
    EXPECT_EQ(halvex::unbase64_table[c], 0xFF);
  }
}

}  // namespace
