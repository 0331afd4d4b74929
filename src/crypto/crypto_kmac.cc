// The KMAC job: a KMAC128/KMAC256 tag over one buffer, or its check.
#include "crypto/crypto_kmac.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/params.h>

#include <cmath>

#include "crypto/crypto_cshake.h"

namespace vorn::crypto {

using v8::FunctionCallbackInfo;
using v8::JustVoid;
using v8::Local;
using v8::Maybe;
using v8::MaybeLocal;
using v8::Nothing;
using v8::Value;

namespace {

// Computes a KMAC tag over one buffer, or compares one with a given signature. AdditionalConfig
// turns the script arguments into a KmacConfig, DeriveBits computes the tag from that config, and
// EncodeOutput returns the tag or a boolean depending on the mode. DeriveBits picks between two
// routes: OpenSSL's KMAC for whole-byte lengths and keys of at least four bytes, and a cSHAKE
// construction for the rest. Lengths are kept in bits in the config and turned into bytes only
// where a buffer size is needed.
constexpr uint32_t kSign = 0;
constexpr uint32_t kVerify = 1;
constexpr size_t kMaxKeyBytes = 512;
constexpr size_t kMaxCustomizationBytes = 512;
constexpr uint64_t kMaxOutputBytes = 2097151;  // OpenSSL's KMAC maximum
// Shorter keys are refused by OpenSSL's KMAC, so DeriveBits sends them down the cSHAKE route.
constexpr size_t kMinOpenSSLKeyBytes = 4;

// Reads one buffer argument, throwing with the given message when it is too large. The job mode is
// passed on because an asynchronous job uses the bytes after the script call has returned.
bool ReadBytes(Environment* env, CryptoJobMode mode, Local<Value> value,
               const char* too_big, ByteSource* out) {
  CHECK(IsAnyBufferSource(value));
  ArrayBufferOrViewContents contents(value);
  if (!CheckSize(env, contents, too_big)) return false;
  *out = contents.ForMode(IsCryptoJobAsync(mode));
  return true;
}

bool OpenSSLKmac(const KmacConfig& config, const unsigned char* key,
                 size_t key_size, ByteSource* out) {
  auto mac = ordane::EVPMacPointer::Fetch(config.variant == 0 ? "KMAC128"
                                                               : "KMAC256");
  if (!mac) return false;
  auto ctx = ordane::EVPMacCtxPointer::New(mac.get());
  if (!ctx) return false;
  // Exact, because the caller comes here only when the length is a multiple of 8: 256 bits give 32
  // bytes.
  size_t size = config.output_length / 8;
  // Room for the most that can be set: size, customization and the end marker. A further parameter
  // needs a larger array.
  OSSL_PARAM params[3];
  size_t count = 0;
  // The parameter stores the address of size, not its value, so size must stay in scope until init
  // has read it.
  params[count++] = OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size);
  if (!config.customization.empty()) {
    params[count++] = OSSL_PARAM_construct_octet_string(
        OSSL_MAC_PARAM_CUSTOM,
        const_cast<unsigned char*>(config.customization.data<unsigned char>()),
        config.customization.size());
  }
  params[count] = OSSL_PARAM_construct_end();
  if (!ctx.init({key, key_size}, params) ||
      !ctx.update({config.data.data(), config.data.size()})) {
    return false;
  }
  ordane::DataPointer tag = ctx.final(size);
  if (!tag) return false;
  *out = ByteSource::Allocated(std::move(tag));
  return true;
}

}  // namespace

