#include "vorn_engine_flags.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace vorn {

const std::vector<EngineFlagRule>& EngineFlagRules() {
  using K = EngineFlagKind;
  static const std::vector<EngineFlagRule> rules = {
      // Engine options of the option table.
      {"--expose-gc", K::kForward, "--expose-gc", false},
      {"--jitless", K::kForward, "--jitless", false},
      {"--max-old-space-size", K::kForward, "--max-old-space-size", true,
       "a whole number of MiB"},
      // The engine has a single heap limit; the whole-heap size maps to it.
      {"--max-heap-size", K::kForward, "--max-old-space-size", true,
       "a whole number of MiB"},
      {"--abort-on-uncaught-exception", K::kForward,
       "--abort-on-uncaught-exception", false},
      {"--stack-trace-limit", K::kForward, "--stack-trace-limit", true,
       "a whole number of frames"},
      {"--disallow-code-generation-from-strings", K::kForward,
       "--disallow-code-generation-from-strings", false},
      {"--max-semi-space-size", K::kForward, "--max-semi-space-size", true,
       "a whole number of MiB"},
      {"--interpreted-frames-native-stack", K::kIgnore, nullptr, false},
      {"--perf-basic-prof", K::kIgnore, nullptr, false},
      {"--perf-basic-prof-only-functions", K::kIgnore, nullptr, false},
      {"--perf-prof", K::kIgnore, nullptr, false},
      {"--perf-prof-unwinding-info", K::kIgnore, nullptr, false},
      {"--enable-etw-stack-walking", K::kIgnore, nullptr, false},
      // Start-up itself answers it with the runtime's tick log.
      {"--prof", K::kIgnore, nullptr, false},
      // The runtime builds ShadowRealm itself (--experimental-shadow-realm).
      {"--harmony-shadow-realm", K::kRuntime, nullptr, false},
      // Not in the option table but understood by the engine adapter.
      {"--stack-size", K::kForward, "--stack-size", true,
       "a whole number of KiB"},
      // Flags start-up itself gives the engine; the features they select
      // are the engine's defaults or have no counterpart.
      {"--harmony-import-attributes", K::kIgnore, nullptr, false},
      {"--js-source-phase-imports", K::kIgnore, nullptr, false},
      {"--freeze-flags-after-init", K::kIgnore, nullptr, false},
      {"--rehash-snapshot", K::kIgnore, nullptr, false},
      {"--predictable", K::kIgnore, nullptr, false},
      {"--random-seed", K::kIgnore, nullptr, false},
  };
  return rules;
}

namespace {

const EngineFlagRule* FindRule(std::string_view name) {
  for (const EngineFlagRule& rule : EngineFlagRules()) {
    if (name == rule.name) return &rule;
  }
  return nullptr;
}

// Edit distance with adjacent transpositions: "--inpsect" is one edit from
// "--inspect".
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1,
                                     std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); i++) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); j++) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); i++) {
    for (size_t j = 1; j <= b.size(); j++) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] =
          std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// The one option name nearest to `name`, when it is near enough to be
// what was meant: about one edit in four characters.
std::string NearestName(const std::string& name,
                        const std::vector<std::string>& known) {
  const size_t allowed = std::max<size_t>(1, (name.size() - 2) / 4);
  std::string best;
  size_t best_distance = allowed + 1;
  bool tie = false;
  auto consider = [&](const std::string& candidate) {
    if (!candidate.starts_with("--") || candidate == name) return;
    const size_t distance = EditDistance(name, candidate);
    if (distance < best_distance) {
      best = candidate;
      best_distance = distance;
      tie = false;
    } else if (distance == best_distance && candidate != best) {
      tie = true;
    }
  };
  for (const std::string& candidate : known) consider(candidate);
  for (const EngineFlagRule& rule : EngineFlagRules()) {
    if (rule.kind == EngineFlagKind::kForward) consider(rule.name);
  }
  return tie ? std::string() : best;
}

}  // namespace

