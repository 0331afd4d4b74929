/*
 * Turns native stream calls into calls of script functions and script calls into native stream
 * events. Outgoing requests go through CallStatus and CallScript to handlers such as onwrite; the
 * script later reports completion with finishWrite or finishShutdown, which both land in Finish.
 * Incoming data takes the other way, from readBuffer or emitEOF to the stream's listener. Handler
 * failures come back to native callers as UV_EPROTO, not as pending exceptions.
 */
#include "js_stream.h"

#include <cstring>
#include <vector>

#include "env-inl.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_buffer.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"

namespace vorn {

using v8::Array;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Object;
using v8::String;
using v8::TryCatch;
using v8::Value;

// MakeWeak() leaves the lifetime to the script object, which is why New() keeps no pointer to what
// it allocates.
JSStream::JSStream(Environment* env, Local<Object> obj)
    : AsyncWrap(env, obj, AsyncWrap::PROVIDER_JSSTREAM), StreamBase(env) {
  MakeWeak();
  StreamBase::AttachToObject(obj);
}

MaybeLocal<Value> JSStream::CallScript(Local<String> name, int argc,
                                       Local<Value>* argv) {
  Isolate* isolate = env()->isolate();
  // The result is made inside this scope and must be escaped to outlive it, so callers need a
  // handle scope of their own.
  v8::EscapableHandleScope scope(isolate);
  Context::Scope context_scope(env()->context());
  TryCatch try_catch(isolate);
  Local<Value> fn;
  Local<Value> result;
  bool ok = object()->Get(env()->context(), name).ToLocal(&fn);
  if (ok) {
    if (fn->IsFunction()) {
      ok = MakeCallback(fn.As<v8::Function>(), argc, argv).ToLocal(&result);
    } else {
      result = v8::Undefined(isolate);
    }
  }
  if (!ok) {
    // A terminated execution is not reported, because it is a request to stop and not an error
    // thrown by the script.
    if (try_catch.HasCaught() && !try_catch.HasTerminated())
      errors::TriggerUncaughtException(isolate, try_catch);
    return MaybeLocal<Value>();
  }
  return scope.Escape(result);
}

// Converts the handler's result to an int status. A missing handler yields undefined, which
// converts to 0, so it counts as success; a handler that returns -5 makes the caller see -5.
int JSStream::CallStatus(const char* name, int argc, Local<Value>* argv) {
  Isolate* isolate = env()->isolate();
  HandleScope handle_scope(isolate);
  Context::Scope context_scope(env()->context());
  Local<Value> result;
  int32_t status;
  {
    // CallScript has dealt with its own exceptions already. This one is for the conversion, which
    // can run script, such as a valueOf() that throws.
    TryCatch try_catch(isolate);
    if (!CallScript(OneByteString(isolate, name), argc, argv)
             .ToLocal(&result)) {
      return UV_EPROTO;
    }
    if (!result->Int32Value(env()->context()).To(&status)) {
      if (try_catch.HasCaught() && !try_catch.HasTerminated())
        errors::TriggerUncaughtException(isolate, try_catch);
      return UV_EPROTO;
    }
  }
  return status;
}

bool JSStream::IsClosing() {
  HandleScope handle_scope(env()->isolate());
  Local<Value> result;
  // A stream whose script cannot answer is treated as closing.
  if (!CallScript(OneByteString(env()->isolate(), "isClosing"), 0, nullptr)
           .ToLocal(&result)) {
    return true;
  }
  // The test is strict: a missing isClosing function gives undefined and so means not closing, and
  // a truthy value such as 1 does not count either.
  return result->IsTrue();
}

int JSStream::ReadStart() { return CallStatus("onreadstart"); }

int JSStream::ReadStop() { return CallStatus("onreadstop"); }

// The request object travels to the script, which hands it back to finishShutdown when done. The
// returned status only tells whether the start worked.
int JSStream::DoShutdown(ShutdownWrap* req_wrap) {
  HandleScope handle_scope(env()->isolate());
  Local<Value> argv[] = {req_wrap->object()};
  return CallStatus("onshutdown", arraysize(argv), argv);
}

int JSStream::DoWrite(WriteWrap* w, uv_buf_t* bufs, size_t count,
                      uv_stream_t* send_handle) {
  // Passing a handle along with the data is not supported, so callers must give null here.
  CHECK_EQ(send_handle, nullptr);
  Isolate* isolate = env()->isolate();
  HandleScope handle_scope(isolate);
  Context::Scope context_scope(env()->context());
  // The script gets copies: the caller's memory is only borrowed until
  // this call returns, the write itself completes later.
  MaybeStackBuffer<Local<Value>, 16> copies(count);
  // All copies are made before the script is called, so a failed copy ends the write without
  // onwrite having seen part of it.
  for (size_t i = 0; i < count; i++) {
    Local<Object> copy;
    if (!Buffer::Copy(env(), bufs[i].base, bufs[i].len).ToLocal(&copy))
      return UV_EPROTO;
    copies[i] = copy;
  }
  Local<Value> argv[] = {w->object(),
                         Array::New(isolate, copies.out(), count)};
  return CallStatus("onwrite", arraysize(argv), argv);
}

void JSStream::New(const FunctionCallbackInfo<Value>& args) {
  if (!args.IsConstructCall()) {
    THROW_ERR_CONSTRUCT_CALL_REQUIRED(args.GetIsolate(),
                                      "Cannot call constructor without `new`");
    return;
  }
  Environment* env = Environment::GetCurrent(args);
  new JSStream(env, args.This());
}

// Shared by both request types. Wrap must match the kind of request the script passes, as the cast
// below does not check it.
template <class Wrap>
void JSStream::Finish(const FunctionCallbackInfo<Value>& args) {
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsObject());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[1]->IsInt32());
  // Only the request object matters: the stream may be gone already.
  Local<Object> req = args[0].As<Object>();
  // Objects without the request field are ignored, because reading a field that does not exist is
  // an error in the engine.
  if (req->InternalFieldCount() <= StreamReq::kStreamReqField) return;
  Wrap* w = static_cast<Wrap*>(StreamReq::FromObject(req));
  // A request finished twice has no native side the second time.
  if (w == nullptr) return;
  w->Done(args[1].As<v8::Int32>()->Value());
}

