// The "buffer" binding: byte lengths, copies, comparisons, fills, byte-order
// swaps, validation, base64 for atob/btoa and the buffer-object methods.
// The built-in buffer script validates public arguments first; what it
// guarantees is checked here as an invariant.
#include <cstring>
#include <memory>

#include "env-inl.h"
#include "halvex.h"
#include "halvex_transcode.h"
#include "string_bytes.h"
#include "util.h"
#include "v8-string-chars.h"
#include "vorn.h"
#include "vorn_binding.h"
#include "vorn_buffer.h"
#include "vorn_buffer_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_options.h"
#include "vorn_realm.h"

namespace vorn {
namespace Buffer {

using v8::ArrayBuffer;
using v8::ArrayBufferView;
using v8::BackingStore;
using v8::BackingStoreInitializationMode;
using v8::BackingStoreOnFailureMode;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::Integer;
using v8::Isolate;
using v8::Just;
using v8::Local;
using v8::Maybe;
using v8::Nothing;
using v8::Number;
using v8::Object;
using v8::SharedArrayBuffer;
using v8::String;
using v8::Value;

namespace {

// Implements the native methods that Initialize puts on the "buffer" binding object. The callbacks
// check their arguments, reach the bytes through ArrayBufferViewContents, Data() or the backing
// buffers, and answer through the return value. Fill, Btoa and Atob report expected failures to
// script as small negative numbers, wrong argument types throw, and a failed CHECK aborts because
// the script side has broken a promise. The only things that outlive a call are the Buffer
// prototype stored on the realm and the detach key stored on an ArrayBuffer. A callback added to
// Initialize also has to be listed in RegisterExternalReferences.
constexpr char kNotABuffer[] = "argument must be a buffer";
constexpr char kNotAString[] = "argument must be a string";
constexpr char kIndexOutOfRange[] = "Index out of range";

// Returns the (data, length) of an ArrayBuffer or SharedArrayBuffer.
std::pair<char*, size_t> DecomposeBufferToParts(Local<Value> value) {
  // Plain and shared buffers have separate handle types, hence two branches that do the same. The
  // pointer may be null when the length is 0, so a caller must look at the byte count before using
  // it.
  if (value->IsArrayBuffer()) {
    Local<ArrayBuffer> ab = value.As<ArrayBuffer>();
    return {static_cast<char*>(ab->Data()), ab->ByteLength()};
  }
  if (value->IsSharedArrayBuffer()) {
    Local<SharedArrayBuffer> sab = value.As<SharedArrayBuffer>();
    return {static_cast<char*>(sab->Data()), sab->ByteLength()};
  }
  // CopyArrayBuffer tests the type of both arguments before calling, so any other value reaching
  // this point is a broken invariant.
  UNREACHABLE();
}

// Each byte becomes one character from U+0000 to U+00FF. That suits both users: base64 text is
// plain ASCII, and atob returns a string that carries one decoded byte per character.
Local<String> Latin1String(Isolate* isolate, const char* data,
                           size_t length) {
  return String::NewFromOneByte(isolate,
                                reinterpret_cast<const uint8_t*>(data),
                                v8::NewStringType::kNormal,
                                static_cast<int>(length))
      .ToLocalChecked();
}

}  // namespace

// There are three outcomes to tell apart, so the Maybe carries a bool. *ret is written only
// together with Just(true); otherwise it keeps the caller's initial value. Fractions truncate
// toward zero, so 2.7 gives 2 and -0.5 gives 0, which is accepted. No upper limit is applied here:
// comparing the index with a length is left to the caller.
Maybe<bool> ParseArrayIndex(Environment* env, Local<Value> arg, size_t def,
                            size_t* ret) {
  if (arg->IsUndefined()) {
    *ret = def;
    return Just(true);
  }
  int64_t value;
  // Converting an object can run script, which may throw. The exception is then already pending,
  // so callers return at once without throwing their own.
  if (!arg->IntegerValue(env->context()).To(&value)) return Nothing<bool>();
  if (value < 0) return Just(false);
  *ret = static_cast<size_t>(value);
  return Just(true);
}

namespace {

// The prototype belongs to a realm, and only a principal realm may receive one: a call from
// another kind of realm aborts, while an argument that is no object is reported to the caller.
void SetBufferPrototype(const FunctionCallbackInfo<Value>& args) {
  Realm* realm = Realm::GetCurrent(args);
  CHECK_EQ(realm->kind(), Realm::Kind::kPrincipal);
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsObject());
  realm->set_buffer_prototype_object(args[0].As<Object>());
}

// A zero-filled ArrayBuffer whose bytes live outside the engine object, for
// the small Buffers the engine would keep inline: those bytes move in a
// compacting collection, and native code (ffi) may keep their address.
void CreateSmallArrayBuffer(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  // The order of these tests matters, because As<Uint32>() is valid only once IsUint32() has
  // passed. A length of 4096 is still accepted; 4097 is a RangeError.
  if (args.Length() != 1 || !args[0]->IsUint32() ||
      args[0].As<v8::Uint32>()->Value() > 4096) {
    isolate->ThrowException(v8::Exception::RangeError(
        FIXED_ONE_BYTE_STRING(isolate, "Invalid array buffer length")));
    return;
  }
  Local<ArrayBuffer> ab;
  if (ArrayBuffer::MaybeNewUnmoved(isolate, args[0].As<v8::Uint32>()->Value())
          .ToLocal(&ab)) {
    args.GetReturnValue().Set(ab);
  } else {
    THROW_ERR_MEMORY_ALLOCATION_FAILED(isolate);
  }
}

// The byte count of a create*ArrayBuffer call. Sizes come from
// script-visible lengths (NaN, Infinity, ...): any that is no byte count is
// the engine's own range error, never an abort.
bool BufferSizeArgument(const FunctionCallbackInfo<Value>& args, size_t* size) {
  Isolate* isolate = args.GetIsolate();
  // A missing, extra or non-numeric argument becomes -1, so the single range test below rejects it
  // as well.
  double number = args.Length() == 1 && args[0]->IsNumber()
                      ? args[0].As<Number>()->Value()
                      : -1;
  // The range is written as a negated condition so that NaN, for which both comparisons are false,
  // is rejected too. The upper bound is 2^64, the first double that no longer fits a 64-bit
  // size_t; casting such a value would be undefined. Fractions are cut off, so 10.5 asks for 10
  // bytes.
  if (!(number >= 0 && number < 18446744073709551616.0)) {
    isolate->ThrowException(v8::Exception::RangeError(
        FIXED_ONE_BYTE_STRING(isolate, "Invalid array buffer length")));
    return false;
  }
  *size = static_cast<size_t>(number);
  return true;
}

bool ZeroFillBuffers(size_t size) {
  // Size 0 answers true before the lock is taken: there are no bytes to clear, and the ordinary
  // allocation path serves an empty buffer. For other sizes the mutex is needed because the
  // options are shared by the whole process.
  if (size == 0) return true;
  std::lock_guard<std::mutex> lock(per_process::cli_options_mutex);
  return per_process::cli_options->zero_fill_buffers;
}

// Chooses between two allocations. With zero filling on, or for size 0, the engine hands out
// cleared memory. Otherwise the contents are uninitialised and may show earlier heap data, so the
// script side has to overwrite the bytes before it lets anyone read them.
void CreateUnsafeArrayBuffer(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  size_t size;
  if (!BufferSizeArgument(args, &size)) return;
  bool zero_fill = ZeroFillBuffers(size);
  if (zero_fill) {
    Local<ArrayBuffer> ab;
    if (ArrayBuffer::MaybeNew(isolate, size).ToLocal(&ab)) {
      args.GetReturnValue().Set(ab);
    }
    return;
  }
  // Engine-owned, so the collector counts it like script-made buffers.
  Local<ArrayBuffer> ab;
  if (!ArrayBuffer::MaybeNewUnmoved(
           isolate, size, BackingStoreInitializationMode::kUninitialized)
           .ToLocal(&ab)) {
    THROW_ERR_MEMORY_ALLOCATION_FAILED(isolate);
    return;
  }
  args.GetReturnValue().Set(ab);
}

// Once a key is set, the engine refuses to detach the buffer unless the same key is presented, so
// holders of the buffer cannot transfer it away by accident.
void SetDetachKey(const FunctionCallbackInfo<Value>& args) {
  THROW_IF_ARG_FAILS(args.GetIsolate(), args.Length() == 2);
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsArrayBuffer());
  args[0].As<ArrayBuffer>()->SetDetachKey(args[1]);
}

void SlowByteLengthUtf8(const FunctionCallbackInfo<Value>& args) {
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsString());
  Isolate* isolate = args.GetIsolate();
  Local<String> str = args[0].As<String>();
  size_t length;
  // Only strings of 512 units or more that are not known to be one-byte take the direct route over
  // their flat characters; a string of 511 units is left to the engine's own counter.
  if (str->Length() >= 512 && !str->IsOneByte()) {
    v8::StringCharsView view(isolate, str);
    // IsOneByte() can be false for a string whose flat form turns out to be one-byte, so the
    // view's own width has to decide which of the two data pointers may be read.
    length = view.is_one_byte()
                 ? halvex::Utf8LengthFromLatin1(
                       reinterpret_cast<const char*>(view.data8()),
                       view.length())
                 : halvex::Utf8LengthFromUtf16(view.data16(), view.length());
  } else {
    length = str->Utf8LengthV2(isolate);
  }
  args.GetReturnValue().Set(static_cast<double>(length));
}

