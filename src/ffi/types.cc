/*
 * Translates between script values and the C values libffi calls work with, and decides which call
 * paths a signature may use. A signature object is parsed into libffi descriptors plus the type
 * spellings script used. Arguments and results are then converted according to those descriptors,
 * which are compared by address throughout, so a type must be libffi's own static object to be
 * recognized. Where a conversion needs a string copy or a stable buffer copy, the result code
 * leaves that to the caller. The remaining functions read and write shared-buffer slots and test
 * signatures for the shared-buffer and fast paths, with the spellings separating cases the
 * descriptors merge.
 */
#include "ffi/types.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env-inl.h"
#include "util.h"
#include "vorn_errors.h"

namespace vorn {
namespace ffi {

using v8::ArrayBuffer;
using v8::ArrayBufferView;
using v8::BigInt;
using v8::Context;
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

// Pairs one accepted spelling with the static libffi descriptor it selects; the pointer is
// borrowed and must not be freed.
struct NamedType {
  const char* name;
  ffi_type* type;
};

// Several spellings share a descriptor, and the choice fixes the conversion rules: "char" is
// signed, and "bool" is a uint8, so script passes 0 to 255 and not true or false. "string",
// "buffer" and "function" all become the pointer descriptor, so code that must tell them apart has
// to look at the stored type name.
const NamedType kTypeNames[] = {
    {"void", &ffi_type_void},        {"i8", &ffi_type_sint8},
    {"int8", &ffi_type_sint8},       {"char", &ffi_type_sint8},
    {"u8", &ffi_type_uint8},         {"uint8", &ffi_type_uint8},
    {"bool", &ffi_type_uint8},       {"i16", &ffi_type_sint16},
    {"int16", &ffi_type_sint16},     {"u16", &ffi_type_uint16},
    {"uint16", &ffi_type_uint16},    {"i32", &ffi_type_sint32},
    {"int32", &ffi_type_sint32},     {"u32", &ffi_type_uint32},
    {"uint32", &ffi_type_uint32},    {"i64", &ffi_type_sint64},
    {"int64", &ffi_type_sint64},     {"u64", &ffi_type_uint64},
    {"uint64", &ffi_type_uint64},    {"f32", &ffi_type_float},
    {"float", &ffi_type_float},      {"float32", &ffi_type_float},
    {"f64", &ffi_type_double},       {"double", &ffi_type_double},
    {"float64", &ffi_type_double},   {"pointer", &ffi_type_pointer},
    {"ptr", &ffi_type_pointer},      {"string", &ffi_type_pointer},
    {"str", &ffi_type_pointer},      {"buffer", &ffi_type_pointer},
    {"arraybuffer", &ffi_type_pointer}, {"function", &ffi_type_pointer},
};

// The descriptors the shared-buffer and fast paths can handle. A libffi type outside this list,
// such as a struct, is not eligible for either.
ffi_type* const kTwelveTypes[] = {
    &ffi_type_void,   &ffi_type_uint8,  &ffi_type_sint8,  &ffi_type_uint16,
    &ffi_type_sint16, &ffi_type_uint32, &ffi_type_sint32, &ffi_type_uint64,
    &ffi_type_sint64, &ffi_type_float,  &ffi_type_double, &ffi_type_pointer,
};

// A finite, integral Number within [min, max].
bool NumberInRange(Local<Value> value, double min, double max, double* out) {
  // Numeric strings and BigInts stop here, since nothing is coerced.
  if (!value->IsNumber()) return false;
  double d = value.As<Number>()->Value();
  // The finite test comes first because NaN compares false against both bounds. For an int8 range,
  // 127 passes, 128 fails the bound and 1.5 fails because trunc gives 1.
  if (!std::isfinite(d) || d < min || d > max || std::trunc(d) != d)
    return false;
  *out = d;
  return true;
}

// Writes exactly sizeof(T) bytes, so the explicit T at each call decides how much of the slot
// changes. Going through memcpy keeps this valid for storage that is unaligned or of another
// declared type.
template <typename T>
void Store(void* storage, T value) {
  std::memcpy(storage, &value, sizeof(value));
}

// The counterpart of Store, with the same freedom from alignment and aliasing rules.
template <typename T>
T Load(const void* storage) {
  T value;
  std::memcpy(&value, storage, sizeof(value));
  return value;
}

// The address of a view's or buffer's bytes; `movable` tells bytes that the
// collector can move. Typed arrays get their buffer first, which moves
// nursery and inline bytes out of the view object.
bool DataAddress(Local<Value> value, uint8_t** data, size_t* length,
                 bool* movable) {
  if (value->IsArrayBufferView()) {
    // Only the view tells where its window starts: the address is the buffer's start plus the
    // view's byte offset, while the length is the view's own and not the buffer's.
    Local<ArrayBufferView> view = value.As<ArrayBufferView>();
    Local<ArrayBuffer> buffer = view->Buffer();
    // A view can also sit on a SharedArrayBuffer, which cannot be detached or moved in this
    // scheme, so both questions are asked only of a plain ArrayBuffer.
    if (buffer->IsArrayBuffer() && buffer->WasDetached()) return false;
    *data = static_cast<uint8_t*>(buffer->Data());
    // A buffer without memory keeps a null address; adding the offset would turn it into a small
    // non-null pointer.
    if (*data != nullptr) *data += view->ByteOffset();
    *length = view->ByteLength();
    *movable = buffer->IsArrayBuffer() && buffer->IsDataMovable();
    return true;
  }
  Local<ArrayBuffer> buffer = value.As<ArrayBuffer>();
  if (buffer->WasDetached()) return false;
  *data = static_cast<uint8_t*>(buffer->Data());
  *length = buffer->ByteLength();
  *movable = buffer->IsDataMovable();
  return true;
}

}  // namespace

// Exact, case-sensitive lookup. The lengths are compared first because a string_view need not end
// in NUL, and because a prefix must not match: "i3" has size 3 - 1 = 2 and so never reaches the
// bytes of "i32".
ffi_type* TypeFromName(std::string_view name) {
  for (const NamedType& entry : kTypeNames) {
    if (name.size() == std::strlen(entry.name) &&
        std::memcmp(name.data(), entry.name, name.size()) == 0) {
      return entry.type;
    }
  }
  return nullptr;
}

// The throwing form of TypeFromName: Nothing means an exception is already pending and the caller
// should just return.
Maybe<ffi_type*> ToFFIType(Environment* env, std::string_view name) {
  ffi_type* type = TypeFromName(name);
  if (type == nullptr) {
    THROW_ERR_INVALID_ARG_VALUE(env, "Unsupported FFI type: %s",
                                std::string(name));
    return Nothing<ffi_type*>();
  }
  return Just(type);
}

// True means an exception was thrown, so callers bail out on true, the reverse of the converters
// that return true for success.
bool ThrowIfContainsNullBytes(Environment* env, std::string_view text,
                              std::string_view label) {
  if (text.empty()) return false;
  if (text.find('\0') == std::string_view::npos) return false;
  THROW_ERR_INVALID_ARG_VALUE(env, "%s must not contain null bytes",
                              std::string(label));
  return true;
}

// Builds the result locally and returns it only once all entries have passed; Nothing always comes
// with a pending exception. An absent key keeps the defaults of FunctionSignature, a void return
// and no arguments. The function name is used only in error messages.
Maybe<FunctionSignature> ParseFunctionSignature(Environment* env,
                                                std::string_view function_name,
                                                Local<Object> signature) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  std::string name(function_name);
  Local<v8::String> return_key = env->isolate_data()->return_string();
  Local<v8::String> arguments_key = env->isolate_data()->arguments_string();
  bool has_return;
  bool has_arguments;
  // Property lookups on a script object can run script, through a proxy or a getter, so each can
  // fail with that script's exception.
  if (!signature->Has(context, return_key).To(&has_return) ||
      !signature->Has(context, arguments_key).To(&has_arguments)) {
    return Nothing<FunctionSignature>();
  }
  FunctionSignature result;
  // Presence is what counts: a key that exists with the value undefined is refused below as a
  // non-string, not treated as absent.
  if (has_return) {
    Local<Value> value;
    if (!signature->Get(context, return_key).ToLocal(&value))
      return Nothing<FunctionSignature>();
    if (!value->IsString()) {
      THROW_ERR_INVALID_ARG_VALUE(
          env, "Return value type of function %s must be a string", name);
      return Nothing<FunctionSignature>();
    }
    Utf8Value text(isolate, value);
    // A name with an embedded null would miss the table anyway, since its length differs; testing
    // first gives the more precise error.
    if (ThrowIfContainsNullBytes(env, text.ToStringView(),
                                 "Return value type of function " + name)) {
      return Nothing<FunctionSignature>();
    }
    ffi_type* type;
    if (!ToFFIType(env, text.ToStringView()).To(&type))
      return Nothing<FunctionSignature>();
    result.return_type = type;
    // The spelling is kept beside the descriptor because "function" and "pointer" share one, and
    // IsFastCallEligible refuses only the former as a return type.
    result.return_type_name = text.ToString();
  }
  if (has_arguments) {
    Local<Value> value;
    if (!signature->Get(context, arguments_key).ToLocal(&value))
      return Nothing<FunctionSignature>();
    if (!value->IsArray()) {
      THROW_ERR_INVALID_ARG_VALUE(
          env, "Arguments list of function %s must be an array", name);
      return Nothing<FunctionSignature>();
    }
    Local<v8::Array> list = value.As<v8::Array>();
    // Read once, before element getters can run. If script shortens the array meanwhile, the
    // missing entries normally read as undefined and are refused as non-strings.
    uint32_t length = list->Length();
    // The length is the script's word: a sparse array can claim 2^32 - 1
    // entries, so room grows only with entries that were checked.
    uint32_t room = std::min<uint32_t>(length, 64);
    result.args.reserve(room);
    result.arg_type_names.reserve(room);
    for (uint32_t i = 0; i < length; ++i) {
      Local<Value> element;
      if (!list->Get(context, i).ToLocal(&element))
        return Nothing<FunctionSignature>();
      if (!element->IsString()) {
        THROW_ERR_INVALID_ARG_VALUE(
            env, "Argument %u of function %s must be a string", i, name);
        return Nothing<FunctionSignature>();
      }
      Utf8Value text(isolate, element);
      if (ThrowIfContainsNullBytes(
              env, text.ToStringView(),
              "Argument " + std::to_string(i) + " of function " + name)) {
        return Nothing<FunctionSignature>();
      }
      ffi_type* type;
      if (!ToFFIType(env, text.ToStringView()).To(&type))
        return Nothing<FunctionSignature>();
      // Void is a valid table entry and a valid return type, so it has to be ruled out separately
      // for arguments.
      if (type == &ffi_type_void) {
        THROW_ERR_INVALID_ARG_VALUE(
            env,
            "Argument %u of function %s must not be 'void'; use an empty "
            "array for no-argument functions",
            i, name);
        return Nothing<FunctionSignature>();
      }
      // Both vectors grow together, so index i names the same argument in each; IsFastCallEligible
      // depends on that.
      result.args.push_back(type);
      result.arg_type_names.push_back(text.ToString());
    }
  }
  return Just(std::move(result));
}

