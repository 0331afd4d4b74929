/*
 * Exposes libuv UDP handles to scripts as the "udp_wrap" binding, covering binding, connecting,
 * sending, receiving, multicast and socket options. Script calls enter static callbacks, which
 * recover the native object, check arguments and return libuv's status code or a result. Socket
 * events leave through a UDPListener attached to a UDPWrapBase; a UDPWrap is both, and starts as
 * its own listener. A send is first tried synchronously and, if it can't go out at once, becomes a
 * SendWrap request that ends in OnSendDone. Receiving pairs OnAlloc with OnRecv, which turns each
 * datagram into a Buffer and calls the script's "onmessage".
 */
#include "udp_wrap.h"

#include "env-inl.h"
#include "held_bytes.h"
#include "permission/permission.h"
#include "tcp_wrap.h"
#include "util.h"
#include "uv_compat.h"
#include "uv_errors.h"
#include "vorn_binding.h"
#include "vorn_buffer.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_options.h"
#include "vorn_realm.h"

namespace vorn {

using v8::Array;
using v8::ArrayBuffer;
using v8::ArrayBufferView;
using v8::BackingStore;
using v8::Boolean;
using v8::Context;
using v8::DontDelete;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Number;
using v8::Object;
using v8::PropertyAttribute;
using v8::ReadOnly;
using v8::Signature;
using v8::TryCatch;
using v8::Uint32;
using v8::Value;

namespace {

// One queued send, tied to the request object the script passed in. It is created only when the
// synchronous attempt didn't finish the job, and OnSendDone takes it over when libuv reports the
// result.
class SendWrap : public ReqWrap<uv_udp_send_t> {
 public:
  SendWrap(Environment* env, Local<Object> req_wrap_obj, bool have_callback)
      : ReqWrap(env, req_wrap_obj, AsyncWrap::PROVIDER_UDPSENDWRAP),
        have_callback_(have_callback) {}
  bool have_callback() const { return have_callback_; }
  // Sum of the lengths of the datagram's chunks. CreateSendWrap fills it in, and OnSendDone passes
  // it to the script as the second argument of "oncomplete".
  size_t msg_size = 0;
  // The datagram's bytes, alive until libuv has sent them.
  HeldBytes held;

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "SendWrap"; }
  size_t SelfSize() const override { return sizeof(*this); }

 private:
  // False means the script asked for no completion call: OnSendDone then just releases the request
  // and its held bytes.
  const bool have_callback_;
};

// The bit libuv sets on a datagram cut short by the receive buffer.
constexpr int kTruncatedFlag = UV_UDP_PARTIAL;

}  // namespace

// Going through set_listener clears the pointers on both sides, so the wrap isn't left pointing at
// a destroyed listener.
UDPListener::~UDPListener() {
  if (wrap_ != nullptr) wrap_->set_listener(nullptr);
}

// The mirror of ~UDPListener. When one object is both wrap and listener, whichever base is
// destroyed first unlinks the pair, and the second destructor finds a null pointer and does
// nothing.
UDPWrapBase::~UDPWrapBase() { set_listener(nullptr); }

// Keeps the two pointers in step: if a wrap has a listener, that listener points back at the wrap.
// The old link is cut first, so setting the current listener again passes the CHECK. Null just
// detaches.
void UDPWrapBase::set_listener(UDPListener* listener) {
  if (listener_ != nullptr) listener_->wrap_ = nullptr;
  listener_ = listener;
  if (listener_ != nullptr) {
    // A listener serves one wrap at a time. Taking over one still attached elsewhere would leave
    // the other wrap with a link that isn't mutual, so this aborts instead.
    CHECK_EQ(listener_->wrap_, nullptr);
    listener_->wrap_ = this;
  }
}

// For code that is about to deliver an event: a missing listener aborts the process, so a wrap
// must have one whenever libuv can still call back.
UDPListener* UDPWrapBase::listener() const {
  CHECK_NOT_NULL(listener_);
  return listener_;
}

// Reads the pointer the constructor stored in its own internal field. The stored type is exactly
// UDPWrapBase*, so this works for any object that follows the same layout, not just a UDPWrap. The
// CHECK aborts on an object with too few fields; the result can be null, and callers test for it.
UDPWrapBase* UDPWrapBase::FromObject(Local<Object> obj) {
  CHECK_GT(obj->InternalFieldCount(), UDPWrapBase::kUDPWrapBaseField);
  return static_cast<UDPWrapBase*>(
      obj->GetAlignedPointerFromInternalField(UDPWrapBase::kUDPWrapBaseField));
}

// Script entry point for receiving. It works on the base class, so the result is whatever the
// wrap's own RecvStart() returns, or UV_EBADF if the object has no native side.
void UDPWrapBase::RecvStart(const FunctionCallbackInfo<Value>& args) {
  UDPWrapBase* wrap = FromObject(args.This());
  args.GetReturnValue().Set(wrap == nullptr ? UV_EBADF : wrap->RecvStart());
}

void UDPWrapBase::RecvStop(const FunctionCallbackInfo<Value>& args) {
  UDPWrapBase* wrap = FromObject(args.This());
  args.GetReturnValue().Set(wrap == nullptr ? UV_EBADF : wrap->RecvStop());
}

// Both callbacks find their object through FromObject, so the template given here must reserve
// kUDPWrapBaseField and its instances must store a UDPWrapBase* there.
void UDPWrapBase::AddMethods(IsolateData* isolate_data,
                             Local<FunctionTemplate> t) {
  SetProtoMethod(isolate_data->isolate(), t, "recvStart", RecvStart);
  SetProtoMethod(isolate_data->isolate(), t, "recvStop", RecvStop);
}

