/*
 * Finds the nearest package.json, picks the named entry of its "scripts" object and runs it with
 * /bin/sh. RunTask drives the work: FindPackageJson supplies the manifest text and a PATH prefix,
 * simdjson walks the text, and a ProcessRunner builds the command line and environment before
 * spawning the shell. The default libuv loop is run until the child has exited and its handle is
 * closed. Problems found before the spawn are printed to stderr and give exit code 1.
 */
#include "vorn_task_runner.h"
#include "uv_errors.h"
#include "vorn_file_utils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <simdjson.h>
#include <sstream>

extern char** environ;

namespace vorn {
namespace task_runner {

namespace {

// stat follows symbolic links, so a link to a directory counts.
bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "/a/b" gives "/a", while "/a" and a name without a slash give "/", so repeated calls end at the
// root.
std::string Parent(const std::string& directory) {
  size_t slash = directory.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return directory.substr(0, slash);
}

// The whole file, or empty when it is missing, cannot be read or is not
// a regular file.
std::string ReadWholeFile(const std::string& path) {
  std::string text;
  return ReadFileSync(path.c_str(), &text) == 0 ? text : std::string();
}

// The attribute needs a separate declaration, as GCC rejects it on a definition; it makes the
// compiler check arguments against the format.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

int Length(std::string_view text) { return static_cast<int>(text.size()); }

}  // namespace

// The views point into args, which must outlive them. Only the first "--" separates: {"--", "a",
// "--", "b"} gives "a", "--", "b".
std::vector<std::string_view> GetPositionalArgs(
    const std::vector<std::string>& args) {
  std::vector<std::string_view> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") {
      positional.assign(args.begin() + i + 1, args.end());
      break;
    }
  }
  return positional;
}

std::optional<PackageJsonSearch> FindPackageJson(const std::string& directory) {
  struct stat root;
  if (stat("/", &root) != 0) return std::nullopt;
  PackageJsonSearch found;
  for (std::string dir = directory;; dir = Parent(dir)) {
    struct stat st;
    // A folder that cannot be examined ends the search.
    if (stat(dir.c_str(), &st) != 0) break;
    // Comparing device and inode recognises the root however the path is spelled.
    if (st.st_dev == root.st_dev && st.st_ino == root.st_ino) break;
    std::string bin = dir + "/vorn_modules/.bin";
    // Nearer folders are appended first and so win in PATH. Starting in /a/b with the manifest in
    // /a, the prefix can be "/a/b/vorn_modules/.bin:/a/vorn_modules/.bin:".
    if (IsDirectory(bin)) found.path_prefix += bin + ":";
    found.path = dir + "/package.json";
    found.text = ReadWholeFile(found.path);
    // Folders above the project's manifest are not the project's: their
    // .bin folders stay off PATH.
    if (!found.text.empty()) return found;
  }
  return std::nullopt;
}

std::string EscapeShell(std::string_view argument) {
  // Without the quotes an empty argument would vanish from the command line and shift those after
  // it.
  if (argument.empty()) return "''";
  static constexpr std::string_view kSpecial = "\t\n\r \"#$&'()*;<>?\\`|~";
  if (argument.find_first_of(kSpecial) == std::string_view::npos)
    return std::string(argument);
  // A single quote cannot be escaped inside single quotes, so each one closes the string, adds a
  // double-quoted quote and reopens: it's becomes 'it'"'"'s'.
  std::string quoted = "'";
  for (char c : argument) {
    if (c == '\'')
      quoted += "'\"'\"'";
    else
      quoted += c;
  }
  quoted += '\'';
  // Leading pairs of empty quotes add nothing, unless they are all there is.
  size_t start = 0;
  // An argument starting with a quote, such as 'a, first becomes ''"'"'a' and is then cut to
  // "'"'a'.
  while (quoted.compare(start, 2, "''") == 0 && start + 2 < quoted.size())
    start += 2;
  return quoted.substr(start);
}

