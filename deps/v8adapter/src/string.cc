// Strings: creation from UTF-8, Latin-1 and UTF-16, external strings, and
// reading back in every encoding.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "internal.h"
#include "v8-string-chars.h"

namespace v8 {

// Builds engine strings behind V8-style handles and copies out or exposes their characters. The
// creators settle length and limits first, then most pass the engine's result to Made, which turns
// a null into an empty handle. Readers that need raw characters flatten through EnsureLinear
// first, because flattening can allocate; CopyChars does this for the unit-writing methods and the
// copying views. An external string ties an embedder's resource to an ExternalCallbacks object:
// finalization queues the resource on the isolate under a mutex, and
// DisposeFinalizedExternalStrings later drains that queue.
static_assert(offsetof(JS::shadow::String, nonInlineCharsTwoByte) ==
                  StringChars::kCharsPointerOffset &&
              offsetof(JS::shadow::String, nonInlineCharsLatin1) ==
                  StringChars::kCharsPointerOffset);

namespace internal {

// Reaches the protected Dispose of a resource.
struct ExternalStringAccess {
  static void Dispose(String::ExternalStringResourceBase* resource) { resource->Dispose(); }
};

namespace {

constexpr uint32_t kExternalMagic = 0x76387873;  // marks the adapter's callbacks

// One per external string. The engine may finalize off the main thread, so
// the resource is handed back to the isolate's thread before Dispose runs.
class ExternalCallbacks final : public JSExternalStringCallbacks {
 public:
  ExternalCallbacks(IsolateImpl* impl, String::ExternalStringResource* resource)
      : impl_(impl), resource_(resource) {}
  void finalize(char16_t* chars) const override {
    {
      // The lock has its own block so that it is released before the object deletes itself.
      // Dispose is not called here: the resource only joins the queue, because this may be running
      // on another thread.
      std::lock_guard<std::mutex> lock(impl_->external_strings_mutex);
      impl_->disposed_external_strings.push_back(resource_);
    }
    delete this;
  }
  size_t sizeOfBuffer(const char16_t* chars, mozilla::MallocSizeOf size_of) const override {
    // The engine wants bytes while length() counts UTF-16 units, so a resource of 10 units reports
    // 20.
    return resource_->length() * sizeof(char16_t);
  }
  String::ExternalStringResource* resource() const { return resource_; }
  uint32_t magic() const { return magic_; }

