// The JSON configuration file: schema checks, their messages, and the flags
// produced for each namespace.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "vorn_config_file.h"

namespace vorn::test {
namespace {

using Strings = std::vector<std::string>;
using Result = ConfigReader::ParseResult;

// Gives each test a scratch directory and one reader. The process id in the directory name keeps
// test processes running at the same time apart, and removing the directory in TearDown lets the
// next test of this process use the same name again.
class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vorn-config-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "vorn.config.json").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Parses the text with a fresh reader; returns the result and fills the
  // printed diagnostics.
  Result ParseText(const std::string& text, std::string* diagnostics) {
    // Opening truncates the previous case's text, and the temporary stream closes at the end of
    // the statement, so the parser sees the complete file. Binary mode keeps the bytes as given,
    // which matters for the case with a byte order mark.
    std::ofstream(path_, std::ios::binary) << text;
    // Flags stay in the reader after a parse, even a failed one, so a reused reader could mix one
    // case's flags into the next.
    reader_ = ConfigReader();
    ::testing::internal::CaptureStderr();
    Result result = reader_.ParseConfig(path_);
    *diagnostics = ::testing::internal::GetCapturedStderr();
    return result;
  }

  std::filesystem::path dir_;
  std::string path_;
  ConfigReader reader_;
};

TEST_F(ConfigFileTest, ValidFilesAndTheirFlags) {
  // Values map to flags by type: false gives the --no- form, a list gives one flag per element in
  // order, an empty list gives none, and a number or string follows an equals sign.
  struct Case {
    std::string json;
    Strings runtime_flags;
    // Naming a namespace also turns it on: its own switch is appended after the listed options, so
    // test-only yields --test-only and then --test. An explicit "test" key replaces that switch,
    // which is how false ends as --no-test. With two namespaces, both switches come after the
    // options of both.
    Strings namespace_flags;
  } cases[] = {
      {"{}", {}, {}},
      {"{\"$schema\": \"x\"}", {}, {}},
      {"\xEF\xBB\xBF{\"vornOptions\": {\"title\": \"t\"}}", {"--title=t"}, {}},
      {"{\"vornOptions\": {\"max-http-header-size\": 16384, \"warnings\": "
       "false, \"zero-fill-buffers\": true, \"require\": [\"a\", \"b\"], "
       "\"import\": \"c\", \"conditions\": [], \"inspect-port\": 9230, "
       "\"heapsnapshot-near-heap-limit\": -1}}",
       {"--max-http-header-size=16384", "--no-warnings", "--zero-fill-buffers",
        "--require=a", "--require=b", "--import=c", "--inspect-port=9230",
        "--heapsnapshot-near-heap-limit=-1"},
       {}},
      {"{\"test\": {\"test-only\": true}}", {}, {"--test-only", "--test"}},
      {"{\"test\": {\"test-only\": true, \"test\": false}}",
       {},
       {"--test-only", "--no-test"}},
      {"{\"test\": {\"test\": true}}", {}, {"--test"}},
      {"{\"watch\": {\"watch-path\": \"src\"}, \"permission\": "
       "{\"allow-fs-read\": [\"/tmp\"]}}",
       {},
       {"--watch-path=src", "--allow-fs-read=/tmp", "--watch", "--permission"}},
      {"{\"vornVersion\": 26, \"vornOptions\": {\"title\": \"my app\"}}",
       {"--title=my app"}, {}},
      {"{\"$schema\": 1, \"configs\": [{\"vornVersion\": 25}, {\"vornVersion\": "
       "26, \"config\": {\"vornOptions\": {\"title\": \"x\"}}}, 7]}",
       {"--title=x"}, {}},
  };
  // In the last case the entry for version 25 is passed over without needing a config, the one for
  // 26 is used, and the 7 behind it raises no complaint, so the search ends at the first match.
  for (const Case& c : cases) {
    std::string diagnostics;
    EXPECT_EQ(ParseText(c.json, &diagnostics), Result::kValid) << c.json;
    EXPECT_EQ(diagnostics, "") << c.json;
    EXPECT_EQ(reader_.GetVornOptionsFlags(), c.runtime_flags) << c.json;
    EXPECT_EQ(reader_.GetNamespaceFlags(), c.namespace_flags) << c.json;
    // The size covers the runtime flags alone: the watch and permission case yields four namespace
    // flags and still expects 0 here.
    EXPECT_EQ(reader_.GetFlagsSize(), c.runtime_flags.size());
  }
  // The joined form keeps the VORN_OPTIONS syntax.
  std::string diagnostics;
  ParseText("{\"vornOptions\": {\"title\": \"a\", \"warnings\": false}}",
            &diagnostics);
  EXPECT_EQ(reader_.GetVornOptions(), " --title=a --no-warnings");
}

