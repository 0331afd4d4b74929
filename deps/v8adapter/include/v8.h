// The engine adapter's whole public interface: V8's embedding API on
// SpiderMonkey. Engine-free: nothing here includes an engine header.
#ifndef V8ADAPTER_V8_H_
#define V8ADAPTER_V8_H_

#include "v8config.h"
#include "v8-forward.h"
#include "v8-maybe.h"
#include "v8-local-handle.h"
#include "v8-weak-callback-info.h"
#include "v8-persistent-handle.h"
#include "v8-data.h"
#include "v8-value.h"
#include "v8-primitive.h"
#include "v8-object.h"
#include "v8-initialization.h"
#include "v8-isolate.h"
#include "v8-context.h"
#include "v8-container.h"
#include "v8-date.h"
#include "v8-regexp.h"
#include "v8-json.h"
#include "v8-external.h"
#include "v8-proxy.h"
#include "v8-platform.h"

#include "v8-array-buffer.h"
#include "v8-exception.h"
#include "v8-fast-api-calls.h"
#include "v8-function-callback.h"
#include "v8-function.h"
#include "v8-heap-profiler.h"
#include "v8-message.h"
#include "v8-microtask-queue.h"
#include "v8-microtask.h"
#include "v8-module.h"
#include "v8-promise.h"
#include "v8-script.h"
#include "v8-template.h"
#include "v8-typed-array.h"
#include "v8-wasm.h"

#endif  // V8ADAPTER_V8_H_
