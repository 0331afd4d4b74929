// The engine's profilers, in V8's names.
#ifndef V8ADAPTER_V8_PROFILER_H_
#define V8ADAPTER_V8_PROFILER_H_

#include "v8-cpu-profiler.h"

#endif  // V8ADAPTER_V8_PROFILER_H_
