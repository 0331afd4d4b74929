// The protocol kit's values, JSON and CBOR forms.
#include "inspector/protocol/values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace vorn::inspector::protocol;
using vorn::inspector::JsonUtil;

// Takes the value classes through their three forms: trees built by hand or parsed, JSON text, and
// CBOR bytes. Trees are mostly compared by their JSON text, which also fixes key order and number
// spelling. Bad input must give null or an empty result with a failure flag, not a partial value.
// The last tests cover the helpers beneath, for UTF-16, Base64 and joining buffers.
std::unique_ptr<Value> Parse(const std::string& text) {
  return JsonUtil::parseJSON(std::string_view(text));
}

TEST(ProtocolValuesTest, EmptyTextIsNoValue) {
  EXPECT_EQ(JsonUtil::parseJSON(std::string_view()), nullptr);
  // The overload for the engine's string view has to agree with the one for std::string_view.
  EXPECT_EQ(JsonUtil::parseJSON(v8_inspector::StringView()), nullptr);
}

TEST(ProtocolValuesTest, JsonBuildsEveryKind) {
  std::unique_ptr<Value> root = Parse("[1, 2.5, \"s\", true, null, {\"a\": {}}]");
  ListValue* list = ListValue::cast(root.get());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 6u);
  const Value::ValueType kinds[] = {Value::TypeInteger, Value::TypeDouble, Value::TypeString,
                                    Value::TypeBoolean, Value::TypeNull,   Value::TypeObject};
  for (size_t n = 0; n < 6; ++n) EXPECT_EQ(list->at(n)->type(), kinds[n]) << n;
  DictionaryValue* inner = DictionaryValue::cast(list->at(5))->getObject("a");
  // An empty object is a present value of size 0, distinct from the null that getObject gives for
  // a missing or unfitting one.
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->size(), 0u);
  EXPECT_EQ(root->toJSONString(), "[1,2.5,\"s\",true,null,{\"a\":{}}]");
}

TEST(ProtocolValuesTest, MalformedJsonGivesNoPartialTree) {
  // Besides broken syntax, the rows hold an unknown escape, half a surrogate pair, text after the
  // value, a raw line break inside a string, and a byte that is not UTF-8.
  const char* cases[] = {
      "{\"a\": [1, 2, {\"b\": 3}",  // unterminated after much was built
      "{\"a\" 1}",      "[1,]",       "{,}",        "01",         "1.",
      "\"\\x\"",        "\"\\ud800\"", "tru",        "[1] 2",      "\"a\nb\"",
      "-",              "1e",          "{\"a\":1,}", "\xff",
  };
  for (const char* text : cases) EXPECT_EQ(Parse(text), nullptr) << text;
}

