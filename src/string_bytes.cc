#include "string_bytes.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "halvex.h"
#include "halvex_transcode.h"
#include "env-inl.h"
#include "util.h"
#include "v8-string-chars.h"
#include "vorn_buffer.h"
#include "vorn_errors.h"
#include "vorn_realm.h"

namespace vorn {

namespace {

// Byte counts handed to the string-producing paths are cut to this first.
constexpr size_t kLengthClamp = 0x7fffffff;
// The longest string the runtime makes: the number scripts read as
// buffer.constants.MAX_STRING_LENGTH, below what the engine would allow.
constexpr size_t kMaxStringLength = Buffer::kStringMaxLength;
// Results up to this many bytes are built on the stack and copied into the
// engine; longer ones are written into memory the string then takes over.
constexpr size_t kStackResultBytes = 1024;

v8::MaybeLocal<v8::Value> NewSimple(v8::Isolate* isolate, const char* data,
                                    size_t length) {
  return v8::String::NewFromOneByte(
      isolate, reinterpret_cast<const uint8_t*>(data),
      v8::NewStringType::kNormal, static_cast<int>(length));
}

v8::MaybeLocal<v8::Value> NewSimple(v8::Isolate* isolate, const uint16_t* data,
                                    size_t length) {
  return v8::String::NewFromTwoByte(isolate, data, v8::NewStringType::kNormal,
                                    static_cast<int>(length));
}

// A string holding a copy of `length` characters; empty with an exception
// pending on failure.
template <typename Char>
v8::MaybeLocal<v8::Value> NewFromCopy(v8::Isolate* isolate, const Char* data,
                                      size_t length) {
  if (length == 0) return v8::String::Empty(isolate);
  if (length > kMaxStringLength) {
    ThrowErrStringTooLong(isolate);
    return v8::MaybeLocal<v8::Value>();
  }
  v8::MaybeLocal<v8::Value> result = NewSimple(isolate, data, length);
  // The length fits: what failed is memory.
  if (result.IsEmpty()) THROW_ERR_MEMORY_ALLOCATION_FAILED(isolate);
  return result;
}

// Room for `count` characters the result string will take over; null with
// an exception pending when memory is short.
template <typename Char>
Char* AllocateChars(v8::Isolate* isolate, size_t count) {
  const size_t bytes = count * sizeof(Char);
  void* chars = v8::StringChars::Allocate(bytes);
  if (chars == nullptr) {
    LowMemoryNotification();
    chars = v8::StringChars::Allocate(bytes);
  }
  if (chars == nullptr) THROW_ERR_MEMORY_ALLOCATION_FAILED(isolate);
  return static_cast<Char*>(chars);
}

// The string over `chars` (from AllocateChars, `capacity` characters, the
// first `length` filled); takes them in every case.
template <typename Char>
v8::MaybeLocal<v8::Value> Adopt(v8::Isolate* isolate, Char* chars,
                                size_t capacity, size_t length) {
  if (length > kMaxStringLength) {
    v8::StringChars::Free(chars);
    ThrowErrStringTooLong(isolate);
    return v8::MaybeLocal<v8::Value>();
  }
  // Give back what a worst-case estimate reserved beyond the result.
  if (length < capacity && length > 0) {
    chars = static_cast<Char*>(v8::StringChars::Shrink(
        chars, capacity * sizeof(Char), length * sizeof(Char)));
  }
  v8::MaybeLocal<v8::String> result;
  if constexpr (sizeof(Char) == 1) {
    result = v8::StringChars::AdoptOneByte(isolate, chars, length);
  } else {
    result = v8::StringChars::AdoptTwoByte(isolate, chars, length);
  }
  // The length fits: what failed is memory.
  if (result.IsEmpty()) THROW_ERR_MEMORY_ALLOCATION_FAILED(isolate);
  return result;
}

// Makes the string `fill` writes: it gets room for `capacity` characters
// and returns how many it wrote, or nothing when the input does not suit
// this form (then nothing is made or thrown). Small results go through a
// stack buffer; larger ones are written where the string keeps its
// characters.
template <typename Char, typename Fill>
std::optional<v8::MaybeLocal<v8::Value>> TryEncodeString(v8::Isolate* isolate,
                                                         size_t capacity,
                                                         Fill fill) {
  if (capacity * sizeof(Char) <= kStackResultBytes) {
    Char stack[kStackResultBytes / sizeof(Char)];
    std::optional<size_t> length = fill(stack);
    if (!length) return std::nullopt;
    return NewFromCopy(isolate, stack, *length);
  }
  if (capacity > kLengthClamp) {
    ThrowErrStringTooLong(isolate);
    return v8::MaybeLocal<v8::Value>();
  }
  Char* chars = AllocateChars<Char>(isolate, capacity);
  if (chars == nullptr) return v8::MaybeLocal<v8::Value>();
  std::optional<size_t> length = fill(chars);
  if (!length) {
    v8::StringChars::Free(chars);
    return std::nullopt;
  }
  return Adopt(isolate, chars, capacity, *length);
}

template <typename Char, typename Fill>
v8::MaybeLocal<v8::Value> EncodeString(v8::Isolate* isolate, size_t capacity,
                                       Fill fill) {
  return *TryEncodeString<Char>(isolate, capacity, [&](Char* dst) {
    return std::optional<size_t>(fill(dst));
  });
}

template <typename Fill>
v8::MaybeLocal<v8::Value> EncodeOneByteString(v8::Isolate* isolate, size_t size,
                                              Fill fill) {
  return EncodeString<char>(isolate, size, [&](char* dst) {
    fill(dst);
    return size;
  });
}

template <typename Fill>
v8::MaybeLocal<v8::Value> EncodeTwoByteString(v8::Isolate* isolate, size_t size,
                                              Fill fill) {
  return EncodeString<uint16_t>(isolate, size, [&](uint16_t* dst) {
    fill(dst);
    return size;
  });
}

// Decodes UTF-8 into UTF-16, replacing each maximal ill-formed subsequence
// by one U+FFFD (the WHATWG decoder's rule, which the engine's own decoder
// follows as well). dst holds at least `length` units. Returns units
// written.
size_t DecodeUtf8Lossy(const uint8_t* src, size_t length, uint16_t* dst) {
  size_t out = 0;
  size_t i = 0;
  while (i < length) {
    uint8_t lead = src[i];
    if (lead < 0x80) {
      dst[out++] = lead;
      i++;
      continue;
    }
    uint32_t code_point;
    size_t needed;
    uint8_t lower = 0x80;
    uint8_t upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
      code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      needed = 2;
      code_point = lead & 0x0F;
      if (lead == 0xE0) lower = 0xA0;
      if (lead == 0xED) upper = 0x9F;  // no encoded surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      needed = 3;
      code_point = lead & 0x07;
      if (lead == 0xF0) lower = 0x90;
      if (lead == 0xF4) upper = 0x8F;
    } else {
      dst[out++] = 0xFFFD;
      i++;
      continue;
    }
    size_t j = i + 1;
    size_t seen = 0;
    bool complete = true;
    while (seen < needed) {
      if (j >= length || src[j] < lower || src[j] > upper) {
        complete = false;
        break;
      }
      code_point = (code_point << 6) | (src[j] & 0x3F);
      lower = 0x80;
      upper = 0xBF;
      j++;
      seen++;
    }
    if (!complete) {
      // The lead and the valid continuation bytes seen so far make one
      // replacement; the offending byte is looked at again.
      dst[out++] = 0xFFFD;
      i = j;
      continue;
    }
    if (code_point >= 0x10000) {
      code_point -= 0x10000;
      dst[out++] = static_cast<uint16_t>(0xD800 | (code_point >> 10));
      dst[out++] = static_cast<uint16_t>(0xDC00 | (code_point & 0x3FF));
    } else {
      dst[out++] = static_cast<uint16_t>(code_point);
    }
    i = j;
  }
  return out;
}

// Any UTF-8 (malformed sequences become U+FFFD) as a two-byte string.
v8::MaybeLocal<v8::Value> EncodeUtf8Lossy(v8::Isolate* isolate, const char* buf,
                                          size_t length) {
  return EncodeString<uint16_t>(isolate, length, [&](uint16_t* dst) {
    return DecodeUtf8Lossy(reinterpret_cast<const uint8_t*>(buf), length, dst);
  });
}

// Valid UTF-8 as a two-byte string of exactly the needed size.
v8::MaybeLocal<v8::Value> EncodeValidUtf8AsTwoByte(v8::Isolate* isolate,
                                                   const char* buf,
                                                   size_t length) {
  const size_t u16size = halvex::Utf16LengthFromUtf8(buf, length);
  if (u16size > kMaxStringLength) {
    ThrowErrStringTooLong(isolate);
    return v8::MaybeLocal<v8::Value>();
  }
  return EncodeTwoByteString(isolate, u16size, [&](uint16_t* dst) {
    size_t written = halvex::ConvertValidUtf8ToUtf16(buf, length, dst);
    CHECK_EQ(written, u16size);
  });
}

bool MaxByteAtMost(const char* buf, size_t length, uint8_t limit) {
  for (size_t i = 0; i < length; i++) {
    if (static_cast<uint8_t>(buf[i]) > limit) return false;
  }
  return true;
}

v8::MaybeLocal<v8::Value> EncodeUtf8(v8::Isolate* isolate, const char* buf,
                                     size_t buflen, size_t n) {
  if (halvex::ValidateAscii(buf, n)) return NewFromCopy(isolate, buf, n);

  // Bytes up to 0xC3 can only spell code points up to U+00FF: such text
  // becomes a one-byte string.
  if (n >= 256 && n <= 0x100000 && MaxByteAtMost(buf, n, 0xC3)) {
    auto latin1 = TryEncodeString<char>(
        isolate, n, [&](char* dst) -> std::optional<size_t> {
          halvex::TranscodeResult result =
              halvex::ConvertUtf8ToLatin1WithErrors(buf, n, dst);
          if (!result.ok()) return std::nullopt;
          return result.count;
        });
    if (latin1) return *latin1;
  }

  if (buflen >= 32 && buflen <= 0x100000) {
    auto utf16 = TryEncodeString<uint16_t>(
        isolate, n, [&](uint16_t* dst) -> std::optional<size_t> {
          halvex::TranscodeResult result =
              halvex::ConvertUtf8ToUtf16WithErrors(buf, n, dst);
          if (!result.ok()) return std::nullopt;
          return result.count;
        });
    if (utf16) return *utf16;
  } else if (buflen > 0x100000 && halvex::ValidateUtf8(buf, n)) {
    return EncodeValidUtf8AsTwoByte(isolate, buf, n);
  }
  return EncodeUtf8Lossy(isolate, buf, n);
}

// A Buffer holding a copy of the bytes; a plain Uint8Array where no realm
// has handed over the Buffer prototype yet (no environment, early start-up).
v8::MaybeLocal<v8::Value> CopyToBuffer(v8::Isolate* isolate, const char* buf,
                                       size_t buflen) {
  Environment* env = Environment::GetCurrent(isolate);
  if (env != nullptr &&
      !env->principal_realm()->buffer_prototype_object().IsEmpty()) {
    v8::Local<v8::Object> buffer;
    if (!Buffer::Copy(env, buf, buflen).ToLocal(&buffer)) return {};
    return buffer;
  }
  if (buflen > v8::TypedArray::kMaxByteLength) {
    THROW_ERR_BUFFER_TOO_LARGE(isolate);
    return v8::MaybeLocal<v8::Value>();
  }
  std::unique_ptr<v8::BackingStore> store = v8::ArrayBuffer::NewBackingStore(
      isolate, buflen, v8::BackingStoreInitializationMode::kUninitialized,
      v8::BackingStoreOnFailureMode::kReturnNull);
  if (!store) {
    THROW_ERR_MEMORY_ALLOCATION_FAILED(isolate);
    return v8::MaybeLocal<v8::Value>();
  }
  if (buflen > 0) memcpy(store->Data(), buf, buflen);
  v8::Local<v8::ArrayBuffer> array_buffer =
      v8::ArrayBuffer::New(isolate, std::move(store));
  return v8::Uint8Array::New(array_buffer, 0, buflen);
}

template <typename Char>
size_t WriteHex(char* buf, size_t buflen, const Char* src, size_t length) {
  size_t written = 0;
  for (size_t i = 0; written < buflen && i + 1 < length; i += 2) {
    uint8_t high = halvex::unhex_table[static_cast<uint8_t>(src[i])];
    uint8_t low = halvex::unhex_table[static_cast<uint8_t>(src[i + 1])];
    if (high == 0xFF || low == 0xFF) break;
    buf[written++] = static_cast<char>((high << 4) | low);
  }
  return written;
}

template <typename Char>
size_t WriteBase64(char* buf, size_t buflen, const Char* src, size_t length,
                   halvex::Base64Options options) {
  size_t written = buflen;
  halvex::TranscodeResult result;
  if constexpr (sizeof(Char) == 1) {
    result = halvex::Base64ToBinarySafe(reinterpret_cast<const char*>(src),
                                        length, buf, written, options);
  } else {
    result = halvex::Base64ToBinarySafe(src, length, buf, written, options);
  }
  if (result.ok()) return written;
  // Anything the strict decoder refuses (the other alphabet, stray
  // characters, bad padding, too little room) goes through the tolerant one.
  return halvex::Base64DecodeFast(buf, buflen, src, length,
                                  halvex::Base64DecodedSize(src, length));
}

}  // namespace

