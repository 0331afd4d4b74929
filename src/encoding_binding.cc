/*
 * Converts between script strings and UTF-8 bytes, and between the ASCII and Unicode forms of
 * domain names. Encoding takes one of two routes by string length: short strings use the engine's
 * writer, longer ones are measured first and then converted in bulk from their one-byte or
 * two-byte characters. EncodeInto reports its counts through a small array shared with scripts,
 * held by the BindingData object; the other callbacks keep no state. CreatePerContextProperties
 * must attach that object to the target before EncodeInto can run, since the callback finds it
 * through its function data.
 */
#include "encoding_binding.h"

#include <unicode/uidna.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "env-inl.h"
#include "halvex_transcode.h"
#include "string_bytes.h"
#include "util.h"
#include "v8-string-chars.h"
#include "vorn_binding.h"
#include "vorn_buffer.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_realm-inl.h"
#include "vorn_realm.h"

namespace vorn {
namespace encoding_binding {

using v8::ArrayBuffer;
using v8::BackingStore;
using v8::BackingStoreInitializationMode;
using v8::BackingStoreOnFailureMode;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::String;
using v8::Uint8Array;
using v8::Value;

namespace {

// The mask keeps the top six bits, which mark the surrogate half: 0xD83D gives 0xD800 and 0xDE00
// gives 0xDC00.
bool IsHighSurrogate(uint16_t unit) { return (unit & 0xFC00) == 0xD800; }
bool IsLowSurrogate(uint16_t unit) { return (unit & 0xFC00) == 0xDC00; }

// Strings up to this many units go through the engine's own writer.
constexpr int kShortString = 32;

}  // namespace

// Only measures; nothing is written. The caller converts exactly the `read` units reported, which
// then fill exactly `written` bytes.
FitResult FitUtf16(const uint16_t* units, size_t length, size_t capacity) {
  size_t read = 0;
  size_t written = 0;
  while (read < length) {
    uint16_t unit = units[read];
    size_t take = 1;
    size_t bytes;
    if (unit < 0x80) {
      bytes = 1;
    } else if (unit < 0x800) {
      bytes = 2;
    } else if (IsHighSurrogate(unit) && read + 1 < length &&
               IsLowSurrogate(units[read + 1])) {
      // A pair is taken whole or not at all.
      bytes = 4;
      // Both units are consumed together, so `read` never points into the middle of a pair.
      // U+1F600 (D83D DE00) with three bytes left adds nothing to either count.
      take = 2;
    } else {
      bytes = 3;  // BMP character, or a lone surrogate written as U+FFFD
    }
    // The walk ends at the first character that does not fit, even if a shorter one follows, so
    // the result is always a prefix. For "a" and U+20AC with capacity 3, "a" takes one byte, 1 + 3
    // exceeds 3, and the result is {1, 1}.
    if (written + bytes > capacity) break;
    written += bytes;
    read += take;
  }
  return {read, written};
}

FitResult FitLatin1(const uint8_t* chars, size_t length, size_t capacity) {
  size_t read = 0;
  size_t written = 0;
  while (read < length) {
    // Latin-1 values from 0x80 up are U+0080 to U+00FF, which take two bytes in UTF-8: 0xE9
    // becomes C3 A9.
    size_t bytes = chars[read] < 0x80 ? 1 : 2;
    if (written + bytes > capacity) break;
    written += bytes;
    read++;
  }
  return {read, written};
}

// Scripts read the outcome of encodeInto from this two-element array, so a call need not create a
// result object.
BindingData::BindingData(Realm* realm, Local<Object> object)
    : BaseObject(realm, object),
      encode_into_results_buffer_(realm->isolate(), 2) {
  object
      ->Set(realm->context(),
            FIXED_ONE_BYTE_STRING(realm->isolate(), "encodeIntoResults"),
            encode_into_results_buffer_.GetJSArray())
      .Check();
  MakeWeak();
}

void BindingData::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("encode_into_results_buffer",
                      &encode_into_results_buffer_);
}

// Returns nothing to the script: slot 0 of the results array receives the UTF-16 units read and
// slot 1 the bytes written. Both are overwritten by each call, so they must be read before the
// next one.
void BindingData::EncodeInto(const FunctionCallbackInfo<Value>& args) {
  CHECK_GE(args.Length(), 2);
  CHECK(args[0]->IsString());
  CHECK(args[1]->IsUint8Array());
  Isolate* isolate = args.GetIsolate();
  // The function's data is the binding object, so a detached call works.
  BindingData* binding = BaseObject::FromJSObject<BindingData>(args.Data());
  CHECK_NOT_NULL(binding);
  Local<String> source = args[0].As<String>();
  Local<Uint8Array> dest = args[1].As<Uint8Array>();
  Local<ArrayBuffer> buf = dest->Buffer();
  size_t capacity = dest->ByteLength();
  void* base = buf->Data();
  // An empty or memoryless destination skips the encoding but still stores these zeros, replacing
  // the counts of the previous call.
  FitResult result{0, 0};
  if (base != nullptr && capacity > 0) {
    // A view may start inside its buffer, so its byte offset is added to the buffer's base.
    char* write_result = static_cast<char*>(base) + dest->ByteOffset();
    if (source->Length() <= kShortString) {
      size_t read = 0;
      // This writer is given the capacity and does its own fitting, returning the bytes written
      // and setting `read`.
      result.written = source->WriteUtf8V2(
          isolate, write_result, capacity,
          String::WriteFlags::kReplaceInvalidUtf8, &read);
      result.read = read;
    } else {
      v8::StringCharsView view(isolate, source);
      size_t length = static_cast<size_t>(view.length());
      if (view.is_one_byte()) {
        // The bulk converters take no capacity. Cutting the input to result.read beforehand is
        // what keeps them inside the destination.
        result = FitLatin1(view.data8(), length, capacity);
        halvex::ConvertLatin1ToUtf8(
            reinterpret_cast<const char*>(view.data8()), result.read,
            write_result);
      } else {
        result = FitUtf16(view.data16(), length, capacity);
        halvex::ConvertUtf16ToUtf8(view.data16(), result.read, write_result);
      }
    }
  }
  binding->encode_into_results_buffer_[0] = static_cast<uint32_t>(result.read);
  binding->encode_into_results_buffer_[1] =
      static_cast<uint32_t>(result.written);
}

// Measures the exact UTF-8 size, allocates that much and fills it. The memory starts
// uninitialised, so measurement and conversion must agree to the byte, including on how lone
// surrogates are replaced.
void BindingData::EncodeUtf8String(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  CHECK_GE(args.Length(), 1);
  CHECK(args[0]->IsString());
  Local<String> str = args[0].As<String>();
  std::unique_ptr<BackingStore> store;
  if (str->Length() <= kShortString) {
    size_t length = str->Utf8LengthV2(isolate);
    store = ArrayBuffer::NewBackingStore(
        isolate, length, BackingStoreInitializationMode::kUninitialized,
        BackingStoreOnFailureMode::kReturnNull);
    // Null is possible because this allocation asks for kReturnNull; it becomes a script
    // exception.
    if (!store) {
      THROW_ERR_MEMORY_ALLOCATION_FAILED(isolate);
      return;
    }
    if (length > 0) {
      str->WriteUtf8V2(isolate, static_cast<char*>(store->Data()), length,
                       String::WriteFlags::kReplaceInvalidUtf8);
    }
  } else {
    v8::StringCharsView view(isolate, str);
    size_t units = static_cast<size_t>(view.length());
    if (view.is_one_byte()) {
      const char* chars = reinterpret_cast<const char*>(view.data8());
      size_t length = halvex::Utf8LengthFromLatin1(chars, units);
      store = ArrayBuffer::NewBackingStore(
          isolate, length, BackingStoreInitializationMode::kUninitialized);
      // Equal counts mean that no character needed two bytes, so the text is pure ASCII and a
      // plain copy is enough. Four units ending in 0xE9 measure five bytes and take the converter
      // instead.
      if (length == units) {
        memcpy(store->Data(), chars, units);
      } else {
        halvex::ConvertLatin1ToUtf8(chars, units,
                                    static_cast<char*>(store->Data()));
      }
    } else {
      // Lone surrogates are measured and written as U+FFFD.
      size_t length = halvex::Utf8LengthFromUtf16(view.data16(), units);
      store = ArrayBuffer::NewBackingStore(
          isolate, length, BackingStoreInitializationMode::kUninitialized);
      halvex::ConvertUtf16ToUtf8(view.data16(), units,
                                 static_cast<char*>(store->Data()));
    }
  }
  // Read before the store is moved into the array buffer, after which the pointer is empty.
  size_t length = store->ByteLength();
  Local<ArrayBuffer> ab = ArrayBuffer::New(isolate, std::move(store));
  args.GetReturnValue().Set(Uint8Array::New(ab, 0, length));
}

// Takes the bytes, a flag to keep the byte order mark and a flag for fatal mode. Fatal mode throws
// on malformed input and otherwise picks a decoder by content; the other mode hands the bytes
// straight to the general UTF-8 decoder.
void BindingData::DecodeUTF8(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  CHECK_GE(args.Length(), 1);
  if (!(args[0]->IsArrayBuffer() || args[0]->IsSharedArrayBuffer() ||
        args[0]->IsArrayBufferView())) {
    THROW_ERR_INVALID_ARG_TYPE(
        isolate,
        "The \"list\" argument must be an instance of SharedArrayBuffer, "
        "ArrayBuffer or ArrayBufferView.");
    return;
  }
  ArrayBufferViewContents<char> buffer(args[0]);
  // Only a real `true` counts, so an omitted flag reads as false.
  bool ignore_bom = args[1]->IsTrue();
  bool has_fatal = args[2]->IsTrue();
  const char* data = buffer.data();
  size_t length = buffer.length();

  // Stays null for unshared input, which is decoded in place. For shared memory another thread
  // could change bytes between validation and decoding, so both must see the same copy; it comes
  // from malloc and is therefore released with free.
  std::unique_ptr<char, decltype(&free)> snapshot(nullptr, &free);
  if (length > 0 && IsSharedMemory(args[0])) {
    // Validate and decode one stable copy of shared memory.
    snapshot.reset(static_cast<char*>(malloc(length)));
    if (!snapshot) {
      THROW_ERR_MEMORY_ALLOCATION_FAILED(isolate);
      return;
    }
    memcpy(snapshot.get(), data, length);
    data = snapshot.get();
  }

  if (!ignore_bom && length >= 3 &&
      memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
    // Only the local pointer moves; `snapshot` keeps the start of the allocation, which is what
    // free needs. Input that is just the mark ends with length 0.
    data += 3;
    length -= 3;
  }

  Local<Value> result;
  if (has_fatal) {
    // ASCII bytes mean the same in Latin-1, so the simpler one-byte decoding gives the right
    // string.
    if (halvex::ValidateAscii(data, length)) {
      if (StringBytes::Encode(isolate, data, length, LATIN1).ToLocal(&result))
        args.GetReturnValue().Set(result);
      return;
    }
    // EncodeValidUtf8 is reached only after this check, so malformed bytes must be turned away
    // here.
    if (!halvex::ValidateUtf8(data, length)) {
      THROW_ERR_ENCODING_INVALID_ENCODED_DATA(
          isolate, "The encoded data was not valid for encoding utf-8");
      return;
    }
    if (StringBytes::EncodeValidUtf8(isolate, data, length).ToLocal(&result))
      args.GetReturnValue().Set(result);
    return;
  }
  if (length == 0) {
    args.GetReturnValue().SetEmptyString();
    return;
  }
  if (StringBytes::Encode(isolate, data, length, UTF8).ToLocal(&result))
    args.GetReturnValue().Set(result);
}

namespace {

// UTS #46 processing through ICU, with the options of the URL standard.
// Input the rules reject comes back as the empty string.
std::string DomainToAsciiOrUnicode(const std::string& input, bool to_ascii) {
  UErrorCode status = U_ZERO_ERROR;
  uint32_t options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                     UIDNA_NONTRANSITIONAL_TO_ASCII |
                     UIDNA_NONTRANSITIONAL_TO_UNICODE;
  UIDNA* idna = uidna_openUTS46(options, &status);
  if (U_FAILURE(status)) return std::string();
  // A first guess at the size: a 10-byte name gets 104 bytes. The loop below corrects it when it
  // is too small.
  std::string output(input.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  int32_t length;
  for (;;) {
    // ICU calls do nothing when handed a failed status, so the overflow of one round must be
    // cleared before the next. The info record is reset too, so the errors examined later come
    // from the last round alone.
    status = U_ZERO_ERROR;
    info = UIDNA_INFO_INITIALIZER;
    if (to_ascii) {
      length = uidna_nameToASCII_UTF8(
          idna, input.data(), static_cast<int32_t>(input.size()),
          output.data(), static_cast<int32_t>(output.size()), &info, &status);
    } else {
      length = uidna_nameToUnicodeUTF8(
          idna, input.data(), static_cast<int32_t>(input.size()),
          output.data(), static_cast<int32_t>(output.size()), &info, &status);
    }
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    // On overflow ICU returns the length it needs; the extra byte leaves room for the terminator.
    output.resize(static_cast<size_t>(length) + 1);
  }
  uidna_close(idna);
  // Hyphen placement is not an error for hosts.
  uint32_t errors = info.errors & ~(UIDNA_ERROR_LEADING_HYPHEN |
                                    UIDNA_ERROR_TRAILING_HYPHEN |
                                    UIDNA_ERROR_HYPHEN_3_4 |
                                    UIDNA_ERROR_EMPTY_LABEL |
                                    UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG);
  // Label errors reject a name only when converting to ASCII. Towards Unicode the converted text
  // is returned despite them, and only a failed status gives the empty string.
  if (U_FAILURE(status) || (to_ascii && errors != 0)) return std::string();
  // Drops the unused tail, since `length` counts only the converted bytes.
  output.resize(static_cast<size_t>(length));
  return output;
}

void ConvertDomain(const FunctionCallbackInfo<Value>& args, bool to_ascii) {
  Isolate* isolate = args.GetIsolate();
  CHECK_GE(args.Length(), 1);
  CHECK(args[0]->IsString());
  Utf8Value input(isolate, args[0]);
  std::string output = DomainToAsciiOrUnicode(input.ToString(), to_ascii);
  Local<Value> result;
  // If the string cannot be created, the return value is left unset.
  if (ToV8Value(isolate->GetCurrentContext(), output, isolate)
          .ToLocal(&result)) {
    args.GetReturnValue().Set(result);
  }
}

}  // namespace

void BindingData::ToASCII(const FunctionCallbackInfo<Value>& args) {
  ConvertDomain(args, true);
}

void BindingData::ToUnicode(const FunctionCallbackInfo<Value>& args) {
  ConvertDomain(args, false);
}

void BindingData::CreatePerContextProperties(Local<Object> target,
                                             Local<Value> /*unused*/,
                                             Local<Context> context,
                                             void* /*priv*/) {
  Realm* realm = Realm::GetCurrent(context);
  // Weak: lives as long as the binding object the scripts keep.
  realm->AddBindingData<BindingData>(target);
  // Built by hand, unlike the methods below, because EncodeInto needs `target` as its function
  // data to find its BindingData.
  Local<v8::Function> encode_into =
      v8::Function::New(context, EncodeInto, target).ToLocalChecked();
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(realm->isolate(), "encodeInto"),
            encode_into)
      .Check();
  // These four touch no BindingData and change none of their arguments, whereas encodeInto writes
  // to its destination and the results array.
  SetMethodNoSideEffect(context, target, "encodeUtf8String", EncodeUtf8String);
  SetMethodNoSideEffect(context, target, "decodeUTF8", DecodeUTF8);
  SetMethodNoSideEffect(context, target, "toASCII", ToASCII);
  SetMethodNoSideEffect(context, target, "toUnicode", ToUnicode);
}

void BindingData::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  // The list matches the callbacks installed by CreatePerContextProperties; one added there
  // belongs here as well.
  registry->Register(EncodeInto);
  registry->Register(EncodeUtf8String);
  registry->Register(DecodeUTF8);
  registry->Register(ToASCII);
  registry->Register(ToUnicode);
}

}  // namespace encoding_binding

VORN_BINDING_EXTERNAL_REFERENCE(
    encoding_binding,
    encoding_binding::BindingData::RegisterExternalReferences)
VORN_BINDING_CONTEXT_AWARE_INTERNAL(
    encoding_binding,
    encoding_binding::BindingData::CreatePerContextProperties)

}  // namespace vorn
