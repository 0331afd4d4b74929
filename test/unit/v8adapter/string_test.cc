// Strings in every encoding: creation, lengths, writes that must not split
// a code point, lone surrogates, external strings.
#include <cstring>
#include <string>
#include <vector>

#include "adapter_fixture.h"
#include "v8-string-chars.h"

namespace {

using v8::Local;
using v8::String;

// Adds UTF-16 conversions in both directions to the fixture, so tests can compare code units
// exactly, lone surrogates included, which a trip through UTF-8 would replace.
class StringTest : public AdapterTest {
 protected:
  // The length is passed explicitly, so the engine does not look for a terminator and unpaired
  // surrogates go in unchanged.
  Local<String> FromUtf16(const std::u16string& text) {
    return String::NewFromTwoByte(isolate(), reinterpret_cast<const uint16_t*>(text.data()),
                                  v8::NewStringType::kNormal, static_cast<int>(text.size()))
        .ToLocalChecked();
  }

  // The buffer has one unit more than Length() for the terminator. Filling it with 0xAAAA means
  // the zero checked at buffer[written] must have come from Write. The returned text leaves that
  // zero out.
  std::u16string ToUtf16(Local<String> string) {
    std::vector<uint16_t> buffer(string->Length() + 1, 0xAAAA);
    int written = string->Write(isolate(), buffer.data());
    EXPECT_EQ(buffer[written], 0);  // terminated
    return std::u16string(buffer.begin(), buffer.begin() + written);
  }
};

// One text in two encodings. one_byte is true when each UTF-16 unit is at most 0xFF, whatever its
// UTF-8 size: é takes two bytes in UTF-8 but is still a one-byte character here.
struct RoundTrip {
  const char* utf8;
  std::u16string utf16;
  bool one_byte;
};

TEST_F(StringTest, RoundTripsInEveryEncoding) {
  // U+00FF is the largest one-byte character. The emoji row is 6 UTF-8 bytes but 4 UTF-16 units,
  // since U+1F600 is a surrogate pair. In the last row the utf8 pointer is read as a C string, so
  // it ends at the embedded NUL and leaves "nul".
  const RoundTrip cases[] = {
      {"", u"", true},
      {"plain ascii", u"plain ascii", true},
      {"caf\xC3\xA9 \xC3\xBF", u"caf\u00e9 \u00ff", true},
      {"\xE6\x97\xA5\xE6\x9C\xAC", u"\u65e5\u672c", false},
      {"a\xF0\x9F\x98\x80z", u"a\U0001F600z", false},
      {"nul\0inside", u"nul", true},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.utf8);
    Local<String> from_utf8 = Str(c.utf8);
    Local<String> from_utf16 = FromUtf16(c.utf16);
    EXPECT_TRUE(from_utf8->StrictEquals(from_utf16));
    // Length() counts UTF-16 units, while Utf8Length below counts bytes without a terminator,
    // hence the comparison with strlen.
    EXPECT_EQ(from_utf8->Length(), static_cast<int>(c.utf16.size()));
    EXPECT_EQ(from_utf8->Utf8Length(isolate()), static_cast<int>(std::strlen(c.utf8)));
    EXPECT_EQ(from_utf8->ContainsOnlyOneByte(), c.one_byte);
    EXPECT_EQ(ToUtf16(from_utf8), c.utf16);
    String::Utf8Value utf8(isolate(), from_utf16);
    EXPECT_EQ(std::string(*utf8, utf8.length()), c.utf8);
    String::Value units(isolate(), from_utf8);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(*units), units.length()), c.utf16);
    // Narrowing units to uint8_t loses nothing here because one_byte guarantees values up to 0xFF.
    if (c.one_byte) {
      std::vector<uint8_t> latin1(c.utf16.begin(), c.utf16.end());
      Local<String> from_latin1 =
          String::NewFromOneByte(isolate(), latin1.data(), v8::NewStringType::kNormal,
                                 static_cast<int>(latin1.size()))
              .ToLocalChecked();
      EXPECT_TRUE(from_latin1->StrictEquals(from_utf8));
      // The extra byte leaves room for the terminator, which WriteOneByte does not include in its
      // result. The comparison drops it again with end() - 1.
      std::vector<uint8_t> back(latin1.size() + 1);
      EXPECT_EQ(from_latin1->WriteOneByte(isolate(), back.data()), static_cast<int>(latin1.size()));
      EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.end() - 1), latin1);
    }
  }
}

