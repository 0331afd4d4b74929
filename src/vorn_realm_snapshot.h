// A principal realm's record in the start-up snapshot container. The
// engine restores no contexts, so the record is only carried: realms are
// always bootstrapped afresh.
#ifndef SRC_VORN_REALM_SNAPSHOT_H_
#define SRC_VORN_REALM_SNAPSHOT_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "env.h"

namespace vorn {

struct RealmSerializeInfo {
  // Built-ins compiled without a code cache, in ascending byte order.
  std::vector<std::string> builtins;
  // The per-realm values that were set, by ascending value id.
  std::vector<PropInfo> persistent_values;
  // Snapshotable native objects whose script wrapper was stored.
  std::vector<PropInfo> native_objects;
  // Where the realm's context itself was stored.
  uint64_t context = 0;
};

inline std::ostream& operator<<(std::ostream& output,
                                const RealmSerializeInfo& info) {
  output << "{\n// builtins\n{\n";
  for (const std::string& id : info.builtins) output << "  \"" << id << "\",\n";
  output << "},\n// persistent_values\n" << info.persistent_values
         << ",\n// native_objects\n" << info.native_objects
         << ",\n// context\n" << info.context << ",\n}";
  return output;
}

}  // namespace vorn

#endif  // SRC_VORN_REALM_SNAPSHOT_H_
