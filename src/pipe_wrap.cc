/*
 * Makes libuv pipes available to scripts as the Pipe class. Each script object is tied to a
 * PipeWrap that holds the libuv handle, and the methods find it again through the receiver. Most
 * results go back as libuv status codes, while a refused net permission becomes an access-denied
 * error. Connecting also needs a separate request object, which lives until the connection attempt
 * is reported.
 */
#include "pipe_wrap.h"

#include "env-inl.h"
#include "permission/permission.h"
#include "util.h"
#include "uv_compat.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"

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
using v8::Value;

// Creates a pipe from C++ by calling the script constructor, so the native part is attached in New
// as usual. Initialize must have stored the template before, or the check aborts. Empty when the
// constructor cannot be obtained or throws.
MaybeLocal<Object> PipeWrap::Instantiate(Environment* env, AsyncWrap* parent,
                                         SocketType type) {
  EscapableHandleScope handle_scope(env->isolate());
  // While this scope is open, `parent` is recorded as the async trigger of the new handle.
  AsyncHooks::DefaultTriggerAsyncIdScope trigger_scope(parent);
  CHECK_EQ(false, env->isolate_data()->pipe_constructor_template().IsEmpty());
  Local<v8::Function> constructor;
  if (!env->isolate_data()
           ->pipe_constructor_template()
           ->GetFunction(env->context())
           .ToLocal(&constructor))
    return {};
  Local<Value> type_value = Int32::New(env->isolate(), type);
  Local<Object> instance;
  if (!constructor->NewInstance(env->context(), 1, &type_value)
           .ToLocal(&instance))
    return {};
  // The instance would otherwise become invalid when the local handle scope closes.
  return handle_scope.Escape(instance);
}

void PipeWrap::Initialize(Local<Object> target, Local<Value> unused,
                          Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  IsolateData* isolate_data = env->isolate_data();
  Isolate* isolate = env->isolate();

  Local<FunctionTemplate> t = isolate_data->pipe_constructor_template();
  // The template is kept per isolate, so a later context reuses it and Instantiate can find it.
  // The constructor function itself is set for each context.
  if (t.IsEmpty()) {
    t = NewFunctionTemplate(isolate, New);
    t->InstanceTemplate()->SetInternalFieldCount(
        StreamBase::kInternalFieldCount);
    t->Inherit(LibuvStreamWrap::GetConstructorTemplate(isolate_data));
    SetProtoMethod(isolate, t, "bind", Bind);
    SetProtoMethod(isolate, t, "listen", Listen);
    SetProtoMethod(isolate, t, "connect", Connect);
    SetProtoMethod(isolate, t, "open", Open);
    SetProtoMethod(isolate, t, "fchmod", Fchmod);
    isolate_data->set_pipe_constructor_template(t);
  }
  SetConstructorFunction(context, target, "Pipe", t);

  // Scripts create these request objects themselves and pass them to connect, which attaches the
  // native request to them.
  Local<FunctionTemplate> cwt =
      BaseObject::MakeLazilyInitializedJSTemplate(
          env, AsyncWrap::kInternalFieldCount);
  cwt->Inherit(AsyncWrap::GetConstructorTemplate(isolate_data));
  SetConstructorFunction(context, target, "PipeConnectWrap", cwt);

  Local<Object> constants = Object::New(isolate);
  PropertyAttribute attributes =
      static_cast<PropertyAttribute>(ReadOnly | DontDelete);
  auto define = [&](const char* name, int value) {
    constants
        ->DefineOwnProperty(context, OneByteString(isolate, name),
                            Integer::New(isolate, value), attributes)
        .Check();
  };
  // SOCKET, SERVER and IPC are the values New accepts as its type argument; UV_READABLE and
  // UV_WRITABLE are the mode bits for fchmod.
  define("SOCKET", SOCKET);
  define("SERVER", SERVER);
  define("IPC", IPC);
  define("UV_READABLE", UV_READABLE);
  define("UV_WRITABLE", UV_WRITABLE);
  target->Set(context, FIXED_ONE_BYTE_STRING(isolate, "constants"), constants)
      .Check();
}