ProcessRunner::ProcessRunner(
    std::string package_json_path, std::string script_name,
    std::string command, std::string path_prefix,
    const std::vector<std::string_view>& positional_args)
    : package_json_path_(std::move(package_json_path)),
      script_name_(std::move(script_name)),
      path_prefix_(std::move(path_prefix)),
      command_line_(std::move(command)) {
  // The command is shell source and stays unquoted; only the added arguments are escaped, so each
  // reaches the script as one word.
  for (std::string_view argument : positional_args) {
    command_line_ += ' ';
    command_line_ += EscapeShell(argument);
  }
  cwd_ = Parent(package_json_path_);
  SetEnvironmentVariables();
}

void ProcessRunner::SetEnvironmentVariables() {
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string variable = *entry;
    size_t equals = variable.find('=');
    std::string name = variable.substr(0, equals);
    bool is_path = name.size() == 4;
    for (size_t i = 0; is_path && i < 4; ++i)
      is_path = std::toupper(static_cast<unsigned char>(name[i])) == "PATH"[i];
    // The name is matched in any letter case and kept as spelled. The prefix already ends in ':',
    // so it joins the old value directly.
    if (is_path && equals != std::string::npos)
      variable = name + "=" + path_prefix_ + variable.substr(equals + 1);
    env_.push_back(std::move(variable));
  }
  env_.push_back("VORN_RUN_SCRIPT_NAME=" + script_name_);
  env_.push_back("VORN_RUN_PACKAGE_JSON_PATH=" + package_json_path_);
}

int ProcessRunner::Run() {
  // The pointers refer to the strings inside env_, which must not change between here and the
  // spawn.
  for (std::string& variable : env_) env_pointers_.push_back(variable.data());
  env_pointers_.push_back(nullptr);
  static char kShell[] = "/bin/sh";
  static char kDashC[] = "-c";
  arg_pointers_ = {kShell, kDashC, command_line_.data(), nullptr};

  for (int fd = 0; fd < 3; ++fd) {
    stdio_[fd].flags = UV_INHERIT_FD;
    stdio_[fd].data.fd = fd;
  }
  options_.file = kShell;
  options_.args = arg_pointers_.data();
  options_.env = env_pointers_.data();
  options_.cwd = cwd_.c_str();
  options_.stdio = stdio_;
  options_.stdio_count = 3;
  options_.exit_cb = ExitCallback;
  // ExitCallback is static and gets back to this object through data, so it is set before the
  // spawn.
  process_.data = this;

  uv_loop_t* loop = uv_default_loop();
  int err = uv_spawn(loop, &process_, &options_);
  if (err != 0) {
    Print("Error: %s\n", uv::ErrorMessage(err).c_str());
    // A failed spawn still leaves an initialised handle. Running the loop lets the close finish
    // before process_ is destroyed.
    uv_close(reinterpret_cast<uv_handle_t*>(&process_), nullptr);
    uv_run(loop, UV_RUN_DEFAULT);
    return 1;
  }
  uv_run(loop, UV_RUN_DEFAULT);
  return exit_code_;
}

void ProcessRunner::ExitCallback(uv_process_t* handle, int64_t exit_status,
                                 int term_signal) {
  static_cast<ProcessRunner*>(handle->data)->OnExit(exit_status, term_signal);
}

// Closing the handle is what lets uv_run in Run return. Signal 15 gives 143; without a signal, a
// positive status such as 7 gives 1.
void ProcessRunner::OnExit(int64_t exit_status, int term_signal) {
  uv_close(reinterpret_cast<uv_handle_t*>(&process_), nullptr);
  // A script ended by a signal failed; report it the way shells do.
  if (term_signal != 0)
    exit_code_ = 128 + term_signal;
  else
    exit_code_ = exit_status > 0 ? 1 : 0;
}