void ThrowErrStringTooLong(v8::Isolate* isolate) {
  isolate->ThrowException(ERR_STRING_TOO_LONG(isolate));
}

// ---------------------------------------------------------------------------
// Write

size_t StringBytes::WriteUCS2(v8::Isolate* isolate, char* buf, size_t buflen,
                              v8::Local<v8::String> str) {
  v8::StringCharsView view(isolate, str);
  const size_t units = std::min(buflen / 2, static_cast<size_t>(view.length()));
  if (view.is_one_byte()) {
    const uint8_t* chars = view.data8();
    for (size_t i = 0; i < units; i++) {
      buf[2 * i] = static_cast<char>(chars[i]);
      buf[2 * i + 1] = 0;
    }
  } else if (units > 0) {
    // memcpy does not care whether buf is 2-byte aligned, and writes
    // nothing beyond the 2 * units bytes.
    memcpy(buf, view.data16(), units * sizeof(uint16_t));
  }
  return units * 2;
}

size_t StringBytes::Write(v8::Isolate* isolate, char* buf, size_t buflen,
                          v8::Local<v8::Value> val, enum encoding encoding) {
  v8::HandleScope scope(isolate);
  CHECK(val->IsString() == true);
  v8::Local<v8::String> str = val.As<v8::String>();
  buflen = std::min(buflen, kLengthClamp);
  // No room is often no memory: an empty store's data is a null pointer.
  if (buflen == 0) return 0;

  switch (encoding) {
    case ASCII:
    case LATIN1: {
      // Both keep the low 8 bits of each code unit; ASCII does not clear
      // bit 7 on the way in.
      v8::StringCharsView view(isolate, str);
      const size_t n = std::min(buflen, static_cast<size_t>(view.length()));
      if (view.is_one_byte()) {
        if (n > 0) memcpy(buf, view.data8(), n);
      } else {
        const uint16_t* units = view.data16();
        for (size_t i = 0; i < n; i++) buf[i] = static_cast<char>(units[i]);
      }
      return n;
    }

    case BUFFER:
    case UTF8: {
      if (!str->IsOneByte()) {
        // The engine encodes straight from its own characters; lone
        // surrogates become U+FFFD, no terminating NUL.
        return str->WriteUtf8V2(isolate, buf, buflen,
                                v8::String::WriteFlags::kReplaceInvalidUtf8);
      }
      v8::StringCharsView view(isolate, str);
      const char* latin1 = reinterpret_cast<const char*>(view.data8());
      const size_t length = view.length();
      // With room for the worst case the converter need not check space
      // character by character.
      if (buflen >= 2 * length)
        return halvex::ConvertLatin1ToUtf8(latin1, length, buf);
      return halvex::ConvertLatin1ToUtf8Safe(latin1, length, buf, buflen);
    }

    case UCS2:
      return WriteUCS2(isolate, buf, buflen, str);

    case BASE64URL:
    case BASE64: {
      const halvex::Base64Options options =
          encoding == BASE64URL ? halvex::kBase64Url : halvex::kBase64Default;
      v8::StringCharsView view(isolate, str);
      if (view.is_one_byte())
        return WriteBase64(buf, buflen, view.data8(), view.length(), options);
      return WriteBase64(buf, buflen, view.data16(), view.length(), options);
    }

    case HEX: {
      v8::StringCharsView view(isolate, str);
      if (view.is_one_byte())
        return WriteHex(buf, buflen, view.data8(), view.length());
      // Only the low 8 bits of each code unit take part.
      return WriteHex(buf, buflen, view.data16(), view.length());
    }
  }
  UNREACHABLE();
}

