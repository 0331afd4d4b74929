// The engine's self-hosted code cache (not part of V8's interface).
//
// The engine writes part of its own built-ins in script and compiles that
// code for every isolate: about 20 ms, more than the rest of start-up. The
// compiled form can be stored and decoded instead (a few ms). The adapter
// keeps one such cache per process: the one the executable carries (made at
// build time), else the one the first isolate of the process produced.
// Bytes made by another engine build, or damaged, are never decoded: the
// isolate then compiles its self-hosted code as if there were no cache.
#ifndef V8ADAPTER_V8_SELF_HOSTED_CACHE_H_
#define V8ADAPTER_V8_SELF_HOSTED_CACHE_H_

#include <cstddef>
#include <cstdint>

#include "v8-forward.h"

namespace v8 {

class SelfHostedCodeCache {
 public:
  // Where an isolate's self-hosted code came from.
  enum class Origin {
    kCompiled,       // compiled from the engine's own text
    kCache,          // decoded from a cache
    kParentRuntime,  // shared with the main isolate (isolates on other threads)
  };

  struct Bytes {
    const uint8_t* data = nullptr;
    size_t length = 0;
  };

  // The bytes the next isolate would try: those given to Set, else the
  // embedded ones when they fit this engine, else the cache an earlier
  // isolate of this process produced. Empty until there is one. The bytes
  // stay valid for the life of the process.
  static Bytes Current();

  // Makes later isolates start from `data` (empty: compile, no cache). The
  // bytes must stay alive and unchanged until V8::Dispose.
  static void Set(const uint8_t* data, size_t length);
  // Undoes Set.
  static void Reset();

  static Origin OriginOf(Isolate* isolate);

  // The adapter's language prelude (run in every new context) is cached the
  // same way: these are the bytes made by the first context of this
  // process that had to compile it, else the embedded ones (not checked
  // here). Empty when neither exists.
  static Bytes PreludeCurrent();
};

}  // namespace v8

#endif  // V8ADAPTER_V8_SELF_HOSTED_CACHE_H_
