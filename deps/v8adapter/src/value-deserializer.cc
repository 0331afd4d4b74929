// ValueDeserializer: reads the wire format of value-format.h back into
// script values. Bytes may come from anywhere, so every length, offset and
// id is checked against what was read; malformed input throws "Unable to
// deserialize cloned data." and never reads outside the data.
#include <cmath>
#include <cstring>
#include <string>

#include <js/friend/StackLimits.h>

#include "internal.h"
#include "v8-value-serializer.h"
#include "v8-wasm.h"
#include "scripting.h"
#include "value-format.h"

namespace v8 {

using namespace internal::value_format;  // NOLINT(build/namespaces)
using internal::ContextScope;
using internal::ImplOf;
using internal::IsolateImpl;
using internal::NewLocal;
using internal::ValueOf;

namespace {
// Turns a byte stream into script values by recursive descent over one shared cursor. ReadValue
// picks a reader by tag, and container readers call back into it for their contents. Objects get
// ids in the order their tags appear and are kept in a table, so that a later reference tag can
// find them again, cycles included. Byte-level helpers return false without throwing, and the
// value readers turn that into the malformed-data error. The embedder registers transferred
// buffers and calls ReadHeader before ReadValue; its delegate may read its own payload through the
// same cursor.
constexpr const char kMalformed[] = "Unable to deserialize cloned data.";
}  // namespace

// Holds the reading state and the readers behind the public class. The input is referenced, not
// copied, so the caller's bytes must stay alive and unchanged while reading goes on. The cursor
// stays at or before the end throughout.
struct ValueDeserializer::PrivateData {
  PrivateData(IsolateImpl* isolate_impl, const uint8_t* data, size_t size,
              Delegate* delegate_impl)
      : isolate(isolate_impl), delegate(delegate_impl), position(data), end(data + size) {}

  IsolateImpl* isolate;
  // May be null; the readers that need it then fail the data as malformed.
  Delegate* delegate;
  const uint8_t* position;
  const uint8_t* end;
  // Stays 0 until ReadHeader succeeds. ReadView depends on it, because the layout of a view record
  // differs between versions.
  uint32_t version = 0;
  // The next id to hand out. Readers take an id before they read nested values, so an outer object
  // gets a lower id than its contents: in {a: {}} the outer object is 0 and the inner one is 1.
  // The writer has to count in the same order, or references would resolve to the wrong object.
  uint32_t next_id = 0;
  // id -> object read so far; transfer id -> ArrayBuffer given by the
  // embedder; id -> SharedArrayBuffer given by the embedder.
  JS::PersistentRootedObject ids;
  // These two maps are filled by the Transfer methods and looked up by the number stored in the
  // stream, which is separate from the object ids above.
  JS::PersistentRootedObject transfers;
  JS::PersistentRootedObject shared_transfers;

  JSContext* cx() const { return isolate->cx; }

  // Throws the generic error for bad input. It is for failures that have not thrown yet; when an
  // engine call or a nested reader has failed, callers return false directly so that the first
  // exception stays pending.
  V8ADAPTER_JSAPI_RESULT bool Fail() {
    return internal::ThrowErrorOfKind(cx(), JSProto_Error, kMalformed);
  }

  // --- Bytes -----------------------------------------------------------

  bool ReadByte(uint8_t* byte) {
    // At the end of the input nothing is consumed and no exception is thrown.
    if (position >= end) return false;
    *byte = *position++;
    return true;
  }
  // Finds the next tag past any padding but leaves the cursor alone, so a following ReadTag yields
  // the same tag. Loops use it to test for an end tag without eating the first byte of the next
  // value.
  bool PeekTag(uint8_t* tag) {
    const uint8_t* at = position;
    while (at < end && *at == kPadding) ++at;
    if (at >= end) return false;
    *tag = *at;
    return true;
  }
  // Unlike PeekTag, this moves the cursor past both the padding and the tag.
  bool ReadTag(uint8_t* tag) {
    do {
      if (!ReadByte(tag)) return false;
    } while (*tag == kPadding);
    return true;
  }
  // Decodes an unsigned integer stored seven bits per byte, lowest group first, with the top bit
  // set on each byte but the last. For example 0xAC 0x02 gives 0x2C + (2 << 7) = 44 + 256 = 300.
  template <class T>
  bool ReadVarint(T* value) {
    T result = 0;
    unsigned shift = 0;
    uint8_t byte = 0;
    do {
      if (!ReadByte(&byte)) return false;
      // Shifting by the width of the type or more is undefined in C++, so groups that start beyond
      // it are consumed but not added.
      if (shift < sizeof(T) * 8) result |= static_cast<T>(byte & 0x7F) << shift;
      shift += 7;
    } while (byte & 0x80);
    *value = result;
    return true;
  }
  // Undoes zigzag coding, which keeps small negative numbers short: the low bit is the sign and
  // the rest the magnitude. Raw 0, 1, 2, 3 become 0, -1, 1, -2; for 3 that is 1 ^ 0xFFFFFFFF,
  // which is -2 as an int32.
  bool ReadZigZag(int32_t* value) {
    uint32_t raw = 0;
    if (!ReadVarint(&raw)) return false;
    *value = static_cast<int32_t>((raw >> 1) ^ (0u - (raw & 1)));
    return true;
  }
  bool ReadDouble(double* value) {
    if (end - position < static_cast<ptrdiff_t>(sizeof(double))) return false;
    // The cursor may stand at an address not aligned for a double, so the bytes are copied rather
    // than read through a cast pointer. They are taken in the byte order of the machine.
    std::memcpy(value, position, sizeof(double));
    position += sizeof(double);
    return true;
  }
  // Hands out a pointer into the input itself, valid as long as the caller's data is.
  bool ReadBytes(size_t length, const uint8_t** bytes) {
    // Compares with the bytes left instead of computing position + length, which a huge length
    // could overflow.
    if (static_cast<size_t>(end - position) < length) return false;
    *bytes = position;
    position += length;
    return true;
  }

