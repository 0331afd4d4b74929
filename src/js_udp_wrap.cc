/*
 * Lets script functions play the part of a UDP socket for a native listener. RecvStart, RecvStop
 * and Send call handlers on the script object through CallScript, which turns their result into a
 * number. In return the script calls emitReceived, onSendDone and onAfterBind, which pass the
 * event to the listener if one is attached. A send request is created by the listener, travels to
 * onwrite and comes back through onSendDone.
 */
#include "js_udp_wrap.h"

#include <cstring>
#include <vector>

#include "env-inl.h"
#include "req_wrap.h"
#include "tcp_wrap.h"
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
using v8::Object;
using v8::TryCatch;
using v8::Value;

JSUDPWrap::JSUDPWrap(Environment* env, Local<Object> obj)
    : AsyncWrap(env, obj, AsyncWrap::PROVIDER_JSUDPWRAP) {
  MakeWeak();
  // The field holds an untyped pointer, so the object is converted to UDPWrapBase first. With two
  // base classes the addresses can differ, and code that reads the field back as UDPWrapBase needs
  // the right one.
  obj->SetAlignedPointerInInternalField(kUDPWrapBaseField,
                                        static_cast<UDPWrapBase*>(this));
}

// Runs one handler and returns its result as an integer. The result starts as undefined, which
// converts to 0, so a missing handler reports success. The value is 64 bits wide, leaving room for
// results beyond the int range.
int64_t JSUDPWrap::CallScript(const char* name, int argc, Local<Value>* argv) {
  Isolate* isolate = env()->isolate();
  HandleScope handle_scope(isolate);
  Context::Scope context_scope(env()->context());
  TryCatch try_catch(isolate);
  Local<Value> fn;
  Local<Value> result = v8::Undefined(isolate);
  int64_t value = 0;
  bool ok = object()->Get(env()->context(), OneByteString(isolate, name))
                .ToLocal(&fn);
  if (ok && fn->IsFunction())
    ok = MakeCallback(fn.As<v8::Function>(), argc, argv).ToLocal(&result);
  // The conversion can run script and throw, so it shares the try block and the error path with
  // the call itself.
  if (ok) ok = result->IntegerValue(env()->context()).To(&value);
  if (!ok) {
    // A terminated execution still returns UV_EPROTO but is not reported as an uncaught exception.
    if (try_catch.HasCaught() && !try_catch.HasTerminated())
      errors::TriggerUncaughtException(isolate, try_catch);
    return UV_EPROTO;
  }
  return value;
}

int JSUDPWrap::RecvStart() {
  return static_cast<int32_t>(CallScript("onreadstart", 0, nullptr));
}

int JSUDPWrap::RecvStop() {
  return static_cast<int32_t>(CallScript("onreadstop", 0, nullptr));
}

// Needs an attached listener and a non-null address. Returns what onwrite returned, or UV_EPROTO
// when copying, converting the address or the call failed.
ssize_t JSUDPWrap::Send(uv_buf_t* bufs, size_t nbufs, const sockaddr* addr) {
  CHECK_NOT_NULL(addr);
  Isolate* isolate = env()->isolate();
  HandleScope handle_scope(isolate);
  Context::Scope context_scope(env()->context());
  // The script gets copies, so it may keep the data after the caller has reused its buffers.
  std::vector<Local<Value>> copies(nbufs);
  size_t total = 0;
  for (size_t i = 0; i < nbufs; i++) {
    Local<Object> copy;
    if (!Buffer::Copy(env(), bufs[i].base, bufs[i].len).ToLocal(&copy))
      return UV_EPROTO;
    copies[i] = copy;
    total += bufs[i].len;
  }
  Local<Object> address;
  if (!AddressToJS(env(), addr).ToLocal(&address)) return UV_EPROTO;
  // The request is created after the steps that can fail early, so those failures leave no request
  // behind. Buffers of 100 and 20 bytes give a total of 120 here.
  ReqWrap<uv_udp_send_t>* req = listener()->CreateSendWrap(total);
  CHECK_NOT_NULL(req);
  Local<Value> argv[] = {req->object(),
                         Array::New(isolate, copies.data(), copies.size()),
                         address};
  return CallScript("onwrite", arraysize(argv), argv);
}

SocketAddress JSUDPWrap::GetPeerName() { return GetSockName(); }

SocketAddress JSUDPWrap::GetSockName() {
  SocketAddress address;
  CHECK(SocketAddress::New(AF_INET, "127.0.0.1", 1337, &address));
  return address;
}

