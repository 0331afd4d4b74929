// How start-up combines the option sources, and what becomes of the
// arguments meant for the engine.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "vorn_config_file.h"
#include "vorn_engine_flags.h"
#include "vorn_option_sources.h"
#include "vorn_options.h"

namespace vorn::test {
namespace {

using Strings = std::vector<std::string>;

// Each row's arguments follow a program name, and both results are compared exactly. Dashes and
// underscores spell the same flag, and a later form overrides an earlier one: --expose_gc then
// --no-expose-gc leaves nothing. --max_heap_size=200 comes out as a second --max-old-space-size.
// Some flags, such as --perf-prof, are dropped and land in neither result, while an unknown flag,
// a missing value or an argument holding a space is rejected whole.
TEST(EngineFlags, TranslationTable) {
  struct Case {
    Strings args;
    std::string engine_flags;
    Strings rejected;
  } cases[] = {
      {{}, "", {}},
      {{"--expose-gc", "--jitless"}, "--expose-gc --jitless", {}},
      {{"--expose_gc", "--no-expose-gc"}, "", {}},
      {{"--no-jitless", "--jitless"}, "--jitless", {}},
      {{"--max-old-space-size=100", "--max_heap_size=200"},
       "--max-old-space-size=100 --max-old-space-size=200",
       {}},
      {{"--max-old-space-size=1 --jitless"},
       "",
       {"--max-old-space-size=1 --jitless"}},
      {{"--max-old-space-size"}, "", {"--max-old-space-size"}},
      {{"--stack-trace-limit=5", "--abort-on-uncaught-exception", "--perf-prof",
        "--max-semi-space-size=4", "--harmony-import-attributes",
        "--random_seed=42"},
       "--abort-on-uncaught-exception --stack-trace-limit=5 "
       "--max-semi-space-size=4",
       {}},
      {{"--prof", "--disallow-code-generation-from-strings",
        "--harmony-shadow-realm", "--no-harmony-shadow-realm", "--foo", "x"},
       "--disallow-code-generation-from-strings",
       {"--foo", "x"}},
  };
  for (const Case& c : cases) {
    Strings v8_args{"vorn"};
    v8_args.insert(v8_args.end(), c.args.begin(), c.args.end());
    EngineFlagTranslation translation = TranslateEngineFlags(v8_args);
    EXPECT_EQ(translation.engine_flags, c.engine_flags);
    EXPECT_EQ(translation.rejected, c.rejected);
  }
}

// Swaps the process-wide options for fresh ones around each test. env_ and the options outlive a
// single Gather, so a test that gathers twice calls Reset, and edits env_, whenever the first
// run's state would show in the second.
class OptionSourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keep the old object before Reset replaces the pointer, so that TearDown can put it back.
    saved_ = per_process::cli_options;
    Reset();
    dir_ = std::filesystem::temp_directory_path() /
           ("vorn-sources-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  // Fresh process-wide options and configuration reader.
  void Reset() {
    per_process::cli_options = std::make_shared<PerProcessOptions>();
    per_process::config_reader = ConfigReader();
  }
  void TearDown() override {
    per_process::cli_options = saved_;
    std::filesystem::remove_all(dir_);
  }

  // Runs the start-up gathering on a made-up command line and returns its status: 0 on success, 9
  // in the failing cases below. The argument and error vectors start empty on each call, but the
  // parsed options stay until Reset.
  int Gather(Strings command_line, bool use_env = true) {
    args_ = {"vorn"};
    args_.insert(args_.end(), command_line.begin(), command_line.end());
    exec_args_.clear();
    v8_args_.clear();
    errors_.clear();
    OptionSourceSettings settings;
    settings.use_vorn_options_env = use_env;
    // Variables come from env_ instead of the real environment. An unset name gives nullopt and a
    // name set to "" gives an empty string, a difference that decides whether a configuration
    // file's runtime options are kept.
    settings.getenv = [this](const char* name) -> std::optional<std::string> {
      auto it = env_.find(name);
      if (it == env_.end()) return std::nullopt;
      return it->second;
    };
    return GatherRuntimeOptions(&args_, &exec_args_, &v8_args_, &errors_,
                                settings);
  }

  PerProcessOptions& options() { return *per_process::cli_options; }
  EnvironmentOptions& env_options() {
    return *per_process::cli_options->per_isolate->per_env;
  }
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = (dir_ / name).string();
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed before the path is used. Writing the same name again replaces the old
    // content.
    std::ofstream(path) << text;
    return path;
  }