  // --- Id table ----------------------------------------------------------

  V8ADAPTER_JSAPI_RESULT bool EnsureMap(JS::PersistentRootedObject& map) {
    if (map != nullptr) return true;
    JSObject* created = JS::NewMapObject(cx());
    if (created == nullptr) return false;
    map.init(cx(), created);
    return true;
  }
  // An id that was never stored, or a map not yet created, yields undefined and not a failure.
  // False means that the engine threw. Callers therefore test the result with isObject() before
  // using it.
  V8ADAPTER_JSAPI_RESULT bool MapLookUp(JS::HandleObject map, uint32_t id,
                                        JS::MutableHandleValue result) {
    if (map == nullptr) {
      result.setUndefined();
      return true;
    }
    JS::RootedValue key(cx(), JS::NumberValue(id));
    return JS::MapGet(cx(), map, key, result);
  }
  // The object must not be null, since it is dereferenced here; callers check their allocation
  // first.
  V8ADAPTER_JSAPI_RESULT bool AddObjectWithId(uint32_t id,
                                              JS::HandleObject object) {
    if (!EnsureMap(ids)) return false;
    JS::RootedValue key(cx(), JS::NumberValue(id));
    JS::RootedValue value(cx(), JS::ObjectValue(*object));
    return JS::MapSet(cx(), ids, key, value);
  }

  // --- Values ------------------------------------------------------------

  V8ADAPTER_JSAPI_RESULT bool ReadValue(JS::MutableHandleValue result) {
    js::AutoCheckRecursionLimit recursion(cx());
    // Deeply nested input would otherwise exhaust the native stack. The check reports its own
    // error, so Fail() is not called on top of it.
    if (!recursion.check(cx())) return false;
    if (!ReadValueInternal(result)) return false;
    // A view consumes the buffer read just before it.
    uint8_t tag = 0;
    // PeekTag returning false here just means that the data ends after the buffer, which is then
    // the result. A reference back to an earlier buffer passes this test too, so several views can
    // share one buffer.
    if (result.isObject() && JS::IsArrayBufferObjectMaybeShared(&result.toObject()) &&
        PeekTag(&tag) && tag == kArrayBufferView) {
      ReadTag(&tag);
      // The buffer is rooted on its own because ReadView overwrites result with the view.
      JS::RootedObject buffer(cx(), &result.toObject());
      return ReadView(buffer, result);
    }
    return true;
  }

