// The string codec in every encoding, both ways, with malformed input and
// the engine's length limits.
#include <sys/mman.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine_fixture.h"
#include "string_bytes.h"
#include "util.h"

namespace {

using vorn::StringBytes;

// The helpers compare raw code units and bytes instead of printable text. A lone surrogate or an
// embedded NUL therefore stays visible, where a conversion to UTF-8 would turn the surrogate into
// U+FFFD.
class StringBytesTest : public EngineTest {
 protected:
  // The code units of Encode's result.
  std::u16string Encoded(const std::string& bytes, vorn::encoding encoding) {
    // ToLocalChecked ends the whole program on an empty result, so this helper suits only input
    // that must encode; failures are tested through the MaybeLocal itself.
    v8::Local<v8::Value> value =
        StringBytes::Encode(isolate(), bytes.data(), bytes.size(), encoding)
            .ToLocalChecked();
    EXPECT_TRUE(value->IsString());
    vorn::TwoByteValue units(isolate(), value);
    return std::u16string(reinterpret_cast<const char16_t*>(units.out()),
                          units.length());
  }

  // The bytes Write stores for the string a script evaluates to.
  std::string Written(const char* script, vorn::encoding encoding,
                      size_t buflen = 64) {
    // Eight guard bytes follow the part that Write is told about. With a buflen of 3 the string
    // has 11 bytes, and the last 8 must still be 0x7e afterwards.
    std::string buffer(buflen + 8, '\x7e');
    size_t written = StringBytes::Write(isolate(), buffer.data(), buflen,
                                        Run(script), encoding);
    EXPECT_LE(written, buflen);
    // Nothing beyond the buffer is touched.
    EXPECT_EQ(buffer.substr(buflen), std::string(8, '\x7e'));
    // Cut to the count Write returned, so a wrong count fails the comparison just as wrong bytes
    // do.
    return buffer.substr(0, written);
  }
};

TEST_F(StringBytesTest, EncodeEveryEncoding) {
  // Literals are split after an escape such as "\xff" when a hex digit follows, since the escape
  // would swallow it. Input with a NUL is built with an explicit length, as the plain constructor
  // would stop at the NUL.
  struct Row {
    std::string bytes;
    vorn::encoding encoding;
    std::u16string expected;
  } rows[] = {
      {"abc", vorn::ASCII, u"abc"},
      {"\xe9", vorn::ASCII, u"i"},  // bit 7 cleared
      {std::string(20, '\xe9'), vorn::ASCII, std::u16string(20, u'i')},
      {"\xe9\xff", vorn::LATIN1, u"\u00e9\u00ff"},
      {"h\xc3\xa9", vorn::UTF8, u"h\u00e9"},
      {"\xe2\x82\xac", vorn::UTF8, u"\u20ac"},
      {"\xf0\x9f\x98\x80", vorn::UTF8, u"\U0001F600"},
      // Malformed UTF-8: each maximal bad subsequence becomes one U+FFFD.
      {"a\xff"
       "b",
       vorn::UTF8, u"a\ufffdb"},
      {"\xe2\x82", vorn::UTF8, u"\ufffd"},
      {"\xe2\x82"
       "a",
       vorn::UTF8, u"\ufffda"},
      {"\xed\xa0\x80", vorn::UTF8, u"\ufffd\ufffd\ufffd"},  // a surrogate
      {"\xc0\xaf", vorn::UTF8, u"\ufffd\ufffd"},            // overlong
      {"\xf4\x90\x80\x80", vorn::UTF8, u"\ufffd\ufffd\ufffd\ufffd"},
      {std::string(40, 'a') + "\xff", vorn::UTF8,
       std::u16string(40, u'a') + u"\ufffd"},
      {"a", vorn::BASE64, u"YQ=="},
      {"a", vorn::BASE64URL, u"YQ"},
      {"\xfb\xff", vorn::BASE64, u"+/8="},
      {"\xfb\xff", vorn::BASE64URL, u"-_8"},
      {std::string("\x00\xab\xff", 3), vorn::HEX, u"00abff"},
      {std::string("a\0b", 3), vorn::UCS2, u"a"},  // odd last byte ignored
      {std::string("a\0b\0", 4), vorn::UCS2, u"ab"},
      {std::string("\x3d\xd8", 2), vorn::UCS2, u"\xd83d"},  // lone surrogate
  };
  // Some rows worked through: 0xe9 without bit 7 is 0x69, "i". The bytes fb ff split into the
  // six-bit values 62, 63 and 60, giving "+/8=" or, in the URL alphabet without padding, "-_8". In
  // UTF-8, e2 82 is a valid start cut short and counts as one error, but ed may not be followed by
  // a0, so ed a0 80 counts as three.
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "encoding " << row.encoding);
    EXPECT_EQ(Encoded(row.bytes, row.encoding), row.expected);
  }
  // BUFFER is left out because it produces a Uint8Array, and Encoded insists on a string.
  for (vorn::encoding encoding :
       {vorn::ASCII, vorn::UTF8, vorn::BASE64, vorn::UCS2, vorn::LATIN1,
        vorn::HEX, vorn::BASE64URL}) {
    EXPECT_EQ(Encoded("", encoding), u"");
  }
}