void JSUDPWrap::New(const FunctionCallbackInfo<Value>& args) {
  if (!args.IsConstructCall()) {
    THROW_ERR_CONSTRUCT_CALL_REQUIRED(args.GetIsolate(),
                                      "Cannot call constructor without `new`");
    return;
  }
  // The pointer is not kept: the constructor ties the object to the script object and makes it
  // weak.
  new JSUDPWrap(Environment::GetCurrent(args), args.This());
}

// Takes the data, the family, the address, the port and the flags, in that order.
void JSUDPWrap::EmitReceived(const FunctionCallbackInfo<Value>& args) {
  JSUDPWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.This());
  // Datagrams for a socket no native consumer listens on go nowhere.
  if (!wrap->has_listener()) return;
  Environment* env = wrap->env();
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[1]->IsInt32());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[2]->IsString());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[3]->IsInt32());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[4]->IsInt32());
  // The script passes the number 4 for IPv4; other numbers select IPv6.
  int family = args[1].As<v8::Int32>()->Value() == 4 ? AF_INET : AF_INET6;
  Utf8Value address(env->isolate(), args[2]);
  int port = args[3].As<v8::Int32>()->Value();
  int flags = args[4].As<v8::Int32>()->Value();
  // This type is large enough for either address family, so one variable serves both.
  sockaddr_storage addr;
  CHECK_EQ(sockaddr_for_family(family, *address, port, &addr), 0);

  // The listener may run script that changes or detaches the caller's buffer, so the loop reads
  // from a private copy.
  std::vector<char> bytes;
  {
    ArrayBufferViewContents<char> contents(args[0]);
    bytes.assign(contents.data(), contents.data() + contents.length());
  }
  size_t offset = 0;
  // The listener is looked up again in each round, because handling one piece may detach it. With
  // 1500 bytes and 1024-byte buffers it receives 1024, then 476, both with the same address and
  // flags.
  while (offset < bytes.size() && wrap->has_listener()) {
    size_t remaining = bytes.size() - offset;
    uv_buf_t buf = wrap->listener()->OnAlloc(remaining);
    // An empty buffer would leave the offset where it is and the loop would not end, so the rest
    // is dropped.
    if (buf.len == 0) break;
    size_t chunk = buf.len < remaining ? buf.len : remaining;
    memcpy(buf.base, bytes.data() + offset, chunk);
    wrap->listener()->OnRecv(static_cast<ssize_t>(chunk), buf,
                             reinterpret_cast<const sockaddr*>(&addr), flags);
    offset += chunk;
  }
}

void JSUDPWrap::OnSendDone(const FunctionCallbackInfo<Value>& args) {
  JSUDPWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.This());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsObject());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[1]->IsInt32());
  // The script passes back the request object it got as the first argument of onwrite. An object
  // with no native side is ignored.
  auto* req = static_cast<ReqWrap<uv_udp_send_t>*>(
      BaseObject::FromJSObject(args[0].As<Object>()));
  if (req == nullptr || !wrap->has_listener()) return;
  wrap->listener()->OnSendDone(req, args[1].As<v8::Int32>()->Value());
}

void JSUDPWrap::OnAfterBind(const FunctionCallbackInfo<Value>& args) {
  JSUDPWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.This());
  if (wrap->has_listener()) wrap->listener()->OnAfterBind();
}

void JSUDPWrap::Initialize(Local<Object> target, Local<Value> unused,
                           Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();
  Local<FunctionTemplate> t = NewFunctionTemplate(isolate, New);
  // Field indexes start at 0, so the count has to be one more than the index the constructor
  // writes to.
  t->InstanceTemplate()->SetInternalFieldCount(kUDPWrapBaseField + 1);
  t->Inherit(AsyncWrap::GetConstructorTemplate(env));
  UDPWrapBase::AddMethods(env->isolate_data(), t);
  SetProtoMethod(isolate, t, "emitReceived", EmitReceived);
  SetProtoMethod(isolate, t, "onSendDone", OnSendDone);
  SetProtoMethod(isolate, t, "onAfterBind", OnAfterBind);
  SetConstructorFunction(context, target, "JSUDPWrap", t);
}

// Keep this list in step with the callbacks set in Initialize, including the constructor.
void JSUDPWrap::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(New);
  registry->Register(EmitReceived);
  registry->Register(OnSendDone);
  registry->Register(OnAfterBind);
}

VORN_BINDING_CONTEXT_AWARE_INTERNAL(js_udp_wrap, JSUDPWrap::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(js_udp_wrap,
                                JSUDPWrap::RegisterExternalReferences)

}  // namespace vorn
