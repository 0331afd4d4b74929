// The finished per-process table: its size and shape, the completion script
// and the maps the configuration file and the binding use.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "option_test_util.h"

namespace vorn::test {
namespace {

using options_parser::PerProcessParser;

// The exact counts make a change to the table show up here: adding an option, or altering its
// VORN_OPTIONS permission, default, namespace or kind, means updating the matching numbers too.
TEST(OptionTable, CountsOfOptionsAliasesAndImplications) {
  const auto& parser = PerProcessParser();
  EXPECT_EQ(parser.options().size(), 227u);
  EXPECT_EQ(parser.aliases().size(), 28u);
  EXPECT_EQ(parser.implications().size(), 20u);

  size_t allowed = 0, default_true = 0, empty_help = 0;
  std::map<std::string, size_t> namespaces;
  std::map<options_parser::OptionType, size_t> kinds;
  for (const auto& [name, info] : parser.options()) {
    if (info.env_setting == kAllowedInEnvvar) allowed++;
    if (info.default_is_true) default_true++;
    if (info.help_text.empty()) empty_help++;
    if (!info.namespace_name.empty()) namespaces[info.namespace_name]++;
    kinds[info.type]++;
  }
  EXPECT_EQ(allowed, 185u);
  EXPECT_EQ(default_true, 17u);
  EXPECT_EQ(empty_help, 39u);
  // A name absent from the map reads as 0 through operator[], so a lost namespace fails the
  // comparison instead of crashing.
  EXPECT_EQ(namespaces["test"], 26u);
  EXPECT_EQ(namespaces["watch"], 4u);
  EXPECT_EQ(namespaces["permission"], 11u);
  EXPECT_EQ(kinds[options_parser::kV8Option], 15u);
  EXPECT_EQ(kinds[options_parser::kNoOp], 17u);
  EXPECT_EQ(kinds[options_parser::kHostPort], 1u);
}

TEST(OptionTable, EveryFieldIsReachableFromTheProcessSet) {
  // Write through every field accessor; a wrong getter chain would crash or
  // write outside the object under the sanitizers.
  PerProcessOptions options;
  for (const auto& [name, info] : PerProcessParser().options()) {
    switch (info.type) {
      case options_parser::kBoolean:
        *info.field->Lookup<bool>(&options) = true;
        break;
      case options_parser::kInteger:
        *info.field->Lookup<int64_t>(&options) = 7;
        break;
      case options_parser::kUInteger:
        *info.field->Lookup<uint64_t>(&options) = 7;
        break;
      case options_parser::kString:
        *info.field->Lookup<std::string>(&options) = name;
        break;
      case options_parser::kHostPort:
        info.field->Lookup<HostPort>(&options)->port = 7;
        break;
      case options_parser::kStringList:
        info.field->Lookup<std::vector<std::string>>(&options)->push_back(name);
        break;
      // Kinds that are not listed, such as kV8Option and kNoOp, are passed over without a write.
      default:
        break;
    }
  }
  // Reading back through plain member access shows that the accessors reached the intended nested
  // object. Strings were filled with their option's own name, so eval must now hold --eval.
  EXPECT_EQ(options.per_isolate->per_env->debug_options.inspect_port.port, 7);
  EXPECT_EQ(options.per_isolate->per_env->eval, "--eval");
  EXPECT_EQ(options.per_isolate->report_signal, "--report-signal");
  EXPECT_EQ(options.title, "--title");
  EXPECT_TRUE(options.per_isolate->per_env->debug_options.inspect_brk_vorn);
}

// The sets are nested: the process options hold the isolate options, which hold the environment
// options, which contain the debugger options. One default PerProcessOptions therefore builds them
// all.
TEST(OptionTable, DefaultsOfTheFourSets) {
  PerProcessOptions options;
  EXPECT_EQ(options.v8_pool_size, 4);
  EXPECT_EQ(options.secure_heap_min, 2);
  EXPECT_EQ(options.use_largepages, "off");
  EXPECT_EQ(options.trace_event_file_pattern, "vorn_trace.${rotation}.log");
  EXPECT_TRUE(options.vorn_snapshot);
  EXPECT_EQ(options.tls_cipher_list.size(), 416u);
  EXPECT_EQ(options.per_isolate->stack_trace_limit, 10);
  EXPECT_EQ(options.per_isolate->report_signal, "SIGUSR2");
  const EnvironmentOptions& env = *options.per_isolate->per_env;
  EXPECT_EQ(env.max_http_header_size, 16384u);
  EXPECT_EQ(env.network_family_autoselection_attempt_timeout, 500u);
  EXPECT_EQ(env.cpu_prof_interval, 1000u);
  EXPECT_EQ(env.heap_prof_interval, 524288u);
  EXPECT_EQ(env.test_isolation, "process");
  EXPECT_EQ(env.watch_kill_signal, "SIGTERM");
  EXPECT_EQ(env.debug_options.inspect_port.host_name, "127.0.0.1");
  EXPECT_EQ(env.debug_options.inspect_port.port, 9229);
  EXPECT_EQ(env.debug_options.inspect_publish_uid, "stderr,http");
}

// The isolate options hold the environment options through a shared pointer. Copying duplicates
// the pointer, so a write through the copy shows in the original; Clone makes a separate
// environment object, so eval stays empty in the original.
TEST(OptionTable, CloneSeparatesEnvironmentOptionsButCopyShares) {
  PerIsolateOptions original;
  std::shared_ptr<PerIsolateOptions> clone = original.Clone();
  clone->per_env->eval = "changed";
  EXPECT_EQ(original.per_env->eval, "");
  PerIsolateOptions copy = original;
  copy.per_env->eval = "shared";
  EXPECT_EQ(original.per_env->eval, "shared");
}

TEST(OptionTable, BashCompletionOffersWhatHelpLists) {
  std::string script = options_parser::GetBashCompletion();
  EXPECT_EQ(script.rfind("_vorn_complete() {\n", 0), 0u);
  const std::string head = "compgen -W '";
  size_t start = script.find(head);
  ASSERT_NE(start, std::string::npos);
  // Step past the opening quote, so the slice up to the closing one holds the bare word list.
  start += head.size();
  size_t end = script.find("' -- \"${cur_word}\") )\n", start);
  ASSERT_NE(end, std::string::npos);
  std::vector<std::string> words;
  std::istringstream list(script.substr(start, end - start));
  // Splits on whitespace as the shell would. A name such as "--print <arg>" would arrive as two
  // words, which is why <arg> is looked for on its own below.
  for (std::string word; list >> word;) words.push_back(word);
  EXPECT_EQ(words, options_parser::GetHelpOptionNames());
  for (const char* listed : {"--inspect-port", "--inspect", "-e", "--eval",
                             "--no-warnings", "--test-random-seed"})
    EXPECT_NE(std::find(words.begin(), words.end(), listed), words.end())
        << listed;
  // Internal options, alias forms and spellings the runtime makes itself.
  for (const char* hidden :
       {"--inspect-brk-vorn", "--inspect-brk-vorn=", "[has_eval_string]",
        "--print <arg>", "<arg>", "-pe", "--inspect=", "--debug-brk"})
    EXPECT_EQ(std::find(words.begin(), words.end(), hidden), words.end())
        << hidden;
  const std::string tail =
      "complete -o filenames -o nospace -o bashdefault -F _vorn_complete "
      "vorn vorn_g";
  // A script shorter than the tail would wrap the unsigned subtraction below and make substr
  // throw.
  ASSERT_GE(script.size(), tail.size());
  EXPECT_EQ(script.substr(script.size() - tail.size()), tail);
}

TEST(OptionTable, MapsForConfigurationAndBinding) {
  auto env_map = options_parser::MapEnvOptionsFlagInputType();
  EXPECT_EQ(env_map.size(), 185u);
  EXPECT_EQ(env_map.count("--title"), 1u);
  // The subscript would insert a missing name, so presence is checked above.
  EXPECT_EQ(env_map["--title"].type, options_parser::kString);
  for (const char* name : {"--eval", "--test", "--build-snapshot"})
    EXPECT_EQ(env_map.count(name), 0u) << name;

  auto watch = options_parser::MapOptionsByNamespace("watch");
  EXPECT_EQ(watch.size(), 4u);
  for (const char* name :
       {"--watch", "--watch-path", "--watch-kill-signal",
        "--watch-preserve-output"})
    EXPECT_EQ(watch.count(name), 1u) << name;
  EXPECT_EQ(options_parser::MapOptionsByNamespace("permission")
                .count("--allow-fs-read"),
            1u);
  // Namespace maps ignore the VORN_OPTIONS permission.
  EXPECT_EQ(options_parser::MapOptionsByNamespace("test").count("--test"), 1u);
  auto all = options_parser::MapNamespaceOptionsAssociations();
  EXPECT_EQ(all.size(), 3u);
  EXPECT_EQ(all["test"].size(), 26u);
}

TEST(OptionTable, HelpTextListsOptionsWithTheirShortSpellings) {
  std::string help = options_parser::GetHelpText(80);
  EXPECT_EQ(help.rfind("Usage: vorn [options]", 0), 0u);
  EXPECT_NE(help.find("-e, --eval=..."), std::string::npos);
  EXPECT_NE(help.find("-h, --help"), std::string::npos);
  EXPECT_NE(help.find("print vorn command line options"), std::string::npos);
  EXPECT_EQ(help.find("[has_eval_string]"), std::string::npos);
  EXPECT_EQ(help.find("--debug-brk"), std::string::npos);  // no help text
  EXPECT_EQ(help.find("--inspect-brk-vorn"), std::string::npos);
}

// Descriptions wrap in a column of their own, to the width asked for: each
// line of a description starts at that column, and none passes the width
// unless one word alone does.
TEST(OptionTable, HelpTextWrapsDescriptionsInTheirOwnColumn) {
  for (size_t columns : {80u, 100u, 60u, 200u}) {
    SCOPED_TRACE(columns);
    std::istringstream text(options_parser::GetHelpText(columns));
    // 0 means not seen yet. The first row with a name and a description on one line sets the
    // column, so such a row has to come before any continuation line.
    size_t description_column = 0;
    size_t rows = 0;
    std::string line;
    while (std::getline(text, line) && line != "Options:") {
    }
    while (std::getline(text, line)) {
      if (line.rfind("  ", 0) != 0) continue;  // headings and blank lines
      size_t first = line.find_first_not_of(' ');
      // An indent of exactly two marks the start of an option; a deeper one is the rest of a
      // description.
      if (first == 2) {
        // A name, then its description after two spaces or more, unless
        // the name is too long and the description starts below it.
        size_t gap = line.find("  ", first);
        // No gap means the description starts on the next line, where the branch below checks it.
        if (gap == std::string::npos) continue;
        EXPECT_LE(line.size(), columns) << line;
        size_t start = line.find_first_not_of(' ', gap);
        if (description_column == 0) description_column = start;
        EXPECT_EQ(start, description_column) << line;
        ++rows;
      } else {
        EXPECT_EQ(first, description_column) << line;
        // Past the width only when one word alone is.
        if (line.size() > columns) {
          EXPECT_EQ(line.find(' ', first), std::string::npos) << line;
        }
      }
    }
    // Guards against a help layout in which the loop finds nothing to check.
    EXPECT_GT(rows, 100u);
    // Names may take up at most half the width: column 30 at a width of 60, 40 at 80.
    EXPECT_LE(description_column, columns / 2);
  }
}

// The index is that of the first argument meant for the program, or the list's size when there is
// none: 3 for --inspect and --no-warnings after vorn. An option's separate value is skipped, so
// --title foo app.js gives 3; -- is skipped as well, while a lone - is itself a program argument.
// The repeated app row needs a search by position, not by value.
TEST(OptionTable, FirstProgramArgument) {
  using Strings = std::vector<std::string>;
  struct Case {
    Strings args;
    size_t index;
  } cases[] = {
      {{"vorn"}, 1},
      {{"vorn", "app.js", "--env-file=x"}, 1},
      {{"vorn", "--title", "foo", "app.js", "--env-file=x"}, 3},
      {{"vorn", "--env-file", "a.env", "app.js"}, 3},
      {{"vorn", "--no-warnings", "--", "--env-file=x"}, 3},
      {{"vorn", "--inspect", "--no-warnings"}, 3},
      {{"vorn", "-", "--env-file=x"}, 1},
      {{"vorn", "app", "app", "--experimental-config-file=x"}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(options_parser::FindFirstProgramArgument(c.args), c.index)
        << c.args.back();
  }
}

}  // namespace
}  // namespace vorn::test

namespace vorn::test {
namespace {

// Compares whole strings, so looking for --warnings does not match --no-warnings; the absence
// checks below depend on that.
bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(OptionsAsFlags, ReproducesTheState) {
  ParseOutcome out = ParseCommandLine(
      {"--no-warnings", "--title=t", "-r", "a", "-r", "b", "--trace-exit"});
  ASSERT_TRUE(out.errors.empty());
  auto flags = options_parser::GetOptionsAsFlags(&out.options);
  // Numbers and non-empty strings are written out even at their defaults, such as
  // --stack-trace-limit=10, and a list gives one flag for each value.
  for (const char* flag :
       {"--no-warnings", "--title=t", "--require=a", "--require=b",
        "--trace-exit", "--stack-trace-limit=10", "--v8-pool-size=4",
        "--max-http-header-size=16384", "--inspect-port=127.0.0.1:9229",
        "--test-isolation=process"}) {
    EXPECT_TRUE(Contains(flags, flag)) << flag;
  }
  // Switches still at their registered default yield neither spelling, an empty string yields no
  // --eval=, and a changed switch appears in its changed form alone.
  for (const char* flag : {"--warnings", "--deprecation", "--no-deprecation",
                           "--trace-sigint", "--eval=", "--expose-gc",
                           "[has_eval_string]", "--no-experimental-addon-modules"}) {
    EXPECT_FALSE(Contains(flags, flag)) << flag;
  }
  // Registered without the default-is-true flag, yet true by default.
  EXPECT_TRUE(Contains(flags, "--experimental-addon-modules"));
  // The list parses back without complaint.
  ParseOutcome round = ParseCommandLine(flags);
  // The message is evaluated on failure alone, so indexing an empty error list does not happen
  // when the check passes.
  EXPECT_TRUE(round.errors.empty()) << round.errors[0];
  EXPECT_EQ(round.options.title, "t");
  EXPECT_FALSE(round.env().warnings);
}

TEST(OptionsAsFlags, HostAndPort) {
  // An empty host and a port of 0 each drop out of the flag: {"", 9229} gives 9229 alone,
  // {"localhost", 0} gives the host alone. With both missing no flag is made.
  struct Case {
    HostPort value;
    const char* flag;  // null: no flag
  } cases[] = {
      {{"", 9229}, "--inspect-port=9229"},
      {{"localhost", 0}, "--inspect-port=localhost"},
      {{"", 0}, nullptr},
      {{"::1", 1234}, "--inspect-port=::1:1234"},
  };
  for (const Case& c : cases) {
    PerProcessOptions options;
    options.per_isolate->per_env->debug_options.inspect_port = c.value;
    auto flags = options_parser::GetOptionsAsFlags(&options);
    // The prefix is searched so that a flag with any value counts; the null row has no exact text
    // to look for.
    bool any = std::any_of(flags.begin(), flags.end(), [](const auto& f) {
      return f.rfind("--inspect-port", 0) == 0;
    });
    if (c.flag == nullptr) {
      EXPECT_FALSE(any);
    } else {
      EXPECT_TRUE(Contains(flags, c.flag)) << c.flag;
    }
  }
}

}  // namespace
}  // namespace vorn::test
