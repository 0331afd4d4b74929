// The "crypto" binding: once-per-process OpenSSL set-up, the binding's
// registration, the process-wide utilities (FIPS, engines, secure heap),
// HMAC objects and timing-safe comparison.
#include <openssl/crypto.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>

#include "crypto/crypto_cipher.h"
#include "crypto/crypto_context.h"
#include "crypto/crypto_cshake.h"
#include "crypto/crypto_spkac.h"
#include "crypto/crypto_x509.h"
#include "crypto/crypto_hash.h"
#include "crypto/crypto_kdf.h"
#include "crypto/crypto_kem.h"
#include "crypto/crypto_keygen.h"
#include "crypto/crypto_keys.h"
#include "crypto/crypto_kmac.h"
#include "crypto/crypto_random.h"
#include "crypto/crypto_sig.h"
#include "crypto/crypto_turboshake.h"
#include "crypto/crypto_util.h"
#include "vorn_binding.h"
#include "vorn_external_reference.h"
#include "vorn_options.h"

namespace vorn::crypto {

using v8::Context;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::Value;

namespace {

// Sets up OpenSSL once per process and fills the script-facing crypto binding. Initialize runs
// InitCryptoOnce first and stops if that fails, then adds the algorithms' own registrations, the
// utilities and the Hmac class; RegisterExternalReferences lists the matching callbacks. FIPS mode
// belongs to the whole process, so the functions here that read or change it share one mutex
// through FipsLock. An Hmac goes through init, update and digest in that order, and digest drops
// its context. The one-time set-up prints provider and secure-heap failures to stderr instead of
// throwing.
uv_once_t init_once = UV_ONCE_INIT;
// Reach this through FipsMutex(), which initialises it on first use; locking it directly could
// touch a mutex that is not set up yet.
uv_mutex_t fips_mutex;
uv_once_t fips_mutex_once = UV_ONCE_INIT;

uv_mutex_t* FipsMutex() {
  uv_once(&fips_mutex_once, [] { CHECK_EQ(uv_mutex_init(&fips_mutex), 0); });
  return &fips_mutex;
}

// Holds the mutex for a scope, so early returns release it too. The mutex is not recursive: code
// holding a FipsLock must not call another function that takes one, such as ProcessFipsOptions.
class FipsLock {
 public:
  FipsLock() { uv_mutex_lock(FipsMutex()); }
  ~FipsLock() { uv_mutex_unlock(FipsMutex()); }
};

// The options mutex is taken before the FIPS one, as in ProcessFipsOptions; reversing the order in
// one of them could deadlock two threads.
void InitCryptoOnceBody() {
  std::lock_guard<std::mutex> options_lock(per_process::cli_options_mutex);
  FipsLock lock;
  OPENSSL_INIT_SETTINGS* settings = OPENSSL_INIT_new();
  if (per_process::cli_options->openssl_legacy_provider) {
    // Loading any provider by hand stops OpenSSL from loading "default" on
    // its own, which would leave only the legacy algorithms. Asking for
    // "default" first activates the configured or fallback providers.
    OSSL_PROVIDER_available(nullptr, "default");
    // A failed load is not fatal: set-up goes on without the legacy algorithms.
    if (OSSL_PROVIDER_load(nullptr, "legacy") == nullptr) {
      fprintf(stderr, "Unable to load legacy provider.\n");
    }
  }
  OPENSSL_init_ssl(0, settings);
  // Newer OpenSSL releases take per-provider output formats for their
  // post-quantum keys here; 3.0 has neither those keys nor the call.
  OPENSSL_INIT_free(settings);
  // Zero means no secure heap was asked for. Either failure below prints its message and lets
  // start-up continue.
  int64_t secure_heap = per_process::cli_options->secure_heap;
  if (secure_heap != 0) {
    switch (ordane::DataPointer::TryInitSecureHeap(
        secure_heap, per_process::cli_options->secure_heap_min)) {
      case ordane::DataPointer::SecureHeapInitResult::INIT_FAILED:
        fprintf(stderr, "Unable to initialize openssl secure heap.\n");
        break;
      case ordane::DataPointer::SecureHeapInitResult::NOT_MAPPED:
        fprintf(stderr, "Unable to memory map openssl secure heap.\n");
        break;
      case ordane::DataPointer::SecureHeapInitResult::READY:
        break;
    }
  }
  // TLS connections offer and accept no compression.
  sk_SSL_COMP_zero(SSL_COMP_get_compression_methods());
  ordane::EnginePointer::initEnginesOnce();
  // Set-up steps can leave entries in the thread's OpenSSL error queue. ERR_get_error() returns
  // the oldest entry, so a later failure would otherwise be reported with a stale cause.
  ERR_clear_error();
}

}  // namespace

// With neither option set this returns true and leaves the FIPS mode alone. When the FIPS test
// fails, false comes with an entry in the error queue, which the caller must read on the same
// thread.
bool ProcessFipsOptions() {
  std::lock_guard<std::mutex> options_lock(per_process::cli_options_mutex);
  FipsLock lock;
  if (!per_process::cli_options->enable_fips_crypto &&
      !per_process::cli_options->force_fips_crypto) {
    return true;
  }
  if (!ordane::testFipsEnabled()) {
    // The tests above leave OpenSSL's queue empty; say what is missing.
    ERR_raise_data(ERR_LIB_CRYPTO, ERR_R_UNSUPPORTED,
                   "no FIPS provider is available");
    return false;
  }
  return ordane::setFipsEnabled(true);
}

// Calls after the first skip the body, and threads arriving while it runs wait for it to end. A
// caught exception is rethrown along with false, so the caller must return at once. True does not
// prove that each step worked, since the body just prints some failures.
bool InitCryptoOnce(Isolate* isolate) {
  v8::TryCatch try_catch(isolate);
  uv_once(&init_once, InitCryptoOnceBody);
  if (try_catch.HasCaught() && !try_catch.HasTerminated()) {
    try_catch.ReThrow();
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Process-wide utilities

namespace {

void SetEngine(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsString());
  Utf8Value id(env->isolate(), args[0]);
  uint32_t flags = args[1]->Uint32Value(env->context()).FromMaybe(0);
  ordane::CryptoErrorList errors(ordane::CryptoErrorList::Option::NO_CAPTURE);
  ordane::EnginePointer engine =
      ordane::EnginePointer::getEngineByName(*id, &errors);
  // There are two ways to fail: with OpenSSL errors recorded, the last one is thrown; with none,
  // the script gets false.
  if (!engine) {
    if (!errors.empty()) {
      return THROW_ERR_CRYPTO_OPERATION_FAILED(env, "%s", errors.back());
    }
    return args.GetReturnValue().Set(false);
  }
  args.GetReturnValue().Set(engine.setAsDefault(flags));
}

void GetFipsCrypto(const FunctionCallbackInfo<Value>& args) {
  FipsLock lock;
  args.GetReturnValue().Set(ordane::isFipsEnabled() ? 1 : 0);
}

void SetFipsCrypto(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  // The argument is converted, not checked, so undefined and 0 turn FIPS mode off.
  bool enable = args[0]->BooleanValue(env->isolate());
  FipsLock lock;
  ordane::CryptoErrorList errors(ordane::CryptoErrorList::Option::NO_CAPTURE);
  if (!ordane::setFipsEnabled(enable, &errors)) {
    // Debian's OpenSSL 3.0 ships no FIPS provider.
    return THROW_ERR_CRYPTO_OPERATION_FAILED(
        env, "%s",
        errors.empty() ? std::string("Cannot set FIPS mode in this build")
                       : errors.back());
  }
}

void TestFipsCrypto(const FunctionCallbackInfo<Value>& args) {
  FipsLock lock;
  args.GetReturnValue().Set(ordane::testFipsEnabled() ? 1 : 0);
}

void SecureBuffer(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsUint32());
  uint32_t length = args[0].As<v8::Uint32>()->Value();
  ordane::DataPointer data = ordane::DataPointer::SecureAlloc(length);
  // A null pointer is accepted for length 0, where there is nothing to allocate.
  if (!data && length > 0) {
    return THROW_ERR_OPERATION_FAILED(env, "Allocation failed");
  }
  ByteSource source;
  if (data.isSecure()) {
    // Secure-heap memory must go back through its own free function.
    bool secure = true;
    // The deleter wipes and frees the memory when the last user of the backing store is gone,
    // which may be long after this call.
    auto* store = v8::ArrayBuffer::NewBackingStore(
                      data.get(), length,
                      [](void* p, size_t n, void*) { OPENSSL_secure_clear_free(p, n); },
                      &secure)
                      .release();
    // The backing store owns the memory from here; without the release, `data` would free it a
    // second time on return.
    data.release();
    Local<v8::ArrayBuffer> ab = v8::ArrayBuffer::New(
        env->isolate(), std::shared_ptr<v8::BackingStore>(store));
    return args.GetReturnValue().Set(v8::Uint8Array::New(ab, 0, length));
  }
  // Memory from outside the secure heap goes through ByteSource, with ownership moved along so
  // that `data` no longer frees it.
  source = ByteSource::Allocated(std::move(data));
  Local<v8::ArrayBuffer> ab = source.ToArrayBuffer(env);
  args.GetReturnValue().Set(v8::Uint8Array::New(ab, 0, length));
}

void SecureHeapUsed(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  args.GetReturnValue().Set(v8::BigInt::New(
      env->isolate(),
      static_cast<int64_t>(ordane::DataPointer::GetSecureHeapUsed())));
}

void GetOpenSSLSecLevelCrypto(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  // The level is read from a throw-away connection object, so it is the default that a new context
  // starts with. `ssl` is declared after `ctx` and is therefore freed before it.
  std::unique_ptr<SSL_CTX, ordane::FunctionDeleter<SSL_CTX, SSL_CTX_free>> ctx(
      SSL_CTX_new(TLS_method()));
  if (!ctx) return ThrowCryptoError(env, ERR_get_error(), "SSL_CTX_new");
  std::unique_ptr<SSL, ordane::FunctionDeleter<SSL, SSL_free>> ssl(
      SSL_new(ctx.get()));
  if (!ssl) return ThrowCryptoError(env, ERR_get_error(), "SSL_new");
  args.GetReturnValue().Set(SSL_get_security_level(ssl.get()));
}

void TimingSafeEqual(const FunctionCallbackInfo<Value>& args) {
  ArrayBufferOrViewContents a(args[0]);
  ArrayBufferOrViewContents b(args[1]);
  // The script layer checks the lengths and throws
  // ERR_CRYPTO_TIMING_SAFE_EQUAL_LENGTH first.
  CHECK_EQ(a.size(), b.size());
  // CRYPTO_memcmp takes a time that depends on the length and not on the contents, whereas memcmp
  // may stop at the first difference and so reveal its position. Two empty inputs compare equal.
  args.GetReturnValue().Set(CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0);
}

// Scripts can neither reassign nor delete a property defined this way.
void SetConstant(Environment* env, Local<Object> target, const char* name,
                 int value) {
  Ignore(target->DefineOwnProperty(
      env->context(), OneByteString(env->isolate(), name),
      v8::Integer::New(env->isolate(), value),
      static_cast<v8::PropertyAttribute>(v8::ReadOnly | v8::DontDelete)));
}

// ---------------------------------------------------------------------------
// HMAC objects

class Hmac final : public BaseObject {
 public:
  // The script object governs the lifetime: MakeWeak lets the collector free the native side with
  // it, which is why New keeps no pointer to what it creates.
  Hmac(Environment* env, Local<Object> object) : BaseObject(env, object) {
    MakeWeak();
  }

  static void New(const FunctionCallbackInfo<Value>& args) {
    new Hmac(Environment::GetCurrent(args), args.This());
  }

  // init(digest, key)
  static void Init(const FunctionCallbackInfo<Value>& args) {
    Environment* env = Environment::GetCurrent(args);
    Hmac* hmac = BaseObject::FromJSObject<Hmac>(args.This());
    if (hmac == nullptr) return;
    Utf8Value name(env->isolate(), args[0]);
    const EVP_MD* md = ordane::getDigestByName(*name);
    if (md == nullptr) {
      return THROW_ERR_CRYPTO_INVALID_DIGEST(env, "Invalid digest: %s", *name);
    }
    ArrayBufferOrViewContents key(args[1]);
    if (!key.CheckSizeInt32()) {
      return THROW_ERR_OUT_OF_RANGE(env, "key is too big");
    }
    // Empties OpenSSL's error queue when the scope ends, after ERR_get_error() below has taken the
    // cause.
    ordane::ClearErrorOnReturn clear;
    // A new context replaces the old one, so a second init discards the data fed so far and starts
    // over.
    hmac->ctx_ = ordane::HMACCtxPointer::New();
    if (!hmac->ctx_.init({key.data(), key.size()}, md)) {
      // Puts the object back in the state it had before init: update then returns false and digest
      // gives an empty buffer, instead of working on a context that is half set up.
      hmac->ctx_.reset();
      return ThrowCryptoError(env, ERR_get_error());
    }
  }

  static void Update(const FunctionCallbackInfo<Value>& args) {
    Environment* env = Environment::GetCurrent(args);
    Hmac* hmac = BaseObject::FromJSObject<Hmac>(args.This());
    if (hmac == nullptr) return;
    ArrayBufferOrViewContents data(args[0]);
    if (!data.CheckSizeInt32()) {
      return THROW_ERR_OUT_OF_RANGE(env, "data is too long");
    }
    // The script sees false, not an exception, both when there is no context (before init or after
    // digest) and when OpenSSL rejects the data.
    args.GetReturnValue().Set(hmac->ctx_ &&
                              hmac->ctx_.update({data.data(), data.size()}));
  }

  static void Digest(const FunctionCallbackInfo<Value>& args) {
    Environment* env = Environment::GetCurrent(args);
    Hmac* hmac = BaseObject::FromJSObject<Hmac>(args.This());
    if (hmac == nullptr) return;
    ordane::DataPointer out;
    // With SHA-256 the first digest returns 32 bytes and drops the context; a second one skips
    // this block, `out` stays empty and the script gets a zero-length buffer. The reset comes
    // before the error test, so a failed digest cannot be repeated either.
    if (hmac->ctx_) {
      ordane::ClearErrorOnReturn clear;
      out = hmac->ctx_.digest();
      hmac->ctx_.reset();
      if (!out) {
        return ThrowCryptoError(env, ERR_get_error(),
                                "Failed to finalize HMAC");
      }
    }
    Local<Object> buffer;
    if (Buffer::Copy(env, out.data<char>(), out.size()).ToLocal(&buffer)) {
      args.GetReturnValue().Set(buffer);
    }
  }

  static void Initialize(Environment* env, Local<Object> target) {
    Isolate* isolate = env->isolate();
    Local<FunctionTemplate> t = NewFunctionTemplate(isolate, New);
    // BaseObject keeps its native pointer in internal fields, so the template must reserve them
    // before an instance is made.
    t->InstanceTemplate()->SetInternalFieldCount(
        BaseObject::kInternalFieldCount);
    SetProtoMethod(isolate, t, "init", Init);
    SetProtoMethod(isolate, t, "update", Update);
    SetProtoMethod(isolate, t, "digest", Digest);
    SetConstructorFunction(env->context(), target, "Hmac", t);
  }

  // Needs an entry for each native function that Initialize puts on the template, because a
  // startup snapshot can refer just to callbacks registered in advance.
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
    registry->Register(New);
    registry->Register(Init);
    registry->Register(Update);
    registry->Register(Digest);
  }

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "Hmac"; }
  size_t SelfSize() const override { return sizeof(*this); }

