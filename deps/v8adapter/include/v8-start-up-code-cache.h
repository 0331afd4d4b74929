// Code caches recorded from a real start (not part of V8's interface).
//
// A built-in's cache made by compiling its text ahead of time carries every
// function of it compiled, and a start instantiates them all, although it
// runs few. A recorded cache carries the functions a start ran compiled
// and the others lazy, with the text compressed inside (a lazy function is
// compiled from it when first called).
//
// Record(sink) starts recording for the whole process: from then on, every
// function compiled from a static source text (kUseStaticSourceText)
// compiles lazily, keeps its text and notes each function compiled later.
// When an isolate that compiled such functions is disposed, the sink gets
// one code cache per resource name, in the order they were compiled; each
// is consumed as a cache of that function (kConsumeCodeCache). Meant for a
// build tool that runs one start and embeds what it recorded.
#ifndef V8ADAPTER_V8_START_UP_CODE_CACHE_H_
#define V8ADAPTER_V8_START_UP_CODE_CACHE_H_

#include <cstddef>
#include <cstdint>

#include "v8-forward.h"

namespace v8 {

class StartUpCodeCache {
 public:
  using Sink = void (*)(const char* resource_name, const uint8_t* data,
                        size_t length);
  static void Record(Sink sink);
  static bool Recording();
};

}  // namespace v8

#endif  // V8ADAPTER_V8_START_UP_CODE_CACHE_H_