TEST_F(ConfigFileTest, InvalidFilesAndTheirMessages) {
  // The messages contain the path, which is known only once SetUp has run, so the table is built
  // at run time from this short alias.
  const std::string& p = path_;
  struct Case {
    std::string json;
    // The complete expected stderr text. As it is compared exactly, each case also shows that
    // parsing reports the first problem and then stops.
    std::string message;
  } cases[] = {
      {"{", "Can't parse " + p + "\n"},
      {"[]", "Root value unexpected not an object for " + p + "\n\n"},
      {"{\"configs\": [], \"vornOptions\": {}}",
       "\"configs\" cannot be mixed with other configuration fields for " + p +
           "\n"},
      {"{\"vornOptions\": {\"title\": \"x\"}, \"testRunner\": {}}",
       "the \"testRunner\" namespace has been removed. Use \"test\" "
       "instead.\n"},
      {"{\"configs\": 1}",
       "\"configs\" value unexpected for " + p + " (should be an array)\n"},
      {"{\"configs\": [{\"vornVersion\": 26, \"config\": {\"configs\": []}}]}",
       "\"configs\" is not allowed inside a versioned config for " + p + "\n"},
      {"{\"vornVersion\": \"26\"}",
       "\"vornVersion\" value unexpected for " + p + " (should be an integer)\n"},
      {"{\"vornVersion\": 25}",
       "\"vornVersion\" 25 does not match current Vorn.js version 26 for " + p +
           "\n"},
      {"{\"vornOptions\": []}",
       "\"vornOptions\" value unexpected for " + p + " (should be an object)\n"},
      {"{\"other\": {}}", "Unknown namespace other\n"},
      {"{\"configs\": [1]}",
       "\"configs[0]\" value unexpected for " + p + " (should be an object)\n"},
      {"{\"configs\": [{\"config\": {}}, {\"vornVersion\": 26, \"config\": "
       "{}}]}",
       "\"configs[0].vornVersion\" is required for " + p + "\n"},
      {"{\"configs\": [{\"vornVersion\": 1.5}]}",
       "\"configs[0].vornVersion\" value unexpected for " + p +
           " (should be an integer)\n"},
      {"{\"configs\": [{\"vornVersion\": 25}, {\"vornVersion\": 26}]}",
       "\"configs[1].config\" is required for " + p + "\n"},
      {"{\"configs\": [{\"vornVersion\": 26, \"config\": []}]}",
       "\"configs[0].config\" value unexpected for " + p +
           " (should be an object)\n"},
      {"{\"configs\": []}",
       "No config found for current Vorn.js version 26 in \"configs\" for " +
           p + "\n"},
      {"{\"configs\": [{\"vornVersion\": 24, \"config\": {}}]}",
       "No config found for current Vorn.js version 26 in \"configs\" for " +
           p + "\n"},
      {"{\"vornOptions\": {\"eval\": \"1\"}}",
       "Unknown or not allowed option eval for namespace vornOptions\n"},
      {"{\"watch\": {\"test-only\": true}}",
       "Unknown or not allowed option test-only for namespace watch\n"},
      {"{\"vornOptions\": {\"test-only\": true}, \"test\": {\"test-only\": "
       "true}}",
       "Option --test-only is already defined\n"},
      {"{\"vornOptions\": {\"max-http-header-size\": \"16384\"}}",
       "Invalid value for --max-http-header-size\n"},
      {"{\"vornOptions\": {\"max-http-header-size\": -1}}",
       "Invalid value for --max-http-header-size\n"},
      {"{\"vornOptions\": {\"v8-pool-size\": 1.0}}",
       "Invalid value for --v8-pool-size\n"},
      {"{\"vornOptions\": {\"title\": 5}}", "Invalid value for --title\n"},
      {"{\"vornOptions\": {\"warnings\": 0}}", "Invalid value for --warnings\n"},
      {"{\"vornOptions\": {\"require\": [\"a\", 1]}}",
       "Invalid value for --require\n"},
      {"{\"vornOptions\": {\"experimental-fetch\": true}}",
       "No-op flag --experimental-fetch is currently not supported\n"},
      {"{\"vornOptions\": {\"expose-gc\": true}}",
       "V8 flag --expose-gc is currently not supported\n"},
  };
  // Some refusals depend on context. A version of 25 is an error at the top level but is merely
  // skipped inside "configs". An entry before the match is still checked, so a missing vornVersion
  // in entry 0 fails although entry 1 fits. A number must be written as an integer, so 1.0 is
  // refused, and -1 is refused for max-http-header-size though another option accepts it in the
  // valid table.
  for (const Case& c : cases) {
    std::string diagnostics;
    EXPECT_EQ(ParseText(c.json, &diagnostics), Result::kInvalidContent)
        << c.json;
    EXPECT_EQ(diagnostics, c.message) << c.json;
  }
  // Flags before a bad list element stay collected.
  std::string diagnostics;
  ParseText("{\"vornOptions\": {\"require\": [\"a\", 1]}}", &diagnostics);
  // The flags can therefore be incomplete after a failure, and a caller has to look at the result
  // before using them.
  EXPECT_EQ(reader_.GetVornOptionsFlags(), Strings{"--require=a"});
}

