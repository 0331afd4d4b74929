/*
 * Tests a substring search that works forward or backward over one-byte or two-byte units. Two
 * thin wrappers adapt string types to the raw pointer interface, and a brute-force search gives
 * the right answer for random input. Fixed tables pin the edge cases, and long repetitive needles
 * push the search through its strategies. Throughout, positions count units, a match is named by
 * where it begins, and a miss is reported as the haystack length.
 */
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "halvex.h"

namespace {

size_t Search(const std::string& haystack, const std::string& needle,
              size_t start, bool forward) {
  return halvex::SearchString(
      reinterpret_cast<const uint8_t*>(haystack.data()), haystack.size(),
      reinterpret_cast<const uint8_t*>(needle.data()), needle.size(), start,
      forward);
}

size_t Search16(const std::u16string& haystack, const std::u16string& needle,
                size_t start, bool forward) {
  return halvex::SearchString(
      reinterpret_cast<const uint16_t*>(haystack.data()), haystack.size(),
      reinterpret_cast<const uint16_t*>(needle.data()), needle.size(), start,
      forward);
}

// The plain definition the adaptive search must agree with.
template <typename String>
size_t Reference(const String& haystack, const String& needle, size_t start,
                 bool forward) {
  // Must come first: the unsigned subtraction below would wrap for a needle longer than the
  // haystack.
  if (haystack.size() < needle.size()) return haystack.size();
  size_t diff = haystack.size() - needle.size();
  if (forward) {
    // diff is the last position where the needle still fits. A start beyond it skips the loop and
    // reports a miss.
    for (size_t p = start; p <= diff; ++p) {
      if (haystack.compare(p, needle.size(), needle) == 0) return p;
    }
  } else {
    // A start past diff is pulled back to it: for "xxabxxab" and "ab", start 100 becomes 6, which
    // matches. Decrementing p from 0 wraps to size_t(-1), and that ends the loop after position 0
    // has been tried.
    for (size_t p = start > diff ? diff : start; p != size_t(-1); --p) {
      if (haystack.compare(p, needle.size(), needle) == 0) return p;
    }
  }
  return haystack.size();
}

TEST(HalvexSearchString, ForwardAndBackwardTable) {
  // Going backward, start is the highest position where a match may begin, not where it must end:
  // from 7 the match at 6 counts although it covers 7, while from 5 the answer is 2.
  struct Case {
    std::string haystack, needle;
    size_t start;
    bool forward;
    size_t expected;
  } cases[] = {
      {"xxabxxab", "ab", 0, true, 2},
      {"xxabxxab", "ab", 3, true, 6},
      {"xxabxxab", "ab", 7, false, 6},
      {"xxabxxab", "ab", 5, false, 2},
      {"xxabxxab", "ab", 1, false, 8},  // none at or before 1
      {"xxabxxab", "ab", 7, true, 8},
      {"xxabxxab", "ab", 100, true, 8},
      {"xxabxxab", "ab", 100, false, 6},
      {"ab", "abc", 0, true, 2},  // needle longer than haystack
      {"", "a", 0, true, 0},
      {"aaaa", "a", 0, false, 0},
      {"aaaa", "a", 3, false, 3},
      {"abcabc", "c", 3, true, 5},
      {"hello world, hello there", "hello there", 0, true, 13},
      {"hello world, hello there", "hello", 23, false, 13},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Search(c.haystack, c.needle, c.start, c.forward), c.expected)
        << c.haystack << " / " << c.needle << " from " << c.start
        << (c.forward ? " forward" : " backward");
  }
}

TEST(HalvexSearchString, TwoByteUnitsMatchWhole) {
  // U+0141 and U+0041 share the byte 0x41; only the whole unit counts.
  std::u16string haystack = u"AAA\u0141A";
  EXPECT_EQ(Search16(haystack, u"\u0141", 0, true), 3u);
  EXPECT_EQ(Search16(haystack, u"\u0141", 4, false), 3u);
  // The low byte of U+0141 equals 'A', so a byte-wise match would wrongly hit here. The miss is 4
  // units, not 8 bytes.
  EXPECT_EQ(Search16(u"AAAA", u"\u0141", 0, true), 4u);
  EXPECT_EQ(Search16(u"AAAA", u"\u0141", 3, false), 4u);
  // The U+0141 at index 2 is followed by U+0241 rather than 'y', so the match must come from index
  // 4.
  EXPECT_EQ(Search16(u"x\u0100\u0141\u0241\u0141y", u"\u0141y", 0, true), 4u);
  EXPECT_EQ(Search16(u"\u0141A\u0141A", u"\u0141A", 3, false), 2u);
}

