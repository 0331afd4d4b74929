// Child processes started asynchronously: the "process_wrap" binding with
// the script class "Process" over one uv_process_t.
#include <string>
#include <vector>

#include "env-inl.h"
#include "handle_wrap.h"
#include "permission/permission.h"
#include "stream_wrap.h"
#include "util.h"
#include "vorn.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"

namespace vorn {

using v8::Array;
using v8::Context;
using v8::DontDelete;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Int32;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Number;
using v8::Object;
using v8::PropertyAttribute;
using v8::ReadOnly;
using v8::String;
using v8::Value;

namespace {

enum ProcessFlags : uint32_t {
  kProcessFlagDetached = 1,
  kProcessFlagWindowsHide = 2,
  kProcessFlagWindowsVerbatimArguments = 4,
};

// Texts for libuv: owned strings plus the null-terminated pointer vector.
class CStringVector {
 public:
  void Add(std::string text) { texts_.push_back(std::move(text)); }
  char** Get() {
    pointers_.clear();
    for (std::string& t : texts_) pointers_.push_back(t.data());
    pointers_.push_back(nullptr);
    return pointers_.data();
  }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

// Reads every element of an array as text; false with an exception pending.
bool ReadStringArray(Environment* env, Local<Array> array, CStringVector* out) {
  uint32_t length = array->Length();
  if (length >= 2147483647u) {
    THROW_ERR_OUT_OF_RANGE(env, "Too many arguments or environment entries");
    return false;
  }
  for (uint32_t i = 0; i < length; i++) {
    Local<Value> element;
    if (!array->Get(env->context(), i).ToLocal(&element)) return false;
    Utf8Value text(env->isolate(), element);
    if (*text == nullptr) return false;
    out->Add(std::string(*text, text.length()));
  }
  return true;
}

}  // namespace

class ProcessWrap : public HandleWrap {
 public:
  static void Initialize(Local<Object> target, Local<Value> unused,
                         Local<Context> context, void* priv) {
    Environment* env = Environment::GetCurrent(context);
    Isolate* isolate = env->isolate();
    Local<FunctionTemplate> t = NewFunctionTemplate(isolate, New);
    t->InstanceTemplate()->SetInternalFieldCount(
        ProcessWrap::kInternalFieldCount);
    t->Inherit(HandleWrap::GetConstructorTemplate(env));
    SetProtoMethod(isolate, t, "spawn", Spawn);
    SetProtoMethod(isolate, t, "kill", Kill);
    SetConstructorFunction(context, target, "Process", t);

    Local<Object> constants = Object::New(isolate);
    PropertyAttribute attributes =
        static_cast<PropertyAttribute>(ReadOnly | DontDelete);
    auto define = [&](const char* name, int value) {
      constants
          ->DefineOwnProperty(context, OneByteString(isolate, name),
                              Integer::New(isolate, value), attributes)
          .Check();
    };
    define("kProcessFlagDetached", kProcessFlagDetached);
    define("kProcessFlagWindowsHide", kProcessFlagWindowsHide);
    define("kProcessFlagWindowsVerbatimArguments",
           kProcessFlagWindowsVerbatimArguments);
    target->Set(context, FIXED_ONE_BYTE_STRING(isolate, "constants"), constants)
        .Check();
  }

  static void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
    registry->Register(New);
    registry->Register(Spawn);
    registry->Register(Kill);
  }

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "ProcessWrap"; }
  size_t SelfSize() const override { return sizeof(*this); }

 private:
  ProcessWrap(Environment* env, Local<Object> object)
      : HandleWrap(env, object, reinterpret_cast<uv_handle_t*>(&process_),
                   AsyncWrap::PROVIDER_PROCESSWRAP) {
    // Only a spawn makes the handle exist. (The base set process_.data:
    // only the pid is cleared, so a kill before any spawn finds none.)
    process_.pid = 0;
    MarkAsUninitialized();
  }

  static void New(const FunctionCallbackInfo<Value>& args) {
    if (!args.IsConstructCall()) {
      THROW_ERR_CONSTRUCT_CALL_REQUIRED(args.GetIsolate(),
                                        "Cannot call constructor without `new`");
      return;
    }
    Environment* env = Environment::GetCurrent(args);
    new ProcessWrap(env, args.This());
  }