// Parses a numeric address into the caller's storage and returns 0 or a libuv error code; no name
// lookup takes place. On error the storage must not be used. Families other than IPv4 and IPv6 are
// a programming error and abort.
int sockaddr_for_family(int family, const char* address, uint16_t port,
                        sockaddr_storage* addr) {
  switch (family) {
    case AF_INET:
      return uv_ip4_addr(address, port, reinterpret_cast<sockaddr_in*>(addr));
    case AF_INET6:
      return uv_ip6_addr(address, port, reinterpret_cast<sockaddr_in6*>(addr));
    default:
      UNREACHABLE("unexpected address family");
  }
}

// Tests both the wrapper's state and libuv's own flag, so the handle counts as closed as soon as
// either side has begun closing it. Send, RecvStart and RecvStop rely on this to answer UV_EBADF
// rather than touch such a handle.
bool UDPWrap::IsClosingOrClosed() const {
  return state() != kInitialized ||
         uv_is_closing(reinterpret_cast<const uv_handle_t*>(&handle_));
}

UDPWrap::UDPWrap(Environment* env, Local<Object> object)
    : HandleWrap(env, object, reinterpret_cast<uv_handle_t*>(&handle_),
                 AsyncWrap::PROVIDER_UDPWRAP) {
  // The cast to UDPWrapBase* matters: with several base classes that address can differ from
  // `this`, and FromObject casts the raw pointer straight back to UDPWrapBase*.
  object->SetAlignedPointerInInternalField(
      UDPWrapBase::kUDPWrapBaseField, static_cast<UDPWrapBase*>(this));
  // This only sets up the handle. libuv creates the socket later, when an operation such as bind
  // needs one, or adopts an existing one through Open.
  int r = uv_udp_init(env->event_loop(), &handle_);
  CHECK_EQ(r, 0);
  // By default the wrap handles its own events through the OnAlloc, OnRecv, CreateSendWrap and
  // OnSendDone methods below. Another listener can replace it later.
  set_listener(this);
}

// Builds the "UDP" and "SendWrap" constructors and the constants object on the binding's target.
// Each native callback set here also has to appear in RegisterExternalReferences.
void UDPWrap::Initialize(Local<Object> target, Local<Value> unused,
                         Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  IsolateData* isolate_data = env->isolate_data();
  Isolate* isolate = env->isolate();

  Local<FunctionTemplate> t = NewFunctionTemplate(isolate, New);
  // Field indexes start at 0, so reserving the last index used takes that index plus one.
  t->InstanceTemplate()->SetInternalFieldCount(
      UDPWrapBase::kUDPWrapBaseField + 1);
  // The signature makes V8 reject a read of "fd" on a receiver that wasn't created from this
  // template, such as the prototype itself, before GetFD runs.
  Local<Signature> signature = Signature::New(isolate, t);
  Local<FunctionTemplate> get_fd =
      FunctionTemplate::New(isolate, GetFD, Local<Value>(), signature);
  t->PrototypeTemplate()->SetAccessorProperty(
      FIXED_ONE_BYTE_STRING(isolate, "fd"), get_fd, Local<FunctionTemplate>(),
      static_cast<PropertyAttribute>(ReadOnly | DontDelete));

  UDPWrapBase::AddMethods(isolate_data, t);
  SetProtoMethod(isolate, t, "open", Open);
  SetProtoMethod(isolate, t, "bind", Bind);
  SetProtoMethod(isolate, t, "connect", Connect);
  SetProtoMethod(isolate, t, "send", Send);
  SetProtoMethod(isolate, t, "bind6", Bind6);
  SetProtoMethod(isolate, t, "connect6", Connect6);
  SetProtoMethod(isolate, t, "send6", Send6);
  SetProtoMethod(isolate, t, "disconnect", Disconnect);
  SetProtoMethod(isolate, t, "getpeername", GetPeerName);
  SetProtoMethod(isolate, t, "getsockname", GetSockName);
  SetProtoMethod(isolate, t, "addMembership", AddMembership);
  SetProtoMethod(isolate, t, "dropMembership", DropMembership);
  SetProtoMethod(isolate, t, "addSourceSpecificMembership",
                 AddSourceSpecificMembership);
  SetProtoMethod(isolate, t, "dropSourceSpecificMembership",
                 DropSourceSpecificMembership);
  SetProtoMethod(isolate, t, "setMulticastInterface", SetMulticastInterface);
  SetProtoMethod(isolate, t, "setMulticastTTL",
                 SetLibuvInt32<uv_udp_set_multicast_ttl>);
  SetProtoMethod(isolate, t, "setMulticastLoopback",
                 SetLibuvInt32<uv_udp_set_multicast_loop>);
  SetProtoMethod(isolate, t, "setBroadcast",
                 SetLibuvInt32<uv_udp_set_broadcast>);
  SetProtoMethod(isolate, t, "setTTL", SetLibuvInt32<uv_udp_set_ttl>);
  SetProtoMethod(isolate, t, "bufferSize", BufferSize);
  // Marked free of side effects so that a debugger may evaluate these calls while previewing an
  // expression.
  SetProtoMethodNoSideEffect(isolate, t, "getSendQueueSize", GetSendQueueSize);
  SetProtoMethodNoSideEffect(isolate, t, "getSendQueueCount",
                             GetSendQueueCount);
  t->Inherit(HandleWrap::GetConstructorTemplate(env));
  SetConstructorFunction(context, target, "UDP", t);
  // Saved so that Instantiate can create UDP objects from native code without going through the
  // binding's exports.
  Realm::GetCurrent(context)->set_udp_constructor_function(
      t->GetFunction(context).ToLocalChecked());

  // Scripts create these request objects before any native SendWrap exists. The native part is
  // attached in CreateSendWrap, and only for sends that get queued.
  Local<FunctionTemplate> swt = BaseObject::MakeLazilyInitializedJSTemplate(
          env, AsyncWrap::kInternalFieldCount);
  swt->Inherit(AsyncWrap::GetConstructorTemplate(isolate_data));
  SetConstructorFunction(context, target, "SendWrap", swt);

  Local<Object> constants = Object::New(isolate);
  PropertyAttribute attributes =
      static_cast<PropertyAttribute>(ReadOnly | DontDelete);
  // Defines a constant that scripts can neither overwrite nor delete. Check() aborts if the
  // definition fails.
  auto define = [&](const char* name, int value) {
    constants
        ->DefineOwnProperty(context, OneByteString(isolate, name),
                            Integer::New(isolate, value), attributes)
        .Check();
  };
  define("UV_UDP_IPV6ONLY", UV_UDP_IPV6ONLY);
  define("UV_UDP_REUSEADDR", UV_UDP_REUSEADDR);
  define("UV_UDP_REUSEPORT", uv_compat::kUdpReusePort);
  // The bit that marks a truncated datagram in "onmessage"'s flags.
  define("UV_UDP_PARTIAL", kTruncatedFlag);
  target
      ->DefineOwnProperty(context, FIXED_ONE_BYTE_STRING(isolate, "constants"),
                          constants, attributes)
      .Check();
}

