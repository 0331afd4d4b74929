// The "buffer" binding's search methods behind indexOf, lastIndexOf and
// includes: where a search may start and end, then the substring search or
// a single-byte scan.
#include <cstring>

#include "env-inl.h"
#include "halvex.h"
#include "string_bytes.h"
#include "util.h"
#include "vorn_buffer.h"
#include "vorn_buffer_binding.h"
#include "vorn_errors.h"

namespace vorn {
namespace Buffer {

using v8::FunctionCallbackInfo;
using v8::Isolate;
using v8::Local;
using v8::String;
using v8::Value;

// Turns the arguments of a search into a start and an end, looks for the needle and returns the
// byte position of a match or -1. The start is settled here first, with negative offsets counted
// from the end. String and buffer searches then go through PrepareSearch, which answers empty
// needles and hopeless ranges without searching; the single-byte search makes its own shorter
// checks and scans with memchr or memrchr. Positions are bytes from the start of the view even for
// UCS2, where the search itself runs in 16-bit units. Nothing is kept between calls.
int64_t ComputeSearchStart(int64_t length, int64_t byte_offset,
                           int64_t needle_length, bool forward) {
  if (byte_offset < 0) {
    // With length 10, an offset of -3 starts at 7. An offset of -12 lies before the first byte: a
    // forward search begins at 0, while a backward one has nothing left to look at and gets -1.
    if (byte_offset + length >= 0) return byte_offset + length;
    if (forward || needle_length == 0) return 0;
    return -1;
  }
  if (byte_offset + needle_length <= length) return byte_offset;
  // An empty needle matches at any position, so an offset past the end settles on the length
  // itself instead of failing.
  if (needle_length == 0) return length;
  if (forward) return -1;
  // Going backward, an offset too close to the end is no failure, since earlier positions can
  // still match. For length 10, offset 20 and a needle of 3, the search starts from 9.
  return length - 1;
}

namespace {

constexpr char kNotABuffer[] = "argument must be a buffer";

int64_t IntegerArg(Local<Value> value) {
  double number = value.As<v8::Number>()->Value();
  // NaN is the only value unequal to itself; it counts as 0. The limits on the next lines lie just
  // inside the int64 range of about 9.22e18, so the final cast is defined for whatever is left,
  // and infinities saturate.
  if (number != number) return 0;
  if (number >= 9.2e18) return INT64_MAX;
  if (number <= -9.2e18) return INT64_MIN / 2;
  return static_cast<int64_t>(number);
}

// Unlike an offset, a negative end does not count from the back: it leaves an empty range. An
// infinite end arrives saturated and becomes the length.
int64_t ClampEnd(int64_t end, int64_t length) {
  if (end < 0) return 0;
  return end > length ? length : end;
}

// Steps shared by the string and buffer searches once the needle length is
// known. Returns false with `result` set when no search is needed.
bool PrepareSearch(int64_t haystack_length, int64_t search_end,
                   int64_t needle_length, int64_t byte_offset, bool forward,
                   int64_t* start, double* result) {
  int64_t opt_offset =
      ComputeSearchStart(haystack_length, byte_offset, needle_length, forward);
  // This test comes first because an empty needle is found even in an empty haystack. The position
  // is capped by the end: length 10, offset 20 and end 6 give 6.
  if (needle_length == 0) {
    *result = static_cast<double>(std::min(opt_offset, search_end));
    return false;
  }
  if (haystack_length == 0 || opt_offset < 0) {
    *result = -1;
    return false;
  }
  if (forward) {
    // A forward search that would begin at or after the end has no bytes to examine.
    if (opt_offset >= search_end) {
      *result = -1;
      return false;
    }
  } else if (opt_offset >= search_end) {
    if (search_end == 0) {
      *result = -1;
      return false;
    }
    // A backward search can still succeed below the end, so it starts from the last byte in range.
    // search_end is above 0 here, which keeps the start from going negative.
    opt_offset = search_end - 1;
  }
  CHECK_LT(opt_offset, haystack_length);
  // Forward, the whole needle must fit between start and end: start 8, needle 3 and end 10 fail
  // because 11 > 10. The start is not tested for a backward search, which may move down to where
  // the needle fits.
  if (needle_length > search_end ||
      (forward && opt_offset + needle_length > search_end)) {
    *result = -1;
    return false;
  }
  *start = opt_offset;
  return true;
}

// The search reports failure by returning the size of the range it was given, a value no real
// match position can reach. The result is set as a double because positions may exceed the int32
// range.
void SetPosition(const FunctionCallbackInfo<Value>& args, size_t position,
                 size_t not_found) {
  args.GetReturnValue().Set(
      position == not_found ? -1.0 : static_cast<double>(position));
}

}  // namespace

void IndexOfString(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[1]->IsString());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[2]->IsNumber());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[3]->IsInt32());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[4]->IsBoolean());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[5]->IsNumber());
  if (!args[0]->IsArrayBufferView()) {
    THROW_ERR_INVALID_ARG_TYPE(isolate, kNotABuffer);
    return;
  }
  enum encoding enc =
      static_cast<enum encoding>(args[3].As<v8::Int32>()->Value());
  ArrayBufferViewContents<char> buffer(args[0]);
  Local<String> needle = args[1].As<String>();
  int64_t byte_offset = IntegerArg(args[2]);
  bool forward = args[4]->IsTrue();
  const char* haystack = buffer.data();
  int64_t haystack_length = static_cast<int64_t>(buffer.length());
  // A trailing odd byte cannot belong to a 16-bit unit, so 7 bytes are searched as 6.
  if (enc == UCS2) haystack_length &= ~int64_t{1};

  size_t needle_size;
  if (!StringBytes::Size(isolate, needle, enc).To(&needle_size)) return;
  int64_t needle_length = static_cast<int64_t>(needle_size);
  int64_t end = ClampEnd(IntegerArg(args[5]), haystack_length);
  int64_t search_end = enc == UCS2 ? (end & ~int64_t{1}) : end;

  int64_t start;
  double early;
  if (!PrepareSearch(haystack_length, search_end, needle_length, byte_offset,
                     forward, &start, &early)) {
    args.GetReturnValue().Set(early);
    return;
  }

  // Starting from not_found means that an encoding handled by none of the branches below ends as
  // -1.
  size_t not_found = static_cast<size_t>(end);
  size_t result = not_found;
  if (enc == UCS2) {
    TwoByteValue needle_value(isolate, needle);
    if (end < 2 || needle_value.length() == 0) {
      args.GetReturnValue().Set(-1);
      return;
    }
    // The haystack's bytes may be unaligned: search a private aligned copy.
    size_t units = static_cast<size_t>(end) / 2;
    MaybeStackBuffer<uint16_t, 1024> aligned(units);
    memcpy(aligned.out(), haystack, units * 2);
    size_t found = halvex::SearchString(
        aligned.out(), units, needle_value.out(), needle_value.length(),
        static_cast<size_t>(start) / 2, forward);
    // The unit search signals failure with units, which is translated to the byte-based marker; a
    // match at unit 3 becomes byte 6.
    result = found == units ? not_found : found * 2;
  } else if (enc == UTF8) {
    Utf8Value needle_value(isolate, needle);
    if (needle_value.out() == nullptr || needle_value.length() == 0) {
      args.GetReturnValue().Set(-1);
      return;
    }
    // The range checks in PrepareSearch used the size from StringBytes::Size. They hold for the
    // converted needle only if it is no longer than that.
    CHECK_GE(static_cast<size_t>(needle_length), needle_value.length());
    result = halvex::SearchString(
        reinterpret_cast<const uint8_t*>(haystack), static_cast<size_t>(end),
        reinterpret_cast<const uint8_t*>(needle_value.out()),
        needle_value.length(), static_cast<size_t>(start), forward);
  } else if (enc == LATIN1 || enc == ASCII) {
    MaybeStackBuffer<char, 1024> needle_data(needle_size);
    // The needle is encoded into bytes of its own so that it can be compared with the haystack
    // byte by byte. The written count, not the estimated size, is its length.
    size_t written = StringBytes::Write(isolate, needle_data.out(),
                                        needle_size, needle, enc);
    if (written == 0) {
      args.GetReturnValue().Set(-1);
      return;
    }
    result = halvex::SearchString(
        reinterpret_cast<const uint8_t*>(haystack), static_cast<size_t>(end),
        reinterpret_cast<const uint8_t*>(needle_data.out()), written,
        static_cast<size_t>(start), forward);
  }
  SetPosition(args, result, not_found);
}

