// Shared pieces of the crypto binding: byte sources, captured OpenSSL errors
// and the job template that runs work inline, on the thread pool with a
// callback, or behind a promise.
#ifndef SRC_CRYPTO_CRYPTO_UTIL_H_
#define SRC_CRYPTO_CRYPTO_UTIL_H_

#include <uv.h>

#include <string>
#include <vector>

#include "async_wrap.h"
#include "base_object-inl.h"
#include "env-inl.h"
#include "ordane.h"
#include "util.h"
#include "v8.h"
#include "vorn_buffer.h"
#include "vorn_errors.h"

namespace vorn {
class ExternalReferenceRegistry;
namespace crypto {

constexpr size_t kMaxInputLength = 2147483647;  // INT_MAX

// Discards a Maybe whose failure leaves nothing to undo.
template <typename T>
inline void Ignore(T&&) {}

// ---------------------------------------------------------------------------
// Bytes

// Owns its memory (cleansed before it is freed) or views memory owned
// elsewhere. Move-only.
class ByteSource {
 public:
  ByteSource() = default;
  ByteSource(ByteSource&& other) noexcept;
  ByteSource& operator=(ByteSource&& other) noexcept;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;
  ~ByteSource();

  static ByteSource Allocated(ordane::DataPointer&& data);
  static ByteSource Allocated(void* data, size_t size);  // OPENSSL_malloc'ed
  static ByteSource Foreign(const void* data, size_t size);
  static ByteSource CopyFrom(const void* data, size_t size);

  template <typename T = void>
  const T* data() const {
    return static_cast<const T*>(data_);
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  template <typename T = unsigned char>
  ordane::Buffer<const T> view() const {
    return {data<T>(), size_};
  }

  // Hands owned bytes to a new ArrayBuffer without copying; views are
  // copied.
  v8::Local<v8::ArrayBuffer> ToArrayBuffer(Environment* env);
  v8::MaybeLocal<v8::Object> ToBuffer(Environment* env);

 private:
  const void* data_ = nullptr;
  void* allocated_ = nullptr;
  size_t size_ = 0;
};

// A borrowed view of an ArrayBuffer, SharedArrayBuffer or view.
class ArrayBufferOrViewContents {
 public:
  explicit ArrayBufferOrViewContents(v8::Local<v8::Value> value);
  const unsigned char* data() const { return data_; }
  size_t size() const { return size_; }
  bool CheckSizeInt32() const { return size_ <= kMaxInputLength; }
  ByteSource ToCopy() const { return ByteSource::CopyFrom(data_, size_); }
  ByteSource ToByteSource() const { return ByteSource::Foreign(data_, size_); }
  // A copy in the asynchronous modes, a view in the synchronous one.
  ByteSource ForMode(bool async) const {
    return async ? ToCopy() : ToByteSource();
  }

 private:
  const unsigned char* data_ = nullptr;
  size_t size_ = 0;
};

bool IsAnyBufferSource(v8::Local<v8::Value> value);

// Applies --enable-fips and --force-fips at start-up; false when FIPS mode
// cannot be switched on (OpenSSL's queue then says why).
bool ProcessFipsOptions();

enum class Secret { kYes, kNo };

// A Buffer over the first `length` bytes of `data`, taking the memory over
// without a copy. Secret bytes are cleansed when the engine frees them.
v8::MaybeLocal<v8::Object> DataPointerToBuffer(Environment* env,
                                               ordane::DataPointer&& data,
                                               size_t length,
                                               Secret secret = Secret::kYes);

// ---------------------------------------------------------------------------
// Errors

// The OpenSSL errors of one operation, earliest last.
class CryptoErrorStore {
 public:
  void Capture();
  bool Empty() const { return errors_.empty(); }
  void Insert(std::string message, const char* code = nullptr);
  v8::MaybeLocal<v8::Value> ToException(
      Environment* env, v8::Local<v8::String> message = {}) const;

 private:
  std::vector<std::string> errors_;
  unsigned long first_code_ = 0;  // NOLINT(runtime/int)
  std::string custom_code_;
};

// Throws an Error for `err` (OpenSSL's text, or `message` when err is 0),
// carrying the thread's remaining queued errors as "opensslErrorStack".
void ThrowCryptoError(Environment* env, unsigned long err,  // NOLINT
                      const char* message = nullptr);
// Adds "library", "reason" and "code" for an OpenSSL error code.
v8::Maybe<void> DecorateErrorStack(Environment* env, v8::Local<v8::Object> obj,
                                   unsigned long err);  // NOLINT

// ---------------------------------------------------------------------------
// Jobs

enum CryptoJobMode { kCryptoJobAsync = 0, kCryptoJobSync = 1, kCryptoJobWebCrypto = 2 };

CryptoJobMode GetCryptoJobMode(v8::Local<v8::Value> value);
inline bool IsCryptoJobAsync(CryptoJobMode mode) {
  return mode != kCryptoJobSync;
}

v8::Local<v8::Value> CreateWebCryptoJobError(Environment* env,
                                            v8::Local<v8::Value> cause);

// The job template's mode handling, shared by every job. A scheduled job
// sits in the environment's request queue, so an environment that goes
// away cancels the work not yet started and waits for the running work.
class CryptoJobBase : public AsyncWrap, public ReqWrapBase {
 public:
  CryptoJobBase(Environment* env, v8::Local<v8::Object> object,
                AsyncWrap::ProviderType provider, CryptoJobMode mode);
  ~CryptoJobBase() override;

