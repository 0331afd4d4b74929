#include "vorn_shadow_realm.h"

#include "vorn_options.h"

namespace vorn::shadow_realm {

void CheckEngineSupport(const PerIsolateOptions& options,
                        std::vector<std::string>* errors) {
  if (!options.experimental_shadow_realm) return;
  errors->push_back(
      "--experimental-shadow-realm is not supported: the JavaScript engine "
      "of this build has no ShadowRealm");
}

}  // namespace vorn::shadow_realm