 private:
  uint32_t magic_ = kExternalMagic;
  IsolateImpl* impl_;
  String::ExternalStringResource* resource_;
};

// Yields the adapter's callbacks for a string made by NewExternalTwoByte, and null for
// non-strings, ordinary strings and external strings whose callbacks do not carry the magic value.
// The external-string queries below all rest on this answer.
const ExternalCallbacks* AdapterCallbacksOf(const JS::Value& value) {
  if (!value.isString()) return nullptr;
  const JSExternalStringCallbacks* callbacks = nullptr;
  const char16_t* chars = nullptr;
  if (!JS::IsExternalString(value.toString(), &callbacks, &chars)) return nullptr;
  auto* ours = static_cast<const ExternalCallbacks*>(callbacks);
  return ours->magic() == kExternalMagic ? ours : nullptr;
}

JSString* StringOf(const String* self) { return ValueOf(self).toString(); }

// Shared ending of the creators: a null from the engine becomes an empty handle with the pending
// exception cleared, so callers see failure only through IsEmpty. The raw pointer is wrapped at
// once, before anything else can allocate and trigger a collection.
MaybeLocal<String> Made(IsolateImpl* impl, JSString* string) {
  if (string == nullptr) {
    // Too long or out of memory: V8 returns empty without an exception.
    JS_ClearPendingException(impl->cx);
    return MaybeLocal<String>();
  }
  return NewLocal<String>(impl, JS::StringValue(string));
}

// Decodes UTF-8 as the WHATWG decoder does: each maximal invalid sequence
// becomes U+FFFD.
std::u16string DecodeUtf8Lossy(const char* data, size_t length) {
  std::u16string out;
  // One unit per input byte is enough: sequences of one to three bytes give one unit, four bytes
  // give a surrogate pair, and an invalid run consumes at least one byte for its single U+FFFD.
  out.reserve(length);
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  size_t i = 0;
  while (i < length) {
    uint8_t lead = bytes[i];
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    int needed = 0;
    uint32_t code = 0;
    // Bounds for the next continuation byte. Some lead bytes narrow them for the first
    // continuation only, and the loop widens them again after that byte is accepted.
    uint8_t lower = 0x80, upper = 0xBF;
    // C0 and C1 are left out because they could only encode values below 0x80, which have a
    // one-byte form. They fall to the last branch with stray continuation bytes and leads above
    // F4, and each such byte becomes its own U+FFFD.
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      needed = 2;
      code = lead & 0x0F;
      // After E0, a second byte below A0 would be an overlong form of a value under 0x800. After
      // ED, one above 9F would encode a surrogate, D800 to DFFF, which UTF-8 does not allow.
      if (lead == 0xE0) lower = 0xA0;
      if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      needed = 3;
      code = lead & 0x07;
      // The same idea for four bytes: F0 needs at least 90 to reach 0x10000, and F4 may go no
      // higher than 8F, which keeps the result within 0x10FFFF.
      if (lead == 0xF0) lower = 0x90;
      if (lead == 0xF4) upper = 0x8F;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool valid = true;
    for (int k = 0; k < needed; ++k, ++j) {
      if (j >= length || bytes[j] < lower || bytes[j] > upper) {
        valid = false;
        break;
      }
      // Each continuation byte adds six bits. For E2 82 AC, code starts at 2, becomes 0x82, then
      // 0x20AC, the euro sign.
      code = (code << 6) | (bytes[j] & 0x3F);
      lower = 0x80;
      upper = 0xBF;
    }
    if (!valid) {
      out.push_back(0xFFFD);
      // Resumes at the byte that broke the sequence, not after it, so it gets decoded in its own
      // right. E2 82 41 gives one U+FFFD for the first two bytes and then the letter A.
      i = j;
      continue;
    }
    if (code >= 0x10000) {
      // Splits a value beyond the BMP into a surrogate pair. For U+1F600 the remainder is 0xF600;
      // its upper bits 0x3D give D83D and its low ten bits 0x200 give DE00.
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i = j;
  }
  return out;
}

bool IsAscii(const char* data, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (static_cast<uint8_t>(data[i]) >= 0x80) return false;
  return true;
}

}  // namespace

void DisposeFinalizedExternalStrings(IsolateImpl* impl) {
  std::vector<String::ExternalStringResourceBase*> resources;
  {
    // Swapping the list out keeps the lock short and lets Dispose run without it, so embedder code
    // that leads to another finalization does not meet a mutex this thread already holds.
    // Resources queued meanwhile wait for the next call.
    std::lock_guard<std::mutex> lock(impl->external_strings_mutex);
    resources.swap(impl->disposed_external_strings);
  }
  for (auto* resource : resources) ExternalStringAccess::Dispose(resource);
}

V8ADAPTER_JSAPI_RESULT JSLinearString* EnsureLinear(
    JSContext* cx, JS::MutableHandleString string) {
  // Flattening happens in place, so the handle stays valid.
  return JS_EnsureLinearString(cx, string);
}

}  // namespace internal

using namespace internal;

// --- Creation ---------------------------------------------------------------------

MaybeLocal<String> String::NewFromUtf8(Isolate* isolate, const char* data, NewStringType type,
                                       int length) {
  IsolateImpl* impl = ImplOf(isolate);
  // A negative length means the data is NUL-terminated; otherwise exactly that many bytes are
  // taken, embedded NULs included.
  size_t size = length < 0 ? std::strlen(data) : static_cast<size_t>(length);
  if (size == 0) return Empty(isolate);
  // Compared in input bytes, before decoding. Decoding does not yield more units than it reads
  // bytes, so a size that passes here cannot exceed the limit afterwards.
  if (size > static_cast<size_t>(kMaxLength)) return MaybeLocal<String>();
  AnyRealmScope realm(impl);
  JSContext* cx = impl->cx;
  // The char-based engine calls take each byte as one Latin-1 character, which agrees with UTF-8
  // only below 0x80. Pure ASCII can therefore skip the decoding copy, while anything else must go
  // through UTF-16.
  if (IsAscii(data, size)) {
    return Made(impl, type == NewStringType::kInternalized ? JS_AtomizeStringN(cx, data, size)
                                                            : JS_NewStringCopyN(cx, data, size));
  }
  std::u16string utf16 = DecodeUtf8Lossy(data, size);
  return Made(impl, type == NewStringType::kInternalized
                        ? JS_AtomizeUCStringN(cx, utf16.data(), utf16.size())
                        : JS_NewUCStringCopyN(cx, utf16.data(), utf16.size()));
}

MaybeLocal<String> String::NewFromOneByte(Isolate* isolate, const uint8_t* data,
                                          NewStringType type, int length) {
  IsolateImpl* impl = ImplOf(isolate);
  size_t size = length < 0 ? std::strlen(reinterpret_cast<const char*>(data))
                           : static_cast<size_t>(length);
  if (size == 0) return Empty(isolate);
  if (size > static_cast<size_t>(kMaxLength)) return MaybeLocal<String>();
  AnyRealmScope realm(impl);
  const char* chars = reinterpret_cast<const char*>(data);
  // No decoding is wanted here: each byte is a code point, so E9 becomes U+00E9, where NewFromUtf8
  // would treat the same byte as the start of a longer sequence.
  return Made(impl, type == NewStringType::kInternalized
                        ? JS_AtomizeStringN(impl->cx, chars, size)
                        : JS_NewStringCopyN(impl->cx, chars, size));
}

MaybeLocal<String> String::NewFromTwoByte(Isolate* isolate, const uint16_t* data,
                                          NewStringType type, int length) {
  IsolateImpl* impl = ImplOf(isolate);
  size_t size = 0;
  if (length < 0) {
    while (data[size] != 0) ++size;
  } else {
    size = static_cast<size_t>(length);
  }
  if (size == 0) return Empty(isolate);
  if (size > static_cast<size_t>(kMaxLength)) return MaybeLocal<String>();
  AnyRealmScope realm(impl);
  const auto* chars = reinterpret_cast<const char16_t*>(data);
  return Made(impl, type == NewStringType::kInternalized
                        ? JS_AtomizeUCStringN(impl->cx, chars, size)
                        : JS_NewUCStringCopyN(impl->cx, chars, size));
}

Local<String> String::Empty(Isolate* isolate) {
  return LocalFromSlot<String>(&ImplOf(isolate)->empty_string_slot);
}

Local<String> String::Concat(Isolate* isolate, Local<String> left, Local<String> right) {
  IsolateImpl* impl = ImplOf(isolate);
  AnyRealmScope realm(impl);
  JSContext* cx = impl->cx;
  // Both operands are rooted because joining allocates and may run a collection. A failed join,
  // such as one over the engine's length limit, gives an empty handle and leaves no exception
  // pending.
  JS::RootedString first(cx, ValueOf(left).toString());
  JS::RootedString second(cx, ValueOf(right).toString());
  JSString* joined = JS_ConcatStrings(cx, first, second);
  if (joined == nullptr) {
    JS_ClearPendingException(cx);
    return Local<String>();
  }
  return NewLocal<String>(impl, JS::StringValue(joined));
}

// Takes over the resource only on success. When the string is too long or the engine cannot create
// it, Dispose is not called and the resource stays with the caller.
MaybeLocal<String> String::NewExternalTwoByte(Isolate* isolate,
                                              ExternalStringResource* resource) {
  IsolateImpl* impl = ImplOf(isolate);
  size_t length = resource->length();
  if (length > static_cast<size_t>(kMaxLength)) return MaybeLocal<String>();
  if (length == 0) {
    // An empty string is shared and has no finalizer of its own, so the resource would never be
    // handed back later; it is released now, and IsExternal on the result is false.
    ExternalStringAccess::Dispose(resource);
    return Empty(isolate);
  }
  AnyRealmScope realm(impl);
  auto* callbacks = new ExternalCallbacks(impl, resource);
  JSString* string = JS_NewExternalString(
      impl->cx, reinterpret_cast<const char16_t*>(resource->data()), length, callbacks);
  if (string == nullptr) {
    // The engine did not adopt the callbacks, so they are deleted directly. Calling finalize
    // instead would also queue the resource, which still belongs to the caller.
    delete callbacks;
    JS_ClearPendingException(impl->cx);
    return MaybeLocal<String>();
  }
  return NewLocal<String>(impl, JS::StringValue(string));
}

MaybeLocal<String> String::NewExternalOneByte(Isolate* isolate,
                                              ExternalOneByteStringResource* resource) {
  // The engine has no one-byte external strings: copy, then release the
  // resource as the string's death would have.
  IsolateImpl* impl = ImplOf(isolate);
  size_t length = resource->length();
  if (length > static_cast<size_t>(kMaxLength)) return MaybeLocal<String>();
  MaybeLocal<String> result;
  if (length == 0) {
    result = Empty(isolate);
  } else {
    AnyRealmScope realm(impl);
    result = Made(impl, JS_NewStringCopyN(impl->cx, resource->data(), length));
  }
  // Release has to follow the copy, which reads from resource->data(). On failure the caller keeps
  // the resource, the same rule as for two-byte strings.
  if (!result.IsEmpty()) ExternalStringAccess::Dispose(resource);
  return result;
}

bool String::IsExternal() const { return AdapterCallbacksOf(ValueOf(this)) != nullptr; }
bool String::IsExternalTwoByte() const { return IsExternal(); }
bool String::IsExternalOneByte() const { return false; }

String::ExternalStringResource* String::GetExternalStringResource() const {
  const ExternalCallbacks* callbacks = AdapterCallbacksOf(ValueOf(this));
  return callbacks != nullptr ? callbacks->resource() : nullptr;
}

const String::ExternalOneByteStringResource* String::GetExternalOneByteStringResource() const {
  return nullptr;
}

String::ExternalStringResourceBase* String::GetExternalStringResourceBase(
    Encoding* encoding_out) const {
  *encoding_out = TWO_BYTE_ENCODING;
  return GetExternalStringResource();
}

// --- Reading ----------------------------------------------------------------------

int String::Length() const { return static_cast<int>(JS_GetStringLength(StringOf(this))); }

// Reports how the engine stores the string, not what it contains: text made by AdoptTwoByte stays
// two-byte even when every character would fit in a byte. ContainsOnlyOneByte scans for that case.
bool String::IsOneByte() const { return JS::StringHasLatin1Chars(StringOf(this)); }

bool String::ContainsOnlyOneByte() const {
  if (IsOneByte()) return true;
  IsolateImpl* impl = current_isolate;
  JS::RootedString string(impl->cx, StringOf(this));
  JSLinearString* linear = EnsureLinear(impl->cx, &string);
  if (linear == nullptr) {
    JS_ClearPendingException(impl->cx);
    return false;
  }
  JS::AutoCheckCannotGC nogc;
  const char16_t* chars = JS::GetTwoByteLinearStringChars(nogc, linear);
  size_t length = JS::GetLinearStringLength(linear);
  for (size_t i = 0; i < length; ++i)
    if (chars[i] > 0xFF) return false;
  return true;
}

size_t String::Utf8LengthV2(Isolate* isolate) const {
  IsolateImpl* impl = ImplOf(isolate);
  JS::RootedString string(impl->cx, StringOf(this));
  JSLinearString* linear = EnsureLinear(impl->cx, &string);
  if (linear == nullptr) {
    JS_ClearPendingException(impl->cx);
    return 0;
  }
  return JS::GetDeflatedUTF8StringLength(linear);
}

int String::Utf8Length(Isolate* isolate) const { return static_cast<int>(Utf8LengthV2(isolate)); }

size_t String::WriteUtf8V2(Isolate* isolate, char* buffer, size_t capacity, int flags,
                           size_t* processed_characters_return) const {
  IsolateImpl* impl = ImplOf(isolate);
  bool terminate = (flags & WriteFlags::kNullTerminate) != 0;
  // Holds one byte back for the terminator, so capacity 4 leaves 3 for text. Writing "€a" then
  // stores the three bytes of the euro sign, reports one character read, and returns 4 because the
  // terminator is counted. With capacity 0 nothing is written, terminator included.
  size_t room = terminate && capacity > 0 ? capacity - 1 : capacity;
  size_t read = 0, written = 0;
  auto result = JS_EncodeStringToUTF8BufferPartial(impl->cx, StringOf(this),
                                                   mozilla::Span<char>(buffer, room));
  if (result.isSome()) {
    read = mozilla::Get<0>(*result);
    written = mozilla::Get<1>(*result);
  }
  if (terminate && capacity > 0) buffer[written++] = '\0';
  if (processed_characters_return != nullptr) *processed_characters_return = read;
  return written;
}

int String::WriteUtf8(Isolate* isolate, char* buffer, int capacity, int* nchars_ref,
                      int options) const {
  // A negative capacity means the caller vouches for a buffer big enough for the whole string plus
  // its terminator.
  size_t room = capacity < 0 ? Utf8LengthV2(isolate) + 1 : static_cast<size_t>(capacity);
  size_t read = 0;
  // Asks for no terminator, because WriteUtf8V2 would give up a byte of text for it. Here text has
  // priority: "abc" with capacity 3 returns 3 without a terminator, and with capacity 4 returns 4
  // including it.
  size_t written = WriteUtf8V2(isolate, buffer, room, WriteFlags::kNone, &read);
  // The terminator goes in only when the whole string fit and room is left.
  if (!(options & NO_NULL_TERMINATION) && read == static_cast<size_t>(Length()) &&
      written < room)
    buffer[written++] = '\0';
  if (nchars_ref != nullptr) *nchars_ref = static_cast<int>(read);
  return static_cast<int>(written);
}

namespace {

// Copies chars [offset, offset + length) of `string` into `out` converted to
// the output unit type (one-byte output keeps the low byte).
template <class Unit>
void CopyChars(IsolateImpl* impl, JSString* raw, size_t offset, size_t length, Unit* out) {
  // The caller guarantees that offset plus length lies within the string. Rooting covers the
  // flattening, which may collect. If flattening fails, `out` is left untouched and the caller is
  // not told.
  JS::RootedString string(impl->cx, raw);
  JSLinearString* linear = EnsureLinear(impl->cx, &string);
  if (linear == nullptr) {
    JS_ClearPendingException(impl->cx);
    return;
  }
  JS::AutoCheckCannotGC nogc;
  if (JS::LinearStringHasLatin1Chars(linear)) {
    const JS::Latin1Char* chars = JS::GetLatin1LinearStringChars(nogc, linear) + offset;
    for (size_t i = 0; i < length; ++i) out[i] = static_cast<Unit>(chars[i]);
  } else {
    const char16_t* chars = JS::GetTwoByteLinearStringChars(nogc, linear) + offset;
    // Narrowing to one byte drops the upper half, so U+20AC is written as AC.
    for (size_t i = 0; i < length; ++i) out[i] = static_cast<Unit>(chars[i]);
  }
}

template <class Unit>
int WriteUnits(IsolateImpl* impl, const String* self, Unit* buffer, int start, int length,
               int options) {
  int total = self->Length();
  if (start < 0 || start > total) return 0;
  // Clamps the range to the string. With "hello", start 1 and length 10, end is 5 and count is 4;
  // since 4 is less than 10, a terminator follows at index 4. With length 4 the buffer is exactly
  // full and gets none. The returned count leaves the terminator out.
  int end = length < 0 ? total : std::min(total, start + length);
  int count = end - start;
  CopyChars(impl, StringOf(self), static_cast<size_t>(start), static_cast<size_t>(count), buffer);
  if (!(options & String::NO_NULL_TERMINATION) && (length < 0 || count < length))
    buffer[count] = 0;
  return count;
}

}  // namespace

int String::Write(Isolate* isolate, uint16_t* buffer, int start, int length, int options) const {
  return WriteUnits(ImplOf(isolate), this, buffer, start, length, options);
}

int String::WriteOneByte(Isolate* isolate, uint8_t* buffer, int start, int length,
                         int options) const {
  return WriteUnits(ImplOf(isolate), this, buffer, start, length, options);
}

void String::WriteV2(Isolate* isolate, uint32_t offset, uint32_t length, uint16_t* buffer,
                     int flags) const {
  // Widened before adding, so where size_t has 64 bits two large 32-bit values cannot wrap round
  // to a small sum. An out-of-range request stops at the check and is not clamped as in Write.
  V8ADAPTER_CHECK(static_cast<size_t>(offset) + length <= static_cast<size_t>(Length()));
  CopyChars(ImplOf(isolate), StringOf(this), offset, length, buffer);
  // Lands one past the copied range, so a caller passing kNullTerminate must provide length + 1
  // units.
  if (flags & WriteFlags::kNullTerminate) buffer[length] = 0;
}

void String::WriteOneByteV2(Isolate* isolate, uint32_t offset, uint32_t length, uint8_t* buffer,
                            int flags) const {
  V8ADAPTER_CHECK(static_cast<size_t>(offset) + length <= static_cast<size_t>(Length()));
  CopyChars(ImplOf(isolate), StringOf(this), offset, length, buffer);
  if (flags & WriteFlags::kNullTerminate) buffer[length] = 0;
}

bool String::StringEquals(Local<String> str) const {
  IsolateImpl* impl = current_isolate;
  int32_t order = 1;
  if (!JS_CompareStrings(impl->cx, StringOf(this), ValueOf(str).toString(), &order)) {
    JS_ClearPendingException(impl->cx);
    return false;
  }
  return order == 0;
}

Local<String> String::InternalizeString(Isolate* isolate) {
  IsolateImpl* impl = ImplOf(isolate);
  AnyRealmScope realm(impl);
  JSContext* cx = impl->cx;
  JS::RootedString string(cx, StringOf(this));
  JS::RootedId id(cx);
  // Atomizing through a property key keeps the characters as they are.
  JSString* atom = nullptr;
  // Index-like text such as "42" becomes an integer id, not a string id. It then takes the
  // fallback below and the original string is returned unchanged.
  if (JS_StringToId(cx, string, &id) && id.isString()) atom = id.toString();
  if (atom == nullptr) {
    JS_ClearPendingException(cx);
    return NewLocal<String>(impl, JS::StringValue(string));
  }
  return NewLocal<String>(impl, JS::StringValue(atom));
}

// --- Copies -------------------------------------------------------------------------

namespace {

// Converts any value to a string in the current context (or the isolate's
// root realm); null when conversion throws.
V8ADAPTER_JSAPI_RESULT JSString* ToJSString(IsolateImpl* impl,
                                            Local<v8::Value> value,
                                            JS::MutableHandleString out) {
  if (value.IsEmpty()) return nullptr;
  const JS::Value& raw = ValueOf(value);
  // Strings need no conversion and so no realm. Other values go through JS::ToString, which can
  // run script or throw, for instance on a symbol; the failure is reported and null tells the
  // caller to stop.
  if (raw.isString()) {
    out.set(raw.toString());
    return out;
  }
  AnyRealmScope realm(impl);
  JSString* string = JS::ToString(impl->cx, HandleOf(value));
  if (string == nullptr) {
    ReportFailure(impl);
    return nullptr;
  }
  out.set(string);
  return out;
}

}  // namespace

String::Utf8Value::Utf8Value(Isolate* isolate, Local<v8::Value> value)
    : str_(nullptr), length_(0) {
  IsolateImpl* impl = ImplOf(isolate);
  JS::RootedString string(impl->cx);
  // A failed conversion leaves str_ null and length_ 0, which is how callers such as ClassNameOf
  // recognise it.
  if (ToJSString(impl, value, &string) == nullptr) return;
  Local<String> local = NewLocal<String>(impl, JS::StringValue(string));
  size_t size = local->Utf8LengthV2(isolate);
  str_ = static_cast<char*>(std::malloc(size + 1));
  size_t written = local->WriteUtf8V2(isolate, str_, size + 1, WriteFlags::kNullTerminate);
  // The written count includes the terminator. For "é", size is 2, the buffer 3 bytes, written 3
  // and length_ 2.
  length_ = static_cast<int>(written - 1);
}

String::Utf8Value::~Utf8Value() { std::free(str_); }

String::Value::Value(Isolate* isolate, Local<v8::Value> value) : str_(nullptr), length_(0) {
  IsolateImpl* impl = ImplOf(isolate);
  JS::RootedString string(impl->cx);
  if (ToJSString(impl, value, &string) == nullptr) return;
  length_ = static_cast<int>(JS_GetStringLength(string));
  str_ = static_cast<uint16_t*>(std::malloc((static_cast<size_t>(length_) + 1) * sizeof(uint16_t)));
  CopyChars(impl, string, 0, static_cast<size_t>(length_), str_);
  str_[length_] = 0;
}

String::Value::~Value() { std::free(str_); }

String::ValueView::ValueView(Isolate* isolate, Local<v8::String> str)
    : data_(nullptr), length_(str->Length()), is_one_byte_(str->IsOneByte()) {
  IsolateImpl* impl = ImplOf(isolate);
  size_t unit = is_one_byte_ ? 1 : 2;
  // The extra unit keeps the request above zero even for an empty string. malloc(0) may return
  // null, which the next check would take for exhaustion.
  data_ = std::malloc((static_cast<size_t>(length_) + 1) * unit);
  // The view has no way to say it failed.
  if (data_ == nullptr) throw std::bad_alloc();
  if (is_one_byte_)
    CopyChars(impl, ValueOf(str).toString(), 0, static_cast<size_t>(length_),
              static_cast<uint8_t*>(data_));
  else
    CopyChars(impl, ValueOf(str).toString(), 0, static_cast<size_t>(length_),
              static_cast<uint16_t*>(data_));
}

String::ValueView::~ValueView() { std::free(data_); }

// --- Characters without copies ----------------------------------------------------

StringCharsView::StringCharsView(Isolate* isolate, Local<String> str) {
  IsolateImpl* impl = ImplOf(isolate);
  JS::RootedString string(impl->cx, ValueOf(str).toString());
  // Flattening (the last allocation) comes first; from here on the view
  // points at the engine's own characters.
  JSLinearString* linear = EnsureLinear(impl->cx, &string);
  if (linear == nullptr) {
    JS_ClearPendingException(impl->cx);
    return;
  }
  JS::AutoCheckCannotGC nogc;
  length_ = JS::GetLinearStringLength(linear);
  is_one_byte_ = JS::LinearStringHasLatin1Chars(linear);
  if (is_one_byte_)
    data_ = JS::GetLatin1LinearStringChars(nogc, linear);
  else
    data_ = JS::GetTwoByteLinearStringChars(nogc, linear);
}

void* StringChars::Allocate(size_t bytes) {
  // Uses the engine's string arena because AdoptOneByte and AdoptTwoByte pass the block to the
  // engine without copying. A zero request becomes one byte, so null can only mean failure.
  return js_arena_malloc(js::StringBufferArena, bytes == 0 ? 1 : bytes);
}

// Callers must go on with the returned pointer, since reallocation may move the block. If it
// fails, the old block is still valid and simply stays larger than needed; a new size of zero also
// leaves it alone.
void* StringChars::Shrink(void* chars, size_t old_bytes, size_t new_bytes) {
  if (new_bytes >= old_bytes || new_bytes == 0) return chars;
  void* shrunk = js_arena_realloc(js::StringBufferArena, chars, new_bytes);
  return shrunk != nullptr ? shrunk : chars;
}

void StringChars::Free(void* chars) { js_free(chars); }

namespace {

// Hands `chars` to `make` (which owns them from then on) for a string the
// engine can hold; an empty or over-long result is freed here.
template <typename Make>
MaybeLocal<String> AdoptChars(Isolate* isolate, void* chars, size_t length,
                              Make make) {
  // Ownership of `chars` ends here on every path: this branch frees them, and otherwise `make`
  // moves them into a unique pointer. The caller must not free them after the call, even when the
  // result is empty.
  if (length == 0 || length > static_cast<size_t>(String::kMaxLength)) {
    js_free(chars);
    return length == 0 ? String::Empty(isolate) : MaybeLocal<String>();
  }
  IsolateImpl* impl = ImplOf(isolate);
  AnyRealmScope realm(impl);
  return Made(impl, make(impl->cx));
}

}  // namespace

MaybeLocal<String> StringChars::AdoptOneByte(Isolate* isolate, void* chars,
                                             size_t length) {
  return AdoptChars(isolate, chars, length, [&](JSContext* cx) {
    // The engine frees the characters itself when it cannot make the string.
    js::UniquePtr<JS::Latin1Char[], JS::FreePolicy> owned(
        static_cast<JS::Latin1Char*>(chars));
    return JS_NewLatin1String(cx, std::move(owned), length);
  });
}

MaybeLocal<String> StringChars::AdoptTwoByte(Isolate* isolate, void* chars,
                                             size_t length) {
  return AdoptChars(isolate, chars, length, [&](JSContext* cx) {
    JS::UniqueTwoByteChars owned(static_cast<char16_t*>(chars));
    // Kept two-byte: narrowing would scan and copy the result once more.
    return JS_NewUCStringDontDeflate(cx, std::move(owned), length);
  });
}

// --- Name -------------------------------------------------------------------------

int Name::GetIdentityHash() {
  IsolateImpl* impl = current_isolate;
  const JS::Value& value = ValueOf(this);
  JS::RootedString string(impl->cx);
  uint32_t seed = 2166136261u;
  if (value.isSymbol()) {
    JS::RootedSymbol symbol(impl->cx, value.toSymbol());
    string = JS::GetSymbolDescription(symbol);
    seed = HashBytes("symbol", 6, seed);
    if (string == nullptr) return static_cast<int>(seed & 0x3fffffff);
  } else {
    string = value.toString();
  }
  JSLinearString* linear = EnsureLinear(impl->cx, &string);
  if (linear == nullptr) {
    JS_ClearPendingException(impl->cx);
    return static_cast<int>(seed & 0x3fffffff);
  }
  JS::AutoCheckCannotGC nogc;
  size_t length = JS::GetLinearStringLength(linear);
  uint32_t hash = seed;
  // Both branches feed whole character values into the same step, so a string hashes alike in
  // Latin-1 and in two-byte storage.
  if (JS::LinearStringHasLatin1Chars(linear)) {
    const JS::Latin1Char* chars = JS::GetLatin1LinearStringChars(nogc, linear);
    for (size_t i = 0; i < length; ++i) hash = (hash ^ chars[i]) * 16777619u;
  } else {
    const char16_t* chars = JS::GetTwoByteLinearStringChars(nogc, linear);
    for (size_t i = 0; i < length; ++i) hash = (hash ^ chars[i]) * 16777619u;
  }
  // Keeps 30 bits, so the int is never negative. The string "a" hashes to 0xE40C292C, which
  // becomes 0x240C292C.
  return static_cast<int>(hash & 0x3fffffff);
}

}  // namespace v8
