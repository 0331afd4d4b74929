// What --help and --completion-bash print, both built from the option table:
// the options a user is meant to type, each once, with its short spellings.

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vorn_options.h"

namespace vorn {
namespace options_parser {
namespace {

struct HelpRow {
  std::vector<std::string> names;  // short spellings first, then the option
  std::string value;               // "=...", "[=[host:]port]" or empty
  std::string help;
};

// The options with a help text; the others (internal flags, aliases kept
// for old command lines, spellings the runtime adds itself) are not for
// users and are listed nowhere. Sorted by the long name, dashes ignored.
std::vector<HelpRow> OptionRows() {
  const PerProcessOptionsParser& parser = PerProcessParser();
  const auto& options = parser.options();
  // Short spellings that stand for exactly one option are shown beside it.
  std::map<std::string, std::set<std::string>> spellings;
  for (const auto& [alias, expansion] : parser.aliases()) {
    if (expansion.size() != 1 || alias.find(' ') != std::string::npos ||
        alias.back() == '=')
      continue;
    if (options.count(expansion[0]) == 0) continue;
    spellings[expansion[0]].insert(alias);
  }

  std::vector<HelpRow> rows;
  for (const auto& [name, info] : options) {
    if (info.help_text.empty() || name[0] == '[') continue;
    HelpRow row;
    // A switch that is on by default is documented by its negation; its
    // other spellings turn it on, so they do not stand beside that.
    if (info.type == kBoolean && info.default_is_true) {
      row.names.push_back("--no-" + name.substr(2));
    } else {
      for (const std::string& alias : spellings[name])
        row.names.push_back(alias);
      row.names.push_back(name);
    }
    switch (info.type) {
      case kInteger:
      case kUInteger:
      case kString:
      case kStringList:
        row.value = "=...";
        break;
      case kHostPort:
        row.value = "[=[host:]port]";
        break;
      default:
        break;
    }
    row.help = info.help_text;
    rows.push_back(std::move(row));
  }
  auto sort_key = [](const HelpRow& row) {
    std::string key = row.names.back();
    key.erase(0, key.find_first_not_of('-'));
    return key;
  };
  std::sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
    return sort_key(a) < sort_key(b);
  });
  return rows;
}

std::string LeftColumn(const HelpRow& row) {
  std::string left;
  for (const std::string& name : row.names) {
    if (!left.empty()) left += ", ";
    left += name;
  }
  return left + row.value;
}

// `text` broken at spaces into lines of at most `width` characters (a
// word longer than that stands alone on its line).
std::vector<std::string> Wrap(const std::string& text, size_t width) {
  std::vector<std::string> lines;
  std::string line;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(start, end - start);
    start = end + 1;
    if (word.empty()) continue;
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(std::move(line));
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty() || lines.empty()) lines.push_back(std::move(line));
  return lines;
}

// Rows of two columns: names on the left, each description wrapped in a
// column of its own. A name too long for the left column stands on a line
// of its own, its description below it in the description column.
void AppendRows(std::string* out,
                const std::vector<std::pair<std::string, std::string>>& rows,
                size_t name_width, size_t columns) {
  const size_t indent = 2 + name_width + 2;
  // A description column narrower than this is no easier to read than one
  // that runs past the terminal's edge.
  const size_t text_width =
      std::max<size_t>(columns > indent ? columns - indent : 0, 24);
  const std::string padding(indent, ' ');
  for (const auto& [left, help] : rows) {
    std::vector<std::string> lines = Wrap(help, text_width);
    *out += "  " + left;
    if (left.size() > name_width)
      *out += "\n" + padding;
    else
      *out += std::string(name_width - left.size() + 2, ' ');
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) *out += padding;
      *out += lines[i] + "\n";
    }
  }
}

}  // namespace

size_t StandardOutputColumns() {
  winsize size{};
  if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 &&
      size.ws_col > 0)
    return size.ws_col;
  return 80;
}

std::vector<std::string> GetHelpOptionNames() {
  std::vector<std::string> names;
  for (const HelpRow& row : OptionRows())
    names.insert(names.end(), row.names.begin(), row.names.end());
  return names;
}

std::string GetHelpText(size_t columns) {
  std::vector<std::pair<std::string, std::string>> options;
  options.emplace_back("-",
                       "script read from stdin (default if no file name is "
                       "provided, interactive mode if a tty)");
  options.emplace_back("--", "indicate the end of vorn options");
  for (const HelpRow& row : OptionRows())
    options.emplace_back(LeftColumn(row), row.help);
  const std::vector<std::pair<std::string, std::string>> variables = {
      {"VORN_OPTIONS",
       "set command-line options; arguments from the command line are "
       "applied afterwards"},
      {"VORN_PENDING_DEPRECATION",
       "set to 1 to emit pending deprecation warnings"},
      {"VORN_PRESERVE_SYMLINKS",
       "set to 1 to preserve symbolic links when resolving"},
      {"VORN_PRESERVE_SYMLINKS_MAIN",
       "set to 1 to preserve symbolic links for the main module"},
      {"VORN_REDIRECT_WARNINGS",
       "write warnings to this file instead of stderr"},
      {"VORN_USE_ENV_PROXY",
       "set to 1 to take proxy settings from the environment"},
      {"VORN_USE_SYSTEM_CA", "set to 1 to use the system's CA store"},
  };

  // The name column fits the usual names; the few longer ones stand on
  // lines of their own rather than push every description to the right.
  size_t name_width = 0;
  for (const auto& rows : {options, variables}) {
    for (const auto& row : rows)
      name_width = std::max(name_width, row.first.size());
  }
  name_width = std::min<size_t>(name_width, std::max<size_t>(columns / 3, 16));

  std::string out =
      "Usage: vorn [options] [ script.js ] [arguments]\n"
      "       vorn --run <task> [arguments]\n"
      "\n"
      "Options:\n";
  AppendRows(&out, options, name_width, columns);
  out += "\nEnvironment variables:\n";
  AppendRows(&out, variables, name_width, columns);
  return out;
}

std::string GetBashCompletion() {
  // Offers what --help lists, and nothing else.
  std::string words;
  for (const std::string& name : GetHelpOptionNames()) {
    if (!words.empty()) words += ' ';
    words += name;
  }
  return "_vorn_complete() {\n"
         "  local cur_word options\n"
         "  cur_word=\"${COMP_WORDS[COMP_CWORD]}\"\n"
         "  if [[ \"${cur_word}\" == -* ]] ; then\n"
         "    COMPREPLY=( $(compgen -W '" +
         words +
         "' -- \"${cur_word}\") )\n"
         "    return 0\n"
         "  else\n"
         "    COMPREPLY=( $(compgen -f \"${cur_word}\") )\n"
         "    return 0\n"
         "  fi\n"
         "}\n"
         "complete -o filenames -o nospace -o bashdefault -F _vorn_complete "
         "vorn vorn_g";
}

}  // namespace options_parser
}  // namespace vorn
