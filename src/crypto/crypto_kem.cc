/*
 * Runs key encapsulation and decapsulation as script-visible jobs. Encapsulation has its own job
 * class, which reads a key in New, does the work in DoThreadPoolWork and builds a two-element
 * array in ToResult. Decapsulation yields a single byte string, so it plugs its traits into
 * DeriveBitsJob. Both hold the key's mutex while they use the key, and both report failed
 * operations through the job's error store instead of throwing from the work step.
 */
#include "crypto/crypto_kem.h"

#include "vorn_external_reference.h"

namespace vorn::crypto {

using v8::Array;
using v8::FunctionCallbackInfo;
using v8::Isolate;
using v8::Just;
using v8::JustVoid;
using v8::Local;
using v8::Maybe;
using v8::MaybeLocal;
using v8::Nothing;
using v8::Object;
using v8::Value;

namespace {

// The encapsulation result is two byte strings, so it is a job class of its
// own rather than a derive-bits job.
class KEMEncapsulateJob final : public CryptoJobBase {
 public:
  static void New(const FunctionCallbackInfo<Value>& args) {
    Environment* env = Environment::GetCurrent(args);
    CHECK(args.IsConstructCall());
    CryptoJobMode mode = GetCryptoJobMode(args[0]);
    unsigned int offset = 1;
    KEMConfiguration config;
    config.key = KeyObjectData::GetPublicOrPrivateKeyFromJs(args, &offset);
    // Without a usable key no job is made, and the constructor returns early.
    if (!config.key) return;
    new KEMEncapsulateJob(env, args.This(), mode, std::move(config));
  }

  KEMEncapsulateJob(Environment* env, Local<Object> object, CryptoJobMode mode,
                    KEMConfiguration&& config)
      : CryptoJobBase(env, object, AsyncWrap::PROVIDER_DERIVEBITSREQUEST, mode),
        config_(std::move(config)) {}

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "KEMEncapsulateJob"; }
  size_t SelfSize() const override { return sizeof(*this); }

 protected:
  // Leaves its results in members for ToResult to convert, since V8 values can't be created on a
  // pool thread.
  void DoThreadPoolWork() override {
    ordane::ClearErrorOnReturn clear;
    // The key may be shared with other jobs, so the lock is held until the function returns.
    KeyMutex::ScopedLock lock(config_.key.mutex());
    auto result = ordane::KEM::Encapsulate(config_.key.GetAsymmetricKey());
    if (!result) {
      errors()->Insert("Encapsulation failed", "ERR_CRYPTO_OPERATION_FAILED");
      return;
    }
    ciphertext_ = ByteSource::Allocated(std::move(result->ciphertext));
    shared_key_ = ByteSource::Allocated(std::move(result->shared_key));
    // Set last, so ToResult sees true only once both byte strings are stored.
    success_ = true;
  }

  // With JustVoid, either `err` holds the exception or `result` the pair, and the other is
  // undefined. Nothing means that building the values itself failed.
  Maybe<void> ToResult(Local<Value>* err, Local<Value>* result) override {
    Isolate* isolate = env()->isolate();
    if (!success_) {
      if (errors()->Empty()) errors()->Capture();
      *result = v8::Undefined(isolate);
      if (!errors()->ToException(env()).ToLocal(err)) return Nothing<void>();
      return JustVoid();
    }
    *err = v8::Undefined(isolate);
    Local<Object> shared_key;
    Local<Object> ciphertext;
    if (!shared_key_.ToBuffer(env()).ToLocal(&shared_key) ||
        !ciphertext_.ToBuffer(env()).ToLocal(&ciphertext)) {
      return Nothing<void>();
    }
    // The order is part of the interface: the shared key at index 0, the ciphertext at index 1.
    Local<Value> pair[] = {shared_key, ciphertext};
    *result = Array::New(isolate, pair, 2);
    return JustVoid();
  }

 private:
  KEMConfiguration config_;
  ByteSource ciphertext_;
  ByteSource shared_key_;
  bool success_ = false;
};

using KEMDecapsulateJob = DeriveBitsJob<KEMDecapsulateTraits>;

void SetConstant(Environment* env, Local<Object> target, const char* name,
                 int value) {
  Ignore(target->DefineOwnProperty(
      env->context(), OneByteString(env->isolate(), name),
      v8::Integer::New(env->isolate(), value),
      static_cast<v8::PropertyAttribute>(v8::ReadOnly | v8::DontDelete)));
}

}  // namespace

Maybe<void> KEMDecapsulateTraits::AdditionalConfig(
    CryptoJobMode mode, const FunctionCallbackInfo<Value>& args,
    unsigned int offset, KEMConfiguration* config) {
  Environment* env = Environment::GetCurrent(args);
  // Takes `offset` by pointer and moves it past the arguments that make up the key, so
  // args[offset] below is the ciphertext.
  config->key = KeyObjectData::GetPrivateKeyFromJs(args, &offset, true);
  if (!config->key) return Nothing<void>();
  ArrayBufferOrViewContents ciphertext(args[offset]);
  if (!ciphertext.CheckSizeInt32()) {
    THROW_ERR_OUT_OF_RANGE(env, "ciphertext is too big");
    return Nothing<void>();
  }
  // The pool may run while the script changes its buffer: copy it there.
  config->ciphertext = ciphertext.size() == 0
                           ? ByteSource()
                           : ciphertext.ForMode(IsCryptoJobAsync(mode));
  return JustVoid();
}

bool KEMDecapsulateTraits::DeriveBits(Environment* env,
                                      const KEMConfiguration& config,
                                      ByteSource* out, CryptoJobMode mode,
                                      CryptoErrorStore* errors) {
  // Held to the end of the function, so no other holder of this mutex uses the key during the
  // decapsulation.
  KeyMutex::ScopedLock lock(config.key.mutex());
  ordane::DataPointer secret = ordane::KEM::Decapsulate(
      config.key.GetAsymmetricKey(),
      {config.ciphertext.data<void>(), config.ciphertext.size()});
  if (!secret) {
    errors->Insert("Decapsulation failed", "ERR_CRYPTO_OPERATION_FAILED");
    return false;
  }
  *out = ByteSource::Allocated(std::move(secret));
  return true;
}

// Gives the script a Buffer, where the key derivation jobs give an ArrayBuffer. An empty return
// means that the Buffer could not be made.
MaybeLocal<Value> KEMDecapsulateTraits::EncodeOutput(
    Environment* env, const KEMConfiguration& config, ByteSource* out) {
  Local<Object> buffer;
  if (!out->ToBuffer(env).ToLocal(&buffer)) return MaybeLocal<Value>();
  return buffer;
}

namespace KEM {

void Initialize(Environment* env, Local<Object> target) {
  CryptoJobBase::InitializeJobClass(env, target, "KEMEncapsulateJob",
                                    KEMEncapsulateJob::New);
  KEMDecapsulateJob::Initialize(env, target);
  // Read-only and undeletable, so scripts can't alter the numbers.
  SetConstant(env, target, "kKEMEncapsulate", 0);
  SetConstant(env, target, "kKEMDecapsulate", 1);
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  // Both job classes set up in Initialize need their callbacks registered here for startup
  // snapshots.
  CryptoJobBase::RegisterJobClass(registry, KEMEncapsulateJob::New);
  KEMDecapsulateJob::RegisterExternalReferences(registry);
}

}  // namespace KEM

}  // namespace vorn::crypto
