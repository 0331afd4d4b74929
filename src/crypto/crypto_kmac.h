// KMAC128 and KMAC256 (NIST SP 800-185) tags for Web Crypto's sign and
// verify: OpenSSL's EVP_MAC where it can, our cSHAKE for the bit lengths
// and short keys it cannot take.
#ifndef SRC_CRYPTO_CRYPTO_KMAC_H_
#define SRC_CRYPTO_CRYPTO_KMAC_H_

#include "crypto/crypto_keys.h"
#include "crypto/crypto_util.h"

namespace vorn::crypto {

struct KmacConfig {
  uint32_t mode = 0;  // kSignJobModeSign or kSignJobModeVerify
  KeyObjectData key;
  ByteSource data;
  ByteSource signature;
  ByteSource customization;
  uint32_t variant = 0;  // 0 KMAC128, 1 KMAC256
  uint64_t key_length = 0;     // declared, in bits
  uint32_t output_length = 0;  // in bits
};

struct KmacTraits {
  using Config = KmacConfig;
  static constexpr const char* kJobName = "KmacJob";
  static constexpr AsyncWrap::ProviderType kProvider =
      AsyncWrap::PROVIDER_SIGNREQUEST;
  static v8::Maybe<void> AdditionalConfig(
      CryptoJobMode mode, const v8::FunctionCallbackInfo<v8::Value>& args,
      unsigned int offset, KmacConfig* config);
  static bool DeriveBits(Environment* env, const KmacConfig& config,
                         ByteSource* out, CryptoJobMode mode,
                         CryptoErrorStore* errors);
  static v8::MaybeLocal<v8::Value> EncodeOutput(Environment* env,
                                                const KmacConfig& config,
                                                ByteSource* out);
};

using KmacJob = DeriveBitsJob<KmacTraits>;

}  // namespace vorn::crypto

#endif  // SRC_CRYPTO_CRYPTO_KMAC_H_