// Compares descriptors and ignores spellings, so "i32" matches "int32", and "string" matches
// "buffer".
bool SignaturesMatch(const FFIFunction& fn, ffi_type* return_type,
                     const std::vector<ffi_type*>& args) {
  return fn.return_type == return_type && fn.args == args;
}

// The bounds are compared as doubles, which represent the 8, 16 and 32 bit limits passed in this
// file exactly. The output is left untouched on failure.
bool GetStrictSignedInteger(Local<Value> value, int64_t min, int64_t max,
                            int64_t* out) {
  double d;
  if (!NumberInRange(value, static_cast<double>(min), static_cast<double>(max),
                     &d)) {
    return false;
  }
  *out = static_cast<int64_t>(d);
  return true;
}

// Same contract as the signed form with a lower bound of zero, so -1 is refused instead of
// wrapping to a large value.
bool GetStrictUnsignedInteger(Local<Value> value, uint64_t max,
                              uint64_t* out) {
  double d;
  if (!NumberInRange(value, 0, static_cast<double>(max), &d)) return false;
  *out = static_cast<uint64_t>(d);
  return true;
}

// Converts one script argument into its C slot without coercion. The slot is written only when the
// result is kConverted, and then only at the type's own width: one byte for an int8, eight for a
// pointer. For the two kNeeds results the caller must fill in the address itself, and Nothing
// means an exception is pending.
Maybe<FFIArgumentResult> ToFFIArgument(Environment* env, unsigned index,
                                       ffi_type* type, Local<Value> value,
                                       void* storage) {
  auto fail = [&](const char* format) {
    THROW_ERR_INVALID_ARG_VALUE(env, format, index);
    return Nothing<FFIArgumentResult>();
  };
  const auto converted = Just(FFIArgumentResult::kConverted);
  int64_t s;
  uint64_t u;
  if (type == &ffi_type_void) return converted;
  if (type == &ffi_type_sint8) {
    if (!GetStrictSignedInteger(value, INT8_MIN, INT8_MAX, &s))
      return fail("Argument %u must be an int8");
    Store<int8_t>(storage, static_cast<int8_t>(s));
    return converted;
  }
  if (type == &ffi_type_uint8) {
    if (!GetStrictUnsignedInteger(value, UINT8_MAX, &u))
      return fail("Argument %u must be a uint8");
    Store<uint8_t>(storage, static_cast<uint8_t>(u));
    return converted;
  }
  if (type == &ffi_type_sint16) {
    if (!GetStrictSignedInteger(value, INT16_MIN, INT16_MAX, &s))
      return fail("Argument %u must be an int16");
    Store<int16_t>(storage, static_cast<int16_t>(s));
    return converted;
  }
  if (type == &ffi_type_uint16) {
    if (!GetStrictUnsignedInteger(value, UINT16_MAX, &u))
      return fail("Argument %u must be a uint16");
    Store<uint16_t>(storage, static_cast<uint16_t>(u));
    return converted;
  }
  if (type == &ffi_type_sint32) {
    if (!value->IsInt32()) return fail("Argument %u must be an int32");
    Store<int32_t>(storage, value.As<v8::Int32>()->Value());
    return converted;
  }
  if (type == &ffi_type_uint32) {
    if (!value->IsUint32()) return fail("Argument %u must be a uint32");
    Store<uint32_t>(storage, value.As<v8::Uint32>()->Value());
    return converted;
  }
  if (type == &ffi_type_sint64) {
    // Starting at false lets one test cover both failures: a value that is no BigInt, and one that
    // does not fit. So 5n is accepted, while the Number 5 and 2n ** 63n are refused.
    bool lossless = false;
    int64_t v = value->IsBigInt() ? value.As<BigInt>()->Int64Value(&lossless)
                                  : 0;
    if (!lossless) return fail("Argument %u must be an int64");
    Store<int64_t>(storage, v);
    return converted;
  }
  if (type == &ffi_type_uint64) {
    bool lossless = false;
    uint64_t v = value->IsBigInt()
                     ? value.As<BigInt>()->Uint64Value(&lossless)
                     : 0;
    if (!lossless) return fail("Argument %u must be a uint64");
    Store<uint64_t>(storage, v);
    return converted;
  }
  // There is no range or integrality test: NaN and the infinities pass, and a value such as 0.1 is
  // rounded to float precision.
  if (type == &ffi_type_float) {
    if (!value->IsNumber()) return fail("Argument %u must be a float");
    Store<float>(storage, static_cast<float>(value.As<Number>()->Value()));
    return converted;
  }
  if (type == &ffi_type_double) {
    if (!value->IsNumber()) return fail("Argument %u must be a double");
    Store<double>(storage, value.As<Number>()->Value());
    return converted;
  }
  if (type == &ffi_type_pointer) {
    // Null and undefined both become the C null pointer.
    if (value->IsNullOrUndefined()) {
      Store<uint64_t>(storage, 0);
      return converted;
    }
    if (value->IsString()) return Just(FFIArgumentResult::kNeedsStringConversion);
    // A bare SharedArrayBuffer is refused further down, although a view over one is accepted here.
    if (value->IsArrayBufferView() ||
        (value->IsArrayBuffer() && !value->IsSharedArrayBuffer())) {
      uint8_t* data;
      size_t length;
      bool movable;
      if (!DataAddress(value, &data, &length, &movable)) {
        return fail(value->IsArrayBufferView()
                        ? "Invalid ArrayBufferView backing store for argument %u"
                        : "Invalid ArrayBuffer backing store for argument %u");
      }
      // The address would go stale at the next collection that moves the bytes, so it is not
      // stored; StableCopies::Add supplies one that holds for the call.
      if (movable) return Just(FFIArgumentResult::kNeedsStableCopy);
      Store<uint64_t>(storage, reinterpret_cast<uintptr_t>(data));
      return converted;
    }
    if (value->IsBigInt()) {
      bool lossless = false;
      uint64_t v = value.As<BigInt>()->Uint64Value(&lossless);
      // A negative value such as -1n is not lossless as a uint64 and ends here.
      if (!lossless) return fail("Argument %u must be a non-negative pointer bigint");
      Store<uint64_t>(storage, v);
      return converted;
    }
    return fail(
        "Argument %u must be a buffer, an ArrayBuffer, a string, or a bigint");
  }
  return fail("Unsupported FFI type for argument %u");
}

