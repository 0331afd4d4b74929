// Encoding names and the byte/string conversions offered to embedders.
#include <strings.h>

#include <cctype>

#include "util.h"
#include "vorn.h"

namespace vorn {

// Maps encoding names to enum values and forwards conversions between bytes and JavaScript values
// to StringBytes. The ParseEncoding overloads narrow step by step, from a numeric id or a script
// value to a C string, and fall back to the caller's default for what they do not recognise. The
// Try form of encoding returns a possibly empty result, while the plain form ends the process on
// failure.
bool StringEqualNoCase(const char* a, const char* b) {
  while (std::tolower(static_cast<unsigned char>(*a)) ==
         std::tolower(static_cast<unsigned char>(*b))) {
    if (*a == '\0') return true;
    a++;
    b++;
  }
  return false;
}

enum encoding ParseEncoding(const char* encoding,
                            enum encoding default_encoding) {
  // The common lower-case spellings first, by plain comparison.
  struct Name {
    const char* text;
    enum encoding value;
  };
  static const Name names[] = {
      {"utf8", UTF8},     {"utf-8", UTF8},       {"ucs2", UCS2},
      {"ucs-2", UCS2},    {"utf16le", UCS2},     {"utf-16le", UCS2},
      {"latin1", LATIN1}, {"binary", LATIN1},    {"buffer", BUFFER},
      {"hex", HEX},       {"base64", BASE64},    {"base64url", BASE64URL},
      {"ascii", ASCII}};
  // The names begin with one of these five letters, so other input, the empty string included,
  // leaves before any comparison. It also makes encoding + 1 below a valid string.
  switch (encoding[0]) {
    case 'a': case 'A': case 'b': case 'B': case 'h': case 'H':
    case 'l': case 'L': case 'u': case 'U':
      break;
    default:
      return default_encoding;
  }
  // Only the first letter is matched without regard to case here: "Utf8" is found in this pass,
  // while "UTF-8" fails on its tail and is left to the slower pass below.
  for (const Name& name : names) {
    if (std::strcmp(encoding + 1, name.text + 1) == 0 &&
        std::tolower(static_cast<unsigned char>(encoding[0])) == name.text[0])
      return name.value;
  }
  for (const Name& name : names) {
    if (StringEqualNoCase(encoding, name.text)) return name.value;
  }
  return default_encoding;
}

enum encoding ParseEncoding(v8::Isolate* isolate,
                            v8::Local<v8::Value> encoding_v,
                            enum encoding default_encoding) {
  CHECK(!encoding_v.IsEmpty());
  if (!encoding_v->IsString()) return default_encoding;
  Utf8Value encoding(isolate, encoding_v);
  return ParseEncoding(*encoding, default_encoding);
}

// A numeric id wins, and the name is then not looked at; the name is parsed only when the id is
// not an unsigned integer.
enum encoding ParseEncoding(v8::Isolate* isolate,
                            v8::Local<v8::Value> encoding_v,
                            v8::Local<v8::Value> encoding_id,
                            enum encoding default_encoding) {
  if (encoding_id->IsUint32())
    return static_cast<enum encoding>(encoding_id.As<v8::Uint32>()->Value());
  return ParseEncoding(isolate, encoding_v, default_encoding);
}

v8::MaybeLocal<v8::Value> TryEncode(v8::Isolate* isolate, const char* buf,
                                    size_t len, enum encoding encoding) {
  // Two-byte text has to come through the uint16_t overload, which carries its element type.
  CHECK_NE(encoding, UCS2);
  return StringBytes::Encode(isolate, buf, len, encoding);
}

v8::MaybeLocal<v8::Value> TryEncode(v8::Isolate* isolate, const uint16_t* buf,
                                    size_t len) {
  return StringBytes::Encode(isolate, buf, len);
}

v8::Local<v8::Value> Encode(v8::Isolate* isolate, const char* buf, size_t len,
                            enum encoding encoding) {
  CHECK_NE(encoding, UCS2);
  // Keeps a script exception from reaching the caller, but ToLocalChecked still ends the process
  // if no value was produced.
  v8::TryCatch try_catch(isolate);
  return StringBytes::Encode(isolate, buf, len, encoding).ToLocalChecked();
}

v8::Local<v8::Value> Encode(v8::Isolate* isolate, const uint16_t* buf,
                            size_t len) {
  v8::TryCatch try_catch(isolate);
  return StringBytes::Encode(isolate, buf, len).ToLocalChecked();
}

// Gives the size StringBytes reports for val in this encoding, or -1 if it cannot be determined,
// which keeps failure distinct from a size of 0.
ssize_t DecodeBytes(v8::Isolate* isolate, v8::Local<v8::Value> val,
                    enum encoding encoding) {
  v8::HandleScope scope(isolate);
  return StringBytes::Size(isolate, val, encoding).FromMaybe(-1);
}

ssize_t DecodeWrite(v8::Isolate* isolate, char* buf, size_t buflen,
                    v8::Local<v8::Value> val, enum encoding encoding) {
  return StringBytes::Write(isolate, buf, buflen, val, encoding);
}

}  // namespace vorn