// Creates a UDP object from native code, with `parent` recorded as the async resource that
// triggered it. An empty result means the binding couldn't be loaded or the constructor failed,
// and callers must handle it.
MaybeLocal<Object> UDPWrap::Instantiate(Environment* env, AsyncWrap* parent,
                                        SocketType type) {
  v8::EscapableHandleScope scope(env->isolate());
  AsyncHooks::DefaultTriggerAsyncIdScope trigger_scope(parent);
  Realm* realm = env->principal_realm();
  Local<v8::Function> constructor = realm->udp_constructor_function();
  if (constructor.IsEmpty()) {
    // A datagram handle can arrive over IPC before any script loaded the
    // binding: load it as a script would, which sets the constructor.
    Local<v8::Function> loader = realm->internal_binding_loader();
    Local<Value> name = FIXED_ONE_BYTE_STRING(env->isolate(), "udp_wrap");
    if (loader.IsEmpty() ||
        loader->Call(env->context(), v8::Undefined(env->isolate()), 1, &name)
            .IsEmpty())
      return {};
    constructor = realm->udp_constructor_function();
    // Fetched and tested a second time because a loader call that succeeds doesn't by itself prove
    // that Initialize stored a constructor.
    if (constructor.IsEmpty()) return {};
  }
  Local<Object> instance;
  if (!constructor->NewInstance(env->context()).ToLocal(&instance)) return {};
  return scope.Escape(instance);
}

void UDPWrap::New(const FunctionCallbackInfo<Value>& args) {
  if (!args.IsConstructCall()) {
    THROW_ERR_CONSTRUCT_CALL_REQUIRED(args.GetIsolate(),
                                      "Cannot call constructor without `new`");
    return;
  }
  Environment* env = Environment::GetCurrent(args);
  // The pointer isn't kept here: the constructor ties the new wrapper to args.This(), and later
  // callbacks find it again from that object.
  new UDPWrap(env, args.This());
}

// Getter behind "fd". It doesn't throw for a handle without a descriptor: UV_EBADF, a negative
// number, stays in place if the wrapper is gone or uv_fileno fails, for example before a socket
// exists.
void UDPWrap::GetFD(const FunctionCallbackInfo<Value>& args) {
  int fd = UV_EBADF;
  UDPWrap* wrap = BaseObject::FromJSObject<UDPWrap>(args.This());
  if (wrap != nullptr) {
    uv_os_fd_t os_fd;
    if (uv_fileno(wrap->GetHandle(), &os_fd) == 0) fd = os_fd;
  }
  args.GetReturnValue().Set(fd);
}

// Adopts an existing descriptor instead of creating a socket. The argument must be an int32
// because it is read with an unchecked cast.
void UDPWrap::Open(const FunctionCallbackInfo<Value>& args) {
  UDPWrap* wrap = BaseObject::FromJSObject<UDPWrap>(args.This());
  if (wrap == nullptr) return args.GetReturnValue().Set(UV_EBADF);
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsNumber());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsInt32());
  int fd = args[0].As<v8::Int32>()->Value();
  // Only a datagram socket: the loop cannot poll a file, and libuv aborts.
  if (uv_guess_handle(fd) != UV_UDP) return args.GetReturnValue().Set(UV_EINVAL);
  args.GetReturnValue().Set(uv_udp_open(&wrap->handle_, fd));
}

// Shared body of bind and bind6, taking address, port and flags. The script gets a number, 0 or a
// libuv code, except when permission is denied: then the return value is an error object, which is
// returned and not thrown.
void UDPWrap::DoBind(const FunctionCallbackInfo<Value>& args, int family) {
  UDPWrap* wrap = BaseObject::FromJSObject<UDPWrap>(args.This());
  if (wrap == nullptr) return args.GetReturnValue().Set(UV_EBADF);
  Environment* env = wrap->env();
  THROW_IF_ARG_FAILS(args.GetIsolate(), args.Length() == 3);
  Utf8Value address(env->isolate(), args[0]);
  if (!env->permission()->is_granted(env, permission::PermissionScope::kNet,
                                     address.ToStringView())) {
    Local<Value> error;
    if (permission::CreateAccessDeniedError(env, permission::PermissionScope::kNet,
                                            address.ToStringView())
            .ToLocal(&error)) {
      args.GetReturnValue().Set(error);
    } else {
      // Fallback for when even the error object couldn't be built.
      args.GetReturnValue().Set(UV_EACCES);
    }
    return;
  }
  uint32_t port, flags;
  // Converting to a number can run script code, such as a valueOf method, and so can throw.
  // Returning at once leaves that exception to reach the caller.
  if (!args[1]->Uint32Value(env->context()).To(&port) ||
      !args[2]->Uint32Value(env->context()).To(&flags))
    return;
  sockaddr_storage addr_storage;
  // The cast keeps only the low 16 bits, so the caller has to make sure the port lies within 0 to
  // 65535.
  int err = sockaddr_for_family(family, *address, static_cast<uint16_t>(port),
                                &addr_storage);
  if (err == 0) {
    err = uv_compat::UdpBind(&wrap->handle_,
                             reinterpret_cast<const sockaddr*>(&addr_storage),
                             flags);
  }
  // The listener hears about the bind only once it has succeeded, and before the script sees the
  // result.
  if (err == 0) wrap->listener()->OnAfterBind();
  args.GetReturnValue().Set(err);
}