TEST_F(StringTest, LoneSurrogatesBecomeReplacementCharacters) {
  // The high surrogate is followed by 'b' and the low one ends the string, so neither forms a
  // pair. Both turn into the 3-byte U+FFFD in UTF-8, giving 1 + 3 + 1 + 3 = 8 bytes.
  Local<String> lone = FromUtf16(std::u16string{u'a', char16_t(0xD800), u'b', char16_t(0xDC00)});
  EXPECT_EQ(lone->Length(), 4);
  EXPECT_EQ(lone->Utf8Length(isolate()), 8);
  char buffer[16];
  int chars = 0;
  int written = lone->WriteUtf8(isolate(), buffer, sizeof(buffer), &chars);
  EXPECT_EQ(written, 9);  // includes the terminator
  EXPECT_EQ(chars, 4);
  // The literal is split before 'b' because b is a hex digit and would otherwise be read as part
  // of the \xBD escape.
  EXPECT_STREQ(buffer, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  String::Utf8Value value(isolate(), lone);
  EXPECT_EQ(std::string(*value), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  // Invalid UTF-8 input decodes the same way.
  Local<String> bad = Str("x\xE9y\xF0\x9F");
  // A truncated sequence yields one U+FFFD for the whole fragment, not one per byte: \xE9 is cut
  // off by 'y', and \xF0\x9F by the end of the input.
  EXPECT_EQ(ToUtf16(bad), (std::u16string{u'x', char16_t(0xFFFD), u'y', char16_t(0xFFFD)}));
}

// What a write into capacity bytes should produce. chars counts the UTF-16 units consumed, so the
// emoji adds 2 to it and 4 to the bytes.
struct ShortBuffer {
  int capacity;
  std::string bytes;
  int chars;
};

TEST_F(StringTest, WriteUtf8StopsBeforeACodePointThatDoesNotFit) {
  // 1 + 4 + 2 = 7 bytes and 1 + 2 + 1 = 4 units. With capacity 6 the emoji ends at byte 5, and the
  // 2-byte é does not fit in the one byte left, so that byte stays unused.
  Local<String> text = Str("a\xF0\x9F\x98\x80\xC3\xA9");  // a, U+1F600, é
  const ShortBuffer cases[] = {
      {0, "", 0},
      {1, "a", 1},
      {4, "a", 1},  // the 4-byte emoji needs 4 more
      {5, "a\xF0\x9F\x98\x80", 3},
      {6, "a\xF0\x9F\x98\x80", 3},
      {7, "a\xF0\x9F\x98\x80\xC3\xA9", 4},
  };
  for (const ShortBuffer& c : cases) {
    SCOPED_TRACE(c.capacity);
    char buffer[16];
    // The 'Z' filler makes a stray write visible: buffer[written] must still be 'Z', which shows
    // that no terminator and no part of the next code point was stored.
    std::memset(buffer, 'Z', sizeof(buffer));
    // Starts at a value no case expects, so a call that failed to set the count would be noticed.
    int chars = -1;
    int written = text->WriteUtf8(isolate(), buffer, c.capacity, &chars,
                                  String::NO_NULL_TERMINATION);
    EXPECT_EQ(std::string(buffer, written), c.bytes);
    EXPECT_EQ(chars, c.chars);
    EXPECT_EQ(buffer[written], 'Z');
    size_t processed = 0;
    // The newer call must stop at the same code point boundary. It reports the consumed units
    // through processed.
    size_t written_v2 = text->WriteUtf8V2(isolate(), buffer, c.capacity,
                                          String::WriteFlags::kNone, &processed);
    EXPECT_EQ(std::string(buffer, written_v2), c.bytes);
    EXPECT_EQ(processed, static_cast<size_t>(c.chars));
  }
  // With room for everything plus the terminator, the terminator is counted.
  char buffer[16];
  EXPECT_EQ(text->WriteUtf8(isolate(), buffer, sizeof(buffer)), 8);
  // Capacity 8 is an exact fit for 7 bytes of text and the terminator, and the terminator is part
  // of the returned count.
  EXPECT_EQ(text->WriteUtf8V2(isolate(), buffer, 8, String::WriteFlags::kNullTerminate), 8u);
  EXPECT_STREQ(buffer, "a\xF0\x9F\x98\x80\xC3\xA9");
}

TEST_F(StringTest, PartialWritesHonourStartLengthAndTerminator) {
  Local<String> text = Str("hello world");
  uint16_t wide[16];
  // Sets each unit to 0xFFFF so that an unwritten wide[5] can be told from a terminator.
  std::memset(wide, 0xFF, sizeof(wide));
  EXPECT_EQ(text->Write(isolate(), wide, 6, 5), 5);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(wide), 5), u"world");
  EXPECT_EQ(wide[5], 0xFFFF);  // exactly `length` written: no terminator
  // Ten units are requested from index 6 but five remain, so the result is 5 and the spare room
  // receives the zero.
  EXPECT_EQ(text->Write(isolate(), wide, 6, 10), 5);
  EXPECT_EQ(wide[5], 0);  // asked for more than there was: terminated
  uint8_t narrow[16];
  // The V2 calls take offset and length before the buffer. narrow is uninitialised, so the string
  // comparison below depends on kNullTerminate.
  text->WriteOneByteV2(isolate(), 0, 5, narrow, String::WriteFlags::kNullTerminate);
  EXPECT_STREQ(reinterpret_cast<char*>(narrow), "hello");
  text->WriteV2(isolate(), 1, 3, wide);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(wide), 3), u"ell");
}

