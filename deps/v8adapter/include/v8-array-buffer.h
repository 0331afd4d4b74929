// ArrayBuffer, SharedArrayBuffer, their backing stores and ArrayBufferView.
//
// A backing store owns (or shares) the memory of a buffer. Buffers the adapter
// makes hand their memory to the engine as external contents whose release
// drops the buffer's reference on the store, so the memory lives while either
// the buffer or a std::shared_ptr<BackingStore> does. Data pointers of
// buffers never move; a view's data pointer is stable once its buffer has
// been materialised (Buffer() does that).
#ifndef V8ADAPTER_V8_ARRAY_BUFFER_H_
#define V8ADAPTER_V8_ARRAY_BUFFER_H_

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "v8-forward.h"
#include "v8-local-handle.h"
#include "v8-maybe.h"
#include "v8-memory-span.h"
#include "v8-object.h"

namespace v8 {

class PageAllocator;

namespace internal {
struct BackingStoreAccess;
struct BackingStoreOwner;
}  // namespace internal

enum class ArrayBufferCreationMode { kInternalized, kExternalized };
enum class BackingStoreInitializationMode { kZeroInitialized, kUninitialized };
enum class BackingStoreOnFailureMode { kReturnNull, kOutOfMemory };

class BackingStore {
 public:
  using DeleterCallback = void (*)(void* data, size_t length,
                                   void* deleter_data);

  ~BackingStore();
  BackingStore(const BackingStore&) = delete;
  BackingStore& operator=(const BackingStore&) = delete;

  void* Data() const { return data_; }
  size_t ByteLength() const { return byte_length_; }
  size_t MaxByteLength() const { return byte_length_; }
  bool IsShared() const { return is_shared_; }
  bool IsResizableByUserJavaScript() const { return false; }

  // A deleter for memory the embedder frees by other means.
  static void EmptyDeleter(void* data, size_t length, void* deleter_data) {}

 private:
  friend struct internal::BackingStoreAccess;
  BackingStore() = default;

  void* data_ = nullptr;
  size_t byte_length_ = 0;
  bool is_shared_ = false;
  DeleterCallback deleter_ = nullptr;
  void* deleter_data_ = nullptr;
  // Set when the memory belongs to an engine-made buffer: the store then
  // keeps that buffer alive instead of owning the bytes.
  internal::BackingStoreOwner* engine_owner_ = nullptr;
};

class ArrayBuffer : public Object {
 public:
  // Every virtual function is inline or pure: the adapter is built without
  // RTTI and embedders derive from this class with it.
  class Allocator {
   public:
    virtual ~Allocator() = default;
    // Zero-filled memory, or nullptr.
    virtual void* Allocate(size_t length) = 0;
    virtual void* AllocateUninitialized(size_t length) = 0;
    virtual void Free(void* data, size_t length) = 0;
    virtual size_t MaxAllocationSize() const { return kMaxByteLength; }
    virtual PageAllocator* GetPageAllocator() { return nullptr; }

    // A calloc/malloc/free allocator; the caller owns it.
    static Allocator* NewDefaultAllocator();
  };

  static constexpr size_t kMaxByteLength = (uint64_t{1} << 53) - 1;
  static constexpr int kInternalFieldCount = 2;
  static constexpr int kEmbedderFieldCount = kInternalFieldCount;

  size_t ByteLength() const;
  size_t MaxByteLength() const { return ByteLength(); }

  // Memory comes from the isolate's array buffer allocator.
  static Local<ArrayBuffer> New(
      Isolate* isolate, size_t byte_length,
      BackingStoreInitializationMode initialization_mode =
          BackingStoreInitializationMode::kZeroInitialized);
  static V8_WARN_UNUSED_RESULT MaybeLocal<ArrayBuffer> MaybeNew(
      Isolate* isolate, size_t byte_length,
      BackingStoreInitializationMode initialization_mode =
          BackingStoreInitializationMode::kZeroInitialized);
  // Not in V8: a buffer whose bytes the engine owns and keeps outside the
  // object, so no collection moves them, without the external store and
  // finalizer a BackingStore costs; zero-filled unless asked otherwise.
  // Empty (nothing pending) on failure.
  static V8_WARN_UNUSED_RESULT MaybeLocal<ArrayBuffer> MaybeNewUnmoved(
      Isolate* isolate, size_t byte_length,
      BackingStoreInitializationMode initialization_mode =
          BackingStoreInitializationMode::kZeroInitialized);
  static Local<ArrayBuffer> New(Isolate* isolate,
                                std::shared_ptr<BackingStore> backing_store);
  // Not in V8: New over a store, empty (nothing pending) where the engine
  // refuses the length instead of ending the process.
  static V8_WARN_UNUSED_RESULT MaybeLocal<ArrayBuffer> MaybeNew(
      Isolate* isolate, std::shared_ptr<BackingStore> backing_store);

  static std::unique_ptr<BackingStore> NewBackingStore(
      Isolate* isolate, size_t byte_length,
      BackingStoreInitializationMode initialization_mode =
          BackingStoreInitializationMode::kZeroInitialized,
      BackingStoreOnFailureMode on_failure =
          BackingStoreOnFailureMode::kOutOfMemory);
  // Wraps caller memory; `deleter` runs once when the last owner lets go.
  static std::unique_ptr<BackingStore> NewBackingStore(
      void* data, size_t byte_length, BackingStore::DeleterCallback deleter,
      void* deleter_data);