// ---------------------------------------------------------------------------
// StorageSize and Size

namespace {

template <bool kExact>
v8::Maybe<size_t> SizeOf(v8::Isolate* isolate, v8::Local<v8::Value> val,
                         enum encoding encoding) {
  v8::HandleScope scope(isolate);
  if (val->IsArrayBufferView() && (encoding == BUFFER || encoding == LATIN1))
    return v8::Just(val.As<v8::ArrayBufferView>()->ByteLength());

  v8::Local<v8::String> str;
  if (!val->ToString(isolate->GetCurrentContext()).ToLocal(&str))
    return v8::Nothing<size_t>();
  const size_t length = str->Length();

  switch (encoding) {
    case ASCII:
    case LATIN1:
      return v8::Just(length);
    case BUFFER:
    case UTF8: {
      if constexpr (!kExact) {
        return v8::Just(3 * length);
      } else {
        v8::StringCharsView view(isolate, str);
        if (view.is_one_byte()) {
          return v8::Just(halvex::Utf8LengthFromLatin1(
              reinterpret_cast<const char*>(view.data8()), length));
        }
        return v8::Just(halvex::Utf8LengthFromUtf16(view.data16(), length));
      }
    }
    case UCS2:
      return v8::Just(2 * length);
    case HEX:
      return v8::Just(length / 2);
    case BASE64:
      return v8::Just(
          halvex::Base64LengthFromBinary(length, halvex::kBase64Default));
    case BASE64URL:
      return v8::Just(
          halvex::Base64LengthFromBinary(length, halvex::kBase64Url));
  }
  UNREACHABLE();
}

}  // namespace

