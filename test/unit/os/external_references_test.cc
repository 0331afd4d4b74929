// The options, os and types bindings list every callback they install (and
// the fast-call variants) for start-up snapshots.

#include <gtest/gtest.h>

#include "vorn_external_reference.h"
#include "vorn_os.h"
#include "vorn_types.h"

namespace vorn::options_parser {
void RegisterExternalReferences(ExternalReferenceRegistry* registry);
}

namespace {

// Entries a registration adds on top of the full registry.
size_t EntriesOf(void (*registration)(vorn::ExternalReferenceRegistry*)) {
  vorn::ExternalReferenceRegistry full;
  vorn::ExternalReferenceRegistry extended;
  registration(&extended);
  return extended.external_references().size() -
         full.external_references().size();
}

TEST(ExternalReferencesTest, EveryCallbackIsListed) {
  // 26 predicates: the slow callback, then the fast call's two entries.
  EXPECT_EQ(26u * 3, EntriesOf(vorn::RegisterTypesExternalReferences));
  // 13 callbacks and 3 fast calls.
  EXPECT_EQ(13u + 3 * 2, EntriesOf(vorn::os::RegisterExternalReferences));
  EXPECT_EQ(7u, EntriesOf(vorn::options_parser::RegisterExternalReferences));
}

}  // namespace