TEST_F(ConfigFileTest, UnreadableFile) {
  ConfigReader reader;
  ::testing::internal::CaptureStderr();
  // The directory exists but the file was never written, which must give kFileError and not the
  // result used for bad content.
  Result result = reader.ParseConfig((dir_ / "missing.json").string());
  std::string diagnostics = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, Result::kFileError);
  EXPECT_EQ(diagnostics, "Cannot read configuration from " +
                             (dir_ / "missing.json").string() +
                             ": no such file or directory\n");
}

// Random edits of a valid file: every outcome is a result and, for invalid
// content, at least one line of diagnostics; nothing crashes.
TEST(ConfigFileText, RandomEditsOfAValidFile) {
  // One seed has the flat layout and the other the versioned one; rounds alternate, so each is
  // edited 1500 times.
  const std::string seeds[] = {
      "{\"$schema\": \"x\", \"vornOptions\": {\"title\": \"t\", "
      "\"require\": [\"a\"], \"max-http-header-size\": 10, \"warnings\": "
      "false}, \"test\": {\"test-only\": true}, \"vornVersion\": 26}",
      "{\"configs\": [{\"vornVersion\": 25}, {\"vornVersion\": 26, "
      "\"config\": {\"watch\": {\"watch-path\": [\"a\", \"b\"]}}}]}",
  };
  // The letters suffice to spell true, false and null, so edits can produce other valid tokens as
  // well as broken ones. The terminating zero is excluded below by subtracting 1 from sizeof.
  const char pieces[] = "{}[]\",:0123456789-.etrufalsn \\";
  std::mt19937 rng(777);
  size_t valid = 0;
  for (int round = 0; round < 3000; round++) {
    std::string text = seeds[round % 2];
    // One or two edits keep the text close to its seed, so that many rounds get past the JSON
    // syntax and reach the schema checks.
    int edits = 1 + rng() % 2;
    for (int i = 0; i < edits; i++) {
      // The position may equal the size: an insertion then appends, while erasing and replacing
      // need an existing character and do nothing there.
      size_t at = rng() % (text.size() + 1);
      switch (rng() % 3) {
        case 0:
          text.insert(at, 1, pieces[rng() % (sizeof(pieces) - 1)]);
          break;
        case 1:
          if (at < text.size()) text.erase(at, 1 + rng() % 8);
          break;
        default:
          if (at < text.size()) text[at] = pieces[rng() % (sizeof(pieces) - 1)];
      }
    }
    ConfigReader reader;
    ::testing::internal::CaptureStderr();
    // The text is passed in directly, so the name is only a label and no file is opened;
    // kFileError would be a wrong outcome here.
    auto result = reader.ParseConfigText(text, "fuzz.json");
    std::string diagnostics = ::testing::internal::GetCapturedStderr();
    if (result == ConfigReader::ParseResult::kValid) {
      valid++;
      ASSERT_EQ(diagnostics, "") << text;
    } else {
      ASSERT_EQ(result, ConfigReader::ParseResult::kInvalidContent) << text;
      ASSERT_FALSE(diagnostics.empty()) << text;
    }
  }
  // The edits must leave some files valid, or the loop tests only the JSON
  // syntax check.
  EXPECT_GT(valid, 20u);
}

