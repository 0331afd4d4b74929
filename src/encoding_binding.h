// The "encoding_binding" binding: UTF-8 encoding into new or given byte
// arrays, the UTF-8 decoder's fast path and domain-name conversion.
#ifndef SRC_ENCODING_BINDING_H_
#define SRC_ENCODING_BINDING_H_

#include <cstddef>
#include <cstdint>

#include "aliased_buffer.h"
#include "base_object.h"
#include "v8.h"
#include "vorn_realm.h"

namespace vorn {

class ExternalReferenceRegistry;

namespace encoding_binding {

// How much of a string's UTF-8 form fits a destination of `capacity`
// bytes, in whole code points: `read` UTF-16 units give `written` bytes.
// Lone surrogates count as U+FFFD (three bytes).
struct FitResult {
  size_t read;
  size_t written;
};
FitResult FitUtf16(const uint16_t* units, size_t length, size_t capacity);
FitResult FitLatin1(const uint8_t* chars, size_t length, size_t capacity);

class BindingData final : public BaseObject {
 public:
  static constexpr BindingDataType binding_type =
      BindingDataType::encoding_binding_data;

  BindingData(Realm* realm, v8::Local<v8::Object> object);

  static void EncodeInto(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void EncodeUtf8String(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void DecodeUTF8(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void ToASCII(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void ToUnicode(const v8::FunctionCallbackInfo<v8::Value>& args);

  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);
  static void CreatePerContextProperties(v8::Local<v8::Object> target,
                                         v8::Local<v8::Value> unused,
                                         v8::Local<v8::Context> context,
                                         void* priv);

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(BindingData)
  SET_SELF_SIZE(BindingData)

 private:
  AliasedUint32Array encode_into_results_buffer_;
};

}  // namespace encoding_binding
}  // namespace vorn

#endif  // SRC_ENCODING_BINDING_H_
