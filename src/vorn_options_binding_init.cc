// The internal binding "options": its seven methods and two constant objects.
// Each method refuses to answer before the calling environment's bootstrap
// is done, and reads the process-wide options under their mutex.

#include <mutex>
#include <optional>

#include "env-inl.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_options.h"
#include "vorn_options_binding.h"
#include "vorn_realm.h"

namespace vorn::options_parser {

using v8::Context;
using v8::FunctionCallbackInfo;
using v8::Local;
using v8::Object;
using v8::Value;

namespace {

// Throws when bootstrap has not finished. The caller carries on: what it
// builds is dropped because the exception is pending.
void CheckBootstrapped(Environment* env) {
  if (!env->principal_realm()->has_run_bootstrapping_code()) {
    THROW_ERR_OPTIONS_BEFORE_BOOTSTRAPPING(env);
  }
}

// The result handle is declared outside the inner block, so the option sets are restored and the
// mutex is released before the return value is set. If building fails, the early return leaves the
// return value unset, which script sees as undefined.
void GetCLIOptionsValuesCallback(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CheckBootstrapped(env);
  // The three methods that hand out option values in full, by name or as flags set this mark; the
  // other four do not. It is set before the work starts, so it stays set even if the call then
  // fails.
  env->set_has_serialized_options(true);
  Local<Object> result;
  {
    std::lock_guard<std::mutex> lock(per_process::cli_options_mutex);
    // The scope must come after the lock. Locals are destroyed in reverse order, so the original
    // option pointers are back in place before another thread can take the mutex.
    IterateCLIOptionsScope scope(env);
    if (!GetCLIOptionsValues(env->context(), per_process::cli_options.get(),
                             scope.original_per_env()
                                 .abort_on_uncaught_exception)
             .ToLocal(&result))
      return;
  }
  args.GetReturnValue().Set(result);
}

// One value by name: a start asks for a few dozen of the several hundred.
void GetCLIOptionValueCallback(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CheckBootstrapped(env);
  env->set_has_serialized_options(true);
  // The name is not coerced: a call without arguments, or with a number, returns undefined without
  // taking the mutex.
  if (args.Length() < 1 || !args[0]->IsString()) return;
  v8::String::Utf8Value name(env->isolate(), args[0]);
  Local<Value> result;
  {
    // The converted name is declared before this block because the string_view passed below points
    // into its buffer. Its length is passed along, so a name with an embedded NUL is compared
    // whole and does not match a shorter option name.
    std::lock_guard<std::mutex> lock(per_process::cli_options_mutex);
    IterateCLIOptionsScope scope(env);
    if (!GetCLIOptionValue(env->context(),
                           std::string_view(*name, name.length()),
                           per_process::cli_options.get(),
                           scope.original_per_env().abort_on_uncaught_exception)
             .ToLocal(&result))
      return;
  }
  args.GetReturnValue().Set(result);
}

void GetCLIOptionsInfoCallback(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CheckBootstrapped(env);
  // Both maps in the result, options and aliases, get this object as their prototype.
  Local<Object> map_prototype =
      env->principal_realm()->primordials_safe_map_prototype_object();
  Local<Object> result;
  {
    std::lock_guard<std::mutex> lock(per_process::cli_options_mutex);
    IterateCLIOptionsScope scope(env);
    if (!GetCLIOptionsInfo(env->context(), map_prototype).ToLocal(&result))
      return;
  }
  args.GetReturnValue().Set(result);
}

void GetOptionsAsFlagsCallback(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CheckBootstrapped(env);
  env->set_has_serialized_options(true);
  v8::Local<v8::Array> result;
  {
    std::lock_guard<std::mutex> lock(per_process::cli_options_mutex);
    // With the environment's option sets swapped in, the flags describe the calling environment's
    // settings rather than whatever the process-wide options held before.
    IterateCLIOptionsScope scope(env);
    if (!GetOptionsAsFlagsArray(env->context(), per_process::cli_options.get())
             .ToLocal(&result))
      return;
  }
  args.GetReturnValue().Set(result);
}

void GetEmbedderOptionsCallback(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CheckBootstrapped(env);
  const uint64_t flags = env->flags();
  Local<Object> result;
  // No mutex or scope here, since everything is read from the environment itself and not through
  // per_process::cli_options. Global search paths are reported as off if either source says so:
  // with no_global_search_paths() false and the global_search_paths option false,
  // noGlobalSearchPaths is still true.
  if (!GetEmbedderOptionsObject(
           env->context(),
           (flags & EnvironmentFlag::kNoRegisterESMLoader) != 0,
           env->no_global_search_paths() ||
               !env->options()->global_search_paths,
           env->no_browser_globals(),
           // Environments take no embedder preload callback.
           false)
           .ToLocal(&result))
    return;
  args.GetReturnValue().Set(result);
}

void GetEnvOptionsInputTypeCallback(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CheckBootstrapped(env);
  Local<Object> result;
  {
    // Only the lock is taken, without an IterateCLIOptionsScope: the result is built from option
    // names, types and help texts, so no environment's values have to be swapped in.
    std::lock_guard<std::mutex> lock(per_process::cli_options_mutex);
    if (!GetEnvOptionsInputType(env->context()).ToLocal(&result)) return;
  }
  args.GetReturnValue().Set(result);
}

void GetNamespaceOptionsInputTypeCallback(
    const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CheckBootstrapped(env);
  v8::Local<v8::Map> result;
  {
    // As for the environment options above, this describes options and reads no values, so the
    // lock is enough.
    std::lock_guard<std::mutex> lock(per_process::cli_options_mutex);
    if (!GetNamespaceOptionsInputType(env->context()).ToLocal(&result)) return;
  }
  args.GetReturnValue().Set(result);
}

}  // namespace

// Installs the methods first and the constants after them. If either constants object cannot be
// made, it returns early and the target keeps its methods but has neither "envSettings" nor
// "types".
void Initialize(Local<Object> target, Local<Value> /*unused*/,
                Local<Context> context, void* /*priv*/) {
  v8::Isolate* isolate = context->GetIsolate();
  SetMethodNoSideEffect(context, target, "getCLIOptionsValues",
                        GetCLIOptionsValuesCallback);
  SetMethodNoSideEffect(context, target, "getCLIOptionValue",
                        GetCLIOptionValueCallback);
  SetMethodNoSideEffect(context, target, "getCLIOptionsInfo",
                        GetCLIOptionsInfoCallback);
  SetMethodNoSideEffect(context, target, "getOptionsAsFlags",
                        GetOptionsAsFlagsCallback);
  SetMethodNoSideEffect(context, target, "getEmbedderOptions",
                        GetEmbedderOptionsCallback);
  SetMethodNoSideEffect(context, target, "getEnvOptionsInputType",
                        GetEnvOptionsInputTypeCallback);
  SetMethodNoSideEffect(context, target, "getNamespaceOptionsInputType",
                        GetNamespaceOptionsInputTypeCallback);
  Local<Object> env_settings;
  Local<Object> types;
  if (!CreateEnvSettingsObject(context).ToLocal(&env_settings) ||
      !CreateTypesObject(context).ToLocal(&types))
    return;
  // Check() ends the process if the property cannot be set, so from here on a failure is fatal and
  // not reported to script.
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "envSettings"),
            env_settings)
      .Check();
  target->Set(context, FIXED_ONE_BYTE_STRING(isolate, "types"), types).Check();
}

// Lists the same seven callbacks that Initialize installs, and the two lists must be kept in step.
// V8 can write a native callback into a startup snapshot only if its address is among the
// registered external references.
void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(GetCLIOptionsValuesCallback);
  registry->Register(GetCLIOptionValueCallback);
  registry->Register(GetCLIOptionsInfoCallback);
  registry->Register(GetOptionsAsFlagsCallback);
  registry->Register(GetEmbedderOptionsCallback);
  registry->Register(GetEnvOptionsInputTypeCallback);
  registry->Register(GetNamespaceOptionsInputTypeCallback);
}

}  // namespace vorn::options_parser

namespace vorn {
// Both macros must be given the same binding name, so that the initializer and the external
// references belong to one binding.
VORN_BINDING_CONTEXT_AWARE_INTERNAL(options, options_parser::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(options, options_parser::RegisterExternalReferences)
}  // namespace vorn
