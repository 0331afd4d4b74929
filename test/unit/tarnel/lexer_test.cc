/*
 * Checks the lexer that finds export and re-export names in CommonJS source without running it.
 * Lex turns a parse into a plain Result, which two table-driven suites compare: one with the names
 * found, the other with the error code and its position. The remaining tests call the lexer
 * directly for what a Result leaves out, such as the line of each name, who owns its text, the
 * nesting limits and the lifetime of the error state. The last one checks the unescaping of string
 * contents on its own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnel.h"

namespace {

// Names are copied into strings, so a Result stays usable after the analysis is gone. On success
// the error, line and column keep their 0 defaults.
struct Result {
  bool ok = false;
  std::vector<std::string> exports;
  std::vector<std::string> reexports;
  int error = 0;
  uint32_t line = 0, column = 0;
};

Result Lex(std::string_view source) {
  Result r;
  auto analysis = lexer::parse_commonjs(source);
  if (analysis) {
    r.ok = true;
    for (auto& e : analysis->exports) r.exports.emplace_back(e.name);
    for (auto& e : analysis->reexports) r.reexports.emplace_back(e.name);
  } else {
    // Dereferenced without a check: the tests rely on a failed parse always setting both the error
    // and its location. These are read right away, because the next parse replaces them.
    r.error = *lexer::get_last_error();
    auto where = lexer::get_last_error_location();
    r.line = where->line;
    r.column = where->column;
  }
  return r;
}

using Names = std::vector<std::string>;

// Both lists are compared in order, so a row states the order of first appearance. A name assigned
// twice is listed once.
struct NamesCase {
  const char* source;
  Names exports;
  Names reexports;
};

class Recognised : public testing::TestWithParam<NamesCase> {};

TEST_P(Recognised, FindsNames) {
  const NamesCase& c = GetParam();
  Result r = Lex(c.source);
  // Stops on a failed parse, whose empty lists would otherwise match the rows that expect no
  // names.
  ASSERT_TRUE(r.ok) << c.source << " error " << r.error;
  EXPECT_EQ(r.exports, c.exports) << c.source;
  EXPECT_EQ(r.reexports, c.reexports) << c.source;
}

// Some rows fix limits of the scan. Assigning module.exports again drops earlier re-exports, so
// require('./x') followed by { y } leaves just y. In an object literal, { a: 1, b } yields
// nothing, because the value 1 ends the scan before a is recorded, while { a, b() {}, c } keeps a
// and b and stops there. Rows with a quote inside a regular expression, such as /re'/, end in
// exports.e: if the slash were taken for division, the quote would open a string and e would be
// lost.
INSTANTIATE_TEST_SUITE_P(
    Forms, Recognised,
    testing::Values(
        NamesCase{"", {}, {}},
        NamesCase{"#!", {}, {}},
        NamesCase{"exports.a = 1; exports['b'] = 2; module.exports.c = 3;",
                  {"a", "b", "c"},
                  {}},
        NamesCase{"exports.a == b", {"a"}, {}},
        NamesCase{"exports . /* c */ a\n=\n1", {"a"}, {}},
        NamesCase{"exports.a = 1; exports.a = 2;", {"a"}, {}},
        NamesCase{"module.exports = require('./x')", {}, {"./x"}},
        NamesCase{"module.exports = require('./x'); module.exports = { y }",
                  {"y"},
                  {}},
        NamesCase{"module.exports = { a, b: c, ...require('./d') }",
                  {"a", "b"},
                  {"./d"}},
        NamesCase{"module.exports = { 'a-b': x, \"c\": y, d }",
                  {"a-b", "c", "d"},
                  {}},
        NamesCase{"module.exports = { a: 1, b }", {}, {}},
        NamesCase{"module.exports = { a, b() {}, c }", {"a", "b"}, {}},
        NamesCase{"module.exports = { a, get b() { return 1 }, c }",
                  {"a"},
                  {}},
        NamesCase{"module.exports = { a: require('x'), b }", {"a"}, {"x"}},
        NamesCase{"exports['\\u0061'] = 1", {"a"}, {}},
        NamesCase{"exports['\\uD800'] = 1", {}, {}},
        NamesCase{"exports['\\uD83D\\uDE00'] = 1", {"\xF0\x9F\x98\x80"}, {}},
        NamesCase{"Object.defineProperty(exports, 'a', { value: 1 })",
                  {"a"},
                  {}},
        NamesCase{"Object.defineProperty(module.exports, 'a', "
                  "{ enumerable: true, value: 1 })",
                  {"a"},
                  {}},
        NamesCase{"Object.defineProperty(exports, 'a', { enumerable: true, "
                  "get: function () { return m.a; } });",
                  {"a"},
                  {}},
        NamesCase{"Object.defineProperty(exports, \"b\", { enumerable: true, "
                  "get() { return m['b'] } });",
                  {"b"},
                  {}},
        NamesCase{"Object.defineProperty(exports, 'c', { get: function () "
                  "{ return compute() } })",
                  {},
                  {}},
        NamesCase{"var x = require('y'); Object.keys(x).forEach(function (k) "
                  "{ if (k !== 'default') exports[k] = x[k]; });",
                  {},
                  {"y"}},
        NamesCase{"var _m = require(\"m\");\n"
                  "Object.keys(_m).forEach(function (key) {\n"
                  "  if (key === \"default\" || key === \"__esModule\") "
                  "return;\n"
                  "  if (Object.prototype.hasOwnProperty.call(_exportNames, "
                  "key)) return;\n"
                  "  if (key in exports && exports[key] === _m[key]) return;\n"
                  "  Object.defineProperty(exports, key, {\n"
                  "    enumerable: true,\n"
                  "    get: function () {\n"
                  "      return _m[key];\n"
                  "    }\n"
                  "  });\n"
                  "});",
                  {},
                  {"m"}},
        NamesCase{"Object.keys(unbound).forEach(function (k) { if (k !== "
                  "'default') exports[k] = unbound[k]; });",
                  {},
                  {}},
        NamesCase{"__export(require('a')); __exportStar(require('b'), exports)",
                  {},
                  {"a", "b"}},
        NamesCase{"tslib_1.__exportStar(require(\"./c\"), exports);",
                  {},
                  {"./c"}},
        NamesCase{"a = b / c / d; exports.e = 1", {"e"}, {}},
        NamesCase{"x = /[/]/.test(s); exports.e = 1", {"e"}, {}},
        NamesCase{"if (a) /re'/.test(b); exports.e = 1", {"e"}, {}},
        NamesCase{"return\n/'/; exports.e = 1", {"e"}, {}},
        NamesCase{"x = `a${ `b${c}` }d`; exports.e = 1", {"e"}, {}},
        NamesCase{"class A { m() {} } /'/.test(x); exports.e = 1", {"e"}, {}},
        NamesCase{"import('y'); exports.e = 1", {"e"}, {}},
        NamesCase{"exported = 1; imports = 2", {}, {}},
        NamesCase{"f(function () { exports.inner = 1 })", {"inner"}, {}},
        NamesCase{"myexports.a = 1; x.module.exports.b = 2", {}, {}},
        // Real-world shapes: a UMD wrapper and transpiler output.
        NamesCase{"(function (root, factory) {\n"
                  "  if (typeof define === 'function' && define.amd) "
                  "define([], factory);\n"
                  "  else if (typeof module === 'object' && module.exports) "
                  "module.exports = factory();\n"
                  "  else root.Lib = factory();\n"
                  "}(this, function () { return {}; }));",
                  {},
                  {}},
        NamesCase{"\"use strict\";\n"
                  "Object.defineProperty(exports, \"__esModule\", { value: "
                  "true });\n"
                  "exports.helper = exports.VERSION = void 0;\n"
                  "exports.VERSION = '1';\n"
                  "function helper() {}\n"
                  "exports.helper = helper;\n",
                  {"__esModule", "helper", "VERSION"},
                  {}}));

