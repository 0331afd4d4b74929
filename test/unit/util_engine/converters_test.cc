// Utf8Value, TwoByteValue, BufferValue and the formatter's script values.
#include <string>

#include "debug_utils-inl.h"
#include "engine_fixture.h"
#include "util.h"

namespace {

using vorn::BufferValue;
using vorn::TwoByteValue;
using vorn::Utf8Value;

using ConvertersTest = EngineTest;

// Values that are not strings are converted as script code would do it, including a custom
// toString(). A lone surrogate becomes U+FFFD, but a proper pair becomes one four-byte character.
// The expected value is a std::string with an explicit length so that the NUL inside "a\0b"
// counts.
TEST_F(ConvertersTest, Utf8ValueOfValues) {
  struct Row {
    const char* script;
    std::string expected;
  } rows[] = {
      {"42", "42"},
      {"undefined", "undefined"},
      {"null", "null"},
      {"({ toString() { return 'custom'; } })", "custom"},
      {"'caf\\u00e9'", "caf\xc3\xa9"},
      {"'\\u20ac'", "\xe2\x82\xac"},
      {"'a\\ud800b'",
       "a\xef\xbf\xbd"
       "b"},  // lone surrogate
      {"'\\ud83d\\ude00'", "\xf0\x9f\x98\x80"},
      {"'a\\0b'", std::string("a\0b", 3)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script);
    Utf8Value value(isolate(), Run(row.script));
    EXPECT_EQ(value.ToString(), row.expected);
    // The terminator lies just past the counted length, so the text also works as a C string.
    EXPECT_EQ(value.out()[value.length()], '\0');
  }
  // An empty handle is allowed and gives empty text, not a null pointer.
  Utf8Value empty(isolate(), v8::Local<v8::Value>());
  EXPECT_EQ(empty.length(), 0u);
  EXPECT_STREQ(empty.out(), "");
}

TEST_F(ConvertersTest, Utf8ValueStorage) {
  // Latin-1 text: 511 characters fit inline without counting; 600 x U+00E9
  // needs 1200 bytes on the heap.
  Utf8Value short_latin1(isolate(), Run("'\\u00e9'.repeat(511)"));
  // U+00E9 takes two bytes in UTF-8: 511 x 2 = 1022.
  EXPECT_EQ(short_latin1.length(), 1022u);
  EXPECT_FALSE(short_latin1.IsAllocated());
  Utf8Value long_latin1(isolate(), Run("'\\u00e9'.repeat(600)"));
  EXPECT_EQ(long_latin1.length(), 1200u);
  EXPECT_TRUE(long_latin1.IsAllocated());
  // Latin-1 text is counted first, so the heap block is exact: 1200 bytes plus the terminator.
  EXPECT_EQ(long_latin1.capacity(), 1201u);
  // Two-byte text reserves three bytes per unit: 341 units stay inline, 342
  // move to the heap even though their UTF-8 form is shorter.
  Utf8Value inline_two_byte(isolate(), Run("'\\u20ac' + 'a'.repeat(340)"));
  // 341 units reserve 341 x 3 + 1 = 1024 bytes, although only 3 + 340 = 343 are used.
  EXPECT_FALSE(inline_two_byte.IsAllocated());
  EXPECT_EQ(inline_two_byte.length(), 343u);
  Utf8Value heap_two_byte(isolate(), Run("'\\u20ac' + 'a'.repeat(341)"));
  EXPECT_TRUE(heap_two_byte.IsAllocated());
  // The reservation is 342 x 3 + 1 = 1027 bytes, and it stays that size although the text needs
  // only 3 + 341 = 344.
  EXPECT_EQ(heap_two_byte.capacity(), 1027u);
  EXPECT_EQ(heap_two_byte.length(), 344u);
}

TEST_F(ConvertersTest, ThrowingConversionLeavesEmptyTextAndPendingException) {
  // Must be in place before the conversions, which leave their exception pending instead of
  // returning an error.
  v8::TryCatch try_catch(isolate());
  Utf8Value symbol(isolate(), Run("Symbol('s')"));
  EXPECT_EQ(symbol.ToString(), "");
  EXPECT_TRUE(try_catch.HasCaught());
  // Clears the symbol's exception; otherwise the last check would pass even if the second
  // conversion threw nothing.
  try_catch.Reset();
  TwoByteValue thrower(isolate(),
                       Run("({ toString() { throw new Error('no'); } })"));
  EXPECT_EQ(thrower.length(), 0u);
  EXPECT_TRUE(try_catch.HasCaught());
}

TEST_F(ConvertersTest, TwoByteValueKeepsLoneSurrogates) {
  TwoByteValue value(isolate(), Run("'a\\ud800\\u00e9'"));
  ASSERT_EQ(value.length(), 3u);
  EXPECT_EQ(value[0], u'a');
  // The lone surrogate is kept as it is, where Utf8Value would replace it with U+FFFD.
  EXPECT_EQ(value[1], 0xD800);
  EXPECT_EQ(value[2], 0xE9);
  EXPECT_EQ(value.out()[3], 0);
  TwoByteValue number(isolate(), Run("1.5"));
  // The cast is needed because the value's units are not char16_t, which is a type of its own even
  // at the same width.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(number.out()),
                           number.length()),
            u"1.5");
  TwoByteValue empty(isolate(), v8::Local<v8::Value>());
  EXPECT_EQ(empty.length(), 0u);
}

