/*
 * Checks the reader of the JSON config for single executables: which texts it refuses, with which
 * message, and what an accepted text turns into. The tests go through Parse, which pairs the
 * returned optional with whatever reached stderr, because the reader gives its reasons there and
 * not in its return value. Two tests cover refusals; the last follows repeated keys, defaults and
 * a warning on a successful read.
 */
#include <string>

#include "gtest/gtest.h"
#include "vorn_sea_build.h"

namespace vorn::sea {
namespace {

// config is empty when the text is refused. messages can be filled even on success, since a
// warning goes to stderr too.
struct Outcome {
  std::optional<SeaConfig> config;
  std::string messages;
};

Outcome Parse(const std::string& json) {
  // gtest allows one stderr capture at a time, so GetCapturedStderr must end this one before Parse
  // runs again.
  testing::internal::CaptureStderr();
  Outcome outcome;
  outcome.config = ParseSingleExecutableConfigText(json, "sea.json");
  outcome.messages = testing::internal::GetCapturedStderr();
  return outcome;
}

TEST(SeaConfig, RefusesBadValuesWithTheirMessage) {
  // Has no braces and ends in a comma, so a case adds its own members and the closing brace. In
  // the first case "main" therefore appears twice, and the later, empty value is refused.
  const std::string base = "\"main\": \"a.js\", \"output\": \"b\", ";
  struct Case {
    std::string json;
    std::string message;
  } cases[] = {
      {"{" + base + "\"main\": \"\"}",
       "\"main\" field of sea.json is not a non-empty string\n"},
      {"{\"main\": \"a.js\"}",
       "\"output\" field of sea.json is not a non-empty string\n"},
      {"{" + base + "\"executable\": 3}",
       "\"executable\" field of sea.json is not a non-empty string\n"},
      {"{" + base + "\"useSnapshot\": 1}",
       "\"useSnapshot\" field of sea.json is not a Boolean\n"},
      {"{" + base + "\"disableExperimentalSEAWarning\": \"true\"}",
       "\"disableExperimentalSEAWarning\" field of sea.json is not a Boolean\n"},
      {"{" + base + "\"useCodeCache\": null}",
       "\"useCodeCache\" field of sea.json is not a Boolean\n"},
      {"{" + base + "\"assets\": {\"a\": 1}}",
       "\"assets\" field of sea.json is not a map of strings\n"},
      {"{" + base + "\"assets\": []}",
       "\"assets\" field of sea.json is not a map of strings\n"},
      {"{" + base + "\"execArgv\": [\"--a\", 2]}",
       "\"execArgv\" field of sea.json is not an array of strings\n"},
      {"{" + base + "\"execArgvExtension\": 1}",
       "\"execArgvExtension\" field of sea.json is not a string\n"},
      {"{" + base + "\"execArgvExtension\": \"CLI\"}",
       "\"execArgvExtension\" field of sea.json must be one of \"none\", "
       "\"env\", or \"cli\"\n"},
      {"{" + base + "\"mainFormat\": true}",
       "\"mainFormat\" field of sea.json is not a string\n"},
      {"{" + base + "\"mainFormat\": \"esm\"}",
       "\"mainFormat\" field of sea.json must be one of \"commonjs\" or "
       "\"module\"\n"},
      {"{" + base + "\"mainFormat\": \"module\", \"useSnapshot\": true}",
       "\"mainFormat\": \"module\" is not supported when \"useSnapshot\" is "
       "true\n"},
  };
  // The whole capture is compared, so a refusal must print its one message and nothing more.
  for (const Case& c : cases) {
    Outcome outcome = Parse(c.json);
    EXPECT_FALSE(outcome.config.has_value()) << c.json;
    EXPECT_EQ(outcome.messages, c.message) << c.json;
  }
}

TEST(SeaConfig, RefusesTextThatIsNotAJsonObject) {
  // "[1]" is valid JSON whose top level is an array, so parsing without a syntax error is not
  // enough.
  for (const char* json : {"[1]", "{", ""}) {
    Outcome outcome = Parse(json);
    EXPECT_FALSE(outcome.config.has_value()) << json;
    // rfind from position 0 can match only at the start, which makes this a prefix test; the
    // parser's detail after the prefix is left free.
    EXPECT_EQ(outcome.messages.rfind("Cannot parse JSON from sea.json: ", 0), 0u)
        << outcome.messages;
  }
}

TEST(SeaConfig, AppliesKeysInDocumentOrder) {
  // The text starts with a UTF-8 byte order mark, which must be skipped, and holds an unknown key,
  // "comment", which must be ignored. A repeated "main" takes the later value. Assets merge
  // instead, and the first value of a key stays: "k" remains "one" while "j" is added. The empty
  // "execArgv" after ["--a"] clears neither the list nor its flag.
  Outcome outcome = Parse(
      "\xEF\xBB\xBF{\"main\": \"first.js\", \"output\": \"o\", "
      "\"main\": \"a.js\", \"comment\": [1, {}], "
      "\"disableExperimentalSEAWarning\": false, "
      "\"useCodeCache\": true, \"useCodeCache\": false, "
      "\"assets\": {}, \"assets\": {\"k\": \"one\"}, \"assets\": {\"k\": "
      "\"two\", \"j\": \"x\"}, "
      "\"execArgv\": [\"--a\"], \"execArgv\": [], "
      "\"execArgvExtension\": \"cli\", \"mainFormat\": \"module\"}");
  ASSERT_TRUE(outcome.config.has_value()) << outcome.messages;
  const SeaConfig& config = *outcome.config;
  EXPECT_EQ(config.main_path, "a.js");
  EXPECT_EQ(config.output_path, "o");
  // A later false removes nothing.
  EXPECT_EQ(config.flags, kUseCodeCache | kAssets | kExecArgv);
  EXPECT_EQ(config.assets.at("k"), "one");
  EXPECT_EQ(config.assets.at("j"), "x");
  EXPECT_EQ(config.exec_argv, std::vector<std::string>{"--a"});
  EXPECT_EQ(config.exec_argv_extension, ExecArgvExtension::kCli);
  EXPECT_EQ(config.main_format, ModuleFormat::kModule);

  // Empty containers set no flag, so the flags stay at kDefault just as if both keys were absent.
  Outcome defaults = Parse("{\"main\": \"a.js\", \"output\": \"b\", "
                           "\"assets\": {}, \"execArgv\": []}");
  ASSERT_TRUE(defaults.config.has_value());
  EXPECT_EQ(defaults.config->flags, kDefault);
  EXPECT_EQ(defaults.config->exec_argv_extension, ExecArgvExtension::kEnv);
  EXPECT_EQ(defaults.config->main_format, ModuleFormat::kCommonJS);

  // This combination only warns: the config is still returned, although stderr is not empty.
  Outcome redundant = Parse("{\"main\": \"a.js\", \"output\": \"b\", "
                            "\"useSnapshot\": true, \"useCodeCache\": true}");
  EXPECT_TRUE(redundant.config.has_value());
  EXPECT_EQ(redundant.messages,
            "\"useCodeCache\" is redundant when \"useSnapshot\" is true\n");
}

}  // namespace
}  // namespace vorn::sea
