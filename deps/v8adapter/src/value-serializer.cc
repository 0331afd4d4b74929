// ValueSerializer: writes script values in the wire format of
// value-format.h, on the engine's own API. Objects get ids in the order
// they are first met, so shared and circular references come out as
// references to earlier ids, as readers of the format expect.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include <js/WasmModule.h>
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

// Holds the output buffer and the table of object ids, and does the writing that the public
// methods mostly forward to. A value enters at WriteValue, which picks a tag by type; an object
// goes on to WriteObject for its id and to WriteObjectContents for its body, and nested
// properties, elements and entries come back through WriteValue. The byte helpers report nothing
// themselves: a failed allocation sets out_of_memory, and WriteValue turns that into an error. The
// value writers return false on failure, and callers must pass that on at once.
struct ValueSerializer::PrivateData {
  PrivateData(IsolateImpl* isolate_impl, Delegate* delegate_impl)
      : isolate(isolate_impl), delegate(delegate_impl) {}

  IsolateImpl* isolate;
  // Null when the embedder gave none; the buffer then comes from std::realloc and clone errors are
  // plain Errors. Not owned: the destructor calls it but does not delete it.
  Delegate* delegate;
  // Owned here until Release hands it out. Bytes below size are written, those from size up to
  // capacity are free.
  uint8_t* buffer = nullptr;
  size_t size = 0;
  size_t capacity = 0;
  // Stays set once an allocation has failed, so later writes are refused too and the output cannot
  // go on after a gap.
  bool out_of_memory = false;
  bool views_as_host_objects = false;
  // The delegate's answer to HasCustomHostObject, asked once in the constructor. True implies a
  // delegate exists, which IsHostObject relies on when it calls it without a check.
  bool has_custom_host_object = false;
  // Raised by one in AssignId. The reader counts objects in the same order, so an object written
  // without taking an id would shift every later reference.
  uint32_t next_id = 0;
  // Object -> id of every object written, and ArrayBuffer -> transfer id
  // (engine Maps: objects may move, the Maps follow them).
  JS::PersistentRootedObject ids;
  JS::PersistentRootedObject transfers;

  JSContext* cx() const { return isolate->cx; }

  // --- Bytes -----------------------------------------------------------

  bool Reserve(size_t extra) {
    if (out_of_memory) return false;
    if (size + extra <= capacity) return true;
    // Grows to more than double, so a long run of small writes causes few reallocations: with
    // nothing allocated, one byte asks for max(1, 64) = 64, and the 65th byte then asks for
    // max(65, 192) = 192.
    size_t wanted = std::max(size + extra, capacity * 2 + 64);
    size_t granted = wanted;
    // A delegate may grant more than was asked for by raising granted, so capacity is taken from
    // there and not from wanted.
    void* grown = delegate != nullptr
                      ? delegate->ReallocateBufferMemory(buffer, wanted, &granted)
                      : std::realloc(buffer, wanted);
    // The buffer pointer is left as it was, so the destructor can still free the old block.
    if (grown == nullptr) {
      out_of_memory = true;
      return false;
    }
    buffer = static_cast<uint8_t*>(grown);
    capacity = granted;
    return true;
  }
  void WriteBytes(const void* source, size_t length) {
    // An empty write returns before memcpy, so a null source is fine with length 0. If Reserve
    // fails, the bytes are dropped and only out_of_memory tells of it.
    if (length == 0 || !Reserve(length)) return;
    std::memcpy(buffer + size, source, length);
    size += length;
  }
  void WriteTag(uint8_t tag) { WriteBytes(&tag, 1); }
  // Writes seven bits per byte, lowest first, with the top bit set on every byte but the last. 300
  // gives 0xAC 0x02: 300 & 0x7F is 0x2C, marked as 0xAC, and 300 >> 7 is 2. A 64-bit value needs
  // at most ten bytes, the size of the array.
  void WriteVarint(uint64_t value) {
    uint8_t bytes[10];
    size_t n = 0;
    do {
      bytes[n] = static_cast<uint8_t>((value & 0x7F) | 0x80);
      value >>= 7;
      ++n;
    } while (value != 0);
    // The loop marks each byte as having a successor; this takes the mark off the last one. The do
    // loop runs at least once, so n is not 0 here, and a value of 0 becomes a single zero byte.
    bytes[n - 1] &= 0x7F;
    WriteBytes(bytes, n);
  }
  // Folds the sign into the lowest bit so that small negative numbers stay short: 0, -1, 1, -2
  // become 0, 1, 2, 3. For -1 the shift left gives 0xFFFFFFFE and value >> 31 gives 0xFFFFFFFF,
  // whose xor is 1.
  void WriteZigZag(int32_t value) {
    WriteVarint((static_cast<uint32_t>(value) << 1) ^
                static_cast<uint32_t>(value >> 31));
  }
  // Copies the eight bytes in the machine's own byte order and without alignment padding.
  void WriteDouble(double value) { WriteBytes(&value, sizeof value); }
  // Must agree with WriteVarint, since WriteString uses it to foresee where characters will land:
  // 127 takes one byte, 128 takes two.
  static size_t VarintSize(uint64_t value) {
    size_t n = 1;
    while (value >= 0x80) {
      value >>= 7;
      ++n;
    }
    return n;
  }

