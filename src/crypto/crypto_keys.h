// Key records shared between scripts, jobs and threads, the script-facing
// key handle, and the readers and writers of key encodings.
#ifndef SRC_CRYPTO_CRYPTO_KEYS_H_
#define SRC_CRYPTO_CRYPTO_KEYS_H_

#include <memory>

#include "crypto/crypto_util.h"

namespace vorn::crypto {

// Declares the key record that handles, key objects, transfers and jobs pass around, the script
// handle wrapped around it, and the functions that read or write its encodings. A KeyObjectData
// pairs a kind with two shared pointers, one to the material and one to the mutex guarding it, so
// copying it adds references and never duplicates key bytes. A KeyObjectHandle owns one such
// record and exposes it to scripts; native code takes the record out through Data() and copies it
// when it has to outlive the handle. Readers signal failure through an empty record or an empty
// Maybe, so callers test the result before using it.
enum KeyType : uint32_t {
  // These numbers reach scripts as the first element of getKeyObjectSlots and getCryptoKeySlots,
  // so renumbering them changes what scripts see.
  kKeyTypeSecret = 0,
  kKeyTypePublic = 1,
  kKeyTypePrivate = 2,
};

// Tells the encoding readers below which operation the script arguments belong to; the context
// travels beside the arguments because the argument slots alone do not name the operation.
enum KeyEncodingContext : uint32_t {
  kKeyContextInput = 0,
  kKeyContextExport = 1,
  kKeyContextGenerate = 2,
};

// A libuv mutex that serialises use of one OpenSSL key across threads.
class KeyMutex {
 public:
  // A failed initialisation aborts, so a constructed KeyMutex can be locked without further
  // checks.
  KeyMutex() { CHECK_EQ(uv_mutex_init(&mutex_), 0); }
  ~KeyMutex() { uv_mutex_destroy(&mutex_); }
  KeyMutex(const KeyMutex&) = delete;
  KeyMutex& operator=(const KeyMutex&) = delete;
  // The mutex is not set up as recursive: a thread that already holds it must not lock it again,
  // or it can block itself.
  void Lock() { uv_mutex_lock(&mutex_); }
  void Unlock() { uv_mutex_unlock(&mutex_); }

  // Holds the lock for the length of a C++ scope, so early returns still unlock. It keeps a bare
  // pointer, so some KeyObjectData sharing the mutex must outlive the lock.
  class ScopedLock {
   public:
    explicit ScopedLock(KeyMutex* mutex) : mutex_(mutex) { mutex_->Lock(); }
    ~ScopedLock() { mutex_->Unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

   private:
    KeyMutex* mutex_;
  };

 private:
  uv_mutex_t mutex_;
};

// A key's kind plus a shared, immutable record of its material. Copies are
// cheap and share the record and its mutex.
class KeyObjectData : public MemoryRetainer {
 public:
  using PrivateKeyEncodingConfig =
      ordane::EVPKeyPointer::PrivateKeyEncodingConfig;
  using PublicKeyEncodingConfig =
      ordane::EVPKeyPointer::PublicKeyEncodingConfig;

  // Builds the empty record: data_ and mutex_ are both null and operator bool is false. Taking
  // nullptr implicitly lets a function returning KeyObjectData report failure with a plain return
  // of nullptr or {}.
  KeyObjectData(std::nullptr_t = nullptr) {}  // NOLINT(runtime/explicit)
  static KeyObjectData CreateSecret(ByteSource key);
  static KeyObjectData CreateAsymmetric(KeyType type,
                                        ordane::EVPKeyPointer&& key);

  // Gives a further reference under the stated kind and leaves this object as it is. This works
  // because the kind sits beside the shared pointers, not inside Data, so two holders can label
  // the same material differently.
  KeyObjectData addRefWithType(KeyType type) const;
  KeyType GetKeyType() const;
  const ordane::EVPKeyPointer& GetAsymmetricKey() const;
  const unsigned char* GetSymmetricKey() const;
  size_t GetSymmetricKeySize() const;
  // Null for an empty record, so test the record before taking a ScopedLock on the result.
  KeyMutex* mutex() const { return mutex_.get(); }
  explicit operator bool() const { return data_ != nullptr; }

