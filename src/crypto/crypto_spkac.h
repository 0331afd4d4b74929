// The crypto binding's SPKAC functions.
#ifndef SRC_CRYPTO_CRYPTO_SPKAC_H_
#define SRC_CRYPTO_CRYPTO_SPKAC_H_

#include "v8.h"

namespace vorn {
class Environment;
class ExternalReferenceRegistry;

namespace crypto {

struct SPKAC {
  static void Initialize(Environment* env, v8::Local<v8::Object> target);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);
};

}  // namespace crypto
}  // namespace vorn

#endif  // SRC_CRYPTO_CRYPTO_SPKAC_H_