// Arguments 2 to 4 are the target start, the source start and the byte count, all cast without a
// type test: the caller must pass non-negative Numbers that lie within the views.
void SlowCopy(const FunctionCallbackInfo<Value>& args) {
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsArrayBufferView());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[1]->IsArrayBufferView());
  Local<ArrayBufferView> source = args[0].As<ArrayBufferView>();
  Local<ArrayBufferView> target = args[1].As<ArrayBufferView>();
  size_t target_start =
      static_cast<size_t>(args[2].As<Number>()->Value());
  size_t source_start =
      static_cast<size_t>(args[3].As<Number>()->Value());
  size_t nb = static_cast<size_t>(args[4].As<Number>()->Value());
  // The engine clamps the count to both backing buffers and copies as if
  // through a temporary, so overlapping ranges are safe.
  size_t copied = ArrayBuffer::CopyArrayBufferBytes(
      source->Buffer(), source->ByteOffset() + source_start, nb,
      target->Buffer(), target->ByteOffset() + target_start);
  args.GetReturnValue().Set(static_cast<double>(copied));
}

// memcmp promises only the sign of its result, so it is reduced to -1, 0 or 1. When the common
// bytes are equal the shorter side sorts first: "ab" against "abc" gives 0 over two bytes, then -1
// because 2 < 3.
int NormalizeCompareVal(int val, size_t a_length, size_t b_length) {
  if (val == 0) {
    if (a_length > b_length) return 1;
    if (a_length < b_length) return -1;
    return 0;
  }
  return val > 0 ? 1 : -1;
}

