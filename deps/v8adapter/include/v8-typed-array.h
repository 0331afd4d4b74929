// Typed arrays: one class per element kind, all views on an ArrayBuffer or
// SharedArrayBuffer.
#ifndef V8ADAPTER_V8_TYPED_ARRAY_H_
#define V8ADAPTER_V8_TYPED_ARRAY_H_

#include <cstddef>

#include "v8-array-buffer.h"
#include "v8-forward.h"
#include "v8-local-handle.h"

namespace v8 {

// Gives native code typed views over a block of bytes that lives in an ArrayBuffer or
// SharedArrayBuffer. The common base holds what does not depend on the element kind, the byte
// limit and the element count; each subclass adds a pair of New overloads, one per buffer type,
// and a Cast of its own. A view is created over an existing buffer, so views on the same buffer
// see each other's writes. The Cast functions are plain pointer conversions, so the matching type
// check on Value has to come first.
class TypedArray : public ArrayBufferView {
 public:
  // Counted in bytes, not elements: a view with 8-byte elements reaches it at an eighth as many
  // elements. Taken from ArrayBuffer so that the two limits cannot drift apart.
  static constexpr size_t kMaxByteLength = ArrayBuffer::kMaxByteLength;
  // Number of elements.
  size_t Length();
  // Nothing is checked at run time, so the caller must already know the kind, for example from
  // IsTypedArray. Subclasses hide this function with their own Cast; without that,
  // Uint8Array::Cast would return a TypedArray*.
  static TypedArray* Cast(Value* value) {
    return static_cast<TypedArray*>(value);
  }
};

class Uint8Array : public TypedArray {
 public:
  // byte_offset counts bytes and length counts elements. The two units coincide only for the
  // one-byte kinds.
  static Local<Uint8Array> New(Local<ArrayBuffer> buffer, size_t byte_offset,
                               size_t length);
  static Local<Uint8Array> New(Local<SharedArrayBuffer> buffer,
                               size_t byte_offset, size_t length);
  static Uint8Array* Cast(Value* value) {
    return static_cast<Uint8Array*>(value);
  }
};

// Same storage as Uint8Array, but script stores clamp instead of wrapping: 300 becomes 255 here
// and 44 in a Uint8Array. The two are unrelated subclasses, so neither may be cast to the other.
class Uint8ClampedArray : public TypedArray {
 public:
  static Local<Uint8ClampedArray> New(Local<ArrayBuffer> buffer,
                                      size_t byte_offset, size_t length);
  static Local<Uint8ClampedArray> New(Local<SharedArrayBuffer> buffer,
                                      size_t byte_offset, size_t length);
  static Uint8ClampedArray* Cast(Value* value) {
    return static_cast<Uint8ClampedArray*>(value);
  }
};

class Int8Array : public TypedArray {
 public:
  static Local<Int8Array> New(Local<ArrayBuffer> buffer, size_t byte_offset,
                              size_t length);
  static Local<Int8Array> New(Local<SharedArrayBuffer> buffer,
                              size_t byte_offset, size_t length);
  static Int8Array* Cast(Value* value) {
    return static_cast<Int8Array*>(value);
  }
};

class Uint16Array : public TypedArray {
 public:
  // With two-byte elements, ECMAScript requires byte_offset to be a multiple of 2.
  static Local<Uint16Array> New(Local<ArrayBuffer> buffer, size_t byte_offset,
                                size_t length);
  static Local<Uint16Array> New(Local<SharedArrayBuffer> buffer,
                                size_t byte_offset, size_t length);
  static Uint16Array* Cast(Value* value) {
    return static_cast<Uint16Array*>(value);
  }
};

class Int16Array : public TypedArray {
 public:
  static Local<Int16Array> New(Local<ArrayBuffer> buffer, size_t byte_offset,
                               size_t length);
  static Local<Int16Array> New(Local<SharedArrayBuffer> buffer,
                               size_t byte_offset, size_t length);
  static Int16Array* Cast(Value* value) {
    return static_cast<Int16Array*>(value);
  }
};

class Uint32Array : public TypedArray {
 public:
  static Local<Uint32Array> New(Local<ArrayBuffer> buffer, size_t byte_offset,
                                size_t length);
  static Local<Uint32Array> New(Local<SharedArrayBuffer> buffer,
                                size_t byte_offset, size_t length);
  static Uint32Array* Cast(Value* value) {
    return static_cast<Uint32Array*>(value);
  }
};

class Int32Array : public TypedArray {
 public:
  // With byte_offset 8 and length 3 the view covers 3 * 4 = 12 bytes, 8 to 19, so the buffer needs
  // at least 20 bytes.
  static Local<Int32Array> New(Local<ArrayBuffer> buffer, size_t byte_offset,
                               size_t length);
  static Local<Int32Array> New(Local<SharedArrayBuffer> buffer,
                               size_t byte_offset, size_t length);
  static Int32Array* Cast(Value* value) {
    return static_cast<Int32Array*>(value);
  }
};

class Float32Array : public TypedArray {
 public:
  static Local<Float32Array> New(Local<ArrayBuffer> buffer, size_t byte_offset,
                                 size_t length);
  static Local<Float32Array> New(Local<SharedArrayBuffer> buffer,
                                 size_t byte_offset, size_t length);
  static Float32Array* Cast(Value* value) {
    return static_cast<Float32Array*>(value);
  }
};

class Float64Array : public TypedArray {
 public:
  // The offset must be a multiple of 8 here; 4 suits a Float32Array but not this kind.
  static Local<Float64Array> New(Local<ArrayBuffer> buffer, size_t byte_offset,
                                 size_t length);
  static Local<Float64Array> New(Local<SharedArrayBuffer> buffer,
                                 size_t byte_offset, size_t length);
  static Float64Array* Cast(Value* value) {
    return static_cast<Float64Array*>(value);
  }
};

// Script reads these elements as BigInt, not Number, since a double cannot hold all 64-bit
// integers exactly.
class BigInt64Array : public TypedArray {
 public:
  static Local<BigInt64Array> New(Local<ArrayBuffer> buffer, size_t byte_offset,
                                  size_t length);
  static Local<BigInt64Array> New(Local<SharedArrayBuffer> buffer,
                                  size_t byte_offset, size_t length);
  static BigInt64Array* Cast(Value* value) {
    return static_cast<BigInt64Array*>(value);
  }
};

// Differs from BigInt64Array only in how the bits are read: eight 0xFF bytes are
// 18446744073709551615 here and -1 there.
class BigUint64Array : public TypedArray {
 public:
  static Local<BigUint64Array> New(Local<ArrayBuffer> buffer,
                                   size_t byte_offset, size_t length);
  static Local<BigUint64Array> New(Local<SharedArrayBuffer> buffer,
                                   size_t byte_offset, size_t length);
  static BigUint64Array* Cast(Value* value) {
    return static_cast<BigUint64Array*>(value);
  }
};

}  // namespace v8

#endif  // V8ADAPTER_V8_TYPED_ARRAY_H_
