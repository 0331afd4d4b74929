// Tags and constants of the value wire format (version 15), shared by the
// writer (value-serializer.cc) and the reader (value-deserializer.cc).
#ifndef V8ADAPTER_SRC_VALUE_FORMAT_H_
#define V8ADAPTER_SRC_VALUE_FORMAT_H_

#include <cstdint>

#include "sm.h"

namespace v8::internal::value_format {

// Defines the byte values that make up the serialized form and the mapping between view tags and
// engine element types. A record starts with a main tag; error and view records then use sub-tags
// from their own enums, whose letters overlap with the main ones and mean something only inside
// such a record. Both directions of the element type mapping sit together and have to change
// together. Changing an existing value would break data already written.
constexpr uint32_t kLatestVersion = 15;
// Oldest version whose layout this reader follows (host objects tagged,
// views carrying flags from 14 on).
constexpr uint32_t kOldestReadableVersion = 13;

// Tags are single bytes. An end tag must not equal any tag that can begin a value, because the
// reader peeks at one byte to decide whether a container is finished.
enum Tag : uint8_t {
  kVersion = 0xFF,
  // The reader skips this byte wherever it looks for a main tag, but not in front of sub-tags.
  kPadding = '\0',
  kVerifyObjectCount = '?',
  kTheHole = '-',
  kUndefined = '_',
  kNull = '0',
  kTrue = 'T',
  kFalse = 'F',
  kInt32 = 'I',
  kUint32 = 'U',
  kDouble = 'N',
  kBigInt = 'Z',
  kUtf8String = 'S',
  kOneByteString = '"',
  kTwoByteString = 'c',
  kObjectReference = '^',
  kBeginJSObject = 'o',
  kEndJSObject = '{',
  kBeginSparseJSArray = 'a',
  kEndSparseJSArray = '@',
  kBeginDenseJSArray = 'A',
  kEndDenseJSArray = '$',
  kDate = 'D',
  kTrueObject = 'y',
  kFalseObject = 'x',
  kNumberObject = 'n',
  kBigIntObject = 'z',
  kStringObject = 's',
  kRegExp = 'R',
  kBeginJSMap = ';',
  kEndJSMap = ':',
  kBeginJSSet = '\'',
  kEndJSSet = ',',
  kArrayBuffer = 'B',
  kResizableArrayBuffer = '~',
  kArrayBufferTransfer = 't',
  kArrayBufferView = 'V',
  kSharedArrayBuffer = 'u',
  kSharedObject = 'p',
  kWasmModuleTransfer = 'w',
  kHostObject = '\\',
  kWasmMemoryTransfer = 'm',
  kError = 'r',
};

// Sub-tags of an error record.
enum ErrorTag : uint8_t {
  kEvalErrorPrototype = 'E',
  kRangeErrorPrototype = 'R',
  kReferenceErrorPrototype = 'F',
  kSyntaxErrorPrototype = 'S',
  kTypeErrorPrototype = 'T',
  kUriErrorPrototype = 'U',
  kErrorMessage = 'm',
  kErrorCause = 'c',
  kErrorStack = 's',
  // Closes every error record, including one without any other sub-tag.
  kErrorEnd = '.',
};

// Sub-tags of a view record.
enum ViewTag : uint8_t {
  kInt8Array = 'b',
  kUint8Array = 'B',
  kUint8ClampedArray = 'C',
  kInt16Array = 'w',
  kUint16Array = 'W',
  kInt32Array = 'd',
  kUint32Array = 'D',
  // ScalarOfViewTag has no case for this tag, so the reader rejects such views.
  kFloat16Array = 'h',
  kFloat32Array = 'f',
  kFloat64Array = 'F',
  kBigInt64Array = 'q',
  kBigUint64Array = 'Q',
  kDataView = '?',
};

// Regular-expression flags as the format numbers them.
enum RegExpFlagBit : uint32_t {
  kRegExpGlobal = 1 << 0,
  kRegExpIgnoreCase = 1 << 1,
  kRegExpMultiline = 1 << 2,
  kRegExpSticky = 1 << 3,
  kRegExpUnicode = 1 << 4,
  kRegExpDotAll = 1 << 5,
  // The reader refuses patterns that carry this flag or kRegExpUnicodeSets, that is bits 64 and
  // 256.
  kRegExpLinear = 1 << 6,
  kRegExpHasIndices = 1 << 7,
  kRegExpUnicodeSets = 1 << 8,
};

// The engine's element type for a view tag; false for unknown tags.
inline bool ScalarOfViewTag(uint8_t tag, JS::Scalar::Type* type) {
  switch (tag) {
    case kInt8Array: *type = JS::Scalar::Int8; return true;
    case kUint8Array: *type = JS::Scalar::Uint8; return true;
    case kUint8ClampedArray: *type = JS::Scalar::Uint8Clamped; return true;
    case kInt16Array: *type = JS::Scalar::Int16; return true;
    case kUint16Array: *type = JS::Scalar::Uint16; return true;
    case kInt32Array: *type = JS::Scalar::Int32; return true;
    case kUint32Array: *type = JS::Scalar::Uint32; return true;
    case kFloat32Array: *type = JS::Scalar::Float32; return true;
    case kFloat64Array: *type = JS::Scalar::Float64; return true;
    case kBigInt64Array: *type = JS::Scalar::BigInt64; return true;
    case kBigUint64Array: *type = JS::Scalar::BigUint64; return true;
    // A DataView has no element type, so the enum's end marker stands for it; callers must test
    // for it before asking for an element size.
    case kDataView: *type = JS::Scalar::MaxTypedArrayViewType; return true;
    default: return false;
  }
}

// The inverse of ScalarOfViewTag: Int16 gives 'w', which maps back to Int16. MaxTypedArrayViewType
// goes through the default case to kDataView.
inline uint8_t ViewTagOfScalar(JS::Scalar::Type type) {
  switch (type) {
    case JS::Scalar::Int8: return kInt8Array;
    case JS::Scalar::Uint8: return kUint8Array;
    case JS::Scalar::Uint8Clamped: return kUint8ClampedArray;
    case JS::Scalar::Int16: return kInt16Array;
    case JS::Scalar::Uint16: return kUint16Array;
    case JS::Scalar::Int32: return kInt32Array;
    case JS::Scalar::Uint32: return kUint32Array;
    case JS::Scalar::Float32: return kFloat32Array;
    case JS::Scalar::Float64: return kFloat64Array;
    case JS::Scalar::BigInt64: return kBigInt64Array;
    case JS::Scalar::BigUint64: return kBigUint64Array;
    default: return kDataView;
  }
}

}  // namespace v8::internal::value_format

#endif  // V8ADAPTER_SRC_VALUE_FORMAT_H_
