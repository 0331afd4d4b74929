// The `contextify` binding: CommonJS wrapper compilation, the ES module
// syntax probe, compiled scripts (vm.Script) and compiled functions.
#ifndef SRC_VORN_CONTEXTIFY_H_
#define SRC_VORN_CONTEXTIFY_H_

#include <string_view>

#include "base_object.h"
#include "memory_tracker_wrappers.h"
#include "v8.h"

namespace vorn {

class Environment;
class IsolateData;
class Realm;

namespace contextify {

// The syntax-error texts of the engine that decide whether a failed
// CommonJS compile is retried as an ES module. Each is matched as a plain
// substring of the compile error's message.
struct RetryTables {
  // Any one of these: the text is an ES module, no trial compile needed.
  static const std::string_view kEsmSyntaxErrors[];
  static const size_t kEsmSyntaxErrorCount;
  // Errors only the CommonJS wrapper causes, plus generic texts: any one
  // makes the text a candidate for a trial ES module compile.
  static const std::string_view kCandidateErrors[];
  static const size_t kCandidateErrorCount;
};

enum class RetryVerdict { kNo, kEsmSyntax, kTryAsModule };
// The table lookup alone, without the trial compile.
RetryVerdict ClassifySyntaxError(std::string_view message);

v8::MaybeLocal<v8::Function> CompileFunctionForCJSLoader(
    Environment* env, v8::Local<v8::Context> context, v8::Local<v8::String> code,
    v8::Local<v8::String> filename, bool* cache_rejected_out, bool is_cjs_scope,
    v8::ScriptCompiler::CachedData* cached_data,
    v8::Local<v8::Symbol> host_defined_option_symbol);

bool ShouldRetryAsESM(Realm* realm, v8::Local<v8::String> message,
                      v8::Local<v8::String> code,
                      v8::Local<v8::String> resource_name);

// The native side of vm.Script: one compiled, context-free script. The
// collector frees it together with its script object.
class ContextifyScript : public CppgcMixin {
 public:
  // Wraps `object` and lists it in `realm`.
  ContextifyScript(Realm* realm, v8::Local<v8::Object> object);

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void RunInContext(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void CreateCachedData(const v8::FunctionCallbackInfo<v8::Value>& args);
  static bool InstanceOf(Environment* env, v8::Local<v8::Value> value);

  v8::Local<v8::UnboundScript> unbound_script() const;
  void set_unbound_script(v8::Local<v8::UnboundScript> script);

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(ContextifyScript)
  SET_SELF_SIZE(ContextifyScript)

 private:
  ~ContextifyScript() override;

  v8::Global<v8::UnboundScript> script_;
};

void CreatePerIsolateProperties(IsolateData* isolate_data,
                                v8::Local<v8::ObjectTemplate> target);
void CreatePerContextProperties(v8::Local<v8::Object> target,
                                v8::Local<v8::Value> unused,
                                v8::Local<v8::Context> context, void* priv);

}  // namespace contextify
}  // namespace vorn

#endif  // SRC_VORN_CONTEXTIFY_H_
