/*
 * Runs the option sources one after another through the same parser, weakest first, so that a
 * later write to a plain field replaces an earlier one. GatherRuntimeOptions does this: text found
 * in files or in VORN_OPTIONS is split into arguments and parsed under kAllowedInEnvvar, then the
 * configuration file's namespace flags and the command line follow without that limit. The passes
 * share one options object, one engine argument list and one error list, and a pass that leaves an
 * error ends the run. RunOptionsOnly calls it, tries the engine arguments and answers the
 * informational options.
 */
#include "vorn_option_sources.h"

#include <uv.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "uv_errors.h"
#include "vorn_config_file.h"
#include "vorn_dotenv.h"
#include "vorn_engine_flags.h"
#include "vorn_options.h"
#include "vorn_version.h"

namespace vorn {

namespace {

constexpr int kInvalidCommandLineArgument = 9;

// One parse into the process-wide options under their lock; 9 when the
// error list is not empty afterwards (earlier messages count too).
int ParseIntoProcessOptions(std::vector<std::string>* args,
                            std::vector<std::string>* exec_args,
                            std::vector<std::string>* v8_args,
                            OptionEnvvarSettings settings,
                            std::vector<std::string>* errors) {
  // Taken afresh for each pass and held through the option checks that end it. std::mutex does not
  // nest, so the caller must not hold it already.
  std::lock_guard<std::mutex> lock(per_process::cli_options_mutex);
  options_parser::Parse(args, exec_args, v8_args,
                        per_process::cli_options.get(), settings, errors);
  return errors->empty() ? 0 : kInvalidCommandLineArgument;
}

// Why an .env file that was found could not be read. Files that are no text
// to read have their own words; any other failure (a directory: EISDIR) is
// named as the system named it, never as a format error, since nothing was
// parsed.
std::string EnvFileReadError(int err) {
  if (err == UV_EFTYPE) return "not a regular file";
  if (err == UV_EFBIG) return "file too large";
  return uv::ErrorMessage(err) + " (" + uv_err_name(err) + ")";
}

}  // namespace

// Files are read before any parse because their options rank below the command line. Problems with
// them are collected rather than returned at once, so one run can report several bad files.
int GatherRuntimeOptions(std::vector<std::string>* args,
                         std::vector<std::string>* exec_args,
                         std::vector<std::string>* v8_args,
                         std::vector<std::string>* errors,
                         const OptionSourceSettings& settings) {
  // An empty function, as in the default settings RunOptionsOnly passes, falls back to the secure
  // reader.
  auto getenv = settings.getenv ? settings.getenv : SafeGetenvForOptions;
  const std::string program_name = args->empty() ? "" : (*args)[0];

  // Must come before every parse: it assigns most of its flags outright, true or false, so a later
  // call would wipe a --pending-deprecation given as an option.
  HandleEnvOptions(per_process::cli_options->per_isolate->per_env,
                   [&](const char* name) {
                     return getenv(name).value_or("");
                   });

  // .env files named by the runtime's own arguments.
  std::string dotenv_options;
  std::vector<Dotenv::env_file_data> env_files =
      Dotenv::GetDataFromArgs(*args);
  for (const Dotenv::env_file_data& file : env_files) {
    switch (per_process::dotenv_file.ParsePath(file.path)) {
      case Dotenv::ParseResult::kValid:
        break;
      case Dotenv::ParseResult::kFileError:
        // A missing optional file is only noted on stderr. Nothing enters errors, so start-up goes
        // on.
        if (file.is_optional) {
          std::fprintf(stderr, "%s not found. Continuing without it.\n",
                       file.path.c_str());
        } else {
          errors->push_back(file.path + ": not found");
        }
        break;
      case Dotenv::ParseResult::kInvalidContent:
        errors->push_back(
            file.path + ": " +
            EnvFileReadError(per_process::dotenv_file.read_error()));
        break;
    }
  }
  if (!env_files.empty())
    per_process::dotenv_file.AssignVornOptionsIfAvailable(&dotenv_options);

  // The configuration file. Its runtime options go through the same split
  // as VORN_OPTIONS, and must come back as one argument per flag: a value
  // holding a space would otherwise become two options.
  ConfigReader& config = per_process::config_reader;
  std::optional<std::string> config_path = config.GetDataFromArgs(args);
  if (config.HasInvalidDefaultConfigFileArgument()) {
    errors->push_back(
        "--experimental-default-config-file does not take an argument");
    return kInvalidCommandLineArgument;
  }
  std::vector<std::string> option_args;
  if (config_path) {
    switch (config.ParseConfig(*config_path)) {
      case ConfigReader::ParseResult::kValid:
        break;
      case ConfigReader::ParseResult::kFileError:
        errors->push_back(*config_path + ": not found");
        break;
      case ConfigReader::ParseResult::kInvalidContent:
        errors->push_back(*config_path + ": invalid content");
        break;
    }
    option_args = ParseVornOptionsEnvVar(config.GetVornOptions(), errors);
    if (option_args.size() != config.GetFlagsSize()) {
      errors->push_back(
          "The number of VORN_OPTIONS doesn't match the number of flags in "
          "the config file");
    }
  }

  // With this off, the option text gathered from the files is not parsed either.
  if (settings.use_vorn_options_env) {
    std::optional<std::string> vorn_options = getenv("VORN_OPTIONS");
    // A variable that is set but empty still counts: it discards the file options, and a pass runs
    // with no arguments.
    const bool has_text = vorn_options.has_value() || !option_args.empty() ||
                          !dotenv_options.empty();
    if (vorn_options) {
      // The real variable replaces the file-based options entirely.
      option_args = ParseVornOptionsEnvVar(*vorn_options, errors);
    } else if (!dotenv_options.empty()) {
      // Appended after the configuration file's options, so within the one pass the .env value
      // wins for a plain field set by both.
      std::vector<std::string> from_dotenv =
          ParseVornOptionsEnvVar(dotenv_options, errors);
      option_args.insert(option_args.end(), from_dotenv.begin(),
                         from_dotenv.end());
    }
    if (has_text) {
      // Stops ahead of the parse, which would skip the arguments but still run its checks and add
      // their messages.
      if (!errors->empty()) return kInvalidCommandLineArgument;
      // The parser starts at element 1 and takes element 0 for the program name.
      option_args.insert(option_args.begin(), program_name);
      int code = ParseIntoProcessOptions(&option_args, nullptr, v8_args,
                                         kAllowedInEnvvar, errors);
      if (code != 0) return code;
    }
  } else if (getenv("VORN_REPL_EXTERNAL_MODULE")) {
    // Being set is enough, even to an empty value, since only the optional is tested.
    errors->push_back(
        "VORN_REPL_EXTERNAL_MODULE can't be used with kDisableVornOptionsEnv");
    return kInvalidCommandLineArgument;
  }

  if (settings.parse_command_line) {
    std::vector<std::string> namespace_args = config.GetNamespaceFlags();
    namespace_args.insert(namespace_args.begin(), program_name);
    // kDisallowedInEnvvar lifts the limit, so flags refused in VORN_OPTIONS, such as --test, work
    // from the file's namespaces.
    int code = ParseIntoProcessOptions(&namespace_args, nullptr, v8_args,
                                       kDisallowedInEnvvar, errors);
    if (code != 0) return code;
    code = ParseIntoProcessOptions(args, exec_args, v8_args,
                                   kDisallowedInEnvvar, errors);
    if (code != 0) return code;
  }

  // This lock cannot be widened to cover the passes above, because each of them takes it itself.
  std::lock_guard<std::mutex> lock(per_process::cli_options_mutex);
  PerIsolateOptions& isolate = *per_process::cli_options->per_isolate;
  if (!isolate.max_old_space_size_percentage.empty()) {
    // The percentage wins over an explicit size: it comes later.
    if (v8_args->empty()) v8_args->push_back(program_name);
    // CheckOptions has already turned the percentage into MiB: 50 with 8 GiB available gives
    // --max_old_space_size=4096.
    v8_args->push_back("--max_old_space_size=" + isolate.max_old_space_size);
  }
  // Engine arguments keep the spelling they were typed in, so both forms are searched.
  if (std::find_if(v8_args->begin(), v8_args->end(), [](const std::string& a) {
        return a == "--abort-on-uncaught-exception" ||
               a == "--abort_on_uncaught_exception";
      }) != v8_args->end()) {
    isolate.per_env->abort_on_uncaught_exception = true;
  }
  return 0;
}

namespace {

void PrintEngineOptions() {
  std::puts("Engine options accepted by this runtime:");
  for (const EngineFlagRule& rule : EngineFlagRules()) {
    if (rule.kind != EngineFlagKind::kForward) continue;
    std::printf("  %s%s\n", rule.name, rule.takes_value ? "=..." : "");
  }
}

}  // namespace

int RunOptionsOnly(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // An argc of 0 would leave no element 0, which the parser needs as the program name.
  if (args.empty()) args.push_back("vorn");
  const std::string program_name = args[0];
  // Saved now because the parse removes the runtime's options from args.
  per_process::cli_options->cmdline = args;

  std::vector<std::string> exec_args;
  std::vector<std::string> v8_args;
  std::vector<std::string> errors;
  int code =
      GatherRuntimeOptions(&args, &exec_args, &v8_args, &errors, {});
  if (code == 0) {
    // No engine runs yet; only find out whether it would take the flags.
    EngineFlagTranslation translation = TranslateEngineFlags(v8_args);
    const std::vector<std::string> known = options_parser::GetOptionNames();
    for (const std::string& arg : translation.rejected)
      errors.push_back(RejectionMessage(arg, known));
    if (!translation.rejected.empty()) code = kInvalidCommandLineArgument;
  }
  for (const std::string& error : errors)
    std::fprintf(stderr, "%s: %s\n", program_name.c_str(), error.c_str());
  if (code != 0) return code;

  const PerProcessOptions& options = *per_process::cli_options;
  // The first option that is set answers alone: --help --version prints just the version.
  if (options.version) {
    std::puts(VORN_VERSION);
    return 0;
  }
  if (options.completion_bash) {
    std::puts(options_parser::GetBashCompletion().c_str());
    return 0;
  }
  if (options.v8_options) {
    PrintEngineOptions();
    return 0;
  }
  if (options.help) {
    std::fputs(
        options_parser::GetHelpText(options_parser::StandardOutputColumns())
            .c_str(),
        stdout);
    return 0;
  }
  std::fprintf(stderr, "%s: not yet able to run scripts\n",
               program_name.c_str());
  return kInvalidCommandLineArgument;
}

}  // namespace vorn
