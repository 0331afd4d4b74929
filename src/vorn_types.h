#ifndef SRC_VORN_TYPES_H_
#define SRC_VORN_TYPES_H_

// The internal binding "types": value-kind predicates answered by the
// engine's own type tests, exact and free of side effects.

#include "v8.h"

namespace vorn {

class ExternalReferenceRegistry;

void RegisterTypesExternalReferences(ExternalReferenceRegistry* registry);
void InitializeTypes(v8::Local<v8::Object> target, v8::Local<v8::Value> unused,
                     v8::Local<v8::Context> context, void* priv);

}  // namespace vorn

#endif  // SRC_VORN_TYPES_H_
