#ifndef SRC_VORN_DOTENV_H_
#define SRC_VORN_DOTENV_H_

// .env files: KEY=value lines parsed into an ordered store. Engine-free; the
// store is applied to an environment's variables by the environment store.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

class Environment;

class Dotenv {
 public:
  // Shared with the configuration file reader.
  enum class ParseResult { kValid = 0, kFileError = 1, kInvalidContent = 2 };

  struct env_file_data {
    std::string path;
    bool is_optional;
  };

  Dotenv() = default;
  Dotenv(const Dotenv&) = delete;
  Dotenv& operator=(const Dotenv&) = delete;

  // The --env-file and --env-file-if-exists paths of a command line, in
  // order. Only the runtime's own options are searched: the scan stops at the
  // script name and at "--", since what follows belongs to the program.
  static std::vector<env_file_data> GetDataFromArgs(
      const std::vector<std::string>& args);

  // kInvalidContent also for a file that is no text to read (a device) or
  // is too large; read_error() then tells which (a libuv code).
  ParseResult ParsePath(const std::string& path);
  int read_error() const { return read_error_; }
  void ParseContent(std::string_view input);

  // When the store defines VORN_OPTIONS, *text becomes " " + its value.
  void AssignVornOptionsIfAvailable(std::string* text) const;

  // Copies the entries into the environment's variables, never replacing a
  // variable that is already set.
  void SetEnvironment(Environment* env) const;

  // Entries in byte-wise key order; a later line or file replaced an earlier
  // value for the same key.
  const std::map<std::string, std::string>& entries() const { return store_; }

 private:
  std::map<std::string, std::string> store_;
  int read_error_ = 0;
};

// Strips spaces, tabs and line feeds at both ends.
std::string_view trim_spaces(std::string_view input);

namespace per_process {
extern Dotenv dotenv_file;
}  // namespace per_process

}  // namespace vorn

#endif  // SRC_VORN_DOTENV_H_