// Shared body of connect and connect6, taking address and port. After it succeeds, sends use the
// four-argument form without a destination. The permission check comes before any argument is
// read.
void UDPWrap::DoConnect(const FunctionCallbackInfo<Value>& args, int family) {
  UDPWrap* wrap = BaseObject::FromJSObject<UDPWrap>(args.This());
  if (wrap == nullptr) return args.GetReturnValue().Set(UV_EBADF);
  Environment* env = wrap->env();
  if (!permission::CheckOrThrow(env, permission::PermissionScope::kNet, "")) {
    args.GetReturnValue().Set(UV_EACCES);
    return;
  }
  THROW_IF_ARG_FAILS(args.GetIsolate(), args.Length() == 2);
  Utf8Value address(env->isolate(), args[0]);
  uint32_t port;
  if (!args[1]->Uint32Value(env->context()).To(&port)) return;
  sockaddr_storage addr_storage;
  int err = sockaddr_for_family(family, *address, static_cast<uint16_t>(port),
                                &addr_storage);
  if (err == 0) {
    err = uv_udp_connect(&wrap->handle_,
                         reinterpret_cast<const sockaddr*>(&addr_storage));
  }
  args.GetReturnValue().Set(err);
}

// These six entry points differ only in the address family they fix. The family decides how the
// address text is parsed, so an IPv6 address given to the plain variant fails with an error code.
void UDPWrap::Bind(const FunctionCallbackInfo<Value>& args) { DoBind(args, AF_INET); }
void UDPWrap::Bind6(const FunctionCallbackInfo<Value>& args) { DoBind(args, AF_INET6); }
void UDPWrap::Connect(const FunctionCallbackInfo<Value>& args) { DoConnect(args, AF_INET); }
void UDPWrap::Connect6(const FunctionCallbackInfo<Value>& args) { DoConnect(args, AF_INET6); }
void UDPWrap::Send(const FunctionCallbackInfo<Value>& args) { DoSend(args, AF_INET); }
void UDPWrap::Send6(const FunctionCallbackInfo<Value>& args) { DoSend(args, AF_INET6); }

void UDPWrap::Disconnect(const FunctionCallbackInfo<Value>& args) {
  UDPWrap* wrap = BaseObject::FromJSObject<UDPWrap>(args.This());
  if (wrap == nullptr) return args.GetReturnValue().Set(UV_EBADF);
  THROW_IF_ARG_FAILS(args.GetIsolate(), args.Length() == 0);
  // A null address is libuv's way to dissolve the association made by connect. The socket itself
  // stays open.
  args.GetReturnValue().Set(uv_udp_connect(&wrap->handle_, nullptr));
}

// Fills the object passed by the script with the remote address and returns a status code. On
// failure the object is left untouched.
void UDPWrap::GetPeerName(const FunctionCallbackInfo<Value>& args) {
  UDPWrap* wrap = BaseObject::FromJSObject<UDPWrap>(args.This());
  if (wrap == nullptr) return args.GetReturnValue().Set(UV_EBADF);
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsObject());
  sockaddr_storage storage;
  // Goes in as the capacity of the storage and comes back as the size of the address written.
  // sockaddr_storage is large enough for either family.
  int length = sizeof(storage);
  sockaddr* addr = reinterpret_cast<sockaddr*>(&storage);
  int err = uv_udp_getpeername(&wrap->handle_, addr, &length);
  // An empty result means that filling the object threw, so no status is set and the exception
  // goes on to the script.
  if (err == 0 && AddressToJS(wrap->env(), addr, args[0].As<Object>()).IsEmpty())
    return;
  args.GetReturnValue().Set(err);
}

// Works like GetPeerName but for the local end. After binding to port 0, this is how a script
// learns which port the system picked.
void UDPWrap::GetSockName(const FunctionCallbackInfo<Value>& args) {
  UDPWrap* wrap = BaseObject::FromJSObject<UDPWrap>(args.This());
  if (wrap == nullptr) return args.GetReturnValue().Set(UV_EBADF);
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsObject());
  sockaddr_storage storage;
  int length = sizeof(storage);
  sockaddr* addr = reinterpret_cast<sockaddr*>(&storage);
  int err = uv_udp_getsockname(&wrap->handle_, addr, &length);
  if (err == 0 && AddressToJS(wrap->env(), addr, args[0].As<Object>()).IsEmpty())
    return;
  args.GetReturnValue().Set(err);
}

