// Microtask policy and callback types.
#ifndef V8ADAPTER_V8_MICROTASK_H_
#define V8ADAPTER_V8_MICROTASK_H_

#include "v8-forward.h"

namespace v8 {

// Only kExplicit is honoured: the engine never drains its job queue by
// itself, so queues run when the embedder asks for a checkpoint. kScoped and
// kAuto are accepted and behave as kExplicit.
enum class MicrotasksPolicy { kExplicit, kScoped, kAuto };

using MicrotasksCompletedCallbackWithData = void (*)(Isolate*, void*);
using MicrotaskCallback = void (*)(void* data);

}  // namespace v8

#endif  // V8ADAPTER_V8_MICROTASK_H_
