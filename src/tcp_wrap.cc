/*
 * Gives scripts libuv TCP handles: Initialize publishes the constructors and constants, New ties
 * one native wrapper to each script object, and the static callbacks recover that wrapper from
 * `this` before calling libuv. Outcomes mostly travel back as return values, 0 or a negative libuv
 * code, while failed argument conversions leave an exception pending. The IPv4 and IPv6 variants
 * of bind and connect share templates that differ only in address type and parser. A wrapper can
 * also move to another thread: its descriptor is duplicated, carried in a TransferData and opened
 * again by a new wrapper there. Initialize must have filled the constructor template before native
 * code can create wrappers.
 */
#include "tcp_wrap.h"

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "env-inl.h"
#include "permission/permission.h"
#include "tracing/trace_event.h"
#include "util.h"
#include "uv_compat.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_realm.h"

namespace vorn {

using v8::Context;
using v8::DontDelete;
using v8::EscapableHandleScope;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Int32;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Object;
using v8::PropertyAttribute;
using v8::ReadOnly;
using v8::String;
using v8::Uint32;
using v8::Value;

// Creates the script object from native code by running the same constructor a script would, so
// New picks the provider from `type`. An empty result means that getting or calling the
// constructor failed.
MaybeLocal<Object> TCPWrap::Instantiate(Environment* env, AsyncWrap* parent,
                                        SocketType type) {
  EscapableHandleScope handle_scope(env->isolate());
  // While this scope lives, new async resources record `parent` as their trigger, so it has to be
  // open before NewInstance runs.
  AsyncHooks::DefaultTriggerAsyncIdScope trigger_scope(parent);
  // The template exists only once Initialize has run for this isolate data. Unlike
  // TransferData::Deserialize, this path does not load the binding on demand.
  CHECK_EQ(env->isolate_data()->tcp_constructor_template().IsEmpty(), false);
  Local<v8::Function> constructor;
  if (!env->isolate_data()
           ->tcp_constructor_template()
           ->GetFunction(env->context())
           .ToLocal(&constructor))
    return {};
  Local<Value> type_value = Int32::New(env->isolate(), type);
  Local<Object> instance;
  if (!constructor->NewInstance(env->context(), 1, &type_value)
           .ToLocal(&instance))
    return {};
  return handle_scope.Escape(instance);
}

void TCPWrap::Initialize(Local<Object> target, Local<Value> unused,
                         Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  IsolateData* isolate_data = env->isolate_data();
  Isolate* isolate = env->isolate();

  Local<FunctionTemplate> t = isolate_data->tcp_constructor_template();
  // The template is kept in the isolate data, so a later context of the same isolate reuses it and
  // only gets its own constructor function. All fields and methods must be in place before the
  // first instance is made, since V8 does not apply later template changes to a function already
  // instantiated.
  if (t.IsEmpty()) {
    t = NewFunctionTemplate(isolate, New);
    t->InstanceTemplate()->SetInternalFieldCount(
        StreamBase::kInternalFieldCount);
    // Every instance has the same shape; the library fills these later.
    t->InstanceTemplate()->Set(FIXED_ONE_BYTE_STRING(isolate, "reading"),
                               v8::False(isolate));
    t->InstanceTemplate()->Set(isolate_data->owner_symbol(),
                               v8::Null(isolate));
    t->InstanceTemplate()->Set(isolate_data->onconnection_string(),
                               v8::Null(isolate));
    t->Inherit(LibuvStreamWrap::GetConstructorTemplate(isolate_data));

    SetProtoMethod(isolate, t, "open", Open);
    SetProtoMethod(isolate, t, "bind", Bind);
    SetProtoMethod(isolate, t, "listen", Listen);
    SetProtoMethod(isolate, t, "connect", Connect);
    SetProtoMethod(isolate, t, "bind6", Bind6);
    SetProtoMethod(isolate, t, "connect6", Connect6);
    SetProtoMethod(isolate, t, "getsockname", GetSockName);
    SetProtoMethod(isolate, t, "getpeername", GetPeerName);
    SetProtoMethod(isolate, t, "setNoDelay", SetNoDelay);
    SetProtoMethod(isolate, t, "setKeepAlive", SetKeepAlive);
    SetProtoMethod(isolate, t, "setTypeOfService", SetTypeOfService);
    SetProtoMethod(isolate, t, "getTypeOfService", GetTypeOfService);
    SetProtoMethod(isolate, t, "reset", Reset);
    isolate_data->set_tcp_constructor_template(t);
  }
  SetConstructorFunction(context, target, "TCP", t);

  // Script code creates these request objects bare; the native ConnectWrap is attached only when
  // one is passed to Connect.
  Local<FunctionTemplate> cwt =
      BaseObject::MakeLazilyInitializedJSTemplate(
          env, AsyncWrap::kInternalFieldCount);
  cwt->Inherit(AsyncWrap::GetConstructorTemplate(isolate_data));
  SetConstructorFunction(context, target, "TCPConnectWrap", cwt);

  Local<Object> constants = Object::New(isolate);
  // Combining two enumerators with | yields an int, hence the cast back. The constants can then be
  // neither overwritten nor deleted by scripts.
  PropertyAttribute attributes =
      static_cast<PropertyAttribute>(ReadOnly | DontDelete);
  auto define = [&](const char* name, int value) {
    constants
        ->DefineOwnProperty(context, OneByteString(isolate, name),
                            Integer::New(isolate, value), attributes)
        .Check();
  };
  define("SOCKET", SOCKET);
  define("SERVER", SERVER);
  define("UV_TCP_IPV6ONLY", UV_TCP_IPV6ONLY);
  define("UV_TCP_REUSEPORT", uv_compat::kTcpReusePort);
  target->Set(context, FIXED_ONE_BYTE_STRING(isolate, "constants"), constants)
      .Check();
}

// Runs for `new TCP(type)` in scripts and also for Instantiate and Deserialize, which both go
// through the constructor function.
void TCPWrap::New(const FunctionCallbackInfo<Value>& args) {
  if (!args.IsConstructCall()) {
    THROW_ERR_CONSTRUCT_CALL_REQUIRED(args.GetIsolate(),
                                      "Cannot call constructor without `new`");
    return;
  }
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsInt32());
  Environment* env = Environment::GetCurrent(args);
  int type_value = args[0].As<Int32>()->Value();
  AsyncWrap::ProviderType provider;
  // The provider is the only record of the socket type: TransferForMessaging and MemoryInfoName
  // read it back later. A new SocketType needs a case here and in those two methods.
  switch (type_value) {
    case SOCKET:
      provider = PROVIDER_TCPWRAP;
      break;
    case SERVER:
      provider = PROVIDER_TCPSERVERWRAP;
      break;
    default:
      UNREACHABLE();
  }
  // The pointer is not kept here because the wrapper is tied to args.This(), from which
  // BaseObject::FromJSObject finds it again in each callback.
  new TCPWrap(env, args.This(), provider);
}