  // --- Errors ----------------------------------------------------------

  // Throws the clone error for `message` through the delegate.
  V8ADAPTER_JSAPI_RESULT bool ThrowCloneError(const std::string& message) {
    // With no delegate the engine raises a plain Error. Otherwise the delegate is expected to
    // throw, and the false below lets callers simply return this call's result.
    if (delegate == nullptr)
      return internal::ThrowErrorOfKind(cx(), JSProto_Error, message.c_str());
    HandleScope scope(ApiOf(isolate));
    Local<String> text;
    if (!String::NewFromUtf8(ApiOf(isolate), message.c_str()).ToLocal(&text))
      return false;
    delegate->ThrowDataCloneError(text);
    return false;
  }
  // "<value> could not be cloned.", describing the value without running
  // script.
  V8ADAPTER_JSAPI_RESULT bool ThrowCannotClone(JS::HandleValue value) {
    return ThrowCloneError(Describe(value) + " could not be cloned.");
  }
  std::string Describe(JS::HandleValue value) {
    if (value.isSymbol()) {
      JS::RootedSymbol symbol(cx(), value.toSymbol());
      JS::RootedString description(cx(), JS::GetSymbolDescription(symbol));
      return "Symbol(" + Utf8(description) + ")";
    }
    if (value.isObject()) {
      JS::RootedObject object(cx(), &value.toObject());
      // A function is described by its source text, so the message quotes the function itself. If
      // the source cannot be had, the pending exception is cleared, because the clone error is the
      // one to be reported.
      if (JS_ObjectIsFunction(object)) {
        JS::RootedFunction function(cx(), JS_GetObjectFunction(object));
        JS::RootedString source(cx(), JS_DecompileFunction(cx(), function));
        if (source != nullptr) return Utf8(source);
        JS_ClearPendingException(cx());
        return "function";
      }
      const char* name = JS::GetClass(object)->name;
      // Proxies, and objects whose engine class is named "Function" without being functions, are
      // shown as #<Object> and not by the engine's internal name.
      if (js::IsProxy(object) || std::strcmp(name, "Function") == 0) name = "Object";
      return std::string("#<") + name + ">";
    }
    return "value";
  }
  std::string Utf8(JS::HandleString text) {
    if (text == nullptr) return std::string();
    JS::UniqueChars chars = JS_EncodeStringToUTF8(cx(), text);
    // A failed encoding is swallowed and gives an empty string, so no exception is left pending
    // for the caller.
    if (chars == nullptr) {
      JS_ClearPendingException(cx());
      return std::string();
    }
    return std::string(chars.get());
  }

  // --- Values ----------------------------------------------------------

  V8ADAPTER_JSAPI_RESULT bool WriteValue(JS::HandleValue value) {
    // Nested values come back through this method, so this one check bounds the depth of the whole
    // walk. A too deeply nested value ends in an engine error and not in a native stack overflow.
    js::AutoCheckRecursionLimit recursion(cx());
    if (!recursion.check(cx())) return false;
    if (value.isUndefined()) {
      WriteTag(kUndefined);
    } else if (value.isNull()) {
      WriteTag(kNull);
    } else if (value.isBoolean()) {
      // isNumber is also true for int32 values, so the int32 test has to come before it. -0 is
      // held as a double by the engine and therefore keeps its sign in the kDouble form.
      WriteTag(value.toBoolean() ? kTrue : kFalse);
    } else if (value.isInt32()) {
      WriteTag(kInt32);
      WriteZigZag(value.toInt32());
    } else if (value.isNumber()) {
      WriteTag(kDouble);
      WriteDouble(value.toNumber());
    } else if (value.isBigInt()) {
      WriteTag(kBigInt);
      JS::RootedBigInt bigint(cx(), value.toBigInt());
      if (!WriteBigIntContents(bigint)) return false;
    } else if (value.isString()) {
      JS::RootedString text(cx(), value.toString());
      if (!WriteString(text)) return false;
    } else if (value.isObject()) {
      JS::RootedObject object(cx(), &value.toObject());
      if (!WriteObject(object)) return false;
    } else {
      // Symbols end here, with a message such as "Symbol(x) could not be cloned."
      return ThrowCannotClone(value);
    }
    // The byte helpers cannot return an error, so a failed allocation anywhere above surfaces
    // here. In a nested call the false then unwinds the outer writers.
    return !out_of_memory || ThrowOutOfMemory();
  }

