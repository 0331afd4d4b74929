// cSHAKE (NIST SP 800-185) over OpenSSL's Keccak digests with the cSHAKE
// domain bits, the job that runs it for Web Crypto's digest, and the engine
// the KMAC job shares.
#ifndef SRC_CRYPTO_CRYPTO_CSHAKE_H_
#define SRC_CRYPTO_CRYPTO_CSHAKE_H_

#include "crypto/crypto_util.h"

namespace vorn::crypto {

// A key for bytepad(encode_string(K), w): `size` bytes whose stated length
// is `bits` (which may be less than 8 * size).
struct KeyBits {
  const unsigned char* data = nullptr;
  size_t size = 0;
  uint64_t bits = 0;
};

// Views, valid for one DeriveCShakeBits call.
struct CShakeParams {
  uint32_t variant = 0;  // 0 cSHAKE128, otherwise cSHAKE256
  ordane::Buffer<const unsigned char> function_name;
  ordane::Buffer<const unsigned char> customization;
  const KeyBits* key = nullptr;
  ordane::Buffer<const unsigned char> data;
  bool append_length = false;  // right_encode(L) after the data (KMAC)
  uint32_t length = 0;         // L, in bits
};

// ceil(L / 8) bytes into `out`, the bits past L cleared; false when a limit
// is exceeded or OpenSSL fails.
bool DeriveCShakeBits(const CShakeParams& params, ByteSource* out);

// Clears the bits of the last byte past `bits`.
void TruncateToBitLength(uint32_t bits, unsigned char* data, size_t size);

struct CShakeConfig {
  uint32_t variant = 0;
  ByteSource in;
  ByteSource function_name;
  ByteSource customization;
  uint32_t length = 0;  // bits
};

struct CShakeTraits {
  using Config = CShakeConfig;
  static constexpr const char* kJobName = "CShakeJob";
  static constexpr AsyncWrap::ProviderType kProvider =
      AsyncWrap::PROVIDER_HASHREQUEST;
  static v8::Maybe<void> AdditionalConfig(
      CryptoJobMode mode, const v8::FunctionCallbackInfo<v8::Value>& args,
      unsigned int offset, CShakeConfig* config);
  static bool DeriveBits(Environment* env, const CShakeConfig& config,
                         ByteSource* out, CryptoJobMode mode,
                         CryptoErrorStore* errors);
  static v8::MaybeLocal<v8::Value> EncodeOutput(Environment* env,
                                                const CShakeConfig& config,
                                                ByteSource* out);
};

using CShakeJob = DeriveBitsJob<CShakeTraits>;

}  // namespace vorn::crypto

#endif  // SRC_CRYPTO_CRYPTO_CSHAKE_H_
