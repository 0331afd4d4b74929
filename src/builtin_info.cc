/*
 * Sorts built-in script sources into kinds, gives each kind a printable name and lists the
 * parameters of the kinds that compile to a function. The kind comes from the file name first and
 * then from prefix tests on the id, where the first match wins, so the order of the tests is part
 * of the rules. A new kind needs its test, its name and, if it is a function, its parameter row.
 */
#include "builtin_info.h"

#include <cstdlib>
#include <string_view>

namespace vorn::builtins {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  // The size test must come first: the subtraction is unsigned, so a two-byte name against ".mjs"
  // would wrap to a huge position and compare() would throw.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

BuiltinSourceType GetBuiltinSourceType(const std::string& id,
                                       const std::string& filename) {
  // The file name decides first: an ".mjs" file is a module whatever its id.
  if (EndsWith(filename, ".mjs")) return BuiltinSourceType::kSourceTextModule;
  if (StartsWith(id, "internal/bootstrap/realm"))
    return BuiltinSourceType::kBootstrapRealm;
  // Has to stay below the realm test, as this shorter prefix matches those ids too:
  // "internal/bootstrap/realm" would become kBootstrapScript.
  if (StartsWith(id, "internal/bootstrap/"))
    return BuiltinSourceType::kBootstrapScript;
  if (StartsWith(id, "internal/per_context/"))
    return BuiltinSourceType::kPerContextScript;
  if (StartsWith(id, "internal/main/")) return BuiltinSourceType::kMainScript;
  if (StartsWith(id, "internal/deps/v8/tools/"))
    return BuiltinSourceType::kSourceTextModule;
  return BuiltinSourceType::kFunction;
}

std::string GetBuiltinSourceTypeName(BuiltinSourceType type) {
  switch (type) {
    case BuiltinSourceType::kBootstrapRealm:
      return "kBootstrapRealm";
    case BuiltinSourceType::kBootstrapScript:
      return "kBootstrapScript";
    case BuiltinSourceType::kPerContextScript:
      return "kPerContextScript";
    case BuiltinSourceType::kMainScript:
      return "kMainScript";
    case BuiltinSourceType::kFunction:
      return "kFunction";
    case BuiltinSourceType::kSourceTextModule:
      return "kSourceTextModule";
  }
  // Reached only by a value cast from outside the enumeration.
  std::abort();
}

const BuiltinInfo::ParameterMap BuiltinInfo::parameter_map{
    {BuiltinSourceType::kBootstrapRealm,
     {"process", "getLinkedBinding", "getInternalBinding", "primordials"}},
    {BuiltinSourceType::kBootstrapScript,
     {"process", "require", "internalBinding", "primordials"}},
    {BuiltinSourceType::kPerContextScript,
     {"exports", "primordials", "privateSymbols", "perIsolateSymbols"}},
    {BuiltinSourceType::kMainScript,
     {"process", "require", "internalBinding", "primordials"}},
    {BuiltinSourceType::kFunction,
     {"exports", "require", "module", "process", "internalBinding",
      "primordials"}},
};

}  // namespace vorn::builtins