v8::Maybe<size_t> StringBytes::StorageSize(v8::Isolate* isolate,
                                           v8::Local<v8::Value> val,
                                           enum encoding encoding) {
  return SizeOf<false>(isolate, val, encoding);
}

v8::Maybe<size_t> StringBytes::Size(v8::Isolate* isolate,
                                    v8::Local<v8::Value> val,
                                    enum encoding encoding) {
  return SizeOf<true>(isolate, val, encoding);
}

// ---------------------------------------------------------------------------
// Encode

v8::MaybeLocal<v8::Value> StringBytes::Encode(v8::Isolate* isolate,
                                              const char* buf, size_t buflen,
                                              enum encoding encoding) {
  if (buflen > v8::TypedArray::kMaxByteLength) {
    THROW_ERR_BUFFER_TOO_LARGE(isolate);
    return v8::MaybeLocal<v8::Value>();
  }
  if (buflen == 0 && encoding != BUFFER) return v8::String::Empty(isolate);
  if (encoding == BUFFER) return CopyToBuffer(isolate, buf, buflen);

  const size_t n = std::min(buflen, kLengthClamp);
  v8::MaybeLocal<v8::Value> result;
  switch (encoding) {
    case ASCII:
      if (halvex::ValidateAscii(buf, n)) {
        result = NewFromCopy(isolate, buf, n);
      } else {
        result = EncodeOneByteString(
            isolate, n, [&](char* dst) { halvex::ForceAscii(buf, dst, n); });
      }
      break;

    case LATIN1:
      result = NewFromCopy(isolate, buf, n);
      break;

    case UTF8:
      result = EncodeUtf8(isolate, buf, buflen, n);
      break;

    case BASE64:
    case BASE64URL: {
      const halvex::Base64Options options =
          encoding == BASE64URL ? halvex::kBase64Url : halvex::kBase64Default;
      const size_t dlen = halvex::Base64LengthFromBinary(n, options);
      result = EncodeOneByteString(isolate, dlen, [&](char* dst) {
        size_t written = halvex::BinaryToBase64(buf, n, dst, options);
        CHECK_EQ(written, dlen);
      });
      break;
    }

    case HEX: {
      const size_t dlen = 2 * n;
      result = EncodeOneByteString(isolate, dlen, [&](char* dst) {
        size_t written = halvex::HexEncode(buf, n, dst, dlen);
        CHECK_EQ(written, dlen);
      });
      break;
    }

    case UCS2: {
      // An odd last byte is ignored.
      const size_t units = n / 2;
      if (reinterpret_cast<uintptr_t>(buf) % alignof(uint16_t) == 0) {
        result = NewFromCopy(
            isolate, reinterpret_cast<const uint16_t*>(buf), units);
      } else {
        result = EncodeTwoByteString(isolate, units, [&](uint16_t* dst) {
          memcpy(dst, buf, units * sizeof(uint16_t));
        });
      }
      break;
    }

    default:
      UNREACHABLE("unknown encoding");
  }
  return result;
}

