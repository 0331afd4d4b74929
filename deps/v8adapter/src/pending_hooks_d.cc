// Placeholder for a hook the microtask part implements.
// Its owner deletes this file when the real definition lands.
#include "internal.h"

namespace v8::internal {

void InstallJobQueue(IsolateImpl* isolate) {}

}  // namespace v8::internal