TCPWrap::TCPWrap(Environment* env, Local<Object> object,
                 AsyncWrap::ProviderType provider)
    : ConnectionWrap(env, object, provider) {
  // uv_tcp_init only prepares the handle; with no address family given, the system socket is
  // created later by bind, connect or listen, or supplied by uv_tcp_open. Until then uv_fileno
  // fails with UV_EBADF.
  int r = uv_tcp_init(env->event_loop(), &handle_);
  CHECK_EQ(r, 0);
}

// Refuses a wrapper that is still being set up, is closing or closed, or has unsent data. A handle
// without a descriptor passes this test, and TransferForMessaging then turns it down at uv_fileno.
BaseObject::TransferMode TCPWrap::GetTransferMode() const {
  if (!IsDoneInitializing() || state() != kInitialized)
    return TransferMode::kDisallowCloneAndTransfer;
  // Closing here would cancel the writes still queued: their bytes would
  // be lost.
  if (handle_.write_queue_size > 0) return TransferMode::kDisallowCloneAndTransfer;
  return TransferMode::kTransferable;
}

// Moves the connection out of this wrapper. Every failure returns nullptr before Close, so a
// refused transfer leaves the wrapper usable.
std::unique_ptr<worker::TransferData> TCPWrap::TransferForMessaging() {
  if (GetTransferMode() != TransferMode::kTransferable) return nullptr;
  uv_os_fd_t fd;
  if (uv_fileno(reinterpret_cast<const uv_handle_t*>(&handle_), &fd) != 0) return nullptr;
  // The duplicate must exist before Close, which gives up the handle's own descriptor. Both
  // descriptors refer to the same connection, so closing the first does not end it.
  int socket = dup(fd);
  if (socket < 0) return nullptr;
  // Reverses the mapping in New, so that the receiving side constructs a wrapper with the same
  // provider.
  SocketType type = provider_type() == PROVIDER_TCPSERVERWRAP ? SERVER : SOCKET;
  Close();
  return std::make_unique<TransferData>(socket, type);
}

