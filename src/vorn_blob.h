// The "blob" binding: native Blob handles over idempotent data queues,
// their readers, and the per-realm table behind blob URLs.
#ifndef SRC_VORN_BLOB_H_
#define SRC_VORN_BLOB_H_

#include <memory>
#include <string>
#include <unordered_map>

#include "async_wrap.h"
#include "base_object.h"
#include "dataqueue/queue.h"
#include "v8.h"
#include "vorn_realm.h"

namespace vorn {

class Environment;
class ExternalReferenceRegistry;

// The handle owns no bytes itself, only a share of a queue. Readers hold the Blob and the URL
// table holds Blobs, so the queue lasts until the last of these holders is gone.
class Blob final : public BaseObject {
 public:
  class Reader final : public AsyncWrap {
   public:
    static BaseObjectPtr<Reader> Create(Environment* env,
                                        BaseObjectPtr<Blob> blob);
    static void Pull(const v8::FunctionCallbackInfo<v8::Value>& args);
    static void SetWakeup(const v8::FunctionCallbackInfo<v8::Value>& args);
    // Wakes a script reader that was told STATUS_BLOCK.
    void NotifyPull(bool fin);

    Reader(Environment* env, v8::Local<v8::Object> object,
           BaseObjectPtr<Blob> blob);

    // Heap snapshots get no edges for inner_, blob_ or wakeup_ from this class. A field that
    // should show up there needs a real MemoryInfo.
    SET_NO_MEMORY_INFO()
    SET_MEMORY_INFO_NAME(Blob::Reader)
    SET_SELF_SIZE(Reader)

   private:
    std::shared_ptr<DataQueue::Reader> inner_;
    // Strong reference: a reader still in use keeps its Blob, and through it the queue, alive
    // after script has dropped the Blob.
    BaseObjectPtr<Blob> blob_;
    bool eos_ = false;
    bool wakeup_pending_ = false;
    v8::Global<v8::Function> wakeup_;
  };

  static void CreatePerContextProperties(v8::Local<v8::Object> target,
                                         v8::Local<v8::Value> unused,
                                         v8::Local<v8::Context> context,
                                         void* priv);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  static BaseObjectPtr<Blob> Create(Environment* env,
                                    std::shared_ptr<DataQueue> data_queue);
  static bool HasInstance(Environment* env, v8::Local<v8::Value> object);
  static v8::Local<v8::FunctionTemplate> GetConstructorTemplate(
      Environment* env);

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetReader(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void ToSlice(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void StoreDataObject(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetDataObject(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void RevokeObjectURL(const v8::FunctionCallbackInfo<v8::Value>& args);

  Blob(Environment* env, v8::Local<v8::Object> object,
       std::shared_ptr<DataQueue> data_queue);

  BaseObjectPtr<Blob> Slice(Environment* env, uint64_t start, uint64_t end);
  // Returns a reference into this Blob without taking a share. Copy the pointer where the queue
  // must outlive the handle.
  const std::shared_ptr<DataQueue>& data_queue() const { return data_queue_; }

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(Blob)
  SET_SELF_SIZE(Blob)

  // A clone shares the queue: a blob's bytes never change.
  TransferMode GetTransferMode() const override { return TransferMode::kCloneable; }
  // The result can outlive this handle and be read on another thread, so it must carry the queue
  // and no V8 handles, which belong to one isolate.
  std::unique_ptr<worker::TransferData> CloneForMessaging() const override;

 private:
  std::shared_ptr<DataQueue> data_queue_;
};

// The realm's blob URL table: id → blob, length and type.
class BlobBindingData final : public BaseObject {
 public:
  static constexpr BindingDataType binding_type =
      BindingDataType::blob_binding_data;

  struct StoredDataObject : public MemoryRetainer {
    // Strong, so a stored entry keeps its Blob alive even when script holds nothing but the URL.
    BaseObjectPtr<Blob> blob;
    uint64_t length = 0;
    std::string type;

    // Gives an entry with a null blob, length 0 and an empty type.
    StoredDataObject() = default;
    StoredDataObject(BaseObjectPtr<Blob> blob, uint64_t length,
                     std::string type)
        : blob(std::move(blob)), length(length), type(std::move(type)) {}

    void MemoryInfo(MemoryTracker* tracker) const override;
    SET_MEMORY_INFO_NAME(StoredDataObject)
    SET_SELF_SIZE(StoredDataObject)
  };

  BlobBindingData(Realm* realm, v8::Local<v8::Object> object);

  void store_data_object(const std::string& id, const StoredDataObject& object);
  void revoke_data_object(const std::string& id);
  // Returns a copy with its own reference to the Blob, so the result stays valid after the id is
  // revoked or the map rehashes. Being const, the lookup cannot use operator[], which would insert
  // an entry for an unknown id.
  StoredDataObject get_data_object(const std::string& id) const;

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(BlobBindingData)
  SET_SELF_SIZE(BlobBindingData)

 private:
  std::unordered_map<std::string, StoredDataObject> data_objects_;
};

}  // namespace vorn

#endif  // SRC_VORN_BLOB_H_
