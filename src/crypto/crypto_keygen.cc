// Key generation: one job template for key pairs, parameterised by the
// family's argument reader and context set-up, and the secret-key job.
#include "crypto/crypto_keygen.h"

#include <openssl/core_names.h>
#include <openssl/dh.h>
#include <openssl/dsa.h>
#include <openssl/param_build.h>
#include <openssl/ec.h>
#include <openssl/rsa.h>

#include <string>

#include "vorn_errors.h"
#include "vorn_external_reference.h"

namespace vorn::crypto {

using v8::FunctionCallbackInfo;
using v8::JustVoid;
using v8::Local;
using v8::Maybe;
using v8::Nothing;
using v8::Object;
using v8::Value;

using EVPKeyPointer = ordane::EVPKeyPointer;
using EVPKeyCtxPointer = ordane::EVPKeyCtxPointer;

// Initialize exports these numbers to script and ReadRsa takes the variant back as a plain uint32,
// so both sides depend on the values. Only PSS changes how arguments are read and the context is
// built; the other two share one path.
enum RsaKeyVariant : uint32_t {
  kKeyVariantRSA_SSA_PKCS1_v1_5 = 0,
  kKeyVariantRSA_PSS = 1,
  kKeyVariantRSA_OAEP = 2,
};

// Maps a group name to the OpenSSL getter for its prime. Any other name, including modp1 and
// modp2, gives an empty pointer, which ReadDh turns into an exception through ThrowUnknownDhGroup.
ordane::BignumPointer FindDhGroup(const std::string& name) {
  BIGNUM* (*get)(BIGNUM*) = nullptr;
  if (name == "modp5") get = BN_get_rfc3526_prime_1536;
  else if (name == "modp14") get = BN_get_rfc3526_prime_2048;
  else if (name == "modp15") get = BN_get_rfc3526_prime_3072;
  else if (name == "modp16") get = BN_get_rfc3526_prime_4096;
  else if (name == "modp17") get = BN_get_rfc3526_prime_6144;
  else if (name == "modp18") get = BN_get_rfc3526_prime_8192;
  if (get == nullptr) return {};
  // Given null, the getter allocates a new BIGNUM, which the returned pointer then owns.
  return ordane::BignumPointer(get(nullptr));
}

// Call this only once FindDhGroup has failed: it throws whatever the name is. The value of bits
// also selects the message, so modp2 gives 1024 and the detailed text, while modp3 gives 0 and the
// plain error.
void ThrowUnknownDhGroup(Environment* env, const std::string& name) {
  // The two oldest groups exist but are refused; say so rather than
  // calling them unknown.
  int bits = name == "modp1" ? 768 : name == "modp2" ? 1024 : 0;
  if (bits == 0) return THROW_ERR_CRYPTO_UNKNOWN_DH_GROUP(env);
  THROW_ERR_CRYPTO_UNKNOWN_DH_GROUP(
      env,
      "DH group %s is refused: its %d-bit prime is too small to be safe "
      "(modp5 and modp14 to modp18 are offered)",
      name, bits);
}

namespace {

// ---------------------------------------------------------------------------
// Family parameters: each reads its arguments and prepares a context.

struct RsaParams {
  uint32_t variant = kKeyVariantRSA_SSA_PKCS1_v1_5;
  uint32_t modulus_bits = 0;
  // 0x10001 is 65537, the public exponent OpenSSL uses by itself, which is why SetupRsa can skip
  // setting it.
  uint32_t exponent = 0x10001;
  // Null in either digest field means the script passed undefined.
  const EVP_MD* md = nullptr;
  const EVP_MD* mgf1_md = nullptr;
  // -1 stands for a salt length that was not given. ReadRsa rejects negative input, so script
  // cannot pass this marker itself.
  int salt_length = -1;
};

// Copies the RSA arguments out of V8 values and moves offset past them: three for every variant,
// three more for PSS. CHECK covers argument types, which the calling script must get right, while
// unusable digest names and salt lengths throw and return Nothing.
Maybe<void> ReadRsa(Environment* env, const FunctionCallbackInfo<Value>& args,
                    unsigned int* offset, RsaParams* params) {
  CHECK(args[*offset]->IsUint32());
  CHECK(args[*offset + 1]->IsUint32());
  CHECK(args[*offset + 2]->IsUint32());
  params->variant = args[*offset].As<v8::Uint32>()->Value();
  params->modulus_bits = args[*offset + 1].As<v8::Uint32>()->Value();
  params->exponent = args[*offset + 2].As<v8::Uint32>()->Value();
  *offset += 3;
  // For the other variants the next argument is already the public key encoding, so reading on
  // would consume arguments that belong to KeyPairGenJob::New. With the mode at index 0, the
  // encodings start at index 4 here and at index 7 for PSS.
  if (params->variant != kKeyVariantRSA_PSS) return JustVoid();
  Local<Value> md = args[*offset];
  Local<Value> mgf1 = args[*offset + 1];
  Local<Value> salt = args[*offset + 2];
  *offset += 3;
  if (!md->IsUndefined()) {
    Utf8Value name(env->isolate(), md);
    params->md = ordane::getDigestByName(*name);
    if (params->md == nullptr) {
      THROW_ERR_CRYPTO_INVALID_DIGEST(env, "Invalid digest: %s", *name);
      return Nothing<void>();
    }
  }
  if (!mgf1->IsUndefined()) {
    Utf8Value name(env->isolate(), mgf1);
    params->mgf1_md = ordane::getDigestByName(*name);
    if (params->mgf1_md == nullptr) {
      THROW_ERR_CRYPTO_INVALID_DIGEST(env, "Invalid MGF1 digest: %s", *name);
      return Nothing<void>();
    }
  }
  if (!salt->IsUndefined()) {
    CHECK(salt->IsInt32());
    params->salt_length = salt.As<v8::Int32>()->Value();
    // Zero is accepted and differs from leaving the salt length out: SetupRsa passes 0 on to
    // OpenSSL but skips the call for -1.
    if (params->salt_length < 0) {
      THROW_ERR_OUT_OF_RANGE(env, "salt length is out of range");
      return Nothing<void>();
    }
  }
  return JustVoid();
}

// Builds a keygen context from the copied parameters alone, with no access to V8, because it is
// called from DoThreadPoolWork. An empty context signals failure, and the reason stays in
// OpenSSL's error queue for the job to capture.
EVPKeyCtxPointer SetupRsa(const RsaParams& params) {
  EVPKeyCtxPointer ctx = EVPKeyCtxPointer::NewFromID(
      params.variant == kKeyVariantRSA_PSS ? EVP_PKEY_RSA_PSS : EVP_PKEY_RSA);
  if (!ctx.initForKeygen() ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), params.modulus_bits) != 1) {
    return {};
  }
  if (params.exponent != 0x10001) {
    ordane::BignumPointer e = ordane::BignumPointer::New();
    // The set1 call copies the number, so e can be released at the end of this block while the
    // context lives on.
    if (!e || !e.setWord(params.exponent) ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), e.get()) != 1) {
      return {};
    }
  }
  if (params.variant == kKeyVariantRSA_PSS) {
    if (params.md != nullptr &&
        EVP_PKEY_CTX_set_rsa_pss_keygen_md(ctx.get(), params.md) <= 0) {
      return {};
    }
    // The mask digest defaults to the message digest.
    const EVP_MD* mgf1 = params.mgf1_md != nullptr ? params.mgf1_md : params.md;
    // Null only when neither digest was given, and then OpenSSL's own default stands. With sha256
    // as message digest and no mask digest, sha256 is set for both.
    if (mgf1 != nullptr &&
        EVP_PKEY_CTX_set_rsa_pss_keygen_mgf1_md(ctx.get(), mgf1) <= 0) {
      return {};
    }
    if (params.salt_length >= 0 &&
        EVP_PKEY_CTX_set_rsa_pss_keygen_saltlen(ctx.get(),
                                                params.salt_length) <= 0) {
      return {};
    }
  }
  return ctx;
}