  CryptoJobMode mode() const { return mode_; }
  CryptoErrorStore* errors() { return &errors_; }

  static void Run(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void InitializeJobClass(Environment* env, v8::Local<v8::Object> target,
                                 const char* name, v8::FunctionCallback new_fn);
  static void RegisterJobClass(ExternalReferenceRegistry* registry,
                               v8::FunctionCallback new_fn);

  // Environment clean-up: work not yet started never runs.
  void Cancel() final;

 protected:
  // Runs on a pool thread in the asynchronous modes, inline otherwise.
  virtual void DoThreadPoolWork() = 0;
  // Loop thread: the (err, result) pair; false with an exception pending.
  virtual v8::Maybe<void> ToResult(v8::Local<v8::Value>* err,
                                   v8::Local<v8::Value>* result) = 0;

 private:
  void ScheduleWork();
  void AfterThreadPoolWork(int status);
  void ResolveWebCrypto(v8::Local<v8::Value> err, v8::Local<v8::Value> result);

  CryptoJobMode mode_;
  CryptoErrorStore errors_;
  uv_work_t work_req_;
  v8::Global<v8::Promise::Resolver> resolver_;
  bool scheduled_ = false;
};

// A job that derives bytes (or a value) from a configuration. Traits:
//   using Config;
//   static constexpr const char* kJobName;
//   static constexpr AsyncWrap::ProviderType kProvider;
//   static v8::Maybe<void> AdditionalConfig(CryptoJobMode, args, offset,
//                                           Config*);
//   static bool DeriveBits(Environment*, const Config&, ByteSource* out,
//                          CryptoJobMode, CryptoErrorStore*);
//   static v8::MaybeLocal<v8::Value> EncodeOutput(Environment*,
//                                                 const Config&, ByteSource*);
template <typename Traits>
class DeriveBitsJob final : public CryptoJobBase {
 public:
  using Config = typename Traits::Config;

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args) {
    Environment* env = Environment::GetCurrent(args);
    if (!args.IsConstructCall()) {
      THROW_ERR_CONSTRUCT_CALL_REQUIRED(args.GetIsolate(),
                                        "Cannot call constructor without `new`");
      return;
    }
    CryptoJobMode mode = GetCryptoJobMode(args[0]);
    Config config;
    if (Traits::AdditionalConfig(mode, args, 1, &config).IsNothing()) return;
    new DeriveBitsJob(env, args.This(), mode, std::move(config));
  }

  static void Initialize(Environment* env, v8::Local<v8::Object> target) {
    InitializeJobClass(env, target, Traits::kJobName, New);
  }
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
    RegisterJobClass(registry, New);
  }

  DeriveBitsJob(Environment* env, v8::Local<v8::Object> object,
                CryptoJobMode mode, Config&& config)
      : CryptoJobBase(env, object, Traits::kProvider, mode),
        config_(std::move(config)) {}

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return Traits::kJobName; }
  size_t SelfSize() const override { return sizeof(*this); }

 protected:
  void DoThreadPoolWork() override {
    ordane::ClearErrorOnReturn clear;
    if (Traits::DeriveBits(env(), config_, &out_, mode(), errors())) {
      success_ = true;
      return;
    }
    if (errors()->Empty()) errors()->Capture();
    if (errors()->Empty()) {
      errors()->Insert("Deriving bits failed", "ERR_CRYPTO_OPERATION_FAILED");
    }
  }

  v8::Maybe<void> ToResult(v8::Local<v8::Value>* err,
                           v8::Local<v8::Value>* result) override {
    v8::Isolate* isolate = env()->isolate();
    if (success_) {
      *err = v8::Undefined(isolate);
      if (!Traits::EncodeOutput(env(), config_, &out_).ToLocal(result)) {
        return v8::Nothing<void>();
      }
      return v8::JustVoid();
    }
    if (errors()->Empty()) errors()->Capture();
    *result = v8::Undefined(isolate);
    if (!errors()->ToException(env()).ToLocal(err)) return v8::Nothing<void>();
    return v8::JustVoid();
  }

 private:
  Config config_;
  ByteSource out_;
  bool success_ = false;
};

// Throws ERR_OUT_OF_RANGE "<what> is too big/large" when the contents are
// over the 32-bit limit.
bool CheckSize(Environment* env, const ArrayBufferOrViewContents& contents,
               const char* message);

}  // namespace crypto
}  // namespace vorn

#endif  // SRC_CRYPTO_CRYPTO_UTIL_H_