  V8ADAPTER_JSAPI_RESULT bool ThrowOutOfMemory() {
    return ThrowCloneError("Data cannot be cloned, out of memory.");
  }

  // The magnitude in little-endian 64-bit digits, after a bit field of the
  // sign (bit 0) and the byte length (above it).
  V8ADAPTER_JSAPI_RESULT bool WriteBigIntContents(JS::HandleBigInt bigint) {
    JS::RootedString hex(cx(), JS::BigIntToString(cx(), bigint, 16));
    if (hex == nullptr) return false;
    std::string digits = Utf8(hex);
    bool negative = !digits.empty() && digits[0] == '-';
    if (negative) digits.erase(0, 1);
    // Zero has no digits in the format: byte_length becomes 0 and the bit field is a single 0.
    if (digits == "0") digits.clear();
    // Rounds up to whole 64-bit digits, at 16 hex characters each. For 255 the text is "ff", so (2
    // + 15) / 16 = 1 digit or 8 bytes, and the bit field is 8 << 1 = 16; for -255 it is 17.
    size_t byte_length = ((digits.size() + 15) / 16) * 8;
    std::string bytes(byte_length, '\0');
    for (size_t i = 0; i < digits.size(); ++i) {
      // Walks the text from its last character, the lowest digit. In "1a" the 'a' fills the low
      // half of byte 0 and the '1' its high half, giving 0x1A.
      char c = digits[digits.size() - 1 - i];
      uint8_t nibble = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
      bytes[i / 2] = static_cast<char>(bytes[i / 2] | (nibble << ((i % 2) * 4)));
    }
    WriteVarint((uint64_t{byte_length} << 1) | (negative ? 1 : 0));
    WriteBytes(bytes.data(), bytes.size());
    return true;
  }

  // Latin-1 strings travel one byte per character, others as UTF-16,
  // aligned so a reader can use the characters in place.
  V8ADAPTER_JSAPI_RESULT bool WriteString(JS::HandleString text) {
    // Flattens the string first, which may allocate and fail, so it has to happen before the raw
    // character pointers are taken under nogc below.
    JSLinearString* linear = JS_EnsureLinearString(cx(), text);
    if (linear == nullptr) return false;
    size_t length = JS::GetLinearStringLength(linear);
    JS::AutoCheckCannotGC nogc;
    if (JS::LinearStringHasLatin1Chars(linear)) {
      WriteTag(kOneByteString);
      WriteVarint(length);
      WriteBytes(JS::GetLatin1LinearStringChars(nogc, linear), length);
    } else {
      size_t byte_length = length * 2;
      // The characters start after the tag and the length, at size + 1 + VarintSize. With size 3
      // and three characters (6 bytes) that is 3 + 1 + 1 = 5, so one padding byte moves them to 6;
      // with size 2 they start at 4 and need none.
      if ((size + 1 + VarintSize(byte_length)) & 1) WriteTag(kPadding);
      WriteTag(kTwoByteString);
      WriteVarint(byte_length);
      WriteBytes(JS::GetTwoByteLinearStringChars(nogc, linear), byte_length);
    }
    return true;
  }

  // The id of an object already written, or false with `*fresh` set.
  V8ADAPTER_JSAPI_RESULT bool LookUpId(JS::HandleObject object, uint32_t* id,
                                       bool* found) {
    JS::RootedValue key(cx(), JS::ObjectValue(*object));
    JS::RootedValue entry(cx());
    // The return value only tells whether the lookup itself worked. An object not seen before
    // yields undefined, so *found is false and *id is left untouched.
    if (!JS::MapGet(cx(), ids, key, &entry)) return false;
    *found = entry.isNumber();
    if (*found) *id = static_cast<uint32_t>(entry.toNumber());
    return true;
  }
  V8ADAPTER_JSAPI_RESULT bool AssignId(JS::HandleObject object) {
    JS::RootedValue key(cx(), JS::ObjectValue(*object));
    JS::RootedValue id(cx(), JS::NumberValue(next_id++));
    return JS::MapSet(cx(), ids, key, id);
  }