struct DsaParams {
  uint32_t modulus_bits = 0;
  // -1 means no divisor size was requested; SetupDsa then leaves the choice to OpenSSL.
  int32_t divisor_bits = -1;
};

// Takes two arguments, the modulus and divisor sizes in bits. Sizes OpenSSL will not accept are
// not caught here; they surface later as a failed job.
Maybe<void> ReadDsa(Environment* env, const FunctionCallbackInfo<Value>& args,
                    unsigned int* offset, DsaParams* params) {
  CHECK(args[*offset]->IsUint32());
  CHECK(args[*offset + 1]->IsInt32());
  params->modulus_bits = args[*offset].As<v8::Uint32>()->Value();
  params->divisor_bits = args[*offset + 1].As<v8::Int32>()->Value();
  // -1 is the only negative value with a meaning, so anything below it is a caller error and not
  // something to report to the user.
  CHECK_GE(params->divisor_bits, -1);
  *offset += 2;
  return JustVoid();
}

// Keygen context on freshly generated domain parameters.
EVPKeyCtxPointer KeygenFromParams(EVPKeyPointer&& params) {
  // Parameter generation or import may have failed; passing the emptiness on lets SetupDsa and
  // SetupDh return this result directly.
  if (!params) return {};
  EVPKeyCtxPointer ctx = params.newCtx();
  if (!ctx.initForKeygen()) return {};
  return ctx;
}

