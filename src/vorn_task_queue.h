// The engine's promise-reject hook, installed on every isolate the runtime
// sets up unless the embedder's settings bring their own.
#ifndef SRC_VORN_TASK_QUEUE_H_
#define SRC_VORN_TASK_QUEUE_H_

#include "v8.h"

namespace vorn {

void PromiseRejectCallback(v8::PromiseRejectMessage message);

}  // namespace vorn

#endif  // SRC_VORN_TASK_QUEUE_H_
