// The .env format and which command-line arguments name .env files.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include <unistd.h>

#include "vorn_dotenv.h"

namespace vorn::test {
namespace {

using Entries = std::map<std::string, std::string>;

// Each call uses a fresh Dotenv, so entries from one text cannot leak into the next. The map is
// returned by value, because the store it comes from dies with this function.
Entries Parse(std::string_view text) {
  Dotenv dotenv;
  dotenv.ParseContent(text);
  return dotenv.entries();
}

// Some rows pin results that are easy to break. A value of blanks runs on into the next line, so
// "FOO=   \nBAR=1" gives the single entry FOO = "BAR=1", while "FOO=\nBAR=1" gives two entries. An
// unclosed quote falls back to one line and keeps its quote character, so the line after it still
// parses as an entry of its own.
TEST(DotenvParse, Table) {
  struct Case {
    const char* name;
    std::string text;
    Entries entries;
  } cases[] = {
      {"empty", "", {}},
      {"comments and blanks", "# a\n\n   \n# b=1\n", {}},
      {"simple", "A=1\nB = two \n", {{"A", "1"}, {"B", "two"}}},
      {"crlf", "A=1\r\nB=\"x\r\ny\"\r\n", {{"A", "1"}, {"B", "x\ny"}}},
      {"export", "export FOO=bar\nexport    BAR=baz\n",
       {{"FOO", "bar"}, {"BAR", "baz"}}},
      {"export empty keeps prefix", "export FOO=", {{"export FOO", ""}}},
      {"export tab is no prefix", "export\tFOO=1", {{"export\tFOO", "1"}}},
      {"comment after value", "A=bar # note\nB=bar#note",
       {{"A", "bar"}, {"B", "bar"}}},
      {"comment sign quoted", "A='bar # note'", {{"A", "bar # note"}}},
      {"newline escape in double quotes", "A=\"x\\ny\"", {{"A", "x\ny"}}},
      {"no escape in single quotes", "A='x\\ny'", {{"A", "x\\ny"}}},
      {"no escape in backticks", "A=`x\\ny`", {{"A", "x\\ny"}}},
      {"backslash does not escape a quote", "A=\"x\\\"y\"\nB=1",
       {{"A", "x\\"}, {"B", "1"}}},
      {"multi-line", "A=\"one\ntwo\nthree\"\nB=2",
       {{"A", "one\ntwo\nthree"}, {"B", "2"}}},
      {"unclosed quote", "FOO=\"bar\nBAR=1", {{"FOO", "\"bar"}, {"BAR", "1"}}},
      {"unclosed quote at end", "FOO='bar", {{"FOO", "'bar"}}},
      {"blank value takes next line", "FOO=   \nBAR=1", {{"FOO", "BAR=1"}}},
      {"empty value", "FOO=\nBAR=1", {{"FOO", ""}, {"BAR", "1"}}},
      {"empty key skipped", "=value\nA=1", {{"A", "1"}}},
      {"empty key rereads", "=a=b", {{"a", "b"}}},
      {"equals alone", "=", {{"", ""}}},
      {"indented comment after quote", "A=\"q\"\n  # x=1",
       {{"A", "q"}, {"# x", "1"}}},
      {"indented comment after plain", "A=q\n  # x=1", {{"A", "q"}}},
      {"key with spaces", "A B=1", {{"A B", "1"}}},
      {"later wins", "A=1\nA=2", {{"A", "2"}}},
      {"line without equals", "garbage\nA=1", {{"A", "1"}}},
      {"trailing text after quote", "A=\"x\" tail\nB=1",
       {{"A", "x"}, {"B", "1"}}},
  };
  // Whole maps are compared, so an unexpected extra entry fails a row just as a missing one does.
  // The row's name is printed because the texts contain line breaks.
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.text), c.entries) << c.name;
  }
}

// Spaces, tabs and line feeds go from both ends while the inner blank of "a b" stays. Input that
// is all blank or empty must come back empty.
TEST(DotenvParse, TrimSpaces) {
  EXPECT_EQ(trim_spaces(" \t\na b\n\t "), "a b");
  EXPECT_EQ(trim_spaces(" \t\n"), "");
  EXPECT_EQ(trim_spaces(""), "");
}

// Random text over the format's special characters must parse without
// crashing, and every stored key must be free of line feeds and '='.
TEST(DotenvParse, RandomInputsKeepInvariants) {
  // The fixed seed makes mt19937 yield the same sequence on each run, so a failing text turns up
  // again in the same round.
  std::mt19937 rng(4242);
  // A plain char array rather than a string literal, so sizeof is exactly the 14 listed characters
  // with no terminating NUL among them.
  const char alphabet[] = {'=', '\n', '\r', '#', '"', '\'', '`', '\\',
                           'n', ' ',  '\t', 'A', 'e', 'x'};
  for (int round = 0; round < 20000; round++) {
    // Lengths run from 0 to 39, so empty text is covered too.
    std::string text(rng() % 40, ' ');
    for (char& c : text) {
      // About one character in ten is an arbitrary byte, NUL and values above 127 included; the
      // rest come from the alphabet.
      c = (rng() % 10 == 0) ? static_cast<char>(rng() % 256)
                            : alphabet[rng() % sizeof(alphabet)];
    }
    Entries entries = Parse(text);
    for (const auto& [key, value] : entries) {
      ASSERT_EQ(key.find('\n'), std::string::npos) << text;
      ASSERT_EQ(key.find('='), std::string::npos) << text;
      ASSERT_EQ(key.find('\r'), std::string::npos) << text;
      // Values are checked for carriage returns alone, since a quoted value may rightly hold line
      // feeds and '='.
      ASSERT_EQ(value.find('\r'), std::string::npos) << text;
    }
  }
}