TEST(ConfigFileArgs, GetDataFromArgs) {
  struct Case {
    Strings args;
    std::optional<std::string> path;
    bool invalid;
    // Left empty where the rewritten arguments are not compared.
    Strings args_after;
  } cases[] = {
      {{"vorn", "--experimental-config-file"}, "vorn.config.json", false,
       {"vorn", "--experimental-config-file=vorn.config.json"}},
      {{"vorn", "--experimental-default-config-file", "app.js"},
       "vorn.config.json", false,
       {"vorn", "--experimental-config-file=vorn.config.json", "app.js"}},
      {{"vorn", "--experimental-config-file=a.json",
        "--experimental-config-file=b.json"},
       "b.json", false, {}},
      {{"vorn", "--experimental-config-file="}, std::nullopt, false, {}},
      {{"vorn", "--experimental-default-config-file="}, std::nullopt, true, {}},
      {{"vorn", "--experimental-default-config-file=x"}, std::nullopt, true,
       {}},
      // Program arguments are not the runtime's.
      {{"vorn", "app.js", "--experimental-config-file=x"}, std::nullopt, false,
       {"vorn", "app.js", "--experimental-config-file=x"}},
      {{"vorn", "--", "--experimental-default-config-file=x"}, std::nullopt,
       false, {}},
  };
  // A bare flag takes the default name and is rewritten in place to the form with a value. Of two
  // config flags the last wins, giving b.json. An empty value after the plain flag means no path
  // and no error, whereas the default flag is invalid with any equals sign, even an empty one.
  // Scanning ends at the first program argument or at "--".
  for (const Case& c : cases) {
    ConfigReader reader;
    // GetDataFromArgs edits the vector it is given, so it works on a copy and the table entry
    // stays intact for the failure text.
    Strings args = c.args;
    EXPECT_EQ(reader.GetDataFromArgs(&args), c.path) << c.args.back();
    // Must follow GetDataFromArgs, the call that examines the arguments for this reader.
    EXPECT_EQ(reader.HasInvalidDefaultConfigFileArgument(), c.invalid)
        << c.args.back();
    if (!c.args_after.empty()) {
      EXPECT_EQ(args, c.args_after);
    }
  }
}

}  // namespace
}  // namespace vorn::test