TEST_F(StringTest, ConcatInternalizeAndRepresentation) {
  // Joining a one-byte string with U+20AC gives a string that needs two bytes per unit: 3 units,
  // though 5 bytes in UTF-8.
  Local<String> joined = String::Concat(isolate(), Str("ab"), Str("\xE2\x82\xAC"));
  EXPECT_EQ(ToStdString(joined), "ab\xE2\x82\xAC");
  EXPECT_EQ(joined->Length(), 3);
  EXPECT_FALSE(joined->ContainsOnlyOneByte());
  EXPECT_TRUE(Str("latin")->IsOneByte());
  // Internalizing at creation and internalizing an existing string must lead to equal strings.
  Local<String> a = String::NewFromUtf8(isolate(), "key", v8::NewStringType::kInternalized)
                        .ToLocalChecked();
  Local<String> b = Str("key")->InternalizeString(isolate());
  EXPECT_TRUE(a->StringEquals(b));
  EXPECT_TRUE(String::Empty(isolate())->StrictEquals(Str("")));
  EXPECT_EQ(String::NewFromUtf8Literal(isolate(), "lit")->Length(), 3);
}

// A heap-allocated two-byte resource that owns its text and deletes itself when the engine
// disposes of it. Create it with new and do not delete it elsewhere.
class CountingResource : public String::ExternalStringResource {
 public:
  CountingResource(const std::u16string& text, int* disposed) : text_(text), disposed_(disposed) {}
  const uint16_t* data() const override {
    return reinterpret_cast<const uint16_t*>(text_.data());
  }
  size_t length() const override { return text_.size(); }

 protected:
  void Dispose() override {
    // The count goes up first because disposed_ is a member and is gone after delete this.
    ++*disposed_;
    delete this;
  }

 private:
  std::u16string text_;
  int* disposed_;
};

// A Latin-1 resource that counts disposals without deleting itself, so it can live on the stack.
// Its length of 10 is nine ASCII characters plus the byte 0xE9.
class OneByteResource : public String::ExternalOneByteStringResource {
 public:
  explicit OneByteResource(int* disposed) : disposed_(disposed) {}
  const char* data() const override { return "one byte \xE9"; }
  size_t length() const override { return 10; }

