// The handle arena and its tracing.
#include "internal.h"

namespace v8::internal {

void HandleArena::Grow() {
  chunks.emplace_back(new JS::Value[kHandleChunkSize]);
  capacity += kHandleChunkSize;
}

void HandleArena::trace(JSTracer* trc) {
  size_t remaining = top;
  for (auto& chunk : chunks) {
    if (remaining == 0) break;
    size_t count = remaining < kHandleChunkSize ? remaining : kHandleChunkSize;
    JS::Value* values = chunk.get();
    for (size_t i = 0; i < count; ++i) JS::TraceRoot(trc, &values[i], "local handle");
    remaining -= count;
  }
}

}  // namespace v8::internal