// Reads a C value at its type's exact width. Integers up to 32 bits become Numbers; 64-bit
// integers and pointers become BigInts, because a Number is exact only up to 2^53. A null pointer
// therefore arrives as 0n, not null, and void or an unlisted type gives undefined.
Local<Value> ToJSArgument(Isolate* isolate, ffi_type* type,
                          const void* storage) {
  if (type == &ffi_type_sint8)
    return Number::New(isolate, Load<int8_t>(storage));
  if (type == &ffi_type_uint8)
    return Number::New(isolate, Load<uint8_t>(storage));
  if (type == &ffi_type_sint16)
    return Number::New(isolate, Load<int16_t>(storage));
  if (type == &ffi_type_uint16)
    return Number::New(isolate, Load<uint16_t>(storage));
  if (type == &ffi_type_sint32)
    return Number::New(isolate, Load<int32_t>(storage));
  if (type == &ffi_type_uint32)
    return Number::New(isolate, Load<uint32_t>(storage));
  if (type == &ffi_type_sint64)
    return BigInt::New(isolate, Load<int64_t>(storage));
  if (type == &ffi_type_uint64 || type == &ffi_type_pointer)
    return BigInt::NewFromUnsigned(isolate, Load<uint64_t>(storage));
  if (type == &ffi_type_float)
    return Number::New(isolate, Load<float>(storage));
  if (type == &ffi_type_double)
    return Number::New(isolate, Load<double>(storage));
  return v8::Undefined(isolate);
}