  std::shared_ptr<PerProcessOptions> saved_;
  std::filesystem::path dir_;
  std::map<std::string, std::string> env_;
  Strings args_, exec_args_, v8_args_, errors_;
};

TEST_F(OptionSourcesTest, CommandLineWinsOverVornOptionsOverVariables) {
  env_ = {{"VORN_PENDING_DEPRECATION", "1"},
          {"VORN_OPTIONS", "--title=env --no-pending-deprecation -r a"}};
  // Parsing of runtime options stops at app.js, so the later --title=arg is left for the program
  // and cannot change the title.
  ASSERT_EQ(Gather({"--title=cli", "-r", "b", "app.js", "--title=arg"}), 0);
  EXPECT_EQ(options().title, "cli");
  EXPECT_FALSE(env_options().pending_deprecation);
  // A list option gathers values instead of replacing them: a from VORN_OPTIONS first, then b from
  // the command line.
  EXPECT_EQ(env_options().require, (Strings{"a", "b"}));
  // Only the command line's runtime arguments are exec arguments.
  EXPECT_EQ(exec_args_, (Strings{"--title=cli", "-r", "b"}));
  EXPECT_EQ(args_, (Strings{"vorn", "app.js", "--title=arg"}));

  env_ = {{"VORN_PENDING_DEPRECATION", "1"}};
  Reset();
  ASSERT_EQ(Gather({}), 0);
  EXPECT_TRUE(env_options().pending_deprecation);
}

TEST_F(OptionSourcesTest, VornOptionsQuotingAndDotenvPrecedence) {
  env_ = {{"VORN_OPTIONS", "--title=\"my app\" --disable-warning=\"a b\""}};
  ASSERT_EQ(Gather({}), 0);
  EXPECT_EQ(options().title, "my app");
  EXPECT_EQ(env_options().disable_warning, Strings{"a b"});

  // A .env VORN_OPTIONS comes after the configuration file's options.
  Reset();
  // A VORN_OPTIONS variable left here would discard the configuration file's options.
  env_.clear();
  std::string config = Write("c.json",
                             "{\"vornOptions\": {\"title\": \"file\", "
                             "\"report-dir\": \"d\"}}");
  // The single quotes belong to the .env syntax; what remains, --title="from env", is split as
  // VORN_OPTIONS text, where the double quotes keep the space inside one argument.
  std::string dotenv =
      Write("o.env", "VORN_OPTIONS='--title=\"from env\"'\n");
  ASSERT_EQ(Gather({"--experimental-config-file=" + config,
                    "--env-file-if-exists=" + dotenv}),
            0);
  EXPECT_EQ(options().title, "from env");
  EXPECT_EQ(options().report_dir, "d");
}

TEST_F(OptionSourcesTest, VornOptionsErrorsStopStartUp) {
  env_ = {{"VORN_OPTIONS", "--eval 1"}};
  EXPECT_EQ(Gather({}), 9);
  EXPECT_EQ(errors_, Strings{"--eval is not allowed in VORN_OPTIONS"});
  env_ = {{"VORN_OPTIONS", "\"open"}};
  EXPECT_EQ(Gather({}), 9);
  // Ignored when the embedder turns VORN_OPTIONS off.
  env_ = {{"VORN_OPTIONS", "--eval 1"}};
  EXPECT_EQ(Gather({}, false), 0);
  env_ = {{"VORN_REPL_EXTERNAL_MODULE", "x"}};
  EXPECT_EQ(Gather({}, false), 9);
  EXPECT_EQ(errors_, Strings{"VORN_REPL_EXTERNAL_MODULE can't be used with "
                             "kDisableVornOptionsEnv"});
}

TEST_F(OptionSourcesTest, ConfigurationFileOptionsAndNamespaces) {
  // Once the JSON is decoded the value is my" "app, giving --title=my" "app; the quoted space
  // keeps it one argument, which matches the one flag in the file.
  std::string path = Write("c.json",
                           "{\"vornOptions\": {\"title\": \"my\\\" \\\"app\"}, "
                           "\"test\": {\"test-only\": true}}");
  ASSERT_EQ(Gather({"--experimental-config-file=" + path}), 0) << errors_[0];
  // The file's options are split as VORN_OPTIONS text: quotes are read.
  EXPECT_EQ(options().title, "my app");
  EXPECT_TRUE(env_options().test_only);
  // Not set in the file: test-only turns it on as well.
  EXPECT_TRUE(env_options().test);
  EXPECT_EQ(env_options().experimental_config_file, path);

  // A value that splits into more arguments than the file has flags.
  Reset();
  // Without inner quotes the text --title=my app splits into two arguments for one flag.
  path = Write("c.json", "{\"vornOptions\": {\"title\": \"my app\"}}");
  EXPECT_EQ(Gather({"--experimental-config-file=" + path}), 9);
  EXPECT_EQ(errors_, Strings{"The number of VORN_OPTIONS doesn't match the "
                             "number of flags in the config file"});

  // A VORN_OPTIONS variable, even empty, discards the file's runtime options
  // but not its namespace options.
  Reset();
  path = Write("c.json",
               "{\"vornOptions\": {\"title\": \"file\"}, "
               "\"test\": {\"test-only\": true}}");
  env_ = {{"VORN_OPTIONS", ""}};
  ASSERT_EQ(Gather({"--experimental-config-file=" + path}), 0);
  EXPECT_EQ(options().title, "");
  EXPECT_TRUE(env_options().test_only);

  Reset();
  env_.clear();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Gather({"--experimental-config-file=" + (dir_ / "no").string()}),
            9);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "Cannot read configuration from"),
            std::string::npos);
  EXPECT_EQ(errors_, Strings{(dir_ / "no").string() + ": not found"});
}