  V8ADAPTER_JSAPI_RESULT bool ReadValueInternal(JS::MutableHandleValue result) {
    JSContext* cx = this->cx();
    uint8_t tag = 0;
    // Running out of input where a value is expected counts as malformed data.
    if (!ReadTag(&tag)) return Fail();
    switch (tag) {
      case kUndefined: result.setUndefined(); return true;
      case kNull: result.setNull(); return true;
      case kTrue: result.setBoolean(true); return true;
      case kFalse: result.setBoolean(false); return true;
      case kInt32: {
        int32_t value = 0;
        if (!ReadZigZag(&value)) return Fail();
        result.setInt32(value);
        return true;
      }
      case kUint32: {
        uint32_t value = 0;
        if (!ReadVarint(&value)) return Fail();
        // Values above 2147483647 do not fit an int32 value, and setNumber stores those as
        // doubles.
        result.setNumber(value);
        return true;
      }
      case kDouble: {
        double value = 0;
        if (!ReadDouble(&value)) return Fail();
        // Input can hold any NaN bit pattern, and the engine packs type tags into NaN bits.
        // Canonicalizing keeps such a pattern from being taken for another kind of value.
        result.set(JS::CanonicalizedDoubleValue(value));
        return true;
      }
      case kBigInt: {
        JS::RootedBigInt bigint(cx);
        if (!ReadBigIntContents(&bigint)) return false;
        result.setBigInt(bigint);
        return true;
      }
      case kUtf8String:
      case kOneByteString:
      case kTwoByteString: {
        JS::RootedString text(cx);
        if (!ReadStringContents(tag, &text)) return false;
        result.setString(text);
        return true;
      }
      case kObjectReference: {
        uint32_t id = 0;
        if (!ReadVarint(&id)) return Fail();
        JS::RootedValue entry(cx);
        // Objects are normally in the table before their contents are read, so a reference may
        // name a container that is still being filled. An id not yet stored gives undefined and
        // fails below.
        if (!MapLookUp(ids, id, &entry)) return false;
        if (!entry.isObject()) return Fail();
        result.set(entry);
        return true;
      }
      case kBeginJSObject: return ReadPlainObject(result);
      case kBeginSparseJSArray: return ReadSparseArray(result);
      case kBeginDenseJSArray: return ReadDenseArray(result);
      case kDate: {
        double time = 0;
        if (!ReadDouble(&time)) return Fail();
        uint32_t id = next_id++;
        // TimeClip turns a time outside the range of script dates into NaN, which makes an invalid
        // Date instead of a failure.
        JS::RootedObject date(cx, JS::NewDateObject(cx, JS::TimeClip(time)));
        if (date == nullptr || !AddObjectWithId(id, date)) return false;
        result.setObject(*date);
        return true;
      }
      case kTrueObject:
      case kFalseObject:
      case kNumberObject:
      case kBigIntObject:
      case kStringObject:
        return ReadPrimitiveWrapper(tag, result);
      case kRegExp: return ReadRegExp(result);
      case kBeginJSMap: return ReadCollection(true, result);
      case kBeginJSSet: return ReadCollection(false, result);
      case kArrayBuffer: return ReadArrayBuffer(result);
      case kArrayBufferTransfer: return ReadTransferredArrayBuffer(result);
      case kSharedArrayBuffer: return ReadSharedArrayBuffer(result);
      case kError: return ReadError(result);
      case kHostObject: return ReadHostObject(result);
      case kWasmModuleTransfer: return ReadWasmModule(result);
      // End tags land here as well. A container loop looks just for its own end tag, so that of
      // another container, or one standing where a map value is due, goes to ReadValue and is
      // rejected.
      default:
        // Resizable buffers, WebAssembly, shared objects and holes outside
        // dense arrays have no meaning here.
        return Fail();
    }
  }

  V8ADAPTER_JSAPI_RESULT bool ReadBigIntContents(
      JS::MutableHandle<JS::BigInt*> result) {
    uint64_t bitfield = 0;
    if (!ReadVarint(&bitfield)) return Fail();
    // Bit 0 of the field is the sign and the bits above it are the length in bytes. A field of 17
    // (binary 10001) means negative with 8 bytes of digits.
    uint64_t byte_length = bitfield >> 1;
    const uint8_t* bytes = nullptr;
    // Digits come in whole 64-bit words, so other lengths are refused. The length is checked
    // against the input before the string is built from it.
    if (byte_length % 8 != 0 || !ReadBytes(byte_length, &bytes)) return Fail();
    std::string hex = (bitfield & 1) ? "-" : "";
    static const char kDigits[] = "0123456789abcdef";
    // The bytes are stored lowest first while hex text starts with the highest digit, so the loop
    // runs backwards. With field 17 and bytes 05 00 00 00 00 00 00 00 the text is
    // -0000000000000005, which parses to -5.
    for (size_t i = byte_length; i > 0; --i) {
      hex += kDigits[bytes[i - 1] >> 4];
      hex += kDigits[bytes[i - 1] & 0xF];
    }
    // The parser needs at least one digit, so an empty digit list is spelled as zero.
    if (byte_length == 0) hex += '0';
    JS::BigInt* bigint = JS::SimpleStringToBigInt(
        cx(), mozilla::Span<const char>(hex.data(), hex.size()), 16);
    if (bigint == nullptr) return false;
    result.set(bigint);
    return true;
  }

  // Reads the length and characters after a string tag that the caller has already consumed. The
  // caller must pass one of the three string tags, because anything that is not one-byte or UTF-8
  // is treated as two-byte. Strings are primitives and take no id.
  V8ADAPTER_JSAPI_RESULT bool ReadStringContents(
      uint8_t tag, JS::MutableHandleString result) {
    uint32_t byte_length = 0;
    const uint8_t* bytes = nullptr;
    if (!ReadVarint(&byte_length) || !ReadBytes(byte_length, &bytes)) return Fail();
    JSString* text = nullptr;
    if (tag == kOneByteString) {
      text = JS_NewStringCopyN(cx(), reinterpret_cast<const char*>(bytes), byte_length);
    } else if (tag == kUtf8String) {
      text = JS_NewStringCopyUTF8N(
          cx(), JS::UTF8Chars(reinterpret_cast<const char*>(bytes), byte_length));
    } else {
      // The stored length counts bytes for two-byte text too, so it has to be even: 6 bytes make 3
      // code units.
      if (byte_length % 2 != 0) return Fail();
      // Copied to aligned storage first, as the characters may start at an odd address in the
      // input.
      std::u16string chars(byte_length / 2, u'\0');
      std::memcpy(chars.data(), bytes, byte_length);
      text = JS_NewUCStringCopyN(cx(), chars.data(), chars.size());
    }
    if (text == nullptr) return false;
    result.set(text);
    return true;
  }

