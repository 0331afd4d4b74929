#include "builtin_source_table.h"

#include <utility>

namespace vorn::builtins {

const BuiltinSourceTable& GlobalSourceMap() {
  static const BuiltinSourceTable table([] {
    BuiltinSourceMap map;
    // The generated rows carry no duplicates; should one appear, the first
    // row wins, as map insertion keeps the present entry.
    for (const GeneratedBuiltin& row : GeneratedBuiltins()) {
      map.emplace_hint(map.end(), row.id,
                       BuiltinSource{row.id, BuiltinText(row.resource),
                                     row.type, row.placeholder});
    }
    return map;
  }());
  return table;
}

bool TextIsPlaceholder(std::string_view text) {
  static constexpr std::string_view kMarker =
      "Placeholder until this module is written";
  static constexpr size_t kHead = 512;
  return text.substr(0, kHead).find(kMarker) != std::string_view::npos;
}

}  // namespace vorn::builtins
