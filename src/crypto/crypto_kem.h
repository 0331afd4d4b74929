// Key encapsulation jobs: a fresh shared secret and the ciphertext that
// carries it from a public key, and the secret back from a private key and
// that ciphertext.
#ifndef SRC_CRYPTO_CRYPTO_KEM_H_
#define SRC_CRYPTO_CRYPTO_KEM_H_

#include "crypto/crypto_keys.h"
#include "crypto/crypto_util.h"

namespace vorn::crypto {

struct KEMConfiguration {
  KeyObjectData key;
  ByteSource ciphertext;  // decapsulation only
};

struct KEMDecapsulateTraits {
  using Config = KEMConfiguration;
  static constexpr const char* kJobName = "KEMDecapsulateJob";
  static constexpr AsyncWrap::ProviderType kProvider =
      AsyncWrap::PROVIDER_DERIVEBITSREQUEST;
  static v8::Maybe<void> AdditionalConfig(
      CryptoJobMode mode, const v8::FunctionCallbackInfo<v8::Value>& args,
      unsigned int offset, KEMConfiguration* config);
  static bool DeriveBits(Environment* env, const KEMConfiguration& config,
                         ByteSource* out, CryptoJobMode mode,
                         CryptoErrorStore* errors);
  static v8::MaybeLocal<v8::Value> EncodeOutput(Environment* env,
                                                const KEMConfiguration& config,
                                                ByteSource* out);
};

namespace KEM {
void Initialize(Environment* env, v8::Local<v8::Object> target);
void RegisterExternalReferences(ExternalReferenceRegistry* registry);
}  // namespace KEM

}  // namespace vorn::crypto

#endif  // SRC_CRYPTO_CRYPTO_KEM_H_