TEST_F(StringBytesTest, EncodeUtf8PicksOneByteWhenItCan) {
  // 300 bytes of U+00E9 give 150 one-byte characters; one euro sign among
  // them forces a two-byte string.
  std::string latin1;
  // Each round adds the two bytes of U+00E9, whose value fits in one byte of a V8 string.
  for (int i = 0; i < 150; i++) latin1 += "\xc3\xa9";
  v8::Local<v8::Value> one_byte =
      StringBytes::Encode(isolate(), latin1.data(), latin1.size(), vorn::UTF8)
          .ToLocalChecked();
  EXPECT_EQ(one_byte.As<v8::String>()->Length(), 150);
  EXPECT_TRUE(one_byte.As<v8::String>()->IsOneByte());
  // 298 bytes are 149 whole characters, so the cut splits none. With the three-byte euro sign the
  // text again has 150 characters, and only the representation differs from the first string.
  std::string mixed = latin1.substr(0, 298) + "\xe2\x82\xac";
  v8::Local<v8::Value> two_byte =
      StringBytes::Encode(isolate(), mixed.data(), mixed.size(), vorn::UTF8)
          .ToLocalChecked();
  EXPECT_EQ(two_byte.As<v8::String>()->Length(), 150);
  EXPECT_FALSE(two_byte.As<v8::String>()->IsOneByte());
  // Converting back proves that the 149 characters before the euro sign were widened correctly,
  // which the length alone would not show.
  EXPECT_EQ(vorn::Utf8Value(isolate(), two_byte).ToString(), mixed);
}

TEST_F(StringBytesTest, EncodeUcs2AtOddAddresses) {
  // The array is aligned to 8, so `storage + 1` is certain to be odd. From there the bytes read a,
  // 0, b, 0, c, 0, which are three little-endian units, and the "!" behind them must not show up
  // in the six-byte case.
  alignas(8) char storage[16] = {0, 'a', 0, 'b', 0, 'c', 0, '!', 0};
  // Three bytes at an odd address give one character and read no further.
  v8::Local<v8::Value> value =
      StringBytes::Encode(isolate(), storage + 1, 3, vorn::UCS2)
          .ToLocalChecked();
  EXPECT_EQ(vorn::Utf8Value(isolate(), value).ToString(), "a");
  value = StringBytes::Encode(isolate(), storage + 1, 6, vorn::UCS2)
              .ToLocalChecked();
  EXPECT_EQ(vorn::Utf8Value(isolate(), value).ToString(), "abc");
}