// Closes the descriptor when no wrapper took it over, for example when the message was never
// deserialized or uv_tcp_open failed. After a successful Deserialize socket_ is -1 and there is
// nothing to close.
TCPWrap::TransferData::~TransferData() {
  if (socket_ < 0) return;
  uv_fs_t req;
  // With a null callback uv_fs_close runs synchronously, so neither a loop nor a request outliving
  // this function is needed.
  CHECK_EQ(0, uv_fs_close(nullptr, &req, socket_, nullptr));
  uv_fs_req_cleanup(&req);
}

// Runs with the receiving thread's environment and rebuilds the wrapper through the script
// constructor. Each early return leaves socket_ set, so the destructor still closes the
// descriptor.
BaseObjectPtr<BaseObject> TCPWrap::TransferData::Deserialize(
    Environment* env, Local<Context> context, std::unique_ptr<worker::TransferData> self) {
  Local<FunctionTemplate> tmpl = env->isolate_data()->tcp_constructor_template();
  if (tmpl.IsEmpty()) {
    // No script of the receiving thread has loaded the binding yet: load
    // it as a script would, which makes the template.
    Local<v8::Function> loader = env->principal_realm()->internal_binding_loader();
    Local<Value> name = FIXED_ONE_BYTE_STRING(env->isolate(), "tcp_wrap");
    if (loader.IsEmpty() ||
        loader->Call(context, v8::Undefined(env->isolate()), 1, &name).IsEmpty())
      return {};
    // The handle read before the load stays empty, so the template has to be fetched again.
    tmpl = env->isolate_data()->tcp_constructor_template();
    if (tmpl.IsEmpty()) return {};
  }
  Local<v8::Function> constructor;
  Local<Value> type = Int32::New(env->isolate(), type_);
  Local<Object> instance;
  if (!tmpl->GetFunction(context).ToLocal(&constructor) ||
      !constructor->NewInstance(context, 1, &type).ToLocal(&instance))
    return {};
  TCPWrap* wrap = BaseObject::FromJSObject<TCPWrap>(instance);
  // uv_tcp_open takes ownership of the descriptor only on success.
  if (wrap == nullptr || uv_tcp_open(&wrap->handle_, socket_) != 0) return {};
  // The new wrapper owns the descriptor now; without this reset the destructor would close it
  // under the live handle.
  socket_ = -1;
  return BaseObjectPtr<BaseObject>(wrap);
}

const char* TCPWrap::MemoryInfoName() const {
  switch (provider_type()) {
    case PROVIDER_TCPWRAP:
      return "TCPSocketWrap";
    case PROVIDER_TCPSERVERWRAP:
      return "TCPServerWrap";
    default:
      UNREACHABLE();
  }
}

namespace {
tracing::TraceCategory net_category("vorn,vorn.net,vorn.net.native");
}  // namespace

// Lets callers skip building trace arguments when the category is off, as Connect does.
bool NetConnectTraced() { return net_category.enabled(); }

// Starts an asynchronous trace span whose id is the address of the request, so TraceNetConnectEnd
// must be given the same pointer for the two events to pair up. A null name2 drops the second
// string and a negative port drops the port.
void TraceNetConnectBegin(const void* req_wrap, const char* name1,
                          const char* value1, const char* name2,
                          const char* value2, int64_t port) {
  tracing::TraceArgs args;
  args.String(name1, value1);
  if (name2 != nullptr) args.String(name2, value2);
  if (port >= 0) args.Int("port", port);
  tracing::AddTraceEvent('b', net_category.flag(), "connect",
                         reinterpret_cast<uintptr_t>(req_wrap),
                         tracing::kFlagHasId, &args);
}

void TraceNetConnectEnd(const void* req_wrap, int status) {
  tracing::TraceArgs args;
  args.Int("status", status);
  tracing::AddTraceEvent('e', net_category.flag(), "connect",
                         reinterpret_cast<uintptr_t>(req_wrap),
                         tracing::kFlagHasId, &args);
}

