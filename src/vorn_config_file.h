#ifndef SRC_VORN_CONFIG_FILE_H_
#define SRC_VORN_CONFIG_FILE_H_

// The JSON configuration file ("vorn.config.json"): runtime options kept in
// a file, turned into option flags for the parser.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vorn_dotenv.h"

namespace simdjson::dom {
class array;
class element;
class object;
}  // namespace simdjson::dom

namespace vorn {

class ConfigReader {
 public:
  using ParseResult = Dotenv::ParseResult;

  // Finds the configuration path among the runtime's own arguments (the
  // scan stops at the script name). A bare --experimental-config-file is
  // rewritten in place to name the default file.
  std::optional<std::string> GetDataFromArgs(std::vector<std::string>* args);
  bool HasInvalidDefaultConfigFileArgument() const {
    return has_invalid_default_config_file_argument_;
  }

  // Prints its own diagnostics to standard error.
  ParseResult ParseConfig(const std::string& path);
  // The same for text already read; path only names the file in messages.
  ParseResult ParseConfigText(std::string text, const std::string& path);

  // The "vornOptions" flags, each a complete argument. Parse them as a list:
  // joining and re-splitting would mangle values with spaces or quotes.
  const std::vector<std::string>& GetVornOptionsFlags() const {
    return vorn_options_;
  }
  // The same flags joined as " flag" each (VORN_OPTIONS syntax).
  std::string GetVornOptions() const;
  const std::vector<std::string>& GetNamespaceFlags() const {
    return namespace_options_;
  }
  size_t GetFlagsSize() const { return vorn_options_.size(); }

 private:
  ParseResult ParseConfigObject(const simdjson::dom::object& object,
                                const std::string& path,
                                bool configs_allowed);
  ParseResult ParseConfigs(const simdjson::dom::array& configs,
                           const std::string& path);
  ParseResult ParseVornVersion(const simdjson::dom::element& value,
                               const std::string& path);
  ParseResult ParseOptions(const simdjson::dom::object& object,
                           std::set<std::string>* seen_options,
                           const std::string& namespace_name);
  ParseResult ProcessOptionValue(const std::string& option, int type,
                                 const simdjson::dom::element& value,
                                 std::vector<std::string>* output);

  std::vector<std::string> vorn_options_;
  std::vector<std::string> namespace_options_;
  bool has_invalid_default_config_file_argument_ = false;
};

namespace per_process {
extern ConfigReader config_reader;
}  // namespace per_process

}  // namespace vorn

#endif  // SRC_VORN_CONFIG_FILE_H_