TEST_F(StringBytesTest, EncodeLargeResultsAndBuffers) {
  // Beyond the copy threshold the result is still the right text.
  std::string big(0xFBEE8 + 1, 'x');
  // A first byte above 0x7f keeps the input from being plain ASCII and marks the start of the hex
  // text: e9, then 78 for each "x".
  big[0] = '\xe9';
  v8::Local<v8::Value> value =
      StringBytes::Encode(isolate(), big.data(), big.size(), vorn::LATIN1)
          .ToLocalChecked();
  EXPECT_EQ(value.As<v8::String>()->Length(), 0xFBEE8 + 1);
  std::string hex =
      vorn::Utf8Value(isolate(), StringBytes::Encode(isolate(), big.data(),
                                                     big.size(), vorn::HEX)
                                     .ToLocalChecked())
          .ToString();
  // Hex takes two characters per byte, so the 1031913 input bytes become 2063826 characters.
  EXPECT_EQ(hex.size(), 2 * big.size());
  EXPECT_EQ(hex.substr(0, 6), "e97878");

  // Two-byte results on both sides of the threshold: the engine takes the
  // filled memory over as the string's own characters or copies it; the
  // text is the same either way.
  std::string units(2 * (0xFBEE8 + 1), 'a');
  // The bytes pair up into 0xFBEE8 + 1 units of 0x6161. That value does not fit in one byte, so
  // the result has to be a two-byte string.
  v8::Local<v8::Value> above =
      StringBytes::Encode(isolate(), units.data(), units.size(), vorn::UCS2)
          .ToLocalChecked();
  EXPECT_EQ(above.As<v8::String>()->Length(), 0xFBEE8 + 1);
  EXPECT_FALSE(above.As<v8::String>()->IsOneByte());
  // Index 0xFBEE8 is the last unit, so this checks that the text is filled to its very end.
  EXPECT_EQ(vorn::TwoByteValue(isolate(), above)[0xFBEE8], 0x6161);
  // Two bytes fewer make exactly 0xFBEE8 units. The threshold itself still belongs to the copying
  // side, so the string must not be external.
  v8::Local<v8::Value> at =
      StringBytes::Encode(isolate(), units.data(), units.size() - 2, vorn::UCS2)
          .ToLocalChecked();
  EXPECT_FALSE(at.As<v8::String>()->IsExternal());
  EXPECT_EQ(at.As<v8::String>()->Length(), 0xFBEE8);

  // The length is passed separately because the data holds a NUL; the expected string below is
  // built the same way.
  v8::Local<v8::Value> buffer =
      StringBytes::Encode(isolate(), "ab\0c", 4, vorn::BUFFER).ToLocalChecked();
  ASSERT_TRUE(buffer->IsUint8Array());
  EXPECT_EQ(vorn::BufferValue(isolate(), buffer).ToString(),
            std::string("ab\0c", 4));
  // Empty input must still give a real, zero-length array and not an empty handle or undefined.
  v8::Local<v8::Value> empty_buffer =
      StringBytes::Encode(isolate(), "", 0, vorn::BUFFER).ToLocalChecked();
  ASSERT_TRUE(empty_buffer->IsUint8Array());
  EXPECT_EQ(empty_buffer.As<v8::ArrayBufferView>()->ByteLength(), 0u);
}