 protected:
  void Dispose() override { ++*disposed_; }

 private:
  int* disposed_;
};

TEST_F(StringTest, ExternalTwoByteStringsDisposeOnceAfterDeath) {
  int disposed = 0;
  {
    // The inner scope drops the local handle before the collections below, leaving the global
    // property ext to keep the string alive.
    v8::HandleScope inner(isolate());
    Local<String> external =
        String::NewExternalTwoByte(isolate(), new CountingResource(u"external \u2603", &disposed))
            .ToLocalChecked();
    EXPECT_TRUE(external->IsExternalTwoByte());
    EXPECT_NE(external->GetExternalStringResource(), nullptr);
    EXPECT_EQ(ToStdString(external), "external \xE2\x98\x83");
    ASSERT_TRUE(context()->Global()->Set(context(), Str("ext"), external).FromJust());
    EXPECT_EQ(RunString("ext.toUpperCase()"), "EXTERNAL \xE2\x98\x83");
  }
  CollectAllGarbage();
  EXPECT_EQ(disposed, 0);  // still reachable from the global
  Run("delete globalThis.ext");
  CollectAllGarbage();
  CollectAllGarbage();
  // Exactly 1 after two collections: the resource was released, and not a second time.
  EXPECT_EQ(disposed, 1);
}

TEST_F(StringTest, ExternalOneByteStringsAreCopiedAndReleased) {
  int disposed = 0;
  OneByteResource resource(&disposed);
  Local<String> copy = String::NewExternalOneByte(isolate(), &resource).ToLocalChecked();
  // Disposal has already happened when the call returns, so the string cannot depend on the
  // resource afterwards. The copy therefore reports no external resource below.
  EXPECT_EQ(disposed, 1);
  EXPECT_EQ(ToStdString(copy), "one byte \xC3\xA9");
  EXPECT_EQ(copy->GetExternalOneByteStringResource(), nullptr);
}

// The view reads the engine's characters of flat strings and of strings
// still made of pieces, in both widths.
TEST_F(StringTest, CharsViewSeesTheEnginesCharacters) {
  struct Case {
    const char* script;
    bool one_byte;
    std::u16string text;
  };
  // The doubled backslashes leave the escapes for the script parser to decode. In the last row a
  // single 'z' between two-byte pieces is widened with them, giving 200 + 1 + 200 units.
  const Case cases[] = {
      {"'plain'", true, u"plain"},
      {"'caf\\u00e9'", true, u"caf\u00e9"},
      {"'\\u20ac\\ud83d\\ude00'", false, u"\u20ac\U0001F600"},
      {"''", true, u""},
      // Pieces joined at run time are flattened by the view.
      {"let a = 'x'.repeat(300); a + 'y'.repeat(300) + a", true,
       std::u16string(300, u'x') + std::u16string(300, u'y') + std::u16string(300, u'x')},
      {"let b = '\\u0100'.repeat(200); b + 'z' + b", false,
       std::u16string(200, u'\u0100') + u"z" + std::u16string(200, u'\u0100')},
  };
  for (const Case& c : cases) {
    v8::HandleScope scope(isolate());
    Local<String> string = Run(c.script).As<String>();
    v8::StringCharsView view(isolate(), string);
    // Width and length are asserted, not just expected, because the loop below picks data8 or
    // data16 by the width and indexes up to the length.
    ASSERT_EQ(view.is_one_byte(), c.one_byte) << c.script;
    ASSERT_EQ(view.length(), c.text.size()) << c.script;
    std::u16string seen;
    for (size_t i = 0; i < view.length(); i++)
      seen.push_back(c.one_byte ? view.data8()[i] : view.data16()[i]);
    EXPECT_EQ(seen, c.text) << c.script;
  }
}

