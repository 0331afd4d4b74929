// UTF-8 / UTF-16 / Latin-1 validation and conversion, base64 encoding and
// strict base64 decoding.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "halvex_transcode.h"

namespace {

using halvex::TranscodeError;
using U16 = std::basic_string<uint16_t>;

// Takes raw unit values, so a test can spell unpaired surrogates such as 0xD800, which a u""
// literal cannot hold.
U16 Units(std::initializer_list<uint16_t> units) { return U16(units); }

// Copies unit by unit from char16_t to uint16_t. The two are distinct types, so a u"" literal
// cannot be assigned to a U16 directly.
U16 Units(const std::u16string& text) { return U16(text.begin(), text.end()); }

TEST(HalvexAscii, FindsFirstNonAsciiByte) {
  struct Case {
    std::string input;
    bool ok;
    // The input size when all bytes are ASCII, otherwise the index of the first byte at or above
    // 0x80. 0x7f still counts as ASCII, so the 17-byte case ends at 17.
    size_t position;
  } cases[] = {
      {"", true, 0},
      {"plain text", true, 10},
      {"0123456789abcdef\x7f", true, 17},
      {"\x80", false, 0},
      {"abcdefgh\xe9", false, 8},       // right after a whole word
      {"abcdefghijklmno\xff", false, 15},
  };
  for (const auto& c : cases) {
    // The plain form must give the same verdict as the form that reports a position.
    EXPECT_EQ(halvex::ValidateAscii(c.input.data(), c.input.size()), c.ok);
    auto result = halvex::ValidateAsciiWithErrors(c.input.data(),
                                                  c.input.size());
    EXPECT_EQ(result.ok(), c.ok) << c.input;
    EXPECT_EQ(result.count, c.position) << c.input;
  }
}

TEST(HalvexUtf8, ValidationTable) {
  struct Case {
    std::string input;
    TranscodeError error;
    // On success this is the byte count: 1 + 2 + 3 + 1 + 3 + 1 + 4 = 15 for the mixed text. On
    // failure it is where the faulty character starts, not the byte that broke it: in "\xe2\x82z"
    // the z stands at 2, but the position is 0.
    size_t position;
  } cases[] = {
      {"", TranscodeError::kSuccess, 0},
      {"h\xc3\xa9llo \xe2\x82\xac \xf0\x9f\x98\x80", TranscodeError::kSuccess,
       15},
      {"\xef\xbf\xbf\xf4\x8f\xbf\xbf", TranscodeError::kSuccess, 7},
      {"ab\x80", TranscodeError::kTooLong, 2},        // stray continuation
      {"\xc3", TranscodeError::kTooShort, 0},         // truncated at the end
      {"\xe2\x82z", TranscodeError::kTooShort, 0},    // interrupted
      {"\xc0\x80", TranscodeError::kOverlong, 0},     // NUL in two bytes
      {"\xc1\xbf", TranscodeError::kOverlong, 0},
      {"\xe0\x9f\xbf", TranscodeError::kOverlong, 0},
      {"\xf0\x8f\xbf\xbf", TranscodeError::kOverlong, 0},
      {"x\xed\xa0\x80", TranscodeError::kSurrogate, 1},  // encoded U+D800
      {"\xed\xbf\xbf", TranscodeError::kSurrogate, 0},
      {"\xf4\x90\x80\x80", TranscodeError::kTooLarge, 0},  // U+110000
      {"\xf5\x80\x80\x80", TranscodeError::kTooLarge, 0},
      {"\xf8\x88\x80\x80\x80", TranscodeError::kHeaderBits, 0},
      {"\xff", TranscodeError::kHeaderBits, 0},
  };
  for (const auto& c : cases) {
    auto result = halvex::ValidateUtf8WithErrors(c.input.data(),
                                                 c.input.size());
    // The inputs hold bytes that are no valid text, so they are printed in escaped form.
    EXPECT_EQ(result.error, c.error) << testing::PrintToString(c.input);
    EXPECT_EQ(result.count, c.position) << testing::PrintToString(c.input);
    // The yes/no form must agree with the detailed one on each row, whatever the kind of error.
    EXPECT_EQ(halvex::ValidateUtf8(c.input.data(), c.input.size()),
              c.error == TranscodeError::kSuccess);
  }
}

TEST(HalvexUtf8, ToUtf16) {
  struct Case {
    std::string input;
    U16 expected;
  } cases[] = {
      {"", {}},
      {"abc", Units(u"abc")},
      {"\xc3\xa9t\xc3\xa9", Units(u"\u00e9t\u00e9")},
      {"\xe2\x82\xac", Units({0x20AC})},
      {"a\xf0\x9f\x98\x80z", Units({'a', 0xD83D, 0xDE00, 'z'})},
      {"\xf4\x8f\xbf\xbf", Units({0xDBFF, 0xDFFF})},
      {std::string("0123456789abcdef\xc3\xa9", 18),
       Units(u"0123456789abcdef\u00e9")},
  };
  for (const auto& c : cases) {
    // No UTF-8 character yields more units than it has bytes (four bytes give two units), so the
    // input size is room enough. The spare unit keeps the buffer non-empty for the empty input,
    // and the 0xAAAA fill makes units that were not written stand out.
    U16 out(c.input.size() + 1, 0xAAAA);
    auto result = halvex::ConvertUtf8ToUtf16WithErrors(c.input.data(),
                                                       c.input.size(),
                                                       out.data());
    ASSERT_TRUE(result.ok());
    // On success the count is the number of units written, so only that part of the buffer is
    // compared.
    EXPECT_EQ(out.substr(0, result.count), c.expected);
    EXPECT_EQ(halvex::Utf16LengthFromUtf8(c.input.data(), c.input.size()),
              c.expected.size());
    // This buffer has exactly the expected length, with no spare unit. The converter for valid
    // input returns a bare count and has no way to report an error, so it is run only on rows that
    // passed the checked conversion above.
    U16 valid(c.expected.size(), 0);
    EXPECT_EQ(halvex::ConvertValidUtf8ToUtf16(c.input.data(), c.input.size(),
                                              valid.data()),
              c.expected.size());
    EXPECT_EQ(valid, c.expected);
  }
  // The three bytes after "ok" encode the surrogate U+D800, which UTF-8 does not allow. The
  // conversion must stop there and report offset 2, where that sequence begins.
  std::string bad = "ok\xed\xa0\x80";
  U16 out(bad.size(), 0);
  auto result = halvex::ConvertUtf8ToUtf16WithErrors(bad.data(), bad.size(),
                                                     out.data());
  EXPECT_EQ(result.error, TranscodeError::kSurrogate);
  EXPECT_EQ(result.count, 2u);
}

TEST(HalvexUtf8, ToLatin1RefusesWideCodePoints) {
  // Two-byte sequences fold into one byte each: c3 bf is (3 << 6) | 0x3f = 0xff, and c2 80 is
  // 0x80, the lowest value that needs two bytes. Ten input bytes become seven.
  std::string text = "caf\xc3\xa9 \xc3\xbf\xc2\x80";
  std::string out(text.size(), '\0');
  auto result = halvex::ConvertUtf8ToLatin1WithErrors(text.data(), text.size(),
                                                      out.data());
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(out.substr(0, result.count), "caf\xe9 \xff\x80");

  // c4 80 is (4 << 6) | 0 = 0x100, one past the last Latin-1 value. The input is valid UTF-8, so
  // kTooLarge here means too large for the target, a lower limit than the U+10FFFF of plain
  // validation.
  std::string wide = "ab\xc4\x80";  // U+0100
  // The output buffer is used again without clearing. Its ten bytes exceed this input and the
  // next, and only the error and the count are looked at.
  result = halvex::ConvertUtf8ToLatin1WithErrors(wide.data(), wide.size(),
                                                 out.data());
  EXPECT_EQ(result.error, TranscodeError::kTooLarge);
  EXPECT_EQ(result.count, 2u);

  // A lead byte with nothing after it is reported as truncated, the same error that validation
  // gives for it.
  std::string broken = "\xc3";
  result = halvex::ConvertUtf8ToLatin1WithErrors(broken.data(), broken.size(),
                                                 out.data());
  EXPECT_EQ(result.error, TranscodeError::kTooShort);
}

TEST(HalvexLatin1, ToUtf8AndLength) {
  std::string latin1 = "a\xe9\xff\x80z";
  // Bytes below 0x80 stay one byte and the rest become two: 1 + 2 + 2 + 2 + 1 = 8.
  EXPECT_EQ(halvex::Utf8LengthFromLatin1(latin1.data(), latin1.size()), 8u);
  std::string out(8, '\0');
  EXPECT_EQ(halvex::ConvertLatin1ToUtf8(latin1.data(), latin1.size(),
                                        out.data()),
            8u);
  EXPECT_EQ(out, "a\xc3\xa9\xc3\xbf\xc2\x80z");

  // Every byte survives the trip through UTF-8 and back.
  std::string all;
  // Built by appending because the run starts with a NUL byte, which would end a string made from
  // a plain C literal.
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // The 20 letters move the byte table off an eight-byte boundary, and the second copy puts ASCII
  // right after the high bytes. The result is 20 + 2 * 256 = 532 bytes.
  all = std::string(20, 'a') + all + all;
  std::string utf8(halvex::Utf8LengthFromLatin1(all.data(), all.size()), '\0');
  ASSERT_EQ(halvex::ConvertLatin1ToUtf8(all.data(), all.size(), utf8.data()),
            utf8.size());
  // Sized by the UTF-8 length, 788 bytes here, an upper bound for the 532 that come back. The
  // count cuts off the rest.
  std::string back(utf8.size(), '\0');
  auto result = halvex::ConvertUtf8ToLatin1WithErrors(utf8.data(), utf8.size(),
                                                      back.data());
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(back.substr(0, result.count), all);

  // The bounded form writes whole characters only.
  struct Case {
    // The number of output bytes the converter may use. With room 4, "a" and the first two-byte
    // character take 3, and the next would end at 5, so one byte stays unused.
    size_t room;
    std::string expected;
  } cases[] = {{0, ""}, {1, "a"}, {2, "a"}, {3, "a\xc3\xa9"},
               {4, "a\xc3\xa9"}, {8, "a\xc3\xa9\xc3\xbf\xc2\x80z"},
               {20, "a\xc3\xa9\xc3\xbf\xc2\x80z"}};
  for (const auto& c : cases) {
    // One byte more than the converter is told about. It holds a '#' at index room that shows any
    // write past the limit.
    std::string bounded(c.room + 1, '#');
    size_t written = halvex::ConvertLatin1ToUtf8Safe(
        latin1.data(), latin1.size(), bounded.data(), c.room);
    EXPECT_EQ(bounded.substr(0, written), c.expected) << c.room;
    EXPECT_EQ(bounded[c.room], '#') << c.room;  // nothing past the room
  }

  // A long ASCII lead goes over in words: the room still bounds it, and a
  // two-byte character right after it fits whole or not at all.
  const std::string lead = std::string(20, 'a') + "\xe9" + std::string(10, 'b');
  // 20 + 2 + 10 = 32 bytes, with the two-byte character at offsets 20 and 21.
  const std::string lead_utf8 = std::string(20, 'a') + "\xc3\xa9" + std::string(10, 'b');
  // The rooms lie around multiples of eight, around the two-byte character (20 to 22), and at and
  // beyond the full 32 bytes.
  for (size_t room : {0, 7, 8, 9, 16, 20, 21, 22, 23, 32, 33, 64}) {
    std::string bounded(room + 1, '#');
    size_t written = halvex::ConvertLatin1ToUtf8Safe(lead.data(), lead.size(),
                                                     bounded.data(), room);
    // The length of the longest prefix made of whole characters. Below 20 each byte is a
    // character, so the room is filled. At 20 and 21 the two-byte character does not fit and 20
    // bytes remain. From 22 on the room counts again, up to 32.
    size_t whole = room < 20 ? room : room < 22 ? 20 : std::min(room, lead_utf8.size());
    EXPECT_EQ(bounded.substr(0, written), lead_utf8.substr(0, whole)) << room;
    EXPECT_EQ(bounded[room], '#') << room;
  }
}

// An empty input may come with no memory at either end: the data of an
// empty store is a null pointer.
TEST(HalvexEmpty, NothingToConvertNeedsNoMemory) {
  EXPECT_EQ(halvex::ConvertLatin1ToUtf8("", 0, nullptr), 0u);
  EXPECT_EQ(halvex::ConvertLatin1ToUtf8(nullptr, 0, nullptr), 0u);
  EXPECT_EQ(halvex::ConvertLatin1ToUtf8Safe("", 0, nullptr, 0), 0u);
  // Here the input is not empty, but a room of zero means no byte may be written, so the null
  // output must not be touched.
  EXPECT_EQ(halvex::ConvertLatin1ToUtf8Safe("abc", 3, nullptr, 0), 0u);
  EXPECT_EQ(halvex::ConvertUtf16ToUtf8(nullptr, 0, nullptr), 0u);
  EXPECT_EQ(halvex::ConvertUtf16ToUtf8Safe(nullptr, 0, nullptr, 0), 0u);
  EXPECT_EQ(halvex::ConvertValidUtf8ToUtf16("", 0, nullptr), 0u);
  // The forms that report errors treat empty input as a success with a count of zero, not as a
  // truncated character.
  auto latin1 = halvex::ConvertUtf8ToLatin1WithErrors("", 0, nullptr);
  EXPECT_TRUE(latin1.ok());
  EXPECT_EQ(latin1.count, 0u);
  auto utf16 = halvex::ConvertUtf8ToUtf16WithErrors("", 0, nullptr);
  EXPECT_TRUE(utf16.ok());
  EXPECT_EQ(utf16.count, 0u);
}

TEST(HalvexUtf16, ValidationAndConversionWithLoneSurrogates) {
  struct Case {
    U16 input;
    bool valid;
    // The number of units when the text is valid, otherwise the index of the first surrogate
    // without a partner.
    size_t fault;
    // A lone surrogate becomes U+FFFD, the bytes ef bf bd. In D800 D800 DC00 only the first unit
    // is replaced; the second still pairs with DC00 and gives U+10000 as f0 90 80 80. One literal
    // is split before "a" because a hex escape would take that letter in as another digit.
    std::string utf8;
  } cases[] = {
      {{}, true, 0, ""},
      {Units(u"abc"), true, 3, "abc"},
      {Units({0xE9, 0x20AC}), true, 2, "\xc3\xa9\xe2\x82\xac"},
      {Units({0xD83D, 0xDE00}), true, 2, "\xf0\x9f\x98\x80"},
      {Units({'a', 0xD800}), false, 1, "a\xef\xbf\xbd"},       // high at end
      {Units({0xDC00, 'a'}), false, 0, "\xef\xbf\xbd" "a"},    // lone low
      {Units({0xD800, 0xD800, 0xDC00}), false, 0,
       "\xef\xbf\xbd\xf0\x90\x80\x80"},
  };
  for (const auto& c : cases) {
    auto result = halvex::ValidateUtf16WithErrors(c.input.data(),
                                                  c.input.size());
    EXPECT_EQ(result.ok(), c.valid);
    EXPECT_EQ(result.count, c.fault);
    EXPECT_EQ(halvex::ValidateUtf16(c.input.data(), c.input.size()), c.valid);
    // The length count is exact, replacement characters included.
    size_t size = halvex::Utf8LengthFromUtf16(c.input.data(), c.input.size());
    EXPECT_EQ(size, c.utf8.size());
    // The buffer has exactly the counted size, so the length function and the converter must treat
    // lone surrogates alike, or the conversion would overrun or fall short.
    std::string out(size, '\0');
    EXPECT_EQ(halvex::ConvertUtf16ToUtf8(c.input.data(), c.input.size(),
                                         out.data()),
              size);
    EXPECT_EQ(out, c.utf8);
  }
}

TEST(HalvexUtf16, BoundedToUtf8LeavesOutWhatDoesNotFit) {
  U16 text = Units({'a', 0x20AC, 0xD83D, 0xDE00});  // 1 + 3 + 4 bytes
  struct Case {
    size_t room;
    // Bytes written, counted in whole characters. Room 3 gives 1 because the three-byte character
    // would end at 4, and room 7 gives 4 because the surrogate pair needs 4 more bytes.
    size_t written;
  } cases[] = {{0, 0}, {1, 1}, {3, 1}, {4, 4}, {7, 4}, {8, 8}};
  for (const auto& c : cases) {
    std::string out(c.room + 1, '#');
    EXPECT_EQ(halvex::ConvertUtf16ToUtf8Safe(text.data(), text.size(),
                                             out.data(), c.room),
              c.written)
        << c.room;
    // The guard byte just past the room must be untouched.
    EXPECT_EQ(out[c.room], '#');
  }
}

TEST(HalvexBase64, EncodesBothAlphabets) {
  struct Case {
    // The bytes fb ef ff split into the six-bit values 62, 62, 63, 63. Those are the two digits on
    // which the alphabets differ, hence "++//" against "--__".
    std::string input;
    std::string standard;
    std::string url;
  } cases[] = {
      {"", "", ""},
      {"a", "YQ==", "YQ"},
      {"ab", "YWI=", "YWI"},
      {"abc", "YWJj", "YWJj"},
      {"\xfb\xef\xff", "++//", "--__"},
      {"hello world", "aGVsbG8gd29ybGQ=", "aGVsbG8gd29ybGQ"},
  };
  for (const auto& c : cases) {
    for (auto options : {halvex::kBase64Default, halvex::kBase64Url}) {
      const std::string& expected =
          options == halvex::kBase64Url ? c.url : c.standard;
      // The length depends on the options because the URL form leaves out padding: 11 bytes take
      // 16 characters in the standard form and 15 in the URL form.
      size_t size = halvex::Base64LengthFromBinary(c.input.size(), options);
      EXPECT_EQ(size, expected.size());
      std::string out(size, '\0');
      EXPECT_EQ(halvex::BinaryToBase64(c.input.data(), c.input.size(),
                                       out.data(), options),
                size);
      EXPECT_EQ(out, expected);
    }
  }
}

// The rows fix these rules: whitespace may stand anywhere, even between padding signs; padding may
// be left out, but if present it must complete the group of four; nothing but whitespace may
// follow it; and each alphabet refuses the other's special digits. Leftover low bits are dropped,
// so "YR==" decodes to "a" just as "YQ==" does. A single leftover digit holds six bits, too few
// for a byte, and gives kBase64InputRemainder.
TEST(HalvexBase64, StrictDecodingTable) {
  struct Case {
    std::string input;
    halvex::Base64Options options;
    TranscodeError error;
    std::string expected;  // when it succeeds
  } cases[] = {
      {"", halvex::kBase64Default, TranscodeError::kSuccess, ""},
      {"YWJj", halvex::kBase64Default, TranscodeError::kSuccess, "abc"},
      {" Y W\nJ\tj\r\f", halvex::kBase64Default, TranscodeError::kSuccess,
       "abc"},
      {"YQ==", halvex::kBase64Default, TranscodeError::kSuccess, "a"},
      {"YQ", halvex::kBase64Default, TranscodeError::kSuccess, "a"},
      {"YWI=", halvex::kBase64Default, TranscodeError::kSuccess, "ab"},
      {"YWI", halvex::kBase64Default, TranscodeError::kSuccess, "ab"},
      {"YQ= =\n", halvex::kBase64Default, TranscodeError::kSuccess, "a"},
      {"YR==", halvex::kBase64Default, TranscodeError::kSuccess, "a"},
      {"--__", halvex::kBase64Url, TranscodeError::kSuccess, "\xfb\xef\xff"},
      {"YQ", halvex::kBase64Url, TranscodeError::kSuccess, "a"},
      {"Y", halvex::kBase64Default, TranscodeError::kBase64InputRemainder, ""},
      {"YWJjZ", halvex::kBase64Default, TranscodeError::kBase64InputRemainder,
       ""},
      {"YQ=", halvex::kBase64Default, TranscodeError::kInvalidBase64Character,
       ""},
      {"YWJj=", halvex::kBase64Default,
       TranscodeError::kInvalidBase64Character, ""},
      {"YQ===", halvex::kBase64Default,
       TranscodeError::kInvalidBase64Character, ""},
      {"YQ==YQ==", halvex::kBase64Default,
       TranscodeError::kInvalidBase64Character, ""},
      {"YW*j", halvex::kBase64Default, TranscodeError::kInvalidBase64Character,
       ""},
      {"--__", halvex::kBase64Default,
       TranscodeError::kInvalidBase64Character, ""},
      {"++//", halvex::kBase64Url, TranscodeError::kInvalidBase64Character,
       ""},
  };
  for (const auto& c : cases) {
    std::string out(16, '\0');
    // Goes in as the capacity of the buffer and comes back as the number of bytes written, so it
    // needs a fresh value before each call.
    size_t size = out.size();
    auto result = halvex::Base64ToBinarySafe(c.input.data(), c.input.size(),
                                             out.data(), size, c.options);
    EXPECT_EQ(result.error, c.error) << c.input;
    if (result.ok()) {
      EXPECT_EQ(out.substr(0, size), c.expected) << c.input;
    }

    // The same text as 16-bit units must give the same error and the same bytes. The output buffer
    // is shared, which is harmless since only the prefix just written is compared.
    U16 wide(c.input.begin(), c.input.end());
    size_t wide_size = out.size();
    auto wide_result = halvex::Base64ToBinarySafe(
        wide.data(), wide.size(), out.data(), wide_size, c.options);
    EXPECT_EQ(wide_result.error, c.error) << c.input;
    if (wide_result.ok()) {
      EXPECT_EQ(out.substr(0, wide_size), c.expected) << c.input;
    }
  }
}

TEST(HalvexBase64, StrictDecodingReportsBadPositionAndSmallOutput) {
  // The newline at index 4 is skipped in decoding but still counts in the position, so the '*' is
  // reported at 7.
  std::string text = "YWJj\nYW*j";
  char out[16];
  size_t size = sizeof(out);
  auto result = halvex::Base64ToBinarySafe(text.data(), text.size(), out, size,
                                           halvex::kBase64Default);
  EXPECT_EQ(result.error, TranscodeError::kInvalidBase64Character);
  EXPECT_EQ(result.count, 7u);

  // A wide unit whose low byte is a digit is still no digit.
  U16 wide = Units({'Y', 'W', 'J', 0x016A});
  // The call above may have changed the size, so the full capacity is set again.
  size = sizeof(out);
  result = halvex::Base64ToBinarySafe(wide.data(), wide.size(), out, size,
                                      halvex::kBase64Default);
  EXPECT_EQ(result.error, TranscodeError::kInvalidBase64Character);
  // The position counts 16-bit units, not bytes. 0x016A has the low byte of 'j' and would pass if
  // units were narrowed before the lookup.
  EXPECT_EQ(result.count, 3u);

  std::string long_text = "YWJjZGVm";
  // The text decodes to the six bytes "abcdef", two more than this capacity.
  size = 4;
  result = halvex::Base64ToBinarySafe(long_text.data(), long_text.size(), out,
                                      size, halvex::kBase64Default);
  EXPECT_EQ(result.error, TranscodeError::kOutputBufferTooSmall);
  EXPECT_LE(size, 4u);
  // How much is written before the failure is left open, anything from 0 to 4 bytes, but what is
  // reported as written must be a correct prefix.
  EXPECT_EQ(std::string(out, size), std::string("abcd").substr(0, size));
}

TEST(HalvexBase64, RoundTripsEveryLengthAndByte) {
  std::string data;
  // Multiples of 7 modulo 256 run through all byte values in the first 256 steps, because 7 is
  // odd.
  for (int i = 0; i < 300; ++i) data += static_cast<char>(i * 7);
  // Goes up one at a time to 8, then in growing strides (10, 12, 14, 16, 19), so short inputs with
  // each remainder modulo 3 are covered and long ones are sampled.
  for (size_t length = 0; length < data.size(); length += 1 + length / 8) {
    for (auto options : {halvex::kBase64Default, halvex::kBase64Url}) {
      std::string text(halvex::Base64LengthFromBinary(length, options), '\0');
      halvex::BinaryToBase64(data.data(), length, text.data(), options);
      std::string back(length, '\0');
      // The capacity equals the decoded length, so the decoder must not ask for spare room.
      size_t size = back.size();
      auto result = halvex::Base64ToBinarySafe(text.data(), text.size(),
                                               back.data(), size, options);
      ASSERT_TRUE(result.ok()) << length;
      ASSERT_EQ(size, length);
      ASSERT_EQ(back, data.substr(0, length));
    }
  }
}

}  // namespace