  // Five argument slots from *offset: data, format, type, passphrase,
  // named curve. Empty with an exception pending on failure.
  static KeyObjectData GetPrivateKeyFromJs(
      const v8::FunctionCallbackInfo<v8::Value>& args, unsigned int* offset,
      bool allow_key_object);
  static KeyObjectData GetPublicOrPrivateKeyFromJs(
      const v8::FunctionCallbackInfo<v8::Value>& args, unsigned int* offset);
  static PublicKeyEncodingConfig GetPublicKeyEncodingFromJs(
      const v8::FunctionCallbackInfo<v8::Value>& args, unsigned int* offset,
      KeyEncodingContext context);
  // Unlike the public variant this returns a Maybe, so the config must not be used until the
  // result has been tested.
  static v8::Maybe<PrivateKeyEncodingConfig> GetPrivateKeyEncodingFromJs(
      const v8::FunctionCallbackInfo<v8::Value>& args, unsigned int* offset,
      KeyEncodingContext context);

  // Key-pair generation results; false with an exception pending.
  bool ToEncodedPublicKey(Environment* env,
                          const PublicKeyEncodingConfig& config,
                          v8::Local<v8::Value>* out) const;
  bool ToEncodedPrivateKey(Environment* env,
                           const PrivateKeyEncodingConfig& config,
                           v8::Local<v8::Value>* out) const;

  void MemoryInfo(MemoryTracker* tracker) const override;
  const char* MemoryInfoName() const override { return "KeyObjectData"; }
  size_t SelfSize() const override { return sizeof(*this); }

 private:
  // Both forms of material share one struct so that a single shared pointer covers either;
  // key_type_ tells a holder which getters apply.
  struct Data {
    ByteSource symmetric_key;
    ordane::EVPKeyPointer asymmetric_key;
  };
  KeyObjectData(KeyType type, std::shared_ptr<KeyMutex> mutex,
                std::shared_ptr<Data> data)
      : key_type_(type), mutex_(std::move(mutex)), data_(std::move(data)) {}

  // Secret is only the starting value; for an empty record it says nothing about a key.
  KeyType key_type_ = kKeyTypeSecret;
  // Copied together with data_, so holders of the same material lock the same mutex, whichever
  // thread they are on.
  std::shared_ptr<KeyMutex> mutex_;
  std::shared_ptr<Data> data_;
};

class KeyObjectHandle : public BaseObject {
 public:
  static v8::Local<v8::Function> Initialize(Environment* env);
  static v8::MaybeLocal<v8::Object> Create(Environment* env,
                                           const KeyObjectData& key);
  static bool HasInstance(Environment* env, v8::Local<v8::Value> value);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  // The reference lasts as long as the handle. A job or a clone must copy the record instead, as
  // the handle may be collected first.
  const KeyObjectData& Data() const { return data_; }

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "KeyObjectHandle"; }
  size_t SelfSize() const override { return sizeof(*this); }

 private:
  KeyObjectHandle(Environment* env, v8::Local<v8::Object> object);

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Init(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetKeyType(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetSymmetricKeySize(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetAsymmetricKeyType(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void CheckEcKeyData(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Export(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void ExportJWK(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void RawPublicKey(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void RawPrivateKey(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetKeyDetail(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Equals(const v8::FunctionCallbackInfo<v8::Value>& args);

  KeyObjectData data_;
};

// The key family name scripts see ("rsa", "ec", ...), or null.
const char* GetAsymmetricKeyTypeName(int id);

// Per-family pieces the handle dispatches to (crypto_key_families.cc).
v8::Maybe<void> GetKeyDetails(Environment* env, const KeyObjectData& key,
                              v8::Local<v8::Object> target);
KeyObjectData ImportJWK(Environment* env, v8::Local<v8::Object> jwk,
                        KeyType requested);
v8::Maybe<void> ExportJWK(Environment* env, const KeyObjectData& key,
                          v8::Local<v8::Object> target, bool handle_rsa_pss);
// Raw key bytes: "format" is kKeyFormatRaw{Public,Private}; "type" the
// family name; "curve" the EC curve for raw EC keys.
KeyObjectData ImportRawKey(Environment* env, v8::Local<v8::Value> data,
                           int format, v8::Local<v8::Value> type,
                           v8::Local<v8::Value> curve);

struct Keys {
  static void Initialize(Environment* env, v8::Local<v8::Object> target);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);
};

}  // namespace vorn::crypto

#endif  // SRC_CRYPTO_CRYPTO_KEYS_H_
