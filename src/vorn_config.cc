// The "config" binding: what this executable was built with, so the
// built-in scripts can take the "not available" path for what is missing.
#include <algorithm>
#include <string>
#include <vector>

#include "env-inl.h"
#include "util.h"
#include "vorn_binding.h"

namespace vorn {
namespace config {

using v8::Context;
using v8::FunctionCallbackInfo;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::String;
using v8::Value;

namespace {

// A feature counts as built in once its binding is part of the executable;
// until then the scripts must not reach for it.
bool HasBinding(const std::vector<std::string>& names, const char* name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

void GetDefaultLocale(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  std::string locale = isolate->GetDefaultLocale();
  Local<String> result;
  if (String::NewFromUtf8(isolate, locale.data(), v8::NewStringType::kNormal,
                          static_cast<int>(locale.size()))
          .ToLocal(&result)) {
    args.GetReturnValue().Set(result);
  }
}

void DefineConstant(Local<Context> context, Local<Object> target,
                    const char* name, Local<Value> value) {
  // Read-only, yet still deletable and enumerable.
  target
      ->DefineOwnProperty(context, OneByteString(context->GetIsolate(), name),
                          value, v8::ReadOnly)
      .Check();
}

}  // namespace

void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  Isolate* isolate = context->GetIsolate();
  const std::vector<std::string> bindings =
      binding::RegisteredInternalBindingNames();
  const bool has_openssl = HasBinding(bindings, "crypto");

#ifdef NDEBUG
  const bool is_debug_build = false;
#else
  const bool is_debug_build = true;
#endif
#ifdef OPENSSL_IS_BORINGSSL
  const bool is_boringssl = true;
#else
  const bool is_boringssl = false;
#endif

  auto boolean = [&](bool value) -> Local<Value> {
    return v8::Boolean::New(isolate, value);
  };
  DefineConstant(context, target, "isDebugBuild", boolean(is_debug_build));
  DefineConstant(context, target, "openSSLIsBoringSSL", boolean(is_boringssl));
  DefineConstant(context, target, "hasOpenSSL", boolean(has_openssl));
  // FIPS-capable crypto comes with OpenSSL 3 when crypto is built in.
  DefineConstant(context, target, "fipsMode", boolean(has_openssl));
  DefineConstant(context, target, "hasIntl",
                 boolean(HasBinding(bindings, "icu")));
  DefineConstant(context, target, "hasTracing",
                 boolean(HasBinding(bindings, "trace_events")));
  DefineConstant(context, target, "hasVornOptions", boolean(true));
  DefineConstant(context, target, "hasInspector",
                 boolean(HasBinding(bindings, "inspector")));
  DefineConstant(context, target, "noBrowserGlobals", boolean(false));
  DefineConstant(context, target, "bits",
                 v8::Number::New(isolate, sizeof(void*) * 8));

  SetMethodNoSideEffect(context, target, "getDefaultLocale", GetDefaultLocale);
}

}  // namespace config

VORN_BINDING_CONTEXT_AWARE_INTERNAL(config, config::Initialize)

}  // namespace vorn