// DSA needs two stages: one context generates the domain parameters, then a second one, made from
// those parameters, generates the key. Both sizes must be set after initForParamgen and before
// paramgen.
EVPKeyCtxPointer SetupDsa(const DsaParams& params) {
  EVPKeyCtxPointer param_ctx = EVPKeyCtxPointer::NewFromID(EVP_PKEY_DSA);
  if (!param_ctx.initForParamgen() ||
      EVP_PKEY_CTX_set_dsa_paramgen_bits(param_ctx.get(),
                                         params.modulus_bits) != 1) {
    return {};
  }
  if (params.divisor_bits != -1 &&
      EVP_PKEY_CTX_set_dsa_paramgen_q_bits(param_ctx.get(),
                                           params.divisor_bits) != 1) {
    return {};
  }
  return KeygenFromParams(param_ctx.paramgen());
}

struct EcParams {
  int curve_nid = 0;
  // Named encoding writes only the curve's identifier into the key, while explicit encoding writes
  // out its full parameters.
  int param_encoding = OPENSSL_EC_NAMED_CURVE;
};

Maybe<void> ReadEc(Environment* env, const FunctionCallbackInfo<Value>& args,
                   unsigned int* offset, EcParams* params) {
  CHECK(args[*offset]->IsString());
  Utf8Value curve(env->isolate(), args[*offset]);
  // NIST names are tried first, then OpenSSL short names. P-256 is found by the first lookup;
  // prime256v1 fails there and is found by the second. The second also resolves X25519, which
  // SetupEc handles apart.
  params->curve_nid = EC_curve_nist2nid(*curve);
  if (params->curve_nid == NID_undef) params->curve_nid = OBJ_sn2nid(*curve);
  if (params->curve_nid == NID_undef) {
    THROW_ERR_CRYPTO_INVALID_CURVE(env);
    return Nothing<void>();
  }
  Local<Value> encoding = args[*offset + 1];
  // Null and undefined both keep the named-curve default. Either way the argument occupies its
  // slot, so offset moves by two.
  if (!encoding->IsNullOrUndefined()) {
    CHECK(encoding->IsInt32());
    params->param_encoding = encoding.As<v8::Int32>()->Value();
    if (params->param_encoding != OPENSSL_EC_NAMED_CURVE &&
        params->param_encoding != OPENSSL_EC_EXPLICIT_CURVE) {
      THROW_ERR_OUT_OF_RANGE(env, "Invalid param_encoding specified");
      return Nothing<void>();
    }
  }
  *offset += 2;
  return JustVoid();
}