TEST(HalvexSearchString, LongNeedleUsesOnlyItsTail) {
  // Needle of 300 characters whose head and tail differ, hidden among
  // near misses so the search escalates to Boyer-Moore.
  std::string needle(300, 'a');
  for (size_t i = 0; i < needle.size(); i += 7) needle[i] = 'b';
  std::string haystack;
  for (int i = 0; i < 20; ++i) {
    std::string near_miss = needle;
    // Each copy differs from the needle in one place, at 0, 13, 26 and so on up to 247, so
    // mismatches turn up early and late in the comparison.
    near_miss[i * 13 % 300] = 'c';
    haystack += near_miss;
  }
  // Twenty copies of 300 characters put the first real match at 6000; the two z's put the second
  // at 6302.
  const size_t first = haystack.size();
  haystack += needle + "zz" + needle;
  const size_t second = first + needle.size() + 2;
  EXPECT_EQ(Search(haystack, needle, 0, true), first);
  // Starting one past a match must not find it again; the backward calls below check the same from
  // the other side.
  EXPECT_EQ(Search(haystack, needle, first + 1, true), second);
  EXPECT_EQ(Search(haystack, needle, haystack.size(), false), second);
  EXPECT_EQ(Search(haystack, needle, second - 1, false), first);
  EXPECT_EQ(Search(haystack, needle, first - 1, false), haystack.size());
}

TEST(HalvexSearchString, AgreesWithPlainSearchOnRandomText) {
  // Small alphabets make partial matches common, driving every strategy
  // change (initial -> Horspool -> Boyer-Moore) in both directions.
  std::mt19937 random(1234);
  // The generator has a fixed seed, so a failing round number can be reproduced.
  for (int round = 0; round < 400; ++round) {
    int alphabet = 2 + round % 3;
    size_t haystack_length = 50 + random() % 2000;
    // Odd rounds use needles of up to 12 characters, even rounds up to 300, so short and long
    // needles both get covered.
    size_t needle_length = 1 + random() % (round % 2 ? 12 : 300);
    std::string haystack, needle;
    for (size_t i = 0; i < haystack_length; ++i) {
      haystack += static_cast<char>('a' + random() % alphabet);
    }
    size_t at = random() % haystack_length;
    // Cutting the needle from the haystack guarantees that it occurs somewhere. Near the end
    // substr returns fewer characters, but at least one since at is below the length, so the
    // needle is never empty, which the search refuses.
    needle = haystack.substr(at, needle_length);
    // The start may equal the haystack length or lie beyond the match, so misses are tested as
    // well.
    size_t start = random() % (haystack_length + 1);
    for (bool forward : {true, false}) {
      ASSERT_EQ(Search(haystack, needle, start, forward),
                Reference(haystack, needle, start, forward))
          << "round " << round << (forward ? " forward" : " backward");
    }
    std::u16string wide_haystack, wide_needle;
    // Maps 'a' (0x61) to 0x4161, so all units share the high byte 0x41 and differ only in the low
    // one. Positions don't change, and the same start applies.
    for (char c : haystack) wide_haystack += static_cast<char16_t>(0x4100 + c);
    for (char c : needle) wide_needle += static_cast<char16_t>(0x4100 + c);
    for (bool forward : {true, false}) {
      ASSERT_EQ(Search16(wide_haystack, wide_needle, start, forward),
                Reference(wide_haystack, wide_needle, start, forward))
          << "round " << round << (forward ? " forward" : " backward");
    }
  }
}

// An empty needle ends the process instead of returning a position. The pattern must appear in the
// output of the dying process, so rewording that check in the library breaks this test.
TEST(HalvexSearchStringDeathTest, EmptyNeedleStops) {
  std::string haystack = "abc";
  EXPECT_DEATH(Search(haystack, "", 0, true),
               "length > 0 && data != nullptr");
}

}  // namespace
