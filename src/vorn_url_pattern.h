// The url_pattern binding: the URLPattern class, on the native pattern
// core of src/url_pattern/. Components with a user-written regexp group
// match through the engine's RegExp; all others through the core's own
// linear-time matcher.
#ifndef SRC_VORN_URL_PATTERN_H_
#define SRC_VORN_URL_PATTERN_H_

#include <array>
#include <optional>
#include <string>

#include "base_object.h"
#include "url_pattern/url_pattern.h"
#include "v8.h"

namespace vorn {

class Environment;
class ExternalReferenceRegistry;

namespace url_pattern {

// The binding's per-context initialiser: builds the class in `context`.
void Initialize(v8::Local<v8::Object> target, v8::Local<v8::Value> unused,
                v8::Local<v8::Context> context, void* priv);

class URLPattern : public BaseObject {
 public:
  URLPattern(Environment* env, v8::Local<v8::Object> object,
             Pattern&& pattern);
  ~URLPattern() override;

  static void Initialize(v8::Local<v8::Object> target,
                         v8::Local<v8::Value> unused,
                         v8::Local<v8::Context> context, void* priv);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Protocol(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Username(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Password(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Hostname(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Port(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Pathname(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Search(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Hash(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void HasRegexpGroups(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Exec(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Test(const v8::FunctionCallbackInfo<v8::Value>& args);

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(URLPattern)
  SET_SELF_SIZE(URLPattern)

 private:
  template <size_t index>
  static void ComponentGetter(const v8::FunctionCallbackInfo<v8::Value>& args);

  Pattern pattern_;
  std::array<v8::Global<v8::Value>, kComponentCount> cached_;
};

}  // namespace url_pattern
}  // namespace vorn

#endif  // SRC_VORN_URL_PATTERN_H_
