// File system event watchers: the "fs_event_wrap" binding with the class
// "FSEvent" over one uv_fs_event_t.
#include "env-inl.h"
#include "handle_wrap.h"
#include "permission/permission.h"
#include "string_bytes.h"
#include "util.h"
#include "vorn.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"

namespace vorn {

using v8::Context;
using v8::DontDelete;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::PropertyAttribute;
using v8::ReadOnly;
using v8::Signature;
using v8::String;
using v8::TryCatch;
using v8::Value;

// Links one libuv watcher to a script object. New makes the wrapper without an open handle, Start
// checks permission, opens the watcher and joins the environment's handle list, and OnEvent passes
// each change to the object's onchange function. The state inherited from HandleWrap tells the
// phases apart: kClosed until started, kInitialized while watching.
class FSEventWrap : public HandleWrap {
 public:
  static void Initialize(Local<Object> target, Local<Value> unused,
                         Local<Context> context, void* priv) {
    Environment* env = Environment::GetCurrent(context);
    Isolate* isolate = env->isolate();
    Local<FunctionTemplate> t = NewFunctionTemplate(isolate, New);
    t->InstanceTemplate()->SetInternalFieldCount(
        FSEventWrap::kInternalFieldCount);
    t->Inherit(HandleWrap::GetConstructorTemplate(env));
    SetProtoMethod(isolate, t, "start", Start);
    // The signature makes V8 reject a receiver not built from this template, so GetInitialized can
    // count on finding a wrapper.
    Local<FunctionTemplate> get_initialized_templ = FunctionTemplate::New(
        isolate, GetInitialized, Local<Value>(), Signature::New(isolate, t));
    t->PrototypeTemplate()->SetAccessorProperty(
        FIXED_ONE_BYTE_STRING(isolate, "initialized"), get_initialized_templ,
        Local<FunctionTemplate>(),
        static_cast<PropertyAttribute>(ReadOnly | DontDelete | v8::DontEnum));
    SetConstructorFunction(context, target, "FSEvent", t);
  }