TEST_F(StringBytesTest, LimitsThrowCodedErrors) {
  // Reserve address space without memory: the limits are checked before a
  // byte is read, and a read would fault.
  const size_t span = size_t{1} << 31;
  // PROT_NONE makes any access to the region fault, so an Encode that touched the data before
  // checking its length would crash the test instead of passing unnoticed.
  void* region = mmap(nullptr, span, PROT_NONE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(region, MAP_FAILED);
  const char* bytes = static_cast<const char*>(region);
  // The first row claims 2^53 bytes, far more than the mapping holds, which works only because the
  // count is refused before the pointer is used. ToV8Value already refuses kMaxLength itself,
  // while the Latin-1 row goes one byte past it. The two error codes tell a byte count that is too
  // large from a string that is too long.
  struct Row {
    const char* what;
    std::function<v8::MaybeLocal<v8::Value>()> call;
    const char* code;
  } rows[] = {
      {"too many bytes",
       [&] {
         return StringBytes::Encode(isolate(), bytes, size_t{1} << 53,
                                    vorn::LATIN1);
       },
       "ERR_BUFFER_TOO_LARGE"},
      {"ToV8Value at the limit",
       [&] {
         return vorn::ToV8Value(
             context(), std::string_view(bytes, v8::String::kMaxLength));
       },
       "ERR_STRING_TOO_LONG"},
      {"latin1 longer than the engine allows",
       [&] {
         return StringBytes::Encode(isolate(), bytes,
                                    size_t{v8::String::kMaxLength} + 1,
                                    vorn::LATIN1);
       },
       "ERR_STRING_TOO_LONG"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // One TryCatch per row, so an exception caught for one row cannot satisfy the check of the
    // next.
    v8::TryCatch try_catch(isolate());
    EXPECT_TRUE(row.call().IsEmpty());
    ASSERT_TRUE(try_catch.HasCaught());
    // The exception is handed to a script as a global because `code` is an ordinary JavaScript
    // property, read most simply from there.
    SetGlobal("err", try_catch.Exception());
    EXPECT_EQ(RunToString("err.code"), row.code);
  }
  munmap(region, span);
}

TEST_F(StringBytesTest, WriteEveryEncoding) {
  struct Row {
    const char* script;
    vorn::encoding encoding;
    size_t buflen;
    std::string expected;
  } rows[] = {
      {"'\\u00e9'", vorn::ASCII, 8, "\xe9"},  // not cleared on the way in
      {"'\\u0100a'", vorn::LATIN1, 8, std::string("\0a", 2)},
      {"'\\u20acz'", vorn::ASCII, 8,
       "\xac"
       "z"},
      {"'abcdef'", vorn::LATIN1, 3, "abc"},
      {"'h\\u00e9'", vorn::UTF8, 8, "h\xc3\xa9"},
      {"'a\\ud800'", vorn::UTF8, 8, "a\xef\xbf\xbd"},
      {"'a\\u20ac'", vorn::UTF8, 3, "a"},  // no half characters
      {"'\\u00e9\\u00e9'", vorn::BUFFER, 3, "\xc3\xa9"},
      {"'\\ud83d\\ude00'", vorn::UTF8, 4, "\xf0\x9f\x98\x80"},
      {"'\\ud83d\\ude00'", vorn::UTF8, 3, ""},
      {"'abzz'", vorn::HEX, 8, "\xab"},
      {"'abc'", vorn::HEX, 8, "\xab"},
      {"''", vorn::HEX, 8, ""},
      {"'ABcd'", vorn::HEX, 8, "\xab\xcd"},
      {"'abcd'", vorn::HEX, 1, "\xab"},
      {"'\\u01ab'", vorn::HEX, 8, ""},             // one character: no pair
      {"'\\u0131\\u0132'", vorn::HEX, 8, "\x12"},  // low bytes only
      {"'YWJj'", vorn::BASE64, 8, "abc"},
      {"'YW Jj'", vorn::BASE64, 8, "abc"},
      {"'YW*Jj'", vorn::BASE64, 8, "abc"},
      {"'YQ==YQ=='", vorn::BASE64, 8, "a"},
      {"'YQ'", vorn::BASE64, 8, "a"},
      {"'Y'", vorn::BASE64, 8, ""},
      {"'YWJj'", vorn::BASE64, 2, "ab"},
      {"'-_8'", vorn::BASE64, 8, "\xfb\xff"},  // either alphabet
      {"'+/8='", vorn::BASE64URL, 8, "\xfb\xff"},
      {"'YWJ\\u20acj'", vorn::BASE64, 8, "abc"},
      {"'ab'", vorn::UCS2, 8, std::string("a\0b\0", 4)},
      {"'a\\ud800'", vorn::UCS2, 8, std::string("a\0\0\xd8", 4)},
      {"'abc'", vorn::UCS2, 5, std::string("a\0b\0", 4)},
  };
  // Some rows worked through: U+20AC written as ASCII keeps its low byte, ac. In UTF-8 it needs
  // three bytes, so after "a" it does not fit a buffer of 3 and is dropped whole. Hex stops at the
  // first bad pair, so "abzz" gives ab, and an odd last digit is ignored. Base64 skips a space or
  // "*" but ends at padding, so "YQ==YQ==" gives a single "a". UCS-2 in 5 bytes stores two units
  // and returns 4.
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message()
                 << row.script << " encoding " << row.encoding << " buflen "
                 << row.buflen);
    EXPECT_EQ(Written(row.script, row.encoding, row.buflen), row.expected);
  }
}

