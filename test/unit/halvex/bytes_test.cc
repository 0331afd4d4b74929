/*
 * Checks byte swapping, hex coding and the forcing of bytes to seven bits against expected values
 * written out or computed in place. Buffers are mostly larger than the range under test and filled
 * with known bytes, so a write outside the range shows up as a changed neighbour. The fast ASCII
 * routine is compared with the slow one, and the slow one with a plain mask.
 */
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "halvex.h"

namespace {

// Copies by range, so zero bytes stay in the string instead of ending it.
std::string Bytes(std::initializer_list<uint8_t> values) {
  return std::string(values.begin(), values.end());
}

TEST(HalvexSwapBytes, SwapsWholeUnitsAndRefusesPartialOnes) {
  std::string empty;
  // Zero bytes count as a whole number of units, so the swap succeeds.
  EXPECT_TRUE(halvex::SwapBytes16(empty.data(), 0));

  struct Case {
    bool (*swap)(char*, size_t);
    std::string input;
    bool ok;
    std::string expected;
  } cases[] = {
      {halvex::SwapBytes16, Bytes({1, 2, 3, 4}), true, Bytes({2, 1, 4, 3})},
      {halvex::SwapBytes16, Bytes({1, 2, 3}), false, Bytes({1, 2, 3})},
      {halvex::SwapBytes32, Bytes({1, 2, 3, 4}), true, Bytes({4, 3, 2, 1})},
      {halvex::SwapBytes32, Bytes({1, 2, 3, 4, 5, 6}), false,
       Bytes({1, 2, 3, 4, 5, 6})},
      {halvex::SwapBytes64, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
                                   14, 15, 16}),
       true,
       Bytes({8, 7, 6, 5, 4, 3, 2, 1, 16, 15, 14, 13, 12, 11, 10, 9})},
      {halvex::SwapBytes64, Bytes({1, 2, 3, 4}), false, Bytes({1, 2, 3, 4})},
  };
  // In refused rows expected equals input: three bytes are no whole number of 16-bit units, and
  // the first pair must not have been swapped before the refusal.
  for (auto& c : cases) {
    std::string data = c.input;
    EXPECT_EQ(c.swap(data.data(), data.size()), c.ok);
    EXPECT_EQ(data, c.expected);
  }
}

TEST(HalvexSwapBytes, WorksAtAnUnalignedAddress) {
  char storage[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Bytes 0 and 9 lie just outside the swapped range and must keep their values.
  EXPECT_TRUE(halvex::SwapBytes64(storage + 1, 8));
  EXPECT_EQ(std::string(storage, 10), Bytes({0, 8, 7, 6, 5, 4, 3, 2, 1, 9}));
}

TEST(HalvexHex, EncodesLowerCaseHighNibbleFirst) {
  std::string input = Bytes({0x00, 0xAB, 0xFF});
  EXPECT_EQ(halvex::HexEncode(input.data(), input.size()), "00abff");

  char out[8];
  // Three bytes give six digits, so the last two '#' must survive.
  memset(out, '#', sizeof(out));
  EXPECT_EQ(halvex::HexEncode(input.data(), input.size(), out, 6), 6u);
  EXPECT_EQ(std::string(out, 8), "00abff##");  // nothing terminated
  EXPECT_EQ(halvex::HexEncode("", 0), "");
}

TEST(HalvexHex, UnhexTableKnowsOnlyHexDigits) {
  // Covers each byte value; for example 'b' gives 98 - 97 + 10 = 11, and 'g' stays 0xFF.
  for (int c = 0; c < 256; ++c) {
    uint8_t expected = 0xFF;
    if (c >= '0' && c <= '9') expected = c - '0';
    if (c >= 'a' && c <= 'f') expected = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') expected = c - 'A' + 10;
    EXPECT_EQ(halvex::unhex_table[c], expected) << c;
  }
}

TEST(HalvexForceAscii, MatchesSlowFormForEveryAlignment) {
  // The longest run ends at 7 + 64 = 71, which leaves at least 9 spare bytes of the 80 to catch an
  // overrun.
  std::vector<char> source(64 + 16), fast(64 + 16), slow(64 + 16);
  for (size_t i = 0; i < source.size(); ++i) {
    // Mixes bytes with and without the top bit: index 0 gives 0x80, index 4 wraps to 0x14.
    source[i] = static_cast<char>(i * 37 + 0x80);
  }
  for (size_t length : {0, 1, 15, 16, 17, 31, 64}) {
    for (size_t src_offset = 0; src_offset < 8; ++src_offset) {
      for (size_t dst_offset = 0; dst_offset < 8; ++dst_offset) {
        std::fill(fast.begin(), fast.end(), '#');
        std::fill(slow.begin(), slow.end(), '#');
        halvex::ForceAscii(source.data() + src_offset,
                           fast.data() + dst_offset, length);
        halvex::ForceAsciiSlow(source.data() + src_offset,
                               slow.data() + dst_offset, length);
        // Compares whole buffers, so a stray write beside the range fails too.
        ASSERT_EQ(fast, slow) << length << " " << src_offset << " "
                              << dst_offset;
        for (size_t i = 0; i < length; ++i) {
          ASSERT_EQ(slow[dst_offset + i], source[src_offset + i] & 0x7F);
        }
      }
    }
  }
}

TEST(HalvexForceAscii, SeventeenBytesOddSourceEvenDestination) {
  alignas(8) char source[32];
  alignas(8) char fast[32];
  alignas(8) char slow[32];
  // Values run from 0xC0 to 0xDF, so each byte has a top bit to clear.
  for (int i = 0; i < 32; ++i) source[i] = static_cast<char>(0xC0 + i);
  halvex::ForceAscii(source + 1, fast + 2, 17);
  halvex::ForceAsciiSlow(source + 1, slow + 2, 17);
  // Only the 17 written bytes are compared; the rest of both arrays is uninitialized.
  EXPECT_EQ(memcmp(fast + 2, slow + 2, 17), 0);
}

}  // namespace