namespace {

// Recovers the wrapper behind `this`. When there is none, the script gets UV_EBADF as the return
// value instead of an exception, and the caller must return at once without setting another.
TCPWrap* UnwrapOrBadf(const FunctionCallbackInfo<Value>& args) {
  TCPWrap* wrap = BaseObject::FromJSObject<TCPWrap>(args.This());
  if (wrap == nullptr) args.GetReturnValue().Set(UV_EBADF);
  return wrap;
}

}  // namespace

void TCPWrap::SetNoDelay(const FunctionCallbackInfo<Value>& args) {
  TCPWrap* wrap = UnwrapOrBadf(args);
  if (wrap == nullptr) return;
  // Only the boolean true switches the option on; a truthy value such as 1 switches it off,
  // because IsTrue does no conversion.
  int enable = static_cast<int>(args[0]->IsTrue());
  args.GetReturnValue().Set(uv_tcp_nodelay(&wrap->handle_, enable));
}

void TCPWrap::SetKeepAlive(const FunctionCallbackInfo<Value>& args) {
  TCPWrap* wrap = UnwrapOrBadf(args);
  if (wrap == nullptr) return;
  Environment* env = wrap->env();
  int enable;
  // The conversion can run script code and throw. The empty result then means an exception is
  // pending, so no return value is set.
  if (!args[0]->Int32Value(env->context()).To(&enable)) return;
  unsigned int delay = static_cast<unsigned int>(args[1].As<Uint32>()->Value());
  // The interval and count are optional, and a value that is not an unsigned 32-bit integer counts
  // as absent. setKeepAlive(1, 60) therefore passes on delay 60, interval 1 and count 10.
  unsigned int interval =
      args[2]->IsUint32() ? args[2].As<Uint32>()->Value() : 1;
  unsigned int count = args[3]->IsUint32() ? args[3].As<Uint32>()->Value() : 10;
  args.GetReturnValue().Set(
      uv_compat::TcpKeepAlive(&wrap->handle_, enable, delay, interval, count));
}

namespace {

// The option level and name for the socket's family, or an error.
int TypeOfServiceOption(uv_tcp_t* handle, int* fd, int* level, int* option) {
  uv_os_fd_t os_fd;
  // Fails while the handle has no system socket, so the type of service can be set or read only
  // after a bind, connect or open has provided one.
  int err = uv_fileno(reinterpret_cast<uv_handle_t*>(handle), &os_fd);
  if (err != 0) return err;
  *fd = os_fd;
  sockaddr_storage storage;
  int length = sizeof(storage);
  // The family is taken from the socket's local address, because IPv4 and IPv6 keep this setting
  // under different options.
  err = uv_tcp_getsockname(handle, reinterpret_cast<sockaddr*>(&storage),
                           &length);
  if (err != 0) return err;
  if (storage.ss_family == AF_INET) {
    *level = IPPROTO_IP;
    *option = IP_TOS;
  } else if (storage.ss_family == AF_INET6) {
    *level = IPPROTO_IPV6;
    *option = IPV6_TCLASS;
  } else {
    return UV_EINVAL;
  }
  return 0;
}

}  // namespace

void TCPWrap::SetTypeOfService(const FunctionCallbackInfo<Value>& args) {
  TCPWrap* wrap = UnwrapOrBadf(args);
  if (wrap == nullptr) return;
  int value;
  if (!args[0]->Int32Value(wrap->env()->context()).To(&value)) return;
  int fd, level, option;
  int err = TypeOfServiceOption(&wrap->handle_, &fd, &level, &option);
  if (err != 0) return args.GetReturnValue().Set(err);
  // This is a direct system call, so the failure is in errno and is translated to the negative
  // code that the libuv calls would return.
  if (setsockopt(fd, level, option, &value, sizeof(value)) != 0)
    return args.GetReturnValue().Set(uv_translate_sys_error(errno));
  args.GetReturnValue().Set(0);
}

void TCPWrap::GetTypeOfService(const FunctionCallbackInfo<Value>& args) {
  TCPWrap* wrap = UnwrapOrBadf(args);
  if (wrap == nullptr) return;
  int fd, level, option;
  int err = TypeOfServiceOption(&wrap->handle_, &fd, &level, &option);
  if (err != 0) return args.GetReturnValue().Set(err);
  // Starting from zero keeps bytes that getsockopt leaves unwritten from showing up in the result.
  int value = 0;
  socklen_t length = sizeof(value);
  if (getsockopt(fd, level, option, &value, &length) != 0)
    return args.GetReturnValue().Set(uv_translate_sys_error(errno));
  // The setting and the errors share one return value: a negative number is an error code,
  // anything else is the setting.
  args.GetReturnValue().Set(value);
}

