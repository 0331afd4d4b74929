#ifndef SRC_VORN_OPTION_SOURCES_H_
#define SRC_VORN_OPTION_SOURCES_H_

// Start-up's combination of every option source, from weakest to strongest:
// the single-purpose VORN_* variables, the configuration file's runtime
// options and the .env files' VORN_OPTIONS (or, replacing both, a real
// VORN_OPTIONS variable), the configuration file's namespace options, and
// the command line.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vorn {

struct OptionSourceSettings {
  // Off when the embedder disables VORN_OPTIONS, or for a single-executable
  // application whose blob does not ask for it.
  bool use_vorn_options_env = true;
  // Off when the embedder parses no command-line options.
  bool parse_command_line = true;
  // How the runtime reads its own variables; empty optional when unset.
  std::function<std::optional<std::string>(const char* name)> getenv;
};

// Fills per_process::cli_options. args: the whole command line in, the
// program name and the program's own arguments out; exec_args receives the
// runtime arguments taken from it; v8_args collects the engine arguments of
// every parse. Returns 0, or 9 with the messages in errors.
int GatherRuntimeOptions(std::vector<std::string>* args,
                         std::vector<std::string>* exec_args,
                         std::vector<std::string>* v8_args,
                         std::vector<std::string>* errors,
                         const OptionSourceSettings& settings);

// The process entry until scripts can run: options are read and checked,
// the informational options answer, anything else says scripts cannot run
// yet. Returns the exit code.
int RunOptionsOnly(int argc, char** argv);

}  // namespace vorn

#endif  // SRC_VORN_OPTION_SOURCES_H_