// Joins or leaves a multicast group, depending on `membership`. The arguments are the group
// address and an interface, which may be null or undefined.
void UDPWrap::SetMembership(const FunctionCallbackInfo<Value>& args,
                            uv_membership membership) {
  UDPWrap* wrap = BaseObject::FromJSObject<UDPWrap>(args.This());
  if (wrap == nullptr) return args.GetReturnValue().Set(UV_EBADF);
  Environment* env = wrap->env();
  THROW_IF_ARG_FAILS(args.GetIsolate(), args.Length() == 2);
  Utf8Value address(env->isolate(), args[0]);
  Utf8Value iface(env->isolate(), args[1]);
  const char* iface_cstr = *iface;
  // Utf8Value would turn undefined into the text "undefined", which is no interface address.
  // Passing a null pointer instead lets the system choose the interface.
  if (args[1]->IsUndefined() || args[1]->IsNull()) iface_cstr = nullptr;
  args.GetReturnValue().Set(
      uv_udp_set_membership(&wrap->handle_, *address, iface_cstr, membership));
}

// As SetMembership, but limited to packets from one sender. Mind the order: scripts pass source,
// group, interface, while libuv takes group, interface, source.
void UDPWrap::SetSourceMembership(const FunctionCallbackInfo<Value>& args,
                                  uv_membership membership) {
  UDPWrap* wrap = BaseObject::FromJSObject<UDPWrap>(args.This());
  if (wrap == nullptr) return args.GetReturnValue().Set(UV_EBADF);
  Environment* env = wrap->env();
  THROW_IF_ARG_FAILS(args.GetIsolate(), args.Length() == 3);
  Utf8Value source(env->isolate(), args[0]);
  Utf8Value group(env->isolate(), args[1]);
  Utf8Value iface(env->isolate(), args[2]);
  const char* iface_cstr = *iface;
  if (args[2]->IsUndefined() || args[2]->IsNull()) iface_cstr = nullptr;
  args.GetReturnValue().Set(uv_udp_set_source_membership(
      &wrap->handle_, *group, iface_cstr, *source, membership));
}

void UDPWrap::AddMembership(const FunctionCallbackInfo<Value>& args) {
  SetMembership(args, UV_JOIN_GROUP);
}
void UDPWrap::DropMembership(const FunctionCallbackInfo<Value>& args) {
  SetMembership(args, UV_LEAVE_GROUP);
}
void UDPWrap::AddSourceSpecificMembership(const FunctionCallbackInfo<Value>& args) {
  SetSourceMembership(args, UV_JOIN_GROUP);
}
void UDPWrap::DropSourceSpecificMembership(const FunctionCallbackInfo<Value>& args) {
  SetSourceMembership(args, UV_LEAVE_GROUP);
}

void UDPWrap::SetMulticastInterface(const FunctionCallbackInfo<Value>& args) {
  UDPWrap* wrap = BaseObject::FromJSObject<UDPWrap>(args.This());
  if (wrap == nullptr) return args.GetReturnValue().Set(UV_EBADF);
  THROW_IF_ARG_FAILS(args.GetIsolate(), args.Length() == 1);
  // Only a string will do here; unlike the membership calls, null isn't accepted as "let the
  // system choose".
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsString());
  Utf8Value iface(wrap->env()->isolate(), args[0]);
  args.GetReturnValue().Set(
      uv_udp_set_multicast_interface(&wrap->handle_, *iface));
}

// One callback body for the socket options that take a single integer. The libuv function is a
// template argument, so each option gets its own plain function pointer, as V8 callbacks require,
// and each instance is registered separately.
template <int (*F)(uv_udp_t*, int)>
void UDPWrap::SetLibuvInt32(const FunctionCallbackInfo<Value>& args) {
  UDPWrap* wrap = BaseObject::FromJSObject<UDPWrap>(args.This());
  if (wrap == nullptr) return args.GetReturnValue().Set(UV_EBADF);
  THROW_IF_ARG_FAILS(args.GetIsolate(), args.Length() == 1);
  int flag;
  if (!args[0]->Int32Value(wrap->env()->context()).To(&flag)) return;
  args.GetReturnValue().Set(F(&wrap->handle_, flag));
}

// Reads or sets the kernel's buffer size. libuv treats 0 as a query and overwrites `value` with
// the current size; another number is applied as the new size and comes back unchanged. Errors are
// written to the context object in args[2], and the return value is then undefined.
void UDPWrap::BufferSize(const FunctionCallbackInfo<Value>& args) {
  UDPWrap* wrap = BaseObject::FromJSObject<UDPWrap>(args.This());
  if (wrap == nullptr) return args.GetReturnValue().Set(UV_EBADF);
  Environment* env = wrap->env();
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsUint32());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[1]->IsBoolean());
  bool is_recv = args[1].As<Boolean>()->Value();
  const char* uv_func_name =
      is_recv ? "uv_recv_buffer_size" : "uv_send_buffer_size";
  uint32_t size = args[0].As<Uint32>()->Value();
  int err;
  int value = static_cast<int>(size);
  // libuv takes a signed int. A size of 2147483648 would turn negative in the cast above, so it is
  // refused before libuv sees `value`.
  if (size > INT32_MAX) {
    err = UV_EINVAL;
  } else {
    uv_handle_t* handle = reinterpret_cast<uv_handle_t*>(&wrap->handle_);
    err = is_recv ? uv_recv_buffer_size(handle, &value)
                  : uv_send_buffer_size(handle, &value);
  }
  if (err != 0) {
    if (!args[2]->IsObject()) return;
    Isolate* isolate = env->isolate();
    Local<Context> context = env->context();
    IsolateData* data = env->isolate_data();
    Local<Object> ctx = args[2].As<Object>();
    // Each Set can throw, for example from a setter on the object. The chain stops at the first
    // failure and leaves that exception pending.
    if (ctx->Set(context, data->errno_string(), Integer::New(isolate, err))
            .IsNothing() ||
        ctx->Set(context, data->code_string(),
                 OneByteString(isolate, uv::ErrorName(err).c_str()))
            .IsNothing() ||
        ctx->Set(context, data->message_string(),
                 OneByteString(isolate, uv::ErrorMessage(err).c_str()))
            .IsNothing()) {
      return;
    }
    if (ctx->Set(context, data->syscall_string(),
                 OneByteString(isolate, uv_func_name))
            .IsNothing()) {
      return;
    }
    return;
  }
  args.GetReturnValue().Set(value);
}