void TCPWrap::Open(const FunctionCallbackInfo<Value>& args) {
  TCPWrap* wrap = UnwrapOrBadf(args);
  if (wrap == nullptr) return;
  int64_t value;
  if (!args[0]->IntegerValue(wrap->env()->context()).To(&value)) return;
  int fd = static_cast<int>(value);
  // Only a stream socket: the loop cannot poll a file, and libuv aborts.
  if (uv_guess_handle(fd) != UV_TCP) return args.GetReturnValue().Set(UV_EINVAL);
  // On success the handle owns the descriptor and closes it with itself; on failure it remains the
  // caller's.
  args.GetReturnValue().Set(uv_tcp_open(&wrap->handle_, fd));
}

// Shared body of Bind and Bind6. `T` and `uv_ip_addr` must belong to the same family as `family`,
// since the parser fills in the address that is then bound.
template <typename T>
void TCPWrap::Bind(const FunctionCallbackInfo<Value>& args, int family,
                   int (*uv_ip_addr)(const char* ip, int port, T* addr)) {
  TCPWrap* wrap = UnwrapOrBadf(args);
  if (wrap == nullptr) return;
  Environment* env = wrap->env();
  // A denial here throws, whereas Connect hands the error back as its return value.
  if (!permission::CheckOrThrow(env, permission::PermissionScope::kNet, ""))
    return;
  Utf8Value ip_address(env->isolate(), args[0]);
  int port;
  if (!args[1]->Int32Value(env->context()).To(&port)) return;
  unsigned int flags = 0;
  if (args.Length() >= 3 && args[2]->IsUint32()) {
    flags = args[2].As<Uint32>()->Value();
    // Only IPv6 sockets can be IPv6-only.
    if (family == AF_INET) flags &= ~UV_TCP_IPV6ONLY;
  }
  T addr;
  // The parser accepts numeric addresses only and performs no name lookup. A host name gives
  // UV_EINVAL, and the bind is then not attempted.
  int err = uv_ip_addr(*ip_address, port, &addr);
  if (err == 0) {
    err = uv_compat::TcpBind(&wrap->handle_,
                             reinterpret_cast<const sockaddr*>(&addr), flags);
  }
  args.GetReturnValue().Set(err);
}

void TCPWrap::Bind(const FunctionCallbackInfo<Value>& args) {
  Bind<sockaddr_in>(args, AF_INET, uv_ip4_addr);
}

void TCPWrap::Bind6(const FunctionCallbackInfo<Value>& args) {
  Bind<sockaddr_in6>(args, AF_INET6, uv_ip6_addr);
}

void TCPWrap::Listen(const FunctionCallbackInfo<Value>& args) {
  TCPWrap* wrap = UnwrapOrBadf(args);
  if (wrap == nullptr) return;
  Environment* env = wrap->env();
  int backlog;
  if (!args[0]->Int32Value(env->context()).To(&backlog)) return;
  if (!permission::CheckOrThrow(env, permission::PermissionScope::kNet, ""))
    return;
  // Only the start of listening is reported here; each incoming connection arrives later through
  // OnConnection on the event loop.
  int err = uv_listen(reinterpret_cast<uv_stream_t*>(&wrap->handle_), backlog,
                      OnConnection);
  args.GetReturnValue().Set(err);
}