  // Reads key/value pairs into `object` until `end_tag`; checks the count
  // written after it.
  V8ADAPTER_JSAPI_RESULT bool ReadProperties(JS::HandleObject object,
                                             uint8_t end_tag, uint32_t* count) {
    JSContext* cx = this->cx();
    JS::RootedValue key(cx), value(cx);
    JS::RootedId id(cx);
    *count = 0;
    while (true) {
      uint8_t tag = 0;
      if (!PeekTag(&tag)) return Fail();
      if (tag == end_tag) {
        ReadTag(&tag);
        return true;
      }
      if (!ReadValue(&key)) return false;
      // Restricting keys to strings and numbers means that JS_ValueToId never has to convert an
      // object, which could run script.
      if (!key.isString() && !key.isNumber()) return Fail();
      if (!ReadValue(&value)) return false;
      // Defining an own property, not assigning one, keeps setters on the prototype chain from
      // running; a key such as __proto__ becomes ordinary data. A repeated key overwrites the
      // earlier value but is counted again.
      if (!JS_ValueToId(cx, key, &id) || !JS_DefinePropertyById(cx, object, id, value, JSPROP_ENUMERATE))
        return false;
      ++*count;
    }
  }

  V8ADAPTER_JSAPI_RESULT bool ReadPlainObject(JS::MutableHandleValue result) {
    uint32_t id = next_id++;
    JS::RootedObject object(cx(), JS_NewPlainObject(cx()));
    // Registered before its properties are read, so that they can refer back to it. The bytes o,
    // ", 1, a, ^, 0, {, 1 build object 0 whose property a is the object itself, with a count of 1.
    if (object == nullptr || !AddObjectWithId(id, object)) return false;
    uint32_t count = 0, expected = 0;
    if (!ReadProperties(object, kEndJSObject, &count)) return false;
    if (!ReadVarint(&expected) || expected != count) return Fail();
    result.setObject(*object);
    return true;
  }

  V8ADAPTER_JSAPI_RESULT bool ReadSparseArray(JS::MutableHandleValue result) {
    uint32_t length = 0;
    if (!ReadVarint(&length)) return Fail();
    uint32_t id = next_id++;
    // The array starts empty and just has its length set, so a large length with few elements does
    // not reserve room for them. That is why this length, unlike that of a dense array, is not
    // compared with the bytes left.
    JS::RootedObject array(cx(), JS::NewArrayObject(cx(), 0));
    if (array == nullptr || !JS::SetArrayLength(cx(), array, length) ||
        !AddObjectWithId(id, array))
      return false;
    uint32_t count = 0, expected = 0, expected_length = 0;
    if (!ReadProperties(array, kEndSparseJSArray, &count)) return false;
    // The trailer repeats the length from the start of the record, and both copies must agree.
    if (!ReadVarint(&expected) || !ReadVarint(&expected_length) || expected != count ||
        expected_length != length)
      return Fail();
    result.setObject(*array);
    return true;
  }

  V8ADAPTER_JSAPI_RESULT bool ReadDenseArray(JS::MutableHandleValue result) {
    JSContext* cx = this->cx();
    uint32_t length = 0;
    if (!ReadVarint(&length)) return Fail();
    // Every element takes at least a byte: a larger length is a lie.
    if (length > static_cast<size_t>(end - position)) return Fail();
    uint32_t id = next_id++;
    JS::RootedObject array(cx, JS::NewArrayObject(cx, length));
    if (array == nullptr || !AddObjectWithId(id, array)) return false;
    JS::RootedValue element(cx);
    for (uint32_t i = 0; i < length; ++i) {
      uint8_t tag = 0;
      if (!PeekTag(&tag)) return Fail();
      // A hole leaves its index without a property, which differs from an element that is
      // undefined. ReadValue would reject this tag, so it has to be caught first.
      if (tag == kTheHole) {
        ReadTag(&tag);
        continue;
      }
      if (!ReadValue(&element) || !JS_DefineElement(cx, array, i, element, JSPROP_ENUMERATE))
        return false;
    }
    uint32_t count = 0, expected = 0, expected_length = 0;
    // Named properties may follow the elements, and count covers just these. For [1, , 3] without
    // extra properties the trailer is 0 and then 3.
    if (!ReadProperties(array, kEndDenseJSArray, &count)) return false;
    if (!ReadVarint(&expected) || !ReadVarint(&expected_length) || expected != count ||
        expected_length != length)
      return Fail();
    result.setObject(*array);
    return true;
  }

