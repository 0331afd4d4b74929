// The type stripper's scanner: checked-in TypeScript programs against the
// JavaScript they must become, the errors it raises, and its limits.
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "sabrel.h"

namespace {

using sabrel::Outcome;
using sabrel::Result;

// Runs sabrel::Strip over TypeScript text and checks the outcome, the message, the position and
// the text left behind. The Strip helper copies the input into a padded buffer, lets the stripper
// edit it in place and returns the result with the edited text. Input that fits Latin-1 goes
// through the 8-bit form as well, so most tests check both widths at once. The corpus test decodes
// its files with FromUtf8, and the out-of-memory test calls sabrel::Strip directly because its
// claimed length is far larger than its buffer.
bool IsIdentifierChar(uint32_t cp, bool start) {
  return u_hasBinaryProperty(static_cast<UChar32>(cp),
                             start ? UCHAR_ID_START : UCHAR_ID_CONTINUE);
}

// Sets the identifier callback and leaves the other options, stack_limit among them, at their
// defaults. Tests that need a different limit start from this and change one field.
sabrel::Options DefaultOptions() {
  sabrel::Options options;
  options.is_identifier_char = IsIdentifierChar;
  return options;
}

// The input must be well-formed UTF-8: the lead byte alone decides how many bytes are read, and
// the bytes after it are not checked.
std::u16string FromUtf8(const std::string& bytes) {
  std::u16string out;
  for (size_t i = 0; i < bytes.size();) {
    unsigned char c = bytes[i];
    uint32_t cp;
    size_t n;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if (c < 0xE0) {
      cp = c & 0x1F;
      n = 2;
    } else if (c < 0xF0) {
      cp = c & 0x0F;
      n = 3;
    } else {
      cp = c & 0x07;
      n = 4;
    }
    // Each further byte adds six bits. E2 80 A8 starts as 0x2, becomes 0x80 and ends as 0x2028.
    for (size_t k = 1; k < n; k++) cp = (cp << 6) | (bytes[i + k] & 0x3F);
    i += n;
    // Code points above 0xFFFF take two UTF-16 units. U+1D4B3 leaves 0xD4B3 after the subtraction,
    // which splits into 0xD835 and 0xDCB3.
    if (cp > 0xFFFF) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// The stripper's verdict together with the buffer as it stood afterwards, without the padding.
struct Stripped {
  Result result;
  std::u16string code;
};

// Strips `text` as UTF-16 and, when every unit fits, as Latin-1 too: the
// two forms must agree.
Stripped Strip(const std::u16string& text,
               const sabrel::Options& options = DefaultOptions()) {
  std::vector<char16_t> wide(text.begin(), text.end());
  // The zeroed padding lies past the length handed to the stripper, so it is room to look ahead
  // into and not part of the text.
  wide.resize(text.size() + sabrel::kPadding, 0);
  // Braced initializers run left to right, so the buffer is copied into `code` after sabrel::Strip
  // has edited it. Swapping the two members would capture the text before stripping.
  Stripped out{sabrel::Strip(wide.data(), text.size(), options),
               std::u16string(wide.data(), text.size())};
  // Empty text passes this check and is compared too. One unit of 256 or more, such as U+2028,
  // limits the input to the 16-bit run.
  if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 256; })) {
    std::vector<uint8_t> narrow(text.begin(), text.end());
    narrow.resize(text.size() + sabrel::kPadding, 0);
    Result latin1 = sabrel::Strip(narrow.data(), text.size(), options);
    EXPECT_EQ(latin1.outcome, out.result.outcome);
    EXPECT_EQ(latin1.message, out.result.message);
    EXPECT_EQ(latin1.line, out.result.line);
    EXPECT_EQ(latin1.column, out.result.column);
    // Widens the bytes back to 16-bit units and stops at the text's length, so the padding stays
    // out of the comparison.
    EXPECT_EQ(std::u16string(narrow.begin(), narrow.begin() + text.size()), out.code);
  }
  return out;
}