namespace {

TEST(HalvexTranscode, RandomTextRoundTripsAndCountsAgree) {
  // Random code points from every UTF-8 length class, in runs long and
  // short enough to cross the word-at-a-time ASCII path's boundaries.
  uint32_t x = 99991;
  // A xorshift generator with a fixed start, so each run sees the same texts. The state must not
  // be zero, as zero would map to itself for ever.
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (int round = 0; round < 200; ++round) {
    U16 text;
    // A length of 0 to 199 code points. Empty text can occur, and the unit count can be higher
    // because of surrogate pairs.
    size_t length = next() % 200;
    for (size_t n = 0; n < length; ++n) {
      uint32_t code_point;
      // Two of the five cases are ASCII, which makes runs of it likely. The others cover U+0080 to
      // U+07FF, U+0800 to U+FFFF, and U+10000 to U+10FFFF.
      switch (next() % 5) {
        case 0: case 1: code_point = next() % 0x80; break;
        case 2: code_point = 0x80 + next() % 0x780; break;
        case 3:
          code_point = 0x800 + next() % 0xF800;
          // Values in the surrogate range are no characters. They are replaced so that the text
          // stays valid, which the checks below rely on.
          if (code_point >= 0xD800 && code_point <= 0xDFFF) code_point = 'x';
          break;
        default: code_point = 0x10000 + next() % 0x100000; break;
      }
      if (code_point >= 0x10000) {
        // Leaves a 20-bit value that is split into two halves of ten bits. For U+1F600 it is
        // 0xF600: the high part 0x3D gives D83D and the low part 0x200 gives DE00.
        code_point -= 0x10000;
        text += static_cast<uint16_t>(0xD800 + (code_point >> 10));
        text += static_cast<uint16_t>(0xDC00 + (code_point & 0x3FF));
      } else {
        text += static_cast<uint16_t>(code_point);
      }
    }
    ASSERT_TRUE(halvex::ValidateUtf16(text.data(), text.size()));
    std::string utf8(halvex::Utf8LengthFromUtf16(text.data(), text.size()),
                     '\0');
    ASSERT_EQ(halvex::ConvertUtf16ToUtf8(text.data(), text.size(),
                                         utf8.data()),
              utf8.size());
    ASSERT_TRUE(halvex::ValidateUtf8(utf8.data(), utf8.size()));
    ASSERT_EQ(halvex::Utf16LengthFromUtf8(utf8.data(), utf8.size()),
              text.size());
    // The UTF-8 byte count is an upper bound for the units. The buffer is cut to the returned
    // count before the comparison.
    U16 back(utf8.size(), 0);
    auto result = halvex::ConvertUtf8ToUtf16WithErrors(utf8.data(),
                                                       utf8.size(),
                                                       back.data());
    ASSERT_TRUE(result.ok());
    back.resize(result.count);
    ASSERT_EQ(back, text);
    U16 valid(text.size(), 0);
    ASSERT_EQ(halvex::ConvertValidUtf8ToUtf16(utf8.data(), utf8.size(),
                                              valid.data()),
              text.size());
    ASSERT_EQ(valid, text);
    // Cutting the UTF-8 inside its last character must be caught.
    if (!utf8.empty() && static_cast<uint8_t>(utf8.back()) >= 0x80) {
      // A last byte at or above 0x80 ends a multi-byte character, so dropping it leaves that
      // character one byte short.
      EXPECT_FALSE(halvex::ValidateUtf8(utf8.data(), utf8.size() - 1));
    }
  }
}

}  // namespace
