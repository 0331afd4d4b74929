// Signatures: the streaming Sign and Verify objects and the one-shot
// signature job.
#ifndef SRC_CRYPTO_CRYPTO_SIG_H_
#define SRC_CRYPTO_CRYPTO_SIG_H_

#include <optional>

#include "crypto/crypto_keys.h"

namespace vorn::crypto {

// Scripts pass these values as integers, and GetDSASigEncFromJS compares with 0 and 1 directly, so
// the numbers must not change.
enum DSASigEnc { kSigEncDER = 0, kSigEncP1363 = 1, kSigEncInvalid = 2 };

// The digest state common to Sign and Verify. Methods return an Error and throw nothing
// themselves; the script-facing functions translate it.
class SignBase : public BaseObject {
 public:
  enum Error {
    kSignErrorNone = 0,
    kSignErrorUnknownDigest,
    kSignErrorInit,
    kSignErrorNotInitialised,
    kSignErrorUpdate,
    kSignErrorPrivateKey,
    kSignErrorPublicKey,
    kSignErrorMalformedSignature,
  };

  SignBase(Environment* env, v8::Local<v8::Object> object);
  Error Init(const char* digest);
  Error Update(const unsigned char* data, size_t size);

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "SignBase"; }
  size_t SelfSize() const override { return sizeof(*this); }

 protected:
  // Non-null exactly while a digest is running: Init sets it, and the final methods move it out.
  ordane::EVPMDCtxPointer mdctx_;
};

class Sign final : public SignBase {
 public:
  using SignBase::SignBase;
  static void Initialize(Environment* env, v8::Local<v8::Object> target);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

 private:
  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SignInit(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SignUpdate(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SignFinal(const v8::FunctionCallbackInfo<v8::Value>& args);
};

class Verify final : public SignBase {
 public:
  using SignBase::SignBase;
  static void Initialize(Environment* env, v8::Local<v8::Object> target);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

 private:
  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void VerifyInit(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void VerifyUpdate(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void VerifyFinal(const v8::FunctionCallbackInfo<v8::Value>& args);
};

// Everything a job needs, gathered on the script's side before DeriveBits runs. In an asynchronous
// job the byte sources own copies of the input.
struct SignConfig {
  enum Mode : uint32_t { kSign = 0, kVerify = 1 };
  Mode mode = kSign;
  KeyObjectData key;
  ByteSource data;
  ByteSource signature;
  ByteSource context;
  bool has_context = false;
  // Null when the script named no digest.
  const EVP_MD* digest = nullptr;
  // Unset means not given, for which no integer could stand, as 0 is a valid salt length.
  std::optional<int> salt_length;
  std::optional<int> padding;
  DSASigEnc dsa_encoding = kSigEncDER;
};

// The steps that DeriveBitsJob plugs in: AdditionalConfig parses the arguments, DeriveBits does
// the cryptography, and EncodeOutput turns the bytes into a script value. Modes other than kSign
// and kVerify end in UNREACHABLE.
struct SignTraits {
  using Config = SignConfig;
  static constexpr const char* kJobName = "SignJob";
  static constexpr AsyncWrap::ProviderType kProvider =
      AsyncWrap::PROVIDER_SIGNREQUEST;
  static v8::Maybe<void> AdditionalConfig(
      CryptoJobMode mode, const v8::FunctionCallbackInfo<v8::Value>& args,
      unsigned int offset, SignConfig* config);
  static bool DeriveBits(Environment* env, const SignConfig& config,
                         ByteSource* out, CryptoJobMode mode,
                         CryptoErrorStore* errors);
  static v8::MaybeLocal<v8::Value> EncodeOutput(Environment* env,
                                                const SignConfig& config,
                                                ByteSource* out);
};
using SignJob = DeriveBitsJob<SignTraits>;

}  // namespace vorn::crypto

#endif  // SRC_CRYPTO_CRYPTO_SIG_H_
