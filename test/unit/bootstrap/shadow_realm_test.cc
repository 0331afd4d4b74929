// Asking for shadow realms is a command-line error in this build: the
// engine has none, and scripts must not start believing it has.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn_options.h"
#include "vorn_shadow_realm.h"

namespace vorn {
namespace {

TEST(ShadowRealmTest, OptionIsRefusedWithAClearMessage) {
  PerIsolateOptions options;
  std::vector<std::string> errors;
  shadow_realm::CheckEngineSupport(options, &errors);
  EXPECT_TRUE(errors.empty());

  options.experimental_shadow_realm = true;
  shadow_realm::CheckEngineSupport(options, &errors);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0],
            "--experimental-shadow-realm is not supported: the JavaScript "
            "engine of this build has no ShadowRealm");
}

}  // namespace
}  // namespace vorn
