// libFuzzer target: VORN_OPTIONS text through the tokeniser and then the
// parser in its VORN_OPTIONS mode.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vorn_options.h"

// Splits the bytes into arguments, parses them under both the VORN_OPTIONS and the command-line
// rules, and turns the resulting options back into flags.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> errors;
  std::vector<std::string> args = vorn::ParseVornOptionsEnvVar(text, &errors);
  // The parser takes the first element as the program name, not as an option.
  args.insert(args.begin(), "vorn");
  for (vorn::OptionEnvvarSettings mode :
       {vorn::kAllowedInEnvvar, vorn::kDisallowedInEnvvar}) {
    // Parse() removes what it consumes, so each mode needs its own copy.
    std::vector<std::string> copy = args;
    std::vector<std::string> exec_args;
    std::vector<std::string> v8_args;
    std::vector<std::string> parse_errors;
    vorn::PerProcessOptions options;
    vorn::options_parser::Parse(&copy, &exec_args, &v8_args, &options, mode,
                                &parse_errors);
    (void)vorn::options_parser::GetOptionsAsFlags(&options);
  }
  return 0;
}
