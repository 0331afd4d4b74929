// Shadow realms are built by the runtime itself: asking for them is no
// longer a command-line error.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn_options.h"

namespace vorn {
namespace {

TEST(ShadowRealmTest, OptionIsAccepted) {
  PerIsolateOptions options;
  options.experimental_shadow_realm = true;
  std::vector<std::string> errors;
  std::vector<std::string> argv;
  options.CheckOptions(&errors, &argv);
  EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
}  // namespace vorn
