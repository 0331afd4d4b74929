// `--run NAME`: runs a script of the nearest package.json through the
// system shell instead of starting a script environment.
#ifndef SRC_VORN_TASK_RUNNER_H_
#define SRC_VORN_TASK_RUNNER_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "uv.h"

namespace vorn {
namespace task_runner {

struct PackageJsonSearch {
  std::string path;
  std::string text;
  std::string path_prefix;  // the .bin folders found, each followed by ':'
};

// The arguments after the first "--"; none when there is no "--".
std::vector<std::string_view> GetPositionalArgs(
    const std::vector<std::string>& args);

// Walks up from `directory` (not examining the root itself) to the nearest
// non-empty package.json, collecting vorn_modules/.bin folders on the way.
std::optional<PackageJsonSearch> FindPackageJson(const std::string& directory);

// Quotes one argument for the POSIX shell.
std::string EscapeShell(std::string_view argument);

// The whole run; returns the process exit code.
int RunTask(std::string_view script_name,
            const std::vector<std::string_view>& positional_args);

class ProcessRunner {
 public:
  ProcessRunner(std::string package_json_path, std::string script_name,
                std::string command, std::string path_prefix,
                const std::vector<std::string_view>& positional_args);
  ProcessRunner(const ProcessRunner&) = delete;
  ProcessRunner& operator=(const ProcessRunner&) = delete;

  // Spawns the shell and waits for it; returns the exit code.
  int Run();
  const std::string& command_line() const { return command_line_; }
  const std::vector<std::string>& environment() const { return env_; }

 private:
  void SetEnvironmentVariables();
  void OnExit(int64_t exit_status, int term_signal);
  static void ExitCallback(uv_process_t* handle, int64_t exit_status,
                           int term_signal);

  uv_process_t process_{};
  uv_process_options_t options_{};
  uv_stdio_container_t stdio_[3]{};
  std::string package_json_path_;
  std::string script_name_;
  std::string path_prefix_;
  std::string command_line_;
  std::string cwd_;
  std::vector<std::string> env_;
  std::vector<char*> env_pointers_;
  std::vector<char*> arg_pointers_;
  int exit_code_ = 0;
};

}  // namespace task_runner
}  // namespace vorn

#endif  // SRC_VORN_TASK_RUNNER_H_