TEST_F(OptionSourcesTest, EnvFilesThatCannotBeReadSayWhy) {
  std::string missing = (dir_ / "missing.env").string();
  std::string folder = (dir_ / "folder.env").string();
  std::filesystem::create_directories(folder);
  // The if-exists form forgives a missing file but not a directory. /dev/zero opens and then
  // yields bytes without end, so a path that is no regular file has to be refused instead of being
  // read to its end.
  struct Case {
    std::string argument;
    Strings errors;
  } cases[] = {
      {"--env-file=" + missing, {missing + ": not found"}},
      {"--env-file-if-exists=" + missing, {}},
      {"--env-file=" + folder,
       {folder + ": illegal operation on a directory (EISDIR)"}},
      // A directory exists: it is no file to skip.
      {"--env-file-if-exists=" + folder,
       {folder + ": illegal operation on a directory (EISDIR)"}},
      {"--env-file=/dev/zero", {"/dev/zero: not a regular file"}},
  };
  for (const Case& c : cases) {
    Reset();
    ::testing::internal::CaptureStderr();
    Gather({c.argument});
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors_, c.errors) << c.argument;
  }
}

TEST_F(OptionSourcesTest, EngineArgumentsAndDerivedSwitches) {
  ASSERT_EQ(Gather({"--abort-on-uncaught-exception", "--expose-gc",
                    "--max-old-space-size-percentage=50"}),
            0);
  EXPECT_TRUE(env_options().abort_on_uncaught_exception);
  // The program name, the two engine flags and one argument worked out from the percentage. Its
  // value is compared with the stored option, not with a fixed number.
  ASSERT_EQ(v8_args_.size(), 4u);
  EXPECT_EQ(v8_args_[0], "vorn");
  EXPECT_EQ(v8_args_[3], "--max_old_space_size=" +
                             options().per_isolate->max_old_space_size);
  // The added argument is spelled with underscores, so this also shows that the translation
  // accepts it.
  EXPECT_EQ(TranslateEngineFlags(v8_args_).rejected, Strings{});
}

TEST_F(OptionSourcesTest, StackTraceLimitReachesTheEngine) {
  ASSERT_EQ(Gather({"--stack-trace-limit=3"}), 0);
  EXPECT_EQ(options().per_isolate->stack_trace_limit, 3);
  EXPECT_EQ(TranslateEngineFlags(v8_args_).engine_flags, "--stack-trace-limit=3");
}

}  // namespace
}  // namespace vorn::test
