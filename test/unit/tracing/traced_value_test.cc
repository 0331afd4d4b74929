/*
 * Checks the JSON text that trace arguments turn into, by building small values and comparing
 * their whole output. Most tests are tables of input and expected text, run through one loop.
 * Scalars are wrapped in a one-element array, so the expected text gains only a pair of brackets.
 * The last test covers the ready-made argument classes, which are read through the same interface.
 */
#include "tracing/traced_value.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "gtest/gtest.h"

namespace vorn {
namespace tracing {
namespace {

// AppendAsTraceFormat adds to the string it is given, so it starts from an empty one here.
std::string Text(const v8::ConvertableToTraceFormat& value) {
  std::string out;
  value.AppendAsTraceFormat(&out);
  return out;
}

TEST(TracedValue, BuildsObjectsAndArrays) {
  struct Case {
    std::function<std::unique_ptr<TracedValue>()> build;
    const char* expected;
  } cases[] = {
      {[] { return TracedValue::Create(); }, "{}"},
      {[] { return TracedValue::CreateArray(); }, "[]"},
      {[] {
         // Array elements use the Append calls, which take no key; dictionary members use the Set
         // calls with one.
         auto v = TracedValue::CreateArray();
         v->AppendInteger(1);
         v->AppendNull();
         return v;
       },
       "[1,null]"},
      {[] {
         auto v = TracedValue::Create();
         v->SetString("a", "x");
         v->BeginDictionary("b");
         v->SetInteger("c", -5);
         v->EndDictionary();
         v->SetBoolean("d", false);
         return v;
       },
       "{\"a\":\"x\",\"b\":{\"c\":-5},\"d\":false}"},
      {[] {
         auto v = TracedValue::CreateArray();
         // Inside an array a nested dictionary opens without a name; inside a dictionary, as in
         // the case before, it needs one.
         v->BeginDictionary();
         v->SetNull("n");
         v->EndDictionary();
         v->BeginArray();
         v->AppendBoolean(true);
         v->EndArray();
         v->AppendString("s");
         return v;
       },
       "[{\"n\":null},[true],\"s\"]"},
      // Whole 64-bit integers: a counter or an id past 2^31 must not wrap.
      {[] {
         auto v = TracedValue::Create();
         v->SetInteger("delay", 3000000000LL);
         // This is -(2^53 + 1), which a double cannot hold: a detour through floating point would
         // print a last digit of 2 instead of 3.
         v->SetInteger("id", -9007199254740993LL);
         return v;
       },
       "{\"delay\":3000000000,\"id\":-9007199254740993}"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(*c.build()), c.expected);
}

// The output is pure ASCII. Code points above U+FFFF become a surrogate pair: for U+1F600,
// subtracting 0x10000 leaves 0xF600, whose upper ten bits 0x3D give D83D and whose lower ten 0x200
// give DE00.
TEST(TracedValue, EscapesStringsCodePointByCodePoint) {
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {"q\"b\\t\t", "\"q\\\"b\\\\t\\t\""},
      {"\b\f\n\r", "\"\\b\\f\\n\\r\""},
      {"\x01\x1f\x7f", "\"\\u0001\\u001F\\u007F\""},
      {"caf\xc3\xa9", "\"caf\\u00E9\""},
      {"\xf0\x9f\x98\x80", "\"\\uD83D\\uDE00\""},
      {"\xff", "\"\\uFFFD\""},
      // A truncated sequence is one replacement; decoding goes on.
      {"a\xe2\x82z", "\"a\\uFFFDz\""},
  };
  for (const Case& c : cases) {
    auto v = TracedValue::CreateArray();
    v->AppendString(c.input);
    EXPECT_EQ(Text(*v), std::string("[") + c.expected + "]") << c.input;
  }
}

// Numbers keep six significant digits, so 1234567 becomes 1.23457e+06, and the sign of negative
// zero is lost. JSON has no literals for NaN and the infinities, hence the quoted strings.
TEST(TracedValue, WritesDoublesShortAndNonFiniteAsStrings) {
  struct Case {
    double input;
    const char* expected;
  } cases[] = {
      {0.1, "0.1"},
      {-0.0, "0"},
      {1.5, "1.5"},
      {1e21, "1e+21"},
      {1234567, "1.23457e+06"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {std::nan(""), "\"NaN\""},
      {std::numeric_limits<double>::infinity(), "\"Infinity\""},
      {-std::numeric_limits<double>::infinity(), "\"-Infinity\""},
  };
  for (const Case& c : cases) {
    auto v = TracedValue::CreateArray();
    v->AppendDouble(c.input);
    EXPECT_EQ(Text(*v), std::string("[") + c.expected + "]") << c.input;
  }
}

TEST(TracedValue, ArgumentClasses) {
  // An empty list is still written, as [], not left out.
  EXPECT_EQ(Text(EnvironmentArgs({"vorn", "a.js"}, {})),
            "{\"args\":[\"vorn\",\"a.js\"],\"exec_args\":[]}");
  const std::string meta = Text(ProcessMeta());
  // rfind with position 0 can match only at the start, which makes this a prefix test. The version
  // numbers differ between builds, so the remaining checks look for fragments.
  EXPECT_EQ(meta.rfind("{\"versions\":{", 0), 0u) << meta;
  EXPECT_NE(meta.find("\"arch\":\"x64\""), std::string::npos) << meta;
  EXPECT_NE(meta.find("\"release\":{\"name\":"), std::string::npos) << meta;
}

}  // namespace
}  // namespace tracing
}  // namespace vorn