std::string RejectionMessage(const std::string& arg,
                             const std::vector<std::string>& known) {
  std::string message = "bad option: " + arg;
  const size_t equals = arg.find('=');
  std::string name = arg.substr(0, equals);
  const bool has_value = equals != std::string::npos;
  std::replace(name.begin(), name.end(), '_', '-');
  bool negated = false;
  if (name.starts_with("--no-")) {
    name.erase(2, 3);
    negated = true;
  }
  const EngineFlagRule* rule =
      name.starts_with("--") ? FindRule(name) : nullptr;
  if (rule != nullptr && rule->kind == EngineFlagKind::kForward) {
    if (rule->takes_value && negated)
      return message + " (" + name + " takes a value and cannot be negated)";
    if (rule->takes_value) {
      return message + " (the value must be " +
             (rule->value_text != nullptr ? rule->value_text
                                          : "a whole number") +
             ", as in " + name + "=" +
             (name == "--stack-trace-limit" ? "50" : "4096") + ")";
    }
    if (has_value) return message + " (" + name + " takes no value)";
  }
  if (rule != nullptr && rule->kind == EngineFlagKind::kUnsupported)
    return message + " (not supported by this runtime)";
  if (rule == nullptr && arg.starts_with("--")) {
    std::string lookup = arg.substr(0, equals);
    std::string nearest = NearestName(lookup, known);
    if (!nearest.empty()) return message + " (did you mean " + nearest + "?)";
  }
  return message;
}

EngineFlagTranslation TranslateEngineFlags(
    const std::vector<std::string>& v8_args) {
  EngineFlagTranslation result;
  // Switches in first-seen order with their last state.
  std::vector<std::pair<std::string, bool>> switches;
  std::vector<std::string> valued;

  for (size_t i = 1; i < v8_args.size(); i++) {
    const std::string& arg = v8_args[i];
    size_t equals = arg.find('=');
    std::string name = arg.substr(0, equals);
    const bool has_value = equals != std::string::npos;
    const std::string value = has_value ? arg.substr(equals + 1) : "";
    // The engine's spelling treats '_' and '-' alike.
    std::replace(name.begin(), name.end(), '_', '-');
    bool negated = false;
    if (name.starts_with("--no-")) {
      name.erase(2, 3);
      negated = true;
    }

    const EngineFlagRule* rule = name.starts_with("--") ? FindRule(name)
                                                       : nullptr;
    if (rule == nullptr) {
      result.rejected.push_back(arg);
      continue;
    }
    switch (rule->kind) {
      case EngineFlagKind::kForward:
        if (rule->takes_value) {
          // Sizes only: digits, so no value can smuggle in another flag.
          if (negated || value.empty() ||
              value.find_first_not_of("0123456789") != std::string::npos) {
            result.rejected.push_back(arg);
          } else {
            valued.push_back(std::string(rule->engine_name) + "=" + value);
          }
        } else {
          if (has_value) {
            result.rejected.push_back(arg);
            break;
          }
          auto it = std::find_if(
              switches.begin(), switches.end(),
              [&](const auto& entry) { return entry.first == rule->engine_name; });
          if (it == switches.end()) {
            switches.emplace_back(rule->engine_name, !negated);
          } else {
            it->second = !negated;
          }
        }
        break;
      case EngineFlagKind::kRuntime:
      case EngineFlagKind::kIgnore:
        break;
      case EngineFlagKind::kUnsupported:
        if (!negated) result.rejected.push_back(arg);
        break;
    }
  }

  for (const auto& [name, on] : switches) {
    if (!on) continue;
    if (!result.engine_flags.empty()) result.engine_flags += ' ';
    result.engine_flags += name;
  }
  for (const std::string& flag : valued) {
    if (!result.engine_flags.empty()) result.engine_flags += ' ';
    result.engine_flags += flag;
  }
  return result;
}

}  // namespace vorn