// libffi writes a narrow integral result as a whole ffi_arg, so a result buffer of the type's own
// size, one byte for an int8, would be overrun.
size_t GetFFIReturnValueStorageSize(ffi_type* type) {
  if (type == &ffi_type_sint8 || type == &ffi_type_uint8 ||
      type == &ffi_type_sint16 || type == &ffi_type_uint16 ||
      type == &ffi_type_sint32 || type == &ffi_type_uint32) {
    return sizeof(ffi_arg);
  }
  return type->size;
}

// An int8 result of -1 comes back as a word of 0xFF bytes; reading just the first one gives -1
// again.
Local<Value> ReturnValueToJS(Isolate* isolate, ffi_type* type,
                             const void* result) {
  // libffi widens narrow integral results to a full word; the low bytes
  // hold the value on this little-endian machine.
  return ToJSArgument(isolate, type, result);
}

bool ToJSReturnValue(Environment* env, const FunctionCallbackInfo<Value>& args,
                     ffi_type* type, const void* result) {
  // Nothing is set for void, so the script call evaluates to undefined.
  if (type == &ffi_type_void) return true;
  for (ffi_type* known : kTwelveTypes) {
    if (known == type) {
      args.GetReturnValue().Set(ReturnValueToJS(env->isolate(), type, result));
      return true;
    }
  }
  return true;
}