  // Writes a reference for an object met before, and otherwise an id followed by the contents. The
  // id is taken before the contents are written, which is what ends cycles: for a = {}, a.self =
  // a, the inner visit finds id 0 and writes a reference to it.
  V8ADAPTER_JSAPI_RESULT bool WriteObject(JS::HandleObject object) {
    uint32_t id = 0;
    bool found = false;
    if (!LookUpId(object, &id, &found)) return false;
    if (found) {
      WriteTag(kObjectReference);
      WriteVarint(id);
      return true;
    }
    // A view's buffer comes first, with its own id, unless views are the
    // delegate's.
    if (JS_IsArrayBufferViewObject(object) && !views_as_host_objects) {
      // Going through WriteObject lets views share a buffer. The first view writes buffer 0 and
      // becomes 1; a second view of the same buffer writes a reference to 0 and becomes 2. The id
      // of the view must therefore be assigned after this step.
      bool shared = false;
      JS::RootedObject buffer(cx(), JS_GetArrayBufferViewBuffer(cx(), object, &shared));
      if (buffer == nullptr || !WriteObject(buffer)) return false;
    }
    if (!AssignId(object)) return false;
    return WriteObjectContents(object);
  }

  V8ADAPTER_JSAPI_RESULT bool WriteObjectContents(JS::HandleObject object) {
    JSContext* cx = this->cx();
    JS::RootedValue value(cx, JS::ObjectValue(*object));
    // Proxies are settled before the class lookup below, so a script proxy cannot reach the switch
    // and be written as if it were its target.
    if (js::IsProxy(object)) {
      // Objects with interceptors are the embedder's; script proxies
      // cannot be cloned.
      if (internal::InternalFieldCountOf(object) > 0 ||
          js::GetProxyHandler(object)->family() == &internal::kEmbedderProxyFamily)
        return WriteHostObject(object);
      return ThrowCannotClone(value);
    }
    if (JS_IsArrayBufferViewObject(object)) {
      if (views_as_host_objects) return WriteHostObject(object);
      return WriteView(object);
    }
    js::ESClass cls;
    // Asks the engine for the built-in class, so a changed prototype or toStringTag does not alter
    // how an object is written.
    if (!JS::GetBuiltinClass(cx, object, &cls)) return false;
    switch (cls) {
      case js::ESClass::Object: {
        bool host = false;
        if (!IsHostObject(object, &host)) return false;
        return host ? WriteHostObject(object) : WritePlainObject(object);
      }
      case js::ESClass::Array:
        return WriteArray(object);
      case js::ESClass::Date: {
        double time = 0;
        if (!js::DateGetMsecSinceEpoch(cx, object, &time)) return false;
        WriteTag(kDate);
        WriteDouble(time);
        return true;
      }
      case js::ESClass::Boolean:
      case js::ESClass::Number:
      case js::ESClass::String:
      case js::ESClass::BigInt:
        return WritePrimitiveWrapper(object, cls);
      case js::ESClass::RegExp:
        return WriteRegExp(object);
      case js::ESClass::Map:
      case js::ESClass::Set:
        return WriteCollection(object, cls == js::ESClass::Map);
      case js::ESClass::ArrayBuffer:
        return WriteArrayBuffer(object);
      case js::ESClass::SharedArrayBuffer:
        return WriteSharedArrayBuffer(object);
      case js::ESClass::Error: {
        // The embedder may clone some error objects in its own way (its
        // DOM exceptions keep their class).
        bool host = false;
        if (!IsHostObject(object, &host)) return false;
        return host ? WriteHostObject(object) : WriteError(object);
      }
      case js::ESClass::Other: {
        // Modules are tested first, so they travel by transfer id even if the delegate would also
        // claim them as host objects.
        if (JS::IsWasmModuleObject(object)) return WriteWasmModule(object);
        bool host = false;
        if (!IsHostObject(object, &host)) return false;
        if (host) return WriteHostObject(object);
        return ThrowCannotClone(value);
      }
      default:
        // Classes without a case above cannot be cloned; a promise, for instance, gives
        // "#<Promise> could not be cloned."
        return ThrowCannotClone(value);
    }
  }

  V8ADAPTER_JSAPI_RESULT bool IsHostObject(JS::HandleObject object,
                                           bool* host) {
    // Without a custom check, having internal fields is what marks an embedder object. With one,
    // the delegate alone decides, and an empty answer counts as failure.
    if (!has_custom_host_object) {
      *host = internal::InternalFieldCountOf(object) > 0;
      return true;
    }
    HandleScope scope(ApiOf(isolate));
    Maybe<bool> answer = delegate->IsHostObject(
        ApiOf(isolate), NewLocal<Object>(isolate, JS::ObjectValue(*object)));
    if (answer.IsNothing()) return false;
    *host = answer.FromJust();
    return true;
  }

