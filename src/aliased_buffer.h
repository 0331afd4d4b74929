// A typed array that native code and scripts share without copying: native
// code reads and writes the elements through a plain pointer, scripts
// through a typed-array object over the same memory. Neither side calls the
// other, which is why counters consulted on every callback live here.
#ifndef SRC_ALIASED_BUFFER_H_
#define SRC_ALIASED_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "memory_tracker.h"
#include "util.h"
#include "v8.h"

namespace vorn {

// An index into a snapshot's context data.
typedef size_t AliasedBufferIndex;

// Whether buffers made now belong to a realm that native handles must not
// keep alive (a shadow realm): such a buffer owns its memory and holds its
// typed array weakly, so the array lives as long as the script object that
// carries it (a binding's), and the realm can be collected.
bool AliasedBufferHeldWeakly(v8::Isolate* isolate);

// Byte size of `count` elements of `width` bytes; aborts on overflow.
inline size_t MultiplyWithOverflowCheck(size_t a, size_t b) {
  size_t ret = a * b;
  if (a != 0) CHECK_EQ(b, ret / a);
  return ret;
}

template <typename NativeT, typename V8T>
class AliasedBufferBase : public MemoryRetainer {
 public:
  static_assert(std::is_scalar_v<NativeT>);

  // An owning buffer of `count` zeroed elements. With a snapshot index the
  // memory would come from the snapshot; this engine restores no contexts,
  // so such a buffer is created fresh as well (see Deserialize).
  AliasedBufferBase(v8::Isolate* isolate, size_t count,
                    const AliasedBufferIndex* index = nullptr);

  // A view of `count` elements at `byte_offset` inside `backing_buffer`'s
  // memory; writes through either are seen by both and by scripts.
  AliasedBufferBase(v8::Isolate* isolate, size_t byte_offset, size_t count,
                    const AliasedBufferBase<uint8_t, v8::Uint8Array>&
                        backing_buffer,
                    const AliasedBufferIndex* index = nullptr);

  ~AliasedBufferBase() override { js_array_.Reset(); }

  AliasedBufferBase(const AliasedBufferBase&) = delete;
  AliasedBufferBase& operator=(const AliasedBufferBase&) = delete;

  v8::Local<V8T> GetJSArray() const { return js_array_.Get(isolate_); }

  // The typed array's ArrayBuffer.
  v8::Local<v8::ArrayBuffer> GetArrayBuffer() const {
    return GetJSArray()->Buffer();
  }

  NativeT* data() const { return buffer_; }
  // The memory's owner for a weakly held buffer, else null.
  const std::shared_ptr<v8::BackingStore>& backing_store() const {
    return backing_store_;
  }
  size_t Length() const { return count_; }

  NativeT GetValue(size_t index) const {
    DCheckIndex(index);
    return buffer_[index];
  }
  void SetValue(size_t index, NativeT value) {
    DCheckIndex(index);
    buffer_[index] = value;
  }
  NativeT& operator[](size_t index) {
    DCheckIndex(index);
    return buffer_[index];
  }
  const NativeT& operator[](size_t index) const {
    DCheckIndex(index);
    return buffer_[index];
  }

  // The engine has no context snapshots: there is nothing to add the array
  // to, so the index is always 0, and Deserialize keeps the fresh array.
  AliasedBufferIndex Serialize(v8::Local<v8::Context> context);
  void Deserialize(v8::Local<v8::Context> context);

  // Grows an owning buffer; the first `count` values are kept, the rest is
  // zero. Scripts must fetch the new array.
  void reserve(size_t new_capacity);

  void MemoryInfo(MemoryTracker* tracker) const override {
    if (!js_array_.IsEmpty() && !js_array_.IsWeak())
      tracker->TrackField("js_array", js_array_);
  }
  const char* MemoryInfoName() const override;
  size_t SelfSize() const override { return sizeof(*this); }

 private:
  void DCheckIndex(size_t index) const {
#ifdef VORN_DEBUG_CHECKS
    CHECK_LT(index, count_);
#endif
  }
  v8::Local<V8T> MakeArray(v8::Local<v8::ArrayBuffer> buffer,
                           size_t byte_offset, size_t count);
  void CreateOwned();
  // A new owning array buffer of `size` zeroed bytes, weakly held when
  // AliasedBufferHeldWeakly says so; `buffer_` points into it.
  v8::Local<v8::ArrayBuffer> NewOwnedBuffer(size_t size);