// Converts a script value into a C result slot, as the reverse of ReturnValueToJS. It reports
// failure by returning false and throws nothing itself. Null storage is acceptable only for void.
bool ToFFIReturnValue(Local<Value> value, ffi_type* type, void* storage) {
  // Clearing first means each refused value leaves a zero result behind instead of stale bytes,
  // and it also supplies the null pointer for the null and undefined case below.
  if (storage != nullptr && type != &ffi_type_void)
    std::memset(storage, 0, GetFFIReturnValueStorageSize(type));
  if (type == &ffi_type_void) return true;
  if (storage == nullptr) return false;
  int64_t s;
  uint64_t u;
  if (type == &ffi_type_sint8 || type == &ffi_type_sint16 ||
      type == &ffi_type_sint32) {
    int64_t min = type == &ffi_type_sint8    ? INT8_MIN
                  : type == &ffi_type_sint16 ? INT16_MIN
                                             : INT32_MIN;
    int64_t max = type == &ffi_type_sint8    ? INT8_MAX
                  : type == &ffi_type_sint16 ? INT16_MAX
                                             : INT32_MAX;
    if (!GetStrictSignedInteger(value, min, max, &s)) return false;
    // The whole word is written, sign-extended, because libffi expects narrow results widened to
    // ffi_arg: an int8 of -2 is stored as 0xFFFFFFFFFFFFFFFE. The slot must have room for eight
    // bytes even for an int8.
    Store<int64_t>(storage, s);
    return true;
  }
  if (type == &ffi_type_uint8 || type == &ffi_type_uint16 ||
      type == &ffi_type_uint32) {
    uint64_t max = type == &ffi_type_uint8    ? UINT8_MAX
                   : type == &ffi_type_uint16 ? UINT16_MAX
                                              : UINT32_MAX;
    if (!GetStrictUnsignedInteger(value, max, &u)) return false;
    // Zero-extended to the full word, for the same reason as the signed case.
    Store<uint64_t>(storage, u);
    return true;
  }
  if (type == &ffi_type_sint64 || type == &ffi_type_uint64) {
    if (!value->IsBigInt()) return false;
    bool lossless = false;
    if (type == &ffi_type_sint64) {
      int64_t v = value.As<BigInt>()->Int64Value(&lossless);
      // A value that does not fit is not stored, so the slot keeps its zeros.
      if (lossless) Store<int64_t>(storage, v);
    } else {
      uint64_t v = value.As<BigInt>()->Uint64Value(&lossless);
      if (lossless) Store<uint64_t>(storage, v);
    }
    return lossless;
  }
  if (type == &ffi_type_float) {
    if (!value->IsNumber()) return false;
    Store<float>(storage, static_cast<float>(value.As<Number>()->Value()));
    return true;
  }
  if (type == &ffi_type_double) {
    if (!value->IsNumber()) return false;
    Store<double>(storage, value.As<Number>()->Value());
    return true;
  }
  if (type == &ffi_type_pointer) {
    // The cleared slot already holds the null pointer.
    if (value->IsNullOrUndefined()) return true;
    // Narrower than ToFFIArgument: strings and buffers are refused here, and an address has to
    // come as a BigInt.
    if (!value->IsBigInt()) return false;
    bool lossless = false;
    uint64_t v = value.As<BigInt>()->Uint64Value(&lossless);
    if (!lossless) return false;
    Store<uint64_t>(storage, v);
    return true;
  }
  return false;
}