  // Fills the stdio containers; false with an exception pending.
  static bool ParseStdio(Environment* env, Local<Array> stdio,
                         std::vector<uv_stdio_container_t>* containers) {
    Local<Context> context = env->context();
    Isolate* isolate = env->isolate();
    uint32_t count = stdio->Length();
    containers->assign(count, uv_stdio_container_t{});
    for (uint32_t i = 0; i < count; i++) {
      Local<Value> entry_value;
      if (!stdio->Get(context, i).ToLocal(&entry_value)) return false;
      THROW_IF_ARG_FAILS(env, entry_value->IsObject(), false);
      Local<Object> entry = entry_value.As<Object>();
      Local<Value> type_value;
      if (!entry->Get(context, FIXED_ONE_BYTE_STRING(isolate, "type"))
               .ToLocal(&type_value))
        return false;
      Utf8Value type(isolate, type_value);
      std::string_view kind = type.ToStringView();
      uv_stdio_container_t& c = (*containers)[i];
      if (kind == "ignore") {
        c.flags = UV_IGNORE;
      } else if (kind == "pipe" || kind == "overlapped" || kind == "wrap") {
        Local<Value> handle;
        if (!entry->Get(context, FIXED_ONE_BYTE_STRING(isolate, "handle"))
                 .ToLocal(&handle))
          return false;
        THROW_IF_ARG_FAILS(env, handle->IsObject(), false);
        LibuvStreamWrap* wrap =
            BaseObject::FromJSObject<LibuvStreamWrap>(handle.As<Object>());
        THROW_IF_ARG_FAILS(env, wrap != nullptr && wrap->stream() != nullptr,
                           false);
        uv_stream_t* stream = wrap->stream();
        if (kind == "wrap") {
          c.flags = UV_INHERIT_STREAM;
        } else {
          c.flags = static_cast<uv_stdio_flags>(
              UV_CREATE_PIPE | UV_READABLE_PIPE | UV_WRITABLE_PIPE |
              (kind == "overlapped" ? UV_OVERLAPPED_PIPE : 0));
        }
        c.data.stream = stream;
      } else {
        Local<Value> fd_value;
        if (!entry->Get(context, FIXED_ONE_BYTE_STRING(isolate, "fd"))
                 .ToLocal(&fd_value))
          return false;
        THROW_IF_ARG_FAILS(env, fd_value->IsInt32(), false);
        c.flags = UV_INHERIT_FD;
        c.data.fd = fd_value.As<Int32>()->Value();
      }
    }
    return true;
  }