// Adopted characters become the string's own, survive collections, and a
// refused length hands the memory back without an exception.
TEST_F(StringTest, AdoptedCharactersBecomeTheString) {
  const size_t length = 5000;
  auto* narrow = static_cast<char*>(v8::StringChars::Allocate(length + 100));
  ASSERT_NE(narrow, nullptr);
  for (size_t i = 0; i < length; i++) narrow[i] = static_cast<char>('a' + i % 26);
  // Allocates 100 bytes too many and trims them, as a caller would who knows just an upper bound.
  // Continue with the returned pointer, since shrinking may move the block.
  narrow = static_cast<char*>(v8::StringChars::Shrink(narrow, length + 100, length));
  Local<String> one = v8::StringChars::AdoptOneByte(isolate(), narrow, length).ToLocalChecked();
  // Allocate takes bytes, whereas AdoptTwoByte below takes UTF-16 units: 8 bytes for 4 units.
  auto* wide = static_cast<uint16_t*>(v8::StringChars::Allocate(4 * sizeof(uint16_t)));
  ASSERT_NE(wide, nullptr);
  const uint16_t units[] = {0x20AC, 'x', 0xD83D, 0xDE00};
  memcpy(wide, units, sizeof(units));
  Local<String> two = v8::StringChars::AdoptTwoByte(isolate(), wide, 4).ToLocalChecked();
  // Both strings are held by handles, so their characters must still be readable after the
  // collection.
  CollectAllGarbage();
  EXPECT_TRUE(one->IsOneByte());
  EXPECT_EQ(one->Length(), static_cast<int>(length));
  ASSERT_TRUE(context()->Global()->Set(context(), Str("one"), one).FromJust());
  // The letters repeat every 26: index 4998 gives 4998 % 26 = 6, 'g', and index 4999 gives 'h'.
  EXPECT_EQ(RunString("one.slice(0, 3) + one.slice(-2) + one.length"), "abcgh5000");
  EXPECT_EQ(ToUtf16(two), u"\u20acx\U0001F600");
  // Length 0 is accepted even with a block attached and yields an empty string.
  EXPECT_TRUE(v8::StringChars::AdoptOneByte(isolate(), v8::StringChars::Allocate(1), 0)
                  .ToLocalChecked()
                  ->Length() == 0);
  // 2^40 characters exceed the engine's string limit, so the result is an empty handle, not a
  // string.
  EXPECT_TRUE(v8::StringChars::AdoptOneByte(isolate(), v8::StringChars::Allocate(1),
                                            size_t{1} << 40)
                  .IsEmpty());
  v8::TryCatch try_catch(isolate());
  EXPECT_FALSE(try_catch.HasCaught());
}

}  // namespace

// A debugger reading memory finds the characters of external and adopted
// strings at kCharsPointerOffset in the string's cell. A Local is a slot
// holding the boxed value; on x86-64 the cell address is its low 47 bits.
TEST_F(StringTest, CharsPointerOffsetLeadsToTheCharacters) {
  // Dereferencing the Local gives the slot's address. memcpy reads its 64 bits without an aliasing
  // violation, and the mask clears the tag bits above bit 46.
  auto cell_of = [](Local<String> string) {
    uint64_t bits;
    memcpy(&bits, *string, sizeof(bits));
    return reinterpret_cast<const char*>(bits & ((uint64_t{1} << 47) - 1));
  };
  auto chars_of = [&](Local<String> string) {
    const void* chars;
    memcpy(&chars, cell_of(string) + v8::StringChars::kCharsPointerOffset, sizeof(chars));
    return chars;
  };
  int disposed = 0;
  auto* resource = new CountingResource(u"read from a core file", &disposed);
  Local<String> external = String::NewExternalTwoByte(isolate(), resource).ToLocalChecked();
  // Compares addresses, not text: the string must point at the resource's own memory, without a
  // copy.
  EXPECT_EQ(chars_of(external), resource->data());

  const size_t length = 4000;
  auto* narrow = static_cast<char*>(v8::StringChars::Allocate(length));
  ASSERT_NE(narrow, nullptr);
  memset(narrow, 'q', length);
  Local<String> adopted = v8::StringChars::AdoptOneByte(isolate(), narrow, length).ToLocalChecked();
  // Adoption must keep the caller's block, so the stored pointer is the one Allocate returned.
  EXPECT_EQ(chars_of(adopted), narrow);
}