// Shared body of Connect and Connect6. A result of 0 means only that the attempt has started; its
// outcome arrives through AfterConnect.
template <typename T>
void TCPWrap::Connect(const FunctionCallbackInfo<Value>& args,
                      int (*uv_ip_addr)(const char* ip, int port, T* addr)) {
  TCPWrap* wrap = UnwrapOrBadf(args);
  if (wrap == nullptr) return;
  Environment* env = wrap->env();
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsObject());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[1]->IsString());
  Local<Object> req_wrap_obj = args[0].As<Object>();
  int port;
  if (!args[2]->Int32Value(env->context()).To(&port)) return;
  Utf8Value ip_address(env->isolate(), args[1]);

  // A denial is returned, not thrown, so the script may receive an error object where it otherwise
  // gets a number. UV_EACCES is the fallback when that object could not be created.
  if (!env->permission()->Allows(env, permission::PermissionScope::kNet, "")) {
    Local<Value> error;
    if (permission::CreateAccessDeniedError(
            env, permission::PermissionScope::kNet, "")
            .ToLocal(&error)) {
      return args.GetReturnValue().Set(error);
    }
    return args.GetReturnValue().Set(UV_EACCES);
  }

  T addr;
  int err = uv_ip_addr(*ip_address, port, &addr);
  if (err == 0) {
    // Makes this socket the trigger of the request created below, which links the two for async
    // hooks.
    AsyncHooks::DefaultTriggerAsyncIdScope trigger_scope(wrap);
    // Allocated on the heap because libuv uses the request until AfterConnect runs, long after
    // this function has returned.
    ConnectWrap* req_wrap =
        new ConnectWrap(env, req_wrap_obj, AsyncWrap::PROVIDER_TCPCONNECTWRAP);
    err = req_wrap->DispatchWithStatus(
        uv_tcp_connect, AfterConnect, &wrap->handle_,
        reinterpret_cast<const sockaddr*>(&addr));
    // When the dispatch fails AfterConnect will not run, so the request must be deleted here.
    if (err != 0) {
      delete req_wrap;
    } else if (NetConnectTraced()) {
      // Traced only after a successful dispatch, so a connect that never started leaves no open
      // span. libuv calls back from a later loop iteration, so this begin event still comes before
      // the completion.
      TraceNetConnectBegin(req_wrap, "ip", *ip_address, nullptr, nullptr,
                           port);
    }
  }
  args.GetReturnValue().Set(err);
}

void TCPWrap::Connect(const FunctionCallbackInfo<Value>& args) {
  Connect<sockaddr_in>(args, uv_ip4_addr);
}

void TCPWrap::Connect6(const FunctionCallbackInfo<Value>& args) {
  Connect<sockaddr_in6>(args, uv_ip6_addr);
}

void TCPWrap::Reset(const FunctionCallbackInfo<Value>& args) {
  TCPWrap* wrap = UnwrapOrBadf(args);
  if (wrap == nullptr) return;
  args.GetReturnValue().Set(wrap->Reset(args[0]));
}

// Once the handle is closing or closed this returns 0 and leaves `close_callback` unused, so a
// repeated reset is not reported as an error.
int TCPWrap::Reset(Local<Value> close_callback) {
  if (state() != kInitialized) return 0;
  int err = CloseReset(close_callback);
  return err;
}

void TCPWrap::GetSockName(const FunctionCallbackInfo<Value>& args) {
  TCPWrap* wrap = UnwrapOrBadf(args);
  if (wrap == nullptr) return;
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsObject());
  // sockaddr_storage is large enough for either family, which is not known until the call has
  // filled it in.
  sockaddr_storage storage;
  int length = sizeof(storage);
  sockaddr* addr = reinterpret_cast<sockaddr*>(&storage);
  int err = uv_tcp_getsockname(&wrap->handle_, addr, &length);
  if (err == 0) {
    // An empty result means an exception is pending, so the function leaves without a return
    // value. When the lookup itself fails, the script's object stays untouched and only the code
    // is returned.
    if (AddressToJS(wrap->env(), addr, args[0].As<Object>()).IsEmpty()) return;
  }
  args.GetReturnValue().Set(err);
}

void TCPWrap::GetPeerName(const FunctionCallbackInfo<Value>& args) {
  TCPWrap* wrap = UnwrapOrBadf(args);
  if (wrap == nullptr) return;
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsObject());
  sockaddr_storage storage;
  int length = sizeof(storage);
  sockaddr* addr = reinterpret_cast<sockaddr*>(&storage);
  // Fails with a code such as UV_ENOTCONN when there is no connected peer.
  int err = uv_tcp_getpeername(&wrap->handle_, addr, &length);
  if (err == 0) {
    if (AddressToJS(wrap->env(), addr, args[0].As<Object>()).IsEmpty()) return;
  }
  args.GetReturnValue().Set(err);
}