// Binary mode keeps CR LF pairs as they are, which matters for exact comparison. A file that
// cannot be opened reads as an empty string, so a missing .out file shows up as a mismatch.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Each corpus/NAME.ts becomes exactly corpus/NAME.out: types blanked,
// every other character where it was.
TEST(SabrelStrip, CorpusMatchesExpectedOutput) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(SABREL_CORPUS_DIR)) {
    // The directory also holds the .out files, which are read through their .ts partner.
    if (entry.path().extension() != ".ts") continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::u16string source = FromUtf8(ReadFile(entry.path()));
    std::filesystem::path expected_path = entry.path();
    expected_path.replace_extension(".out");
    std::u16string expected = FromUtf8(ReadFile(expected_path));
    Stripped stripped = Strip(source);
    // The expected outcome comes from the files themselves: a program whose .out equals its source
    // has nothing to erase and must report kUnchanged.
    EXPECT_EQ(stripped.result.outcome,
              expected == source ? Outcome::kUnchanged : Outcome::kStripped);
    EXPECT_TRUE(stripped.result.message.empty());
    EXPECT_EQ(stripped.code, expected);
    files++;
  }
  // Without this a wrong or empty directory would pass with no comparison made. It is a lower
  // bound, so new corpus files need no change here.
  EXPECT_GE(files, 9);
}

// One input and the error it must raise. Lines and columns count from 1.
struct ErrorCase {
  const char16_t* source;
  Outcome outcome;
  const char16_t* message;  // for refusals, the construct named
  uint32_t line;
  uint32_t column;
};

