/*
 * Ties four key derivations to the generic DeriveBitsJob, giving each a config struct, a traits
 * struct and a job alias. AdditionalConfig fills the config from the script's arguments,
 * DeriveBits computes the bytes from it, and EncodeOutput, inherited from BytesOutput, hands them
 * to the script as an ArrayBuffer. DeriveBits gets the config as const, so whatever it needs must
 * have been stored by AdditionalConfig.
 */
#ifndef SRC_CRYPTO_CRYPTO_KDF_H_
#define SRC_CRYPTO_CRYPTO_KDF_H_

#include "crypto/crypto_util.h"

namespace vorn::crypto {

// Traits members shared by every byte-returning derivation.
template <typename ConfigType>
struct BytesOutput {
  static v8::MaybeLocal<v8::Value> EncodeOutput(Environment* env,
                                                const ConfigType& config,
                                                ByteSource* out) {
    return out->ToArrayBuffer(env);
  }
};

// The config struct must be declared before the macro is used, because its name is pasted
// together: HKDF refers to HKDFConfig and yields HKDFTraits and HKDFJob. AdditionalConfig and
// DeriveBits are only declared here and need a definition for each name.
#define VORN_KDF_TRAITS(Name, JobName, Provider)                          \
  struct Name##Traits : BytesOutput<Name##Config> {                       \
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
  };                                                                      \
  using Name##Job = DeriveBitsJob<Name##Traits>;

struct PBKDF2Config {
  ByteSource pass;
  ByteSource salt;
  uint32_t iterations = 0;
  int32_t length = 0;
  const EVP_MD* digest = nullptr;
};
VORN_KDF_TRAITS(PBKDF2, "PBKDF2Job", PBKDF2REQUEST)

struct HKDFConfig {
  const EVP_MD* digest = nullptr;
  ByteSource key;
  ByteSource salt;
  ByteSource info;
  uint32_t length = 0;
};
VORN_KDF_TRAITS(HKDF, "HKDFJob", DERIVEBITSREQUEST)

struct ScryptConfig {
  ByteSource pass;
  ByteSource salt;
  uint32_t N = 0;
  uint32_t r = 0;
  uint32_t p = 0;
  uint64_t maxmem = 0;
  int32_t length = 0;
};
VORN_KDF_TRAITS(Scrypt, "ScryptJob", SCRYPTREQUEST)

struct Argon2Config {
  ordane::Argon2Type type = ordane::Argon2Type::ARGON2ID;
  ByteSource pass;
  ByteSource salt;
  // Stays empty, as does `ad`, when the script passes undefined.
  ByteSource secret;
  ByteSource ad;
  uint32_t lanes = 0;
  uint32_t length = 0;
  uint32_t memcost = 0;
  uint32_t iter = 0;
};
VORN_KDF_TRAITS(Argon2, "Argon2Job", DERIVEBITSREQUEST)

#undef VORN_KDF_TRAITS

void InitializeKdfJobs(Environment* env, v8::Local<v8::Object> target);
void RegisterKdfJobs(ExternalReferenceRegistry* registry);

}  // namespace vorn::crypto

#endif  // SRC_CRYPTO_CRYPTO_KDF_H_
