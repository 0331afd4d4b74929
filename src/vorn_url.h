// The "url" binding: parsing, setters, formatting and file-path
// conversion for the script URL classes, plus native helpers for other
// native code.
#ifndef SRC_VORN_URL_H_
#define SRC_VORN_URL_H_

#include <optional>
#include <string>
#include <string_view>

#include "aliased_buffer.h"
#include "base_object.h"
#include "url_parser.h"
#include "v8.h"
#include "vorn_realm.h"

namespace vorn {

class Environment;
class ExternalReferenceRegistry;

namespace url {

enum class OS { kWindows = 0, kPosix = 1 };

// Escapes a path for the "file://" URL text it is appended to.
std::string EncodePathChars(std::string_view input, OS os);

// The file URL of an absolute path (UTF-8).
std::string FromFilePath(std::string_view path);
// The path of a file URL; empty after throwing a coded error.
std::optional<std::string> FileURLToPath(Environment* env, const Url& url);
// Throws ERR_INVALID_URL with "input" and, when given, "base".
void ThrowInvalidURL(Environment* env, std::string_view input,
                     std::optional<std::string> base);
void ThrowInvalidURL(v8::Isolate* isolate, std::string_view input,
                     std::optional<std::string> base);

class BindingData final : public BaseObject {
 public:
  static constexpr BindingDataType binding_type =
      BindingDataType::url_binding_data;

  BindingData(Realm* realm, v8::Local<v8::Object> object);

  static void Parse(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void CanParse(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Update(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Format(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetOrigin(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void DomainToASCII(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void DomainToUnicode(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void PathToFileURL(const v8::FunctionCallbackInfo<v8::Value>& args);

  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);
  static void CreatePerContextProperties(v8::Local<v8::Object> target,
                                         v8::Local<v8::Value> unused,
                                         v8::Local<v8::Context> context,
                                         void* priv);

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(BindingData)
  SET_SELF_SIZE(BindingData)

 private:
  void UpdateComponents(const UrlComponents& components, SchemeType type);

  AliasedUint32Array url_components_buffer_;
};

}  // namespace url
}  // namespace vorn

#endif  // SRC_VORN_URL_H_
