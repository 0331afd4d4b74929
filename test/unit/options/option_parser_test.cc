// The parse loop: aliases, negations, values, implications and where option
// parsing stops.

#include <gtest/gtest.h>

#include <random>

#include "option_test_util.h"

namespace vorn::test {
namespace {

using Strings = std::vector<std::string>;

// The one argument is expanded into a port setting and the plain --inspect switch. The value 9230
// holds no host, so the host stays at 127.0.0.1.
TEST(OptionParser, InspectWithValueExpandsToPortAndSwitch) {
  ParseOutcome out = ParseCommandLine({"--inspect=9230"});
  EXPECT_TRUE(out.errors.empty());
  EXPECT_TRUE(out.debug().inspect);
  EXPECT_EQ(out.debug().inspect_port.port, 9230);
  EXPECT_EQ(out.debug().inspect_port.host_name, "127.0.0.1");
  // The synthetic --inspect is no argument the user typed.
  EXPECT_EQ(out.exec_args, Strings{"--inspect=9230"});
}

// A missing argument or bad negation is reported with the option as typed, so
// "--max_http_header_size=" keeps its underscores. A bad number is reported under the option's own
// name, so "--max_http_header_size=12k" turns up as --max-http-header-size. 18446744073709551616
// is 2^64, one more than an unsigned 64-bit value can hold.
TEST(OptionParser, ErrorMessagesNameTheOptionAsTyped) {
  struct Case {
    Strings argv;
    std::string error;
  } cases[] = {
      {{"--inspect="}, "--inspect= requires an argument"},
      {{"--no-title"},
       "--no-title is an invalid negation because it is not a boolean option"},
      {{"--no-title=x"},
       "--no-title=x is an invalid negation because it is not a boolean "
       "option"},
      {{"--max_http_header_size="},
       "--max_http_header_size= requires an argument"},
      {{"--title", "-x"}, "--title requires an argument"},
      {{"--title"}, "--title requires an argument"},
      {{"-e"}, "-e requires an argument"},
      {{"--inspect-port=host:80"}, "must be 0 or in range 1024 to 65535."},
      // Numbers: decimal digits alone, of the option's kind and range.
      {{"--test-random-seed=abc"},
       "invalid value for --test-random-seed: \"abc\" (expected a whole "
       "number, 0 or more)"},
      {{"--test-random-seed=-5"},
       "invalid value for --test-random-seed: \"-5\" (expected a whole "
       "number, 0 or more)"},
      {{"--test-random-seed=18446744073709551616"},
       "invalid value for --test-random-seed: \"18446744073709551616\" "
       "(expected a whole number, 0 or more)"},
      {{"--max_http_header_size=12k"},
       "invalid value for --max-http-header-size: \"12k\" (expected a "
       "whole number, 0 or more)"},
      {{"--v8-pool-size=abc"},
       "invalid value for --v8-pool-size: \"abc\" (expected an integer)"},
      {{"--stack-trace-limit", "1.5"},
       "invalid value for --stack-trace-limit: \"1.5\" (expected an "
       "integer)"},
      {{"--v8-pool-size=-"},
       "invalid value for --v8-pool-size: \"-\" (expected an integer)"},
      {{"--v8-pool-size=99999999999999999999"},
       "invalid value for --v8-pool-size: \"99999999999999999999\" "
       "(expected an integer)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv[0]);
    ParseOutcome out = ParseCommandLine(c.argv);
    // Exactly one error per row: a bad argument must not set off further messages.
    EXPECT_EQ(out.errors, Strings{c.error});
  }
}

TEST(OptionParser, ValuesAndTheirSpellings) {
  {
    // Underscores in an option name count as dashes.
    ParseOutcome out = ParseCommandLine({"--max_http_header_size=100"});
    EXPECT_EQ(out.env().max_http_header_size, 100u);
  }
  {
    // With the value as a separate word, both words move to exec_args and only the program name is
    // left in args.
    ParseOutcome out = ParseCommandLine({"--max-http-header-size", "100"});
    EXPECT_EQ(out.env().max_http_header_size, 100u);
    EXPECT_EQ(out.exec_args, (Strings{"--max-http-header-size", "100"}));
    EXPECT_EQ(out.args, Strings{"vorn"});
  }
  // A separate value that begins with a dash would be taken for an option, so it is written with a
  // leading backslash, which is dropped: \-x gives "-x". After '=' no escape is needed, and only
  // the first '=' splits, so "--title=a=b" gives "a=b".
  struct Case {
    Strings argv;
    std::string title;
  } titles[] = {
      {{"--title", "\\-x"}, "-x"},
      {{"--title", ""}, ""},
      {{"--title=-x"}, "-x"},
      {{"--title=a=b"}, "a=b"},
      {{"--title=first", "--title=second"}, "second"},
  };
  for (const Case& c : titles) {
    ParseOutcome out = ParseCommandLine(c.argv);
    EXPECT_TRUE(out.errors.empty()) << c.argv[0];
    EXPECT_EQ(out.options.title, c.title) << c.argv[0];
  }
  // Signed options take negative numbers, whereas --test-random-seed rejects -5.
  EXPECT_EQ(ParseCommandLine({"--v8-pool-size=-3"}).options.v8_pool_size, -3);
  // 2^64 - 1, the largest value that fits, must arrive without being rounded or cut.
  EXPECT_EQ(ParseCommandLine({"--test-random-seed=18446744073709551615"})
                .env()
                .test_random_seed,
            18446744073709551615u);
  // Lists accumulate.
  ParseOutcome lists = ParseCommandLine({"-r", "a", "--require=b", "-C", "c"});
  EXPECT_EQ(lists.env().require, (Strings{"a", "b"}));
  EXPECT_EQ(lists.env().conditions, Strings{"c"});
}

TEST(OptionParser, NegationsAndBooleans) {
  // Negation works for both spellings, with a dash or an underscore after "--no".
  ParseOutcome out = ParseCommandLine({"--no-deprecation", "--no_warnings",
                                       "--zero-fill-buffers=whatever"});
  EXPECT_TRUE(out.errors.empty());
  EXPECT_FALSE(out.env().deprecation);
  EXPECT_FALSE(out.env().warnings);
  EXPECT_TRUE(out.options.zero_fill_buffers);  // a value is ignored
}

TEST(OptionParser, EngineArgumentsCollected) {
  // An engine option that is also known here, like --stack-trace-limit, is both stored and passed
  // on. A flag and its negation are both passed on in the order typed, with neither cancelling the
  // other.
  ParseOutcome out = ParseCommandLine(
      {"--foo", "--stack-trace-limit=5", "--expose-gc", "--no-expose-gc",
       "--max-old-space-size", "100"});
  EXPECT_TRUE(out.errors.empty());
  EXPECT_EQ(out.isolate().stack_trace_limit, 5);
  EXPECT_EQ(out.v8_args,
            (Strings{"vorn", "--foo", "--stack-trace-limit=5", "--expose-gc",
                     "--no-expose-gc", "--max-old-space-size"}));
  // The separate value is not consumed: it becomes the script name.
  EXPECT_EQ(out.args, (Strings{"vorn", "100"}));
}

TEST(OptionParser, PrintAliasTakesTheFollowingValue) {
  // --print takes exactly one following word as code, so "extra" stays in args.
  ParseOutcome out = ParseCommandLine({"--print", "1+1", "extra"});
  EXPECT_TRUE(out.errors.empty());
  EXPECT_TRUE(out.env().print);
  EXPECT_EQ(out.env().eval, "1+1");
  EXPECT_TRUE(out.env().has_eval_string);
  EXPECT_EQ(out.args, (Strings{"vorn", "extra"}));

  // The short form sets the print switch and takes the code in one go.
  ParseOutcome pe = ParseCommandLine({"-pe", "2"});
  EXPECT_TRUE(pe.env().print);
  EXPECT_EQ(pe.env().eval, "2");

  // Without a following value "--print" is just the switch.
  ParseOutcome bare = ParseCommandLine({"--print"});
  EXPECT_TRUE(bare.errors.empty());
  EXPECT_TRUE(bare.env().print);
  EXPECT_FALSE(bare.env().has_eval_string);
}

// Each row puts a --title after the stopping point, and it must end up in args unread. "-" stays
// in args, while "--" is dropped. A script name stops parsing and stays; --prof-process also stops
// it but moves to exec_args.
TEST(OptionParser, WhereParsingStops) {
  struct Case {
    Strings argv;
    Strings args_after;
    Strings exec_args;
    std::string title;
  } cases[] = {
      {{"--title=a", "-", "--title=b"}, {"vorn", "-", "--title=b"},
       {"--title=a"}, "a"},
      {{"--title=a", "--", "--title=b"}, {"vorn", "--title=b"}, {"--title=a"},
       "a"},
      {{"script.js", "--title=b"}, {"vorn", "script.js", "--title=b"}, {}, ""},
      {{"--prof-process", "--title=b"}, {"vorn", "--title=b"},
       {"--prof-process"}, ""},
  };
  for (const Case& c : cases) {
    // Reads argv[1] too, so each row needs at least two arguments.
    SCOPED_TRACE(c.argv[0] + " " + c.argv[1]);
    ParseOutcome out = ParseCommandLine(c.argv);
    EXPECT_TRUE(out.errors.empty());
    EXPECT_EQ(out.args, c.args_after);
    EXPECT_EQ(out.exec_args, c.exec_args);
    EXPECT_EQ(out.options.title, c.title);
  }
}

TEST(OptionParser, ImplicationsAcrossSets) {
  // One switch sets options in two different sets, the per-process one and the environment one.
  ParseOutcome memory = ParseCommandLine({"--vorn-memory-debug"});
  EXPECT_TRUE(memory.options.debug_arraybuffer_allocations);
  EXPECT_TRUE(memory.env().verify_base_objects);

  // The implication also reaches the engine: the flag passed on is --harmony-shadow-realm, not the
  // name that was typed.
  ParseOutcome shadow = ParseCommandLine({"--experimental-shadow-realm"});
  EXPECT_TRUE(shadow.isolate().experimental_shadow_realm);
  EXPECT_EQ(shadow.v8_args, (Strings{"vorn", "--harmony-shadow-realm"}));

  // Negating the engine flag afterwards turns the implying option off again, so the order of the
  // two arguments matters.
  ParseOutcome no_shadow = ParseCommandLine(
      {"--experimental-shadow-realm", "--no-harmony-shadow-realm"});
  EXPECT_FALSE(no_shadow.isolate().experimental_shadow_realm);
  EXPECT_EQ(no_shadow.v8_args.back(), "--no-harmony-shadow-realm");

  ParseOutcome ca = ParseCommandLine({"--use-openssl-ca"});
  EXPECT_TRUE(ca.options.ssl_openssl_cert_store);
  // The second option undoes what the first implied, and the conflict is still reported by the
  // check that follows parsing.
  ParseOutcome both = ParseCommandLine({"--use-openssl-ca", "--use-bundled-ca"});
  EXPECT_FALSE(both.options.ssl_openssl_cert_store);
  EXPECT_EQ(both.errors,
            Strings{"either --use-openssl-ca or --use-bundled-ca can be used, "
                    "not both"});

  ParseOutcome events = ParseCommandLine({"--trace-events-enabled"});
  EXPECT_EQ(events.options.trace_event_categories, "v8,vorn,vorn.async_hooks");

  // Options that take a value can imply a switch as well: a watch path turns on watching, and an
  // env file sets has_env_file_string.
  ParseOutcome watch = ParseCommandLine({"--watch-path=src"});
  EXPECT_TRUE(watch.env().watch);
  ParseOutcome env_file = ParseCommandLine({"--env-file-if-exists=x"});
  EXPECT_TRUE(env_file.env().has_env_file_string);
  // The value goes to the port while both switches are set. Port 0 is allowed, unlike 1 to 1023.
  ParseOutcome brk = ParseCommandLine({"--inspect-brk=0"});
  EXPECT_TRUE(brk.debug().inspect);
  EXPECT_TRUE(brk.debug().inspect_brk);
  EXPECT_EQ(brk.debug().inspect_port.port, 0);
}

// The same parser with the stricter mode. The message names the option as typed but leaves out its
// value, so "--foo=1" is reported as "--foo=". Options unknown to the parser, which the command
// line hands on to the engine, are errors here, and so is "--".
TEST(OptionParser, VornOptionsModeRejectsWhatIsNotAllowed) {
  struct Case {
    Strings argv;
    std::string error;
  } cases[] = {
      {{"--eval", "1"}, "--eval is not allowed in VORN_OPTIONS"},
      {{"-e", "1"}, "-e is not allowed in VORN_OPTIONS"},
      {{"--foo"}, "--foo is not allowed in VORN_OPTIONS"},
      {{"--foo=1"}, "--foo= is not allowed in VORN_OPTIONS"},
      {{"--"}, "-- is not allowed in VORN_OPTIONS"},
      {{"--test"}, "--test is not allowed in VORN_OPTIONS"},
      {{"--build-snapshot"}, "--build-snapshot is not allowed in VORN_OPTIONS"},
  };
  for (const Case& c : cases) {
    ParseOutcome out = ParseCommandLine(c.argv, kAllowedInEnvvar);
    EXPECT_EQ(out.errors, Strings{c.error}) << c.argv[0];
  }
  // Allowed options keep working in this mode, with the value in either form.
  ParseOutcome ok =
      ParseCommandLine({"--require", "x", "--title=t"}, kAllowedInEnvvar);
  EXPECT_TRUE(ok.errors.empty());
  EXPECT_EQ(ok.env().require, Strings{"x"});
}

TEST(OptionParser, StartedWithErrorsConsumesNothingButStillChecks) {
  PerProcessOptions options;
  // Set directly, because --title and all other arguments go unread in this test; only the check
  // after the loop can notice this value.
  options.secure_heap = 3;
  Strings args{"vorn", "--title=x"};
  Strings v8_args;
  Strings errors{"earlier"};
  // There is no list for the consumed arguments here; the parser accepts null for it.
  options_parser::Parse(&args, nullptr, &v8_args, &options,
                        kDisallowedInEnvvar, &errors);
  // Since errors was not empty on entry, the arguments stay in place and no option is written, but
  // the new error is added after the old one.
  EXPECT_EQ(args, (Strings{"vorn", "--title=x"}));
  EXPECT_EQ(options.title, "");
  EXPECT_EQ(errors, (Strings{"earlier", "--secure-heap must be a power of 2"}));
}

// Starting from the per-isolate set, the parser reaches the sets nested in it: --no-warnings lands
// in per_env and --inspect-port in the debug options inside per_env.
TEST(OptionParser, PerIsolateParserWritesNestedSets) {
  PerIsolateOptions options;
  Strings args{"worker", "--stack-trace-limit=3", "--no-warnings",
               "--inspect-port=1234"};
  Strings v8_args;
  Strings errors;
  options_parser::Parse(&args, nullptr, &v8_args, &options,
                        kDisallowedInEnvvar, &errors);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(options.stack_trace_limit, 3);
  EXPECT_FALSE(options.per_env->warnings);
  EXPECT_EQ(options.per_env->debug_options.inspect_port.port, 1234);
  // A per-process option is unknown to this parser: it goes to the engine.
  Strings more{"worker", "--title=x"};
  // Emptied so that the comparison below sees only what the second call collects.
  v8_args.clear();
  // errors is reused and has to be empty still, since a call that starts with errors consumes
  // nothing.
  options_parser::Parse(&more, nullptr, &v8_args, &options,
                        kDisallowedInEnvvar, &errors);
  EXPECT_EQ(v8_args, (Strings{"worker", "--title=x"}));
}

// Random command lines built from every option and alias spelling, with and
// without values: no crash, the program name stays first, and nothing is
// invented.
TEST(OptionParser, RandomCommandLinesKeepInvariants) {
  Strings words;
  for (const auto& [name, info] : options_parser::PerProcessParser().options()) {
    words.push_back(name);
    // Drops the leading "--" before adding the prefix, so "--title" becomes "--no-title". The
    // std::min matters for names shorter than two characters, where substr() would throw on a
    // start past the end.
    words.push_back("--no-" + name.substr(std::min<size_t>(2, name.size())));
    words.push_back(name + "=");
    words.push_back(name + "=1");
  }
  for (const auto& [alias, expansion] :
       options_parser::PerProcessParser().aliases()) {
    words.push_back(alias);
  }
  // Values picked to hit the edges: empty text, the stopping words, escaped and plain dashes, a
  // number too large for 64 bits and a port out of range.
  for (const char* value : {"", "-", "--", "-x", "\\-x", "1", "99999999999999999999",
                            "host:99999", "[::1]", "script.js", "a b"}) {
    words.push_back(value);
  }
  std::mt19937 rng(1216);
  for (int round = 0; round < 5000; round++) {
    // Zero to five words, so an empty command line is covered too.
    Strings argv(rng() % 6);
    for (std::string& word : argv) word = words[rng() % words.size()];
    // Both modes are tried on the same words, since the envvar mode takes its own rejecting paths.
    for (OptionEnvvarSettings mode : {kDisallowedInEnvvar, kAllowedInEnvvar}) {
      ParseOutcome out = ParseCommandLine(argv, mode);
      ASSERT_FALSE(out.args.empty());
      ASSERT_EQ(out.args[0], "vorn");
      // The extra one is the program name, which argv does not hold.
      ASSERT_LE(out.args.size(), argv.size() + 1);
      // Words the parser makes up while expanding an alias must not show up here, so the count can
      // never exceed what was typed.
      ASSERT_LE(out.exec_args.size(), argv.size());
      ASSERT_FALSE(out.v8_args.empty());
    }
  }
}

// Without a colon the port is 9229, unless the text is a number and is taken as the port with an
// empty host. After a colon, digits are read up to the first other character, so "host:9229x"
// gives 9229 and "host:x" gives 0 without an error. Port 80 is kept but reported as out of range.
TEST(HostPortParsing, SplitHostPortTable) {
  struct Case {
    std::string text;
    std::string host;
    // 70000 does not fit in 16 bits. The expected port is 0 with an error, not the wrapped value
    // 4464.
    uint16_t port;
    bool error;
  } cases[] = {
      {"[::1]", "::1", 9229, false},
      {"[::1]:9300", "::1", 9300, false},
      {"localhost", "localhost", 9229, false},
      {"9300", "", 9300, false},
      {"", "", 0, false},
      {"host:80", "host", 80, true},
      {"host:70000", "host", 0, true},
      {"host:99999999999", "host", 0, true},
      {"host:", "host", 0, false},
      {"host:9229x", "host", 9229, false},
      {"host:x", "host", 0, false},
      {"0.0.0.0:0", "0.0.0.0", 0, false},
  };
  for (const Case& c : cases) {
    Strings errors;
    // The result is checked even when an error is expected, because a host and port are returned
    // in both cases.
    HostPort result = options_parser::SplitHostPort(c.text, &errors);
    EXPECT_EQ(result.host_name, c.host) << c.text;
    EXPECT_EQ(result.port, c.port) << c.text;
    EXPECT_EQ(!errors.empty(), c.error) << c.text;
  }
}

TEST(HostPortParsing, PortOnlyKeepsTheStoredHost) {
  // The second value has no host part. The empty host must not overwrite "example", while the port
  // changes from 2000 to 3000.
  ParseOutcome out =
      ParseCommandLine({"--inspect-port=example:2000", "--inspect-port=3000"});
  EXPECT_EQ(out.debug().inspect_port.host_name, "example");
  EXPECT_EQ(out.debug().inspect_port.port, 3000);
}

}  // namespace
}  // namespace vorn::test