void Compare(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  if (!args[0]->IsArrayBufferView() || !args[1]->IsArrayBufferView()) {
    THROW_ERR_INVALID_ARG_TYPE(isolate, kNotABuffer);
    return;
  }
  ArrayBufferViewContents<char> a(args[0]);
  ArrayBufferViewContents<char> b(args[1]);
  size_t cmp_length = std::min(a.length(), b.length());
  // The empty case is kept away from memcmp, whose pointers must be valid even for a count of 0.
  int val = cmp_length > 0 ? memcmp(a.data(), b.data(), cmp_length) : 0;
  args.GetReturnValue().Set(NormalizeCompareVal(val, a.length(), b.length()));
}

// Compares a range of the source with a range of the target. Conversion failures and starts beyond
// a view throw, whereas a start beyond its own end aborts, so the script side must have ordered
// them.
void CompareOffset(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = args.GetIsolate();
  if (!args[0]->IsArrayBufferView() || !args[1]->IsArrayBufferView()) {
    THROW_ERR_INVALID_ARG_TYPE(isolate, kNotABuffer);
    return;
  }
  ArrayBufferViewContents<char> source(args[0]);
  ArrayBufferViewContents<char> target(args[1]);
  size_t target_start = 0, source_start = 0, source_end = 0, target_end = 0;
  // The arguments arrive as target start, source start, target end, source end. An undefined end
  // falls back to the full length of its view. The table keeps this order, so when several
  // arguments are bad the first one decides the error.
  const struct {
    Local<Value> arg;
    size_t def;
    size_t* out;
  } indices[] = {{args[2], 0, &target_start},
                 {args[3], 0, &source_start},
                 {args[4], target.length(), &target_end},
                 {args[5], source.length(), &source_end}};
  for (const auto& index : indices) {
    bool ok;
    if (!ParseArrayIndex(env, index.arg, index.def, index.out).To(&ok)) return;
    if (!ok) {
      THROW_ERR_OUT_OF_RANGE(isolate, kIndexOutOfRange);
      return;
    }
  }
  if (source_start > source.length()) {
    THROW_ERR_OUT_OF_RANGE(isolate,
                           "The value of \"sourceStart\" is out of range.");
    return;
  }
  if (target_start > target.length()) {
    THROW_ERR_OUT_OF_RANGE(isolate,
                           "The value of \"targetStart\" is out of range.");
    return;
  }
  CHECK_LE(source_start, source_end);
  CHECK_LE(target_start, target_end);
  // Never read past either view, even if the caller's ends were wrong.
  source_end = std::min(source_end, source.length());
  target_end = std::min(target_end, target.length());
  // The subtraction cannot wrap: start was checked against both the length and the unclamped end,
  // so it is still no larger than the clamped end.
  size_t source_range = source_end - source_start;
  size_t target_range = target_end - target_start;
  // For a source of 10 bytes with range 4 to 20, the end is cut to 10 and the range is 6; against
  // a target range of 5, five bytes are compared. If they are equal, the ranges decide and the
  // result is 1.
  size_t to_cmp = std::min({source_range, target_range,
                            source.length() - source_start,
                            target.length() - target_start});
  int val = to_cmp > 0 ? memcmp(source.data() + source_start,
                                target.data() + target_start, to_cmp)
                       : 0;
  args.GetReturnValue().Set(NormalizeCompareVal(val, source_range,
                                                target_range));
}

