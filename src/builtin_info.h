#ifndef SRC_BUILTIN_INFO_H_
#define SRC_BUILTIN_INFO_H_

// Kinds of built-in script modules: how each is compiled and which
// parameters its compiled function receives.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace vorn::builtins {

enum class BuiltinSourceType : int32_t {
  kBootstrapRealm = 0,
  kBootstrapScript = 1,
  kPerContextScript = 2,
  kMainScript = 3,
  kFunction = 4,
  kSourceTextModule = 5,
};

// The kind of a source from its module id and the name of the file it came
// from (empty when it has none). The compiled-in table stores the kind this
// gave at build time; at run time only sources added from files use it.
BuiltinSourceType GetBuiltinSourceType(const std::string& id,
                                       const std::string& filename);

// "kBootstrapRealm" ... "kSourceTextModule"; aborts for any other value.
std::string GetBuiltinSourceTypeName(BuiltinSourceType type);

class BuiltinInfo {
 public:
  using ParameterMap =
      std::unordered_map<BuiltinSourceType, std::vector<std::string>>;
  // Parameter names of the compiled function, in call order, for every kind
  // compiled as a function. Source-text modules have no entry.
  static const ParameterMap parameter_map;
};

}  // namespace vorn::builtins

#endif  // SRC_BUILTIN_INFO_H_
