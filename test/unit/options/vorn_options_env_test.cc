// The VORN_OPTIONS tokeniser and the single-purpose VORN_* variables.

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "option_test_util.h"

namespace vorn::test {
namespace {

using Strings = std::vector<std::string>;

// Each row gives the input, the arguments and the errors. Quotes group spaces and are then
// dropped, even in the middle of an argument. A backslash escapes only inside quotes: "a\nb" in
// quotes becomes anb, while a bare a\b keeps its backslash. Only spaces separate, not tabs or
// newlines. On an error the arguments gathered so far are still returned.
TEST(VornOptionsTokenizer, Table) {
  // Both messages end in a newline and are compared exactly.
  const std::string kUnterminated =
      "invalid value for VORN_OPTIONS (unterminated string)\n";
  const std::string kEscape =
      "invalid value for VORN_OPTIONS (invalid escape)\n";
  struct Case {
    std::string text;
    Strings args;
    Strings errors;
  } cases[] = {
      {"", {}, {}},
      {"    ", {}, {}},
      {"\"\"", {}, {}},
      {"--a \"b c\"", {"--a", "b c"}, {}},
      {"\"--title=my app\"", {"--title=my app"}, {}},
      {"--title=\"my app\"", {"--title=my app"}, {}},
      {"--x=a\"\"b", {"--x=ab"}, {}},
      {"a  \"\"  b", {"a", "b"}, {}},
      {"\"a\\\"b\"", {"a\"b"}, {}},
      {"\"a\\\\b\"", {"a\\b"}, {}},
      {"\"a\\nb\"", {"anb"}, {}},
      {"a\\b", {"a\\b"}, {}},
      {"a\tb c\nd", {"a\tb", "c\nd"}, {}},
      {"--a \"open", {"--a", "open"}, {kUnterminated}},
      {"\"abc\\", {"abc"}, {kEscape}},
      {"\"\\", {}, {kEscape}},
  };
  for (const Case& c : cases) {
    // Fresh for each row, so a message from one row cannot show up in the next.
    Strings errors;
    EXPECT_EQ(ParseVornOptionsEnvVar(c.text, &errors), c.args) << c.text;
    EXPECT_EQ(errors, c.errors) << c.text;
  }
}

// Random bytes biased towards the tokeniser's special characters: it must
// never crash, never produce an empty argument and never lose a plain byte.
TEST(VornOptionsTokenizer, RandomInputsKeepInvariants) {
  // The seed is fixed and the standard defines the sequence of mt19937, so every run sees the same
  // inputs and a failure can be repeated.
  std::mt19937 rng(20261216);
  // A plain char array without a terminator, so sizeof is the number of choices, 9, and the zero
  // byte is one of them.
  const char alphabet[] = {' ', '"', '\\', 'a', '-', '=', '\t', '\n', '\0'};
  for (int round = 0; round < 20000; round++) {
    std::string text(rng() % 24, ' ');
    for (char& c : text) {
      // About one byte in eight is arbitrary; the rest come from the alphabet.
      c = (rng() % 8 == 0) ? static_cast<char>(rng() % 256)
                           : alphabet[rng() % sizeof(alphabet)];
    }
    Strings errors;
    Strings args = ParseVornOptionsEnvVar(text, &errors);
    // One error at most: a text that ends right after a backslash inside quotes reports the bad
    // escape, not the open quote as well.
    EXPECT_LE(errors.size(), 1u) << text;
    size_t bytes = 0;
    for (const std::string& arg : args) {
      ASSERT_FALSE(arg.empty()) << text;
      bytes += arg.size();
    }
    // The tokeniser only drops bytes and adds none, so a larger total would mean that something
    // was copied twice.
    ASSERT_LE(bytes, text.size());
    // Text without quotes splits exactly at spaces.
    if (text.find('"') == std::string::npos) {
      Strings expected;
      size_t start = 0;
      // A simple splitter to compare against. For "a  b" it takes "a", skips the empty piece
      // between the spaces, takes "b", and then start is 5, past the size of 4, which ends the
      // loop.
      while (start <= text.size()) {
        size_t space = text.find(' ', start);
        if (space == std::string::npos) space = text.size();
        if (space > start) expected.push_back(text.substr(start, space - start));
        start = space + 1;
      }
      ASSERT_EQ(args, expected) << text;
    }
  }
}

TEST(EnvOptions, SinglePurposeVariables) {
  // "true" and "01" are near misses for "1", and VORN_USE_SYSTEM_CA is left out on purpose of the
  // lookup below.
  std::map<std::string, std::string> env = {
      {"VORN_PENDING_DEPRECATION", "1"},
      {"VORN_PRESERVE_SYMLINKS", "true"},
      {"VORN_PRESERVE_SYMLINKS_MAIN", "01"},
      {"VORN_USE_ENV_PROXY", "1"},
      {"VORN_REDIRECT_WARNINGS", "w.log"},
  };
  Strings asked;
  // Records every name asked for and answers an unset variable with an empty string.
  auto getter = [&](const char* name) {
    asked.push_back(name);
    auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
  };
  auto options = std::make_shared<EnvironmentOptions>();
  options->preserve_symlinks = true;  // overwritten: only "1" counts
  options->use_system_ca = true;      // absent variable resets it
  HandleEnvOptions(options, getter);
  EXPECT_TRUE(options->pending_deprecation);
  EXPECT_FALSE(options->preserve_symlinks);
  EXPECT_FALSE(options->preserve_symlinks_main);
  EXPECT_TRUE(options->use_env_proxy);
  EXPECT_FALSE(options->use_system_ca);
  EXPECT_EQ(options->redirect_warnings, "w.log");
  // The names are compared in sequence, so changing the order in which the variables are read
  // fails here.
  EXPECT_EQ(asked, (Strings{"VORN_PENDING_DEPRECATION", "VORN_PRESERVE_SYMLINKS",
                            "VORN_PRESERVE_SYMLINKS_MAIN", "VORN_USE_ENV_PROXY",
                            "VORN_USE_SYSTEM_CA", "VORN_REDIRECT_WARNINGS"}));

  // A redirect already set is kept and the variable is not read.
  asked.clear();
  options->redirect_warnings = "kept";
  HandleEnvOptions(options, getter);
  EXPECT_EQ(options->redirect_warnings, "kept");
  // Five of the six names remain once the redirect is skipped.
  EXPECT_EQ(asked.size(), 5u);
}

}  // namespace
}  // namespace vorn::test
