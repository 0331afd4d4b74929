// The incremental decoder: characters split across chunks, for every
// encoding it supports, and what flush gives back.
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "string_decoder.h"

namespace {

using vorn::StringDecoder;

class StringDecoderTest : public EngineTest {
 protected:
  // Feeds the chunks, then flushes; returns each result as UTF-8 joined by
  // "|", the flush last.
  std::string Feed(enum vorn::encoding encoding,
                   const std::vector<std::string>& chunks) {
    // A new decoder for each call, so no bytes held back by one case can leak into the next.
    StringDecoder decoder;
    decoder.SetEncoding(encoding);
    std::string out;
    for (const std::string& chunk : chunks) {
      // DecodeData takes the length by pointer and may change it, so it gets a copy for each
      // chunk.
      size_t nread = chunk.size();
      v8::Local<v8::String> text;
      EXPECT_TRUE(
          decoder.DecodeData(isolate(), chunk.data(), &nread).ToLocal(&text));
      // The separator records which call released a character: "||X|" means that two chunks gave
      // nothing, the third gave X and the flush had nothing left.
      out += Utf8(text) + "|";
    }
    v8::Local<v8::String> rest;
    EXPECT_TRUE(decoder.FlushData(isolate()).ToLocal(&rest));
    out += Utf8(rest);
    // Flushing always leaves a decoder that holds nothing.
    v8::Local<v8::String> again;
    EXPECT_TRUE(decoder.FlushData(isolate()).ToLocal(&again));
    EXPECT_EQ(0, again->Length());
    return out;
  }

  std::string Utf8(v8::Local<v8::String> text) {
    return vorn::Utf8Value(isolate(), text).ToString();
  }
};

TEST_F(StringDecoderTest, SplitCharactersForEveryEncoding) {
  struct Case {
    enum vorn::encoding encoding;
    std::vector<std::string> chunks;
    const char* expected;
  };
  // Some cases worked through: 3D D8 is the whole unit 0xD83D, but as a high surrogate it waits
  // for 0xDE00 and comes out as one character. Base64 emits groups of three bytes, so "abcd" gives
  // YWJj at once and the held "d" as ZA== on flush. An odd last UCS-2 byte is dropped by the
  // flush, whereas an unfinished UTF-8 character becomes one U+FFFD.
  const Case cases[] = {
      {vorn::UTF8, {"\xE2", "\x82\xAC"}, "|\xE2\x82\xAC|"},
      {vorn::UTF8, {"\xE2", "\x82", "\xAC"}, "||\xE2\x82\xAC|"},
      {vorn::UTF8, {"a\xF0\x9F", "\x98\x80z"}, "a|\xF0\x9F\x98\x80z|"},
      {vorn::UTF8, {"\xE2\x82", "A"}, "|\xEF\xBF\xBD" "A|"},
      {vorn::UTF8, {"\xC3\xA9"}, "\xC3\xA9|"},
      {vorn::UTF8,
       {"\x80\x80\x80\x80\x80"},
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|"},
      {vorn::UTF8, {"\xF0\x9F\x98"}, "|\xEF\xBF\xBD"},
      {vorn::UCS2, {"A", std::string("\0", 1)}, "|A|"},
      {vorn::UCS2,
       {"\x3D\xD8", std::string("\x00\xDE", 2)},
       "|\xF0\x9F\x98\x80|"},
      {vorn::UCS2, {std::string("A\0B", 3)}, "A|"},
      {vorn::BASE64, {"abcd"}, "YWJj|ZA=="},
      {vorn::BASE64, {"a", "b", "c"}, "||YWJj|"},
      {vorn::BASE64URL, {"abcd"}, "YWJj|ZA"},
      {vorn::HEX, {"\xAB"}, "ab|"},
      {vorn::ASCII, {"hi"}, "hi|"},
      {vorn::LATIN1, {"\xE9"}, "\xC3\xA9|"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, Feed(c.encoding, c.chunks))
        << "encoding " << c.encoding << ", first chunk "
        << (c.chunks.empty() ? "" : c.chunks[0]);
  }
}

TEST_F(StringDecoderTest, FreshStateFlushesToEmptyText) {
  for (auto encoding : {vorn::UTF8, vorn::UCS2, vorn::BASE64, vorn::BASE64URL,
                        vorn::HEX, vorn::ASCII, vorn::LATIN1}) {
    // With no chunks no separator is added, so the result is the flush alone.
    EXPECT_EQ("", Feed(encoding, {})) << encoding;
  }
}

}  // namespace