TEST(DotenvFiles, ParsePathAndVornOptions) {
  auto dir = std::filesystem::temp_directory_path() /
             ("vorn-dotenv-" + std::to_string(::getpid()));
  // The process id in the name keeps test processes running at the same time out of each other's
  // files.
  std::filesystem::create_directories(dir);
  std::string first = (dir / "first.env").string();
  std::string second = (dir / "second.env").string();
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before ParsePath() opens it.
  std::ofstream(first) << "SHARED=first\nONLY_FIRST=1\n";
  std::ofstream(second) << "SHARED=second\nVORN_OPTIONS=\"--title=x\"\n";

  Dotenv dotenv;
  EXPECT_EQ(dotenv.ParsePath(first), Dotenv::ParseResult::kValid);
  EXPECT_EQ(dotenv.ParsePath(second), Dotenv::ParseResult::kValid);
  EXPECT_EQ(dotenv.ParsePath((dir / "missing.env").string()),
            Dotenv::ParseResult::kFileError);
  EXPECT_EQ(dotenv.ParsePath(""), Dotenv::ParseResult::kFileError);
  // A directory opens but cannot be read.
  EXPECT_EQ(dotenv.ParsePath(dir.string()),
            Dotenv::ParseResult::kInvalidContent);
  // Entries add up over ParsePath() calls: the later file replaces SHARED, ONLY_FIRST survives
  // from the earlier one, and the failed calls in between remove nothing.
  EXPECT_EQ(dotenv.entries().at("SHARED"), "second");
  EXPECT_EQ(dotenv.entries().at("ONLY_FIRST"), "1");

  std::string text = "unchanged";
  dotenv.AssignVornOptionsIfAvailable(&text);
  // The old text is replaced, not appended to, and the result starts with a space.
  EXPECT_EQ(text, " --title=x");
  Dotenv empty;
  // A store without VORN_OPTIONS leaves the string as it was.
  empty.AssignVornOptionsIfAvailable(&text);
  EXPECT_EQ(text, " --title=x");

  // Larger than one read chunk.
  std::string big = (dir / "big.env").string();
  {
    // The inner scope closes the stream, so all 2000 lines (33780 bytes) are on disk before they
    // are parsed.
    std::ofstream out(big);
    for (int i = 0; i < 2000; i++) out << "KEY" << i << "=value" << i << "\n";
  }
  Dotenv large;
  EXPECT_EQ(large.ParsePath(big), Dotenv::ParseResult::kValid);
  EXPECT_EQ(large.entries().size(), 2000u);
  // The last key written proves that parsing reached the end of the file.
  EXPECT_EQ(large.entries().at("KEY1999"), "value1999");
  std::filesystem::remove_all(dir);
}

TEST(DotenvFiles, GetDataFromArgs) {
  using Args = std::vector<std::string>;
  struct Expected {
    std::string path;
    bool optional;
  };
  // A row lists the files expected in argument order. Only the first '=' splits an argument, so
  // "--env-file-if-exists=x=y" names the path "x=y". An empty path after '=' is still reported,
  // but a final "--env-file" with nothing after it yields no file.
  struct Case {
    Args args;
    std::vector<Expected> files;
  } cases[] = {
      {{"vorn", "--env-file=a", "--env-file-if-exists", "b", "app.js"},
       {{"a", false}, {"b", true}}},
      {{"vorn", "--env-file="}, {{"", false}}},
      {{"vorn", "--env-file-if-exists=x=y"}, {{"x=y", true}}},
      // Arguments after "--" belong to the program; those after the
      // script are searched too.
      {{"vorn", "--no-warnings", "--", "--env-file=a"}, {}},
      {{"vorn", "app.js", "--", "--env-file=a"}, {}},
      {{"vorn", "app.js", "--env-file=missing"}, {{"missing", false}}},
      {{"vorn", "--title", "t", "app.js", "--env-file", "x"}, {{"x", false}}},
      {{"vorn", "vorn", "--env-file-if-exists=user-arg"}, {{"user-arg", true}}},
      {{"vorn", "--env-file"}, {}},
  };
  for (const Case& c : cases) {
    auto files = Dotenv::GetDataFromArgs(c.args);
    // The sizes must match before the loop below may index c.files, so this is an ASSERT; a
    // mismatch ends the whole test, not just the row.
    ASSERT_EQ(files.size(), c.files.size()) << c.args.back();
    for (size_t i = 0; i < files.size(); i++) {
      EXPECT_EQ(files[i].path, c.files[i].path);
      EXPECT_EQ(files[i].is_optional, c.files[i].optional);
    }
  }
}

}  // namespace
}  // namespace vorn::test