  // Each callback handed to V8 in Initialize must be listed here too, or a startup snapshot
  // holding it cannot be restored.
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
    registry->Register(New);
    registry->Register(Start);
    registry->Register(GetInitialized);
  }

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "FSEventWrap"; }
  size_t SelfSize() const override { return sizeof(*this); }

 private:
  FSEventWrap(Environment* env, Local<Object> object)
      : HandleWrap(env, object, reinterpret_cast<uv_handle_t*>(&handle_),
                   AsyncWrap::PROVIDER_FSEVENTWRAP) {
    // Only a started watcher has a handle.
    MarkAsUninitialized();
  }

  static void New(const FunctionCallbackInfo<Value>& args) {
    if (!args.IsConstructCall()) {
      THROW_ERR_CONSTRUCT_CALL_REQUIRED(args.GetIsolate(),
                                        "Cannot call constructor without `new`");
      return;
    }
    Environment* env = Environment::GetCurrent(args);
    new FSEventWrap(env, args.This());
  }

  // True only between a successful Start and Close; a watcher not yet started and a closed one
  // look alike here.
  static void GetInitialized(const FunctionCallbackInfo<Value>& args) {
    FSEventWrap* wrap = BaseObject::FromJSObject<FSEventWrap>(args.This());
    CHECK_NOT_NULL(wrap);
    args.GetReturnValue().Set(wrap->state() == kInitialized);
  }

  // Arguments are the path, whether the watcher keeps the loop alive, whether it covers
  // subdirectories, and the encoding for names. Returns 0 or a negative libuv error; a denied
  // permission throws instead. Starting a watcher that is already running aborts.
  static void Start(const FunctionCallbackInfo<Value>& args) {
    FSEventWrap* wrap = BaseObject::FromJSObject<FSEventWrap>(args.This());
    CHECK_NOT_NULL(wrap);
    CHECK(wrap->state() != kInitialized);
    Environment* env = wrap->env();
    THROW_IF_ARG_FAILS(args.GetIsolate(), args.Length() >= 4);
    BufferValue path(env->isolate(), args[0]);
    CHECK_NOT_NULL(*path);
    // The resource ends at the first zero byte, as the kernel sees it.
    if (!permission::CheckOrThrow(env, permission::PermissionScope::kFileSystemRead,
                                  std::string_view(*path, strlen(*path))))
      return;
    unsigned int flags = args[2]->IsTrue() ? UV_FS_EVENT_RECURSIVE : 0;
    wrap->encoding_ = ParseEncoding(env->isolate(), args[3], UTF8);

    // The HandleWrap constructor has already set the handle's data field, and uv_fs_event_init
    // leaves it as it is, which OnEvent depends on.
    int err = uv_fs_event_init(env->event_loop(), &wrap->handle_);
    if (err != 0) return args.GetReturnValue().Set(err);
    err = uv_fs_event_start(&wrap->handle_, OnEvent, *path, flags);
    // Marked even when the start failed: the handle is now known to the loop and has to go through
    // uv_close, and Close does nothing unless the state is kInitialized.
    wrap->MarkAsInitialized();
    if (err != 0) {
      wrap->Close();
      return args.GetReturnValue().Set(err);
    }
    // Without a true second argument the watcher does not hold the loop open.
    if (!args[1]->IsTrue()) uv_unref(reinterpret_cast<uv_handle_t*>(&wrap->handle_));
    args.GetReturnValue().Set(0);
  }

  // Calls onchange with the status, the event name and the file name, which is null when libuv
  // gives none.
  static void OnEvent(uv_fs_event_t* handle, const char* filename, int events,
                      int status) {
    // The data field was stored as a HandleWrap pointer, so the cast goes back through that type
    // before reaching the derived class.
    FSEventWrap* wrap =
        static_cast<FSEventWrap*>(static_cast<HandleWrap*>(handle->data));
    Environment* env = wrap->env();
    Isolate* isolate = env->isolate();
    HandleScope handle_scope(isolate);
    Context::Scope context_scope(env->context());
    CHECK_EQ(wrap->persistent().IsEmpty(), false);

    Local<String> event_string;
    // An error comes with an empty event name. Rename is tested before change, so an event
    // carrying both flags is reported as "rename".
    if (status != 0) {
      event_string = String::Empty(isolate);
    } else if (events & UV_RENAME) {
      event_string = FIXED_ONE_BYTE_STRING(isolate, "rename");
    } else if (events & UV_CHANGE) {
      event_string = FIXED_ONE_BYTE_STRING(isolate, "change");
    } else {
      UNREACHABLE("bad fs events flag");
    }

    Local<Value> argv[] = {Integer::New(isolate, status), event_string,
                           v8::Null(isolate)};
    if (filename != nullptr) {
      Local<Value> name;
      {
        // Swallows the exception of a failed encoding, so that it is not pending when the callback
        // runs.
        TryCatch try_catch(isolate);
        if (!StringBytes::Encode(isolate, filename, wrap->encoding_)
                 .ToLocal(&name)) {
          name = Local<Value>();
        }
      }
      if (name.IsEmpty()) {
        // The encoding cannot carry the name: the bytes come as a buffer.
        argv[0] = Integer::New(isolate, UV_EINVAL);
        if (!StringBytes::Encode(isolate, filename, BUFFER).ToLocal(&name))
          return;
      }
      argv[2] = name;
    }
    Local<Value> onchange;
    // Without a function at onchange the event is dropped.
    if (!wrap->object()
             ->Get(env->context(), env->isolate_data()->onchange_string())
             .ToLocal(&onchange) ||
        !onchange->IsFunction())
      return;
    wrap->MakeCallback(onchange.As<v8::Function>(), arraysize(argv), argv);
  }

  uv_fs_event_t handle_;
  enum encoding encoding_ = UTF8;
};

VORN_BINDING_CONTEXT_AWARE_INTERNAL(fs_event_wrap, FSEventWrap::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(fs_event_wrap,
                                FSEventWrap::RegisterExternalReferences)

}  // namespace vorn
