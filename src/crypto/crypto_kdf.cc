// Key-derivation jobs: PBKDF2, HKDF, scrypt and Argon2. Each copies its
// inputs in the asynchronous modes, so scripts may reuse their buffers as
// soon as the job is made.
#include "crypto/crypto_kdf.h"

#include <cmath>

#include "vorn_external_reference.h"

namespace vorn::crypto {

using v8::FunctionCallbackInfo;
using v8::JustVoid;
using v8::Local;
using v8::Maybe;
using v8::MaybeLocal;
using v8::Nothing;
using v8::Object;
using v8::Value;

namespace {

// Returns null with a JavaScript exception already pending when the name is unknown, so callers
// must return Nothing without throwing again. A value that isn't a string aborts the process
// through CHECK, so type checks belong in the calling script.
const EVP_MD* DigestArgument(Environment* env, Local<Value> value) {
  CHECK(value->IsString());
  Utf8Value name(env->isolate(), value);
  const EVP_MD* md = ordane::getDigestByName(*name);
  if (md == nullptr) {
    THROW_ERR_CRYPTO_INVALID_DIGEST(env, "Invalid digest: %s", *name);
  }
  return md;
}

// Turns one buffer argument into a ByteSource that suits the job mode. On false the callers return
// Nothing and throw nothing themselves, so the error for an oversized input has to come from
// CheckSize, worded by `too_big`.
bool ReadBytes(Environment* env, CryptoJobMode mode, Local<Value> value,
               const char* too_big, ByteSource* out) {
  CHECK(IsAnyBufferSource(value));
  ArrayBufferOrViewContents contents(value);
  if (!CheckSize(env, contents, too_big)) return false;
  *out = contents.ForMode(IsCryptoJobAsync(mode));
  return true;
}

}  // namespace

// PBKDF2Job(mode, password, salt, iterations, length, digest)
Maybe<void> PBKDF2Traits::AdditionalConfig(
    CryptoJobMode mode, const FunctionCallbackInfo<Value>& args,
    unsigned int offset, PBKDF2Config* config) {
  // Arguments are read relative to `offset`: args[offset] is the password and args[offset + 4] the
  // digest name, in the order given above with the mode left out.
  Environment* env = Environment::GetCurrent(args);
  if (!ReadBytes(env, mode, args[offset], "pass is too large", &config->pass) ||
      !ReadBytes(env, mode, args[offset + 1], "salt is too large",
                 &config->salt)) {
    return Nothing<void>();
  }
  // As<>() is an unchecked cast in ordinary V8 builds, so the type must be asserted before the
  // values are read.
  CHECK(args[offset + 2]->IsInt32());
  CHECK(args[offset + 3]->IsInt32());
  int iterations = args[offset + 2].As<v8::Int32>()->Value();
  int length = args[offset + 3].As<v8::Int32>()->Value();
  if (iterations < 0) {
    THROW_ERR_OUT_OF_RANGE(env, "iterations must be <= %d", INT_MAX);
    return Nothing<void>();
  }
  // Zero passes, and DeriveBits answers it with an empty result.
  if (length < 0) {
    THROW_ERR_OUT_OF_RANGE(env, "length must be <= %d", INT_MAX);
    return Nothing<void>();
  }
  config->iterations = iterations;
  config->length = length;
  // Looked up here even if the length is zero, so an unknown digest name throws although nothing
  // would be derived.
  config->digest = DigestArgument(env, args[offset + 4]);
  if (config->digest == nullptr) return Nothing<void>();
  return JustVoid();
}

// Works from `config` alone and reports failure through `errors` instead of throwing, because in
// the asynchronous modes it may run on a pool thread, where V8 values must not be touched.
bool PBKDF2Traits::DeriveBits(Environment* env, const PBKDF2Config& config,
                              ByteSource* out, CryptoJobMode mode,
                              CryptoErrorStore* errors) {
  // A request for no bytes succeeds with an empty result and never reaches the library.
  if (config.length == 0) {
    *out = ByteSource();
    return true;
  }
  ordane::DataPointer bits =
      ordane::pbkdf2(config.digest, config.pass.view<char>(), config.salt.view(),
                     config.iterations, config.length);
  // OpenSSL keeps its error queue per thread, so the errors are captured here, on the thread that
  // ran the derivation. The general message is added after them.
  if (!bits) {
    errors->Capture();
    errors->Insert("PBKDF2 derivation failed");
    return false;
  }
  *out = ByteSource::Allocated(std::move(bits));
  return true;
}

// HKDFJob(mode, digest, key, salt, info, length)
Maybe<void> HKDFTraits::AdditionalConfig(
    CryptoJobMode mode, const FunctionCallbackInfo<Value>& args,
    unsigned int offset, HKDFConfig* config) {
  Environment* env = Environment::GetCurrent(args);
  // The digest comes first because the length limit below depends on it, and a bad name is then
  // reported before any input is copied.
  config->digest = DigestArgument(env, args[offset]);
  if (config->digest == nullptr) return Nothing<void>();
  if (!ReadBytes(env, mode, args[offset + 1], "key is too big", &config->key) ||
      !ReadBytes(env, mode, args[offset + 2], "salt is too big",
                 &config->salt) ||
      !ReadBytes(env, mode, args[offset + 3], "info is too big",
                 &config->info)) {
    return Nothing<void>();
  }
  CHECK(args[offset + 4]->IsUint32());
  config->length = args[offset + 4].As<v8::Uint32>()->Value();
  // HKDF yields at most 255 blocks of the digest's size, so the limit varies with the digest:
  // SHA-256 with its 32-byte output allows 255 * 32 = 8160 bytes.
  if (!ordane::checkHkdfLength(config->digest, config->length)) {
    THROW_ERR_CRYPTO_INVALID_KEYLEN(env, "Invalid key length");
    return Nothing<void>();
  }
  return JustVoid();
}

bool HKDFTraits::DeriveBits(Environment* env, const HKDFConfig& config,
                            ByteSource* out, CryptoJobMode mode,
                            CryptoErrorStore* errors) {
  if (config.length == 0) {
    *out = ByteSource();
    return true;
  }
  // The library call takes info before salt, the reverse of the script's argument order. Both are
  // views of the same type, so swapping them would still compile but derive different bytes.
  ordane::DataPointer bits =
      ordane::hkdf(config.digest, config.key.view(), config.info.view(),
                   config.salt.view(), config.length);
  if (!bits) {
    errors->Capture();
    errors->Insert("HKDF derivation failed");
    return false;
  }
  *out = ByteSource::Allocated(std::move(bits));
  return true;
}

// ScryptJob(mode, password, salt, N, r, p, maxmem, keylen)
Maybe<void> ScryptTraits::AdditionalConfig(
    CryptoJobMode mode, const FunctionCallbackInfo<Value>& args,
    unsigned int offset, ScryptConfig* config) {
  Environment* env = Environment::GetCurrent(args);
  if (!ReadBytes(env, mode, args[offset], "pass is too large", &config->pass) ||
      !ReadBytes(env, mode, args[offset + 1], "salt is too large",
                 &config->salt)) {
    return Nothing<void>();
  }
  CHECK(args[offset + 2]->IsUint32());
  CHECK(args[offset + 3]->IsUint32());
  CHECK(args[offset + 4]->IsUint32());
  // Only IsNumber is asked of maxmem, since a memory limit may exceed what 32 bits hold. The cost
  // parameters must be unsigned 32-bit integers.
  CHECK(args[offset + 5]->IsNumber());
  CHECK(args[offset + 6]->IsInt32());
  config->N = args[offset + 2].As<v8::Uint32>()->Value();
  config->r = args[offset + 3].As<v8::Uint32>()->Value();
  config->p = args[offset + 4].As<v8::Uint32>()->Value();
  // The value is known to be a number, so the conversion can't run script or throw, and FromJust
  // holds. A fraction is cut off: 1000.5 becomes 1000.
  config->maxmem = static_cast<uint64_t>(
      args[offset + 5]->IntegerValue(env->context()).FromJust());
  config->length = args[offset + 6].As<v8::Int32>()->Value();
  CHECK_GE(config->length, 0);
  // Checking the parameters here makes a bad set throw from the constructor instead of failing the
  // job later. N must be a power of two above 1, and the work needs roughly 128 * N * r bytes: N =
  // 16384 with r = 8 takes 16 MiB, which maxmem has to allow.
  if (!ordane::checkScryptParams(config->N, config->r, config->p,
                                 config->maxmem)) {
    // Peeking leaves the queue as it is. Zero means that the check failed without queuing a
    // reason, and the plain message is used.
    unsigned long err = ERR_peek_last_error();  // NOLINT(runtime/int)
    if (err != 0) {
      char buf[256];
      ERR_error_string_n(err, buf, sizeof(buf));
      THROW_ERR_CRYPTO_INVALID_SCRYPT_PARAMS(env, "Invalid scrypt params: %s",
                                             buf);
    } else {
      THROW_ERR_CRYPTO_INVALID_SCRYPT_PARAMS(env, "Invalid scrypt params");
    }
    // The reason is in the message now; left queued, it would decorate
    // some later, unrelated failure.
    ERR_clear_error();
    return Nothing<void>();
  }
  return JustVoid();
}

bool ScryptTraits::DeriveBits(Environment* env, const ScryptConfig& config,
                              ByteSource* out, CryptoJobMode mode,
                              CryptoErrorStore* errors) {
  if (config.length == 0) {
    *out = ByteSource();
    return true;
  }
  // The memory limit is handed over again, as the derivation applies it for itself.
  ordane::DataPointer bits =
      ordane::scrypt(config.pass.view<char>(), config.salt.view(), config.N,
                     config.r, config.p, config.maxmem, config.length);
  if (!bits) {
    errors->Capture();
    errors->Insert("scrypt derivation failed");
    return false;
  }
  *out = ByteSource::Allocated(std::move(bits));
  return true;
}

// Argon2Job(mode, algorithm, message, nonce, parallelism, tagLength, memory,
//           passes, secret | undefined, associatedData | undefined)
Maybe<void> Argon2Traits::AdditionalConfig(
    CryptoJobMode mode, const FunctionCallbackInfo<Value>& args,
    unsigned int offset, Argon2Config* config) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[offset]->IsString());
  Utf8Value algorithm(env->isolate(), args[offset]);
  // The view points into `algorithm`, which must stay alive while the name is compared.
  std::string_view name = *algorithm;
  if (name == "argon2d") {
    config->type = ordane::Argon2Type::ARGON2D;
  } else if (name == "argon2i") {
    config->type = ordane::Argon2Type::ARGON2I;
  } else {
    // Any other name aborts the process instead of throwing, so callers must pass one of the
    // three.
    CHECK_EQ(name, "argon2id");
    config->type = ordane::Argon2Type::ARGON2ID;
  }
  if (!ReadBytes(env, mode, args[offset + 1], "message is too big",
                 &config->pass) ||
      !ReadBytes(env, mode, args[offset + 2], "nonce is too big",
                 &config->salt)) {
    return Nothing<void>();
  }
  // Indexes 3 to 6 are parallelism, tagLength, memory and passes. All four are asserted before the
  // casts below.
  for (unsigned int i = 3; i <= 6; i++) CHECK(args[offset + i]->IsUint32());
  config->lanes = args[offset + 3].As<v8::Uint32>()->Value();
  config->length = args[offset + 4].As<v8::Uint32>()->Value();
  config->memcost = args[offset + 5].As<v8::Uint32>()->Value();
  config->iter = args[offset + 6].As<v8::Uint32>()->Value();
  // Undefined leaves the config's ByteSource empty, and DeriveBits then passes an empty view. The
  // associated data below works the same way.
  if (!args[offset + 7]->IsUndefined() &&
      !ReadBytes(env, mode, args[offset + 7], "secret is too big",
                 &config->secret)) {
    return Nothing<void>();
  }
  if (!args[offset + 8]->IsUndefined() &&
      !ReadBytes(env, mode, args[offset + 8], "associatedData is too big",
                 &config->ad)) {
    return Nothing<void>();
  }
  return JustVoid();
}