  V8ADAPTER_JSAPI_RESULT bool ReadPrimitiveWrapper(
      uint8_t tag, JS::MutableHandleValue result) {
    JSContext* cx = this->cx();
    // The wrapper takes an id, while the primitive inside it takes none.
    uint32_t id = next_id++;
    JS::RootedValue inner(cx);
    switch (tag) {
      case kTrueObject: inner.setBoolean(true); break;
      case kFalseObject: inner.setBoolean(false); break;
      case kNumberObject: {
        double value = 0;
        if (!ReadDouble(&value)) return Fail();
        inner.set(JS::CanonicalizedDoubleValue(value));
        break;
      }
      case kBigIntObject: {
        JS::RootedBigInt bigint(cx);
        if (!ReadBigIntContents(&bigint)) return false;
        inner.setBigInt(bigint);
        break;
      }
      // The caller sends just kStringObject here. The wrapped string carries its own tag, which is
      // checked because ReadStringContents does not verify it.
      default: {
        uint8_t string_tag = 0;
        JS::RootedString text(cx);
        if (!ReadTag(&string_tag)) return Fail();
        if (string_tag != kOneByteString && string_tag != kTwoByteString &&
            string_tag != kUtf8String)
          return Fail();
        if (!ReadStringContents(string_tag, &text)) return false;
        inner.setString(text);
      }
    }
    JS::RootedObject wrapper(cx);
    // Boxing can wait until the contents are read, since a primitive cannot refer back to its
    // wrapper.
    if (!JS_ValueToObject(cx, inner, &wrapper) || !AddObjectWithId(id, wrapper)) return false;
    result.setObject(*wrapper);
    return true;
  }

  V8ADAPTER_JSAPI_RESULT bool ReadRegExp(JS::MutableHandleValue result) {
    JSContext* cx = this->cx();
    uint32_t id = next_id++;
    uint8_t string_tag = 0;
    JS::RootedString source(cx);
    if (!ReadTag(&string_tag) ||
        (string_tag != kOneByteString && string_tag != kTwoByteString &&
         string_tag != kUtf8String))
      return Fail();
    if (!ReadStringContents(string_tag, &source)) return false;
    uint32_t bits = 0;
    if (!ReadVarint(&bits)) return Fail();
    // Flags this engine lacks cannot be honoured.
    if (bits & (kRegExpLinear | kRegExpUnicodeSets)) return Fail();
    // The format and the engine number their flags differently, so each bit is translated by
    // itself instead of copying the field. Bits 3, for example, become Global and IgnoreCase.
    uint8_t flags = 0;
    if (bits & kRegExpGlobal) flags |= JS::RegExpFlag::Global;
    if (bits & kRegExpIgnoreCase) flags |= JS::RegExpFlag::IgnoreCase;
    if (bits & kRegExpMultiline) flags |= JS::RegExpFlag::Multiline;
    if (bits & kRegExpSticky) flags |= JS::RegExpFlag::Sticky;
    if (bits & kRegExpUnicode) flags |= JS::RegExpFlag::Unicode;
    if (bits & kRegExpDotAll) flags |= JS::RegExpFlag::DotAll;
    if (bits & kRegExpHasIndices) flags |= JS::RegExpFlag::HasIndices;
    JSLinearString* linear = JS_EnsureLinearString(cx, source);
    if (linear == nullptr) return false;
    size_t length = JS::GetLinearStringLength(linear);
    // The linear string is not rooted, so its characters are copied out before NewUCRegExpObject,
    // which may trigger a collection.
    std::u16string chars(length, u'\0');
    JS::CopyLinearStringChars(chars.data(), linear, length);
    JS::RootedObject regexp(cx, JS::NewUCRegExpObject(cx, chars.data(), length,
                                                      JS::RegExpFlags(flags)));
    // A pattern the engine cannot parse leaves its own exception pending, hence no Fail() here.
    if (regexp == nullptr || !AddObjectWithId(id, regexp)) return false;
    result.setObject(*regexp);
    return true;
  }

  // Reads a Map or a Set, which differ in their end tag and in whether a value follows each key.
  // The collection is registered first so that its entries may contain it.
  V8ADAPTER_JSAPI_RESULT bool ReadCollection(bool is_map,
                                             JS::MutableHandleValue result) {
    JSContext* cx = this->cx();
    uint32_t id = next_id++;
    JS::RootedObject collection(cx, is_map ? JS::NewMapObject(cx) : JS::NewSetObject(cx));
    if (collection == nullptr || !AddObjectWithId(id, collection)) return false;
    uint8_t end_tag = is_map ? kEndJSMap : kEndJSSet;
    JS::RootedValue key(cx), value(cx);
    uint32_t count = 0;
    while (true) {
      uint8_t tag = 0;
      if (!PeekTag(&tag)) return Fail();
      if (tag == end_tag) {
        ReadTag(&tag);
        break;
      }
      if (!ReadValue(&key)) return false;
      // Counts values read and not entries: a map with 2 pairs has to be followed by 4, a set with
      // 3 members by 3. Duplicate keys are counted too, although the collection keeps one of them.
      ++count;
      if (is_map) {
        if (!ReadValue(&value)) return false;
        ++count;
        if (!JS::MapSet(cx, collection, key, value)) return false;
      } else if (!JS::SetAdd(cx, collection, key)) {
        return false;
      }
    }
    uint32_t expected = 0;
    if (!ReadVarint(&expected) || expected != count) return Fail();
    result.setObject(*collection);
    return true;
  }