  static void Spawn(const FunctionCallbackInfo<Value>& args) {
    ProcessWrap* wrap = BaseObject::FromJSObject<ProcessWrap>(args.This());
    if (wrap == nullptr) return;
    Environment* env = wrap->env();
    Isolate* isolate = env->isolate();
    Local<Context> context = env->context();

    uv_process_options_t options{};
    options.exit_cb = OnExit;

    // The permission comes first: a refused caller learns nothing from
    // argument errors.
    std::string file_text;
    if (args[0]->IsString()) file_text = *Utf8Value(isolate, args[0]);
    if (!permission::CheckOrThrow(env, permission::PermissionScope::kChildProcess,
                                  file_text))
      return;
    THROW_IF_ARG_FAILS(env, args[0]->IsString());
    options.file = file_text.c_str();

    Local<Value> uid_v = args[6];
    if (!uid_v->IsUndefined() && !uid_v->IsNull()) {
      THROW_IF_ARG_FAILS(env, uid_v->IsInt32());
      options.flags |= UV_PROCESS_SETUID;
      options.uid = static_cast<uv_uid_t>(uid_v.As<Int32>()->Value());
    }
    Local<Value> gid_v = args[7];
    if (!gid_v->IsUndefined() && !gid_v->IsNull()) {
      THROW_IF_ARG_FAILS(env, gid_v->IsInt32());
      options.flags |= UV_PROCESS_SETGID;
      options.gid = static_cast<uv_gid_t>(gid_v.As<Int32>()->Value());
    }

    CStringVector argv;
    if (args[1]->IsArray()) {
      if (!ReadStringArray(env, args[1].As<Array>(), &argv)) return;
      options.args = argv.Get();
    }

    std::string cwd;
    if (args[2]->IsString() && args[2].As<String>()->Length() > 0) {
      Utf8Value text(isolate, args[2]);
      cwd.assign(*text, text.length());
      options.cwd = cwd.c_str();
    }

    CStringVector envp;
    if (args[3]->IsArray()) {
      if (!ReadStringArray(env, args[3].As<Array>(), &envp)) return;
      options.env = envp.Get();
    }

    if (!args[4]->IsArray()) {
      THROW_ERR_INVALID_ARG_TYPE(env, "options.stdio must be an array");
      return;
    }
    std::vector<uv_stdio_container_t> stdio;
    if (!ParseStdio(env, args[4].As<Array>(), &stdio)) return;
    options.stdio = stdio.data();
    options.stdio_count = static_cast<int>(stdio.size());

    THROW_IF_ARG_FAILS(env, args[5]->IsUint32());
    uint32_t flags = args[5].As<v8::Uint32>()->Value();
    if (flags & kProcessFlagDetached) options.flags |= UV_PROCESS_DETACHED;
    if (flags & kProcessFlagWindowsHide) options.flags |= UV_PROCESS_WINDOWS_HIDE;
    if (flags & kProcessFlagWindowsVerbatimArguments)
      options.flags |= UV_PROCESS_WINDOWS_VERBATIM_ARGUMENTS;
    if (env->hide_console_windows())
      options.flags |= UV_PROCESS_WINDOWS_HIDE_CONSOLE;

    if (wrap->spawned_) {
      THROW_ERR_INVALID_STATE(env, "The process handle was spawned already");
      return;
    }
    wrap->spawned_ = true;
    int err = uv_spawn(env->event_loop(), &wrap->process_, &options);
    // libuv set the handle up even when the spawn failed: it needs a close.
    wrap->MarkAsInitialized();
    if (err == 0) {
      CHECK_EQ(wrap->process_.data, static_cast<HandleWrap*>(wrap));
      if (wrap->object()
              ->Set(context, env->isolate_data()->pid_string(),
                    Integer::New(isolate, wrap->process_.pid))
              .IsNothing())
        return;
    }
    args.GetReturnValue().Set(err);
  }

  static void Kill(const FunctionCallbackInfo<Value>& args) {
    ProcessWrap* wrap = BaseObject::FromJSObject<ProcessWrap>(args.This());
    if (wrap == nullptr) return;
    int signal;
    if (!args[0]->Int32Value(wrap->env()->context()).To(&signal)) return;
    // Without a child, pid 0 would signal our whole process group.
    if (wrap->process_.pid <= 0) return args.GetReturnValue().Set(UV_ESRCH);
    args.GetReturnValue().Set(uv_process_kill(&wrap->process_, signal));
  }

  static void OnExit(uv_process_t* handle, int64_t exit_status,
                     int term_signal) {
    auto* wrap = static_cast<ProcessWrap*>(static_cast<HandleWrap*>(handle->data));
    Environment* env = wrap->env();
    HandleScope scope(env->isolate());
    Context::Scope context_scope(env->context());
    Local<Value> argv[] = {
        Number::New(env->isolate(), static_cast<double>(exit_status)),
        OneByteString(env->isolate(), signo_string(term_signal)),
    };
    Local<Value> callback;
    if (!wrap->object()
             ->Get(env->context(), env->isolate_data()->onexit_string())
             .ToLocal(&callback) ||
        !callback->IsFunction())
      return;
    wrap->MakeCallback(callback.As<v8::Function>(), arraysize(argv), argv);
  }

  uv_process_t process_;
  // One spawn per handle: a second would set up a handle the loop holds.
  bool spawned_ = false;
};

VORN_BINDING_CONTEXT_AWARE_INTERNAL(process_wrap, ProcessWrap::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(process_wrap,
                                ProcessWrap::RegisterExternalReferences)

}  // namespace vorn