// Bytes waiting in libuv's send queue. The size_t is returned as a double because it may not fit a
// 32-bit integer.
void UDPWrap::GetSendQueueSize(const FunctionCallbackInfo<Value>& args) {
  UDPWrap* wrap = BaseObject::FromJSObject<UDPWrap>(args.This());
  if (wrap == nullptr) return args.GetReturnValue().Set(UV_EBADF);
  args.GetReturnValue().Set(static_cast<double>(
      uv_udp_get_send_queue_size(&wrap->handle_)));
}

void UDPWrap::GetSendQueueCount(const FunctionCallbackInfo<Value>& args) {
  UDPWrap* wrap = BaseObject::FromJSObject<UDPWrap>(args.This());
  if (wrap == nullptr) return args.GetReturnValue().Set(UV_EBADF);
  args.GetReturnValue().Set(static_cast<double>(
      uv_udp_get_send_queue_count(&wrap->handle_)));
}

// Shared body of send and send6. Four arguments (request, chunks, count, callback flag) send on a
// connected socket; six insert port and address before the flag. The script reads the result by
// sign: negative is an error, 0 means queued with "oncomplete" to follow if asked for, and a
// positive number means already sent, being the byte count plus one.
void UDPWrap::DoSend(const FunctionCallbackInfo<Value>& args, int family) {
  UDPWrap* wrap = BaseObject::FromJSObject<UDPWrap>(args.This());
  if (wrap == nullptr) return args.GetReturnValue().Set(UV_EBADF);
  Environment* env = wrap->env();
  if (!permission::CheckOrThrow(env, permission::PermissionScope::kNet, "")) {
    args.GetReturnValue().Set(UV_EACCES);
    return;
  }
  THROW_IF_ARG_FAILS(args.GetIsolate(), args.Length() == 4 || args.Length() == 6);
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsObject());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[1]->IsArray());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[2]->IsUint32());
  bool sendto = args.Length() == 6;
  if (sendto) {
    THROW_IF_ARG_FAILS(args.GetIsolate(), args[3]->IsUint32());
    THROW_IF_ARG_FAILS(args.GetIsolate(), args[4]->IsString());
  }
  Local<Array> chunks = args[1].As<Array>();
  size_t count = args[2].As<Uint32>()->Value();
  // Keeps the loop below within the array, whatever count the script passes.
  THROW_IF_ARG_FAILS(args.GetIsolate(), count <= chunks->Length());
  // Up to 16 chunks are described on the stack; more than that takes a heap allocation.
  MaybeStackBuffer<uv_buf_t, 16> bufs(count);
  // The views behind `bufs`, in the same order. A uv_buf_t is only a raw pointer and a length, so
  // these are what CreateSendWrap uses to keep the memory alive if the send is queued.
  std::vector<Local<ArrayBufferView>> views;
  views.reserve(count);
  for (size_t i = 0; i < count; i++) {
    Local<Value> chunk;
    if (!chunks->Get(env->context(), static_cast<uint32_t>(i)).ToLocal(&chunk))
      return;
    THROW_IF_ARG_FAILS(args.GetIsolate(), Buffer::HasInstance(chunk));
    bufs[i] = uv_buf_init(Buffer::Data(chunk),
                          static_cast<unsigned int>(Buffer::Length(chunk)));
    views.push_back(chunk.As<ArrayBufferView>());
  }
  int err = 0;
  sockaddr_storage addr_storage;
  // Stays null for the four-argument form, which tells libuv to use the connected peer.
  const sockaddr* addr = nullptr;
  if (sendto) {
    uint32_t port = args[3].As<Uint32>()->Value();
    Utf8Value address(env->isolate(), args[4]);
    err = sockaddr_for_family(family, *address, static_cast<uint16_t>(port),
                              &addr_storage);
    if (err == 0) addr = reinterpret_cast<const sockaddr*>(&addr_storage);
  }
  if (err == 0) {
    // CreateSendWrap receives only a size, so the rest of what it needs travels in these three
    // members. They are valid just for the duration of Send.
    wrap->current_send_req_wrap_ = args[0].As<Object>();
    wrap->current_send_has_callback_ =
        sendto ? args[5]->IsTrue() : args[3]->IsTrue();
    wrap->current_send_views_ = &views;
    err = static_cast<int>(wrap->Send(*bufs, count, addr));
    // Reset whether or not a request was created: the handle and the pointer to the local `views`
    // would otherwise outlive this call.
    wrap->current_send_req_wrap_.Clear();
    wrap->current_send_has_callback_ = false;
    wrap->current_send_views_ = nullptr;
  }
  args.GetReturnValue().Set(err);
}