  // Copies min(length, room in source, room in target) bytes as if through
  // a temporary buffer; returns the count (0 for a detached buffer).
  static size_t CopyArrayBufferBytes(Local<Object> source, size_t source_start,
                                     size_t length, Local<Object> target,
                                     size_t target_start);

  bool IsDetachable() const;
  bool WasDetached() const;
  // Detaches unless a detach key is set (then it aborts: use the keyed form).
  void Detach();
  // Throws a TypeError and returns Nothing when `key` does not match the
  // buffer's detach key.
  V8_WARN_UNUSED_RESULT Maybe<bool> Detach(Local<Value> key);
  void SetDetachKey(Local<Value> key);

  std::shared_ptr<BackingStore> GetBackingStore();
  bool IsResizableByUserJavaScript() const { return false; }
  void* Data() const;
  // Not in V8: true when the engine keeps the bytes inside the buffer object
  // (small script-made buffers), where a compacting collection moves them,
  // so Data() must not be kept across anything that can collect.
  bool IsDataMovable() const;

  static ArrayBuffer* Cast(Value* value) {
    return static_cast<ArrayBuffer*>(value);
  }
};

class SharedArrayBuffer : public Object {
 public:
  static constexpr int kInternalFieldCount = 2;

  size_t ByteLength() const;
  size_t MaxByteLength() const { return ByteLength(); }

  static Local<SharedArrayBuffer> New(
      Isolate* isolate, size_t byte_length,
      BackingStoreInitializationMode initialization_mode =
          BackingStoreInitializationMode::kZeroInitialized);
  static V8_WARN_UNUSED_RESULT MaybeLocal<SharedArrayBuffer> MaybeNew(
      Isolate* isolate, size_t byte_length,
      BackingStoreInitializationMode initialization_mode =
          BackingStoreInitializationMode::kZeroInitialized);
  // The engine cannot adopt outside memory as shared memory: the bytes are
  // copied into a new engine-owned block, and the store is released.
  static Local<SharedArrayBuffer> New(
      Isolate* isolate, std::shared_ptr<BackingStore> backing_store);
  static std::unique_ptr<BackingStore> NewBackingStore(
      Isolate* isolate, size_t byte_length,
      BackingStoreInitializationMode initialization_mode =
          BackingStoreInitializationMode::kZeroInitialized,
      BackingStoreOnFailureMode on_failure =
          BackingStoreOnFailureMode::kOutOfMemory);
  static std::unique_ptr<BackingStore> NewBackingStore(
      void* data, size_t byte_length, BackingStore::DeleterCallback deleter,
      void* deleter_data);

  static size_t CopyArrayBufferBytes(Local<Object> source, size_t source_start,
                                     size_t length, Local<Object> target,
                                     size_t target_start) {
    return ArrayBuffer::CopyArrayBufferBytes(source, source_start, length,
                                             target, target_start);
  }

  std::shared_ptr<BackingStore> GetBackingStore();
  void* Data() const;

  static SharedArrayBuffer* Cast(Value* value) {
    return static_cast<SharedArrayBuffer*>(value);
  }
};

class ArrayBufferView : public Object {
 public:
  static constexpr int kInternalFieldCount = 2;
  static constexpr int kEmbedderFieldCount = kInternalFieldCount;

  // The view's buffer (an ArrayBuffer or SharedArrayBuffer). For small
  // typed arrays this moves the data out of the object, after which the
  // data pointer stays put.
  Local<ArrayBuffer> Buffer();
  size_t ByteOffset();
  size_t ByteLength();
  // Copies up to byte_length bytes of the view's contents without
  // materialising its buffer; returns the count.
  size_t CopyContents(void* dest, size_t byte_length);
  // False while a small typed array keeps its data inline.
  bool HasBuffer() const;
  // The view's bytes where they stay put (outside any collected cell),
  // without materialising its buffer; bytes that a collection may move
  // (inside the view or a small buffer object) are copied into `storage`
  // (as many as fit) and that copy is returned.
  MemorySpan<uint8_t> GetContents(MemorySpan<uint8_t> storage);

  static ArrayBufferView* Cast(Value* value) {
    return static_cast<ArrayBufferView*>(value);
  }
};

class DataView : public ArrayBufferView {
 public:
  static Local<DataView> New(Local<ArrayBuffer> array_buffer,
                             size_t byte_offset, size_t length);
  static Local<DataView> New(Local<SharedArrayBuffer> shared_array_buffer,
                             size_t byte_offset, size_t length);
  static DataView* Cast(Value* value) { return static_cast<DataView*>(value); }
};

namespace internal {
// The calloc/malloc/free allocator behind NewDefaultAllocator; inline so
// embedders with and without RTTI agree on its layout and vtable.
class DefaultArrayBufferAllocator final : public ArrayBuffer::Allocator {
 public:
  void* Allocate(size_t length) override {
    return std::calloc(length == 0 ? 1 : length, 1);
  }
  void* AllocateUninitialized(size_t length) override {
    return std::malloc(length == 0 ? 1 : length);
  }
  void Free(void* data, size_t) override { std::free(data); }
};
}  // namespace internal

inline ArrayBuffer::Allocator* ArrayBuffer::Allocator::NewDefaultAllocator() {
  return new internal::DefaultArrayBufferAllocator();
}

}  // namespace v8

#endif  // V8ADAPTER_V8_ARRAY_BUFFER_H_
