// Random bytes and primes as jobs. A job never writes into a script's
// buffer from the pool: it returns fresh bytes and the script layer copies
// them into the target on the loop thread, so a buffer detached or
// transferred meanwhile is never touched.
#include "crypto/crypto_random.h"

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

// RandomBytesJob(mode, size)
Maybe<void> RandomBytesTraits::AdditionalConfig(
    CryptoJobMode mode, const FunctionCallbackInfo<Value>& args,
    unsigned int offset, RandomBytesConfig* config) {
  // A CHECK aborts the process rather than throwing, so the script layer must have validated the
  // size and converted it to a uint32 already.
  CHECK(args[offset]->IsUint32());
  config->size = args[offset].As<v8::Uint32>()->Value();
  return JustVoid();
}

// Works from config alone and touches no script values, which lets it run on a pool thread. The
// result reaches the script through out and EncodeOutput.
bool RandomBytesTraits::DeriveBits(Environment* env,
                                   const RandomBytesConfig& config,
                                   ByteSource* out, CryptoJobMode mode,
                                   CryptoErrorStore* errors) {
  // Zero bytes is a valid request with an empty result. Answering it here keeps an empty
  // allocation from being mistaken for a failed one below.
  if (config.size == 0) {
    *out = ByteSource();
    return true;
  }
  ordane::DataPointer bytes = ordane::DataPointer::Alloc(config.size);
  if (!bytes) return false;
  // A generator failure must fail the job: the buffer's contents are not random then, so out is
  // left unset.
  if (!ordane::CSPRNG(bytes.get(), bytes.size())) {
    errors->Insert("Error generating random bytes",
                   "ERR_CRYPTO_OPERATION_FAILED");
    return false;
  }
  *out = ByteSource::Allocated(std::move(bytes));
  return true;
}

MaybeLocal<Value> RandomBytesTraits::EncodeOutput(
    Environment* env, const RandomBytesConfig& config, ByteSource* out) {
  return out->ToArrayBuffer(env);
}

// RandomPrimeJob(mode, bits, safe, add | undefined, rem | undefined)
Maybe<void> RandomPrimeTraits::AdditionalConfig(
    CryptoJobMode mode, const FunctionCallbackInfo<Value>& args,
    unsigned int offset, RandomPrimeConfig* config) {
  // Checks that depend on the numbers' values are made here, where an exception can still be
  // thrown to the caller, and not in DeriveBits.
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[offset]->IsUint32());
  config->bits = args[offset].As<v8::Uint32>()->Value();
  config->safe = args[offset + 1]->IsTrue();
  // Without add, rem is not even looked at, because a remainder has no meaning without its
  // modulus.
  if (IsAnyBufferSource(args[offset + 2])) {
    ArrayBufferOrViewContents add(args[offset + 2]);
    config->add.reset(add.data(), add.size());
    if (!config->add) {
      THROW_ERR_CRYPTO_OPERATION_FAILED(env, "could not generate prime");
      return Nothing<void>();
    }
    if (IsAnyBufferSource(args[offset + 3])) {
      ArrayBufferOrViewContents rem(args[offset + 3]);
      config->rem.reset(rem.data(), rem.size());
      if (!config->rem) {
        THROW_ERR_CRYPTO_OPERATION_FAILED(env, "could not generate prime");
        return Nothing<void>();
      }
    }
    // The prime's size must leave room for the condition p % add == rem.
    if (ordane::BignumPointer::GetBitCount(config->add.get()) > config->bits) {
      // For example, add = 12 takes 4 bits, so a request for a 3-bit prime is refused: no number
      // that short could exceed add.
      THROW_ERR_OUT_OF_RANGE(env, "invalid options.add");
      return Nothing<void>();
    }
    // A remainder is always smaller than its modulus. With add = 12, p % add is at most 11, so rem
    // = 12 could never be met and is refused.
    if (config->rem && config->add <= config->rem) {
      THROW_ERR_OUT_OF_RANGE(env, "invalid options.rem");
      return Nothing<void>();
    }
  }
  return JustVoid();
}

bool RandomPrimeTraits::DeriveBits(Environment* env,
                                   const RandomPrimeConfig& config,
                                   ByteSource* out, CryptoJobMode mode,
                                   CryptoErrorStore* errors) {
  // An absent add or rem is passed on as an empty pointer, meaning no such condition. The search
  // can take long for large or safe primes, which is why it is a job.
  ordane::BignumPointer prime = ordane::BignumPointer::NewPrime(
      {static_cast<int>(config.bits), config.safe, config.add, config.rem});
  if (!prime) return false;
  ordane::DataPointer bytes = prime.encode();
  if (!bytes) return false;
  *out = ByteSource::Allocated(std::move(bytes));
  return true;
}

MaybeLocal<Value> RandomPrimeTraits::EncodeOutput(
    Environment* env, const RandomPrimeConfig& config, ByteSource* out) {
  return out->ToArrayBuffer(env);
}

// CheckPrimeJob(mode, candidate, checks)
Maybe<void> CheckPrimeTraits::AdditionalConfig(
    CryptoJobMode mode, const FunctionCallbackInfo<Value>& args,
    unsigned int offset, CheckPrimeConfig* config) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(IsAnyBufferSource(args[offset]));
  ArrayBufferOrViewContents candidate(args[offset]);
  // Throws by itself when the candidate is too large, so only Nothing is returned here.
  if (!CheckSize(env, candidate, "candidate is too big")) return Nothing<void>();
  config->candidate.reset(candidate.data(), candidate.size());
  if (!config->candidate) {
    THROW_ERR_CRYPTO_OPERATION_FAILED(env, "could not read candidate");
    return Nothing<void>();
  }
  CHECK(args[offset + 1]->IsInt32());
  config->checks = args[offset + 1].As<v8::Int32>()->Value();
  return JustVoid();
}

// Separates three outcomes: a negative result fails the job, while 1 and 0 are both successful
// answers, stored as a single byte of 1 or 0. A composite candidate such as 15 therefore yields a
// finished job with byte 0, not an error.
bool CheckPrimeTraits::DeriveBits(Environment* env,
                                  const CheckPrimeConfig& config,
                                  ByteSource* out, CryptoJobMode mode,
                                  CryptoErrorStore* errors) {
  int result = config.candidate.isPrime(config.checks);
  if (result < 0) return false;
  // Ownership passes to the ByteSource below, so nothing here frees the byte afterwards.
  unsigned char* flag = static_cast<unsigned char*>(OPENSSL_malloc(1));
  if (flag == nullptr) return false;
  *flag = result == 1 ? 1 : 0;
  *out = ByteSource::Allocated(flag, 1);
  return true;
}

MaybeLocal<Value> CheckPrimeTraits::EncodeOutput(
    Environment* env, const CheckPrimeConfig& config, ByteSource* out) {
  // Turns the byte from DeriveBits back into a boolean. The size is tested first so that an empty
  // output reads as false instead of being dereferenced.
  return v8::Boolean::New(env->isolate(),
                          out->size() == 1 && out->data<unsigned char>()[0] == 1);
}

void Random::Initialize(Environment* env, Local<Object> target) {
  RandomBytesJob::Initialize(env, target);
  RandomPrimeJob::Initialize(env, target);
  CheckPrimeJob::Initialize(env, target);
}

// Covers the same three jobs as Initialize; a job added to one must be added to the other.
void Random::RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  RandomBytesJob::RegisterExternalReferences(registry);
  RandomPrimeJob::RegisterExternalReferences(registry);
  CheckPrimeJob::RegisterExternalReferences(registry);
}

}  // namespace vorn::crypto