EVPKeyCtxPointer SetupEc(const EcParams& params) {
  // X25519 and friends may be asked for as EC curves.
  int id = params.curve_nid;
  // The EVP_PKEY constants for these four equal their NIDs, so the looked-up curve id can serve
  // directly as key type. They have no EC group or parameter encoding, so param_encoding is
  // ignored for them.
  if (id == EVP_PKEY_ED25519 || id == EVP_PKEY_ED448 ||
      id == EVP_PKEY_X25519 || id == EVP_PKEY_X448) {
    EVPKeyCtxPointer ctx = EVPKeyCtxPointer::NewFromID(id);
    if (!ctx.initForKeygen()) return {};
    return ctx;
  }
  EVPKeyCtxPointer ctx = EVPKeyCtxPointer::NewFromID(EVP_PKEY_EC);
  if (!ctx.initForKeygen() ||
      EVP_PKEY_CTX_set_ec_paramgen_curve_nid(ctx.get(), params.curve_nid) <=
          0 ||
      EVP_PKEY_CTX_set_ec_param_enc(ctx.get(), params.param_encoding) <= 0) {
    return {};
  }
  return ctx;
}

struct DhParams {
  // When set, this prime is used and prime_bits is ignored; when empty, SetupDh generates a prime
  // of prime_bits bits. Being an owning pointer, it also makes the struct move-only, hence the
  // moves in KeyPairGenJob.
  ordane::BignumPointer prime;
  uint32_t prime_bits = 0;
  int32_t generator = 2;
};

// Accepts three forms: a group name, a prime size in bits, or the prime itself as bytes. A name
// takes one argument because the group fixes its generator; the others take a second argument for
// the generator. The public encoding therefore starts at index 2 for a name and at index 3
// otherwise.
Maybe<void> ReadDh(Environment* env, const FunctionCallbackInfo<Value>& args,
                   unsigned int* offset, DhParams* params) {
  Local<Value> value = args[*offset];
  if (value->IsString()) {
    Utf8Value name(env->isolate(), value);
    params->prime = FindDhGroup(*name);
    if (!params->prime) {
      ThrowUnknownDhGroup(env, *name);
      return Nothing<void>();
    }
    // The groups FindDhGroup offers are all defined with generator 2.
    params->generator = 2;
    *offset += 1;
    return JustVoid();
  }
  if (value->IsInt32()) {
    int32_t bits = value.As<v8::Int32>()->Value();
    // No prime is shorter than two bits, since the smallest, 2 and 3, are binary 10 and 11. This
    // also rejects zero and negative sizes before the value is stored as unsigned.
    if (bits < 2) {
      THROW_ERR_OUT_OF_RANGE(env, "Invalid prime size");
      return Nothing<void>();
    }
    params->prime_bits = bits;
  } else {
    ArrayBufferOrViewContents bytes(value);
    if (!bytes.CheckSizeInt32()) {
      THROW_ERR_OUT_OF_RANGE(env, "prime is too big");
      return Nothing<void>();
    }
    params->prime = ordane::BignumPointer(bytes.data(), bytes.size());
  }
  CHECK(args[*offset + 1]->IsInt32());
  params->generator = args[*offset + 1].As<v8::Int32>()->Value();
  *offset += 2;
  return JustVoid();
}

// Without a prime, generates parameters as SetupDsa does. With one, it packs p and g into an
// OpenSSL parameter list and imports them as a key that holds parameters only. Both routes end in
// KeygenFromParams.
EVPKeyCtxPointer SetupDh(const DhParams& params) {
  if (!params.prime) {
    EVPKeyCtxPointer param_ctx = EVPKeyCtxPointer::NewFromID(EVP_PKEY_DH);
    if (!param_ctx.initForParamgen() ||
        EVP_PKEY_CTX_set_dh_paramgen_prime_len(param_ctx.get(),
                                               params.prime_bits) != 1 ||
        EVP_PKEY_CTX_set_dh_paramgen_generator(param_ctx.get(),
                                               params.generator) != 1) {
      return {};
    }
    return KeygenFromParams(param_ctx.paramgen());
  }
  ordane::BignumPointer g = ordane::BignumPointer::New();
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM* list = nullptr;
  EVP_PKEY* key = nullptr;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr);
  // Each step runs only if those before it succeeded, so an early failure leaves key null as
  // initialised. The builder keeps references to the pushed numbers until OSSL_PARAM_BLD_to_param
  // copies them, so prime and g must stay alive up to that call.
  if (g && g.setWord(params.generator) && bld != nullptr && ctx != nullptr &&
      OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_FFC_P, params.prime.get()) ==
          1 &&
      OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_FFC_G, g.get()) == 1 &&
      (list = OSSL_PARAM_BLD_to_param(bld)) != nullptr &&
      EVP_PKEY_fromdata_init(ctx) == 1 &&
      EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_KEY_PARAMETERS, list) != 1) {
    key = nullptr;
  }
  // Reached on success and failure alike. These three free functions accept null, so whichever
  // allocations did not happen need no separate handling.
  OSSL_PARAM_free(list);
  OSSL_PARAM_BLD_free(bld);
  EVP_PKEY_CTX_free(ctx);
  // The pointer takes ownership of the imported key; a null key becomes an empty pointer and so an
  // empty context.
  return KeygenFromParams(EVPKeyPointer(key));
}