  V8ADAPTER_JSAPI_RESULT bool ReadArrayBuffer(JS::MutableHandleValue result) {
    uint32_t id = next_id++;
    uint32_t length = 0;
    const uint8_t* bytes = nullptr;
    // ReadBytes confirms that the contents are present before a buffer of that length is
    // allocated.
    if (!ReadVarint(&length) || !ReadBytes(length, &bytes)) return Fail();
    JS::RootedObject buffer(cx(), JS::NewArrayBuffer(cx(), length));
    if (buffer == nullptr) return false;
    // An empty buffer may have no data pointer, and memcpy must not be given null even for zero
    // bytes.
    if (length != 0) {
      size_t size = 0;
      bool shared = false;
      uint8_t* data = nullptr;
      // The raw pointer is used at once, before AddObjectWithId allocates, because a collection
      // can move the data of a small buffer.
      JS::GetArrayBufferLengthAndData(buffer, &size, &shared, &data);
      std::memcpy(data, bytes, length);
    }
    if (!AddObjectWithId(id, buffer)) return false;
    result.setObject(*buffer);
    return true;
  }

  V8ADAPTER_JSAPI_RESULT bool ReadTransferredArrayBuffer(
      JS::MutableHandleValue result) {
    uint32_t id = next_id++;
    uint32_t transfer_id = 0;
    if (!ReadVarint(&transfer_id)) return Fail();
    JS::RootedValue entry(cx());
    // The stream holds just a number here; the buffer must have been registered through
    // TransferArrayBuffer beforehand, and the delegate is not asked.
    if (!MapLookUp(transfers, transfer_id, &entry)) return false;
    if (!entry.isObject()) return Fail();
    JS::RootedObject buffer(cx(), &entry.toObject());
    if (!AddObjectWithId(id, buffer)) return false;
    result.set(entry);
    return true;
  }

  V8ADAPTER_JSAPI_RESULT bool ReadWasmModule(JS::MutableHandleValue result) {
    uint32_t id = next_id++;
    uint32_t transfer_id = 0;
    if (!ReadVarint(&transfer_id)) return Fail();
    if (delegate == nullptr) return Fail();
    // Bounds the lifetime of the local handle the delegate returns; the object is held by its own
    // root below.
    HandleScope scope(ApiOf(isolate));
    Local<WasmModuleObject> module;
    // An empty result is passed on without Fail(), which leaves throwing to the delegate.
    if (!delegate->GetWasmModuleFromId(ApiOf(isolate), transfer_id).ToLocal(&module)) return false;
    JS::RootedObject object(cx(), &ValueOf(module).toObject());
    if (!AddObjectWithId(id, object)) return false;
    result.setObject(*object);
    return true;
  }

  V8ADAPTER_JSAPI_RESULT bool ReadSharedArrayBuffer(
      JS::MutableHandleValue result) {
    uint32_t id = next_id++;
    uint32_t clone_id = 0;
    if (!ReadVarint(&clone_id)) return Fail();
    JS::RootedValue entry(cx());
    if (!MapLookUp(shared_transfers, clone_id, &entry)) return false;
    // A buffer registered through TransferSharedArrayBuffer takes precedence, and the delegate is
    // asked just for ids not found there.
    if (!entry.isObject()) {
      if (delegate == nullptr) return Fail();
      HandleScope scope(ApiOf(isolate));
      Local<SharedArrayBuffer> buffer;
      if (!delegate->GetSharedArrayBufferFromId(ApiOf(isolate), clone_id).ToLocal(&buffer))
        return false;
      // Moves the value into a rooted slot declared outside the handle scope, so that it stays
      // reachable when the scope closes.
      entry = ValueOf(buffer);
    }
    JS::RootedObject buffer(cx(), &entry.toObject());
    if (!AddObjectWithId(id, buffer)) return false;
    result.set(entry);
    return true;
  }

  // Builds a typed array or DataView over a buffer that has just been read. The view takes its own
  // id after that of its buffer: if a new buffer is 4, its view is 5.
  V8ADAPTER_JSAPI_RESULT bool ReadView(JS::HandleObject buffer,
                                       JS::MutableHandleValue result) {
    JSContext* cx = this->cx();
    uint8_t subtag = 0;
    uint32_t offset = 0, byte_length = 0, flags = 0;
    if (!ReadByte(&subtag) || !ReadVarint(&offset) || !ReadVarint(&byte_length))
      return Fail();
    // Version 13 records have no flags field. Reading one there would swallow the start of the
    // next value.
    if (version >= 14 && !ReadVarint(&flags)) return Fail();
    if (flags != 0) return Fail();  // length-tracking views need resizable buffers
    JS::Scalar::Type type;
    if (!ScalarOfViewTag(subtag, &type)) return Fail();
    size_t buffer_length = 0;
    bool shared = false;
    uint8_t* data = nullptr;
    JS::GetArrayBufferMaybeSharedLengthAndData(buffer, &buffer_length, &shared, &data);
    // The second test subtracts, which cannot underflow once the first has passed, whereas adding
    // two 32-bit numbers could wrap. With a 16-byte buffer and offset 8, a length of 12 fails
    // because just 8 bytes remain.
    if (offset > buffer_length || byte_length > buffer_length - offset) return Fail();
    uint32_t id = next_id++;
    JS::RootedObject view(cx);
    // ScalarOfViewTag uses this enum end marker to stand for a DataView, which has no element type
    // and no alignment rule.
    if (type == JS::Scalar::MaxTypedArrayViewType) {
      view = JS_NewDataView(cx, buffer, offset, byte_length);
    } else {
      size_t element_size = JS::Scalar::byteSize(type);
      // Typed arrays need an offset and a length that are multiples of the element size. For Int32
      // a length of 10 is refused, while 12 gives 3 elements.
      if (offset % element_size != 0 || byte_length % element_size != 0) return Fail();
      size_t count = byte_length / element_size;
      switch (type) {
#define V8ADAPTER_NEW_VIEW(ExternalType, NativeType, Name) \
  case JS::Scalar::Name:                                   \
    view = JS_New##Name##ArrayWithBuffer(cx, buffer, offset, count); \
    break;
        // Expands to one case per typed array type, each calling the matching constructor function
        // with a count of elements, not bytes.
        JS_FOR_EACH_TYPED_ARRAY(V8ADAPTER_NEW_VIEW)
#undef V8ADAPTER_NEW_VIEW
        default:
          return Fail();
      }
    }
    if (view == nullptr || !AddObjectWithId(id, view)) return false;
    result.setObject(*view);
    return true;
  }

