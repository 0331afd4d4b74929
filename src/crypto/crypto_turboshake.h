// TurboSHAKE and KangarooTwelve (RFC 9861) over our own 12-round Keccak
// permutation, and the jobs that run them for Web Crypto's digest.
#ifndef SRC_CRYPTO_CRYPTO_TURBOSHAKE_H_
#define SRC_CRYPTO_CRYPTO_TURBOSHAKE_H_

#include <cstdint>
#include <vector>

#include "crypto/crypto_util.h"

namespace vorn::crypto {

// Keccak-p[1600, 12]: the last 12 rounds of Keccak-f[1600]. Lane (x, y) is
// at index x + 5y.
void KeccakP1600_12(uint64_t state[25]);

// Sponge over KeccakP1600_12 with `rate` bytes per block and the domain
// byte D (0x01..0x7F); writes `out_length` bytes.
void TurboSHAKE(const uint8_t* input, uint64_t length, size_t rate,
                uint8_t domain, uint8_t* out, uint64_t out_length);
void TurboSHAKE128(const uint8_t* input, uint64_t length, uint8_t domain,
                   uint8_t* out, uint64_t out_length);
void TurboSHAKE256(const uint8_t* input, uint64_t length, uint8_t domain,
                   uint8_t* out, uint64_t out_length);

// The count's bytes, most significant first and without leading zeros,
// then the number of those bytes.
std::vector<uint8_t> LengthEncode(uint64_t value);

using TurboSHAKEFunction = void (*)(const uint8_t*, uint64_t, uint8_t,
                                    uint8_t*, uint64_t);

// KT128 (F = TurboSHAKE128, 32-byte chaining values) or KT256
// (TurboSHAKE256, 64 bytes) of `message` with `customization`.
void KangarooTwelve(const uint8_t* message, uint64_t message_length,
                    const uint8_t* customization, uint64_t customization_length,
                    uint8_t* out, uint64_t out_length, TurboSHAKEFunction f,
                    size_t chaining_length);

struct TurboShakeConfig {
  uint32_t variant = 0;  // 0 TurboSHAKE128, 1 TurboSHAKE256
  uint32_t output_length = 0;
  uint8_t domain_separation = 0x1F;
  ByteSource data;
};

struct TurboShakeTraits {
  using Config = TurboShakeConfig;
  static constexpr const char* kJobName = "TurboShakeJob";
  static constexpr AsyncWrap::ProviderType kProvider =
      AsyncWrap::PROVIDER_DERIVEBITSREQUEST;
  static v8::Maybe<void> AdditionalConfig(
      CryptoJobMode mode, const v8::FunctionCallbackInfo<v8::Value>& args,
      unsigned int offset, TurboShakeConfig* config);
  static bool DeriveBits(Environment* env, const TurboShakeConfig& config,
                         ByteSource* out, CryptoJobMode mode,
                         CryptoErrorStore* errors);
  static v8::MaybeLocal<v8::Value> EncodeOutput(
      Environment* env, const TurboShakeConfig& config, ByteSource* out);
};

struct KangarooTwelveConfig {
  uint32_t variant = 0;  // 0 KT128, 1 KT256
  uint32_t output_length = 0;
  ByteSource data;
  ByteSource customization;
};

struct KangarooTwelveTraits {
  using Config = KangarooTwelveConfig;
  static constexpr const char* kJobName = "KangarooTwelveJob";
  static constexpr AsyncWrap::ProviderType kProvider =
      AsyncWrap::PROVIDER_DERIVEBITSREQUEST;
  static v8::Maybe<void> AdditionalConfig(
      CryptoJobMode mode, const v8::FunctionCallbackInfo<v8::Value>& args,
      unsigned int offset, KangarooTwelveConfig* config);
  static bool DeriveBits(Environment* env, const KangarooTwelveConfig& config,
                         ByteSource* out, CryptoJobMode mode,
                         CryptoErrorStore* errors);
  static v8::MaybeLocal<v8::Value> EncodeOutput(
      Environment* env, const KangarooTwelveConfig& config, ByteSource* out);
};

using TurboShakeJob = DeriveBitsJob<TurboShakeTraits>;
using KangarooTwelveJob = DeriveBitsJob<KangarooTwelveTraits>;

namespace TurboShake {
void Initialize(Environment* env, v8::Local<v8::Object> target);
void RegisterExternalReferences(ExternalReferenceRegistry* registry);
}  // namespace TurboShake

}  // namespace vorn::crypto

#endif  // SRC_CRYPTO_CRYPTO_TURBOSHAKE_H_
