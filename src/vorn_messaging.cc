// The "messaging" binding: message channels and ports, broadcast channels,
// the context's DOMException classes, the factory that recreates script
// transferables and structuredClone.
#include <cstring>
#include <string>
#include <vector>

#include "env-inl.h"
#include "util.h"
#include "vorn_errors.h"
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

// Fills a binding object with functions and constructors for script, and holds the glue between
// those calls and the port and message classes. Initialize runs first and attaches everything to
// the target; script then calls the entries on their own. A clone is a full message round trip on
// one stack: the value is serialized into a local Message and revived in the same context. New
// ports instead get linked, either as a pair or through a named group. Error classes are looked up
// in the per-context exports, so each context hands out its own.
MaybeLocal<Value> GetPerContextExport(Local<Context> context,
                                      const char* name) {
  Isolate* isolate = context->GetIsolate();
  Local<Object> exports;
  if (!GetPerContextExports(context).ToLocal(&exports)) return {};
  return exports->Get(context, OneByteString(isolate, name));
}

// Runs when the lazy property is first read; after a successful read the engine keeps the result
// as an ordinary data property. The class comes from the context current at that read.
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
  // Whichever realm makes the call, the function is stored on the environment's principal realm.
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
  // Reading the property can run a script getter; if that throws, returning at once leaves its
  // exception pending for the caller.
  if (!args[1].As<Object>()
           ->Get(context, FIXED_ONE_BYTE_STRING(isolate, "transfer"))
           .ToLocal(&transfer))
    return;
  std::vector<Local<Value>> transfer_list;
  // Any other value leaves the list empty, so nothing is handed over.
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
  // Lives for this call only: one Serialize and one Deserialize, which respects the rule that an
  // empty message is filled once and that transferred buffers can be revived once. For a buffer
  // cloned with itself as the single transfer entry, the list holds one handle and the result owns
  // the memory afterwards.
  worker::Message message;
  // The empty last argument stands for the source port, as no port is posting here.
  if (message.Serialize(env, context, args[0], transfer_list, Local<Object>())
          .IsNothing())
    return;
  Local<Value> result;
  if (message.Deserialize(env, context).ToLocal(&result))
    args.GetReturnValue().Set(result);
}

void MessageChannel(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (!args.IsConstructCall()) {
    THROW_ERR_CONSTRUCT_CALL_REQUIRED(env, "Cannot call constructor without `new`");
    return;
  }
  Local<Context> context;
  // Both ports are created in the context the new channel object belongs to, which may differ from
  // the caller's.
  if (!args.This()->GetCreationContext().ToLocal(&context)) return;
  Context::Scope context_scope(context);
  worker::MessagePort* port1 = worker::MessagePort::New(env, context);
  if (port1 == nullptr) return;
  worker::MessagePort* port2 = worker::MessagePort::New(env, context);
  if (port2 == nullptr) {
    // The first port already exists but script has no reference to it yet, so it must be closed
    // here.
    port1->Close();
    return;
  }
  // Linking comes before the ports are exposed, so script never sees one without its sibling.
  worker::MessagePort::Entangle(port1, port2);
  Isolate* isolate = env->isolate();
  // These are ordinary property writes, so a setter on the prototype chain can throw. If the first
  // write fails the second is skipped, and both ports are closed in either case.
  if (args.This()->Set(context, FIXED_ONE_BYTE_STRING(isolate, "port1"), port1->object()).IsNothing() ||
      args.This()->Set(context, FIXED_ONE_BYTE_STRING(isolate, "port2"), port2->object()).IsNothing()) {
    port1->Close();
    port2->Close();
  }
}

// broadcastChannel(name): a port in the process-wide group of that name.
void BroadcastChannel(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsString());
  Environment* env = Environment::GetCurrent(args);
  Context::Scope context_scope(env->context());
  v8::String::Utf8Value name(env->isolate(), args[0]);
  // The key ends at the first NUL, as a C string would.
  std::string key(*name, strnlen(*name, name.length()));
  // Null data asks for a fresh port. While a group of this name is live, a further call joins it
  // rather than starting another.
  worker::MessagePort* port =
      worker::MessagePort::New(env, env->context(), nullptr, worker::SiblingGroup::Get(key));
  if (port != nullptr) args.GetReturnValue().Set(port->object());
}

void Initialize(Local<Object> target, Local<Value> /*unused*/,
                Local<Context> context, void* /*priv*/) {
  Isolate* isolate = context->GetIsolate();
  SetMethod(context, target, "exposeLazyDOMExceptionProperty",
            ExposeLazyDOMExceptionProperty);
  SetMethod(context, target, "setDeserializerCreateObjectFunction",
            SetDeserializerCreateObjectFunction);
  SetMethod(context, target, "structuredClone", StructuredClone);

  Environment* env = Environment::GetCurrent(context);
  {
    Local<v8::FunctionTemplate> channel = NewFunctionTemplate(isolate, MessageChannel);
    SetConstructorFunction(context, target, "MessageChannel", channel);
  }
  // One template serves the isolate data; GetFunction turns it into this context's own
  // constructor.
  Local<v8::FunctionTemplate> port_template =
      worker::MessagePort::GetConstructorTemplate(env->isolate_data());
  target
      ->Set(context, env->isolate_data()->message_port_constructor_string(),
            port_template->GetFunction(context).ToLocalChecked())
      .Check();
  // Stop and ReceiveMessage are overloaded; the callback type expected here selects the static
  // script entries, not the instance methods.
  SetMethod(context, target, "stopMessagePort", worker::MessagePort::Stop);
  SetMethod(context, target, "drainMessagePort", worker::MessagePort::Drain);
  SetMethod(context, target, "receiveMessageOnPort", worker::MessagePort::ReceiveMessage);
  SetMethod(context, target, "moveMessagePortToContext", worker::MessagePort::MoveToContext);
  SetMethod(context, target, "broadcastChannel", BroadcastChannel);

  Local<Value> dom_exception;
  // Read eagerly, unlike the lazy property above: failing to get it aborts the process.
  CHECK(GetPerContextExport(context, "DOMException").ToLocal(&dom_exception));
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "DOMException"),
            dom_exception)
      .Check();
  Local<Value> quota_exceeded;
  // A failed lookup is tolerated here, and the target then simply lacks the property.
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