int RunTask(std::string_view script_name,
            const std::vector<std::string_view>& positional_args) {
  char cwd[4096];
  size_t cwd_size = sizeof(cwd);
  if (uv_cwd(cwd, &cwd_size) != 0) {
    Print("Can't find package.json for directory %s\n", "(unknown)");
    return 1;
  }
  std::optional<PackageJsonSearch> found = FindPackageJson(cwd);
  if (!found) {
    Print("Can't find package.json for directory %s\n", cwd);
    return 1;
  }
  const std::string& path = found->path;

  using namespace simdjson;
  // The parser, the padded text and the document must all outlive the values read below, which
  // point into them.
  ondemand::parser parser;
  std::string_view text = found->text;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // simdjson reads past the end of its input, so the text is copied into a buffer with spare
  // bytes.
  padded_string json(text);
  ondemand::document document;
  ondemand::object root;
  // On-demand parsing checks little up front; errors deeper in the text surface while fields are
  // walked, hence the checks inside the loops.
  if (parser.iterate(json).get(document)) {
    Print("Can't parse %s\n", path.c_str());
    return 1;
  }
  ondemand::json_type root_type;
  if (document.type().get(root_type)) {
    Print("Can't parse %s\n", path.c_str());
    return 1;
  }
  if (root_type != ondemand::json_type::object) {
    Print("Root value unexpected not an object for %s\n\n", path.c_str());
    return 1;
  }
  if (document.get(root)) {
    Print("Can't parse %s\n", path.c_str());
    return 1;
  }

  ondemand::object scripts;
  bool have_scripts = false;
  for (auto field : root) {
    ondemand::raw_json_string key;
    ondemand::value value;
    if (field.key().get(key) || field.value().get(value)) {
      Print("Can't parse %s\n", path.c_str());
      return 1;
    }
    ondemand::json_type type;
    // A "scripts" field that is not an object is passed over, ending in the "Can't find" message.
    // The walk stops at the first match because moving on would advance the document past the
    // object just taken.
    if (key == "scripts" && !value.type().get(type) &&
        type == ondemand::json_type::object && !value.get(scripts)) {
      have_scripts = true;
      break;
    }
  }
  if (!have_scripts) {
    Print("Can't find \"scripts\" field in %s\n", path.c_str());
    return 1;
  }

  // Keys match the name byte for byte as written, escapes and all.
  std::string name(script_name);
  std::string command;
  bool found_script = false;
  for (auto field : scripts) {
    ondemand::raw_json_string key;
    ondemand::value value;
    if (field.key().get(key) || field.value().get(value)) break;
    // The raw key has no terminator; it ends at the first unescaped quote. A backslash skips two
    // bytes, so the \" in a\"b does not end it.
    const char* end = key.raw();
    while (*end != '"') end += (*end == '\\') ? 2 : 1;
    std::string_view raw_key(key.raw(), end - key.raw());
    if (raw_key != name) continue;
    std::string_view decoded;
    if (value.get_string().get(decoded)) {
      Print("Script \"%.*s\" is unexpectedly not a string for %s\n\n",
            Length(name), name.data(), path.c_str());
      return 1;
    }
    command = decoded;
    found_script = true;
    break;
  }
  if (!found_script) {
    Print("Missing script: \"%.*s\" for %s\n\n", Length(name), name.data(),
          path.c_str());
    Print("Available scripts are:\n");
    // The search has consumed the object, and on-demand values are read forward only, so it is
    // rewound before listing. Entries that are not strings are skipped.
    if (!scripts.reset().error()) {
      for (auto field : scripts) {
        std::string_view key, value;
        if (field.unescaped_key().get(key)) break;
        std::string key_copy(key);
        if (field.value().get_string().get(value)) continue;
        Print("  %.*s: %.*s\n", Length(key_copy), key_copy.data(),
              Length(value), value.data());
      }
    }
    return 1;
  }

  ProcessRunner runner(path, name, command, found->path_prefix,
                       positional_args);
  return runner.Run();
}

}  // namespace task_runner
}  // namespace vorn