// Here the needle is already bytes, so the encoding matters only for whether the comparison runs
// in single bytes or in 16-bit units.
void IndexOfBuffer(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[1]->IsObject());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[2]->IsNumber());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[3]->IsInt32());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[4]->IsBoolean());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[5]->IsNumber());
  if (!args[0]->IsArrayBufferView() || !args[1]->IsArrayBufferView()) {
    THROW_ERR_INVALID_ARG_TYPE(isolate, kNotABuffer);
    return;
  }
  enum encoding enc =
      static_cast<enum encoding>(args[3].As<v8::Int32>()->Value());
  ArrayBufferViewContents<char> haystack_contents(args[0]);
  ArrayBufferViewContents<char> needle_contents(args[1]);
  int64_t byte_offset = IntegerArg(args[2]);
  bool forward = args[4]->IsTrue();
  const char* haystack = haystack_contents.data();
  int64_t haystack_length = static_cast<int64_t>(haystack_contents.length());
  const char* needle = needle_contents.data();
  int64_t needle_length = static_cast<int64_t>(needle_contents.length());
  int64_t end = ClampEnd(IntegerArg(args[5]), haystack_length);
  int64_t search_end = enc == UCS2 ? (end & ~int64_t{1}) : end;

  int64_t start;
  double early;
  if (!PrepareSearch(haystack_length, search_end, needle_length, byte_offset,
                     forward, &start, &early)) {
    args.GetReturnValue().Set(early);
    return;
  }

  size_t not_found = static_cast<size_t>(end);
  size_t result = not_found;
  if (enc == UCS2) {
    // A single byte does not make up one 16-bit unit, so such a needle cannot match. An empty
    // needle was already answered by PrepareSearch.
    if (end < 2 || needle_length == 1) {
      args.GetReturnValue().Set(-1);
      return;
    }
    size_t units = static_cast<size_t>(end) / 2;
    size_t needle_units = static_cast<size_t>(needle_length) / 2;
    // Either view may begin at an odd address, so both sides are copied to aligned storage before
    // being read as 16-bit units.
    MaybeStackBuffer<uint16_t, 1024> aligned(units);
    MaybeStackBuffer<uint16_t, 256> aligned_needle(needle_units);
    memcpy(aligned.out(), haystack, units * 2);
    memcpy(aligned_needle.out(), needle, needle_units * 2);
    size_t found =
        halvex::SearchString(aligned.out(), units, aligned_needle.out(),
                             needle_units, static_cast<size_t>(start) / 2,
                             forward);
    result = found == units ? not_found : found * 2;
  } else {
    result = halvex::SearchString(
        reinterpret_cast<const uint8_t*>(haystack), static_cast<size_t>(end),
        reinterpret_cast<const uint8_t*>(needle),
        static_cast<size_t>(needle_length), static_cast<size_t>(start),
        forward);
  }
  SetPosition(args, result, not_found);
}

