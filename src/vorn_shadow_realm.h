// Shadow realms. The engine of this build has no ShadowRealm, so no
// shadow realm can be created; asking for them is a command-line error.
#ifndef SRC_VORN_SHADOW_REALM_H_
#define SRC_VORN_SHADOW_REALM_H_

#include <string>
#include <vector>

namespace vorn {

class PerIsolateOptions;

namespace shadow_realm {

// Adds the error for --experimental-shadow-realm (or --harmony-shadow-realm,
// which implies it): start-up then ends with the invalid-argument code
// instead of running scripts that would find no ShadowRealm.
void CheckEngineSupport(const PerIsolateOptions& options,
                        std::vector<std::string>* errors);

}  // namespace shadow_realm
}  // namespace vorn

#endif  // SRC_VORN_SHADOW_REALM_H_
