/*
 * Checks how encoding names and script values become a vorn::encoding, and how bytes travel to
 * text and back. Each parse call is given a fallback, which is what comes back when the name or
 * value is not recognised.
 */
#include "startup_fixture.h"

namespace {

TEST(Encoding, NamesInAnyCase) {
  struct Case {
    const char* name;
    vorn::encoding expected;
  } cases[] = {{"utf8", vorn::UTF8},       {"UTF-8", vorn::UTF8},
               {"Utf8", vorn::UTF8},       {"BASE64URL", vorn::BASE64URL},
               {"LaTiN1", vorn::LATIN1},   {"binary", vorn::LATIN1},
               {"ucs-2", vorn::UCS2},      {"UTF-16LE", vorn::UCS2},
               {"hex", vorn::HEX},         {"Buffer", vorn::BUFFER},
               {"ascii", vorn::ASCII},     {"base64", vorn::BASE64},
               // Whole names only.
               {"", vorn::ASCII},          {"utf-16", vorn::ASCII},
               {"utf8x", vorn::ASCII},     {"base64u", vorn::ASCII},
               {"xyz", vorn::ASCII}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vorn::ParseEncoding(c.name, vorn::ASCII), c.expected);
  }
  EXPECT_TRUE(vorn::StringEqualNoCase("abc", "ABC"));
  EXPECT_FALSE(vorn::StringEqualNoCase("abc", "abcd"));
}

TEST_F(StartupTest, EncodingFromScriptValues) {
  // A bare number is not a name, so the fallback HEX is returned; a number counts as an id just in
  // the four-argument form below.
  EXPECT_EQ(vorn::ParseEncoding(isolate_, v8::Number::New(isolate_, 1),
                                vorn::HEX),
            vorn::HEX);
  EXPECT_EQ(vorn::ParseEncoding(isolate_, Str("HEX"), vorn::UTF8), vorn::HEX);
  // A numeric id wins over the name.
  EXPECT_EQ(vorn::ParseEncoding(isolate_, Str("hex"),
                                v8::Integer::New(isolate_, 1), vorn::ASCII),
            vorn::UTF8);
  // Bytes 0x68 and 0x69 become four hex digits, and decoding those digits gives two bytes again.
  v8::Local<v8::Value> text = vorn::Encode(isolate_, "\x68\x69", 2, vorn::HEX);
  v8::String::Utf8Value hex(isolate_, text);
  EXPECT_STREQ(*hex, "6869");
  EXPECT_EQ(vorn::DecodeBytes(isolate_, Str("6869"), vorn::HEX), 2);
  // Zero-filled so that the two decoded bytes are followed by a terminator: the write reports 2
  // bytes, and the comparison as a C string relies on the zeros after them.
  char buf[4] = {};
  EXPECT_EQ(vorn::DecodeWrite(isolate_, buf, sizeof(buf), Str("6869"),
                              vorn::HEX),
            2);
  EXPECT_STREQ(buf, "hi");
}

}  // namespace
