// Buffers: Uint8Arrays with the realm's Buffer prototype. The native API
// through which bindings and embedders test, read and make them, and the
// stack reader of array-buffer views that native methods share.
#ifndef SRC_VORN_BUFFER_H_
#define SRC_VORN_BUFFER_H_

#include <cstddef>
#include <cstdint>

#include "string_bytes.h"
#include "util.h"
#include "v8.h"

namespace vorn {

class Environment;

namespace Buffer {

// 2^53 - 1: the largest byte length of a Buffer.
static constexpr size_t kMaxLength = v8::TypedArray::kMaxByteLength;
// The engine's largest string, in UTF-16 units.
static constexpr int kStringMaxLength = 536870888;

using FreeCallback = void (*)(char* data, void* hint);

// Every array-buffer view counts as a buffer here.
bool HasInstance(v8::Local<v8::Value> val);
bool HasInstance(v8::Local<v8::Object> obj);
char* Data(v8::Local<v8::Value> val);
char* Data(v8::Local<v8::Object> obj);
size_t Length(v8::Local<v8::Value> val);
size_t Length(v8::Local<v8::Object> obj);

// A Buffer over a range of an existing ArrayBuffer.
v8::MaybeLocal<v8::Uint8Array> New(Environment* env,
                                   v8::Local<v8::ArrayBuffer> array_buffer,
                                   size_t byte_offset, size_t length);
v8::MaybeLocal<v8::Uint8Array> New(v8::Isolate* isolate,
                                   v8::Local<v8::ArrayBuffer> array_buffer,
                                   size_t byte_offset, size_t length);
// The string encoded.
v8::MaybeLocal<v8::Object> New(v8::Isolate* isolate,
                               v8::Local<v8::String> string,
                               enum encoding enc = UTF8);
// Uninitialised contents.
v8::MaybeLocal<v8::Object> New(v8::Isolate* isolate, size_t length);
v8::MaybeLocal<v8::Object> New(Environment* env, size_t length);
v8::MaybeLocal<v8::Object> Copy(v8::Isolate* isolate, const char* data,
                                size_t length);
v8::MaybeLocal<v8::Object> Copy(Environment* env, const char* data,
                                size_t length);
// Over caller memory, given back through `callback` exactly once, on the
// environment's thread.
v8::MaybeLocal<v8::Object> New(v8::Isolate* isolate, char* data,
                               size_t length, FreeCallback callback,
                               void* hint);
v8::MaybeLocal<v8::Object> New(Environment* env, char* data, size_t length,
                               FreeCallback callback, void* hint);
// Takes over malloc()ed memory and releases it with free().
v8::MaybeLocal<v8::Object> New(v8::Isolate* isolate, char* data,
                               size_t length);
v8::MaybeLocal<v8::Object> New(Environment* env, char* data, size_t length);

}  // namespace Buffer

// Reads the bytes of a view, ArrayBuffer or SharedArrayBuffer. Small views
// whose bytes still live inside the engine object are copied inline, so
// reading them does not force the engine to move them out. Not copyable:
// data() may point into the object itself.
template <typename T, size_t kStackStorageSize = 64>
class ArrayBufferViewContents {
 public:
  ArrayBufferViewContents() = default;
  explicit ArrayBufferViewContents(v8::Local<v8::Value> value) {
    ReadValue(value);
  }
  explicit ArrayBufferViewContents(v8::Local<v8::Object> value) {
    CHECK(value->IsArrayBufferView());
    Read(value.As<v8::ArrayBufferView>());
  }
  explicit ArrayBufferViewContents(v8::Local<v8::ArrayBufferView> abv) {
    Read(abv);
  }
  ArrayBufferViewContents(const ArrayBufferViewContents&) = delete;
  ArrayBufferViewContents& operator=(const ArrayBufferViewContents&) = delete;

  void ReadValue(v8::Local<v8::Value> value);

  const T* data() const { return data_; }
  size_t length() const { return length_; }
  bool WasDetached() const { return was_detached_; }

 private:
  void Read(v8::Local<v8::ArrayBufferView> abv);

  T stack_storage_[kStackStorageSize];
  T* data_ = nullptr;
  size_t length_ = 0;
  bool was_detached_ = false;
};

template <typename T, size_t S>
void ArrayBufferViewContents<T, S>::Read(v8::Local<v8::ArrayBufferView> abv) {
  static_assert(sizeof(T) == 1, "byte elements only");
  length_ = abv->ByteLength();
  if (length_ > sizeof(stack_storage_) || abv->HasBuffer()) {
    void* base = abv->Buffer()->Data();
    data_ = base != nullptr
                ? static_cast<T*>(base) + abv->ByteOffset()
                : stack_storage_;
  } else {
    abv->CopyContents(stack_storage_, sizeof(stack_storage_));
    data_ = stack_storage_;
  }
}

template <typename T, size_t S>
void ArrayBufferViewContents<T, S>::ReadValue(v8::Local<v8::Value> value) {
  if (value->IsArrayBufferView()) {
    Read(value.As<v8::ArrayBufferView>());
  } else if (value->IsArrayBuffer()) {
    v8::Local<v8::ArrayBuffer> ab = value.As<v8::ArrayBuffer>();
    length_ = ab->ByteLength();
    data_ = static_cast<T*>(ab->Data());
    was_detached_ = ab->WasDetached();
    if (data_ == nullptr) data_ = stack_storage_;
  } else {
    CHECK(value->IsSharedArrayBuffer());
    v8::Local<v8::SharedArrayBuffer> sab = value.As<v8::SharedArrayBuffer>();
    length_ = sab->ByteLength();
    data_ = static_cast<T*>(sab->Data());
    if (data_ == nullptr) data_ = stack_storage_;
  }
}

// Whether the value is a SharedArrayBuffer or a view on one.
bool IsSharedMemory(v8::Local<v8::Value> value);

}  // namespace vorn

#endif  // SRC_VORN_BUFFER_H_