  V8ADAPTER_JSAPI_RESULT bool ReadError(JS::MutableHandleValue result) {
    JSContext* cx = this->cx();
    uint32_t id = next_id++;
    // Stays a plain Error unless a prototype tag says otherwise; there is no tag for the base
    // class.
    JSProtoKey kind = JSProto_Error;
    JS::RootedString message(cx), stack(cx);
    JS::RootedObject error(cx);
    // The error exists, with its id, before its cause is read: a cause may
    // refer back to it.
    auto create = [&]() -> bool {
      JS::RootedObject constructor(cx);
      // Takes the built-in constructor from the engine, not from a global property that script may
      // have replaced.
      if (!JS_GetClassObject(cx, kind, &constructor)) return false;
      JS::RootedValue constructor_value(cx, JS::ObjectValue(*constructor));
      if (message != nullptr) {
        JS::RootedValueArray<1> arguments(cx);
        arguments[0].setString(message);
        if (!JS::Construct(cx, constructor_value, arguments, &error)) return false;
      } else if (!JS::Construct(cx, constructor_value, JS::HandleValueArray::empty(), &error)) {
        return false;
      }
      // The sender's stack replaces the one captured here.
      if (stack != nullptr) {
        JS::RootedValue stack_value(cx, JS::StringValue(stack));
        // Attributes of 0 make the property writable and configurable but not enumerable, as error
        // properties usually are.
        if (!JS_DefineProperty(cx, error, "stack", stack_value, 0)) return false;
      }
      return AddObjectWithId(id, error);
    };
    while (true) {
      uint32_t tag = 0;
      if (!ReadVarint(&tag)) return Fail();
      // Tested before the check below, which makes the end tag the one tag accepted once a cause
      // has been read.
      if (tag == kErrorEnd) break;
      // Only the cause may follow the cause.
      if (error != nullptr) return Fail();
      switch (tag) {
        case kEvalErrorPrototype: kind = JSProto_EvalError; break;
        case kRangeErrorPrototype: kind = JSProto_RangeError; break;
        case kReferenceErrorPrototype: kind = JSProto_ReferenceError; break;
        case kSyntaxErrorPrototype: kind = JSProto_SyntaxError; break;
        case kTypeErrorPrototype: kind = JSProto_TypeError; break;
        case kUriErrorPrototype: kind = JSProto_URIError; break;
        case kErrorMessage:
        case kErrorStack: {
          uint8_t string_tag = 0;
          JS::RootedString text(cx);
          if (!ReadTag(&string_tag) ||
              (string_tag != kOneByteString && string_tag != kTwoByteString &&
               string_tag != kUtf8String))
            return Fail();
          if (!ReadStringContents(string_tag, &text)) return false;
          (tag == kErrorMessage ? message : stack) = text;
          break;
        }
        case kErrorCause: {
          // create() uses the kind, message and stack gathered so far, so these have to precede
          // the cause in the stream.
          if (!create()) return false;
          JS::RootedValue cause(cx);
          if (!ReadValue(&cause)) return false;
          if (!JS_DefineProperty(cx, error, "cause", cause, 0)) return false;
          break;
        }
        default:
          return Fail();
      }
    }
    // Without a cause the error has not been built yet, so it is built here from what the loop
    // collected.
    if (error == nullptr && !create()) return false;
    result.setObject(*error);
    return true;
  }