// KmacJob(mode, signMode, keyHandle, algorithm, customization | undefined,
//         keyLength, outputLength, data, signature | undefined)
Maybe<void> KmacTraits::AdditionalConfig(
    CryptoJobMode mode, const FunctionCallbackInfo<Value>& args,
    unsigned int offset, KmacConfig* config) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[offset]->IsUint32());
  config->mode = args[offset].As<v8::Uint32>()->Value();
  CHECK(args[offset + 1]->IsObject());
  auto* handle = BaseObject::FromJSObject<KeyObjectHandle>(
      args[offset + 1].As<v8::Object>());
  if (handle == nullptr) return Nothing<void>();
  // The job holds its own reference to the key record, so the script handle may be collected while
  // the job is pending.
  config->key = handle->Data().addRefWithType(handle->Data().GetKeyType());
  CHECK_EQ(config->key.GetKeyType(), kKeyTypeSecret);

  CHECK(args[offset + 2]->IsString());
  Utf8Value name(env->isolate(), args[offset + 2]);
  std::string_view algorithm = *name;
  if (algorithm == "KMAC128") {
    config->variant = 0;
  } else {
    CHECK_EQ(algorithm, "KMAC256");
    config->variant = 1;
  }
  if (!args[offset + 3]->IsUndefined() &&
      !ReadBytes(env, mode, args[offset + 3], "customization is too big",
                 &config->customization)) {
    return Nothing<void>();
  }
  CHECK(args[offset + 4]->IsNumber());
  double key_length = args[offset + 4].As<v8::Number>()->Value();
  // NaN is tested by name because it makes both comparisons false. A length of exactly 2^64 is let
  // through, since that is what a 64-bit maximum rounds to as a double.
  if (std::isnan(key_length) || key_length < 0 || key_length > 0x1p64) {
    THROW_ERR_OUT_OF_RANGE(env, "key length is too big");
    return Nothing<void>();
  }
  // Converting 2^64 to uint64_t would be undefined behaviour, so that one value is clamped. It
  // still ends in failure, as DeriveBits limits the declared length to 512 bytes.
  config->key_length = key_length >= 0x1p64
                           ? UINT64_MAX
                           : static_cast<uint64_t>(key_length);
  CHECK(args[offset + 5]->IsUint32());
  config->output_length = args[offset + 5].As<v8::Uint32>()->Value();
  if (!ReadBytes(env, mode, args[offset + 6], "data is too big",
                 &config->data)) {
    return Nothing<void>();
  }
  // An absent signature leaves the field empty, and an empty signature never verifies.
  if (!args[offset + 7]->IsUndefined() &&
      !ReadBytes(env, mode, args[offset + 7], "signature is too big",
                 &config->signature)) {
    return Nothing<void>();
  }
  return JustVoid();
}

bool KmacTraits::DeriveBits(Environment* env, const KmacConfig& config,
                            ByteSource* out, CryptoJobMode mode,
                            CryptoErrorStore* errors) {
  const unsigned char* key = config.key.GetSymmetricKey();
  const size_t key_size = config.key.GetSymmetricKeySize();
  // Rounds up without adding first, which could wrap near the 64-bit maximum. For 12 bits: 12 / 8
  // is 1 and the remainder 4 adds 1, giving 2 bytes.
  const uint64_t declared_bytes = config.key_length / 8 +
                                  (config.key_length % 8 != 0 ? 1 : 0);
  // Widened before the addition: in 32 bits, 4294967295 + 7 would wrap to 6 and come out as 0
  // bytes, slipping under the limit.
  const uint64_t output_bytes = (uint64_t{config.output_length} + 7) / 8;
  if (key_size > kMaxKeyBytes || declared_bytes > kMaxKeyBytes ||
      config.customization.size() > kMaxCustomizationBytes ||
      output_bytes > kMaxOutputBytes) {
    return false;
  }
  // A zero-length request succeeds with an empty tag and never reaches either route. In verify
  // mode EncodeOutput then answers false.
  if (config.output_length == 0) {
    *out = ByteSource();
    return true;
  }
  if (config.output_length % 8 == 0 && config.key_length % 8 == 0 &&
      key_size >= kMinOpenSSLKeyBytes) {
    return OpenSSLKmac(config, key, key_size, out);
  }
  // Bit lengths and keys under four bytes: SP 800-185's KMAC over cSHAKE.
  if (key_size < declared_bytes) return false;
  // Spelled as single characters so that sizeof is 4; a string literal would add its terminating
  // zero to the function name.
  static constexpr unsigned char kFunctionName[] = {'K', 'M', 'A', 'C'};
  // Carries the length in bits beside the byte count, so a 12-bit key is passed as 2 bytes with 12
  // bits. params keeps a pointer to it, so it must live until DeriveCShakeBits returns.
  KeyBits key_bits{key, static_cast<size_t>(declared_bytes), config.key_length};
  CShakeParams params;
  params.variant = config.variant;
  params.function_name = {kFunctionName, sizeof(kFunctionName)};
  params.customization = config.customization.view();
  params.key = &key_bits;
  params.data = config.data.view();
  params.append_length = true;
  params.length = config.output_length;
  return DeriveCShakeBits(params, out);
}

MaybeLocal<Value> KmacTraits::EncodeOutput(Environment* env,
                                           const KmacConfig& config,
                                           ByteSource* out) {
  if (config.mode == kSign) return out->ToArrayBuffer(env);
  CHECK_EQ(config.mode, kVerify);
  // Sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
  // buffers. It takes the same time wherever the tags differ, so timing does not reveal how much
  // of a signature matched.
  bool equal = !out->empty() && out->size() == config.signature.size() &&
               CRYPTO_memcmp(out->data(), config.signature.data(),
                             out->size()) == 0;
  return v8::Boolean::New(env->isolate(), equal);
}

}  // namespace vorn::crypto