// A write with no room may have no buffer at all (the data of an empty
// store is a null pointer): nothing is written, in any encoding.
TEST_F(StringBytesTest, WriteWithNoRoomTakesNoBuffer) {
  const vorn::encoding encodings[] = {
      vorn::ASCII, vorn::LATIN1, vorn::UTF8,      vorn::BUFFER,
      vorn::UCS2,  vorn::BASE64, vorn::BASE64URL, vorn::HEX};
  // The scripts cover one-byte and two-byte strings, a lone surrogate and valid base64, so most
  // would produce bytes if there were room. The zero therefore comes from the buffer length and
  // not from empty input.
  for (const char* script :
       {"''", "'a'", "'ab'", "'\\u00e9'", "'\\ud800'", "'YQ=='", "'-_'"}) {
    for (vorn::encoding encoding : encodings) {
      SCOPED_TRACE(testing::Message() << script << " encoding " << encoding);
      EXPECT_EQ(
          StringBytes::Write(isolate(), nullptr, 0, Run(script), encoding), 0u);
    }
  }
}

TEST_F(StringBytesTest, WriteUcs2AtOddAddressTouchesOnlyItsBytes) {
  // Aligned to 8 so that `buffer + 1` is certain to be an odd address.
  alignas(8) char buffer[16];
  // The euro sign makes the first string two-byte, while the second is one-byte. Both start with
  // "ab", so the same four bytes are expected from either representation.
  for (const char* script : {"'ab\\u20ac'", "'abc'"}) {
    SCOPED_TRACE(script);
    memset(buffer, 0x55, sizeof(buffer));
    size_t written =
        StringBytes::Write(isolate(), buffer + 1, 5, Run(script), vorn::UCS2);
    // Five bytes hold two whole units. The fifth byte, `buffer[5]`, is within the length passed in
    // but must stay untouched, as must the byte before the start.
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(std::string(buffer + 1, 4), std::string("a\0b\0", 4));
    EXPECT_EQ(buffer[0], 0x55);
    EXPECT_EQ(buffer[5], 0x55);
  }
}

TEST_F(StringBytesTest, RoundTripsThroughEveryEncoding) {
  std::string bytes;
  for (int i = 0; i < 256; i++) bytes += static_cast<char>(i);
  // Doubled to 512 bytes: an even number, so UCS-2 loses no last byte, and two more than a
  // multiple of three, so base64 ends in a short group.
  bytes += bytes;
  // ASCII and UTF-8 are missing because they cannot return arbitrary bytes: one clears bit 7, the
  // other replaces malformed sequences. UCS-2 can, even though pairs such as d8 d9 form surrogates
  // that do not match up.
  for (vorn::encoding encoding :
       {vorn::LATIN1, vorn::BASE64, vorn::BASE64URL, vorn::HEX, vorn::UCS2}) {
    SCOPED_TRACE(testing::Message() << "encoding " << encoding);
    v8::Local<v8::Value> text =
        StringBytes::Encode(isolate(), bytes.data(), bytes.size(), encoding)
            .ToLocalChecked();
    // StorageSize is an upper bound that may exceed the real length, so it serves to allocate, and
    // the count from Write then trims the string.
    size_t storage =
        StringBytes::StorageSize(isolate(), text, encoding).FromJust();
    std::string back(storage, '\0');
    back.resize(StringBytes::Write(isolate(), back.data(), back.size(), text,
                                   encoding));
    EXPECT_EQ(back, bytes);
  }
  // One character each of one, two, three and four UTF-8 bytes, 10 in all. The last is a surrogate
  // pair in the engine's string but must count as four bytes, not as two separate units.
  std::string utf8 = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
  v8::Local<v8::Value> text =
      StringBytes::Encode(isolate(), utf8.data(), utf8.size(), vorn::UTF8)
          .ToLocalChecked();
  EXPECT_EQ(StringBytes::Size(isolate(), text, vorn::UTF8).FromJust(),
            utf8.size());
  std::string back(utf8.size(), '\0');
  // The buffer has exactly the size that Size reported, so a count one byte too small would lose
  // the last character.
  EXPECT_EQ(
      StringBytes::Write(isolate(), back.data(), back.size(), text, vorn::UTF8),
      utf8.size());
  EXPECT_EQ(back, utf8);
}

