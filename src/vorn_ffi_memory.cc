// Raw memory access by address. Addresses are trusted: nothing here probes
// whether memory is mapped. What is checked is the permission, the shape of
// the arguments, null addresses and 64-bit address arithmetic.
#include <cmath>
#include <cstring>

#include "env-inl.h"
#include "util.h"
#include "vorn_buffer.h"
#include "vorn_errors.h"
#include "vorn_ffi.h"

namespace vorn {
namespace ffi {

using v8::ArrayBuffer;
using v8::ArrayBufferView;
using v8::BackingStore;
using v8::BigInt;
using v8::FunctionCallbackInfo;
using v8::Isolate;
using v8::Just;
using v8::Local;
using v8::Maybe;
using v8::Nothing;
using v8::Number;
using v8::Object;
using v8::Value;

namespace {

// The engine's longest string.
constexpr uint64_t kMaxStringLength = (uint64_t{1} << 30) - 2;
// 2 to the 64th, the first double beyond the uint64_t range. UINT64_MAX itself has no exact
// double, so limits are tested against this value with >=.
constexpr double kTwoTo64 = 18446744073709551616.0;
// 2^53 - 1, the largest integer n for which both n and n + 1 are exact doubles.
constexpr double kMaxSafeInteger = 9007199254740991.0;

// Turns a script number into a byte count or offset. The checks run from type to shape to range,
// so the final cast sees only whole values from 0 up to below 2^64. On failure an exception is
// pending and the result is Nothing.
Maybe<uint64_t> GetValidatedSize(Environment* env, Local<Value> value,
                                 const char* name) {
  if (!value->IsNumber()) {
    THROW_ERR_INVALID_ARG_VALUE(env, "The %s must be a number", name);
    return Nothing<uint64_t>();
  }
  double d = value.As<Number>()->Value();
  // NaN and the infinities fail isfinite, and 1.5 fails the trunc comparison. Negative zero passes
  // and becomes 0.
  if (!std::isfinite(d) || d < 0 || std::trunc(d) != d) {
    THROW_ERR_INVALID_ARG_VALUE(env, "The %s must be a non-negative integer",
                                name);
    return Nothing<uint64_t>();
  }
  // Converting a double outside the target's range is undefined behaviour in C++, so this test has
  // to come before the cast.
  if (d >= kTwoTo64) {
    THROW_ERR_OUT_OF_RANGE(env, "The %s is too large", name);
    return Nothing<uint64_t>();
  }
  return Just(static_cast<uint64_t>(d));
}

// The span [address + offset, + length) stays inside the address space.
bool ValidatePointerSpan(Environment* env, uint64_t address, uint64_t offset,
                         uint64_t length, const char* message) {
  // Unsigned addition wraps on overflow, and a wrapped sum is smaller than either operand, which
  // is what `start >= address` detects.
  uint64_t start = address + offset;
  // Compares the last byte and not the end, because a span may finish exactly at UINT64_MAX. With
  // start at UINT64_MAX - 3, length 4 gives 3 <= 3 and passes, while length 5 gives 4 <= 3 and
  // fails. Length 0 is split off because length - 1 would wrap.
  bool ok = start >= address && (length == 0 || length - 1 <= UINT64_MAX - start);
  if (!ok) THROW_ERR_INVALID_ARG_VALUE(env, message);
  return ok;
}

bool ValidateBufferLength(Environment* env, uint64_t length) {
  // The largest length let through is 2^53 - 1, which a script number still holds exactly.
  if (length >= (uint64_t{1} << 53)) {
    THROW_ERR_BUFFER_TOO_LARGE(env, "Buffer is too large");
    return false;
  }
  return true;
}

// Besides the engine's limit, this bound keeps the length below 2^31, which the cast to int in
// ToString relies on.
bool ValidateStringLength(Environment* env, uint64_t length) {
  if (length > kMaxStringLength) {
    THROW_ERR_STRING_TOO_LONG(env, "String is too long");
    return false;
  }
  return true;
}

// A checked address and offset. The validators below return one only when the address is not null
// and the sum of the two does not wrap, so AddressOf can add them without testing again.
struct Access {
  uint64_t address;
  uint64_t offset;
};

// Argument check for the getters, where the offset is optional. Nothing usually means that an
// exception is pending; the exception to this is a call without arguments.
Maybe<Access> GetValidatedPointerAndOffset(
    Environment* env, const FunctionCallbackInfo<Value>& args) {
  // A call without arguments ends quietly: nothing is thrown and the script receives undefined.
  if (args.Length() == 0) return Nothing<Access>();
  Access access{};
  if (!GetValidatedPointerAddress(env, args[0], "pointer").To(&access.address))
    return Nothing<Access>();
  if (access.address == 0) {
    THROW_ERR_FFI_INVALID_POINTER(env, "Cannot dereference a null pointer");
    return Nothing<Access>();
  }
  // A missing or undefined offset leaves the 0 from the value initialisation of `access`.
  if (args.Length() > 1 && !args[1]->IsUndefined() &&
      !GetValidatedSize(env, args[1], "offset").To(&access.offset)) {
    return Nothing<Access>();
  }
  if (access.address + access.offset < access.address) {
    THROW_ERR_INVALID_ARG_VALUE(
        env, "The pointer and offset exceed the platform address range");
    return Nothing<Access>();
  }
  return Just(access);
}

// Argument check for the setters. Unlike the getters they require an offset, so that a value
// passed in second place is not silently taken for one. The value is only tested for presence
// here; ConvertSetterValue checks its type.
Maybe<Access> GetValidatedPointerOffsetAndValue(
    Environment* env, const FunctionCallbackInfo<Value>& args) {
  if (args.Length() == 0) return Nothing<Access>();
  Access access{};
  if (!GetValidatedPointerAddress(env, args[0], "pointer").To(&access.address))
    return Nothing<Access>();
  if (access.address == 0) {
    THROW_ERR_FFI_INVALID_POINTER(env, "Cannot dereference a null pointer");
    return Nothing<Access>();
  }
  if (args.Length() < 2 || args[1]->IsUndefined()) {
    THROW_ERR_INVALID_ARG_VALUE(env, "Expected an offset argument");
    return Nothing<Access>();
  }
  if (!GetValidatedSize(env, args[1], "offset").To(&access.offset))
    return Nothing<Access>();
  if (access.address + access.offset < access.address) {
    THROW_ERR_INVALID_ARG_VALUE(
        env, "The pointer and offset exceed the platform address range");
    return Nothing<Access>();
  }
  // This comes after the pointer and offset checks, so a call with several bad arguments reports
  // the leftmost one.
  if (args.Length() < 3 || args[2]->IsUndefined()) {
    THROW_ERR_INVALID_ARG_VALUE(env, "Expected a value argument");
    return Nothing<Access>();
  }
  return Just(access);
}

// The validators cover the first byte of an access; this covers the remaining width - 1 bytes.
bool RangeFits(Environment* env, const Access& access, size_t width) {
  uint64_t start = access.address + access.offset;
  // Written as a subtraction so that the test itself cannot overflow. For an 8-byte access the
  // highest permitted start is UINT64_MAX - 7. `width` must be at least 1, which sizeof
  // guarantees.
  if (start > UINT64_MAX - (width - 1)) {
    THROW_ERR_INVALID_ARG_VALUE(
        env, "The accessed range exceeds the platform address range");
    return false;
  }
  return true;
}

void* AddressOf(const Access& access) {
  return reinterpret_cast<void*>(access.address + access.offset);
}

// Common body of the getters. Permission comes first, so a refused caller learns nothing about its
// arguments, and memory is read after the pointer, offset and width checks have passed.
template <typename T>
void GetValue(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (!CheckFFIPermission(env)) return;
  Access access;
  if (!GetValidatedPointerAndOffset(env, args).To(&access)) return;
  if (!RangeFits(env, access, sizeof(T))) return;
  T value;
  // memcpy lets the address be unaligned and avoids the aliasing rules that a read through a cast
  // pointer would break. The bytes are taken in the machine's own order.
  std::memcpy(&value, AddressOf(access), sizeof(T));
  Isolate* isolate = env->isolate();
  // 64-bit integers go out as BigInt because a script number is exact only up to 2^53. Narrower
  // integers and both floating types fit a double without loss.
  if constexpr (std::is_same_v<T, int64_t>) {
    args.GetReturnValue().Set(BigInt::New(isolate, value));
  } else if constexpr (std::is_same_v<T, uint64_t>) {
    args.GetReturnValue().Set(BigInt::NewFromUnsigned(isolate, value));
  } else {
    args.GetReturnValue().Set(Number::New(isolate, static_cast<double>(value)));
  }
}

// Supplies the type name for the error messages of the narrow setters. The 64-bit setters carry
// their own fixed messages.
template <typename T>
const char* IntegerName() {
  if constexpr (std::is_same_v<T, int8_t>) return "int8";
  if constexpr (std::is_same_v<T, uint8_t>) return "uint8";
  if constexpr (std::is_same_v<T, int16_t>) return "int16";
  if constexpr (std::is_same_v<T, uint16_t>) return "uint16";
  if constexpr (std::is_same_v<T, int32_t>) return "int32";
  if constexpr (std::is_same_v<T, uint32_t>) return "uint32";
  if constexpr (std::is_same_v<T, int64_t>) return "int64";
  return "uint64";
}

// Converts the script value to T, or throws and returns false. There are three rules: floating
// types accept what ToNumber converts, 64-bit integers accept a BigInt or a safe whole number, and
// narrower integers must fit the type's exact range.
template <typename T>
bool ConvertSetterValue(Environment* env, Local<Value> value, T* out) {
  if constexpr (std::is_floating_point_v<T>) {
    // ToNumber can run script through valueOf, and it throws for a BigInt or a symbol. A string
    // such as "1.5" is stored as 1.5, and text that is not numeric is stored as NaN.
    Local<Number> number;
    {
      // The conversion's own error gives way to the setter's.
      v8::TryCatch try_catch(env->isolate());
      if (!value->ToNumber(env->context()).ToLocal(&number)) number.Clear();
    }
    if (number.IsEmpty()) {
      THROW_ERR_INVALID_ARG_VALUE(env, "Value must be a number");
      return false;
    }
    *out = static_cast<T>(number->Value());
    return true;
  } else if constexpr (sizeof(T) == 8) {
    constexpr bool is_signed = std::is_signed_v<T>;
    const char* message =
        is_signed ? "Value must be an int64" : "Value must be a uint64";
    if (value->IsBigInt()) {
      // `lossless` turns false when the BigInt does not fit in 64 bits of the wanted signedness,
      // for example -1n for uint64. The truncated value is then in *out, but SetValue does not
      // store it.
      bool lossless = false;
      if constexpr (is_signed) {
        *out = value.As<BigInt>()->Int64Value(&lossless);
      } else {
        *out = value.As<BigInt>()->Uint64Value(&lossless);
      }
      if (!lossless) THROW_ERR_INVALID_ARG_VALUE(env, message);
      return lossless;
    }
    if (!value->IsNumber()) {
      THROW_ERR_INVALID_ARG_VALUE(env, "Value must be a bigint or a number");
      return false;
    }
    double d = value.As<Number>()->Value();
    // Plain numbers are limited to the safe integers because above 2^53 neighbouring integers
    // share one double, and the value meant could no longer be told. Larger values have to come as
    // BigInt.
    double min = is_signed ? -kMaxSafeInteger : 0;
    if (!std::isfinite(d) || d < min || d > kMaxSafeInteger ||
        std::trunc(d) != d) {
      THROW_ERR_INVALID_ARG_VALUE(env, message);
      return false;
    }
    *out = static_cast<T>(d);
    return true;
  } else {
    if constexpr (std::is_signed_v<T>) {
      int64_t v;
      // The limits come from T itself: int8 takes -128 to 127, and uint8 in the other branch takes
      // 0 to 255. The cast that follows therefore cannot change the value.
      if (!GetStrictSignedInteger(value, std::numeric_limits<T>::min(),
                                  std::numeric_limits<T>::max(), &v)) {
        THROW_ERR_INVALID_ARG_VALUE(env, "Value must be an %s",
                                    IntegerName<T>());
        return false;
      }
      *out = static_cast<T>(v);
    } else {
      uint64_t v;
      if (!GetStrictUnsignedInteger(value, std::numeric_limits<T>::max(), &v)) {
        THROW_ERR_INVALID_ARG_VALUE(env, "Value must be a %s", IntegerName<T>());
        return false;
      }
      *out = static_cast<T>(v);
    }
    return true;
  }
}

// Common body of the setters. Every check and the conversion precede the single write, so a failed
// call leaves the target memory unchanged.
template <typename T>
void SetValue(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (!CheckFFIPermission(env)) return;
  Access access;
  if (!GetValidatedPointerOffsetAndValue(env, args).To(&access)) return;
  if (!RangeFits(env, access, sizeof(T))) return;
  T value;
  // The conversion may run script for floating types. The address is already held as plain
  // integers in `access`, so script cannot change where the write goes.
  if (!ConvertSetterValue<T>(env, args[2], &value)) return;
  std::memcpy(AddressOf(access), &value, sizeof(T));
}

bool FirstArgumentAddress(Environment* env,
                          const FunctionCallbackInfo<Value>& args,
                          uint64_t* address) {
  // Tests the type here, ahead of GetValidatedPointerAddress, so that a wrong first argument gives
  // an invalid-type error where the shared helper would give an invalid-value error.
  if (args.Length() < 1 || !args[0]->IsBigInt()) {
    THROW_ERR_INVALID_ARG_TYPE(env, "The first argument must be a bigint");
    return false;
  }
  return GetValidatedPointerAddress(env, args[0], "first argument").To(address);
}

// Address, length and copy flag of toBuffer and toArrayBuffer; false when
// the call ends (with or without an exception).
bool ForeignSpan(Environment* env, const FunctionCallbackInfo<Value>& args,
                 const char* null_message, uint64_t* address, uint64_t* length,
                 bool* copy) {
  if (!CheckFFIPermission(env)) return false;
  if (!FirstArgumentAddress(env, args, address)) return false;
  // A missing length ends the call without an exception, and the script receives undefined.
  if (args.Length() < 2) return false;
  if (!GetValidatedSize(env, args[1], "length").To(length)) return false;
  // A null address is accepted together with length 0, which yields an empty result because no
  // byte is read.
  if (*address == 0 && *length > 0) {
    THROW_ERR_FFI_INVALID_POINTER(env, null_message);
    return false;
  }
  if (!ValidatePointerSpan(env, *address, 0, *length,
                           "The pointer and length exceed the platform address "
                           "range") ||
      !ValidateBufferLength(env, *length)) {
    return false;
  }
  *copy = args.Length() < 3 || args[2]->IsUndefined() ||
          args[2]->BooleanValue(env->isolate());
  return true;
}

// Deleter for backing stores over foreign memory. It does nothing because the memory belongs to
// the foreign code, which must keep it allocated for as long as script can reach the buffer.
void NoDelete(void*, size_t, void*) {}

// An ArrayBuffer over foreign memory that the runtime never frees; a length
// the engine cannot hold is an exception, not the end of the process.
v8::MaybeLocal<ArrayBuffer> ForeignArrayBuffer(Environment* env,
                                               uint64_t address,
                                               uint64_t length) {
  std::unique_ptr<BackingStore> store = ArrayBuffer::NewBackingStore(
      reinterpret_cast<void*>(address), length, NoDelete, nullptr);
  Local<ArrayBuffer> memory;
  // If the engine refuses the length, `memory` stays empty, and an empty handle becomes an empty
  // MaybeLocal. Callers test for that and return with the exception pending.
  if (!ArrayBuffer::MaybeNew(env->isolate(), std::move(store))
           .ToLocal(&memory)) {
    THROW_ERR_BUFFER_TOO_LARGE(env, "Buffer is too large");
  }
  return memory;
}

}  // namespace

Maybe<uint64_t> GetValidatedPointerAddress(Environment* env,
                                           Local<Value> value,
                                           const char* name) {
  if (!value->IsBigInt()) {
    THROW_ERR_INVALID_ARG_VALUE(env, "The %s must be a bigint", name);
    return Nothing<uint64_t>();
  }
  // `lossless` is false for a negative BigInt and for one wider than 64 bits, so -1n is refused
  // and does not turn into the highest address. Zero is accepted; rejecting null is left to the
  // callers.
  bool lossless = false;
  uint64_t address = value.As<BigInt>()->Uint64Value(&lossless);
  if (!lossless) {
    THROW_ERR_INVALID_ARG_VALUE(env, "The %s must be a non-negative bigint",
                                name);
    return Nothing<uint64_t>();
  }
  return Just(address);
}

// These wrappers give each template instance the plain function name that FFI_ACCESSOR_METHODS
// declares.
void GetInt8(const FunctionCallbackInfo<Value>& args) { GetValue<int8_t>(args); }
void GetUint8(const FunctionCallbackInfo<Value>& args) { GetValue<uint8_t>(args); }
void GetInt16(const FunctionCallbackInfo<Value>& args) { GetValue<int16_t>(args); }
void GetUint16(const FunctionCallbackInfo<Value>& args) { GetValue<uint16_t>(args); }
void GetInt32(const FunctionCallbackInfo<Value>& args) { GetValue<int32_t>(args); }
void GetUint32(const FunctionCallbackInfo<Value>& args) { GetValue<uint32_t>(args); }
void GetInt64(const FunctionCallbackInfo<Value>& args) { GetValue<int64_t>(args); }
void GetUint64(const FunctionCallbackInfo<Value>& args) { GetValue<uint64_t>(args); }
void GetFloat32(const FunctionCallbackInfo<Value>& args) { GetValue<float>(args); }
void GetFloat64(const FunctionCallbackInfo<Value>& args) { GetValue<double>(args); }
void SetInt8(const FunctionCallbackInfo<Value>& args) { SetValue<int8_t>(args); }
void SetUint8(const FunctionCallbackInfo<Value>& args) { SetValue<uint8_t>(args); }
void SetInt16(const FunctionCallbackInfo<Value>& args) { SetValue<int16_t>(args); }
void SetUint16(const FunctionCallbackInfo<Value>& args) { SetValue<uint16_t>(args); }
void SetInt32(const FunctionCallbackInfo<Value>& args) { SetValue<int32_t>(args); }
void SetUint32(const FunctionCallbackInfo<Value>& args) { SetValue<uint32_t>(args); }
void SetInt64(const FunctionCallbackInfo<Value>& args) { SetValue<int64_t>(args); }
void SetUint64(const FunctionCallbackInfo<Value>& args) { SetValue<uint64_t>(args); }
void SetFloat32(const FunctionCallbackInfo<Value>& args) { SetValue<float>(args); }
void SetFloat64(const FunctionCallbackInfo<Value>& args) { SetValue<double>(args); }

void ToString(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (!CheckFFIPermission(env)) return;
  uint64_t address;
  if (!FirstArgumentAddress(env, args, &address)) return;
  // A null char pointer maps to a script null, which keeps it apart from an empty string.
  if (address == 0) {
    args.GetReturnValue().SetNull();
    return;
  }
  const char* text = reinterpret_cast<const char*>(address);
  // The scan runs to the first zero byte, so the caller must pass an address of terminated text.
  // The length limit can be applied only after that scan.
  size_t length = std::strlen(text);
  if (!ValidateStringLength(env, length)) return;
  Local<v8::String> result;
  if (v8::String::NewFromUtf8(env->isolate(), text, v8::NewStringType::kNormal,
                              static_cast<int>(length))
          .ToLocal(&result)) {
    args.GetReturnValue().Set(result);
  }
}

void ToBuffer(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  uint64_t address = 0, length = 0;
  bool copy = true;
  if (!ForeignSpan(env, args, "Cannot create a buffer from a null pointer",
                   &address, &length, &copy)) {
    return;
  }
  char* data = reinterpret_cast<char*>(address);
  // Copying is the default. A zero length also takes this path, so no external buffer is ever
  // built over an empty span.
  if (copy || length == 0) {
    Local<Object> buffer;
    if (Buffer::Copy(env, data, length).ToLocal(&buffer))
      args.GetReturnValue().Set(buffer);
    return;
  }
  Local<ArrayBuffer> memory;
  if (!ForeignArrayBuffer(env, address, length).ToLocal(&memory)) return;
  // The ArrayBuffer is marked with the untransferable symbol before the Buffer is created over it,
  // so script does not get hold of an unmarked one. If marking fails, nothing is returned.
  if (memory
          ->SetPrivate(
              env->context(),
              env->isolate_data()->untransferable_object_private_symbol(),
              v8::True(env->isolate()))
          .IsNothing()) {
    return;
  }
  Local<v8::Uint8Array> buffer;
  if (Buffer::New(env, memory, 0, length).ToLocal(&buffer))
    args.GetReturnValue().Set(buffer);
}

void ToArrayBuffer(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  uint64_t address = 0, length = 0;
  bool copy = true;
  if (!ForeignSpan(env, args,
                   "Cannot create an ArrayBuffer from a null pointer", &address,
                   &length, &copy)) {
    return;
  }
  Isolate* isolate = env->isolate();
  std::unique_ptr<BackingStore> store;
  if (copy || length == 0) {
    store = ArrayBuffer::NewBackingStore(isolate, length);
    // Skips memcpy for length 0, where `address` may be null; memcpy requires valid pointers even
    // for zero bytes.
    if (length != 0)
      std::memcpy(store->Data(), reinterpret_cast<void*>(address), length);
  } else {
    // Without copying, the result aliases the foreign memory: writes from either side show up on
    // the other, and the foreign code must not free it while the ArrayBuffer is in use.
    Local<ArrayBuffer> memory;
    if (ForeignArrayBuffer(env, address, length).ToLocal(&memory))
      args.GetReturnValue().Set(memory);
    return;
  }
  args.GetReturnValue().Set(ArrayBuffer::New(isolate, std::move(store)));
}

namespace {

// The bytes of a buffer source; false for a detached buffer.
bool SourceBytes(Local<Value> value, uint8_t** data, size_t* length,
                 bool* movable) {
  *movable = false;
  if (value->IsArrayBufferView()) {
    Local<ArrayBufferView> view = value.As<ArrayBufferView>();
    Local<ArrayBuffer> buffer = view->Buffer();
    // A view can also lie over a SharedArrayBuffer, which cannot be detached. The detached and
    // movable queries are therefore made for a plain ArrayBuffer only.
    if (buffer->IsArrayBuffer()) {
      if (buffer->WasDetached()) return false;
      *movable = buffer->IsDataMovable();
    }
    *data = static_cast<uint8_t*>(buffer->Data());
    // `data` starts at the beginning of the whole buffer, so the view's offset is added: a view at
    // offset 16 yields data + 16. A null base is left alone, since adding to it would produce a
    // bogus address that is not null.
    if (*data != nullptr) *data += view->ByteOffset();
    *length = view->ByteLength();
    return true;
  }
  if (value->IsSharedArrayBuffer()) {
    Local<v8::SharedArrayBuffer> buffer = value.As<v8::SharedArrayBuffer>();
    *data = static_cast<uint8_t*>(buffer->Data());
    *length = buffer->ByteLength();
    return true;
  }
  // The cast relies on IsBufferSource having accepted the value: with views and shared buffers
  // handled above, an ArrayBuffer is what remains.
  Local<ArrayBuffer> buffer = value.As<ArrayBuffer>();
  if (buffer->WasDetached()) return false;
  *data = static_cast<uint8_t*>(buffer->Data());
  *length = buffer->ByteLength();
  *movable = buffer->IsDataMovable();
  return true;
}

bool IsBufferSource(Local<Value> value) {
  return value->IsArrayBuffer() || value->IsSharedArrayBuffer() ||
         value->IsArrayBufferView();
}

// The bytes of the first argument, a buffer source, for a function that
// needs the permission to use foreign functions; false with an error thrown
// (`invalid` when the source has no usable backing store).
bool FirstArgumentBytes(Environment* env, const FunctionCallbackInfo<Value>& args,
                        const char* invalid, uint8_t** data, size_t* length, bool* movable) {
  if (!CheckFFIPermission(env)) return false;
  if (args.Length() < 1 || !IsBufferSource(args[0])) {
    THROW_ERR_INVALID_ARG_TYPE(
        env,
        "The first argument must be a Buffer, ArrayBuffer, or ArrayBufferView");
    return false;
  }
  if (!SourceBytes(args[0], data, length, movable)) {
    THROW_ERR_INVALID_ARG_VALUE(env, invalid);
    return false;
  }
  return true;
}

}  // namespace

// Copies a buffer source out to foreign memory. `length` states the room at the destination and
// must cover the whole source, but just source_length bytes are written. A 10-byte source with
// length 16 leaves the last 6 bytes as they were.
void ExportBytes(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  uint8_t* data;
  size_t source_length;
  bool movable;
  if (!FirstArgumentBytes(env, args, "Invalid ArrayBufferView backing store", &data,
                          &source_length, &movable)) {
    return;
  }
  // A missing pointer, or a missing length further down, ends the call without an exception and
  // without a copy.
  if (args.Length() < 2) return;
  uint64_t address;
  if (!GetValidatedPointerAddress(env, args[1], "pointer").To(&address)) return;
  if (args.Length() < 3) return;
  uint64_t length;
  if (!GetValidatedSize(env, args[2], "length").To(&length)) return;
  if (length < source_length) {
    THROW_ERR_OUT_OF_RANGE(env, "The length must be >= source byte length");
    return;
  }
  // An empty source may be exported to a null address, because then nothing is written.
  if (address == 0 && source_length > 0) {
    THROW_ERR_FFI_INVALID_POINTER(env,
                                  "Cannot create a buffer from a null pointer");
    return;
  }
  if (!ValidatePointerSpan(
          env, address, 0, length,
          "The pointer and length exceed the platform address range")) {
    return;
  }
  // Validation runs script-free, so the source bytes have not moved.
  if (source_length != 0)
    std::memmove(reinterpret_cast<void*>(address), data, source_length);
}

void GetRawPointer(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  uint8_t* data;
  size_t length;
  bool movable;
  if (!FirstArgumentBytes(env, args, "Invalid ArrayBuffer backing store", &data, &length,
                          &movable)) {
    return;
  }
  // Small typed arrays the engine made keep their bytes inside the object,
  // which a compacting collection moves: their address would not stay
  // valid. Buffers never do.
  if (movable) {
    THROW_ERR_INVALID_ARG_VALUE(
        env,
        "Cannot take the address of a small buffer whose memory the garbage "
        "collector can move; allocate it with Buffer.alloc() or make it "
        "larger than 96 bytes");
    return;
  }
  // The address goes out as a BigInt, since a number would round values above 2^53. It does not
  // keep the buffer alive, so the script must hold on to the buffer while C uses the address.
  args.GetReturnValue().Set(
      BigInt::NewFromUnsigned(env->isolate(), reinterpret_cast<uintptr_t>(data)));
}

}  // namespace ffi
}  // namespace vorn
