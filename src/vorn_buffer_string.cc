// The "buffer" binding's string slices (bytes of a view decoded into a
// string) and writes (a string encoded into a view), one per encoding.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "env-inl.h"
#include "halvex_transcode.h"
#include "string_bytes.h"
#include "util.h"
#include "v8-string-chars.h"
#include "vorn_buffer.h"
#include "vorn_buffer_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"

namespace vorn {
namespace Buffer {

using v8::ArrayBufferView;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::String;
using v8::Value;

namespace {

// Converts between JavaScript strings and the bytes of array buffer views through three callback
// templates, instantiated once per encoding. A slice checks the view and its range, then hands the
// bytes to StringBytes::Encode. Both kinds of write first go through PrepareWrite, which validates
// the arguments and fills a WriteTarget, then encode into that range and return the number of
// bytes written. No state is kept between calls, and a rejected argument leaves an exception
// pending with no return value set. The last two functions put the callbacks on the binding object
// and list them as external references.
constexpr char kNotABuffer[] = "argument must be a buffer";
constexpr char kNotAString[] = "argument must be a string";
constexpr char kIndexOutOfRange[] = "Index out of range";

// Parses one index argument; false when the caller must return (an
// exception is then pending).
bool ParseIndexOrThrow(Environment* env, Local<Value> arg, size_t def,
                       size_t* out) {
  bool ok;
  // An empty Maybe means the parse itself already threw, so nothing more is raised here; a false
  // value means the index was refused without an exception, which is raised below.
  if (!ParseArrayIndex(env, arg, def, out).To(&ok)) return false;
  if (!ok) {
    THROW_ERR_OUT_OF_RANGE(env->isolate(), kIndexOutOfRange);
    return false;
  }
  return true;
}

// With a 10-byte view, start 2 and end 6 decode four bytes from byte 2, start 12 and end 12 give
// an empty string, and start 2 and end 11 throw.
template <enum encoding enc>
void StringSlice(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = args.GetIsolate();
  if (!args[0]->IsArrayBufferView()) {
    THROW_ERR_INVALID_ARG_TYPE(isolate, kNotABuffer);
    return;
  }
  ArrayBufferViewContents<char> buffer(args[0]);
  // An empty view returns before the indexes are parsed, so even bad indexes give an empty string
  // here.
  if (buffer.length() == 0) {
    args.GetReturnValue().SetEmptyString();
    return;
  }
  size_t start = 0, end = 0;
  if (!ParseIndexOrThrow(env, args[1], 0, &start)) return;
  if (!ParseIndexOrThrow(env, args[2], buffer.length(), &end)) return;
  // Tested before the upper bound, so a reversed range beyond the view is an empty string and not
  // an error. It also keeps the subtraction below from wrapping.
  if (end <= start) {
    args.GetReturnValue().SetEmptyString();
    return;
  }
  // Since start is below end by now, this one check bounds both.
  if (end > buffer.length()) {
    THROW_ERR_OUT_OF_RANGE(isolate, kIndexOutOfRange);
    return;
  }
  size_t length = end - start;
  const char* data = buffer.data() + start;
  // Stays null for unshared memory; otherwise it frees the copy on return, so it must outlive the
  // Encode call.
  std::unique_ptr<char, decltype(&free)> snapshot(nullptr, &free);
  if (IsSharedMemory(args[0])) {
    // Another thread may write shared memory: decode one stable copy.
    snapshot.reset(static_cast<char*>(malloc(length)));
    // The length is at least 1 here, so null can only mean that the allocation failed.
    if (!snapshot) {
      THROW_ERR_MEMORY_ALLOCATION_FAILED(isolate);
      return;
    }
    memcpy(snapshot.get(), data, length);
    data = snapshot.get();
  }
  Local<Value> result;
  if (StringBytes::Encode(isolate, data, length, enc).ToLocal(&result)) {
    args.GetReturnValue().Set(result);
  }
}

// The data pointer is the start of the view, so callers add the offset themselves. It is null for
// an empty view, where max_length is 0.
struct WriteTarget {
  char* data;
  size_t offset;
  size_t max_length;
};

// Steps shared by the write methods. False when the caller must return.
// The static writes' callers check the offset first; an offset beyond the
// view is still refused here rather than written through.
bool PrepareWrite(const FunctionCallbackInfo<Value>& args,
                  WriteTarget* target) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = args.GetIsolate();
  if (!args[0]->IsArrayBufferView()) {
    THROW_ERR_INVALID_ARG_TYPE(isolate, kNotABuffer);
    return false;
  }
  if (!args[1]->IsString()) {
    THROW_ERR_INVALID_ARG_TYPE(isolate, kNotAString);
    return false;
  }
  // Flattening the string may collect, and a collection may move a small
  // view's bytes: flatten before taking the pointer.
  { v8::StringCharsView flat(isolate, args[1].As<String>()); }
  Local<ArrayBufferView> view = args[0].As<ArrayBufferView>();
  size_t byte_length = view->ByteLength();
  char* data = byte_length > 0 ? Data(args[0]) : nullptr;
  CHECK(data != nullptr || byte_length == 0);
  size_t offset = 0;
  if (!ParseIndexOrThrow(env, args[2], 0, &offset)) return false;
  // An offset equal to the length is accepted: it leaves no room, and the callers then return 0.
  if (offset > byte_length) {
    THROW_ERR_BUFFER_OUT_OF_BOUNDS(isolate,
                                   "\"offset\" is outside of buffer bounds");
    return false;
  }
  size_t room = byte_length - offset;
  size_t max_length = 0;
  if (!ParseIndexOrThrow(env, args[3], room, &max_length)) return false;
  target->data = data;
  target->offset = offset;
  // A requested length is clipped, not refused: in a 10-byte view, offset 6 leaves room for 4, so
  // a request for 8 becomes 4.
  target->max_length = std::min(room, max_length);
  return true;
}

template <enum encoding enc>
void StringWrite(const FunctionCallbackInfo<Value>& args) {
  WriteTarget target;
  if (!PrepareWrite(args, &target)) return;
  // Returns before any arithmetic on a data pointer that may be null.
  if (target.max_length == 0) {
    args.GetReturnValue().Set(0);
    return;
  }
  size_t written =
      StringBytes::Write(args.GetIsolate(), target.data + target.offset,
                         target.max_length, args[1].As<String>(), enc);
  args.GetReturnValue().Set(static_cast<uint32_t>(written));
}

// Differs from StringWrite in reading external one-byte strings straight from their resource,
// whose characters live outside the engine's heap.
template <enum encoding enc>
void SlowWriteString(const FunctionCallbackInfo<Value>& args) {
  WriteTarget target;
  if (!PrepareWrite(args, &target)) return;
  if (target.max_length == 0) {
    args.GetReturnValue().Set(0);
    return;
  }
  Local<String> str = args[1].As<String>();
  Isolate* isolate = args.GetIsolate();
  char* dest = target.data + target.offset;
  size_t written;
  if (str->IsExternalOneByte()) {
    const String::ExternalOneByteStringResource* resource =
        str->GetExternalOneByteStringResource();
    // Latin-1 characters from 0x80 up take two bytes in UTF-8 (E9 becomes C3 A9), so they can't be
    // copied as they are.
    if (enc == UTF8) {
      written = halvex::ConvertLatin1ToUtf8Safe(
          resource->data(), resource->length(), dest, target.max_length);
    } else {
      // One character is one byte here, so a 10-character string with room for 4 writes its first
      // 4.
      written = std::min(target.max_length, resource->length());
      memcpy(dest, resource->data(), written);
    }
  } else {
    written = StringBytes::Write(isolate, dest, target.max_length, str, enc);
  }
  args.GetReturnValue().Set(static_cast<uint32_t>(written));
}

}  // namespace

// Slices only read, so they are marked free of side effects, which lets the debugger call them in
// side-effect-free evaluation. Writes change the view and must not be marked so.
void InstallStringMethods(Local<Context> context, Local<Object> target) {
  SetMethodNoSideEffect(context, target, "asciiSlice", StringSlice<ASCII>);
  SetMethodNoSideEffect(context, target, "base64Slice", StringSlice<BASE64>);
  SetMethodNoSideEffect(context, target, "base64urlSlice",
                        StringSlice<BASE64URL>);
  SetMethodNoSideEffect(context, target, "latin1Slice", StringSlice<LATIN1>);
  SetMethodNoSideEffect(context, target, "hexSlice", StringSlice<HEX>);
  SetMethodNoSideEffect(context, target, "ucs2Slice", StringSlice<UCS2>);
  SetMethodNoSideEffect(context, target, "utf8Slice", StringSlice<UTF8>);
  SetMethod(context, target, "base64Write", StringWrite<BASE64>);
  SetMethod(context, target, "base64urlWrite", StringWrite<BASE64URL>);
  SetMethod(context, target, "hexWrite", StringWrite<HEX>);
  SetMethod(context, target, "ucs2Write", StringWrite<UCS2>);
  SetMethod(context, target, "asciiWriteStatic", SlowWriteString<ASCII>);
  SetMethod(context, target, "latin1WriteStatic", SlowWriteString<LATIN1>);
  SetMethod(context, target, "utf8WriteStatic", SlowWriteString<UTF8>);
}

// A startup snapshot can only refer to native callbacks whose addresses are registered, so a
// callback installed above needs its entry here too.
void RegisterStringExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(StringSlice<ASCII>);
  registry->Register(StringSlice<BASE64>);
  registry->Register(StringSlice<BASE64URL>);
  registry->Register(StringSlice<LATIN1>);
  registry->Register(StringSlice<HEX>);
  registry->Register(StringSlice<UCS2>);
  registry->Register(StringSlice<UTF8>);
  registry->Register(SlowWriteString<ASCII>);
  registry->Register(SlowWriteString<LATIN1>);
  registry->Register(SlowWriteString<UTF8>);
  registry->Register(StringWrite<ASCII>);
  registry->Register(StringWrite<BASE64>);
  registry->Register(StringWrite<BASE64URL>);
  registry->Register(StringWrite<LATIN1>);
  registry->Register(StringWrite<HEX>);
  registry->Register(StringWrite<UCS2>);
  registry->Register(StringWrite<UTF8>);
}

}  // namespace Buffer
}  // namespace vorn