// Line and column both start at 1.
struct ErrorCase {
  const char* source;
  int error;
  uint32_t line, column;
};

class Refused : public testing::TestWithParam<ErrorCase> {};

TEST_P(Refused, ReportsErrorAndLocation) {
  const ErrorCase& c = GetParam();
  Result r = Lex(c.source);
  ASSERT_FALSE(r.ok) << c.source;
  EXPECT_EQ(r.error, c.error) << c.source;
  EXPECT_EQ(r.line, c.line) << c.source;
  EXPECT_EQ(r.column, c.column) << c.source;
}

INSTANTIATE_TEST_SUITE_P(
    Errors, Refused,
    testing::Values(ErrorCase{")", lexer::kStrayCloseParen, 1, 1},
                    ErrorCase{"a\n}", lexer::kStrayCloseBrace, 2, 1},
                    ErrorCase{"f(", lexer::kOpenParenAtEnd, 1, 3},
                    ErrorCase{"{\r\n", lexer::kOpenBraceAtEnd, 2, 1},
                    ErrorCase{"`a${b", lexer::kUnterminatedTemplate, 1, 6},
                    ErrorCase{"`abc", lexer::kUnterminatedTemplate, 1, 5},
                    ErrorCase{"x = 'a\nb'", lexer::kUnterminatedString, 1, 7},
                    ErrorCase{"x = /[a\n/", lexer::kUnterminatedRegexClass, 1,
                              8},
                    ErrorCase{"x = /a", lexer::kUnterminatedRegex, 1, 7},
                    ErrorCase{"import.meta.url", lexer::kImportMeta, 1, 1},
                    ErrorCase{"import x from 'y'", lexer::kImportStatement, 1,
                              1},
                    ErrorCase{"\n  import {a} from 'b'",
                              lexer::kImportStatement, 2, 3},
                    ErrorCase{"export default 1", lexer::kExportStatement, 1,
                              1},
                    ErrorCase{"export{a}", lexer::kExportStatement, 1, 1}));

