// Placeholder for a hook the functions-and-templates part implements.
// Its owner deletes this file when the real definition lands.
#include "internal.h"

namespace v8::internal {

bool ApplyGlobalTemplate(JSContext* cx, Local<ObjectTemplate> global_template,
                         JS::HandleObject global) {
  return true;
}

}  // namespace v8::internal