  v8::Isolate* isolate_;
  size_t count_;
  size_t byte_offset_;
  NativeT* buffer_ = nullptr;
  v8::Global<V8T> js_array_;
  std::shared_ptr<v8::BackingStore> backing_store_;
  const AliasedBufferIndex* index_;
};

template <typename NativeT, typename V8T>
v8::Local<v8::ArrayBuffer> AliasedBufferBase<NativeT, V8T>::NewOwnedBuffer(
    size_t size) {
  if (!AliasedBufferHeldWeakly(isolate_)) {
    backing_store_.reset();
    v8::Local<v8::ArrayBuffer> ab = v8::ArrayBuffer::New(isolate_, size);
    buffer_ = static_cast<NativeT*>(ab->Data());
    return ab;
  }
  backing_store_ = v8::ArrayBuffer::NewBackingStore(isolate_, size);
  buffer_ = static_cast<NativeT*>(backing_store_->Data());
  return v8::ArrayBuffer::New(isolate_, backing_store_);
}

template <typename NativeT, typename V8T>
AliasedBufferBase<NativeT, V8T>::AliasedBufferBase(
    v8::Isolate* isolate, size_t count, const AliasedBufferIndex* index)
    : isolate_(isolate), count_(count), byte_offset_(0), index_(index) {
  CHECK_GT(count, 0);
  CreateOwned();
  // Nothing is restored from a snapshot on this engine.
  index_ = nullptr;
}

template <typename NativeT, typename V8T>
void AliasedBufferBase<NativeT, V8T>::CreateOwned() {
  v8::HandleScope handle_scope(isolate_);
  const size_t size_in_bytes =
      MultiplyWithOverflowCheck(sizeof(NativeT), count_);
  v8::Local<v8::ArrayBuffer> ab = NewOwnedBuffer(size_in_bytes);
  js_array_.Reset(isolate_, MakeArray(ab, 0, count_));
  if (backing_store_) js_array_.SetWeak();
}

template <typename NativeT, typename V8T>
AliasedBufferBase<NativeT, V8T>::AliasedBufferBase(
    v8::Isolate* isolate, size_t byte_offset, size_t count,
    const AliasedBufferBase<uint8_t, v8::Uint8Array>& backing_buffer,
    const AliasedBufferIndex* index)
    : isolate_(isolate),
      count_(count),
      byte_offset_(byte_offset),
      index_(nullptr) {
  v8::HandleScope handle_scope(isolate_);
  v8::Local<v8::ArrayBuffer> ab = backing_buffer.GetArrayBuffer();
  // Element-aligned, and inside the backing memory.
  CHECK_EQ(byte_offset & (sizeof(NativeT) - 1), 0);
  CHECK_LE(MultiplyWithOverflowCheck(sizeof(NativeT), count),
           ab->ByteLength() - byte_offset);
  buffer_ = reinterpret_cast<NativeT*>(
      const_cast<uint8_t*>(backing_buffer.data() + byte_offset));
  js_array_.Reset(isolate_, MakeArray(ab, byte_offset, count));
  backing_store_ = backing_buffer.backing_store();
  if (backing_store_) js_array_.SetWeak();
}

template <typename NativeT, typename V8T>
v8::Local<V8T> AliasedBufferBase<NativeT, V8T>::MakeArray(
    v8::Local<v8::ArrayBuffer> buffer, size_t byte_offset, size_t count) {
  return V8T::New(buffer, byte_offset, count);
}

template <typename NativeT, typename V8T>
AliasedBufferIndex AliasedBufferBase<NativeT, V8T>::Serialize(
    v8::Local<v8::Context> context) {
  return 0;
}

template <typename NativeT, typename V8T>
void AliasedBufferBase<NativeT, V8T>::Deserialize(
    v8::Local<v8::Context> context) {
  index_ = nullptr;
}

template <typename NativeT, typename V8T>
void AliasedBufferBase<NativeT, V8T>::reserve(size_t new_capacity) {
  v8::HandleScope handle_scope(isolate_);
  const size_t new_size_in_bytes =
      MultiplyWithOverflowCheck(sizeof(NativeT), new_capacity);
  // The old memory stays alive until the copy is made.
  std::shared_ptr<v8::BackingStore> old_store = backing_store_;
  NativeT* old_buffer = buffer_;
  v8::Local<v8::ArrayBuffer> ab = NewOwnedBuffer(new_size_in_bytes);
  memcpy(buffer_, old_buffer, count_ * sizeof(NativeT));
  js_array_.Reset(isolate_, MakeArray(ab, byte_offset_, new_capacity));
  if (backing_store_) js_array_.SetWeak();
  count_ = new_capacity;
}

#define VORN_ALIASED_BUFFER_TYPES(V)          \
  V(int32_t, Int32Array, AliasedInt32Array)   \
  V(uint32_t, Uint32Array, AliasedUint32Array) \
  V(uint8_t, Uint8Array, AliasedUint8Array)   \
  V(double, Float64Array, AliasedFloat64Array) \
  V(int64_t, BigInt64Array, AliasedBigInt64Array)

#define V(NativeT, V8T, Name)                                        \
  typedef AliasedBufferBase<NativeT, v8::V8T> Name;                  \
  template <>                                                        \
  inline const char* AliasedBufferBase<NativeT, v8::V8T>::MemoryInfoName() \
      const {                                                        \
    return #Name;                                                    \
  }
VORN_ALIASED_BUFFER_TYPES(V)
#undef V

}  // namespace vorn

#endif  // SRC_ALIASED_BUFFER_H_