bool IsSBEligibleFFIType(ffi_type* type) {
  for (ffi_type* known : kTwelveTypes) {
    if (known == type) return true;
  }
  return false;
}

// A function without arguments is not eligible, whatever its return type.
bool IsSBEligibleSignature(const FFIFunction& fn) {
  if (fn.args.empty() || !IsSBEligibleFFIType(fn.return_type)) return false;
  for (ffi_type* type : fn.args) {
    if (!IsSBEligibleFFIType(type)) return false;
  }
  return true;
}

// Strings, buffers and functions count too, since they share the pointer descriptor.
bool SignatureHasPointerArgs(const FFIFunction& fn) {
  for (ffi_type* type : fn.args) {
    if (type == &ffi_type_pointer) return true;
  }
  return false;
}

// Copies only the type's own width, so bytes of the output beyond it keep their old content. The
// offset need not be aligned, but the data must hold that many bytes from there on.
void ReadFFIArgFromBuffer(ffi_type* type, const uint8_t* data, size_t offset,
                          void* out) {
  CHECK(IsSBEligibleFFIType(type));
  CHECK_LE(type->size, 8);
  std::memcpy(out, data + offset, type->size);
}

void WriteFFIReturnToBuffer(ffi_type* type, const void* result, uint8_t* data,
                            size_t offset) {
  CHECK(IsSBEligibleFFIType(type));
  // Each slot is eight bytes and is cleared whole, so a void result reads as zero and a narrow one
  // leaves no remains of an earlier value. Narrow values are not sign-extended: an int16 of -1
  // becomes FF FF followed by six zero bytes.
  std::memset(data + offset, 0, 8);
  if (type == &ffi_type_void) return;
  // The result may be a widened ffi_arg word; its low bytes come first on a little-endian machine,
  // so copying the value's own width from the start is enough.
  size_t width = type->size;
  if (type == &ffi_type_sint8 || type == &ffi_type_uint8) width = 1;
  if (type == &ffi_type_sint16 || type == &ffi_type_uint16) width = 2;
  if (type == &ffi_type_sint32 || type == &ffi_type_uint32) width = 4;
  std::memcpy(data + offset, result, width);
}