  V8ADAPTER_JSAPI_RESULT bool WriteHostObject(JS::HandleObject object) {
    // The tag goes out before the delegate runs, because the delegate appends its own payload
    // right behind it through the public write methods.
    WriteTag(kHostObject);
    HandleScope scope(ApiOf(isolate));
    Local<Object> handle = NewLocal<Object>(isolate, JS::ObjectValue(*object));
    if (delegate == nullptr) {
      JS::RootedValue value(cx(), JS::ObjectValue(*object));
      return ThrowCannotClone(value);
    }
    Maybe<bool> written = delegate->WriteHostObject(ApiOf(isolate), handle);
    // Both an empty result and a plain false stop the whole serialization.
    return written.IsJust() && written.FromJust();
  }

  // Own enumerable string-keyed properties; array indices travel as
  // numbers.
  V8ADAPTER_JSAPI_RESULT bool WriteProperties(JS::HandleObject object,
                                              uint32_t skip_indices_below,
                                              uint32_t* count) {
    JSContext* cx = this->cx();
    JS::RootedIdVector keys(cx);
    // The key list is a snapshot. Properties added by a getter during the loop are not written,
    // and removed ones are skipped by the check below.
    if (!js::GetPropertyKeys(cx, object, JSITER_OWNONLY, &keys)) return false;
    JS::RootedId key(cx);
    JS::RootedValue key_value(cx), value(cx);
    *count = 0;
    for (size_t i = 0; i < keys.length(); ++i) {
      key = keys[i];
      // WriteArray has already written the elements below its length, so they must not appear a
      // second time as properties.
      if (key.isInt() && static_cast<uint32_t>(key.toInt()) < skip_indices_below) continue;
      // A getter met earlier may have removed it.
      bool present = false;
      if (!JS_HasOwnPropertyById(cx, object, key, &present)) return false;
      if (!present) continue;
      // May run a getter, which can change this object or others still to be written.
      if (!JS_GetPropertyById(cx, object, key, &value)) return false;
      if (key.isInt()) {
        key_value.setInt32(key.toInt());
      } else {
        key_value.setString(key.toString());
      }
      if (!WriteValue(key_value) || !WriteValue(value)) return false;
      // Counts pairs actually written and not keys found, since the reader checks this number
      // against what it has read.
      ++*count;
    }
    return true;
  }

  // {a: 1, b: 2} comes out as the begin tag, "a", 1, "b", 2, the end tag and the count 2. The
  // count stands at the end because getters may remove properties on the way.
  V8ADAPTER_JSAPI_RESULT bool WritePlainObject(JS::HandleObject object) {
    WriteTag(kBeginJSObject);
    uint32_t count = 0;
    if (!WriteProperties(object, 0, &count)) return false;
    WriteTag(kEndJSObject);
    WriteVarint(count);
    return true;
  }

  // Looks at own properties only, so an index found merely on the prototype counts as a hole.
  V8ADAPTER_JSAPI_RESULT bool HasOwnElement(JS::HandleObject array,
                                            uint32_t index, bool* present) {
    JS::RootedId id(cx());
    return JS_IndexToId(cx(), index, &id) && JS_HasOwnPropertyById(cx(), array, id, present);
  }

  // Arrays without holes are written densely, element by element; others
  // as their properties.
  V8ADAPTER_JSAPI_RESULT bool WriteArray(JS::HandleObject array) {
    JSContext* cx = this->cx();
    uint32_t length = 0;
    if (!JS::GetArrayLength(cx, array, &length)) return false;
    // The first hole ends the scan. [1, , 3] is not dense: it is written as length 3 with the
    // pairs for indices 0 and 2, and a count of 2.
    bool dense = true;
    for (uint32_t i = 0; i < length && dense; ++i) {
      bool present = false;
      if (!HasOwnElement(array, i, &present)) return false;
      dense = present;
    }
    uint32_t count = 0;
    if (!dense) {
      WriteTag(kBeginSparseJSArray);
      WriteVarint(length);
      if (!WriteProperties(array, 0, &count)) return false;
      WriteTag(kEndSparseJSArray);
      WriteVarint(count);
      WriteVarint(length);
      return true;
    }
    WriteTag(kBeginDenseJSArray);
    WriteVarint(length);
    JS::RootedValue element(cx);
    for (uint32_t i = 0; i < length; ++i) {
      // Checked again because writing an earlier element may have run a getter that deleted this
      // one. The length is already written, so a hole tag has to fill the place.
      bool present = false;
      if (!HasOwnElement(array, i, &present)) return false;
      if (!present) {
        WriteTag(kTheHole);
        continue;
      }
      if (!JS_GetElement(cx, array, i, &element) || !WriteValue(element)) return false;
    }
    // Picks up what lies outside the elements: named properties, and indices at or above the
    // length read at the start.
    if (!WriteProperties(array, length, &count)) return false;
    WriteTag(kEndDenseJSArray);
    WriteVarint(count);
    WriteVarint(length);
    return true;
  }

