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
                       BuiltinSource{row.id, BuiltinText(row.resource), row.type});
    }
    return map;
  }());
  return table;
}

}  // namespace vorn::builtins
