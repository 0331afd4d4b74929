// The adapter without an embedded self-hosted code cache: the build tool
// that makes the cache links this one (each isolate then compiles, and the
// first one's result is kept for the others).
#include <cstddef>
#include <cstdint>

namespace v8::internal {

void EmbeddedSelfHostedCodeCache(const uint8_t** data, size_t* length) {
  *data = nullptr;
  *length = 0;
}

}  // namespace v8::internal