// Fills bytes start to end of a view with a number, a string or the bytes of another view. It
// returns undefined when done, -1 when the pattern yields no bytes and -2 when the range does not
// fit the view. A pattern is written once at the front of the range and then repeated from there.
void Fill(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = args.GetIsolate();
  Local<Context> context = env->context();
  if (!args[0]->IsArrayBufferView()) {
    THROW_ERR_INVALID_ARG_TYPE(isolate, kNotABuffer);
    return;
  }
  Local<ArrayBufferView> view = args[0].As<ArrayBufferView>();
  size_t buffer_length = view->ByteLength();
  // Flattening a string may collect, and a collection may move a small
  // view's bytes: flatten before taking the pointer.
  if (args[1]->IsString()) {
    v8::StringCharsView flat(isolate, args[1].As<String>());
  }
  char* data = buffer_length > 0 ? Data(args[0]) : nullptr;
  CHECK(data != nullptr || buffer_length == 0);
  size_t start = 0, end = 0;
  bool ok;
  if (!ParseArrayIndex(env, args[2], 0, &start).To(&ok)) return;
  // The default for a missing end is 0, not the length of the view, so the script side has to pass
  // the end explicitly to fill anything.
  if (ok && !ParseArrayIndex(env, args[3], 0, &end).To(&ok)) return;
  if (!ok) {
    THROW_ERR_OUT_OF_RANGE(isolate, kIndexOutOfRange);
    return;
  }
  // Together the two comparisons give start <= end <= buffer_length, which the subtraction and
  // every write below rely on.
  if (start > end || end > buffer_length) {
    args.GetReturnValue().Set(-2);
    return;
  }
  size_t fill_length = end - start;
  if (fill_length == 0) return;
  char* dest = data + start;
  size_t str_length = 0;

  if (args[1]->IsArrayBufferView()) {
    ArrayBufferViewContents<char> fill(args[1]);
    str_length = fill.length();
    // The pattern may be a view on the same memory as the target, so this copy must tolerate
    // overlap.
    memmove(dest, fill.data(), std::min(str_length, fill_length));
  } else if (!args[1]->IsString()) {
    uint32_t value;
    if (!args[1]->Uint32Value(context).To(&value)) return;
    // A number is reduced to its low byte: 257 fills with 1, and -1 converts to 4294967295 and
    // fills with 255. memset covers the whole range, so the repetition below is not needed.
    memset(dest, static_cast<int>(value & 255), fill_length);
    return;
  } else {
    Local<String> str = args[1].As<String>();
    enum encoding enc = ParseEncoding(isolate, args[4], UTF8);
    if (enc == UTF8) {
      Utf8Value value(isolate, str);
      str_length = value.length();
      memcpy(dest, value.out(), std::min(str_length, fill_length));
    } else if (enc == UCS2) {
      TwoByteValue value(isolate, str);
      // length() counts 16-bit units while the range is in bytes. A pattern that does not fit is
      // cut at the end of the range, even in the middle of a unit.
      str_length = value.length() * sizeof(uint16_t);
      memcpy(dest, value.out(), std::min(str_length, fill_length));
    } else {
      // The remaining encodings are decoded straight into the range, with fill_length as the
      // limit, so no temporary is needed.
      str_length = StringBytes::Write(isolate, dest, fill_length, str, enc);
    }
  }

  if (str_length >= fill_length) return;
  // With no pattern bytes in place, doubling 0 would never advance, so the loop must not be
  // reached.
  if (str_length == 0) {
    args.GetReturnValue().Set(-1);
    return;
  }
  // Doubling: each copy reads only bytes already written.
  size_t have = str_length;
  char* write = dest + have;
  // The condition keeps a whole further copy inside the range. With a 3-byte pattern and 10 bytes
  // to fill, one pass brings 3 to 6; as 6 is not below 4 the loop stops, and the last copy adds
  // the remaining 4 bytes.
  while (have < fill_length - have) {
    memcpy(write, dest, have);
    write += have;
    have *= 2;
  }
  if (have < fill_length) memcpy(write, dest, fill_length - have);
}

