/*
 * Offers two separate routes to a message digest. A script-visible object keeps an OpenSSL context
 * between calls, absorbs input piece by piece and stores the result once finalized. The traits
 * struct plugs hashing into the generic job template: AdditionalConfig fills a HashConfig from the
 * script arguments, DeriveBits turns it into bytes and EncodeOutput converts those for the script.
 */
#ifndef SRC_CRYPTO_CRYPTO_HASH_H_
#define SRC_CRYPTO_CRYPTO_HASH_H_

#include <string>

#include "crypto/crypto_util.h"

namespace vorn::crypto {

// The digest of this name, fetched once per thread; null when unknown.
const EVP_MD* GetDigest(const std::string& name);

class Hash final : public BaseObject {
 public:
  static void Initialize(Environment* env, v8::Local<v8::Object> target);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "Hash"; }
  size_t SelfSize() const override { return sizeof(*this); }

 private:
  Hash(Environment* env, v8::Local<v8::Object> object);
  bool HashInit(const EVP_MD* md, v8::Maybe<unsigned int> xof_length);

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void HashUpdate(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void HashDigest(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetHashes(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void OneShotDigest(const v8::FunctionCallbackInfo<v8::Value>& args);

  ordane::EVPMDCtxPointer mdctx_;
  // In bytes, set by HashInit; 0 makes digest() return an empty Buffer without finalizing.
  unsigned int output_length_ = 0;
  // The finished digest, empty until the first successful digest() call.
  ByteSource md_;
};

struct HashConfig {
  // Borrowed, never freed by the job.
  const EVP_MD* digest = nullptr;
  ByteSource in;
  // Output size in bytes; it differs from the digest's own size only for an XOF.
  unsigned int length = 0;
};

struct HashTraits {
  using Config = HashConfig;
  static constexpr const char* kJobName = "HashJob";
  static constexpr AsyncWrap::ProviderType kProvider =
      AsyncWrap::PROVIDER_HASHREQUEST;
  static v8::Maybe<void> AdditionalConfig(
      CryptoJobMode mode, const v8::FunctionCallbackInfo<v8::Value>& args,
      unsigned int offset, HashConfig* config);
  static bool DeriveBits(Environment* env, const HashConfig& config,
                         ByteSource* out, CryptoJobMode mode,
                         CryptoErrorStore* errors);
  static v8::MaybeLocal<v8::Value> EncodeOutput(Environment* env,
                                                const HashConfig& config,
                                                ByteSource* out);
};

using HashJob = DeriveBitsJob<HashTraits>;

}  // namespace vorn::crypto

#endif  // SRC_CRYPTO_CRYPTO_HASH_H_