// For key types that need nothing beyond their OpenSSL id, which the script passes as a number.
struct NidParams {
  int id = 0;
};

Maybe<void> ReadNid(Environment* env, const FunctionCallbackInfo<Value>& args,
                    unsigned int* offset, NidParams* params) {
  CHECK(args[*offset]->IsInt32());
  params->id = args[*offset].As<v8::Int32>()->Value();
  *offset += 1;
  return JustVoid();
}

EVPKeyCtxPointer SetupNid(const NidParams& params) {
  // The id is not checked on reading, so one that OpenSSL does not know shows up here as a failed
  // job and not as an exception from the constructor.
  EVPKeyCtxPointer ctx = EVPKeyCtxPointer::NewFromID(params.id);
  if (!ctx.initForKeygen()) return {};
  return ctx;
}

// ---------------------------------------------------------------------------
// The job template

template <typename Params, Maybe<void> (*Read)(
                               Environment*, const FunctionCallbackInfo<Value>&,
                               unsigned int*, Params*),
          EVPKeyCtxPointer (*Setup)(const Params&)>
class KeyPairGenJob final : public CryptoJobBase {
 public:
  // Arguments are the mode, the family's own, the public encoding, then the private encoding. Each
  // reader advances the shared offset, so their order must match the script's and each must
  // consume exactly its own slots.
  static void New(const FunctionCallbackInfo<Value>& args) {
    Environment* env = Environment::GetCurrent(args);
    if (!args.IsConstructCall()) {
      THROW_ERR_CONSTRUCT_CALL_REQUIRED(args.GetIsolate(),
                                        "Cannot call constructor without `new`");
      return;
    }
    CryptoJobMode mode = GetCryptoJobMode(args[0]);
    CHECK_NE(mode, kCryptoJobWebCrypto);
    unsigned int offset = 1;
    Params params;
    // An exception is already pending at this point, so returning before the job is created lets
    // the constructor call throw.
    if (Read(env, args, &offset, &params).IsNothing()) return;
    auto public_encoding = KeyObjectData::GetPublicKeyEncodingFromJs(
        args, &offset, kKeyContextGenerate);
    KeyObjectData::PrivateKeyEncodingConfig private_encoding;
    if (!KeyObjectData::GetPrivateKeyEncodingFromJs(args, &offset,
                                                    kKeyContextGenerate)
             .To(&private_encoding)) {
      return;
    }
    // The pointer is not kept here: the job is tied to the script object through CryptoJobBase.
    // The parameters are moved because DhParams cannot be copied.
    new KeyPairGenJob(env, args.This(), mode, std::move(params),
                      public_encoding, std::move(private_encoding));
  }