TEST(ProtocolValuesTest, StringsKeepTheirCharacters) {
  struct Case {
    const char* json;
    std::string text;
  };
  const Case cases[] = {
      {"\"caf\xc3\xa9\"", "caf\xc3\xa9"},
      {"\"caf\\u00e9\"", "caf\xc3\xa9"},
      {"\"\\ud83d\\ude00 x\"", "\xf0\x9f\x98\x80 x"},
      {"\"a\\\"b\\\\c\\/\\n\"", "a\"b\\c/\n"},
      {"\"\\u00e9\xc3\xa9\"", "\xc3\xa9\xc3\xa9"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Value> value = Parse(c.json);
    String text;
    ASSERT_TRUE(value != nullptr && value->asString(&text)) << c.json;
    EXPECT_EQ(text, c.text) << c.json;
    // And back through JSON.
    std::unique_ptr<Value> again = Parse(value->toJSONString());
    String round;
    ASSERT_TRUE(again != nullptr && again->asString(&round)) << value->toJSONString();
    EXPECT_EQ(round, c.text);
  }
}

TEST(ProtocolValuesTest, NumbersBecomeIntegersOnlyInThe32BitRange) {
  struct Case {
    const char* json;
    Value::ValueType type;
  };
  // Both range and spelling decide: 2147483648 is one past the largest 32-bit integer, while 1.0
  // and 1e3 are whole numbers but written with a fraction or an exponent.
  const Case cases[] = {
      {"0", Value::TypeInteger},          {"-2147483648", Value::TypeInteger},
      {"2147483647", Value::TypeInteger}, {"2147483648", Value::TypeDouble},
      {"1.0", Value::TypeDouble},         {"1e3", Value::TypeDouble},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Value> value = Parse(c.json);
    ASSERT_NE(value, nullptr) << c.json;
    EXPECT_EQ(value->type(), c.type) << c.json;
  }
}

TEST(ProtocolValuesTest, DictionaryKeepsFirstInsertionOrder) {
  auto dictionary = DictionaryValue::create();
  dictionary->setString("k", "1");
  dictionary->setInteger("j", 2);
  dictionary->setString("k", "3");
  ASSERT_EQ(dictionary->size(), 2u);
  // The second set of "k" replaced the value in place; it neither added an entry nor moved the key
  // behind "j".
  auto [key, value] = dictionary->at(0);
  String text;
  EXPECT_EQ(key, "k");
  ASSERT_TRUE(value->asString(&text));
  EXPECT_EQ(text, "3");
  std::vector<uint8_t> bytes = dictionary->Serialize();
  std::string encoded(bytes.begin(), bytes.end());
  EXPECT_LT(encoded.find("k"), encoded.find("j"));
  String json;
  ASSERT_TRUE(cbor::ToJSON(bytes, &json));
  EXPECT_EQ(json, "{\"k\":\"3\",\"j\":2}");

  // Removal must clear the key from the order as well as from the values, or serialising would
  // still meet it. The length 2 in the expected envelope covers just the map's start and end
  // bytes.
  dictionary->remove("k");
  dictionary->remove("j");
  EXPECT_EQ(dictionary->size(), 0u);
  bytes = dictionary->Serialize();
  // An envelope (tag 24, 4-byte length) around an empty indefinite map.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0xd8, 0x18, 0x5a, 0, 0, 0, 2, 0xbf, 0xff}));
}

TEST(ProtocolValuesTest, TypedReadsConvertOnlyWhereAllowed) {
  // This cast takes over the parsed tree and returns it under the new type, unlike the raw-pointer
  // cast, which leaves ownership where it was.
  std::unique_ptr<DictionaryValue> d = DictionaryValue::cast(Parse("{\"i\":3,\"d\":2.5,\"l\":[]}"));
  ASSERT_NE(d, nullptr);
  double number = 0;
  // Every 32-bit integer has an exact double, so this direction is allowed. The reverse could lose
  // the fraction: 2.5 is refused and the output keeps its 11.
  EXPECT_TRUE(d->getDouble("i", &number));
  EXPECT_EQ(number, 3);
  int integer = 11;
  EXPECT_FALSE(d->getInteger("d", &integer));
  EXPECT_EQ(integer, 11);
  EXPECT_EQ(d->integerProperty("missing", 7), 7);
  EXPECT_EQ(d->getObject("l"), nullptr);
  EXPECT_NE(d->getArray("l"), nullptr);
  ErrorSupport errors;
  EXPECT_EQ(Object::fromValue(d->get("l"), &errors), nullptr);
  EXPECT_TRUE(errors.HasErrors());
}

TEST(ProtocolValuesTest, CborRoundTripsEveryKind) {
  auto d = DictionaryValue::create();
  d->setBoolean("b", false);
  // -70000 does not fit into 16 bits, so a wider CBOR integer is needed; the value after it is the
  // largest allowed.
  d->setInteger("i", -70000);
  d->setInteger("big", 2147483647);
  // Exact in binary, so the text after the round trip cannot differ by rounding.
  d->setDouble("d", -0.125);
  d->setString("s", "caf\xc3\xa9");
  d->setValue("n", Value::null());
  d->setValue("bin", BinaryValue::create(Binary::fromVector({1, 2, 3})));
  auto list = ListValue::create();
  list->pushValue(FundamentalValue::create(1));
  list->pushValue(DictionaryValue::create());
  d->setArray("l", std::move(list));
  std::vector<uint8_t> bytes = d->Serialize();
  std::unique_ptr<Value> back = Value::parseBinary(bytes.data(), bytes.size());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->toJSONString(), d->toJSONString());
  // Binary has no JSON form of its own and is written as Base64: the bytes 1, 2, 3 split into the
  // six-bit groups 0, 16, 8, 3, which are "AQID".
  EXPECT_EQ(d->toJSONString(),
            "{\"b\":false,\"i\":-70000,\"big\":2147483647,\"d\":-0.125,\"s\":\"caf\xc3\xa9\","
            "\"n\":null,\"bin\":\"AQID\",\"l\":[1,{}]}");
}

