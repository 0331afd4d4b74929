// The "wasm_web_api" binding. The script layer registers here the function
// that reads a streamed WebAssembly source. The engine adapter offers no
// streaming-compilation hook, so the engine never starts such a
// compilation and the stored function is not called; the streaming object
// that would carry the bytes is therefore not offered either.
#include "env-inl.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_realm.h"

namespace vorn {
namespace wasm_web_api {

using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::Local;
using v8::Object;
using v8::Value;

namespace {

void SetImplementation(const FunctionCallbackInfo<Value>& args) {
  Realm* realm = Realm::GetCurrent(args);
  CHECK(args[0]->IsFunction());
  realm->set_wasm_streaming_compilation_impl(args[0].As<Function>());
}

void Initialize(Local<Object> target, Local<Value> /*unused*/,
                Local<Context> context, void* /*priv*/) {
  SetMethod(context, target, "setImplementation", SetImplementation);
}

}  // namespace
}  // namespace wasm_web_api

VORN_BINDING_CONTEXT_AWARE_INTERNAL(wasm_web_api, wasm_web_api::Initialize)

}  // namespace vorn