// One body serves the three element widths. The swap runs in place as the condition of the final
// check: its bool result says whether the length suited the width, and false becomes the error. An
// empty view returns before its pointer is asked for.
template <bool (*swap)(char*, size_t)>
void Swap(const FunctionCallbackInfo<Value>& args) {
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsArrayBufferView());
  size_t length = Length(args[0]);
  if (length == 0) return;
  // The script side checks the size; a legacy caller gets an error.
  THROW_IF_ARG_FAILS(args.GetIsolate(), swap(Data(args[0]), length));
}

void ValidateBytes(const FunctionCallbackInfo<Value>& args, bool utf8) {
  THROW_IF_ARG_FAILS(args.GetIsolate(), args.Length() == 1);
  // This is narrower than what ArrayBufferViewContents can read: a DataView is an array-buffer
  // view too, but it is not accepted here.
  CHECK(args[0]->IsTypedArray() || args[0]->IsArrayBuffer() ||
        args[0]->IsSharedArrayBuffer());
  ArrayBufferViewContents<char> input(args[0]);
  if (input.WasDetached()) {
    THROW_ERR_INVALID_STATE(args.GetIsolate(),
                            "Cannot validate on a detached buffer");
    return;
  }
  bool valid = utf8 ? halvex::ValidateUtf8(input.data(), input.length())
                    : halvex::ValidateAscii(input.data(), input.length());
  args.GetReturnValue().Set(valid);
}

void IsUtf8(const FunctionCallbackInfo<Value>& args) {
  ValidateBytes(args, true);
}

void IsAscii(const FunctionCallbackInfo<Value>& args) {
  ValidateBytes(args, false);
}