  V8ADAPTER_JSAPI_RESULT bool WritePrimitiveWrapper(JS::HandleObject object,
                                                    js::ESClass cls) {
    // Wrapper objects of this engine keep their primitive in slot 0 (the
    // exported unboxing call is missing from the library).
    JS::RootedValue inner(cx(), JS::GetReservedSlot(object, 0));
    switch (cls) {
      case js::ESClass::Boolean:
        WriteTag(inner.toBoolean() ? kTrueObject : kFalseObject);
        return true;
      case js::ESClass::Number:
        WriteTag(kNumberObject);
        WriteDouble(inner.toNumber());
        return true;
      case js::ESClass::BigInt: {
        WriteTag(kBigIntObject);
        JS::RootedBigInt bigint(cx(), inner.toBigInt());
        return WriteBigIntContents(bigint);
      }
      // Only String is left here, since WriteObjectContents passes just the four wrapper classes.
      default: {
        WriteTag(kStringObject);
        JS::RootedString text(cx(), inner.toString());
        return WriteString(text);
      }
    }
  }

  V8ADAPTER_JSAPI_RESULT bool WriteRegExp(JS::HandleObject regexp) {
    // Fetched before the tag is written, so a failure here adds nothing to the output.
    JS::RootedString source(cx(), JS::GetRegExpSource(cx(), regexp));
    if (source == nullptr) return false;
    JS::RegExpFlags flags = JS::GetRegExpFlags(cx(), regexp);
    uint32_t bits = 0;
    if (flags.global()) bits |= kRegExpGlobal;
    if (flags.ignoreCase()) bits |= kRegExpIgnoreCase;
    if (flags.multiline()) bits |= kRegExpMultiline;
    if (flags.sticky()) bits |= kRegExpSticky;
    if (flags.unicode()) bits |= kRegExpUnicode;
    if (flags.dotAll()) bits |= kRegExpDotAll;
    if (flags.hasIndices()) bits |= kRegExpHasIndices;
    WriteTag(kRegExp);
    if (!WriteString(source)) return false;
    WriteVarint(bits);
    return true;
  }

  // Entries are copied out first, so a getter or the writing itself cannot
  // change what is written mid-way.
  V8ADAPTER_JSAPI_RESULT bool WriteCollection(JS::HandleObject collection,
                                              bool is_map) {
    JSContext* cx = this->cx();
    JS::RootedValue iterator(cx);
    if (is_map ? !JS::MapEntries(cx, collection, &iterator)
               : !JS::SetValues(cx, collection, &iterator))
      return false;
    // For a map, keys and values are stored alternately in this one flat list, which is also the
    // order they are written in.
    JS::RootedValueVector items(cx);
    JS::ForOfIterator iteration(cx);
    if (!iteration.init(iterator)) return false;
    JS::RootedValue item(cx), part(cx);
    while (true) {
      bool done = false;
      if (!iteration.next(&item, &done)) return false;
      if (done) break;
      if (is_map) {
        JS::RootedObject pair(cx, &item.toObject());
        if (!JS_GetElement(cx, pair, 0, &part) || !items.append(part)) return false;
        if (!JS_GetElement(cx, pair, 1, &part) || !items.append(part)) return false;
      } else if (!items.append(item)) {
        return false;
      }
    }
    WriteTag(is_map ? kBeginJSMap : kBeginJSSet);
    for (size_t i = 0; i < items.length(); ++i)
      if (!WriteValue(items[i])) return false;
    WriteTag(is_map ? kEndJSMap : kEndJSSet);
    // The number of values and not of entries: a map with two entries writes 4, a set with two
    // writes 2.
    WriteVarint(items.length());
    return true;
  }

  V8ADAPTER_JSAPI_RESULT bool WriteArrayBuffer(JS::HandleObject buffer) {
    // Transferred buffers are looked up before the detached check, so one that is already detached
    // can still travel by its id.
    if (transfers != nullptr) {
      JS::RootedValue key(cx(), JS::ObjectValue(*buffer));
      JS::RootedValue entry(cx());
      if (!JS::MapGet(cx(), transfers, key, &entry)) return false;
      if (entry.isNumber()) {
        WriteTag(kArrayBufferTransfer);
        WriteVarint(static_cast<uint32_t>(entry.toNumber()));
        return true;
      }
    }
    if (JS::IsDetachedArrayBufferObject(buffer))
      return ThrowCloneError("An ArrayBuffer is detached and could not be cloned.");
    size_t length = 0;
    bool shared = false;
    uint8_t* data = nullptr;
    JS::GetArrayBufferLengthAndData(buffer, &length, &shared, &data);
    WriteTag(kArrayBuffer);
    WriteVarint(length);
    WriteBytes(data, length);
    return true;
  }

