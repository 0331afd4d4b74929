// The native bases of the script key classes (KeyObject and CryptoKey).
// Their state is a shared key record, so structured clone hands another
// thread the same key material instead of serialising it.
#ifndef SRC_CRYPTO_CRYPTO_KEYS_NATIVE_H_
#define SRC_CRYPTO_CRYPTO_KEYS_NATIVE_H_

#include <memory>

#include "crypto/crypto_keys.h"
#include "vorn_messaging.h"

namespace vorn::crypto {

// Native halves of the two script key classes, built to be cloned between threads. Each object
// holds a KeyObjectData, and CloneForMessaging copies it into a transfer object that carries the
// shared record to the receiver, where Deserialize wraps it in a new handle and constructs the
// script class again. A key object is complete at that point. A crypto key also has script-visible
// slots, so its transfer object writes them with FinalizeTransferWrite and the new key reads them
// back with FinalizeTransferRead. The script classes must exist before a key can be constructed,
// and revival loads them when they do not.
class NativeKeyObject : public BaseObject {
 public:
  static void Initialize(Environment* env, v8::Local<v8::Object> target);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);
  static bool HasInstance(Environment* env, v8::Local<v8::Value> value);

  NativeKeyObject(Environment* env, v8::Local<v8::Object> wrap, const KeyObjectData& key);
  const KeyObjectData& handle_data() const { return handle_data_; }

  // Cloneable, not transferable: the sender's key stays usable after the message is posted.
  TransferMode GetTransferMode() const override { return TransferMode::kCloneable; }
  std::unique_ptr<worker::TransferData> CloneForMessaging() const override;

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(NativeKeyObject)
  SET_SELF_SIZE(NativeKeyObject)

  class KeyObjectTransferData : public worker::TransferData {
   public:
    explicit KeyObjectTransferData(const KeyObjectData& data) : data_(data) {}
    BaseObjectPtr<BaseObject> Deserialize(Environment* env, v8::Local<v8::Context> context,
                                          std::unique_ptr<worker::TransferData> self) override;

   private:
    // A counted reference that keeps the material alive while the message is in transit, even when
    // the sender has dropped its key.
    KeyObjectData data_;
  };

 private:
  static void CreateNativeKeyObjectClass(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetSlots(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);

  // Set by the constructor from the handle's record; the object shares that record and its mutex
  // with the handle.
  KeyObjectData handle_data_;
};

// Adds an algorithm, usages and an extractable flag to the shared record. They are stored per key
// and not in the record, so two CryptoKeys over the same material can differ in what they permit.
class NativeCryptoKey : public BaseObject {
 public:
  // Continues the base numbering: the algorithm takes the first index after BaseObject's own
  // fields, and the redefined count is one higher. A new field goes before kInternalFieldCount so
  // that the count keeps covering it.
  enum InternalFields { kAlgorithmField = BaseObject::kInternalFieldCount, kInternalFieldCount };

  static void Initialize(Environment* env, v8::Local<v8::Object> target);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);
  static bool HasInstance(Environment* env, v8::Local<v8::Value> value);
  // A CryptoKey for `key`, loading the script classes first when needed.
  static v8::MaybeLocal<v8::Object> Create(Environment* env, const KeyObjectData& key,
                                           v8::Local<v8::Value> algorithm, uint32_t usages,
                                           bool extractable);

  NativeCryptoKey(Environment* env, v8::Local<v8::Object> wrap, const KeyObjectData& key);
  const KeyObjectData& handle_data() const { return handle_data_; }

  TransferMode GetTransferMode() const override { return TransferMode::kCloneable; }
  std::unique_ptr<worker::TransferData> CloneForMessaging() const override;
  // Completes a key made by Deserialize; until it has run, the algorithm field is undefined.
  v8::Maybe<bool> FinalizeTransferRead(v8::Local<v8::Context> context,
                                       v8::ValueDeserializer* deserializer) override;

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(NativeCryptoKey)
  SET_SELF_SIZE(NativeCryptoKey)

  // The key material is shared; algorithm, usages and the extractable
  // flag follow the message's main value as one plain object.
  class CryptoKeyTransferData : public worker::TransferData {
   public:
    // Takes over the algorithm handle by move, since a Global cannot be copied.
    CryptoKeyTransferData(const KeyObjectData& data, v8::Global<v8::Object>&& algorithm,
                          uint32_t usages, bool extractable)
        : data_(data),
          algorithm_(std::move(algorithm)),
          usages_(usages),
          extractable_(extractable) {}
    BaseObjectPtr<BaseObject> Deserialize(Environment* env, v8::Local<v8::Context> context,
                                          std::unique_ptr<worker::TransferData> self) override;
    v8::Maybe<bool> FinalizeTransferWrite(v8::Local<v8::Context> context,
                                          v8::ValueSerializer* serializer) override;

   private:
    KeyObjectData data_;
    // Bound to the sending isolate, so it is reset once written and is not touched by Deserialize.
    v8::Global<v8::Object> algorithm_;
    uint32_t usages_;
    bool extractable_;
  };

 private:
  static void CreateCryptoKeyClass(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetSlots(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);

  KeyObjectData handle_data_;
  uint32_t usages_ = 0;
  // Starts as false, so a key whose slots are not yet filled does not claim to be extractable.
  bool extractable_ = false;
};

}  // namespace vorn::crypto

#endif  // SRC_CRYPTO_CRYPTO_KEYS_NATIVE_H_
