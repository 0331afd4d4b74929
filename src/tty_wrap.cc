/*
 * Gives JavaScript a TTY class over a libuv terminal handle, and an isTTY test that needs no
 * instance. Initialize derives the class from the libuv stream wrap, New opens the handle on a
 * file descriptor, and the methods find the wrap again through their receiver. libuv failures come
 * back as values, in the return code or in an object the caller passed; when a conversion or
 * property write throws, the callback returns at once and leaves the exception pending.
 */
#include "tty_wrap.h"

#include "env-inl.h"
#include "util.h"
#include "uv_compat.h"
#include "uv_errors.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"

namespace vorn {

using v8::Array;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::Value;

void TTYWrap::Initialize(Local<Object> target, Local<Value> unused,
                         Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  IsolateData* isolate_data = env->isolate_data();
  Isolate* isolate = env->isolate();

  // Cached per isolate, so contexts of one isolate share the template, while the functions are set
  // on each target.
  Local<FunctionTemplate> t = isolate_data->tty_constructor_template();
  if (t.IsEmpty()) {
    t = NewFunctionTemplate(isolate, New);
    t->SetClassName(FIXED_ONE_BYTE_STRING(isolate, "TTY"));
    t->InstanceTemplate()->SetInternalFieldCount(
        StreamBase::kInternalFieldCount);
    t->Inherit(LibuvStreamWrap::GetConstructorTemplate(isolate_data));
    SetProtoMethodNoSideEffect(isolate, t, "getWindowSize", GetWindowSize);
    SetProtoMethod(isolate, t, "setRawMode", SetRawMode);
    isolate_data->set_tty_constructor_template(t);
  }
  SetMethodNoSideEffect(context, target, "isTTY", IsTTY);
  SetConstructorFunction(context, target, "TTY", t);
}

void TTYWrap::IsTTY(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  int fd;
  // Conversion can run script and throw. A negative number converts well but aborts the process at
  // the CHECK, so the calling script must rule it out.
  if (!args[0]->Int32Value(env->context()).To(&fd)) return;
  CHECK_GE(fd, 0);
  args.GetReturnValue().Set(uv_guess_handle(fd) == UV_TTY);
}

void TTYWrap::GetWindowSize(const FunctionCallbackInfo<Value>& args) {
  TTYWrap* wrap = BaseObject::FromJSObject<TTYWrap>(args.This());
  if (wrap == nullptr) return args.GetReturnValue().Set(UV_EBADF);
  Environment* env = wrap->env();
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsArray());
  int width, height;
  int err = uv_tty_get_winsize(&wrap->handle_, &width, &height);
  // The size goes back through the array, the status through the return value: an 80 by 24
  // terminal gives [80, 24] and 0. On a libuv error the array stays untouched.
  if (err == 0) {
    Local<Array> a = args[0].As<Array>();
    if (a->Set(env->context(), 0, Integer::New(env->isolate(), width))
            .IsNothing() ||
        a->Set(env->context(), 1, Integer::New(env->isolate(), height))
            .IsNothing()) {
      return;
    }
  }
  args.GetReturnValue().Set(err);
}

void TTYWrap::SetRawMode(const FunctionCallbackInfo<Value>& args) {
  // Only the boolean true selects raw mode; 1 or a string selects normal mode.
  TTYWrap* wrap = BaseObject::FromJSObject<TTYWrap>(args.This());
  if (wrap == nullptr) return args.GetReturnValue().Set(UV_EBADF);
  // This libuv has no separate VT raw mode; on Unix it is plain raw mode.
  uv_tty_mode_t mode = args[0]->IsTrue() ? UV_TTY_MODE_RAW : UV_TTY_MODE_NORMAL;
  args.GetReturnValue().Set(uv_tty_set_mode(&wrap->handle_, mode));
}

void TTYWrap::New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (!args.IsConstructCall()) {
    THROW_ERR_CONSTRUCT_CALL_REQUIRED(args.GetIsolate(),
                                      "Cannot call constructor without `new`");
    return;
  }
  int fd;
  if (!args[0]->Int32Value(env->context()).To(&fd)) return;
  CHECK_GE(fd, 0);
  int err = 0;
  new TTYWrap(env, args.This(), fd, &err);
  // A failed init does not throw: the script has to look for errno in the object it passed as
  // second argument. The chain stops at the first property that cannot be set.
  if (err != 0 && args[1]->IsObject()) {
    Isolate* isolate = env->isolate();
    Local<Context> context = env->context();
    IsolateData* isolate_data = env->isolate_data();
    Local<Object> ctx = args[1].As<Object>();
    if (ctx->Set(context, isolate_data->errno_string(),
                 Integer::New(isolate, err))
            .IsNothing() ||
        ctx->Set(context, isolate_data->code_string(),
                 OneByteString(isolate, uv::ErrorName(err).c_str()))
            .IsNothing() ||
        ctx->Set(context, isolate_data->message_string(),
                 OneByteString(isolate, uv::ErrorMessage(err).c_str()))
            .IsNothing() ||
        ctx->Set(context, isolate_data->syscall_string(),
                 OneByteString(isolate, "uv_tty_init"))
            .IsNothing()) {
      return;
    }
  }
}

// The base receives the address of handle_ before uv_tty_init has filled it in, so until then the
// pointer may be stored but not used.
TTYWrap::TTYWrap(Environment* env, Local<Object> object, int fd,
                 int* init_err)
    : LibuvStreamWrap(env, object, reinterpret_cast<uv_stream_t*>(&handle_),
                      AsyncWrap::PROVIDER_TTYWRAP) {
  *init_err = uv_tty_init(env->event_loop(), &handle_, fd, 0);
  if (*init_err != 0) MarkAsUninitialized();
}

// A startup snapshot can refer to native callbacks only by registered addresses, so a callback
// added in Initialize must be added here too.
void TTYWrap::RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(New);
  registry->Register(GetWindowSize);
  registry->Register(SetRawMode);
  registry->Register(IsTTY);
}

VORN_BINDING_CONTEXT_AWARE_INTERNAL(tty_wrap, TTYWrap::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(tty_wrap, TTYWrap::RegisterExternalReferences)

}  // namespace vorn
