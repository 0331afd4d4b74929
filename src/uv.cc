// The "uv" binding: names and messages of libuv error codes.
#include <uv.h>

#include "env-inl.h"
#include "util.h"
#include "uv_errors.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_process_events.h"

#include <unordered_set>

namespace vorn {

namespace uv {

using v8::Array;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Map;
using v8::Object;
using v8::PropertyAttribute;
using v8::String;
using v8::Value;

namespace {

// Scripts can reach these through process.binding: anything but a 32-bit
// integer is refused with a coded error rather than read as garbage.
bool CodeArgument(const FunctionCallbackInfo<Value>& args, int* code) {
  // With no argument, args[0] reads as undefined and is refused as well. On false an exception is
  // pending and *code is unset, so callers return at once.
  if (!args[0]->IsInt32()) {
    THROW_ERR_INVALID_ARG_TYPE(args.GetIsolate(),
                               "The \"err\" argument must be an integer");
    return false;
  }
  *code = args[0].As<v8::Int32>()->Value();
  return true;
}

// Reads text as Latin-1 up to its NUL, which suits the ASCII names and messages here;
// ToLocalChecked ends the process if the string cannot be made.
Local<String> OneByte(Isolate* isolate, const char* text) {
  return String::NewFromOneByte(isolate,
                                reinterpret_cast<const uint8_t*>(text))
      .ToLocalChecked();
}

}  // namespace

namespace {
// Environments (of this thread) that have had their DEP0119.
thread_local std::unordered_set<Environment*> errname_warned;
}  // namespace

void ErrName(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  // The insert comes last in the test, so an environment without pending deprecation is neither
  // recorded nor given a cleanup hook. `second` is true only on the first insert, which limits the
  // warning to one per environment.
  if (env != nullptr && env->options()->pending_deprecation &&
      errname_warned.insert(env).second) {
    // The set is keyed by address: without this erase, a later environment allocated at the same
    // address would count as already warned.
    env->AddCleanupHook(
        [](void* arg) { errname_warned.erase(static_cast<Environment*>(arg)); },
        env);
    // Nothing means an exception is pending, so the call returns without a result; the environment
    // stays in the set and is not warned again.
    if (ProcessEmitDeprecationWarning(
            env,
            "Directly calling process.binding('uv').errname(<val>) is being "
            "deprecated. Please make sure to use util.getSystemErrorName() "
            "instead.",
            "DEP0119")
            .IsNothing())
      return;
  }
  int code;
  if (!CodeArgument(args, &code)) return;
  args.GetReturnValue().Set(
      OneByte(args.GetIsolate(), ErrorName(code).c_str()));
}

void GetErrMessage(const FunctionCallbackInfo<Value>& args) {
  int code;
  if (!CodeArgument(args, &code)) return;
  args.GetReturnValue().Set(
      OneByte(args.GetIsolate(), ErrorMessage(code).c_str()));
}

void GetErrMap(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  Local<Context> context = isolate->GetCurrentContext();
  // Each call builds a fresh map from code to [name, message], such as -2 to ["ENOENT", "no such
  // file or directory"] on Linux.
  Local<Map> map = Map::New(isolate);
  for (const per_process::UVError& error : per_process::uv_errors_map) {
    Local<Value> pair[] = {OneByte(isolate, error.name),
                           OneByte(isolate, error.message)};
    // An empty result from Set means a pending exception; the half-filled map is then dropped.
    if (map->Set(context, Integer::New(isolate, error.value),
                 Array::New(isolate, pair, 2))
            .IsEmpty()) {
      return;
    }
  }
  args.GetReturnValue().Set(map);
}

void Initialize(Local<Object> target, Local<Value> /*unused*/,
                Local<Context> context, void* /*priv*/) {
  Isolate* isolate = context->GetIsolate();
  SetConstructorFunction(context, target, "errname",
                         NewFunctionTemplate(isolate, ErrName),
                         SetConstructorFunctionFlag::kSetClassName);
  // Read-only and undeletable, so scripts cannot change the codes; the properties stay enumerable.
  const auto attributes =
      static_cast<PropertyAttribute>(v8::ReadOnly | v8::DontDelete);
  for (const per_process::UVError& error : per_process::uv_errors_map) {
    std::string name = std::string("UV_") + error.name;
    target
        ->DefineOwnProperty(context, OneByte(isolate, name.c_str()),
                            Integer::New(isolate, error.value), attributes)
        .Check();
  }
  SetMethod(context, target, "getErrorMap", GetErrMap);
  SetMethod(context, target, "getErrorMessage", GetErrMessage);
}

// Has to list the same callbacks that Initialize installs; one added there needs a line here too.
void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(ErrName);
  registry->Register(GetErrMap);
  registry->Register(GetErrMessage);
}

}  // namespace uv

VORN_BINDING_CONTEXT_AWARE_INTERNAL(uv, uv::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(uv, uv::RegisterExternalReferences)

}  // namespace vorn
