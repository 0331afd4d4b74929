/*
 * Collects environment file paths from the command line and parses such files into a map of keys
 * and values. ParsePath reads a file and hands its text to ParseContent, which consumes it from
 * the front through a shrinking view and stores entries in store_. Since store_ is not cleared
 * between calls, files parsed later override earlier ones. AssignVornOptionsIfAvailable then picks
 * VORN_OPTIONS out of the result, so it has to run after parsing.
 */
#include "vorn_dotenv.h"

#include <fcntl.h>
#include <uv.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "vorn_options.h"
#include "vorn_settings_file.h"

namespace vorn {

namespace per_process {
Dotenv dotenv_file;
}  // namespace per_process

// Newlines count as blanks, so trimming the remaining text also skips empty lines. The result is a
// view into the input and must not outlive it.
std::string_view trim_spaces(std::string_view input) {
  const char* kBlank = " \t\n";
  size_t start = input.find_first_not_of(kBlank);
  if (start == std::string_view::npos) return {};
  size_t end = input.find_last_not_of(kBlank);
  return input.substr(start, end - start + 1);
}

std::vector<Dotenv::env_file_data> Dotenv::GetDataFromArgs(
    const std::vector<std::string>& args) {
  const std::string_view kEnvFile = "--env-file";
  const std::string_view kEnvFileIfExists = "--env-file-if-exists";
  // The script's own arguments are searched too, up to a "--".
  const size_t end = args.size();

  std::vector<env_file_data> env_files;
  for (size_t i = 1; i < end; i++) {
    const std::string& arg = args[i];
    if (arg == "--") break;
    bool exact = arg == kEnvFile || arg == kEnvFileIfExists;
    bool with_value = arg.starts_with("--env-file=") ||
                      arg.starts_with("--env-file-if-exists=");
    if (!exact && !with_value) continue;

    if (with_value) {
      size_t equals = arg.find('=');
      // Cuts at the first "=", so "--env-file=a=b" gives the path "a=b". The second member is true
      // only for the if-exists flag.
      env_files.push_back(
          {arg.substr(equals + 1),
           std::string_view(arg).substr(0, equals).starts_with(
               kEnvFileIfExists)});
      continue;
    }
    // A flag that is the last argument has no path and is ignored.
    if (i + 1 >= end) break;
    // The path argument itself is examined next, like any other.
    env_files.push_back({args[i + 1], arg == kEnvFileIfExists});
  }
  return env_files;
}

namespace {
// Copies both views, which point into ParseContent's local buffer. A repeated key takes the later
// value.
void StoreEntry(std::map<std::string, std::string>* store,
                std::string_view key, std::string_view value) {
  store->insert_or_assign(std::string(key), std::string(value));
}
}  // namespace

void Dotenv::ParseContent(std::string_view input) {
  // Windows line ends: carriage returns go, wherever they stand.
  std::string lines(input);
  lines.erase(std::remove(lines.begin(), lines.end(), '\r'), lines.end());

  std::string_view content = trim_spaces(lines);
  while (!content.empty()) {
    // A comment or blank line; "#" counts only as the first character here.
    if (content.front() == '\n' || content.front() == '#') {
      size_t newline = content.find('\n');
      if (newline == std::string_view::npos) break;
      content.remove_prefix(newline + 1);
      continue;
    }

    size_t equal_or_newline = content.find_first_of("=\n");
    if (equal_or_newline == std::string_view::npos) break;
    if (content[equal_or_newline] == '\n') {
      // A line without "=" is skipped.
      content.remove_prefix(equal_or_newline + 1);
      content = trim_spaces(content);
      continue;
    }

    std::string_view key = trim_spaces(content.substr(0, equal_or_newline));
    content.remove_prefix(equal_or_newline + 1);

    // Tested before the trim below, which would skip the newline and take the next line as the
    // value. In "A=\nB=1", A becomes empty and the newline left in front is consumed as a blank
    // line.
    if (content.empty() || content.front() == '\n') {
      StoreEntry(&store_, key, "");
      continue;
    }

    content = trim_spaces(content);
    if (key.empty()) continue;  // read the value text again as a line

    if (key.starts_with("export ")) {
      key.remove_prefix(7);
      key = trim_spaces(key);
    }

    if (content.empty()) {
      StoreEntry(&store_, key, "");
      break;
    }

    const char first = content.front();
    if (first == '"' || first == '\'' || first == '`') {
      // The search covers the remaining lines as well, so a quoted value may span several of them.
      size_t closing = content.find(first, 1);
      if (closing != std::string_view::npos) {
        std::string_view raw = content.substr(1, closing - 1);
        std::string value;
        value.reserve(raw.size());
        for (size_t i = 0; i < raw.size(); i++) {
          // The only escape: backslash-n in double quotes.
          if (first == '"' && raw[i] == '\\' && i + 1 < raw.size() &&
              raw[i + 1] == 'n') {
            value += '\n';
            i++;
          } else {
            value += raw[i];
          }
        }
        StoreEntry(&store_, key, value);
        // Whatever follows the closing quote on its line is dropped, such as a trailing comment.
        size_t newline = content.find('\n', closing + 1);
        if (newline == std::string_view::npos) break;
        content.remove_prefix(newline + 1);
        continue;
      }
      // No closing quote: the quote is part of a one-line value.
      size_t newline = content.find('\n');
      if (newline == std::string_view::npos) {
        StoreEntry(&store_, key, content);
        break;
      }
      StoreEntry(&store_, key, content.substr(0, newline));
      content = trim_spaces(content.substr(newline + 1));
      continue;
    }

    size_t newline = content.find('\n');
    std::string_view value = content.substr(0, newline);
    // In an unquoted value "#" starts a comment even without a space before it: "A=b#c" stores
    // "b". Quotes are needed to keep it.
    size_t hash = value.find('#');
    if (hash != std::string_view::npos) value = value.substr(0, hash);
    StoreEntry(&store_, key, trim_spaces(value));
    if (newline == std::string_view::npos) break;
    content = trim_spaces(content.substr(newline + 1));
  }
}

Dotenv::ParseResult Dotenv::ParsePath(const std::string& path) {
  std::string text;
  read_error_ = ReadSettingsFile(path.c_str(), &text);
  // Errors in finding or opening the path are kept apart from other read failures, which count as
  // invalid content. Parsing itself reports no errors, so text that was read is valid whatever it
  // holds.
  switch (read_error_) {
    case 0:
      ParseContent(text);
      return ParseResult::kValid;
    case UV_ENOENT:
    case UV_EACCES:
    case UV_ENOTDIR:
    case UV_ELOOP:
    case UV_ENAMETOOLONG:
    case UV_EPERM:
      return ParseResult::kFileError;
    default:
      return ParseResult::kInvalidContent;
  }
}

// Replaces what text held instead of appending to it, and leaves it untouched when the key is
// absent.
void Dotenv::AssignVornOptionsIfAvailable(std::string* text) const {
  auto it = store_.find("VORN_OPTIONS");
  if (it != store_.end()) *text = " " + it->second;
}

}  // namespace vorn