  KeyPairGenJob(Environment* env, Local<Object> object, CryptoJobMode mode,
                Params&& params,
                const KeyObjectData::PublicKeyEncodingConfig& public_encoding,
                KeyObjectData::PrivateKeyEncodingConfig&& private_encoding)
      : CryptoJobBase(env, object, AsyncWrap::PROVIDER_KEYPAIRGENREQUEST, mode),
        params_(std::move(params)),
        public_encoding_(public_encoding),
        private_encoding_(std::move(private_encoding)) {}

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "KeyPairGenJob"; }
  size_t SelfSize() const override { return sizeof(*this); }

 protected:
  void DoThreadPoolWork() override {
    // Empties the OpenSSL error queue when this method returns, so leftovers do not reach later
    // work on the same thread. Capture must therefore run before the return, as it does below.
    ordane::ClearErrorOnReturn clear;
    EVPKeyCtxPointer ctx = Setup(params_);
    EVPKeyPointer key = ctx.keygen();
    if (!key) {
      errors()->Capture();
      return;
    }
    // One private key object is enough for both results, since it holds the public half as well;
    // ToResult encodes each from it.
    key_ = KeyObjectData::CreateAsymmetric(kKeyTypePrivate, std::move(key));
  }

  // Returning a value with err filled reports a failed job, while Nothing means that building the
  // result or the error itself failed. An unset key_ is the only sign that DoThreadPoolWork did
  // not succeed.
  Maybe<void> ToResult(Local<Value>* err, Local<Value>* result) override {
    Environment* env = this->env();
    v8::Isolate* isolate = env->isolate();
    if (!key_) {
      *result = v8::Undefined(isolate);
      // The generic text is added only when OpenSSL left no reason, so a captured error is not
      // hidden behind it.
      if (errors()->Empty()) {
        errors()->Insert("Key generation job failed");
      }
      if (!errors()->ToException(env).ToLocal(err)) return Nothing<void>();
      return JustVoid();
    }
    // Script receives a two-element array with the public key first and the private key second,
    // each in the encoding asked for at construction.
    Local<Value> pair[2];
    if (!key_.ToEncodedPublicKey(env, public_encoding_, &pair[0]) ||
        !key_.ToEncodedPrivateKey(env, private_encoding_, &pair[1])) {
      return Nothing<void>();
    }
    *err = v8::Undefined(isolate);
    *result = v8::Array::New(isolate, pair, 2);
    return JustVoid();
  }

 private:
  Params params_;
  KeyObjectData::PublicKeyEncodingConfig public_encoding_;
  KeyObjectData::PrivateKeyEncodingConfig private_encoding_;
  KeyObjectData key_;
};

using RsaKeyPairGenJob = KeyPairGenJob<RsaParams, ReadRsa, SetupRsa>;
using DsaKeyPairGenJob = KeyPairGenJob<DsaParams, ReadDsa, SetupDsa>;
using EcKeyPairGenJob = KeyPairGenJob<EcParams, ReadEc, SetupEc>;
using DhKeyPairGenJob = KeyPairGenJob<DhParams, ReadDh, SetupDh>;
using NidKeyPairGenJob = KeyPairGenJob<NidParams, ReadNid, SetupNid>;

// SecretKeyGenJob(mode, bits) -> KeyObjectHandle
class SecretKeyGenJob final : public CryptoJobBase {
 public:
  static void New(const FunctionCallbackInfo<Value>& args) {
    Environment* env = Environment::GetCurrent(args);
    if (!args.IsConstructCall()) {
      THROW_ERR_CONSTRUCT_CALL_REQUIRED(args.GetIsolate(),
                                        "Cannot call constructor without `new`");
      return;
    }
    CryptoJobMode mode = GetCryptoJobMode(args[0]);
    CHECK_NE(mode, kCryptoJobWebCrypto);
    CHECK(args[1]->IsUint32());
    // The division drops any remainder: 256 bits give 32 bytes, and 260 bits also give 32. Fewer
    // than 8 bits give an empty key.
    new SecretKeyGenJob(env, args.This(), mode,
                        args[1].As<v8::Uint32>()->Value() / 8);
  }