// The new PipeWrap is not stored here, because its constructor ties it to args.This().
void PipeWrap::New(const FunctionCallbackInfo<Value>& args) {
  if (!args.IsConstructCall()) {
    THROW_ERR_CONSTRUCT_CALL_REQUIRED(args.GetIsolate(),
                                      "Cannot call constructor without `new`");
    return;
  }
  // As<Int32> below is only valid for a value that is an int32.
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsInt32());
  Environment* env = Environment::GetCurrent(args);
  int type_value = args[0].As<Int32>()->Value();
  switch (type_value) {
    case SOCKET:
      new PipeWrap(env, args.This(), PROVIDER_PIPEWRAP, false);
      break;
    case SERVER:
      new PipeWrap(env, args.This(), PROVIDER_PIPESERVERWRAP, false);
      break;
    case IPC:
      // The last argument turns on IPC mode, in which libuv can pass handles over the pipe. The
      // provider is the same as for an ordinary socket.
      new PipeWrap(env, args.This(), PROVIDER_PIPEWRAP, true);
      break;
    default:
      UNREACHABLE();
  }
}

// A constructor cannot return a status to the script, so a failed initialization aborts.
PipeWrap::PipeWrap(Environment* env, Local<Object> object,
                   AsyncWrap::ProviderType provider, bool ipc)
    : ConnectionWrap(env, object, provider) {
  int r = uv_pipe_init(env->event_loop(), &handle_, ipc);
  CHECK_EQ(r, 0);
}

void PipeWrap::Bind(const FunctionCallbackInfo<Value>& args) {
  PipeWrap* wrap = BaseObject::FromJSObject<PipeWrap>(args.This());
  // A receiver without a native pipe makes the call do nothing and return undefined.
  if (wrap == nullptr) return;
  Environment* env = wrap->env();
  Utf8Value name(env->isolate(), args[0]);
  // On refusal the exception is already pending, so no return value is set.
  if (!permission::CheckOrThrow(env, permission::PermissionScope::kNet,
                                name.ToStringView()))
    return;
  // The length is passed along because an abstract socket name begins with a NUL byte, where a C
  // string would end at once.
  args.GetReturnValue().Set(
      uv_compat::PipeBind(&wrap->handle_, *name, name.length()));
}

void PipeWrap::Listen(const FunctionCallbackInfo<Value>& args) {
  PipeWrap* wrap = BaseObject::FromJSObject<PipeWrap>(args.This());
  if (wrap == nullptr) return;
  Environment* env = wrap->env();
  int backlog;
  // The conversion can run script code and throw; the call then ends with that exception.
  if (!args[0]->Int32Value(env->context()).To(&backlog)) return;
  // No name is at hand at this point, so the scope is asked with an empty resource.
  if (!permission::CheckOrThrow(env, permission::PermissionScope::kNet, ""))
    return;
  // The cast is valid because libuv lays out a pipe handle so that it can be used as a stream.
  // OnConnection is called for incoming connections.
  int err = uv_listen(reinterpret_cast<uv_stream_t*>(&wrap->handle_), backlog,
                      OnConnection);
  args.GetReturnValue().Set(err);
}

// Takes over a descriptor that already exists, in place of binding or connecting.
void PipeWrap::Open(const FunctionCallbackInfo<Value>& args) {
  PipeWrap* wrap = BaseObject::FromJSObject<PipeWrap>(args.This());
  if (wrap == nullptr) return;
  int fd;
  if (!args[0]->Int32Value(wrap->env()->context()).To(&fd)) return;
  // Only a pipe or local socket: the loop cannot poll a file, and libuv
  // aborts.
  if (uv_guess_handle(fd) != UV_NAMED_PIPE)
    return args.GetReturnValue().Set(UV_EINVAL);
  // After success the descriptor belongs to the handle, and libuv closes it together with the
  // handle.
  args.GetReturnValue().Set(uv_pipe_open(&wrap->handle_, fd));
}

// The mode is made of libuv's bits and not of Unix file modes: UV_READABLE | UV_WRITABLE is 1 | 2
// = 3 and opens the pipe to all users both ways.
void PipeWrap::Fchmod(const FunctionCallbackInfo<Value>& args) {
  PipeWrap* wrap = BaseObject::FromJSObject<PipeWrap>(args.This());
  if (wrap == nullptr) return;
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsInt32());
  if (!permission::CheckOrThrow(wrap->env(), permission::PermissionScope::kNet,
                                ""))
    return;
  int mode = args[0].As<Int32>()->Value();
  args.GetReturnValue().Set(uv_pipe_chmod(&wrap->handle_, mode));
}

