// Value: type checks and conversions shared by every script value.
#ifndef V8ADAPTER_V8_VALUE_H_
#define V8ADAPTER_V8_VALUE_H_

#include <cstdint>

#include "v8-data.h"
#include "v8-forward.h"
#include "v8-local-handle.h"
#include "v8-maybe.h"

namespace v8 {

// Lets native code ask what kind of script value it holds, convert it and compare it. The Is...
// tests return a plain bool and are the guard to use before an unchecked Cast in a subclass.
// Conversions that can run script take a context and return a MaybeLocal or Maybe, which is empty
// when the script throws, so the result must be tested before use.
class Value : public Data {
 public:
  bool IsUndefined() const;
  bool IsNull() const;
  bool IsNullOrUndefined() const;
  // Tests for the value true itself, not for truthiness; BooleanValue answers the latter.
  bool IsTrue() const;
  bool IsFalse() const;
  bool IsName() const;
  bool IsString() const;
  bool IsSymbol() const;
  bool IsFunction() const;
  bool IsArray() const;
  bool IsObject() const;
  bool IsBigInt() const;
  bool IsBoolean() const;
  bool IsNumber() const;
  bool IsExternal() const;
  bool IsInt32() const;
  bool IsUint32() const;
  bool IsDate() const;
  bool IsArgumentsObject() const;
  bool IsBigIntObject() const;
  // True for wrappers such as new Boolean(false), which are objects: IsFalse does not hold for
  // that one, and it converts to true.
  bool IsBooleanObject() const;
  bool IsNumberObject() const;
  bool IsStringObject() const;
  bool IsSymbolObject() const;
  bool IsNativeError() const;
  bool IsRegExp() const;
  bool IsAsyncFunction() const;
  bool IsGeneratorFunction() const;
  bool IsGeneratorObject() const;
  bool IsPromise() const;
  bool IsMap() const;
  bool IsSet() const;
  bool IsMapIterator() const;
  bool IsSetIterator() const;
  bool IsWeakMap() const;
  bool IsWeakSet() const;
  bool IsWeakRef() const;
  bool IsArrayBuffer() const;
  bool IsArrayBufferView() const;
  bool IsTypedArray() const;
  bool IsUint8Array() const;
  bool IsUint8ClampedArray() const;
  bool IsInt8Array() const;
  bool IsUint16Array() const;
  bool IsInt16Array() const;
  bool IsUint32Array() const;
  bool IsInt32Array() const;
  bool IsFloat16Array() const;
  bool IsFloat32Array() const;
  bool IsFloat64Array() const;
  bool IsBigInt64Array() const;
  bool IsBigUint64Array() const;
  bool IsDataView() const;
  bool IsSharedArrayBuffer() const;
  bool IsProxy() const;
  bool IsWasmMemoryObject() const;
  bool IsWasmModuleObject() const;
  bool IsModuleNamespaceObject() const;

  // On an object this can call script methods such as valueOf or toString, so other script state
  // may have changed on return.
  V8_WARN_UNUSED_RESULT MaybeLocal<Primitive> ToPrimitive(Local<Context> context) const;
  V8_WARN_UNUSED_RESULT MaybeLocal<Numeric> ToNumeric(Local<Context> context) const;
  V8_WARN_UNUSED_RESULT MaybeLocal<BigInt> ToBigInt(Local<Context> context) const;
  V8_WARN_UNUSED_RESULT MaybeLocal<Number> ToNumber(Local<Context> context) const;
  V8_WARN_UNUSED_RESULT MaybeLocal<String> ToString(Local<Context> context) const;
  V8_WARN_UNUSED_RESULT MaybeLocal<String> ToDetailString(Local<Context> context) const;
  V8_WARN_UNUSED_RESULT MaybeLocal<Object> ToObject(Local<Context> context) const;
  V8_WARN_UNUSED_RESULT MaybeLocal<Integer> ToInteger(Local<Context> context) const;
  // Wraps modulo 2^32 as ECMAScript defines: -1 becomes 4294967295, and ToInt32 turns that back
  // into -1.
  V8_WARN_UNUSED_RESULT MaybeLocal<Uint32> ToUint32(Local<Context> context) const;
  V8_WARN_UNUSED_RESULT MaybeLocal<Int32> ToInt32(Local<Context> context) const;
  // Array indices end at 4294967294, one below the largest uint32_t.
  V8_WARN_UNUSED_RESULT MaybeLocal<Uint32> ToArrayIndex(Local<Context> context) const;
  // Truthiness runs no script and cannot throw, hence no context and no Maybe.
  Local<Boolean> ToBoolean(Isolate* isolate) const;

  bool BooleanValue(Isolate* isolate) const;
  V8_WARN_UNUSED_RESULT Maybe<double> NumberValue(Local<Context> context) const;
  V8_WARN_UNUSED_RESULT Maybe<int64_t> IntegerValue(Local<Context> context) const;
  V8_WARN_UNUSED_RESULT Maybe<uint32_t> Uint32Value(Local<Context> context) const;
  V8_WARN_UNUSED_RESULT Maybe<int32_t> Int32Value(Local<Context> context) const;

  // Loose equality (==) may convert an object operand through script, so unlike the two
  // comparisons below it can fail.
  V8_WARN_UNUSED_RESULT Maybe<bool> Equals(Local<Context> context, Local<Value> that) const;
  bool StrictEquals(Local<Value> that) const;
  // Differs from StrictEquals in two cases: NaN is the same value as NaN, while +0 and -0 are
  // different.
  bool SameValue(Local<Value> that) const;

  Local<String> TypeOf(Isolate* isolate);
  // Can run script through Symbol.hasInstance, so it may fail.
  V8_WARN_UNUSED_RESULT Maybe<bool> InstanceOf(Local<Context> context, Local<Object> object);

  // With only 32 bits, different values can share a hash; a match has to be confirmed by a
  // comparison.
  uint32_t GetHash();

  template <class T>
  static Value* Cast(T* value) {
    return static_cast<Value*>(value);
  }

 private:
  // Values are never constructed from C++; code only handles pointers and handles to them.
  Value() = delete;
};

}  // namespace v8

#endif  // V8ADAPTER_V8_VALUE_H_