v8::MaybeLocal<v8::Value> StringBytes::Encode(v8::Isolate* isolate,
                                              const uint16_t* buf,
                                              size_t buflen) {
  if (buflen == 0) return v8::String::Empty(isolate);
  if (buflen > v8::TypedArray::kMaxByteLength) {
    THROW_ERR_BUFFER_TOO_LARGE(isolate);
    return v8::MaybeLocal<v8::Value>();
  }
  return NewFromCopy(isolate, buf, buflen);
}

v8::MaybeLocal<v8::Value> StringBytes::Encode(v8::Isolate* isolate,
                                              const char* buf,
                                              enum encoding encoding) {
  return Encode(isolate, buf, strlen(buf), encoding);
}

v8::MaybeLocal<v8::Value> StringBytes::EncodeValidUtf8(v8::Isolate* isolate,
                                                       const char* buf,
                                                       size_t buflen) {
  if (buflen > v8::TypedArray::kMaxByteLength) {
    THROW_ERR_BUFFER_TOO_LARGE(isolate);
    return v8::MaybeLocal<v8::Value>();
  }
  if (buflen == 0) return v8::String::Empty(isolate);
  const size_t n = std::min(buflen, kLengthClamp);
  if (halvex::ValidateAscii(buf, n))
    return NewFromCopy(isolate, buf, n);
  return EncodeValidUtf8AsTwoByte(isolate, buf, n);
}

// ---------------------------------------------------------------------------
// ToV8Value

v8::MaybeLocal<v8::Value> ToV8Value(v8::Local<v8::Context> context,
                                    std::string_view text,
                                    v8::Isolate* isolate) {
  if (isolate == nullptr) isolate = v8::Isolate::GetCurrent();
  // Compared with the byte count: UTF-8 of this many bytes is refused even
  // when it would decode to fewer characters.
  if (text.size() >= kMaxStringLength) {
    ThrowErrStringTooLong(isolate);
    return v8::MaybeLocal<v8::Value>();
  }
  return StringBytes::Encode(isolate, text.data(), text.size(), UTF8);
}

}  // namespace vorn
