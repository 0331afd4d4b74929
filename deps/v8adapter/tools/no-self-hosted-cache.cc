// The adapter without an embedded self-hosted code cache or prelude cache:
// the build tool that makes them links this one (each isolate then compiles, and the
// first one's result is kept for the others).
#include <cstddef>
#include <cstdint>

namespace v8::internal {

void EmbeddedSelfHostedCodeCache(const uint8_t** data, size_t* length) {
  *data = nullptr;
  *length = 0;
}

void EmbeddedPreludeCodeCache(const uint8_t** data, size_t* length) {
  *data = nullptr;
  *length = 0;
}

}  // namespace v8::internal