TEST(Lexer, ShebangLineCountsAsLineOne) {
  auto analysis = lexer::parse_commonjs("#!/usr/bin/env vorn\nexports.a = 1");
  ASSERT_TRUE(analysis);
  ASSERT_EQ(analysis->exports.size(), 1u);
  // The shebang text is skipped, but the line break after it still counts.
  EXPECT_EQ(analysis->exports[0].line, 2u);
}

TEST(Lexer, LinesOfRecordedNames) {
  auto analysis = lexer::parse_commonjs(
      "exports.a =\n1;\r\nexports.b\n= 2;\rmodule.exports.c = require('x')");
  ASSERT_TRUE(analysis);
  ASSERT_EQ(analysis->exports.size(), 3u);
  EXPECT_EQ(analysis->exports[0].line, 1u);
  EXPECT_EQ(analysis->exports[1].line, 4u);
  EXPECT_EQ(analysis->exports[2].line, 5u);
}

TEST(Lexer, EscapedNamesAreOwnedOthersAreViews) {
  // Kept in a named string because unescaped names are views into it, so it has to outlive the
  // analysis.
  std::string source = "exports.plain = 1; exports['\\x41'] = 2";
  auto analysis = lexer::parse_commonjs(source);
  ASSERT_TRUE(analysis);
  ASSERT_EQ(analysis->exports.size(), 2u);
  EXPECT_EQ(analysis->exports[0].owned, nullptr);
  EXPECT_GE(analysis->exports[0].name.data(), source.data());
  // The decoded letter A does not occur in the source, where it is spelled as an escape, so its
  // text needs storage of its own.
  ASSERT_NE(analysis->exports[1].owned, nullptr);
  EXPECT_EQ(analysis->exports[1].name, "A");
}

// The error is kept outside the returned analysis and survives until the next parse, so the order
// of these calls matters: a failure first, then a success that must clear both the error and its
// location.
TEST(Lexer, ErrorStateIsClearedByTheNextParse) {
  EXPECT_FALSE(lexer::parse_commonjs(")"));
  EXPECT_TRUE(lexer::get_last_error());
  EXPECT_TRUE(lexer::parse_commonjs("exports.a = 1"));
  EXPECT_FALSE(lexer::get_last_error());
  EXPECT_FALSE(lexer::get_last_error_location());
}