// Works on whole buffers with explicit offsets. Wrong types are reported to the caller, but an
// offset or count outside a buffer aborts, so script has to check the ranges first.
void CopyArrayBuffer(const FunctionCallbackInfo<Value>& args) {
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsArrayBuffer() || args[0]->IsSharedArrayBuffer());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[1]->IsUint32());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[2]->IsArrayBuffer() || args[2]->IsSharedArrayBuffer());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[3]->IsUint32());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[4]->IsUint32());
  auto [destination, destination_length] = DecomposeBufferToParts(args[0]);
  auto [source, source_length] = DecomposeBufferToParts(args[2]);
  uint32_t destination_offset = args[1].As<v8::Uint32>()->Value();
  uint32_t source_offset = args[3].As<v8::Uint32>()->Value();
  uint32_t bytes_to_copy = args[4].As<v8::Uint32>()->Value();
  CHECK_LE(destination_offset, destination_length);
  CHECK_LE(source_offset, source_length);
  // Subtracting, rather than adding offset and count, cannot wrap, because the offsets were just
  // shown to be within the lengths. With 10 bytes and offset 4, a count of 6 passes and 7 aborts.
  CHECK_GE(destination_length - destination_offset, bytes_to_copy);
  CHECK_GE(source_length - source_offset, bytes_to_copy);
  if (bytes_to_copy == 0) return;
  // Source and destination may be the same buffer with overlapping ranges, which memcpy would not
  // allow.
  memmove(destination + destination_offset, source + source_offset,
          bytes_to_copy);
}

// Encodes a string whose characters each stand for one byte. The characters are first copied to a
// byte buffer, so the string view is gone before the result string is created.
void Btoa(const FunctionCallbackInfo<Value>& args) {
  THROW_IF_ARG_FAILS(args.GetIsolate(), args.Length() == 1);
  Isolate* isolate = args.GetIsolate();
  if (!args[0]->IsString()) {
    THROW_ERR_INVALID_ARG_TYPE(isolate, kNotAString);
    return;
  }
  Local<String> input = args[0].As<String>();
  MaybeStackBuffer<char, 1024> latin1;
  {
    v8::StringCharsView view(isolate, input);
    size_t length = static_cast<size_t>(view.length());
    latin1.AllocateSufficientStorage(length);
    if (view.is_one_byte()) {
      if (length > 0) memcpy(latin1.out(), view.data8(), length);
    } else {
      const uint16_t* units = view.data16();
      for (size_t i = 0; i < length; i++) {
        // A character above U+00FF has no single-byte form, so U+0100 ends the call with -1.
        // Success returns a string, which lets script tell the two apart by type.
        if (units[i] > 0xFF) {
          args.GetReturnValue().Set(-1);
          return;
        }
        latin1[i] = static_cast<char>(units[i]);
      }
    }
  }
  size_t out_length =
      halvex::Base64LengthFromBinary(latin1.length(), halvex::kBase64Default);
  MaybeStackBuffer<char, 1024> output(out_length + 1);
  size_t written = halvex::BinaryToBase64(latin1.out(), latin1.length(),
                                          output.out(), halvex::kBase64Default);
  args.GetReturnValue().Set(Latin1String(isolate, output.out(), written));
}

// Decodes base64 text to a string with one character per byte. Failures are numbers: -1 for an
// incomplete final group, -2 for a character outside the alphabet and -3 for any other decoder
// error.
void Atob(const FunctionCallbackInfo<Value>& args) {
  THROW_IF_ARG_FAILS(args.GetIsolate(), args.Length() == 1);
  Isolate* isolate = args.GetIsolate();
  if (!args[0]->IsString()) {
    THROW_ERR_INVALID_ARG_TYPE(isolate, kNotAString);
    return;
  }
  Local<String> input = args[0].As<String>();
  MaybeStackBuffer<char, 1024> output;
  halvex::TranscodeResult result;
  size_t written;
  {
    v8::StringCharsView view(isolate, input);
    size_t length = static_cast<size_t>(view.length());
    // Four characters give at most 3 bytes, and the extra 3 cover an unfinished last group: 6
    // characters get room for 6 bytes and need at most 4. The variable goes in as the capacity and
    // is read afterwards as the decoded byte count.
    written = (length / 4) * 3 + 3;
    output.AllocateSufficientStorage(written);
    if (view.is_one_byte()) {
      result = halvex::Base64ToBinarySafe(
          reinterpret_cast<const char*>(view.data8()), length, output.out(),
          written, halvex::kBase64Default);
    } else {
      result = halvex::Base64ToBinarySafe(view.data16(), length, output.out(),
                                          written, halvex::kBase64Default);
    }
  }
  switch (result.error) {
    case halvex::TranscodeError::kSuccess:
      args.GetReturnValue().Set(Latin1String(isolate, output.out(), written));
      return;
    case halvex::TranscodeError::kBase64InputRemainder:
      args.GetReturnValue().Set(-1);
      return;
    case halvex::TranscodeError::kInvalidBase64Character:
      args.GetReturnValue().Set(-2);
      return;
    default:
      args.GetReturnValue().Set(-3);
      return;
  }
}

