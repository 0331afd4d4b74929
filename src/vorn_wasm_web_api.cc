// The "wasm_web_api" binding: streaming WebAssembly compilation. The
// engine calls StartStreamingCompilation with the source a script gave
// WebAssembly.compileStreaming or instantiateStreaming; it hands the source
// and a WasmStreamingObject to the script implementation registered here,
// which reads the source and feeds the object.
#include "vorn_wasm_web_api.h"

#include "base_object-inl.h"
#include "env-inl.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_realm.h"

namespace vorn {
namespace wasm_web_api {

using v8::ArrayBuffer;
using v8::ArrayBufferView;
using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Local;
using v8::MaybeLocal;
using v8::Object;
using v8::Value;
using v8::WasmStreaming;

WasmStreamingObject::WasmStreamingObject(Environment* env,
                                         Local<Object> object)
    : BaseObject(env, object) {
  // The weak handle means this wrapper does not keep its JS object alive. The stream is not
  // attached here: streaming_ stays empty until Create fills it.
  MakeWeak();
}

void WasmStreamingObject::MemoryInfo(MemoryTracker* tracker) const {
  // The count only grows with pushes, and Finish and Abort leave it alone, so the figure is the
  // total received, not what the engine holds at the moment. With nothing received, no entry is
  // added.
  if (received_bytes_ != 0)
    tracker->TrackFieldWithSize("streaming", received_bytes_);
}

// Builds the constructor on first use and caches it on the principal realm, so later calls return
// the same function instead of building another template.
MaybeLocal<Function> WasmStreamingObject::Initialize(Environment* env) {
  Realm* realm = env->principal_realm();
  Local<Function> existing = realm->wasm_streaming_object_constructor();
  if (!existing.IsEmpty()) return existing;

  v8::Isolate* isolate = env->isolate();
  Local<FunctionTemplate> t = NewFunctionTemplate(isolate, New);
  // The internal fields hold the link from the JS object to its native wrapper; without them the
  // methods could not unwrap their receiver.
  t->InstanceTemplate()->SetInternalFieldCount(
      BaseObject::kInternalFieldCount);
  SetProtoMethod(isolate, t, "setURL", SetURL);
  SetProtoMethod(isolate, t, "push", Push);
  SetProtoMethod(isolate, t, "finish", Finish);
  SetProtoMethod(isolate, t, "abort", Abort);

  Local<Function> constructor;
  // A failure returns before the cache is written, so a later call starts again from the template.
  if (!t->GetFunction(env->context()).ToLocal(&constructor))
    return MaybeLocal<Function>();
  realm->set_wasm_streaming_object_constructor(constructor);
  return constructor;
}

// Makes the JS object first and attaches the stream second, because the constructor callback has
// no way to receive a native shared_ptr. The other methods CHECK streaming_, so they rely on this
// step having run.
MaybeLocal<Object> WasmStreamingObject::Create(
    Environment* env, std::shared_ptr<WasmStreaming> streaming) {
  Local<Function> constructor;
  if (!Initialize(env).ToLocal(&constructor)) return MaybeLocal<Object>();
  Local<Object> object;
  // NewInstance runs New before it returns, which is why the native wrapper can be looked up
  // straight afterwards.
  if (!constructor->NewInstance(env->context(), 0, nullptr).ToLocal(&object))
    return MaybeLocal<Object>();
  CHECK(streaming);
  WasmStreamingObject* self =
      BaseObject::FromJSObject<WasmStreamingObject>(object);
  CHECK_NOT_NULL(self);
  // Only this function's by-value copy is moved from; the caller's shared_ptr stays usable.
  self->streaming_ = std::move(streaming);
  self->received_bytes_ = 0;
  return object;
}

void WasmStreamingObject::New(const FunctionCallbackInfo<Value>& args) {
  if (!args.IsConstructCall()) {
    THROW_ERR_CONSTRUCT_CALL_REQUIRED(args.GetIsolate(),
                                      "Cannot call constructor without `new`");
    return;
  }
  // The pointer is not kept here: the base class ties the wrapper to args.This(), and Create and
  // the methods get it back from there.
  new WasmStreamingObject(Environment::GetCurrent(args), args.This());
}

void WasmStreamingObject::SetURL(const FunctionCallbackInfo<Value>& args) {
  WasmStreamingObject* self;
  ASSIGN_OR_RETURN_UNWRAP(&self, args.This());
  CHECK(self->streaming_);
  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsString());
  Utf8Value url(args.GetIsolate(), args[0]);
  self->streaming_->SetUrl(url.out(), url.length());
}

void WasmStreamingObject::Push(const FunctionCallbackInfo<Value>& args) {
  WasmStreamingObject* self;
  ASSIGN_OR_RETURN_UNWRAP(&self, args.This());
  CHECK(self->streaming_);
  CHECK_EQ(args.Length(), 1);
  Local<Value> chunk = args[0];
  const uint8_t* bytes;
  size_t length;
  if (chunk->IsArrayBufferView()) {
    Local<ArrayBufferView> view = chunk.As<ArrayBufferView>();
    // A view may start partway into its buffer: with an offset of 8 and a length of 4 over a
    // 16-byte buffer, bytes 8 to 11 are pushed.
    bytes = static_cast<const uint8_t*>(view->Buffer()->Data()) +
            view->ByteOffset();
    length = view->ByteLength();
  } else if (chunk->IsArrayBuffer()) {
    Local<ArrayBuffer> buffer = chunk.As<ArrayBuffer>();
    bytes = static_cast<const uint8_t*>(buffer->Data());
    length = buffer->ByteLength();
  } else {
    // A wrong chunk type is reported to the script, while a wrong argument count aborts the
    // process through CHECK. The return matters, since bytes and length are still unset on this
    // branch.
    THROW_ERR_INVALID_ARG_TYPE(
        Environment::GetCurrent(args),
        "chunk must be an ArrayBufferView or an ArrayBuffer");
    return;
  }
  // The stream copies the bytes before returning.
  self->streaming_->OnBytesReceived(bytes, length);
  // Counted only once the stream has taken the chunk: pushes of 100 and 50 bytes leave 150.
  self->received_bytes_ += length;
}

void WasmStreamingObject::Finish(const FunctionCallbackInfo<Value>& args) {
  WasmStreamingObject* self;
  ASSIGN_OR_RETURN_UNWRAP(&self, args.This());
  CHECK(self->streaming_);
  CHECK_EQ(args.Length(), 0);
  // No caching callback: the compiled module is not offered for caching.
  self->streaming_->Finish({});
}

void WasmStreamingObject::Abort(const FunctionCallbackInfo<Value>& args) {
  WasmStreamingObject* self;
  ASSIGN_OR_RETURN_UNWRAP(&self, args.This());
  CHECK(self->streaming_);
  CHECK_EQ(args.Length(), 1);
  // The reason is passed on as it is, with no type check, so a script may give any value.
  self->streaming_->Abort(args[0]);
}

void StartStreamingCompilation(const FunctionCallbackInfo<Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  // This call's share of the stream; the object keeps its own.
  std::shared_ptr<WasmStreaming> streaming =
      WasmStreaming::Unpack(isolate, info.Data());
  // The stream is unpacked before this lookup because the branch without an environment still
  // needs it to abort.
  Environment* env = Environment::GetCurrent(isolate);
  if (env == nullptr) {
    // A context the runtime did not make (no environment, no script
    // implementation): reject instead of crashing.
    streaming->Abort(v8::Exception::TypeError(FIXED_ONE_BYTE_STRING(
        isolate, "WebAssembly streaming compilation is not available in this context")));
    return;
  }

  Local<Object> state;
  if (!WasmStreamingObject::Create(env, streaming).ToLocal(&state)) return;

  CHECK_EQ(info.Length(), 1);
  Realm* realm = env->principal_realm();
  Local<Function> implementation = realm->wasm_streaming_compilation_impl();
  // setImplementation must have run before the first streaming call; otherwise the process aborts
  // here.
  CHECK(!implementation.IsEmpty());

  Local<Value> args[] = {state, info[0]};
  Local<Value> result;
  if (implementation
          ->Call(env->context(), info.This(), arraysize(args), args)
          .ToLocal(&result)) {
    // The implementation must return undefined and report its outcome through the state object. An
    // async function would return a promise and fail this check.
    CHECK(result->IsUndefined());
  }
  // A throw stays pending for the engine, which rejects the promise.
}

namespace {

void SetImplementation(const FunctionCallbackInfo<Value>& args) {
  Realm* realm = Realm::GetCurrent(args);
  // Checked at registration, so StartStreamingCompilation can call the stored value without
  // testing its type.
  CHECK(args[0]->IsFunction());
  realm->set_wasm_streaming_compilation_impl(args[0].As<Function>());
}

// refEngineWork(delta): counts pending engine work (asynchronous
// WebAssembly compilation) that must keep the event loop alive.
void RefEngineWork(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  THROW_IF_ARG_FAILS(env, args[0]->IsInt32());
  int32_t delta = args[0].As<v8::Int32>()->Value();
  // Each call moves the count by a single step, so a delta of 0 or 2 is refused. Every +1 needs a
  // matching -1, or the event loop stays alive.
  THROW_IF_ARG_FAILS(env, delta == 1 || delta == -1);
  env->add_refs(delta);
}

// WasmStreamingObject is not put on the target; scripts meet it as the first argument of their
// implementation.
void Initialize(Local<Object> target, Local<Value> /*unused*/,
                Local<Context> context, void* /*priv*/) {
  SetMethod(context, target, "setImplementation", SetImplementation);
  SetMethod(context, target, "refEngineWork", RefEngineWork);
}

// A startup snapshot can refer to native callbacks only if their addresses are registered, so a
// new callback added to the template or the binding must be listed here too.
void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(SetImplementation);
  registry->Register(RefEngineWork);
  registry->Register(StartStreamingCompilation);
  registry->Register(WasmStreamingObject::New);
  registry->Register(WasmStreamingObject::SetURL);
  registry->Register(WasmStreamingObject::Push);
  registry->Register(WasmStreamingObject::Finish);
  registry->Register(WasmStreamingObject::Abort);
}

}  // namespace
}  // namespace wasm_web_api

VORN_BINDING_CONTEXT_AWARE_INTERNAL(wasm_web_api, wasm_web_api::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(wasm_web_api,
                                wasm_web_api::RegisterExternalReferences)

}  // namespace vorn