// The stacks are fixed-size: nesting past them is refused, never written
// past.
TEST(Lexer, DeepNestingIsRefusedCleanly) {
  // Balanced on purpose, so that depth is the sole reason for refusal; with the closing half
  // absent, an open parenthesis at the end would be an error too.
  std::string parens(5000, '(');
  parens += std::string(5000, ')');
  EXPECT_FALSE(lexer::parse_commonjs(parens));
  EXPECT_EQ(*lexer::get_last_error(), lexer::kNestingTooDeep);

  // The counterpart to the refusal above: 2048 nested braces still parse, so lowering the limit
  // below that would break this test.
  std::string ok(2048, '{');
  ok += std::string(2048, '}');
  EXPECT_TRUE(lexer::parse_commonjs(ok));

  std::string templates;
  // Each round opens a template and an expression inside it, giving 2049 levels. The text is also
  // unterminated, so the code checked below shows that the depth limit is hit before the end of
  // input is reached.
  for (int i = 0; i < 2049; ++i) templates += "`${";
  EXPECT_FALSE(lexer::parse_commonjs(templates));
  EXPECT_EQ(*lexer::get_last_error(), lexer::kTemplateTooDeep);
}

// Declares 300 variables bound to require calls, then runs the same re-export loop over the last
// and the first. Since the loops differ just in the variable, the missing m299 shows that its
// binding was not kept. Running out of room is no error: the parse succeeds, and the loop over
// m299 is treated like one over an unbound name.
TEST(Lexer, StarBindingsBeyondTheLimitAreIgnored) {
  std::string source;
  for (int i = 0; i < 300; ++i)
    source += "var m" + std::to_string(i) + " = require('m" +
              std::to_string(i) + "');\n";
  source +=
      "Object.keys(m299).forEach(function (k) { if (k !== 'default') "
      "exports[k] = m299[k]; });\n"
      "Object.keys(m0).forEach(function (k) { if (k !== 'default') "
      "exports[k] = m0[k]; });\n";
  auto analysis = lexer::parse_commonjs(source);
  ASSERT_TRUE(analysis);
  ASSERT_EQ(analysis->reexports.size(), 1u);
  EXPECT_EQ(analysis->reexports[0].name, "m0");
}

// Results are UTF-8, so \xe9 becomes the two bytes C3 A9. A surrogate pair is joined into one code
// point: D83D and DE00 give 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, four bytes. A lone half
// fails, and so does a pair that mixes the plain and the braced form, though two braced halves do
// join. The value 110000 is just past the last code point, 10FFFF. An unknown escape such as \q
// yields the character itself.
TEST(Unescape, Table) {
  struct {
    const char* in;
    const char* out;  // null: fails
  } cases[] = {
      {"abc", "abc"},
      {"a\\nb", "a\nb"},
      {"\\x41\\xe9", "A\xC3\xA9"},
      {"\\u{1F600}", "\xF0\x9F\x98\x80"},
      {"\\u{110000}", nullptr},
      {"\\u{}", nullptr},
      {"\\u12", nullptr},
      {"\\xZ1", nullptr},
      {"\\uDE00", nullptr},
      {"\\uD83D", nullptr},
      {"\\uD83D\\uDE00", "\xF0\x9F\x98\x80"},
      {"\\u{D83D}\\u{DE00}", "\xF0\x9F\x98\x80"},
      {"\\uD83D\\u{DE00}", nullptr},
      {"a\\", nullptr},
      {"\\q", "q"},
  };
  for (const auto& c : cases) {
    auto got = lexer::unescapeJsString(c.in);
    if (c.out == nullptr) {
      EXPECT_FALSE(got) << c.in;
    } else {
      // Checked first because the next line dereferences the result, which is empty when
      // unescaping fails.
      ASSERT_TRUE(got) << c.in;
      EXPECT_EQ(*got, c.out) << c.in;
    }
  }
}

}  // namespace
