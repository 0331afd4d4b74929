/*
 * Checks the JSON writer by running short call sequences into a string stream and comparing the
 * exact text, in a compact and an indented layout. The calls have to nest: a start call opens the
 * document, each array or object is closed by its own end call, and a last call closes the
 * outermost object. Commas, line breaks and indentation come from the writer, which has to
 * remember what it wrote before.
 */
#include "json_writer.h"

#include <sstream>
#include <string>

#include "gtest/gtest.h"

namespace vorn {
namespace {

// The same calls in both layouts.
std::string Sample(bool compact) {
  std::ostringstream out;
  JSONWriter writer(out, compact);
  writer.json_start();
  writer.json_keyvalue("a", 1);
  writer.json_arraystart("b");
  writer.json_element("x");
  writer.json_arrayend();
  writer.json_objectstart("c");
  writer.json_objectend();
  writer.json_end();
  return out.str();
}

// The indented layout begins with a line break and puts the closing brace of the empty object "c"
// on its own line. Neither layout ends in a line break when json_end closes the document.
TEST(JSONWriter, LayoutsCompactAndIndented) {
  EXPECT_EQ(Sample(true), "{\"a\":1,\"b\":[\"x\"],\"c\":{}}");
  EXPECT_EQ(Sample(false),
            "\n{\n  \"a\": 1,\n  \"b\": [\n    \"x\"\n  ],\n  \"c\": {\n  }\n}");
}

TEST(JSONWriter, ClosingTheOutermostObjectEndsTheLine) {
  for (bool compact : {true, false}) {
    std::ostringstream out;
    JSONWriter writer(out, compact);
    writer.json_start();
    writer.json_keyvalue("k", "v");
    // Closes the outermost object with the call meant for nested ones, which is what adds the
    // final line break; json_end leaves it out.
    writer.json_objectend();
    EXPECT_EQ(out.str().back(), '\n') << compact;
    EXPECT_EQ(out.str().substr(out.str().size() - 2), "}\n") << compact;
  }
}

TEST(JSONWriter, ValueForms) {
  struct Case {
    // A plain function pointer, so each row's lambda must capture nothing. Each one passes its
    // value with its own type and so chooses the overload under test: 1 << 63 would turn negative
    // if it went through a signed 64-bit type, and the string_view of length 3 keeps its zero
    // byte.
    void (*write)(JSONWriter*);
    const char* expected;
  } cases[] = {
      {[](JSONWriter* w) { w->json_keyvalue("k", false); }, "\"k\":false"},
      {[](JSONWriter* w) { w->json_keyvalue("k", JSONWriter::Null{}); },
       "\"k\":null"},
      {[](JSONWriter* w) { w->json_keyvalue("k", 1e6); }, "\"k\":1e+06"},
      {[](JSONWriter* w) { w->json_keyvalue("k", 0.5); }, "\"k\":0.5"},
      {[](JSONWriter* w) { w->json_keyvalue("k", -7L); }, "\"k\":-7"},
      {[](JSONWriter* w) { w->json_keyvalue("k", uint64_t{1} << 63); },
       "\"k\":9223372036854775808"},
      {[](JSONWriter* w) { w->json_keyvalue("k", "caf\xc3\xa9"); },
       "\"k\":\"caf\xc3\xa9\""},
      {[](JSONWriter* w) { w->json_keyvalue("k", "\t\"\\\x1f\x7f"); },
       "\"k\":\"\\t\\\"\\\\\\u001f\x7f\""},
      {[](JSONWriter* w) { w->json_keyvalue("k", "\x08\x0c\x0d\x01\x1b"); },
       "\"k\":\"\\b\\f\\r\\u0001\\u001b\""},
      {[](JSONWriter* w) { w->json_keyvalue("k", std::string_view("a\0b", 3)); },
       "\"k\":\"a\\u0000b\""},
      {[](JSONWriter* w) { w->json_keyvalue("a\nb", std::string("v")); },
       "\"a\\nb\":\"v\""},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    JSONWriter writer(out, true);
    writer.json_start();
    c.write(&writer);
    writer.json_end();
    EXPECT_EQ(out.str(), std::string("{") + c.expected + "}");
  }
}

// The foreign text is shifted by the current depth of 4. Its first line also gets the usual 4
// spaces of an element and ends up at 8, the "x" line has 2 + 4 = 6, and the closing brace 4.
TEST(JSONWriter, ForeignJsonIsReindented) {
  std::ostringstream out;
  JSONWriter writer(out, false);
  writer.json_start();
  writer.json_arraystart("workers");
  writer.json_element(JSONWriter::ForeignJSON{"{\n  \"x\": 1\n}"});
  writer.json_arrayend();
  writer.json_end();
  // The first line carries the line-start indent and the re-indentation.
  EXPECT_EQ(out.str(),
            "\n{\n  \"workers\": [\n        {\n      \"x\": 1\n    }\n  ]\n}");
}

}  // namespace
}  // namespace vorn