  V8ADAPTER_JSAPI_RESULT bool WriteSharedArrayBuffer(JS::HandleObject buffer) {
    if (delegate == nullptr) {
      JS::RootedValue value(cx(), JS::ObjectValue(*buffer));
      return ThrowCannotClone(value);
    }
    HandleScope scope(ApiOf(isolate));
    Maybe<uint32_t> id = delegate->GetSharedArrayBufferId(
        ApiOf(isolate), NewLocal<SharedArrayBuffer>(isolate, JS::ObjectValue(*buffer)));
    // An empty answer means the delegate refused or threw. The tag is written only after this, so
    // nothing is left half written.
    if (id.IsNothing()) return false;
    WriteTag(kSharedArrayBuffer);
    WriteVarint(id.FromJust());
    return true;
  }

  // A compiled module travels by the delegate's transfer id.
  V8ADAPTER_JSAPI_RESULT bool WriteWasmModule(JS::HandleObject module) {
    if (delegate == nullptr) {
      JS::RootedValue value(cx(), JS::ObjectValue(*module));
      return ThrowCannotClone(value);
    }
    HandleScope scope(ApiOf(isolate));
    Maybe<uint32_t> id = delegate->GetWasmModuleTransferId(
        ApiOf(isolate), NewLocal<WasmModuleObject>(isolate, JS::ObjectValue(*module)));
    if (id.IsNothing()) return false;
    WriteTag(kWasmModuleTransfer);
    WriteVarint(id.FromJust());
    return true;
  }

  V8ADAPTER_JSAPI_RESULT bool WriteView(JS::HandleObject view) {
    WriteTag(kArrayBufferView);
    WriteTag(JS_IsTypedArrayObject(view) ? ViewTagOfScalar(JS_GetArrayBufferViewType(view))
                                         : static_cast<uint8_t>(kDataView));
    // Offset and length are both in bytes: a Uint16Array of three elements starting at byte 4
    // writes 4 and 6. The buffer itself was written just before by WriteObject.
    WriteVarint(JS_GetArrayBufferViewByteOffset(view));
    WriteVarint(JS_GetArrayBufferViewByteLength(view));
    WriteVarint(0);  // flags: neither length-tracking nor resizable
    return true;
  }

  // Name (as a prototype tag), own message, stack and cause; nothing else
  // of an error travels.
  V8ADAPTER_JSAPI_RESULT bool WriteError(JS::HandleObject error) {
    JSContext* cx = this->cx();
    JS::RootedValue name(cx), message(cx), stack(cx), cause(cx);
    // Read through the prototype chain, where the built-in names live, whereas message and cause
    // below are taken from the error itself.
    if (!JS_GetProperty(cx, error, "name", &name)) return false;
    WriteTag(kError);
    if (name.isString()) {
      JS::RootedString name_text(cx, name.toString());
      std::string text = Utf8(name_text);
      static const struct { const char* name; uint8_t tag; } kPrototypes[] = {
          {"EvalError", kEvalErrorPrototype},         {"RangeError", kRangeErrorPrototype},
          {"ReferenceError", kReferenceErrorPrototype}, {"SyntaxError", kSyntaxErrorPrototype},
          {"TypeError", kTypeErrorPrototype},         {"URIError", kUriErrorPrototype}};
      // A name outside this table, plain "Error" included, writes no prototype tag.
      for (const auto& entry : kPrototypes)
        if (text == entry.name) WriteVarint(entry.tag);
    }
    JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> descriptor(cx);
    if (!JS_GetOwnPropertyDescriptor(cx, error, "message", &descriptor)) return false;
    // Accessors are passed over, so no getter runs for the message. ToString may still run script
    // when the message is an object.
    if (descriptor.isSome() && descriptor->isDataDescriptor()) {
      message = descriptor->value();
      JS::RootedString text(cx, JS::ToString(cx, message));
      if (text == nullptr) return false;
      WriteVarint(kErrorMessage);
      if (!WriteString(text)) return false;
    }
    if (!JS_GetProperty(cx, error, "stack", &stack)) return false;
    if (stack.isString()) {
      JS::RootedString text(cx, stack.toString());
      WriteVarint(kErrorStack);
      if (!WriteString(text)) return false;
    }
    if (!JS_GetOwnPropertyDescriptor(cx, error, "cause", &descriptor)) return false;
    if (descriptor.isSome() && descriptor->isDataDescriptor()) {
      cause = descriptor->value();
      WriteVarint(kErrorCause);
      // A cause can be any value, even the error itself, which already has its id and comes out as
      // a reference.
      if (!WriteValue(cause)) return false;
    }
    // The parts above are optional, so the reader needs this tag to know where the error ends.
    WriteVarint(kErrorEnd);
    return true;
  }
};

// --- Delegate defaults -------------------------------------------------------