// Tries to send at once and queues only if that isn't possible. For chunks of 3 and 5 bytes, an
// immediate send returns 9, a queued one 0, and a failure a negative code. An empty datagram sent
// at once returns 1.
ssize_t UDPWrap::Send(uv_buf_t* bufs_ptr, size_t count, const sockaddr* addr) {
  if (IsClosingOrClosed()) return UV_EBADF;
  // No chunks is one empty datagram: libuv asserts on an empty list.
  uv_buf_t empty = uv_buf_init(nullptr, 0);
  if (count == 0) {
    bufs_ptr = &empty;
    count = 1;
  }
  size_t msg_size = 0;
  // Added up before the loop below moves `bufs_ptr` and `count`, since the full size is needed
  // afterwards.
  for (size_t i = 0; i < count; i++) msg_size += bufs_ptr[i].len;

  int err = 0;
  if (!env()->options()->test_udp_no_try_send) {
    err = uv_udp_try_send(&handle_, bufs_ptr, count, addr);
    // The socket can't take the datagram now, or the platform has no synchronous send. Neither is
    // a failure: err becomes 0, which leads to the queued path below. Other negative codes skip
    // both branches and are returned as they are.
    if (err == UV_ENOSYS || err == UV_EAGAIN) {
      err = 0;
    } else if (err >= 0) {
      size_t sent = err;
      // Steps over the buffers that were sent in full. With lengths 3 and 5 and sent = 8, it goes
      // 8, 5, 0 and count ends at 0. The comparison includes equality so that zero-length buffers
      // are passed over too.
      while (count > 0 && bufs_ptr->len <= sent) {
        sent -= bufs_ptr->len;
        bufs_ptr++;
        count--;
      }
      if (count > 0) {
        CHECK_LT(sent, bufs_ptr->len);
        bufs_ptr->base += sent;
        bufs_ptr->len -= sent;
      } else {
        CHECK_EQ(static_cast<size_t>(err), msg_size);
        // + 1: a synchronous send of an empty datagram is not "queued".
        return msg_size + 1;
      }
    }
  }

  if (err == 0) {
    // The request created below records this handle as the async resource that triggered it.
    AsyncHooks::DefaultTriggerAsyncIdScope trigger_scope(this);
    ReqWrap<uv_udp_send_t>* req_wrap = listener()->CreateSendWrap(msg_size);
    // A listener may decline to provide a request; without one there is nothing to queue.
    if (req_wrap == nullptr) return UV_ENOSYS;
    err = req_wrap->DispatchWithStatus(
        uv_udp_send,
        [](uv_udp_send_t* req, int status) {
          // The data pointer is a HandleWrap*, so it must be cast to that type first. Going from
          // void* straight to UDPWrap* would skip the pointer adjustment that multiple inheritance
          // may need.
          UDPWrap* self = static_cast<UDPWrap*>(
              static_cast<HandleWrap*>(req->handle->data));
          // The listener is looked up on completion, so one installed after the send started is
          // the one that gets the result.
          self->listener()->OnSendDone(
              static_cast<ReqWrap<uv_udp_send_t>*>(req->data), status);
        },
        &handle_, bufs_ptr, count, addr);
    // libuv won't run the callback for a request it refused, so OnSendDone never sees it. It is
    // released here in the same way.
    if (err != 0) {
      BaseObjectPtr<ReqWrap<uv_udp_send_t>> drop(req_wrap);
      drop->Detach();
    }
  }
  return err;
}

// Listener side of a queued send. It reads the current_send_ members, so it has to run inside the
// Send call made by DoSend. Holding each view is what lets DoSend return while libuv still reads
// the script's memory.
ReqWrap<uv_udp_send_t>* UDPWrap::CreateSendWrap(size_t msg_size) {
  SendWrap* req_wrap = new SendWrap(env(), current_send_req_wrap_,
                                    current_send_has_callback_);
  req_wrap->msg_size = msg_size;
  if (current_send_views_ != nullptr) {
    for (Local<ArrayBufferView> view : *current_send_views_)
      req_wrap->held.Hold(view);
  }
  return req_wrap;
}

// Ends a queued send, successful or not. The smart pointer takes the request over first, so it and
// the held bytes are released on each return path, including those that never reach script code.
void UDPWrap::OnSendDone(ReqWrap<uv_udp_send_t>* req, int status) {
  BaseObjectPtr<SendWrap> req_wrap{static_cast<SendWrap*>(req)};
  req_wrap->Detach();
  if (!req_wrap->have_callback()) return;
  Environment* env = this->env();
  HandleScope handle_scope(env->isolate());
  Context::Scope context_scope(env->context());
  Local<Value> oncomplete;
  // "oncomplete" is looked up only now, so the script may set it after calling send. If the lookup
  // throws or finds no function, the result is dropped.
  if (!req_wrap->object()
           ->Get(env->context(), env->isolate_data()->oncomplete_string())
           .ToLocal(&oncomplete) ||
      !oncomplete->IsFunction())
    return;
  Local<Value> argv[] = {
      Integer::New(env->isolate(), status),
      Integer::New(env->isolate(), static_cast<int32_t>(req_wrap->msg_size)),
  };
  req_wrap->MakeCallback(oncomplete.As<v8::Function>(), arraysize(argv), argv);
}

// Starts reception and routes both libuv callbacks to the current listener: first a request for
// memory, then the outcome of the read in that memory.
int UDPWrap::RecvStart() {
  if (IsClosingOrClosed()) return UV_EBADF;
  int err = uv_udp_recv_start(
      &handle_,
      [](uv_handle_t* handle, size_t suggested, uv_buf_t* buf) {
        UDPWrap* self = static_cast<UDPWrap*>(static_cast<HandleWrap*>(handle->data));
        *buf = self->listener()->OnAlloc(suggested);
      },
      [](uv_udp_t* handle, ssize_t nread, const uv_buf_t* buf,
         const sockaddr* addr, unsigned int flags) {
        UDPWrap* self = static_cast<UDPWrap*>(static_cast<HandleWrap*>(handle->data));
        self->listener()->OnRecv(nread, *buf, addr, flags);
      });
  // Starting twice is not an error.
  if (err == UV_EALREADY) err = 0;
  return err;
}

int UDPWrap::RecvStop() {
  if (IsClosingOrClosed()) return UV_EBADF;
  return uv_udp_recv_stop(&handle_);
}

// The buffer remains registered with the environment until OnRecv takes it back with
// release_managed_buffer, so the two methods must be used as a pair.
uv_buf_t UDPWrap::OnAlloc(size_t suggested_size) {
  return env()->allocate_managed_buffer(suggested_size);
}