 private:
  ordane::HMACCtxPointer ctx_;
};

}  // namespace

void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  // On failure the exception is left pending and nothing has been added to `target`.
  if (!InitCryptoOnce(env->isolate())) return;
  Isolate* isolate = env->isolate();

  CipherBase::Initialize(env, target);
  SetConstant(env, target, "kWebCryptoCipherEncrypt", 0);
  SetConstant(env, target, "kWebCryptoCipherDecrypt", 1);
  Hash::Initialize(env, target);
  CShakeJob::Initialize(env, target);
  TurboShake::Initialize(env, target);
  Hmac::Initialize(env, target);
  KmacJob::Initialize(env, target);
  SecureContext::Initialize(env, target);
  X509Certificate::Initialize(env, target);
  SPKAC::Initialize(env, target);
  Random::Initialize(env, target);
  InitializeKdfJobs(env, target);
  Keys::Initialize(env, target);
  Keygen::Initialize(env, target);
  InitializePublicKeyCipher(env, target);
  InitializeDiffieHellman(env, target);
  Sign::Initialize(env, target);
  Verify::Initialize(env, target);
  KEM::Initialize(env, target);
  SetMethodNoSideEffect(context, target, "timingSafeEqual", TimingSafeEqual);

  // SetMethodNoSideEffect tells V8 that a debugger may call the function while evaluating without
  // side effects. Functions that change process state, such as setEngine and setFipsCrypto, must
  // therefore keep to plain SetMethod.
  SetMethod(context, target, "setEngine", SetEngine);
  SetMethodNoSideEffect(context, target, "getFipsCrypto", GetFipsCrypto);
  SetMethod(context, target, "setFipsCrypto", SetFipsCrypto);
  SetMethodNoSideEffect(context, target, "testFipsCrypto", TestFipsCrypto);
  SetConstant(env, target, "kCryptoJobAsync", kCryptoJobAsync);
  SetConstant(env, target, "kCryptoJobSync", kCryptoJobSync);
  SetConstant(env, target, "kCryptoJobWebCrypto", kCryptoJobWebCrypto);
  SetMethod(context, target, "secureBuffer", SecureBuffer);
  SetMethodNoSideEffect(context, target, "secureHeapUsed", SecureHeapUsed);
  SetMethodNoSideEffect(context, target, "getOpenSSLSecLevelCrypto",
                        GetOpenSSLSecLevelCrypto);
  (void)isolate;
}