TEST(ProtocolValuesTest, MalformedCborGivesNull) {
  // Apart from the empty one, each input has one defect. The bare map is complete but lacks the
  // envelope that a message must start with, and in the row with the bad key the length 3 is
  // correct, so only the key can be the cause.
  const std::vector<uint8_t> cases[] = {
      {},
      {0xd8, 0x18, 0x5a, 0, 0, 0, 9, 0xbf, 0xff},  // envelope longer than its contents
      {0xd8, 0x18, 0x5a, 0, 0, 0, 2, 0xbf},        // truncated
      {0xbf, 0xff},                                // a bare map start
      {0x5f},                                      // indefinite byte string
      {0xd8, 0x18, 0x5a, 0, 0, 0, 3, 0xbf, 0x01, 0xff},  // a key that is not a string
      {0x1c},                                      // reserved length
  };
  for (const auto& bytes : cases)
    EXPECT_EQ(Value::parseBinary(bytes.data(), bytes.size()), nullptr);
}

TEST(ProtocolValuesTest, Utf16Conversions) {
  const uint16_t lone[] = {0xD800};
  // Half a surrogate pair has no UTF-8 form, so the whole conversion gives an empty string.
  EXPECT_EQ(StringUtil::fromUTF16(lone, 1), "");
  const uint16_t pair[] = {'a', 0xD83D, 0xDE00};
  EXPECT_EQ(StringUtil::fromUTF16(pair, 3), "a\xf0\x9f\x98\x80");
  const uint8_t latin[] = {0xE9};
  // Bytes of an 8-bit view are passed on unchanged: 0xE9 stays one byte and is not expanded to c3
  // a9.
  EXPECT_EQ(StringUtil::StringViewToUtf8(v8_inspector::StringView(latin, 1)), "\xe9");
}

TEST(ProtocolValuesTest, Base64) {
  EXPECT_EQ(Binary().toBase64(), "");
  struct Case {
    std::vector<uint8_t> bytes;
    const char* text;
  };
  // One, two and three bytes cover each padding length. The last row needs the standard alphabet:
  // ff fe gives the groups 63, 63, 56, which are "//4".
  const Case cases[] = {
      {{'f'}, "Zg=="}, {{'f', 'o'}, "Zm8="}, {{'f', 'o', 'o'}, "Zm9v"}, {{0xff, 0xfe}, "//4="}};
  for (const Case& c : cases) {
    EXPECT_EQ(Binary::fromVector(c.bytes).toBase64(), c.text);
    // Starts as the opposite of the expected result, here and in the loop below, so the test
    // notices if the flag is not written.
    bool ok = false;
    Binary back = Binary::fromBase64(c.text, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(std::vector<uint8_t>(back.data(), back.data() + back.size()), c.bytes);
  }
  // Wrong length, too much padding, data after padding, a foreign character and leading padding.
  // "Zm9v!A==" begins with a valid group, yet nothing of it may be returned.
  for (const char* bad : {"Zg=", "Z===", "Zg=a", "Zm9v!A==", "=Zg="}) {
    bool ok = true;
    EXPECT_EQ(Binary::fromBase64(bad, &ok).size(), 0u) << bad;
    EXPECT_FALSE(ok) << bad;
  }
}

TEST(ProtocolValuesTest, ConcatJoinsInOrder) {
  EXPECT_EQ(Binary::concat({}).size(), 0u);
  // The empty part in the middle must add nothing and not end the joining early.
  Binary joined = Binary::concat(
      {Binary::fromVector({1, 2}), Binary::fromVector({}), Binary::fromVector({3})});
  EXPECT_EQ(std::vector<uint8_t>(joined.data(), joined.data() + joined.size()),
            (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
