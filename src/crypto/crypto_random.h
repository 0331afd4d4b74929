/*
 * Declares three DeriveBitsJob types, for random bytes, prime generation and primality tests. For
 * each, AdditionalConfig turns the script's arguments into a config struct, DeriveBits computes
 * from that struct alone, and EncodeOutput converts the bytes into the script's result. Random
 * binds all three to the target object.
 */
#ifndef SRC_CRYPTO_CRYPTO_RANDOM_H_
#define SRC_CRYPTO_CRYPTO_RANDOM_H_

#include "crypto/crypto_util.h"

namespace vorn::crypto {

// Name##Config must be declared before the macro is used. RandomBytes, for example, gives
// RandomBytesTraits and RandomBytesJob. The closing semicolon is part of the macro, so its uses
// carry none.
#define VORN_RANDOM_TRAITS(Name, JobName, Provider)                       \
  struct Name##Traits {                                                   \
    using Config = Name##Config;                                          \
    static constexpr const char* kJobName = JobName;                      \
    static constexpr AsyncWrap::ProviderType kProvider =                  \
        AsyncWrap::PROVIDER_##Provider;                                   \
    static v8::Maybe<void> AdditionalConfig(                              \
        CryptoJobMode mode, const v8::FunctionCallbackInfo<v8::Value>& a, \
        unsigned int offset, Name##Config* config);                       \
    static bool DeriveBits(Environment* env, const Name##Config& config,  \
                           ByteSource* out, CryptoJobMode mode,           \
                           CryptoErrorStore* errors);                     \
    static v8::MaybeLocal<v8::Value> EncodeOutput(                        \
        Environment* env, const Name##Config& config, ByteSource* out);   \
  };                                                                      \
  using Name##Job = DeriveBitsJob<Name##Traits>;

struct RandomBytesConfig {
  uint32_t size = 0;
};
VORN_RANDOM_TRAITS(RandomBytes, "RandomBytesJob", RANDOMBYTESREQUEST)

struct RandomPrimeConfig {
  // Empty unless the script gave a modulus; rem is only ever set together with it.
  ordane::BignumPointer add;
  ordane::BignumPointer rem;
  uint32_t bits = 0;
  bool safe = false;
};
VORN_RANDOM_TRAITS(RandomPrime, "RandomPrimeJob", RANDOMPRIMEREQUEST)

struct CheckPrimeConfig {
  ordane::BignumPointer candidate;
  int checks = 0;
};
VORN_RANDOM_TRAITS(CheckPrime, "CheckPrimeJob", CHECKPRIMEREQUEST)

#undef VORN_RANDOM_TRAITS

struct Random {
  static void Initialize(Environment* env, v8::Local<v8::Object> target);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);
};

}  // namespace vorn::crypto

#endif  // SRC_CRYPTO_CRYPTO_RANDOM_H_