  SecretKeyGenJob(Environment* env, Local<Object> object, CryptoJobMode mode,
                  size_t bytes)
      : CryptoJobBase(env, object, AsyncWrap::PROVIDER_KEYGENREQUEST, mode),
        bytes_(bytes) {}

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "SecretKeyGenJob"; }
  size_t SelfSize() const override { return sizeof(*this); }

 protected:
  void DoThreadPoolWork() override {
    ordane::DataPointer data = ordane::DataPointer::Alloc(bytes_);
    // A length of zero skips both checks, because an empty allocation may be null without having
    // failed. On a real failure ok_ stays false, and ToResult reports it.
    if (bytes_ > 0 && (!data || !ordane::CSPRNG(data.get(), bytes_))) return;
    out_ = ByteSource::Allocated(std::move(data));
    ok_ = true;
  }

  Maybe<void> ToResult(Local<Value>* err, Local<Value>* result) override {
    Environment* env = this->env();
    if (!ok_) {
      *result = v8::Undefined(env->isolate());
      errors()->Insert("Key generation job failed");
      if (!errors()->ToException(env).ToLocal(err)) return Nothing<void>();
      return JustVoid();
    }
    Local<Object> handle;
    // The bytes are moved into the key object, leaving out_ without them, so a result can be taken
    // only once.
    if (!KeyObjectHandle::Create(env, KeyObjectData::CreateSecret(std::move(out_)))
             .ToLocal(&handle)) {
      return Nothing<void>();
    }
    *err = v8::Undefined(env->isolate());
    *result = handle;
    return JustVoid();
  }

 private:
  size_t bytes_;
  ByteSource out_;
  // Needed next to out_ because an empty key is a valid result and could not be told from a
  // failure by its size.
  bool ok_ = false;
};

}  // namespace

// Exposes the job classes and the constants their arguments use. A class added here also needs its
// New in RegisterExternalReferences.
void Keygen::Initialize(Environment* env, Local<Object> target) {
  CryptoJobBase::InitializeJobClass(env, target, "RsaKeyPairGenJob",
                                    RsaKeyPairGenJob::New);
  CryptoJobBase::InitializeJobClass(env, target, "DsaKeyPairGenJob",
                                    DsaKeyPairGenJob::New);
  CryptoJobBase::InitializeJobClass(env, target, "EcKeyPairGenJob",
                                    EcKeyPairGenJob::New);
  CryptoJobBase::InitializeJobClass(env, target, "DhKeyPairGenJob",
                                    DhKeyPairGenJob::New);
  CryptoJobBase::InitializeJobClass(env, target, "NidKeyPairGenJob",
                                    NidKeyPairGenJob::New);
  CryptoJobBase::InitializeJobClass(env, target, "SecretKeyGenJob",
                                    SecretKeyGenJob::New);
  for (const auto& [name, value] :
       {std::pair<const char*, int>{"kKeyVariantRSA_SSA_PKCS1_v1_5",
                                    kKeyVariantRSA_SSA_PKCS1_v1_5},
        {"kKeyVariantRSA_PSS", kKeyVariantRSA_PSS},
        {"kKeyVariantRSA_OAEP", kKeyVariantRSA_OAEP},
        {"OPENSSL_EC_NAMED_CURVE", OPENSSL_EC_NAMED_CURVE},
        {"OPENSSL_EC_EXPLICIT_CURVE", OPENSSL_EC_EXPLICIT_CURVE}}) {
    // The constants are defined read-only and non-deletable, so script cannot change the numbers
    // that the readers compare against.
    Ignore(target->DefineOwnProperty(
        env->context(), OneByteString(env->isolate(), name),
        v8::Integer::New(env->isolate(), value),
        static_cast<v8::PropertyAttribute>(v8::ReadOnly | v8::DontDelete)));
  }
}

// Lists the native callbacks that a V8 startup snapshot may refer to. V8 must be told of such
// addresses to serialise functions bound to them, so this list has to match the classes set up in
// Initialize.
void Keygen::RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  CryptoJobBase::RegisterJobClass(registry, RsaKeyPairGenJob::New);
  CryptoJobBase::RegisterJobClass(registry, DsaKeyPairGenJob::New);
  CryptoJobBase::RegisterJobClass(registry, EcKeyPairGenJob::New);
  CryptoJobBase::RegisterJobClass(registry, DhKeyPairGenJob::New);
  CryptoJobBase::RegisterJobClass(registry, NidKeyPairGenJob::New);
  CryptoJobBase::RegisterJobClass(registry, SecretKeyGenJob::New);
}

}  // namespace vorn::crypto