// SetMethodNoSideEffect marks callbacks that the debugger may run while evaluating an expression
// without side effects. Methods that change their arguments or the realm, such as fill, copy and
// the swaps, must therefore use SetMethod.
void Initialize(Local<Object> target, Local<Value> /*unused*/,
                Local<Context> context, void* /*priv*/) {
  Isolate* isolate = context->GetIsolate();
  SetMethodNoSideEffect(context, target, "atob", Atob);
  SetMethodNoSideEffect(context, target, "btoa", Btoa);
  SetMethod(context, target, "setBufferPrototype", SetBufferPrototype);
  SetMethodNoSideEffect(context, target, "byteLengthUtf8", SlowByteLengthUtf8);
  SetMethod(context, target, "copy", SlowCopy);
  SetMethodNoSideEffect(context, target, "compare", Compare);
  SetMethodNoSideEffect(context, target, "compareOffset", CompareOffset);
  SetMethod(context, target, "fill", Fill);
  SetMethodNoSideEffect(context, target, "indexOfBuffer", IndexOfBuffer);
  SetMethodNoSideEffect(context, target, "indexOfNumber", SlowIndexOfNumber);
  SetMethodNoSideEffect(context, target, "indexOfString", IndexOfString);
  SetMethod(context, target, "copyArrayBuffer", CopyArrayBuffer);
  SetMethodNoSideEffect(context, target, "createUnsafeArrayBuffer",
                        CreateUnsafeArrayBuffer);
  SetMethodNoSideEffect(context, target, "createSmallArrayBuffer",
                        CreateSmallArrayBuffer);
  SetMethod(context, target, "swap16", Swap<halvex::SwapBytes16>);
  SetMethod(context, target, "swap32", Swap<halvex::SwapBytes32>);
  SetMethod(context, target, "swap64", Swap<halvex::SwapBytes64>);
  SetMethodNoSideEffect(context, target, "isUtf8", IsUtf8);
  SetMethodNoSideEffect(context, target, "isAscii", IsAscii);
  // The value exceeds the int32 range of Integer::New, so it is passed as a double, which holds
  // 2^53 - 1 exactly.
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "kMaxLength"),
            Number::New(isolate, static_cast<double>(kMaxLength)))
      .Check();
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "kStringMaxLength"),
            Integer::New(isolate, kStringMaxLength))
      .Check();
  InstallStringMethods(context, target);
  SetMethod(context, target, "setDetachKey", SetDetachKey);
}

// A startup snapshot stores native callbacks as positions in this table rather than as addresses.
// Each callback that Initialize installs must be present, and the order has to be the same when a
// snapshot is built and when it is loaded.
void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(SetBufferPrototype);
  registry->Register(SlowByteLengthUtf8);
  registry->Register(SlowCopy);
  registry->Register(Compare);
  registry->Register(CompareOffset);
  registry->Register(Fill);
  registry->Register(IndexOfBuffer);
  registry->Register(SlowIndexOfNumber);
  registry->Register(IndexOfString);
  registry->Register(Swap<halvex::SwapBytes16>);
  registry->Register(Swap<halvex::SwapBytes32>);
  registry->Register(Swap<halvex::SwapBytes64>);
  registry->Register(IsUtf8);
  registry->Register(IsAscii);
  RegisterStringExternalReferences(registry);
  registry->Register(CopyArrayBuffer);
  registry->Register(CreateUnsafeArrayBuffer);
  registry->Register(CreateSmallArrayBuffer);
  registry->Register(Atob);
  registry->Register(Btoa);
  registry->Register(SetDetachKey);
}

}  // namespace
}  // namespace Buffer

VORN_BINDING_CONTEXT_AWARE_INTERNAL(buffer, Buffer::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(buffer, Buffer::RegisterExternalReferences)

}  // namespace vorn