// Mirrors Initialize group by group: a native method added there needs its callback registered
// here too. The constants have no entry because they are plain values.
void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  CipherBase::RegisterExternalReferences(registry);
  Hash::RegisterExternalReferences(registry);
  CShakeJob::RegisterExternalReferences(registry);
  TurboShake::RegisterExternalReferences(registry);
  Hmac::RegisterExternalReferences(registry);
  KmacJob::RegisterExternalReferences(registry);
  SecureContext::RegisterExternalReferences(registry);
  X509Certificate::RegisterExternalReferences(registry);
  SPKAC::RegisterExternalReferences(registry);
  Random::RegisterExternalReferences(registry);
  RegisterKdfJobs(registry);
  Keys::RegisterExternalReferences(registry);
  Keygen::RegisterExternalReferences(registry);
  RegisterPublicKeyCipher(registry);
  RegisterDiffieHellman(registry);
  Sign::RegisterExternalReferences(registry);
  Verify::RegisterExternalReferences(registry);
  KEM::RegisterExternalReferences(registry);
  registry->Register(TimingSafeEqual);
  registry->Register(SetEngine);
  registry->Register(GetFipsCrypto);
  registry->Register(SetFipsCrypto);
  registry->Register(TestFipsCrypto);
  registry->Register(SecureBuffer);
  registry->Register(SecureHeapUsed);
  registry->Register(GetOpenSSLSecLevelCrypto);
}

}  // namespace vorn::crypto

namespace vorn {
VORN_BINDING_CONTEXT_AWARE_INTERNAL(crypto, crypto::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(crypto, crypto::RegisterExternalReferences)
}  // namespace vorn