// StorageSize may be generous where Size is exact: U+00E9 in UTF-8 reserves three bytes for its
// one code unit but needs two. A lone surrogate counts three bytes, those of U+FFFD, so with the
// euro sign the BUFFER row gives 6. For a Uint8Array both report its byte length, whatever the
// encoding.
TEST_F(StringBytesTest, Sizes) {
  struct Row {
    const char* script;
    vorn::encoding encoding;
    size_t storage;
    size_t size;
  } rows[] = {
      {"'abcd'", vorn::BASE64, 8, 8},
      {"'abcd'", vorn::BASE64URL, 6, 6},
      {"'\\u00e9'", vorn::UTF8, 3, 2},
      {"'\\u20ac\\ud800'", vorn::BUFFER, 6, 6},
      {"'abc'", vorn::UCS2, 6, 6},
      {"'abc'", vorn::HEX, 1, 1},
      {"'abc'", vorn::ASCII, 3, 3},
      {"1234", vorn::LATIN1, 4, 4},  // converted with ToString
      {"new Uint8Array(10)", vorn::LATIN1, 10, 10},
      {"new Uint8Array(10)", vorn::BUFFER, 10, 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script);
    v8::Local<v8::Value> value = Run(row.script);
    EXPECT_EQ(
        StringBytes::StorageSize(isolate(), value, row.encoding).FromJust(),
        row.storage);
    EXPECT_EQ(StringBytes::Size(isolate(), value, row.encoding).FromJust(),
              row.size);
  }
  // Converting a symbol to a string throws. Size must then report Nothing and leave the exception
  // to its caller, where this TryCatch sees it; creating the symbol in Run throws nothing.
  v8::TryCatch try_catch(isolate());
  EXPECT_TRUE(
      StringBytes::Size(isolate(), Run("Symbol()"), vorn::UTF8).IsNothing());
  EXPECT_TRUE(try_catch.HasCaught());
}

TEST_F(StringBytesTest, ToV8ValueOfTextAndContainers) {
  v8::Local<v8::Value> value;
  ASSERT_TRUE(vorn::ToV8Value(context(), "h\xc3\xa9").ToLocal(&value));
  EXPECT_EQ(vorn::Utf8Value(isolate(), value).ToString(), "h\xc3\xa9");

  std::vector<std::string> list = {"a", "b"};
  SetGlobal("list", vorn::ToV8Value(context(), list).ToLocalChecked());
  // Were the value not an array, the script would give "false", so a single comparison checks both
  // the type and the contents.
  EXPECT_EQ(RunToString("Array.isArray(list) && list.join('|')"), "a|b");

  // 4000000000 is above the signed 32-bit maximum of 2147483647 and would come out as -294967296
  // if it passed through a signed integer.
  std::vector<unsigned int> numbers = {1, 4000000000u};
  SetGlobal("numbers", vorn::ToV8Value(context(), numbers).ToLocalChecked());
  EXPECT_EQ(RunToString("numbers.join('|')"), "1|4000000000");

  // std::set iterates in sorted order and a JavaScript Set keeps insertion order, hence "x|y"
  // although "y" is listed first.
  std::set<std::string> set = {"y", "x"};
  SetGlobal("set", vorn::ToV8Value(context(), set).ToLocalChecked());
  EXPECT_EQ(RunToString("set instanceof Set && [...set].join('|')"), "x|y");

  // The value type is itself a vector, so the conversion must recurse. A single entry keeps the
  // test independent of the hash map's order.
  std::unordered_map<std::string, std::vector<std::string>> map = {
      {"k", {"v1", "v2"}}};
  SetGlobal("map", vorn::ToV8Value(context(), map).ToLocalChecked());
  EXPECT_EQ(RunToString("map instanceof Map && map.get('k').join('|')"),
            "v1|v2");

  // A keys view holds no elements of its own and reads them from `ordered`, so the conversion has
  // to accept any such range and not just containers.
  std::map<std::string, int> ordered = {{"b", 2}, {"a", 1}};
  SetGlobal(
      "keys",
      vorn::ToV8Value(context(), std::views::keys(ordered)).ToLocalChecked());
  EXPECT_EQ(RunToString("keys.join('|')"), "a|b");
}

}  // namespace
