// The codec between script strings and bytes in the runtime's eight byte
// encodings, and the conversion of native text (and containers of text)
// into script values.
#ifndef SRC_STRING_BYTES_H_
#define SRC_STRING_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <ranges>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "util.h"
#include "v8.h"

namespace vorn {

// The numbers are stored in script-visible state (the string decoder's
// buffer, the script-side name map): never renumber.
enum encoding {
  ASCII = 0,
  UTF8 = 1,
  BASE64 = 2,
  UCS2 = 3,
  BINARY = 4,
  HEX = 5,
  BUFFER = 6,
  BASE64URL = 7,
  LATIN1 = BINARY,
  UTF16LE = UCS2,
};

class StringBytes {
 public:
  // A quick upper bound of the bytes Write needs; Nothing when the string
  // conversion throws. For base64 the length of the base64 text of L bytes.
  static v8::Maybe<size_t> StorageSize(v8::Isolate* isolate,
                                       v8::Local<v8::Value> val,
                                       enum encoding encoding);
  // The same, exact for UTF8 and BUFFER.
  static v8::Maybe<size_t> Size(v8::Isolate* isolate, v8::Local<v8::Value> val,
                                enum encoding encoding);

  // Writes the string `val` into buf, never more than buflen bytes, and
  // returns the number written. Never fails: bad hex ends the output, bad
  // base64 is skipped, a character that does not fit is left out.
  static size_t Write(v8::Isolate* isolate, char* buf, size_t buflen,
                      v8::Local<v8::Value> val, enum encoding encoding);
  static size_t WriteUCS2(v8::Isolate* isolate, char* buf, size_t buflen,
                          v8::Local<v8::String> str);

  // A string (a Buffer for BUFFER) from bytes; empty with an exception
  // pending when the result is too large for the engine.
  static v8::MaybeLocal<v8::Value> Encode(v8::Isolate* isolate, const char* buf,
                                          size_t buflen,
                                          enum encoding encoding);
  // A string from UTF-16 code units.
  static v8::MaybeLocal<v8::Value> Encode(v8::Isolate* isolate,
                                          const uint16_t* buf, size_t buflen);
  // A NUL-terminated text.
  static v8::MaybeLocal<v8::Value> Encode(v8::Isolate* isolate, const char* buf,
                                          enum encoding encoding);
  // Bytes the caller knows to be valid UTF-8.
  static v8::MaybeLocal<v8::Value> EncodeValidUtf8(v8::Isolate* isolate,
                                                   const char* buf,
                                                   size_t buflen);
};

// Throws ERR_STRING_TOO_LONG with the engine's maximum string length.
void ThrowErrStringTooLong(v8::Isolate* isolate);

// ---------------------------------------------------------------------------
// ToV8Value: native text and containers of text as script values.

v8::MaybeLocal<v8::Value> ToV8Value(v8::Local<v8::Context> context,
                                    std::string_view text,
                                    v8::Isolate* isolate = nullptr);

template <typename Number>
requires std::is_arithmetic_v<Number> v8::MaybeLocal<v8::Value> ToV8Value(
    v8::Local<v8::Context> context, Number number,
    v8::Isolate* isolate = nullptr) {
  if (isolate == nullptr) isolate = v8::Isolate::GetCurrent();
  if constexpr (std::is_integral_v<Number> && std::is_unsigned_v<Number> &&
                sizeof(Number) <= sizeof(uint32_t)) {
    return v8::Integer::NewFromUnsigned(isolate, static_cast<uint32_t>(number));
  } else if constexpr (std::is_integral_v<Number> &&
                       sizeof(Number) <= sizeof(int32_t)) {
    return v8::Integer::New(isolate, static_cast<int32_t>(number));
  } else {
    return v8::Number::New(isolate, static_cast<double>(number));
  }
}

namespace string_bytes_internal {
template <typename T>
struct IsSet : std::false_type {};
template <typename T, typename C, typename A>
struct IsSet<std::set<T, C, A>> : std::true_type {};
template <typename T>
struct IsUnorderedMap : std::false_type {};
template <typename K, typename V, typename H, typename E, typename A>
struct IsUnorderedMap<std::unordered_map<K, V, H, E, A>> : std::true_type {};
}  // namespace string_bytes_internal

// A std::vector, or a range view such as the keys of a std::map: an array.
template <typename Range>
requires(std::ranges::input_range<Range> &&
         !std::is_convertible_v<const Range&, std::string_view> &&
         !string_bytes_internal::IsSet<Range>::value &&
         !string_bytes_internal::IsUnorderedMap<Range>::value)
    v8::MaybeLocal<v8::Value> ToV8Value(v8::Local<v8::Context> context,
                                        const Range& range,
                                        v8::Isolate* isolate = nullptr) {
  if (isolate == nullptr) isolate = v8::Isolate::GetCurrent();
  v8::EscapableHandleScope handle_scope(isolate);
  size_t count = 0;
  for (auto it = std::ranges::begin(range); it != std::ranges::end(range);
       ++it) {
    count++;
  }
  MaybeStackBuffer<v8::Local<v8::Value>, 128> elements(count);
  size_t index = 0;
  for (const auto& item : range) {
    if (!ToV8Value(context, item, isolate).ToLocal(&elements[index]))
      return v8::MaybeLocal<v8::Value>();
    index++;
  }
  return handle_scope.Escape(
      v8::Array::New(isolate, elements.out(), elements.length()));
}

// A std::set: a script Set.
template <typename T, typename C, typename A>
v8::MaybeLocal<v8::Value> ToV8Value(v8::Local<v8::Context> context,
                                    const std::set<T, C, A>& set,
                                    v8::Isolate* isolate = nullptr) {
  if (isolate == nullptr) isolate = v8::Isolate::GetCurrent();
  v8::EscapableHandleScope handle_scope(isolate);
  v8::Local<v8::Set> result = v8::Set::New(isolate);
  for (const auto& item : set) {
    v8::Local<v8::Value> value;
    if (!ToV8Value(context, item, isolate).ToLocal(&value) ||
        result->Add(context, value).IsEmpty()) {
      return v8::MaybeLocal<v8::Value>();
    }
  }
  return handle_scope.Escape(result);
}

// A std::unordered_map (of strings to vectors of strings): a script Map.
template <typename K, typename V, typename H, typename E, typename A>
v8::MaybeLocal<v8::Value> ToV8Value(
    v8::Local<v8::Context> context,
    const std::unordered_map<K, V, H, E, A>& map,
    v8::Isolate* isolate = nullptr) {
  if (isolate == nullptr) isolate = v8::Isolate::GetCurrent();
  v8::EscapableHandleScope handle_scope(isolate);
  v8::Local<v8::Map> result = v8::Map::New(isolate);
  for (const auto& [key, value] : map) {
    v8::Local<v8::Value> js_key;
    v8::Local<v8::Value> js_value;
    if (!ToV8Value(context, key, isolate).ToLocal(&js_key) ||
        !ToV8Value(context, value, isolate).ToLocal(&js_value) ||
        result->Set(context, js_key, js_value).IsEmpty()) {
      return v8::MaybeLocal<v8::Value>();
    }
  }
  return handle_scope.Escape(result);
}

}  // namespace vorn

#endif  // SRC_STRING_BYTES_H_
