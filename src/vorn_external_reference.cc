/*
 * Gathers callback addresses in a fixed order when the registry is constructed and hands them out
 * as one null-terminated vector. Reading that vector closes the registry: a later Register fails
 * its check.
 */
#include "vorn_external_reference.h"

#include "base_object.h"
#include "util.h"

namespace vorn {

ExternalReferenceRegistry::ExternalReferenceRegistry() {
  // Shared by every lazily initialised class template: always first.
  Register(BaseObject::LazilyInitializedJSTemplateConstructor);
// A weak function that no binding defines has a null address, so it is tested before the call.
#define V(modname)                                                   \
  if (_register_external_reference_##modname != nullptr)             \
    _register_external_reference_##modname(this);
  EXTERNAL_REFERENCE_BINDING_LIST(V)
#undef V
}

const std::vector<intptr_t>& ExternalReferenceRegistry::external_references() {
  if (!is_finalized_) {
    external_references_.push_back(reinterpret_cast<intptr_t>(nullptr));
    is_finalized_ = true;
  }
  return external_references_;
}

}  // namespace vorn