// Tells whether a signature fits the register-only fast path. On refusal the reason, if requested,
// receives a short text; on acceptance it is left empty.
bool IsFastCallEligible(const FFIFunction& fn, std::string* reason) {
  auto refuse = [&](const char* text) {
    if (reason != nullptr) *reason = text;
    return false;
  };
  if (!IsSBEligibleFFIType(fn.return_type))
    return refuse("unsupported return type");
  // Checked by spelling, since the descriptor is that of any pointer.
  if (fn.return_type_name == "function") return refuse("return type is function");
  if (fn.args.size() > 8) return refuse("argument count exceeds V8 fast-call cap");
  // The loop below indexes both vectors with the same i, so this has to come before it.
  if (fn.arg_type_names.size() != fn.args.size())
    return refuse("argument type name count mismatch");
  if (reason != nullptr) reason->clear();
  if (fn.args.empty()) return true;
  bool has_buffer = false;
  // SysV passes floating-point and integer arguments in separate register sets, so the two are
  // counted apart; pointers and buffers count as integers.
  size_t floats = 0;
  size_t integers = 0;
  for (size_t i = 0; i < fn.args.size(); ++i) {
    ffi_type* type = fn.args[i];
    const std::string& name = fn.arg_type_names[i];
    if (type == &ffi_type_void) return refuse("void cannot be an argument type");
    if (!IsSBEligibleFFIType(type)) return refuse("unsupported arg type");
    if (name == "function") return refuse("arg is function");
    if (name == "buffer" || name == "arraybuffer") has_buffer = true;
    if (type == &ffi_type_float || type == &ffi_type_double) {
      floats++;
    } else {
      integers++;
    }
  }
  if (has_buffer && floats > 0)
    return refuse("buffer and float args cannot coexist on x86_64 SysV");
  // Six integers and two doubles pass, while seven integers are refused although they are under
  // the cap of eight. With a buffer the limit drops to four integer arguments, the buffer
  // included: a buffer and three integers give 4 + 1 = 5 and pass, one more integer gives 6 and is
  // refused.
  if (floats > 8 || integers > 6 || (has_buffer && integers + 1 > 5))
    return refuse("argument count exceeds x86_64 SysV register limit");
  return true;
}

}  // namespace ffi
}  // namespace vorn