// Hands the bytes to the listener in pieces no larger than the buffers it offers. With 100 bytes
// and 64-byte buffers it emits 64, then 36. An empty view emits nothing.
void JSStream::ReadBuffer(const FunctionCallbackInfo<Value>& args) {
  JSStream* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.This());
  // Listeners may run scripts that change or detach the caller's buffer,
  // so the bytes are taken out first.
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsArrayBufferView());
  std::vector<char> bytes;
  {
    ArrayBufferViewContents<char> contents(args[0]);
    bytes.assign(contents.data(), contents.data() + contents.length());
  }
  size_t offset = 0;
  TryCatch try_catch(args.GetIsolate());
  while (offset < bytes.size()) {
    size_t remaining = bytes.size() - offset;
    uv_buf_t buf = wrap->EmitAlloc(remaining);
    // Listeners always hand out at least one byte; an empty buffer would
    // never make progress.
    if (buf.len == 0) {
      // The listener learns of the failure through the read callback, and the bytes not yet
      // delivered are dropped.
      wrap->EmitRead(UV_ENOBUFS, buf);
      break;
    }
    size_t chunk = buf.len < remaining ? buf.len : remaining;
    memcpy(buf.base, bytes.data() + offset, chunk);
    wrap->EmitRead(static_cast<ssize_t>(chunk), buf);
    offset += chunk;
  }
  // An exception caught while listeners ran is passed on here, so the script that called
  // readBuffer() sees it.
  if (try_catch.HasCaught()) try_catch.ReThrow();
}

void JSStream::EmitEOF(const FunctionCallbackInfo<Value>& args) {
  JSStream* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.This());
  wrap->EmitRead(UV_EOF);
}

void JSStream::Initialize(Local<Object> target, Local<Value> unused,
                          Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();
  Local<FunctionTemplate> t = NewFunctionTemplate(isolate, New);
  // The count is set on the template before any instance exists, since an object's number of
  // internal fields is fixed when it is created.
  t->InstanceTemplate()->SetInternalFieldCount(
      StreamBase::kInternalFieldCount);
  t->Inherit(AsyncWrap::GetConstructorTemplate(env));
  SetProtoMethod(isolate, t, "finishWrite", Finish<WriteWrap>);
  SetProtoMethod(isolate, t, "finishShutdown", Finish<ShutdownWrap>);
  SetProtoMethod(isolate, t, "readBuffer", ReadBuffer);
  SetProtoMethod(isolate, t, "emitEOF", EmitEOF);
  StreamBase::AddMethods(env, t);
  SetConstructorFunction(context, target, "JSStream", t);
}

// Lists the callbacks that Initialize installs by name; one added there belongs here too. The two
// Finish instances are separate functions with separate addresses, so each needs its entry.
void JSStream::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(New);
  registry->Register(Finish<WriteWrap>);
  registry->Register(Finish<ShutdownWrap>);
  registry->Register(ReadBuffer);
  registry->Register(EmitEOF);
}

VORN_BINDING_CONTEXT_AWARE_INTERNAL(js_stream, JSStream::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(js_stream, JSStream::RegisterExternalReferences)

}  // namespace vorn