// Searches for one byte, so ComputeSearchStart is called with a needle length of 1 and neither a
// needle conversion nor PrepareSearch is needed.
void SlowIndexOfNumber(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[1]->IsUint32());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[2]->IsNumber());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[3]->IsBoolean());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[4]->IsNumber());
  if (!args[0]->IsArrayBufferView()) {
    THROW_ERR_INVALID_ARG_TYPE(isolate, kNotABuffer);
    return;
  }
  ArrayBufferViewContents<unsigned char> buffer(args[0]);
  uint32_t needle = args[1].As<v8::Uint32>()->Value();
  int64_t byte_offset = IntegerArg(args[2]);
  bool forward = args[3]->IsTrue();
  int64_t length = static_cast<int64_t>(buffer.length());
  int64_t start = ComputeSearchStart(length, byte_offset, 1, forward);
  // The length needs its own test, because a negative offset with a forward search yields start 0
  // even for an empty view.
  if (length == 0 || start < 0) {
    args.GetReturnValue().Set(-1);
    return;
  }
  int64_t end = ClampEnd(IntegerArg(args[4]), length);
  // Only the low byte of the number takes part, so 257 finds the byte 1.
  int byte = static_cast<int>(needle & 0xFF);
  const void* ptr = nullptr;
  if (forward) {
    if (end <= start) {
      args.GetReturnValue().Set(-1);
      return;
    }
    ptr = memchr(buffer.data() + start, byte, static_cast<size_t>(end - start));
  } else {
    if (end == 0) {
      args.GetReturnValue().Set(-1);
      return;
    }
    // The count is start + 1 because the start position itself may match. With start 9 and end 6,
    // only bytes 0 to 5 are scanned, from the last to the first.
    ptr = memrchr(buffer.data(), byte,
                  static_cast<size_t>(std::min(end, start + 1)));
  }
  // The scan returns an address, and its distance from the start of the view is the position,
  // whichever direction was searched.
  args.GetReturnValue().Set(
      ptr == nullptr
          ? -1.0
          : static_cast<double>(static_cast<const unsigned char*>(ptr) -
                                buffer.data()));
}

}  // namespace Buffer
}  // namespace vorn