// Handles four outcomes: a negative nread is an error; zero without an address means there was
// nothing to read; zero with an address is a real, empty datagram; a positive value is the
// datagram's length.
void UDPWrap::OnRecv(ssize_t nread, const uv_buf_t& buf_, const sockaddr* addr,
                     unsigned int flags) {
  Environment* env = this->env();
  // Done before any return, so the memory from OnAlloc is reclaimed in each of the cases.
  std::unique_ptr<BackingStore> bs = env->release_managed_buffer(buf_);
  if (nread == 0 && addr == nullptr) return;

  Isolate* isolate = env->isolate();
  HandleScope handle_scope(isolate);
  Context::Scope context_scope(env->context());
  // Arguments for the script: length or error code, this handle, data, sender, truncation flag.
  // Slots 2 and 3 stay undefined unless filled in below. The count of five is repeated in
  // MakeCallbackNamed and has to match.
  Local<Value> argv[] = {
      Integer::New(isolate, static_cast<int32_t>(nread)),
      object(),
      v8::Undefined(isolate),
      v8::Undefined(isolate),
      // A truncated datagram says so; scripts do not take it as whole.
      Integer::NewFromUnsigned(isolate, flags & kTruncatedFlag),
  };
  Local<v8::String> callback_name = env->isolate_data()->onmessage_string();
  // Looks the handler up by name on each event, so scripts can replace it at any time. Without a
  // function there, the event is dropped.
  auto MakeCallbackNamed = [&](Local<v8::String> name, Local<Value>* args) {
    Local<Value> fn;
    if (!object()->Get(env->context(), name).ToLocal(&fn) || !fn->IsFunction())
      return;
    MakeCallback(fn.As<v8::Function>(), 5, args);
  };

  // No data or sender here: the script recognises the error by the negative first argument.
  if (nread < 0) {
    MakeCallbackNamed(callback_name, argv);
    return;
  }
  // An empty datagram still gets its own store, of length 0; the received one would show its whole
  // capacity as data.
  if (nread == 0) {
    bs = ArrayBuffer::NewBackingStore(isolate, 0);
  } else if (static_cast<size_t>(nread) != bs->ByteLength()) {
    // Guards the copy below. With a 65536-byte buffer and a 100-byte datagram, 100 bytes move to a
    // store of that size and the large one is freed. A datagram that fills the buffer exactly is
    // used without copying.
    CHECK_LE(static_cast<size_t>(nread), bs->ByteLength());
    std::unique_ptr<BackingStore> exact =
        ArrayBuffer::NewBackingStore(isolate, nread);
    memcpy(exact->Data(), bs->Data(), nread);
    bs = std::move(exact);
  }

  Local<Object> address;
  Local<v8::Uint8Array> buffer;
  Local<Value> error;
  {
    // Only the conversions are caught: the listener runs after this scope
    // closes, so what it throws reaches the uncaught-exception path.
    TryCatch try_catch(isolate);
    bool ok = AddressToJS(env, addr).ToLocal(&address);
    if (ok) {
      // Ownership of the memory passes to the ArrayBuffer here, so `bs` is empty from now on.
      Local<ArrayBuffer> ab = ArrayBuffer::New(isolate, std::move(bs));
      ok = Buffer::New(env, ab, 0, ab->ByteLength()).ToLocal(&buffer);
    }
    if (!ok) {
      // Without a caught exception there is nothing to report, and while execution is being
      // terminated no script may run, so the datagram is dropped.
      if (!try_catch.HasCaught() || try_catch.HasTerminated()) return;
      error = try_catch.Exception();
      try_catch.Reset();
    }
  }
  if (!error.IsEmpty()) {
    // "onerror" gets the exception in the slot that normally holds the data. The sender stays
    // undefined, while the first argument is still the datagram's length.
    argv[2] = error;
    MakeCallbackNamed(FIXED_ONE_BYTE_STRING(isolate, "onerror"), argv);
    return;
  }
  argv[2] = buffer;
  argv[3] = address;
  MakeCallbackNamed(callback_name, argv);
}

// Lists the native callbacks for startup snapshots, where V8 stores function addresses as
// positions in such a table. A method added in Initialize or AddMethods must be added here too,
// and each SetLibuvInt32 instance counts as a function of its own.
void UDPWrap::RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(UDPWrapBase::RecvStart);
  registry->Register(UDPWrapBase::RecvStop);
  registry->Register(New);
  registry->Register(GetFD);
  registry->Register(Open);
  registry->Register(Bind);
  registry->Register(Connect);
  registry->Register(Send);
  registry->Register(Bind6);
  registry->Register(Connect6);
  registry->Register(Send6);
  registry->Register(Disconnect);
  registry->Register(GetPeerName);
  registry->Register(GetSockName);
  registry->Register(AddMembership);
  registry->Register(DropMembership);
  registry->Register(AddSourceSpecificMembership);
  registry->Register(DropSourceSpecificMembership);
  registry->Register(SetMulticastInterface);
  registry->Register(SetLibuvInt32<uv_udp_set_multicast_ttl>);
  registry->Register(SetLibuvInt32<uv_udp_set_multicast_loop>);
  registry->Register(SetLibuvInt32<uv_udp_set_broadcast>);
  registry->Register(SetLibuvInt32<uv_udp_set_ttl>);
  registry->Register(BufferSize);
  registry->Register(GetSendQueueSize);
  registry->Register(GetSendQueueCount);
}

// The name given here is the one Instantiate passes to the binding loader, so the two must stay
// the same.
VORN_BINDING_CONTEXT_AWARE_INTERNAL(udp_wrap, UDPWrap::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(udp_wrap, UDPWrap::RegisterExternalReferences)

}  // namespace vorn