TEST(SabrelStrip, ErrorsNameTheirPlace) {
  const ErrorCase cases[] = {
    {u"enum E { A, B }", Outcome::kUnsupported, u"an enum", 1, 1},
    {u"let a = 1;\nconst enum E { A }", Outcome::kUnsupported, u"an enum", 2, 1},
    {u"export enum E { A }", Outcome::kUnsupported, u"an enum", 1, 8},
    {u"function f() {\n  enum Inner { A }\n}", Outcome::kUnsupported, u"an enum", 2, 3},
    {u"namespace N { export const x = 1; }", Outcome::kUnsupported, u"a namespace with values", 1, 1},
    {u"module M { function f() {} }", Outcome::kUnsupported, u"a namespace with values", 1, 1},
    {u"export namespace N.M { export let y = 2; }", Outcome::kUnsupported, u"a namespace with values", 1, 8},
    {u"class A {\n  constructor(private x: number) {}\n}", Outcome::kUnsupported, u"a parameter property", 2, 15},
    {u"class A { constructor(readonly x = 1) {} }", Outcome::kUnsupported, u"a parameter property", 1, 23},
    {u"import fs = require(\"fs\");", Outcome::kUnsupported, u"import = require()", 1, 1},
    {u"import alias = N.member;", Outcome::kUnsupported, u"an import alias", 1, 1},
    {u"export import alias = N.member;", Outcome::kUnsupported, u"an import alias", 1, 1},
    {u"export = value;", Outcome::kUnsupported, u"export =", 1, 1},
    {u"@sealed class A {}", Outcome::kUnsupported, u"a decorator", 1, 1},
    {u"class A {\n  @log m() {}\n}", Outcome::kUnsupported, u"a decorator", 2, 3},
    {u"class A { m(@inject x) {} }", Outcome::kUnsupported, u"a decorator", 1, 13},
    {u"export @dec class A {}", Outcome::kUnsupported, u"a decorator", 1, 8},
    {u"export default @dec class {}", Outcome::kUnsupported, u"a decorator", 1, 16},
    {u"x = @dec class {};", Outcome::kUnsupported, u"a decorator", 1, 5},
    {u"function f<T(x) {}", Outcome::kSyntaxError, u"Unexpected token '('", 1, 13},
    {u"class A<T {}", Outcome::kSyntaxError, u"Unexpected token '{'", 1, 11},
    {u"let x: Array<number = 1;", Outcome::kSyntaxError, u"Unexpected token '='", 1, 21},
    {u"let ok = 1;\r\nlet x: = 2;", Outcome::kSyntaxError, u"Unexpected token '='", 2, 8},
    {u"\uFEFFlet a = 1;\nlet s = \"open;\n", Outcome::kSyntaxError, u"Unterminated string literal", 2, 9},
    {u"let t = `abc ${x as number", Outcome::kSyntaxError, u"Unexpected end of input", 1, 27},
    {u"let u = `never closed", Outcome::kSyntaxError, u"Unterminated template literal", 1, 10},
    {u"let r = /abc;\n", Outcome::kSyntaxError, u"Invalid regular expression: missing /", 1, 9},
    {u"x = 1;\n/* never closed", Outcome::kSyntaxError, u"Unterminated comment", 2, 1},
    {u"function f() {\n  return <T>\n    x;\n}", Outcome::kSyntaxError, u"Line break after an erased type assertion changes the meaning", 2, 10},
    {u"f = async <T>\n(x) => x;", Outcome::kSyntaxError, u"Line break after erased type parameters changes the meaning", 1, 11},
    {u"let v = 3in;", Outcome::kSyntaxError, u"Invalid or unexpected token", 1, 10},
    {u"let w = #;", Outcome::kSyntaxError, u"Invalid or unexpected token", 1, 9},
    {u"let \\u{41 = 1;", Outcome::kSyntaxError, u"Invalid Unicode escape sequence", 1, 15},
    {u"let y = @;", Outcome::kUnsupported, u"a decorator", 1, 9},
    {u"x = 1 averyveryveryverylongidentifiername;", Outcome::kSyntaxError, u"Unexpected token 'averyveryveryverylon...'", 1, 7},
    {u"x = 1 \u00FCn\u00EF;", Outcome::kSyntaxError, u"Unexpected token '\u00FCn\u00EF'", 1, 7},
    {u"x = 1 \U0001D4B3\U0001D4B3;", Outcome::kSyntaxError, u"Unexpected token '\U0001D4B3\U0001D4B3'", 1, 7},
    {u"x = (1", Outcome::kSyntaxError, u"Unexpected end of input", 1, 7},
    {u"let \u2028 z: = 1;", Outcome::kSyntaxError, u"Unexpected token '='", 2, 5},
    {u"a\nb\rc\r\nd\u2029e: = 1", Outcome::kSyntaxError, u"Unexpected token '='", 5, 4},
    {u"x = `${`${y`}`;", Outcome::kSyntaxError, u"Unexpected token ';'", 1, 15},
  };
  for (const ErrorCase& c : cases) {
    std::u16string source(c.source);
    // Units above 255 lose their high bits here, which affects the label of a failure and not the
    // text under test.
    SCOPED_TRACE(std::string(source.begin(), source.end()));
    Stripped stripped = Strip(source);
    EXPECT_EQ(stripped.result.outcome, c.outcome);
    std::u16string message(c.message);
    // For refusals the table holds just the construct, so "an enum" grows into "Unsupported
    // TypeScript syntax: an enum needs code generation, which type stripping does not do".
    if (c.outcome == Outcome::kUnsupported) {
      message = u"Unsupported TypeScript syntax: " + message +
                u" needs code generation, which type stripping does not do";
    }
    EXPECT_EQ(stripped.result.message, message);
    EXPECT_EQ(stripped.result.line, c.line);
    EXPECT_EQ(stripped.result.column, c.column);
  }
}

// Inside `declare` the constructs that need code generation are types only.
TEST(SabrelStrip, AmbientConstructsAreErased) {
  for (const char16_t* source :
       {u"declare enum E { A }", u"declare const enum E { A }",
        u"declare namespace N { const x: number; }",
        u"declare module \"m\" { export = x; import y = require(\"y\"); }",
        u"declare class A { constructor(private x: number); }"}) {
    Stripped stripped = Strip(source);
    EXPECT_EQ(stripped.result.outcome, Outcome::kStripped);
    // The whole declaration turns into spaces of the same length, with a semicolon in the first
    // position. The sources are single lines, so no line break has to survive.
    std::u16string expected(std::u16string(source).size(), u' ');
    expected[0] = u';';
    EXPECT_EQ(stripped.code, expected);
  }
}

