/*
 * Builds a command line from bare arguments, runs the option parser on it and returns the options
 * together with the argument lists and error list that the parser fills.
 */
#ifndef TEST_UNIT_OPTIONS_OPTION_TEST_UTIL_H_
#define TEST_UNIT_OPTIONS_OPTION_TEST_UTIL_H_

#include <string>
#include <vector>

#include "vorn_options.h"

namespace vorn::test {

// One parse into fresh per-process options, with every output kept.
struct ParseOutcome {
  PerProcessOptions options;
  std::vector<std::string> args;
  std::vector<std::string> exec_args;
  std::vector<std::string> v8_args;
  std::vector<std::string> errors;

  // These shortcuts dereference per_isolate and per_env without a check, so both must be set.
  EnvironmentOptions& env() { return *options.per_isolate->per_env; }
  DebugOptions& debug() { return env().debug_options; }
  PerIsolateOptions& isolate() { return *options.per_isolate; }
};

inline ParseOutcome ParseCommandLine(
    std::vector<std::string> arguments,
    OptionEnvvarSettings mode = kDisallowedInEnvvar) {
  ParseOutcome outcome;
  // The program name goes first, as in argv: {"--x"} is parsed as {"vorn", "--x"}.
  outcome.args.push_back("vorn");
  outcome.args.insert(outcome.args.end(), arguments.begin(), arguments.end());
  options_parser::Parse(&outcome.args, &outcome.exec_args, &outcome.v8_args,
                        &outcome.options, mode, &outcome.errors);
  return outcome;
}

}  // namespace vorn::test

#endif  // TEST_UNIT_OPTIONS_OPTION_TEST_UTIL_H_
