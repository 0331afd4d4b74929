// Rules that look at a whole option set after parsing.

#include <gtest/gtest.h>

#include "option_test_util.h"

namespace vorn::test {
namespace {

using Strings = std::vector<std::string>;

// Each row gives arguments without the program name and the exact errors in order. The interval
// rows show a limit of the checks: "--cpu-prof-interval=999" without --cpu-prof is an error, but
// 1000 passes. "--input-type=" fails as a missing argument, while an empty string given as a
// separate word is accepted.
TEST(OptionChecks, MessagesByRule) {
  struct Case {
    Strings argv;
    Strings errors;
  } cases[] = {
      {{"--secure-heap=3"}, {"--secure-heap must be a power of 2"}},
      {{"--use-largepages=On"},
       {"invalid value for --use-largepages: \"On\" (expected off, on or "
        "silent)"}},
      {{"--v8-pool-size=100000"}, {"--v8-pool-size must not exceed 1024"}},
      {{"--v8-pool-size=1024"}, {}},
      {{"--input-type=cjs"},
       {"invalid value for --input-type: \"cjs\" (expected module, commonjs, "
        "module-typescript or commonjs-typescript)"}},
      {{"--input-type="}, {"--input-type= requires an argument"}},
      {{"--input-type", ""}, {}},
      {{"--check", "-e", "1"},
       {"either --check or --eval can be used, not both"}},
      {{"--unhandled-rejections=loud"},
       {"invalid value for --unhandled-rejections: \"loud\" (expected strict, "
        "throw, warn, none or warn-with-error-code)"}},
      {{"--tls-min-v1.3", "--tls-max-v1.2"},
       {"either --tls-min-v1.3 or --tls-max-v1.2 can be used, not both"}},
      {{"--heapsnapshot-near-heap-limit=-1"},
       {"--heapsnapshot-near-heap-limit must not be negative"}},
      {{"--trace-require-module=some"},
       {"invalid value for --trace-require-module: \"some\" (expected all or "
        "no-vorn-modules)"}},
      {{"--test", "--test-isolation=thread"},
       {"invalid value for --test-isolation: \"thread\" (expected process or "
        "none)"}},
      {{"--test", "--watch-path=x"},
       {"--watch-path cannot be used in combination with --test"}},
      {{"--test", "-i"},
       {"either --test or --interactive can be used, not both"}},
      // The watch rule reports only its first match.
      {{"--watch", "--check", "-e", "1"},
       {"either --check or --eval can be used, not both",
        "either --watch or --check can be used, not both"}},
      {{"--watch", "--test-force-exit"},
       {"either --watch or --test-force-exit can be used, not both"}},
      {{"--watch"}, {}},
      {{"--cpu-prof-interval=1000"}, {}},
      {{"--cpu-prof-interval=999"},
       {"--cpu-prof-interval must be used with --cpu-prof"}},
      // An interval the sampler cannot keep.
      {{"--cpu-prof", "--cpu-prof-interval=0"},
       {"--cpu-prof-interval must be a positive integer"}},
      {{"--cpu-prof", "--cpu-prof-interval=-5"},
       {"invalid value for --cpu-prof-interval: \"-5\" (expected a whole "
        "number, 0 or more)"}},
      {{"--cpu-prof", "--cpu-prof-interval=2147483648"},
       {"--cpu-prof-interval must be a positive integer"}},
      {{"--cpu-prof", "--cpu-prof-interval=2147483647"}, {}},
      {{"--cpu-prof-name=a", "--cpu-prof-dir=b"},
       {"--cpu-prof-name must be used with --cpu-prof",
        "--cpu-prof-dir must be used with --cpu-prof"}},
      {{"--heap-prof-interval=1"},
       {"--heap-prof-interval must be used with --heap-prof"}},
      // Zero samples without end.
      {{"--heap-prof", "--heap-prof-interval=0"},
       {"--heap-prof-interval must be a positive integer"}},
      {{"--heap-prof", "--heap-prof-interval=-5"},
       {"invalid value for --heap-prof-interval: \"-5\" (expected a whole "
        "number, 0 or more)"}},
      {{"--heap-prof", "--heap-prof-interval=1"}, {}},
      {{"--debug", "--debug-brk"},
       {"[DEP0062]: `vorn --debug` and `vorn --debug-brk` are invalid. Please "
        "use `vorn --inspect` and `vorn --inspect-brk` instead."}},
      {{"--inspect-publish-uid=stderr,,http"},
       {"--inspect-publish-uid destination can be stderr or http"}},
      {{"--inspect-publish-uid=Stderr"},
       {"--inspect-publish-uid destination can be stderr or http"}},
      // Every rule runs: process, isolate, environment, debug order.
      {{"--secure-heap=3", "--unhandled-rejections=x", "--debug"},
       {"--secure-heap must be a power of 2",
        "invalid value for --unhandled-rejections: \"x\" (expected strict, "
        "throw, warn, none or warn-with-error-code)",
        "[DEP0062]: `vorn --debug` and `vorn --debug-brk` are invalid. Please "
        "use `vorn --inspect` and `vorn --inspect-brk` instead."}},
  };
  for (const Case& c : cases) {
    // Names the row by its first argument when a check fails, since several rows expect similar
    // messages.
    SCOPED_TRACE(c.argv[0]);
    // Comparing the full list makes the order of the rules part of the test, so moving one rule
    // ahead of another fails here even if each message is unchanged.
    EXPECT_EQ(ParseCommandLine(c.argv).errors, c.errors);
  }
}

// The minimum is cut down to the heap size: 128 with a heap of 64 becomes 64, and 64 with a heap
// of 3 becomes 3. A heap of 1 leaves a minimum of 3 alone and reports nothing. With 4294967296 for
// both, the minimum ends at 2147483647, the largest signed 32-bit value, and an error is reported
// although 4294967296 is a power of 2.
TEST(OptionChecks, SecureHeapMinimumClamping) {
  struct Case {
    Strings argv;
    int64_t minimum;
    bool error;
  } cases[] = {
      {{"--secure-heap=3"}, 2, true},
      {{"--secure-heap=3", "--secure-heap-min=64"}, 3, true},
      {{"--secure-heap=1", "--secure-heap-min=3"}, 3, false},
      {{"--secure-heap=64"}, 2, false},
      {{"--secure-heap=64", "--secure-heap-min=128"}, 64, false},
      {{"--secure-heap=4294967296", "--secure-heap-min=4294967296"},
       2147483647, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv[0]);
    ParseOutcome out = ParseCommandLine(c.argv);
    // Checked for rejected rows as well, because the adjusted minimum is written to the options
    // even when an error is reported.
    EXPECT_EQ(out.options.secure_heap_min, c.minimum);
    EXPECT_EQ(!out.errors.empty(), c.error);
  }
}

TEST(OptionChecks, MaxOldSpaceSizePercentage) {
  // A fixed memory size makes the results independent of the machine. 16 GiB is 16384 MiB, so "25"
  // gives "4096" and "12.5" gives "2048".
  constexpr uint64_t k16GiB = 16ull << 30;
  // The size is text, as the option stores it. A leading blank is accepted but trailing text such
  // as '%' is not, and the range leaves out 0 and includes 100.
  struct Case {
    std::string value;
    std::string size;  // empty when rejected
  } cases[] = {
      {"25", "4096"},     {"12.5", "2048"}, {"100", "16384"},
      {" 50", "8192"},    {"50%", ""},      {"0", ""},
      {"100.5", ""},      {"nan", ""},      {"inf", ""},
      {"", ""},           {"-5", ""},
  };
  for (const Case& c : cases) {
    // New options for each row, so a size stored by an earlier row cannot hide a missing or
    // unwanted write.
    PerIsolateOptions options;
    Strings errors;
    options.HandleMaxOldSpaceSizePercentage(&errors, c.value, k16GiB);
    if (c.size.empty()) {
      EXPECT_EQ(errors,
                Strings{"--max-old-space-size-percentage must be greater than "
                        "0 and up to 100. Got: " +
                        c.value})
          << c.value;
      // A rejected percentage must leave the size unset.
      EXPECT_EQ(options.max_old_space_size, "") << c.value;
    } else {
      EXPECT_TRUE(errors.empty()) << c.value;
      EXPECT_EQ(options.max_old_space_size, c.size) << c.value;
    }
  }
  PerIsolateOptions options;
  Strings errors;
  // The percentage is valid here, so the error comes from the zero memory size alone.
  options.HandleMaxOldSpaceSizePercentage(&errors, "50", 0);
  EXPECT_EQ(errors, Strings{"the available memory can not be calculated"});
}

TEST(OptionChecks, DerivedDebugValues) {
  // The empty element between the commas is reported as an error by the message test above, yet
  // both known destinations are still switched on.
  ParseOutcome uid = ParseCommandLine({"--inspect-publish-uid=stderr,,http"});
  EXPECT_TRUE(uid.debug().publish_uid.console);
  EXPECT_TRUE(uid.debug().publish_uid.http);
  // An empty value given as a separate word is legal and switches off both destinations.
  ParseOutcome nowhere = ParseCommandLine({"--inspect-publish-uid", ""});
  EXPECT_TRUE(nowhere.errors.empty());
  EXPECT_FALSE(nowhere.debug().publish_uid.console);
  EXPECT_FALSE(nowhere.debug().publish_uid.http);

  // The watch rule runs after the test rule and wins.
  ParseOutcome attach =
      ParseCommandLine({"--test", "--test-isolation=none", "--watch"});
  EXPECT_FALSE(attach.debug().debugger_attach_allowed);
  ParseOutcome test_none =
      ParseCommandLine({"--test", "--test-isolation=none"});
  // The same arguments without --watch, to show that --watch alone makes the difference above.
  EXPECT_TRUE(test_none.debug().debugger_attach_allowed);

  // Neither profile names a directory of its own, so both take the one from --diagnostic-dir.
  ParseOutcome dirs =
      ParseCommandLine({"--cpu-prof", "--heap-prof", "--diagnostic-dir=d"});
  EXPECT_EQ(dirs.env().cpu_prof_dir, "d");
  EXPECT_EQ(dirs.env().heap_prof_dir, "d");
}

TEST(OptionChecks, SystemCaAgainstProcessWideOpensslCa) {
  // The process-wide options are swapped for new ones during the test. Holding the old pointer
  // keeps the original object alive until it is put back.
  std::shared_ptr<PerProcessOptions> saved = per_process::cli_options;
  per_process::cli_options = std::make_shared<PerProcessOptions>();
  // One half of the conflict is set only in the process-wide options and the other only in env, so
  // the error appears only if CheckOptions() looks at both.
  per_process::cli_options->use_openssl_ca = true;
  EnvironmentOptions env;
  env.use_system_ca = true;
  Strings errors;
  env.CheckOptions(&errors, nullptr);
  // Put back straight after the call, before anything is compared, so later tests in this binary
  // see the options they started with.
  per_process::cli_options = saved;
  EXPECT_EQ(errors, Strings{"either --use-openssl-ca or --use-system-ca can be "
                            "used, not both"});
}

}  // namespace
}  // namespace vorn::test