TEST_F(ConvertersTest, BufferValueOfStringsViewsAndOthers) {
  BufferValue text(isolate(), Run("'h\\u00e9'"));
  EXPECT_EQ(text.ToString(), "h\xc3\xa9");
  // Only the view's bytes, not the whole buffer behind it.
  BufferValue view(isolate(),
                   Run("new Uint8Array([1, 2, 3, 4, 5, 6]).subarray(2, 5)"));
  ASSERT_NE(view.data(), nullptr);
  EXPECT_EQ(view.ToString(), std::string("\3\4\5"));
  // The fourth byte of the view's own memory range is 6, so a zero here shows that the value has
  // its own terminated copy.
  EXPECT_EQ(view.out()[3], '\0');
  BufferValue data_view(isolate(),
                        Run("new DataView(new Uint16Array([0x4142]).buffer)"));
  // 0x4142 is stored low byte first on a little-endian machine: 0x42, 0x41, which reads "BA".
  EXPECT_EQ(data_view.ToString(), "BA");
  // Nothing is converted to a string here: 42 does not become "42", and a bare ArrayBuffer is not
  // a view. Callers recognise such input by the null data pointer, which an empty handle gives as
  // well.
  for (const char* other : {"new ArrayBuffer(4)", "42", "({})", "null"}) {
    SCOPED_TRACE(other);
    BufferValue value(isolate(), Run(other));
    EXPECT_EQ(value.data(), nullptr);
    EXPECT_TRUE(value.IsInvalidated());
  }
  BufferValue empty(isolate(), v8::Local<v8::Value>());
  EXPECT_EQ(empty.data(), nullptr);
}

// Script strings are put in double quotes, and quotes inside them are not escaped; numbers have
// none. A name handle is treated like a string value.
TEST_F(ConvertersTest, FormatterScriptValues) {
  EXPECT_EQ(vorn::SPrintF("%s", Run("'abc'")), "\"abc\"");
  EXPECT_EQ(vorn::SPrintF("%X", Run("'abc'")), "\"ABC\"");
  EXPECT_EQ(vorn::SPrintF("%d", Run("42")), "42");
  EXPECT_EQ(vorn::SPrintF("%s", Run("'say \"hi\"'")), "\"say \"hi\"\"");
  v8::Local<v8::Name> name = String("key");
  EXPECT_EQ(vorn::SPrintF("[%s]", name), "[\"key\"]");
  // Converted script text goes in with all its bytes.
  Utf8Value with_nul(isolate(), Run("'a\\0b'"));
  // Once converted to a Utf8Value, the text goes in without added quotes.
  EXPECT_EQ(vorn::SPrintF("%s", with_nul), std::string("a\0b", 3));
}

}  // namespace
