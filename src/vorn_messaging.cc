// The "messaging" binding, as far as the bootstrap needs it: the context's
// DOMException classes and the factory that recreates script transferables.
// Message ports, channels, broadcast channels and structured cloning come
// with the messaging layer; until then they are not on the binding, and
// scripts reaching for them fail with a clear error.
#include "env-inl.h"
#include "util.h"
#include "vorn.h"
#include "vorn_binding.h"
#include "vorn_realm.h"

namespace vorn {
namespace messaging {

using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Name;
using v8::Object;
using v8::PropertyCallbackInfo;
using v8::Value;

namespace {

MaybeLocal<Value> GetPerContextExport(Local<Context> context,
                                      const char* name) {
  Isolate* isolate = context->GetIsolate();
  Local<Object> exports;
  if (!GetPerContextExports(context).ToLocal(&exports)) return {};
  return exports->Get(context, OneByteString(isolate, name));
}

void DOMExceptionGetter(Local<Name> /*property*/,
                        const PropertyCallbackInfo<Value>& info) {
  Local<Context> context = info.GetIsolate()->GetCurrentContext();
  Local<Value> value;
  if (GetPerContextExport(context, "DOMException").ToLocal(&value)) {
    info.GetReturnValue().Set(value);
  }
}

void ExposeLazyDOMExceptionProperty(const FunctionCallbackInfo<Value>& args) {
  CHECK_GE(args.Length(), 1);
  CHECK(args[0]->IsObject());
  Isolate* isolate = args.GetIsolate();
  Local<Object> target = args[0].As<Object>();
  // A failed definition leaves the global without DOMException; nothing
  // else depends on it.
  if (target->SetLazyDataProperty(isolate->GetCurrentContext(),
                                  FIXED_ONE_BYTE_STRING(isolate, "DOMException"),
                                  DOMExceptionGetter, Local<Value>(),
                                  v8::DontEnum)
          .IsNothing()) {
    return;
  }
}

void SetDeserializerCreateObjectFunction(
    const FunctionCallbackInfo<Value>& args) {
  Realm* realm = Realm::GetCurrent(args);
  CHECK(args[0]->IsFunction());
  realm->env()->principal_realm()->set_messaging_deserialize_create_object(
      args[0].As<Function>());
}

void Initialize(Local<Object> target, Local<Value> /*unused*/,
                Local<Context> context, void* /*priv*/) {
  Isolate* isolate = context->GetIsolate();
  SetMethod(context, target, "exposeLazyDOMExceptionProperty",
            ExposeLazyDOMExceptionProperty);
  SetMethod(context, target, "setDeserializerCreateObjectFunction",
            SetDeserializerCreateObjectFunction);

  Local<Value> dom_exception;
  CHECK(GetPerContextExport(context, "DOMException").ToLocal(&dom_exception));
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "DOMException"),
            dom_exception)
      .Check();
  Local<Value> quota_exceeded;
  if (GetPerContextExport(context, "QuotaExceededError")
          .ToLocal(&quota_exceeded)) {
    target
        ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "QuotaExceededError"),
              quota_exceeded)
        .Check();
  }
}

}  // namespace
}  // namespace messaging

VORN_BINDING_CONTEXT_AWARE_INTERNAL(messaging, messaging::Initialize)

}  // namespace vorn