// Returns 0 once the attempt is under way, a libuv error code if it could not start, or an error
// object on refusal. The outcome of a started attempt arrives later through AfterConnect.
void PipeWrap::Connect(const FunctionCallbackInfo<Value>& args) {
  PipeWrap* wrap = BaseObject::FromJSObject<PipeWrap>(args.This());
  if (wrap == nullptr) return;
  Environment* env = wrap->env();
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsObject());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[1]->IsString());
  Local<Object> req_wrap_obj = args[0].As<Object>();
  Utf8Value name(env->isolate(), args[1]);

  // Uses Allows and not CheckOrThrow, since the refusal is handed back as a return value and not
  // thrown.
  if (!env->permission()->Allows(env, permission::PermissionScope::kNet,
                                 name.ToStringView())) {
    Local<Value> error;
    if (permission::CreateAccessDeniedError(
            env, permission::PermissionScope::kNet, name.ToStringView())
            .ToLocal(&error)) {
      return args.GetReturnValue().Set(error);
    }
    // Reached only when the error object could not be built, so the script still gets a failure.
    return args.GetReturnValue().Set(UV_EACCES);
  }

  ConnectWrap* req_wrap =
      new ConnectWrap(env, req_wrap_obj, AsyncWrap::PROVIDER_PIPECONNECTWRAP);
  // Filled in by PipeConnect when the attempt finishes during the call, and read only in that
  // case.
  int status = 0;
  const char* name_data = *name;
  size_t name_length = name.length();
  int err = req_wrap->DispatchWithStatus(
      [](uv_connect_t* req, uv_pipe_t* handle, const char* data,
         size_t length, int* status, uv_connect_cb cb) {
        // PipeConnect gives 1 for an attempt that has already finished. Turning it into a negative
        // code makes the dispatch treat the request as not started, so libuv is not expected to
        // call back.
        int r = uv_compat::PipeConnect(req, handle, data, length, cb, status);
        // Completed at once: not started through libuv.
        return r == 1 ? UV_EALREADY : r;
      },
      AfterConnect, &wrap->handle_, name_data, name_length, &status);
  // The callback will not come for an attempt that failed to start, so the request is freed here.
  // UV_EALREADY is let through because that request still has its completion ahead.
  if (err != 0 && err != UV_EALREADY) {
    delete req_wrap;
    return args.GetReturnValue().Set(err);
  }
  // Placed after the failure exit, so only attempts that will be reported are traced, and before
  // the completion below, so the begin event comes first.
  if (NetConnectTraced()) {
    // For the four bytes "\0abc" this is true, and the traced path becomes the three bytes "abc".
    const bool abstract = name.length() > 0 && name_data[0] == '\0';
    // The abstract name's leading NUL would end the copied text at once.
    const std::string path(abstract ? name_data + 1 : name_data,
                           abstract ? name_length - 1 : name_length);
    TraceNetConnectBegin(req_wrap, "path_type",
                         abstract ? "abstract socket" : "file", "pipe_path",
                         path.c_str());
  }
  if (err == UV_EALREADY) {
    // An abstract-name connect finished during the call; report it later,
    // as libuv would.
    req_wrap->DispatchCompleted(AfterConnect, status);
    // The script sees the same 0 as for an attempt still running; the real result is in `status`,
    // which AfterConnect receives.
    err = 0;
  }
  args.GetReturnValue().Set(err);
}

// Keep this in step with the callbacks set in Initialize: a snapshot cannot refer to a native
// function missing from the registry. New belongs here as the constructor callback.
void PipeWrap::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(New);
  registry->Register(Bind);
  registry->Register(Listen);
  registry->Register(Connect);
  registry->Register(Open);
  registry->Register(Fchmod);
}

VORN_BINDING_CONTEXT_AWARE_INTERNAL(pipe_wrap, PipeWrap::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(pipe_wrap, PipeWrap::RegisterExternalReferences)

}  // namespace vorn