bool ValueSerializer::Delegate::HasInternalFields(Local<Object> object) {
  // Uses the same test as the fallback in IsHostObject.
  return internal::InternalFieldCountOf(internal::ObjectOf(object)) > 0;
}

// For what = "Foo" the message is "#<Foo> could not be cloned." If the string cannot be made,
// ThrowDataCloneError is not called.
void ValueSerializer::Delegate::ThrowCannotClone(Isolate* isolate, const char* what) {
  std::string message = std::string("#<") + what + "> could not be cloned.";
  Local<String> text;
  if (String::NewFromUtf8(isolate, message.c_str()).ToLocal(&text)) ThrowDataCloneError(text);
}

// --- ValueSerializer ---------------------------------------------------------

ValueSerializer::ValueSerializer(Isolate* isolate) : ValueSerializer(isolate, nullptr) {}

// The delegate is called here already and again in the destructor if a buffer is still held, so it
// has to outlive the serializer.
ValueSerializer::ValueSerializer(Isolate* isolate, Delegate* delegate)
    : private_(new PrivateData(ImplOf(isolate), delegate)) {
  private_->has_custom_host_object =
      delegate != nullptr && delegate->HasCustomHostObject(isolate);
}

// Memory must go back the way it came: through the delegate if there is one, else through
// std::free. After Release the pointer is null and only the private data is deleted.
ValueSerializer::~ValueSerializer() {
  if (private_->buffer != nullptr) {
    if (private_->delegate != nullptr) {
      private_->delegate->FreeBufferMemory(private_->buffer);
    } else {
      std::free(private_->buffer);
    }
  }
  delete private_;
}

// Belongs before the first value, because readers look for the version at the start of the data.
void ValueSerializer::WriteHeader() {
  private_->WriteTag(kVersion);
  private_->WriteVarint(kLatestVersion);
}

Maybe<bool> ValueSerializer::WriteValue(Local<Context> context, Local<Value> value) {
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  // The id table is made on first use and kept for later calls, so an object written by an earlier
  // call comes out as a reference in the next one.
  if (private_->ids == nullptr) {
    JSObject* ids = JS::NewMapObject(cx);
    if (ids == nullptr) {
      internal::ReportFailure(scope.isolate());
      return Nothing<bool>();
    }
    private_->ids.init(cx, ids);
  }
  JS::RootedValue input(cx, ValueOf(value));
  if (!private_->WriteValue(input)) {
    internal::ReportFailure(scope.isolate());
    return Nothing<bool>();
  }
  return Just(true);
}

// Passes ownership to the caller, who must free the memory by the means that allocated it, the
// delegate or std::realloc. Clearing the fields keeps the destructor from freeing it too.
std::pair<uint8_t*, size_t> ValueSerializer::Release() {
  std::pair<uint8_t*, size_t> result(private_->buffer, private_->size);
  private_->buffer = nullptr;
  private_->size = 0;
  private_->capacity = 0;
  return result;
}

// Has to be called before the buffer is written, since WriteArrayBuffer consults the table at that
// moment. Registering the same buffer twice keeps the later id.
void ValueSerializer::TransferArrayBuffer(uint32_t transfer_id,
                                          Local<ArrayBuffer> array_buffer) {
  JSContext* cx = private_->cx();
  // No context is passed in, but making and filling a Map needs a current realm.
  internal::AnyRealmScope realm(private_->isolate);
  if (private_->transfers == nullptr) {
    JSObject* transfers = JS::NewMapObject(cx);
    if (transfers == nullptr)
      internal::Fatal("v8::ValueSerializer::TransferArrayBuffer", "out of memory");
    private_->transfers.init(cx, transfers);
  }
  JS::RootedValue key(cx, ValueOf(array_buffer));
  JS::RootedValue id(cx, JS::NumberValue(transfer_id));
  if (!JS::MapSet(cx, private_->transfers, key, id))
    internal::Fatal("v8::ValueSerializer::TransferArrayBuffer", "out of memory");
}

// Read each time a view is met, so it affects only views written after the call.
void ValueSerializer::SetTreatArrayBufferViewsAsHostObjects(bool mode) {
  private_->views_as_host_objects = mode;
}

// These let a delegate add its own data while writing a host object. They report no failure; a
// failed allocation shows up at the end of the enclosing or next WriteValue.
void ValueSerializer::WriteUint32(uint32_t value) { private_->WriteVarint(value); }
void ValueSerializer::WriteUint64(uint64_t value) { private_->WriteVarint(value); }
void ValueSerializer::WriteDouble(double value) { private_->WriteDouble(value); }
void ValueSerializer::WriteRawBytes(const void* source, size_t length) {
  private_->WriteBytes(source, length);
}

}  // namespace v8