// Nesting deeper than the stack allows stops the parse with kTooDeep; the
// same nesting parses where the stack has room.
TEST(SabrelStrip, DeepNestingStopsBeforeTheStackEnds) {
  // The assertion sits inside the innermost parentheses, so erasing it takes a parse that got all
  // the way down. A depth of 2 gives `x = ((a as T));`.
  auto nested = [](int depth) {
    return u"x = " + std::u16string(depth, u'(') + u"a as T" +
           std::u16string(depth, u')') + u";";
  };
  EXPECT_EQ(Strip(nested(1000000)).result.outcome, Outcome::kTooDeep);
  // The same limit must hold for nesting inside a type, not just inside an expression.
  std::u16string types = u"let a: " + std::u16string(200000, u'[') + u"T" +
                         std::u16string(200000, u']') + u";";
  EXPECT_EQ(Strip(types).result.outcome, Outcome::kTooDeep);

  // Only the address of this local is used, as a mark for the current stack position. The limit
  // lies 4 MiB below it, which relies on a stack that grows downward and a thread that has that
  // much room.
  char here;
  sabrel::Options roomy = DefaultOptions();
  roomy.stack_limit = reinterpret_cast<uintptr_t>(&here) - 4 * 1024 * 1024;
  Stripped stripped = Strip(nested(2000), roomy);
  EXPECT_EQ(stripped.result.outcome, Outcome::kStripped);
  EXPECT_EQ(stripped.code.find(u"as"), std::u16string::npos);
}

// Non-ASCII names are the caller's to judge.
TEST(SabrelStrip, NonAsciiNamesAskTheCaller) {
  // With no callback set, even a common accented letter is refused as a name.
  sabrel::Options none;
  EXPECT_EQ(Strip(u"let \u00e9: T = 1;", none).result.outcome, Outcome::kSyntaxError);
  Stripped stripped = Strip(u"let \u00e9\u200d: T = 1;");
  EXPECT_EQ(stripped.result.outcome, Outcome::kStripped);
  // The three characters of `: T` become spaces and the original space before `=` stays, which
  // makes four.
  EXPECT_EQ(stripped.code, u"let \u00e9\u200d    = 1;");
  // A lone surrogate is no name, whatever the caller says.
  sabrel::Options any;
  any.is_identifier_char = [](uint32_t, bool) { return true; };
  EXPECT_EQ(Strip(u"let \xd800 = 1;", any).result.outcome, Outcome::kSyntaxError);
}

// Text near the end: the scanner looks ahead into the padding only.
TEST(SabrelStrip, TruncatedTextEndsCleanly) {
  const std::u16string program =
      u"class A<T> { m?(x: T = `a${b}`): void { return /r/g.test(\\u0061 as any) } }";
  // Cuts the program after every length from empty to complete, so the end falls inside the
  // template, the regular expression, the escape and the type parameters in turn.
  for (size_t n = 0; n <= program.size(); n++) {
    Stripped stripped = Strip(program.substr(0, n));
    // Prefixes may strip or fail as they like. What is fixed is that none reports kTooDeep and
    // that both text widths agree, which Strip checks itself.
    EXPECT_NE(stripped.result.outcome, Outcome::kTooDeep);
  }
}

// Memory that runs out is an outcome like the others, not an exception
// that crosses the caller. The length asks for tables larger than any
// allocator gives; the text itself is never read.
TEST(SabrelStrip, RunningOutOfMemoryIsAnOutcome) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator reports such a request itself";
#else
  // The buffers hold one unit plus padding while the call claims a huge length, so this depends on
  // the allocation failing before any text is read.
  std::u16string wide(sabrel::kPadding + 1, 0);
  std::vector<uint8_t> narrow(sabrel::kPadding + 1, 0);
  const size_t huge = SIZE_MAX / 2;
  EXPECT_EQ(sabrel::Strip(wide.data(), huge, DefaultOptions()).outcome,
            Outcome::kOutOfMemory);
  EXPECT_EQ(sabrel::Strip(narrow.data(), huge, DefaultOptions()).outcome,
            Outcome::kOutOfMemory);
#endif
}

}  // namespace