MaybeLocal<Object> AddressToJS(Environment* env, const sockaddr* addr,
                               Local<Object> info) {
  Isolate* isolate = env->isolate();
  EscapableHandleScope scope(isolate);
  Local<Context> context = env->context();
  IsolateData* isolate_data = env->isolate_data();
  if (info.IsEmpty()) info = Object::New(isolate);

  // Sized for the longest IPv6 text plus a '%' and an interface name: the first constant already
  // counts a terminator, whose place the '%' takes.
  char ip[INET6_ADDRSTRLEN + UV_IF_NAMESIZE];
  Local<String> family;
  int port = 0;
  switch (addr->sa_family) {
    case AF_INET6: {
      const sockaddr_in6* a6 = reinterpret_cast<const sockaddr_in6*>(addr);
      uv_inet_ntop(AF_INET6, &a6->sin6_addr, ip, sizeof(ip));
      // Link-local addresses name their interface.
      if (a6->sin6_addr.s6_addr[0] == 0xfe &&
          (a6->sin6_addr.s6_addr[1] & 0xc0) == 0x80 && a6->sin6_scope_id != 0) {
        // The test matches fe80::/10, that is second bytes 0x80 to 0xbf: 0xbf & 0xc0 is 0x80,
        // while 0xc0 & 0xc0 is 0xc0 and fails. For "fe80::1" addrlen is 7, so the '%' replaces the
        // terminator at index 7 and the name starts at index 8, giving text such as
        // "fe80::1%eth0".
        size_t addrlen = strlen(ip);
        CHECK_LT(addrlen, sizeof(ip));
        ip[addrlen] = '%';
        // Passes in the room left after the '%'. The address text has at most INET6_ADDRSTRLEN - 1
        // characters, so at least UV_IF_NAMESIZE bytes remain.
        size_t scopeidlen = sizeof(ip) - addrlen - 1;
        CHECK_GE(scopeidlen, UV_IF_NAMESIZE);
        int r = uv_if_indextoiid(a6->sin6_scope_id, ip + addrlen + 1,
                                 &scopeidlen);
        if (r != 0) {
          isolate->ThrowException(UVException(isolate, r, "uv_if_indextoiid"));
          return {};
        }
      }
      family = isolate_data->ipv6_string();
      // Ports are stored in network byte order. Port 8080 is the bytes 1f 90, which a
      // little-endian machine would read as 36895 without ntohs.
      port = ntohs(a6->sin6_port);
      break;
    }
    case AF_INET: {
      const sockaddr_in* a4 = reinterpret_cast<const sockaddr_in*>(addr);
      uv_inet_ntop(AF_INET, &a4->sin_addr, ip, sizeof(ip));
      family = isolate_data->ipv4_string();
      port = ntohs(a4->sin_port);
      break;
    }
    default:
      // For any other family only an empty address is set; family and port are not written, so
      // values already in a caller's object remain.
      if (info->Set(context, isolate_data->address_string(),
                    v8::String::Empty(isolate))
              .IsNothing())
        return {};
      return scope.Escape(info);
  }
  if (info->Set(context, isolate_data->address_string(),
                OneByteString(isolate, ip))
          .IsNothing() ||
      info->Set(context, isolate_data->family_string(), family).IsNothing() ||
      info->Set(context, isolate_data->port_string(),
                Integer::New(isolate, port))
          .IsNothing()) {
    return {};
  }
  return scope.Escape(info);
}

// V8 needs the address of every native callback that a startup snapshot may refer to. Each
// function given to a template in Initialize has its entry here, so a new method must be added in
// both places.
void TCPWrap::RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(New);
  registry->Register(Open);
  // Bind, Connect and Reset are overloaded, and the cast selects the version that scripts call.
  registry->Register(static_cast<void (*)(const FunctionCallbackInfo<Value>&)>(
      Bind));
  registry->Register(Listen);
  registry->Register(static_cast<void (*)(const FunctionCallbackInfo<Value>&)>(
      Connect));
  registry->Register(Bind6);
  registry->Register(Connect6);
  registry->Register(GetSockName);
  registry->Register(GetPeerName);
  registry->Register(SetNoDelay);
  registry->Register(SetKeepAlive);
  registry->Register(SetTypeOfService);
  registry->Register(GetTypeOfService);
  registry->Register(
      static_cast<void (*)(const FunctionCallbackInfo<Value>&)>(Reset));
}

// The name tcp_wrap is also the string that TransferData::Deserialize passes to the binding
// loader, so the two must stay the same.
VORN_BINDING_CONTEXT_AWARE_INTERNAL(tcp_wrap, TCPWrap::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(tcp_wrap, TCPWrap::RegisterExternalReferences)

}  // namespace vorn
