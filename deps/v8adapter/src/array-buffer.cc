// ArrayBuffers, backing stores and views.
//
// Buffers the adapter makes take their memory from the isolate's allocator
// (or an embedder's store) and give it to the engine as external contents.
// The engine's free function drops the buffer's reference on the store, so
// the bytes live while the buffer or any std::shared_ptr<BackingStore> does;
// it runs after collection and on detach, possibly off the isolate thread.
// The engine does not count external contents towards its malloc trigger,
// so the adapter counts them and collects when too many have been made
// since the last collection; without that, collection comes late and every
// new buffer touches fresh pages.
//
// Buffers script makes keep engine-owned memory: their backing store holds
// the buffer object instead (so the bytes stay while the store lives),
// except that detaching such a buffer frees its bytes, which V8 would keep.
// The engine cannot adopt outside memory as shared memory, so
// SharedArrayBuffer::New over a store of ours copies it. A store of an
// engine-made SharedArrayBuffer holds the engine's raw buffer through a
// same-process clone record instead of the buffer object, so that another
// isolate (another thread and runtime) can make its own buffer over the
// same memory.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "scripting.h"
#include "services.h"

namespace v8::internal {

struct BackingStoreOwner {
  Global<Object> buffer;
  // Shared memory only: a clone record referencing the raw buffer; safe to
  // read in any isolate and to drop on any thread.
  std::unique_ptr<JSStructuredCloneData> shared;
};

struct BackingStoreAccess {
  static std::unique_ptr<BackingStore> Make(
      void* data, size_t length, bool shared,
      BackingStore::DeleterCallback deleter, void* deleter_data) {
    std::unique_ptr<BackingStore> store(new BackingStore());
    store->data_ = data;
    store->byte_length_ = length;
    store->is_shared_ = shared;
    store->deleter_ = deleter;
    store->deleter_data_ = deleter_data;
    return store;
  }
  static BackingStoreOwner*& Owner(BackingStore* store) {
    return store->engine_owner_;
  }
  static void Release(BackingStore* store);
  // Gives `store`, which so far pointed into an engine-owned buffer, the
  // bytes taken out of that buffer (freed with JS_free from now on).
  static void Adopt(BackingStore* store, void* contents);
};

namespace {

// Which store each adapter-made buffer's bytes belong to, so
// GetBackingStore returns the same store. Process-wide: stores and free
// functions may outlive their isolate and run on any thread.
struct StoreEntry {
  const BackingStore* store;
  std::weak_ptr<BackingStore> weak;
};
std::mutex store_mutex;
std::unordered_map<const void*, StoreEntry>& StoreTable() {
  static auto* table = new std::unordered_map<const void*, StoreEntry>();
  return *table;
}

void Remember(const std::shared_ptr<BackingStore>& store) {
  if (store->Data() == nullptr) return;
  std::lock_guard<std::mutex> lock(store_mutex);
  StoreTable()[store->Data()] = StoreEntry{store.get(), store};
}

std::shared_ptr<BackingStore> Recall(const void* data, size_t length) {
  if (data == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(store_mutex);
  auto it = StoreTable().find(data);
  if (it == StoreTable().end()) return nullptr;
  std::shared_ptr<BackingStore> store = it->second.weak.lock();
  if (store == nullptr || store->ByteLength() != length) return nullptr;
  return store;
}

// What an adapter-made buffer holds: a reference on its store, and where
// to report its bytes once the engine lets go of them.
struct BufferReference {
  std::shared_ptr<BackingStore> store;
  std::shared_ptr<std::atomic<size_t>> freed;
  size_t counted;
};

// The engine's free function of an adapter-made buffer. It may run on a
// background finalizer thread, where no JSAPI call is allowed, so the bytes
// are only noted here and counted on the isolate's thread.
void ReleaseStoreReference(void* contents, void* user_data) {
  auto* reference = static_cast<BufferReference*>(user_data);
  if (reference->counted != 0)
    reference->freed->fetch_add(reference->counted, std::memory_order_relaxed);
  delete reference;
}

// How much buffer memory may be made between collections before the
// adapter asks for one, beyond what was live after the last. Streams drop
// a read buffer per read; a full collection costs about 2 ms, and at this
// allowance a 256 MiB download peaks near 48 MiB resident, where 64 MiB
// let it reach 97 MiB (fresh pages cost more than the extra collections).
constexpr size_t kBufferAllowance = size_t{16} << 20;

void SettleFreed(IsolateServices* services) {
  size_t freed =
      services->buffer_bytes_freed->exchange(0, std::memory_order_relaxed);
  services->buffer_bytes_live -= std::min(freed, services->buffer_bytes_live);
  services->buffer_bytes_at_gc =
      std::min(services->buffer_bytes_at_gc, services->buffer_bytes_live);
}

// Counts a new buffer's bytes, first collecting when buffers made since the
// last collection exceed the allowance: the engine's own trigger does not
// see external contents. Returns the bytes counted.
size_t CountBuffer(IsolateImpl* isolate, size_t length) {
  IsolateServices* services = ServicesOf(isolate);
  if (services == nullptr) return 0;
  SettleFreed(services);
  if (!services->gc_in_progress &&
      services->buffer_bytes_live + length >
          services->buffer_bytes_at_gc + kBufferAllowance) {
    JS::PrepareForFullGC(isolate->cx);
    JS::NonIncrementalGC(isolate->cx, JS::GCOptions::Normal,
                         JS::GCReason::TOO_MUCH_MALLOC);
    SettleFreed(services);
    services->buffer_bytes_at_gc = services->buffer_bytes_live;
  }
  services->buffer_bytes_live += length;
  return length;
}

void FreeWithAllocator(void* data, size_t length, void* allocator) {
  static_cast<ArrayBuffer::Allocator*>(allocator)->Free(data, length);
}

void FreeWithMalloc(void* data, size_t, void*) { std::free(data); }

std::unique_ptr<BackingStore> AllocateStore(
    IsolateImpl* isolate, size_t length, BackingStoreInitializationMode mode,
    BackingStoreOnFailureMode on_failure, bool shared) {
  if (length == 0)
    return BackingStoreAccess::Make(nullptr, 0, shared, nullptr, nullptr);
  bool zero = mode == BackingStoreInitializationMode::kZeroInitialized;
  ArrayBuffer::Allocator* allocator = isolate->array_buffer_allocator;
  if (allocator == nullptr && isolate->array_buffer_allocator_shared != nullptr)
    allocator = isolate->array_buffer_allocator_shared.get();
  void* data = nullptr;
  if (length <= ArrayBuffer::kMaxByteLength) {
    if (allocator != nullptr) {
      data = zero ? allocator->Allocate(length)
                  : allocator->AllocateUninitialized(length);
    } else {
      data = zero ? std::calloc(length, 1) : std::malloc(length);
    }
  }
  if (data == nullptr) {
    if (on_failure == BackingStoreOnFailureMode::kReturnNull) return nullptr;
    Fatal("v8::ArrayBuffer::NewBackingStore", "array buffer allocation failed");
  }
  return allocator != nullptr
             ? BackingStoreAccess::Make(data, length, shared, FreeWithAllocator,
                                        allocator)
             : BackingStoreAccess::Make(data, length, shared, FreeWithMalloc,
                                        nullptr);
}

// A buffer object sharing `store`'s bytes. Null with an exception pending
// on failure.
V8ADAPTER_JSAPI_RESULT JSObject* NewBufferOver(
    IsolateImpl* isolate, std::shared_ptr<BackingStore> store) {
  JSContext* cx = isolate->cx;
  if (store->Data() == nullptr) return JS::NewArrayBuffer(cx, 0);
  size_t length = store->ByteLength();
  IsolateServices* services = ServicesOf(isolate);
  size_t counted = CountBuffer(isolate, length);
  auto* reference = new BufferReference{
      store, services ? services->buffer_bytes_freed : nullptr, counted};
  JSObject* buffer = JS::NewExternalArrayBuffer(
      cx, length, store->Data(), ReleaseStoreReference, reference);
  if (buffer == nullptr) {
    if (services != nullptr) services->buffer_bytes_live -= counted;
    delete reference;
    return nullptr;
  }
  Remember(store);
  return buffer;
}

JS::CloneDataPolicy SharedMemoryPolicy() {
  JS::CloneDataPolicy policy;
  policy.allowIntraClusterClonableSharedObjects();
  policy.allowSharedMemoryObjects();
  return policy;
}

// A clone record of one SharedArrayBuffer: it keeps a reference on the
// engine's raw buffer until dropped.
std::unique_ptr<JSStructuredCloneData> WriteSharedRecord(IsolateImpl* isolate,
                                                         JSObject* buffer) {
  JSContext* cx = isolate->cx;
  AnyRealmScope realm(isolate);
  auto record = std::make_unique<JSStructuredCloneData>(
      JS::StructuredCloneScope::SameProcess);
  JS::RootedValue value(cx, JS::ObjectValue(*buffer));
  if (!JS_WriteStructuredClone(cx, value, record.get(),
                               JS::StructuredCloneScope::SameProcess,
                               SharedMemoryPolicy(), nullptr, nullptr,
                               JS::UndefinedHandleValue)) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  return record;
}

// The store of a buffer object: the adapter's own, or one that keeps an
// engine-made buffer alive.
std::shared_ptr<BackingStore> StoreOf(IsolateImpl* isolate, JSObject* buffer) {
  size_t length = 0;
  bool shared = false;
  uint8_t* data = nullptr;
  JS::GetArrayBufferMaybeSharedLengthAndData(buffer, &length, &shared, &data);
  if (std::shared_ptr<BackingStore> known = Recall(data, length)) return known;
  std::shared_ptr<BackingStore> store(
      BackingStoreAccess::Make(data, length, shared, nullptr, nullptr));
  if (data != nullptr) {
    auto* owner = new BackingStoreOwner();
    HandleScope scope(ApiOf(isolate));
    if (shared) {
      owner->shared = WriteSharedRecord(isolate, buffer);
    } else {
      owner->buffer.Reset(ApiOf(isolate),
                          NewLocal<Object>(isolate, JS::ObjectValue(*buffer)));
    }
    BackingStoreAccess::Owner(store.get()) = owner;
    Remember(store);
  }
  return store;
}

JSObject* DetachKeys(IsolateImpl* isolate) {
  ServicesRoots& roots = ServicesOf(isolate)->roots.get();
  if (roots.detach_keys == nullptr) {
    AnyRealmScope realm(isolate);
    roots.detach_keys = JS::NewWeakMapObject(isolate->cx);
  }
  return roots.detach_keys;
}

}  // namespace

void SettleFreedBuffers(IsolateImpl* isolate, bool after_gc) {
  IsolateServices* services = ServicesOf(isolate);
  if (services == nullptr) return;
  SettleFreed(services);
  if (after_gc) services->buffer_bytes_at_gc = services->buffer_bytes_live;
}

size_t AdapterBufferBytes(IsolateImpl* isolate) {
  IsolateServices* services = ServicesOf(isolate);
  if (services == nullptr) return 0;
  SettleFreed(services);
  return services->buffer_bytes_live;
}

static void FreeEngineContents(void* data, size_t length, void* deleter_data) {
  JS_free(nullptr, data);
}

void BackingStoreAccess::Adopt(BackingStore* store, void* contents) {
  std::lock_guard<std::mutex> lock(store_mutex);
  auto it = StoreTable().find(store->data_);
  std::weak_ptr<BackingStore> weak;
  if (it != StoreTable().end() && it->second.store == store) {
    weak = it->second.weak;
    StoreTable().erase(it);
  }
  delete store->engine_owner_;
  store->engine_owner_ = nullptr;
  store->data_ = contents;
  store->deleter_ = FreeEngineContents;
  store->deleter_data_ = nullptr;
  if (contents != nullptr && !weak.expired()) StoreTable()[contents] = StoreEntry{store, weak};
}

void BackingStoreAccess::Release(BackingStore* store) {
  {
    std::lock_guard<std::mutex> lock(store_mutex);
    auto it = StoreTable().find(store->data_);
    if (it != StoreTable().end() && it->second.store == store)
      StoreTable().erase(it);
  }
  if (store->engine_owner_ != nullptr) {
    delete store->engine_owner_;
    store->engine_owner_ = nullptr;
  } else if (store->deleter_ != nullptr) {
    store->deleter_(store->data_, store->byte_length_, store->deleter_data_);
  }
}

}  // namespace v8::internal

namespace v8 {

using internal::AnyRealmScope;
using internal::BackingStoreAccess;
using internal::ImplOf;
using internal::IsolateImpl;
using internal::NewLocal;
using internal::ObjectOf;
using internal::ValueOf;

BackingStore::~BackingStore() { BackingStoreAccess::Release(this); }

// --- ArrayBuffer -------------------------------------------------------------

size_t ArrayBuffer::ByteLength() const {
  return JS::GetArrayBufferByteLength(ObjectOf(this));
}

MaybeLocal<ArrayBuffer> ArrayBuffer::MaybeNew(
    Isolate* isolate, size_t byte_length, BackingStoreInitializationMode mode) {
  std::unique_ptr<BackingStore> store =
      internal::AllocateStore(ImplOf(isolate), byte_length, mode,
                              BackingStoreOnFailureMode::kReturnNull, false);
  if (store == nullptr) return MaybeLocal<ArrayBuffer>();
  return MaybeNew(isolate, std::shared_ptr<BackingStore>(std::move(store)));
}

MaybeLocal<ArrayBuffer> ArrayBuffer::MaybeNewUnmoved(
    Isolate* isolate, size_t byte_length, BackingStoreInitializationMode mode) {
  IsolateImpl* impl = ImplOf(isolate);
  if (byte_length == 0 || byte_length > kMaxByteLength)
    return MaybeNew(isolate, byte_length);
  // The engine owns these bytes and frees them with the buffer; a plain
  // new ArrayBuffer of this size would keep them inline, where a compacting
  // collection moves them.
  void* contents =
      mode == BackingStoreInitializationMode::kZeroInitialized
          ? js_arena_calloc(js::ArrayBufferContentsArena, byte_length)
          : js_arena_malloc(js::ArrayBufferContentsArena, byte_length);
  if (contents == nullptr) return MaybeLocal<ArrayBuffer>();
  AnyRealmScope realm(impl);
  JSObject* buffer =
      JS::NewArrayBufferWithContents(impl->cx, byte_length, contents);
  if (buffer == nullptr) {
    js_free(contents);
    JS_ClearPendingException(impl->cx);
    return MaybeLocal<ArrayBuffer>();
  }
  return NewLocal<ArrayBuffer>(impl, JS::ObjectValue(*buffer));
}

Local<ArrayBuffer> ArrayBuffer::New(Isolate* isolate, size_t byte_length,
                                    BackingStoreInitializationMode mode) {
  std::unique_ptr<BackingStore> store =
      internal::AllocateStore(ImplOf(isolate), byte_length, mode,
                              BackingStoreOnFailureMode::kOutOfMemory, false);
  return New(isolate, std::shared_ptr<BackingStore>(std::move(store)));
}

MaybeLocal<ArrayBuffer> ArrayBuffer::MaybeNew(
    Isolate* isolate, std::shared_ptr<BackingStore> store) {
  IsolateImpl* impl = ImplOf(isolate);
  // A store that stands for an engine-made buffer is that buffer.
  if (internal::BackingStoreOwner* owner =
          BackingStoreAccess::Owner(store.get()))
    return owner->buffer.Get(isolate).As<ArrayBuffer>();
  AnyRealmScope realm(impl);
  JSObject* buffer = internal::NewBufferOver(impl, std::move(store));
  if (buffer == nullptr) {
    JS_ClearPendingException(impl->cx);
    return MaybeLocal<ArrayBuffer>();
  }
  return NewLocal<ArrayBuffer>(impl, JS::ObjectValue(*buffer));
}

Local<ArrayBuffer> ArrayBuffer::New(Isolate* isolate,
                                    std::shared_ptr<BackingStore> store) {
  Local<ArrayBuffer> buffer;
  if (!MaybeNew(isolate, std::move(store)).ToLocal(&buffer))
    internal::Fatal("v8::ArrayBuffer::New", "array buffer allocation failed");
  return buffer;
}

std::unique_ptr<BackingStore> ArrayBuffer::NewBackingStore(
    Isolate* isolate, size_t byte_length, BackingStoreInitializationMode mode,
    BackingStoreOnFailureMode on_failure) {
  return internal::AllocateStore(ImplOf(isolate), byte_length, mode, on_failure,
                                 false);
}

std::unique_ptr<BackingStore> ArrayBuffer::NewBackingStore(
    void* data, size_t byte_length, BackingStore::DeleterCallback deleter,
    void* deleter_data) {
  if (byte_length == 0 && data != nullptr && deleter != nullptr) {
    // An empty buffer needs no memory: give it back at once.
    deleter(data, 0, deleter_data);
    return BackingStoreAccess::Make(nullptr, 0, false, nullptr, nullptr);
  }
  return BackingStoreAccess::Make(data, byte_length, false, deleter,
                                  deleter_data);
}

size_t ArrayBuffer::CopyArrayBufferBytes(Local<Object> source,
                                         size_t source_start, size_t length,
                                         Local<Object> target,
                                         size_t target_start) {
  size_t source_length = 0, target_length = 0;
  bool shared = false;
  uint8_t* source_data = nullptr;
  uint8_t* target_data = nullptr;
  JS::GetArrayBufferMaybeSharedLengthAndData(ObjectOf(source), &source_length,
                                             &shared, &source_data);
  JS::GetArrayBufferMaybeSharedLengthAndData(ObjectOf(target), &target_length,
                                             &shared, &target_data);
  if (source_start >= source_length || target_start >= target_length) return 0;
  size_t count = std::min(
      {length, source_length - source_start, target_length - target_start});
  if (count != 0)
    std::memmove(target_data + target_start, source_data + source_start, count);
  return count;
}

bool ArrayBuffer::IsDetachable() const {
  JSContext* cx = internal::current_isolate->cx;
  JS::RootedObject buffer(cx, ObjectOf(this));
  bool has_engine_key = false;
  if (!JS::HasDefinedArrayBufferDetachKey(cx, buffer, &has_engine_key)) {
    JS_ClearPendingException(cx);
    return false;
  }
  return !has_engine_key;
}

bool ArrayBuffer::WasDetached() const {
  return JS::IsDetachedArrayBufferObject(ObjectOf(this));
}

void ArrayBuffer::Detach() {
  IsolateImpl* isolate = internal::current_isolate;
  if (Detach(Local<Value>()).IsNothing())
    internal::ReportIfNoTryCatch(ApiOf(isolate));
}

Maybe<bool> ArrayBuffer::Detach(Local<Value> key) {
  IsolateImpl* isolate = internal::current_isolate;
  JSContext* cx = isolate->cx;
  AnyRealmScope realm(isolate);
  JS::RootedObject buffer(cx, ObjectOf(this));
  JS::RootedValue given(cx,
                        key.IsEmpty() ? JS::UndefinedValue() : ValueOf(key));
  if (!internal::DetachArrayBufferWithKey(isolate, buffer, given))
    return Nothing<bool>();
  return Just(true);
}

namespace internal {

namespace {

// The store handed out for `buffer`'s bytes while the buffer owns them.
std::shared_ptr<BackingStore> HandedOutStore(JS::HandleObject buffer) {
  size_t length = 0;
  bool shared = false;
  uint8_t* data = nullptr;
  JS::GetArrayBufferMaybeSharedLengthAndData(buffer, &length, &shared, &data);
  std::shared_ptr<BackingStore> store = Recall(data, length);
  if (store == nullptr || BackingStoreAccess::Owner(store.get()) == nullptr)
    return nullptr;
  return store;
}

}  // namespace

bool ArrayBufferContentsMayMove(IsolateImpl* isolate, JS::HandleObject buffer) {
  JSContext* cx = isolate->cx;
  bool has_engine_key = false;
  if (!JS::HasDefinedArrayBufferDetachKey(cx, buffer, &has_engine_key)) {
    JS_ClearPendingException(cx);
    return false;
  }
  if (has_engine_key) return false;
  JS::RootedObject keys(cx, ServicesOf(isolate)->roots.get().detach_keys);
  if (keys != nullptr) {
    JS::RootedValue expected(cx);
    if (!JS::GetWeakMapEntry(cx, keys, buffer, &expected)) {
      JS_ClearPendingException(cx);
      return false;
    }
    if (!expected.isUndefined()) return false;
  }
  return HandedOutStore(buffer) == nullptr;
}

bool DetachArrayBufferWithKey(IsolateImpl* isolate, JS::HandleObject buffer,
                              JS::HandleValue key) {
  JSContext* cx = isolate->cx;
  JS::RootedObject keys(cx, ServicesOf(isolate)->roots.get().detach_keys);
  if (keys != nullptr) {
    JS::RootedValue expected(cx);
    if (!JS::GetWeakMapEntry(cx, keys, buffer, &expected)) return false;
    bool same = true;
    if (!expected.isUndefined() && !JS::SameValue(cx, expected, key, &same))
      return false;
    if (!same) {
      ThrowErrorOfKind(cx, JSProto_TypeError,
                       "Provided key doesn't match [[ArrayBufferDetachKey]]");
      return false;
    }
  }
  // Bytes of an engine-made buffer that were handed out as a backing store
  // go with the store: detaching must not free them under its holder.
  if (std::shared_ptr<BackingStore> store = HandedOutStore(buffer)) {
    void* contents = JS::StealArrayBufferContents(cx, buffer);
    if (contents == nullptr) return false;
    BackingStoreAccess::Adopt(store.get(), contents);
    return true;
  }
  return JS::DetachArrayBuffer(cx, buffer);
}

}  // namespace internal

void ArrayBuffer::SetDetachKey(Local<Value> key) {
  IsolateImpl* isolate = internal::current_isolate;
  JSContext* cx = isolate->cx;
  AnyRealmScope realm(isolate);
  JS::RootedObject keys(cx, internal::DetachKeys(isolate));
  JS::RootedObject buffer(cx, ObjectOf(this));
  JS::RootedValue value(cx,
                        key.IsEmpty() ? JS::UndefinedValue() : ValueOf(key));
  if (keys == nullptr || !JS::SetWeakMapEntry(cx, keys, buffer, value))
    JS_ClearPendingException(cx);
}

std::shared_ptr<BackingStore> ArrayBuffer::GetBackingStore() {
  return internal::StoreOf(internal::current_isolate, ObjectOf(this));
}

void* ArrayBuffer::Data() const {
  size_t length = 0;
  bool shared = false;
  uint8_t* data = nullptr;
  JS::GetArrayBufferMaybeSharedLengthAndData(ObjectOf(this), &length, &shared,
                                             &data);
  return data;
}

bool ArrayBuffer::IsDataMovable() const {
  JSObject* buffer = ObjectOf(this);
  size_t length = 0;
  bool shared = false;
  uint8_t* data = nullptr;
  JS::GetArrayBufferMaybeSharedLengthAndData(buffer, &length, &shared, &data);
  // Inline data sits in the object's own slots, right after its header.
  // An empty buffer has no bytes to move.
  auto* start = reinterpret_cast<uint8_t*>(buffer);
  return length != 0 && data >= start && data < start + 256;
}

// --- SharedArrayBuffer
// ------------------------------------------------------------

size_t SharedArrayBuffer::ByteLength() const {
  return JS::GetSharedArrayBufferByteLength(ObjectOf(this));
}

MaybeLocal<SharedArrayBuffer> SharedArrayBuffer::MaybeNew(
    Isolate* isolate, size_t byte_length, BackingStoreInitializationMode mode) {
  IsolateImpl* impl = ImplOf(isolate);
  AnyRealmScope realm(impl);
  // Engine shared memory is always zero-filled.
  JSObject* buffer = JS::NewSharedArrayBuffer(impl->cx, byte_length);
  if (buffer == nullptr) {
    JS_ClearPendingException(impl->cx);
    return MaybeLocal<SharedArrayBuffer>();
  }
  return NewLocal<SharedArrayBuffer>(impl, JS::ObjectValue(*buffer));
}

Local<SharedArrayBuffer> SharedArrayBuffer::New(
    Isolate* isolate, size_t byte_length, BackingStoreInitializationMode mode) {
  Local<SharedArrayBuffer> buffer;
  if (!MaybeNew(isolate, byte_length, mode).ToLocal(&buffer))
    internal::Fatal("v8::SharedArrayBuffer::New",
                    "shared array buffer allocation failed");
  return buffer;
}

Local<SharedArrayBuffer> SharedArrayBuffer::New(
    Isolate* isolate, std::shared_ptr<BackingStore> store) {
  if (internal::BackingStoreOwner* owner =
          BackingStoreAccess::Owner(store.get())) {
    if (owner->shared != nullptr) {
      // The same memory in this isolate, whichever made it.
      IsolateImpl* impl = ImplOf(isolate);
      internal::AnyRealmScope realm(impl);
      JS::RootedValue value(impl->cx);
      if (JS_ReadStructuredClone(impl->cx, *owner->shared,
                                 JS_STRUCTURED_CLONE_VERSION,
                                 JS::StructuredCloneScope::SameProcess, &value,
                                 internal::SharedMemoryPolicy(), nullptr,
                                 nullptr) &&
          value.isObject()) {
        return internal::NewLocal<SharedArrayBuffer>(impl, value);
      }
      JS_ClearPendingException(impl->cx);
    } else if (!owner->buffer.IsEmpty()) {
      Local<Object> buffer = owner->buffer.Get(isolate);
      if (buffer->IsSharedArrayBuffer()) return buffer.As<SharedArrayBuffer>();
    }
  }
  Local<SharedArrayBuffer> buffer = New(isolate, store->ByteLength());
  if (store->ByteLength() != 0)
    std::memcpy(buffer->Data(), store->Data(), store->ByteLength());
  return buffer;
}

std::unique_ptr<BackingStore> SharedArrayBuffer::NewBackingStore(
    Isolate* isolate, size_t byte_length, BackingStoreInitializationMode mode,
    BackingStoreOnFailureMode on_failure) {
  return internal::AllocateStore(ImplOf(isolate), byte_length, mode, on_failure,
                                 true);
}

std::unique_ptr<BackingStore> SharedArrayBuffer::NewBackingStore(
    void* data, size_t byte_length, BackingStore::DeleterCallback deleter,
    void* deleter_data) {
  return BackingStoreAccess::Make(data, byte_length, true, deleter,
                                  deleter_data);
}

std::shared_ptr<BackingStore> SharedArrayBuffer::GetBackingStore() {
  return internal::StoreOf(internal::current_isolate, ObjectOf(this));
}

void* SharedArrayBuffer::Data() const {
  size_t length = 0;
  bool shared = false;
  uint8_t* data = nullptr;
  JS::GetSharedArrayBufferLengthAndData(ObjectOf(this), &length, &shared,
                                        &data);
  return data;
}

// --- Views
// ------------------------------------------------------------------------

Local<ArrayBuffer> ArrayBufferView::Buffer() {
  IsolateImpl* isolate = internal::current_isolate;
  JSContext* cx = isolate->cx;
  JS::RootedObject view(cx, ObjectOf(this));
  JSAutoRealm realm(cx, view);
  bool shared = false;
  JSObject* buffer = JS_GetArrayBufferViewBuffer(cx, view, &shared);
  if (buffer == nullptr)
    internal::Fatal("v8::ArrayBufferView::Buffer", "out of memory");
  return NewLocal<ArrayBuffer>(isolate, JS::ObjectValue(*buffer));
}

size_t ArrayBufferView::ByteOffset() {
  return JS_GetArrayBufferViewByteOffset(ObjectOf(this));
}

size_t ArrayBufferView::ByteLength() {
  return JS_GetArrayBufferViewByteLength(ObjectOf(this));
}

size_t ArrayBufferView::CopyContents(void* dest, size_t byte_length) {
  JSObject* view = ObjectOf(this);
  size_t count = std::min(byte_length, JS_GetArrayBufferViewByteLength(view));
  if (count == 0) return 0;
  // Small views keep their bytes inside the object, where a collection may
  // move them: the engine copies those out for us.
  uint8_t inline_copy[128];
  static_assert(sizeof(inline_copy) >= 96, "room for the engine's inline data");
  uint8_t* data =
      JS_GetArrayBufferViewFixedData(view, inline_copy, sizeof(inline_copy));
  if (data == nullptr) return 0;
  std::memcpy(dest, data, count);
  return count;
}

bool ArrayBufferView::HasBuffer() const {
  JSObject* view = ObjectOf(this);
  if (!JS_IsTypedArrayObject(view)) return true;
  bool shared = false;
  JS::AutoCheckCannotGC no_gc;
  auto* data =
      static_cast<uint8_t*>(JS_GetArrayBufferViewData(view, &shared, no_gc));
  // Inline data lives inside the object itself, right after its header.
  auto* start = reinterpret_cast<uint8_t*>(view);
  return !(data >= start && data < start + 256);
}

MemorySpan<uint8_t> ArrayBufferView::GetContents(MemorySpan<uint8_t> storage) {
  JSObject* view = js::CheckedUnwrapStatic(ObjectOf(this));
  if (view == nullptr || !JS_IsArrayBufferViewObject(view)) return {};
  size_t length = JS_GetArrayBufferViewByteLength(view);
  if (length == 0) return {};
  bool shared = false;
  JS::AutoCheckCannotGC no_gc;
  auto* data = static_cast<uint8_t*>(JS_GetArrayBufferViewData(view, &shared, no_gc));
  // Inline bytes sit in a cell's own slots, right after its header: the
  // view's, or its buffer's (the first reserved slot) for small buffers.
  auto inside = [data](JSObject* cell) {
    auto* start = reinterpret_cast<uint8_t*>(cell);
    return data >= start && data < start + 256;
  };
  const JS::Value& buffer = JS::GetReservedSlot(view, 0);
  if (inside(view) || !buffer.isObject() || inside(&buffer.toObject())) {
    size_t count = std::min(length, storage.size());
    if (count > 0) std::memcpy(storage.data(), data, count);
    return {storage.data(), count};
  }
  return {data, length};
}

size_t TypedArray::Length() { return JS_GetTypedArrayLength(ObjectOf(this)); }

namespace {

template <JSObject* (*Create)(JSContext*, JS::HandleObject, size_t, int64_t)>
JSObject* NewView(JSObject* buffer_object, size_t byte_offset, size_t length) {
  IsolateImpl* isolate = internal::current_isolate;
  JSContext* cx = isolate->cx;
  JS::RootedObject buffer(cx, buffer_object);
  JSAutoRealm realm(cx, buffer);
  JSObject* view =
      Create(cx, buffer, byte_offset, static_cast<int64_t>(length));
  if (view == nullptr)
    internal::Fatal("v8::TypedArray::New", "cannot create the view");
  return view;
}

V8ADAPTER_JSAPI_RESULT JSObject* NewDataViewObject(JSContext* cx,
                                                   JS::HandleObject buffer,
                                                   size_t byte_offset,
                                                   int64_t length) {
  return JS_NewDataView(cx, buffer, byte_offset, static_cast<size_t>(length));
}

}  // namespace

Local<DataView> DataView::New(Local<ArrayBuffer> buffer, size_t byte_offset,
                              size_t length) {
  return NewLocal<DataView>(internal::current_isolate,
                            JS::ObjectValue(*NewView<NewDataViewObject>(
                                ObjectOf(buffer), byte_offset, length)));
}

Local<DataView> DataView::New(Local<SharedArrayBuffer> buffer,
                              size_t byte_offset, size_t length) {
  return NewLocal<DataView>(internal::current_isolate,
                            JS::ObjectValue(*NewView<NewDataViewObject>(
                                ObjectOf(buffer), byte_offset, length)));
}

#define V8ADAPTER_TYPED_ARRAY_NEW(Name, EngineName)                          \
  Local<Name> Name::New(Local<ArrayBuffer> buffer, size_t byte_offset,       \
                        size_t length) {                                     \
    return NewLocal<Name>(                                                   \
        internal::current_isolate,                                           \
        JS::ObjectValue(*NewView<JS_New##EngineName##ArrayWithBuffer>(       \
            ObjectOf(buffer), byte_offset, length)));                        \
  }                                                                          \
  Local<Name> Name::New(Local<SharedArrayBuffer> buffer, size_t byte_offset, \
                        size_t length) {                                     \
    return NewLocal<Name>(                                                   \
        internal::current_isolate,                                           \
        JS::ObjectValue(*NewView<JS_New##EngineName##ArrayWithBuffer>(       \
            ObjectOf(buffer), byte_offset, length)));                        \
  }

V8ADAPTER_TYPED_ARRAY_NEW(Uint8Array, Uint8)
V8ADAPTER_TYPED_ARRAY_NEW(Uint8ClampedArray, Uint8Clamped)
V8ADAPTER_TYPED_ARRAY_NEW(Int8Array, Int8)
V8ADAPTER_TYPED_ARRAY_NEW(Uint16Array, Uint16)
V8ADAPTER_TYPED_ARRAY_NEW(Int16Array, Int16)
V8ADAPTER_TYPED_ARRAY_NEW(Uint32Array, Uint32)
V8ADAPTER_TYPED_ARRAY_NEW(Int32Array, Int32)
V8ADAPTER_TYPED_ARRAY_NEW(Float32Array, Float32)
V8ADAPTER_TYPED_ARRAY_NEW(Float64Array, Float64)
V8ADAPTER_TYPED_ARRAY_NEW(BigInt64Array, BigInt64)
V8ADAPTER_TYPED_ARRAY_NEW(BigUint64Array, BigUint64)

#undef V8ADAPTER_TYPED_ARRAY_NEW

}  // namespace v8
