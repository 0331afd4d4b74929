// The "messaging" binding: the context's DOMException classes, the factory
// that recreates script transferables and structuredClone. Message ports,
// channels and broadcast channels come with the port layer; until then
// they are not on the binding, and scripts reaching for them fail with a
// clear error.
#include <vector>

#include "env-inl.h"
#include "util.h"
#include "vorn.h"
#include "vorn_binding.h"
#include "vorn_messaging.h"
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

// structuredClone(value, { transfer }): the built-in wrapper has checked
// the arguments and always passes an array as `transfer`.
void StructuredClone(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  Local<Context> context = isolate->GetCurrentContext();
  Realm* realm = Realm::GetCurrent(context);
  Environment* env = realm->env();
  CHECK(args[1]->IsObject());
  Local<Value> transfer;
  if (!args[1].As<Object>()
           ->Get(context, FIXED_ONE_BYTE_STRING(isolate, "transfer"))
           .ToLocal(&transfer))
    return;
  std::vector<Local<Value>> transfer_list;
  if (transfer->IsArray()) {
    v8::Local<v8::Array> list = transfer.As<v8::Array>();
    uint32_t length = list->Length();
    transfer_list.reserve(length);
    for (uint32_t i = 0; i < length; ++i) {
      Local<Value> entry;
      if (!list->Get(context, i).ToLocal(&entry)) return;
      transfer_list.push_back(entry);
    }
  }
  worker::Message message;
  if (message.Serialize(env, context, args[0], transfer_list, Local<Object>())
          .IsNothing())
    return;
  Local<Value> result;
  if (message.Deserialize(env, context).ToLocal(&result))
    args.GetReturnValue().Set(result);
}

void Initialize(Local<Object> target, Local<Value> /*unused*/,
                Local<Context> context, void* /*priv*/) {
  Isolate* isolate = context->GetIsolate();
  SetMethod(context, target, "exposeLazyDOMExceptionProperty",
            ExposeLazyDOMExceptionProperty);
  SetMethod(context, target, "setDeserializerCreateObjectFunction",
            SetDeserializerCreateObjectFunction);
  SetMethod(context, target, "structuredClone", StructuredClone);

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