  V8ADAPTER_JSAPI_RESULT bool ReadHostObject(JS::MutableHandleValue result) {
    // Taken before the delegate runs, so that values it reads through ReadValue get higher ids.
    // The host object enters the table when the delegate returns; a reference to it from its own
    // payload therefore fails.
    uint32_t id = next_id++;
    if (delegate == nullptr) return Fail();
    HandleScope scope(ApiOf(isolate));
    Local<Object> object;
    // The delegate reads its payload with the public Read methods, which move this same cursor,
    // and must consume exactly what was written for the object.
    if (!delegate->ReadHostObject(ApiOf(isolate)).ToLocal(&object)) return false;
    JS::RootedObject host(cx(), internal::ObjectOf(object));
    if (!AddObjectWithId(id, host)) return false;
    result.setObject(*host);
    return true;
  }
};

// --- Delegate defaults -------------------------------------------------------

void ValueDeserializer::Delegate::ThrowMalformed(Isolate* isolate) {
  // Uses the same text as Fail(), so script sees the same error from either path.
  internal::ThrowErrorOfKind(internal::CxOf(isolate), JSProto_Error, kMalformed);
}

// --- ValueDeserializer -------------------------------------------------------

ValueDeserializer::ValueDeserializer(Isolate* isolate, const uint8_t* data, size_t size)
    : ValueDeserializer(isolate, data, size, nullptr) {}

// The delegate stays owned by the caller and must outlive this object.
ValueDeserializer::ValueDeserializer(Isolate* isolate, const uint8_t* data, size_t size,
                                     Delegate* delegate)
    : private_(new PrivateData(ImplOf(isolate), data, size, delegate)) {}

ValueDeserializer::~ValueDeserializer() { delete private_; }

Maybe<bool> ValueDeserializer::ReadHeader(Local<Context> context) {
  ContextScope scope(context);
  uint8_t tag = 0;
  uint32_t version = 0;
  // Peeking first leaves the cursor in place when the data does not start with a version tag. The
  // bytes 0xFF 0x0F give version 15; versions 13 to 15 are accepted.
  if (!private_->PeekTag(&tag) || tag != kVersion || !private_->ReadTag(&tag) ||
      !private_->ReadVarint(&version) || version > kLatestVersion ||
      version < kOldestReadableVersion) {
    internal::ThrowErrorOfKind(
        scope.cx(), JSProto_Error,
        "Unable to deserialize cloned data due to invalid or unsupported version.");
    internal::ReportFailure(scope.isolate());
    return Nothing<bool>();
  }
  // Stored once the checks have passed, so a failed header leaves the version unchanged.
  private_->version = version;
  return Just(true);
}

// Reads one value and leaves the cursor behind it. Further calls continue from there with the same
// id table, so a later value can refer to objects of an earlier one. A failure does not rewind the
// cursor.
MaybeLocal<Value> ValueDeserializer::ReadValue(Local<Context> context) {
  ContextScope scope(context);
  JS::Value* slot;
  JS::MutableHandleValue result = internal::NewResultSlot(scope.isolate(), &slot);
  if (!private_->ReadValue(result)) {
    internal::ReportFailure(scope.isolate());
    return MaybeLocal<Value>();
  }
  return internal::LocalFromSlot<Value>(slot);
}

// Has to be called before the value that mentions this id is read. Registering an id again
// replaces the earlier buffer.
void ValueDeserializer::TransferArrayBuffer(uint32_t transfer_id,
                                            Local<ArrayBuffer> array_buffer) {
  // No context is passed in, yet creating and changing a Map needs a current realm.
  internal::AnyRealmScope realm(private_->isolate);
  JSContext* cx = private_->cx();
  JS::RootedValue key(cx, JS::NumberValue(transfer_id));
  JS::RootedValue value(cx, ValueOf(array_buffer));
  if (!private_->EnsureMap(private_->transfers) ||
      !JS::MapSet(cx, private_->transfers, key, value))
    internal::Fatal("v8::ValueDeserializer::TransferArrayBuffer", "out of memory");
}

// Fills the map that ReadSharedArrayBuffer consults before it turns to the delegate.
void ValueDeserializer::TransferSharedArrayBuffer(uint32_t id,
                                                  Local<SharedArrayBuffer> shared_array_buffer) {
  internal::AnyRealmScope realm(private_->isolate);
  JSContext* cx = private_->cx();
  JS::RootedValue key(cx, JS::NumberValue(id));
  JS::RootedValue value(cx, ValueOf(shared_array_buffer));
  if (!private_->EnsureMap(private_->shared_transfers) ||
      !JS::MapSet(cx, private_->shared_transfers, key, value))
    internal::Fatal("v8::ValueDeserializer::TransferSharedArrayBuffer", "out of memory");
}

uint32_t ValueDeserializer::GetWireFormatVersion() const { return private_->version; }

// This and the other raw readers signal a short input by returning false, with no exception
// pending.
bool ValueDeserializer::ReadUint32(uint32_t* value) { return private_->ReadVarint(value); }
bool ValueDeserializer::ReadUint64(uint64_t* value) { return private_->ReadVarint(value); }
bool ValueDeserializer::ReadDouble(double* value) { return private_->ReadDouble(value); }
// The pointer refers to the caller's input and carries no alignment guarantee. On failure it is
// left unset.
bool ValueDeserializer::ReadRawBytes(size_t length, const void** data) {
  const uint8_t* bytes = nullptr;
  if (!private_->ReadBytes(length, &bytes)) return false;
  *data = bytes;
  return true;
}

}  // namespace v8
