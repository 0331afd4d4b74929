/*
 * Turns a JSON configuration file into command-line flags. The path is first picked out of the
 * arguments; the file is then read, parsed as JSON and walked key by key, each option becoming
 * text such as "--name=value". Flags collect in two lists, one for the runtime's own options and
 * one for the other namespaces. Problems are printed to stderr and reported through ParseResult,
 * and the first one ends the parse. Flags gathered before an error stay in the lists, so the
 * result must be checked before the lists are used.
 */
#include "vorn_config_file.h"

#include <fcntl.h>
#include <simdjson.h>
#include <uv.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>

#include "uv_errors.h"
#include "vorn_options.h"
#include "vorn_settings_file.h"
#include "vorn_version.h"

namespace vorn {

namespace per_process {
// One instance for the whole process. The parse methods only append to its lists, so parsing a
// second file would add to the flags of the first.
ConfigReader config_reader;
}  // namespace per_process

namespace {

constexpr const char kDefaultConfigFile[] = "vorn.config.json";
// Accepted even if MapAvailableNamespaces() does not list it. Its options go to vorn_options_, and
// its presence adds no switch of its own.
constexpr const char kVornOptionsNamespace[] = "vornOptions";

}  // namespace

// Returns the path given by the last matching switch, or nullopt when there is none. It also edits
// the arguments: a bare switch of either kind becomes
// "--experimental-config-file=vorn.config.json", so later readers of the arguments see one
// spelling with the path included.
std::optional<std::string> ConfigReader::GetDataFromArgs(
    std::vector<std::string>* args) {
  const std::string_view kConfigFile = "--experimental-config-file";
  const std::string_view kDefaultConfigFileSwitch =
      "--experimental-default-config-file";
  // The scan stops where the program's own arguments begin, so a switch of the same name meant for
  // the script is neither read nor rewritten. Index 0, the executable, is skipped too.
  const size_t end = options_parser::FindFirstProgramArgument(*args);

  std::optional<std::string> result;
  for (size_t i = 1; i < end; i++) {
    std::string& arg = (*args)[i];
    // The bare form does not take the following argument as its value; it stands for the default
    // file name.
    if (arg == kConfigFile || arg == kDefaultConfigFileSwitch) {
      arg = std::string(kConfigFile) + "=" + kDefaultConfigFile;
      result = kDefaultConfigFile;
    } else if (arg.size() > kConfigFile.size() + 1 &&
               arg.starts_with(kConfigFile) && arg[kConfigFile.size()] == '=') {
      // The size test asks for at least one character after "=", so "--experimental-config-file="
      // with nothing behind it matches no branch and stays as it is.
      result = arg.substr(kConfigFile.size() + 1);
    } else if (arg.starts_with(kDefaultConfigFileSwitch) &&
               arg.size() > kDefaultConfigFileSwitch.size() &&
               arg[kDefaultConfigFileSwitch.size()] == '=') {
      // This switch takes no value. The misuse is only recorded here; the scan goes on and the
      // result is not changed.
      has_invalid_default_config_file_argument_ = true;
    }
  }
  return result;
}

// Each flag is preceded by a space, so "--a" and "--b" give " --a --b", with a leading space. With
// no flags the text is empty.
std::string ConfigReader::GetVornOptions() const {
  std::string text;
  for (const std::string& flag : vorn_options_) text += " " + flag;
  return text;
}

// An unreadable file gives kFileError, while anything wrong inside the file gives kInvalidContent,
// so a caller can tell the two apart.
ConfigReader::ParseResult ConfigReader::ParseConfig(const std::string& path) {
  std::string text;
  int error = ReadSettingsFile(path.c_str(), &text);
  if (error != 0) {
    std::fprintf(stderr, "Cannot read configuration from %s: %s\n",
                 path.c_str(), uv::ErrorMessage(error).c_str());
    return ParseResult::kFileError;
  }
  return ParseConfigText(std::move(text), path);
}

ConfigReader::ParseResult ConfigReader::ParseConfigText(
    std::string text, const std::string& path) {
  // Editors may put a three-byte UTF-8 byte order mark in front of the text; it is not part of the
  // JSON and is dropped before parsing.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);

  // The parser owns the parsed document, and the objects and string views taken from it point into
  // its memory. It must outlive the whole walk, which is why ParseConfigObject is called from
  // within this function.
  simdjson::dom::parser parser;
  // simdjson may read a little beyond the end of its input, so the text is copied into a buffer
  // with the padding it needs.
  simdjson::padded_string json(text);
  simdjson::dom::element root;
  if (parser.parse(json).get(root) != simdjson::SUCCESS) {
    std::fprintf(stderr, "Can't parse %s\n", path.c_str());
    return ParseResult::kInvalidContent;
  }
  simdjson::dom::object object;
  if (root.get_object().get(object) != simdjson::SUCCESS) {
    std::fprintf(stderr, "Root value unexpected not an object for %s\n\n",
                 path.c_str());
    return ParseResult::kInvalidContent;
  }

  // "configs" replaces the whole file; only "$schema" may stand beside it.
  bool has_configs = false;
  bool has_other = false;
  // Keys can come in any order, so the mix is looked for in a pass of its own, before any flag is
  // stored. Every other key counts, "vornVersion" and unknown names included.
  for (auto field : object) {
    if (field.key == "configs") {
      has_configs = true;
    } else if (field.key != "$schema") {
      has_other = true;
    }
  }
  if (has_configs && has_other) {
    std::fprintf(stderr,
                 "\"configs\" cannot be mixed with other configuration fields "
                 "for %s\n",
                 path.c_str());
    return ParseResult::kInvalidContent;
  }

  return ParseConfigObject(object, path, true);
}

// Handles both a whole file and the entry chosen from "configs", which has the same layout. Keys
// are taken in file order, so flags come out in the order they were written.
ConfigReader::ParseResult ConfigReader::ParseConfigObject(
    const simdjson::dom::object& object, const std::string& path,
    bool configs_allowed) {
  const std::vector<std::string> namespaces =
      options_parser::MapAvailableNamespaces();
  std::set<std::string> seen_options;
  std::vector<std::string> present_namespaces;

  for (auto field : object) {
    const std::string key(field.key);
    if (key == "testRunner") {
      std::fprintf(stderr,
                   "the \"testRunner\" namespace has been removed. Use "
                   "\"test\" instead.\n");
      return ParseResult::kInvalidContent;
    }
    if (key == "$schema") continue;
    if (key == "configs") {
      // ParseConfigs passes false for this, so the two functions can call each other only one
      // level deep.
      if (!configs_allowed) {
        std::fprintf(stderr,
                     "\"configs\" is not allowed inside a versioned config for "
                     "%s\n",
                     path.c_str());
        return ParseResult::kInvalidContent;
      }
      simdjson::dom::array configs;
      if (field.value.get_array().get(configs) != simdjson::SUCCESS) {
        std::fprintf(stderr,
                     "\"configs\" value unexpected for %s (should be an "
                     "array)\n",
                     path.c_str());
        return ParseResult::kInvalidContent;
      }
      ParseResult result = ParseConfigs(configs, path);
      if (result != ParseResult::kValid) return result;
      continue;
    }
    if (key == "vornVersion") {
      // Here a version that does not match is an error, whereas inside "configs" it only means
      // that the entry is passed over.
      ParseResult result = ParseVornVersion(field.value, path);
      if (result != ParseResult::kValid) return result;
      continue;
    }

    bool is_namespace =
        key == kVornOptionsNamespace ||
        std::find(namespaces.begin(), namespaces.end(), key) != namespaces.end();
    if (!is_namespace) {
      std::fprintf(stderr, "Unknown namespace %s\n", key.c_str());
      return ParseResult::kInvalidContent;
    }
    simdjson::dom::object options;
    if (field.value.get_object().get(options) != simdjson::SUCCESS) {
      std::fprintf(stderr,
                   "\"%s\" value unexpected for %s (should be an object)\n",
                   key.c_str(), path.c_str());
      return ParseResult::kInvalidContent;
    }
    // The set of seen options is shared by all namespaces of this object, so an option named in
    // two of them is refused as a duplicate.
    ParseResult result = ParseOptions(options, &seen_options, key);
    if (result != ParseResult::kValid) return result;
    if (key != kVornOptionsNamespace) present_namespaces.push_back(key);
  }

  // A namespace object switches its namespace on unless the file itself set
  // or negated that switch.
  std::set<std::string> added;
  for (const std::string& name : present_namespaces) {
    // A JSON object may repeat a key, and the walk visits each occurrence; the switch is still
    // added only once.
    if (!added.insert(name).second) continue;
    // The set holds names as the file spelled them. If namespace "test" sets its option "test" to
    // false, "--test" is recorded and "--no-test" is already in the list, so no "--test" is added
    // to contradict it.
    if (seen_options.count("--" + name) == 0 &&
        seen_options.count("--no-" + name) == 0) {
      namespace_options_.push_back("--" + name);
    }
  }
  return ParseResult::kValid;
}

ConfigReader::ParseResult ConfigReader::ParseVornVersion(
    const simdjson::dom::element& value, const std::string& path) {
  int64_t version = 0;
  // Only a JSON integer passes; a quoted number or a fraction is refused.
  if (value.get_int64().get(version) != simdjson::SUCCESS) {
    std::fprintf(stderr,
                 "\"vornVersion\" value unexpected for %s (should be an "
                 "integer)\n",
                 path.c_str());
    return ParseResult::kInvalidContent;
  }
  if (version != VORN_MAJOR_VERSION) {
    std::fprintf(stderr,
                 "\"vornVersion\" %" PRId64
                 " does not match current Vorn.js version %d for %s\n",
                 version, VORN_MAJOR_VERSION, path.c_str());
    return ParseResult::kInvalidContent;
  }
  return ParseResult::kValid;
}

// Uses the first entry whose version equals the running major version and returns its result.
// Entries after it are not looked at, not even for their shape, while those before it must be
// objects with an integer version. An empty array ends in the "No config found" error.
ConfigReader::ParseResult ConfigReader::ParseConfigs(
    const simdjson::dom::array& configs, const std::string& path) {
  size_t index = 0;
  for (simdjson::dom::element element : configs) {
    simdjson::dom::object entry;
    if (element.get_object().get(entry) != simdjson::SUCCESS) {
      std::fprintf(stderr,
                   "\"configs[%zu]\" value unexpected for %s (should be an "
                   "object)\n",
                   index, path.c_str());
      return ParseResult::kInvalidContent;
    }
    simdjson::dom::element version_value;
    if (entry["vornVersion"].get(version_value) != simdjson::SUCCESS) {
      std::fprintf(stderr, "\"configs[%zu].vornVersion\" is required for %s\n",
                   index, path.c_str());
      return ParseResult::kInvalidContent;
    }
    int64_t version = 0;
    if (version_value.get_int64().get(version) != simdjson::SUCCESS) {
      std::fprintf(stderr,
                   "\"configs[%zu].vornVersion\" value unexpected for %s "
                   "(should be an integer)\n",
                   index, path.c_str());
      return ParseResult::kInvalidContent;
    }
    // The entry is skipped before "config" is read, so an entry for another version may lack that
    // field or hold anything in it.
    if (version != VORN_MAJOR_VERSION) {
      index++;
      continue;
    }
    simdjson::dom::element config_value;
    if (entry["config"].get(config_value) != simdjson::SUCCESS) {
      std::fprintf(stderr, "\"configs[%zu].config\" is required for %s\n",
                   index, path.c_str());
      return ParseResult::kInvalidContent;
    }
    simdjson::dom::object config;
    if (config_value.get_object().get(config) != simdjson::SUCCESS) {
      std::fprintf(stderr,
                   "\"configs[%zu].config\" value unexpected for %s (should "
                   "be an object)\n",
                   index, path.c_str());
      return ParseResult::kInvalidContent;
    }
    return ParseConfigObject(config, path, false);
  }
  std::fprintf(stderr,
               "No config found for current Vorn.js version %d in "
               "\"configs\" for %s\n",
               VORN_MAJOR_VERSION, path.c_str());
  return ParseResult::kInvalidContent;
}

ConfigReader::ParseResult ConfigReader::ParseOptions(
    const simdjson::dom::object& object, std::set<std::string>* seen_options,
    const std::string& namespace_name) {
  const bool is_runtime_options = namespace_name == kVornOptionsNamespace;
  // The table decides which keys are allowed and which type each value must have. For the
  // runtime's own namespace it comes from the options permitted in the environment.
  const options_parser::OptionMap options =
      is_runtime_options
          ? options_parser::MapEnvOptionsFlagInputType()
          : options_parser::MapOptionsByNamespace(namespace_name);
  std::vector<std::string>* output =
      is_runtime_options ? &vorn_options_ : &namespace_options_;

  for (auto field : object) {
    const std::string key(field.key);
    // Keys are written without dashes, so "foo" is looked up as "--foo". A key "no-foo" is looked
    // up literally as "--no-foo" and accepted only if the table has that entry.
    const std::string option = "--" + key;
    auto it = options.find(option);
    if (it == options.end()) {
      std::fprintf(stderr, "Unknown or not allowed option %s for namespace %s\n",
                   key.c_str(), namespace_name.c_str());
      return ParseResult::kInvalidContent;
    }
    if (!seen_options->insert(option).second) {
      std::fprintf(stderr, "Option %s is already defined\n", option.c_str());
      return ParseResult::kInvalidContent;
    }
    ParseResult result =
        ProcessOptionValue(option, it->second.type, field.value, output);
    if (result != ParseResult::kValid) return result;
  }
  return ParseResult::kValid;
}

// Values are not converted between JSON types: the string "true" is no boolean, and a quoted
// number is no integer. Output is one flag per value, apart from string lists, which can give
// several or none.
ConfigReader::ParseResult ConfigReader::ProcessOptionValue(
    const std::string& option, int type, const simdjson::dom::element& value,
    std::vector<std::string>* output) {
  auto invalid = [&] {
    std::fprintf(stderr, "Invalid value for %s\n", option.c_str());
    return ParseResult::kInvalidContent;
  };
  switch (type) {
    case options_parser::kBoolean: {
      bool flag = false;
      if (value.get_bool().get(flag) != simdjson::SUCCESS) return invalid();
      // False is written out rather than dropped, so it can turn off an option that is on by
      // default: "--foo" loses its two dashes and becomes "--no-foo".
      output->push_back(flag ? option : "--no-" + option.substr(2));
      return ParseResult::kValid;
    }
    case options_parser::kInteger: {
      int64_t number = 0;
      if (value.get_int64().get(number) != simdjson::SUCCESS) return invalid();
      output->push_back(option + "=" + std::to_string(number));
      return ParseResult::kValid;
    }
    case options_parser::kUInteger:
    // A host and port option takes only a non-negative number here; text of the form host:port is
    // refused.
    case options_parser::kHostPort: {
      uint64_t number = 0;
      if (value.get_uint64().get(number) != simdjson::SUCCESS)
        return invalid();
      output->push_back(option + "=" + std::to_string(number));
      return ParseResult::kValid;
    }
    case options_parser::kString: {
      std::string_view text;
      if (value.get_string().get(text) != simdjson::SUCCESS) return invalid();
      output->push_back(option + "=" + std::string(text));
      return ParseResult::kValid;
    }
    // Accepts a single string or an array. For "--foo", the array ["a", "b"] gives "--foo=a" and
    // "--foo=b" in that order, and an empty array is valid but adds no flag.
    case options_parser::kStringList: {
      std::string_view text;
      if (value.get_string().get(text) == simdjson::SUCCESS) {
        output->push_back(option + "=" + std::string(text));
        return ParseResult::kValid;
      }
      simdjson::dom::array items;
      if (value.get_array().get(items) != simdjson::SUCCESS) return invalid();
      for (simdjson::dom::element item : items) {
        if (item.get_string().get(text) != simdjson::SUCCESS)
          return invalid();
        output->push_back(option + "=" + std::string(text));
      }
      return ParseResult::kValid;
    }
    // Found in the table, yet refused: this type and the next have messages of their own, so the
    // user learns that the flag is known but cannot be set from a file.
    case options_parser::kNoOp:
      std::fprintf(stderr, "No-op flag %s is currently not supported\n",
                   option.c_str());
      return ParseResult::kInvalidContent;
    case options_parser::kV8Option:
      std::fprintf(stderr, "V8 flag %s is currently not supported\n",
                   option.c_str());
      return ParseResult::kInvalidContent;
    default:
      return invalid();
  }
}

}  // namespace vorn