bool Argon2Traits::DeriveBits(Environment* env, const Argon2Config& config,
                              ByteSource* out, CryptoJobMode mode,
                              CryptoErrorStore* errors) {
  // Unlike the other derivations there is no shortcut for a zero length, which goes to the library
  // as it is. Lanes, length, memory and passes are all uint32_t, so the compiler won't notice if
  // their order changes.
  ordane::DataPointer bits = ordane::argon2(
      config.pass.view<char>(), config.salt.view(), config.lanes,
      config.length, config.memcost, config.iter, 0x13, config.secret.view(),
      config.ad.view(), config.type);
  if (!bits) {
    errors->Insert("Argon2 derivation failed");
    return false;
  }
  *out = ByteSource::Allocated(std::move(bits));
  return true;
}

void InitializeKdfJobs(Environment* env, Local<Object> target) {
  PBKDF2Job::Initialize(env, target);
  HKDFJob::Initialize(env, target);
  ScryptJob::Initialize(env, target);
  Argon2Job::Initialize(env, target);
}

// Keep this list in step with InitializeKdfJobs. V8 can only put native callbacks into a startup
// snapshot when their addresses are registered as external references.
void RegisterKdfJobs(ExternalReferenceRegistry* registry) {
  PBKDF2Job::RegisterExternalReferences(registry);
  HKDFJob::RegisterExternalReferences(registry);
  ScryptJob::RegisterExternalReferences(registry);
  Argon2Job::RegisterExternalReferences(registry);
}

}  // namespace vorn::crypto
