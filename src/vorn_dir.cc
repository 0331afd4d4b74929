/*
 * Gives scripts directory streams on top of uv_fs_opendir, uv_fs_readdir and uv_fs_closedir. A
 * successful open wraps the uv_dir_t in a weak DirHandle, which owns it from then on; Read fetches
 * entries in batches into a buffer kept by the handle, and Close ends the stream. With a request
 * object, the work is dispatched to libuv and an After callback settles the request; without one,
 * the call blocks and returns or throws directly. Read, Close and the destructor share closed_,
 * which keeps a stream from being closed twice. A stream that gets no handle is closed by
 * CloseDirNow.
 */
#include "vorn_dir.h"

#include "base_object-inl.h"
#include "env-inl.h"
#include "string_bytes.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_file.h"
#include "vorn_process_events.h"
#include "tracing/trace_event.h"

namespace vorn {
namespace fs_dir {

using fs::FSReqAfterScope;
using fs::FSReqBase;
using fs::GetReqWrap;
using v8::Array;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Object;
using v8::String;
using v8::ObjectTemplate;
using v8::Value;

namespace {

tracing::TraceCategory dir_sync_category("vorn,vorn.fs_dir,vorn.fs_dir.sync");
tracing::TraceCategory dir_async_category(
    "vorn,vorn.fs_dir,vorn.fs_dir.async");

// Opens an async trace span identified by the request's address, so the end event has to be given
// the same pointer to pair up with it. The path argument is added only when one is passed, which
// the opendir call does.
void TraceAsyncDirBegin(const void* request, const char* name,
                        const char* path = nullptr) {
  if (!dir_async_category.enabled()) return;
  tracing::TraceArgs args;
  if (path != nullptr) args.String("path", path);
  tracing::AddTraceEvent('b', dir_async_category.flag(), name,
                         reinterpret_cast<uintptr_t>(request),
                         tracing::kFlagHasId, &args);
}

// The void pointer is cast back to ReqWrap<uv_fs_t>* first and then down to FSReqBase*. Casting it
// straight to FSReqBase* would skip a pointer adjustment the compiler may need between the two
// classes.
FSReqBase* FromReq(uv_fs_t* req) {
  return static_cast<FSReqBase*>(static_cast<ReqWrap<uv_fs_t>*>(req->data));
}

// For streams that have no DirHandle to close them. The null callback makes libuv close
// synchronously on the calling thread, which is why a null loop will do. The result is dropped, so
// a failure here goes unreported.
void CloseDirNow(uv_dir_t* dir) {
  tracing::ScopedTraceEvent trace(&dir_sync_category, "fs_dir.sync.closedir");
  uv_fs_t req;
  uv_fs_closedir(nullptr, &req, dir, nullptr);
  uv_fs_req_cleanup(&req);
}

// Flattens the entries into one array of alternating names and types: a file "a" and a directory
// "b" give ["a", UV_DIRENT_FILE, "b", UV_DIRENT_DIR]. The names are copied into V8 values, so the
// libuv request may be cleaned up once this returns.
MaybeLocal<Array> DirentListToArray(Isolate* isolate, uv_dirent_t* ents,
                                    int num, enum encoding encoding) {
  // Two slots an entry: up to 32 entries fit the 64 stack slots, and larger batches move to the
  // heap.
  MaybeStackBuffer<Local<Value>, 64> entries(num * 2);
  for (int i = 0; i < num; i++) {
    Local<Value> name;
    // One name that cannot be encoded drops the whole batch; callers see an empty handle instead
    // of a shortened array.
    if (!StringBytes::Encode(isolate, ents[i].name, encoding).ToLocal(&name))
      return {};
    entries[i * 2] = name;
    entries[i * 2 + 1] = Integer::New(isolate, ents[i].type);
  }
  return Array::New(isolate, entries.out(), entries.length());
}

// A read or close on a handle that was closed: refused with an error
// instead of touching a released stream.
Local<Value> ClosedError(Isolate* isolate) {
  return errors::MakeCodedError(isolate, errors::ErrorType::kError,
                                "ERR_DIR_CLOSED", "Directory handle was closed");
}

}  // namespace

void TraceAsyncDirEnd(const void* request, const uv_fs_t* req) {
  if (!dir_async_category.enabled()) return;
  const char* name = "unknown";
  // These names have to match the ones passed to TraceAsyncDirBegin, since begin and end events
  // are paired by name as well as by id.
  if (req->fs_type == UV_FS_OPENDIR) name = "opendir";
  if (req->fs_type == UV_FS_READDIR) name = "readdir";
  if (req->fs_type == UV_FS_CLOSEDIR) name = "closedir";
  tracing::TraceArgs args;
  args.Int("result", static_cast<int32_t>(req->result));
  tracing::AddTraceEvent('e', dir_async_category.flag(), name,
                         reinterpret_cast<uintptr_t>(request),
                         tracing::kFlagHasId, &args);
}

DirHandle::DirHandle(Environment* env, Local<Object> obj, uv_dir_t* dir)
    : AsyncWrap(env, obj, AsyncWrap::PROVIDER_DIRHANDLE), dir_(dir) {
  // No buffer is attached yet. Read sets both fields on its first call, when it finds dirents_
  // empty.
  dir_->dirents = nullptr;
  dir_->nentries = 0;
  // A weak handle does not keep its script object alive. If the script drops it without calling
  // close, collection runs the destructor, which closes the stream through GCClose.
  MakeWeak();
}

DirHandle* DirHandle::New(Environment* env, uv_dir_t* dir) {
  Local<Object> obj;
  if (!env->isolate_data()
           ->dir_instance_template()
           ->NewInstance(env->context())
           .ToLocal(&obj)) {
    // Ownership of dir stays with the caller in this case, and both callers then close it with
    // CloseDirNow.
    return nullptr;
  }
  return new DirHandle(env, obj, dir);
}

// The constructor scripts can see. It attaches no stream: working handles are made by the other
// New, from the instance template.
void DirHandle::New(const FunctionCallbackInfo<Value>& args) {
  if (!args.IsConstructCall()) {
    THROW_ERR_CONSTRUCT_CALL_REQUIRED(args.GetIsolate(),
                                      "Cannot call constructor without `new`");
    return;
  }
}

DirHandle::~DirHandle() { GCClose(); }

void DirHandle::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackFieldWithSize("dir", sizeof(*dir_));
}

// Last-resort close, run by the destructor and a no-op after Close. The close itself is
// synchronous, but its report is put off to an immediate because script cannot run during garbage
// collection. The callbacks capture no this pointer, as the handle is gone by the time they run.
void DirHandle::GCClose() {
  if (closed_) return;
  closed_ = true;
  uv_fs_t req;
  int ret;
  {
    tracing::ScopedTraceEvent trace(&dir_sync_category,
                                    "fs_dir.sync.closedir");
    ret = uv_fs_closedir(nullptr, &req, dir_, nullptr);
  }
  uv_fs_req_cleanup(&req);
  Environment* env = this->env();
  // By now the stream is closed; only the report is left out when the environment can no longer
  // run script.
  if (env->is_stopping() || !env->can_call_into_js()) return;
  if (ret < 0) {
    env->SetImmediate([ret](Environment* env) {
      HandleScope scope(env->isolate());
      Context::Scope context_scope(env->context());
      env->isolate()->ThrowException(
          UVException(env->isolate(), ret, "close",
                      "Closing directory handle on garbage collection failed"));
    });
    return;
  }
  // Even a close that succeeds is reported, as a warning that the script left its handle open. The
  // callback is unreferenced so that the warning alone does not keep the event loop running.
  env->SetImmediate(
      [](Environment* env) {
        HandleScope scope(env->isolate());
        Context::Scope context_scope(env->context());
        ProcessEmitWarningGeneric(
            env, "Closing directory handle on garbage collection");
      },
      CallbackFlags::kUnrefedCallback);
}

namespace {

void AfterClose(uv_fs_t* req) {
  FSReqBase* req_wrap = FromReq(req);
  FSReqAfterScope after(req_wrap, req);
  if (after.Proceed()) req_wrap->Resolve(v8::Undefined(req_wrap->env()->isolate()));
}

void AfterDirRead(uv_fs_t* req) {
  // SettleWith still needs the request after the lambda has called after.Clear(), so a strong
  // reference holds it until this function ends.
  BaseObjectPtr<FSReqBase> req_wrap{FromReq(req)};
  FSReqAfterScope after(req_wrap.get(), req);
  if (!after.Proceed()) return;
  Environment* env = req_wrap->env();
  Isolate* isolate = env->isolate();
  // Zero entries means the end of the directory. It resolves to null, as the synchronous path in
  // Read returns null, so the caller can tell it from a batch.
  if (req->result == 0) {
    req_wrap->Resolve(v8::Null(isolate));
    return;
  }
  uv_dir_t* dir = static_cast<uv_dir_t*>(req->ptr);
  SettleWith(req_wrap.get(), [&] {
    v8::MaybeLocal<Array> entries = DirentListToArray(
        isolate, dir->dirents, static_cast<int>(req->result),
        req_wrap->encoding());
    // The names are freed with the request, once copied.
    after.Clear();
    return entries;
  });
}

void AfterOpenDir(uv_fs_t* req) {
  FSReqBase* req_wrap = FromReq(req);
  FSReqAfterScope after(req_wrap, req);
  Environment* env = req_wrap->env();
  if (!after.Proceed()) {
    // Nobody will own the stream.
    if (req->result >= 0 && !env->can_call_into_js())
      CloseDirNow(static_cast<uv_dir_t*>(req->ptr));
    return;
  }
  uv_dir_t* dir = static_cast<uv_dir_t*>(req->ptr);
  SettleWith(req_wrap, [&]() -> v8::MaybeLocal<Value> {
    // On success the handle takes over dir. Without a handle nothing else would close the stream,
    // so it is closed before the empty result is returned.
    DirHandle* handle = DirHandle::New(env, dir);
    if (handle != nullptr) return handle->object();
    CloseDirNow(dir);
    return {};
  });
}

}  // namespace

// Arguments are the encoding, the batch size and an optional request. A missing or undefined
// request selects the blocking path. The encoding belongs to this read and not to the open, so
// successive reads may use different ones.
void DirHandle::Read(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  const int argc = args.Length();
  CHECK_GE(argc, 2);
  const enum encoding encoding = ParseEncoding(isolate, args[0], UTF8);
  DirHandle* dir;
  ASSIGN_OR_RETURN_UNWRAP(&dir, args.This());
  THROW_IF_ARG_FAILS(env, args[1]->IsNumber());
  // The batch size only sets how many entries one read asks for; a huge
  // one (scripts accept up to 2**32-1) must not turn into a huge array.
  constexpr double kMaxBatch = 65536;
  const double requested = args[1].As<v8::Number>()->Value();
  // Written as a positive test so that NaN, for which the comparison is false, is refused along
  // with 0 and 0.5.
  THROW_IF_ARG_FAILS(env, requested >= 1);
  // The clamp comes before the cast, so Infinity is converted as 65536 and not as an out-of-range
  // double. 4294967295 also gives 65536, and 32.7 gives 32.
  uint64_t buffer_size =
      static_cast<uint64_t>(requested < kMaxBatch ? requested : kMaxBatch);
  FSReqBase* req_wrap =
      argc > 2 && !args[2]->IsUndefined() ? GetReqWrap(args, 2) : nullptr;
  if (argc > 2 && !args[2]->IsUndefined()) CHECK_NOT_NULL(req_wrap);
  if (dir->closed_) {
    if (req_wrap != nullptr) {
      req_wrap->Reject(ClosedError(isolate));
    } else {
      isolate->ThrowException(ClosedError(isolate));
    }
    return;
  }
  // The first read always enters here, because dirents_ starts empty and the batch size is at
  // least 1. Resizing may move the vector's storage, so libuv's pointer and count are updated with
  // it. Later reads of the same size reuse the buffer.
  if (buffer_size != dir->dirents_.size()) {
    dir->dirents_.resize(buffer_size, uv_dirent_t{});
    dir->dir_->nentries = buffer_size;
    dir->dir_->dirents = dir->dirents_.data();
  }
  if (req_wrap != nullptr) {
    TraceAsyncDirBegin(req_wrap, "readdir");
    fs::DispatchUntracedFsRequest(req_wrap, "readdir", nullptr, 0, encoding,
                                  AfterDirRead, uv_fs_readdir, dir->dir_);
    return;
  }
  uv_fs_t req;
  env->PrintSyncTrace();
  int err;
  {
    tracing::ScopedTraceEvent trace(&dir_sync_category,
                                    "fs_dir.sync.readdir");
    err = uv_fs_readdir(nullptr, &req, dir->dir_, nullptr);
  }
  if (err < 0) {
    uv_fs_req_cleanup(&req);
    isolate->ThrowException(UVException(isolate, err, "readdir"));
    return;
  }
  if (req.result == 0) {
    uv_fs_req_cleanup(&req);
    args.GetReturnValue().SetNull();
    return;
  }
  v8::TryCatch try_catch(isolate);
  Local<Array> js_array;
  bool ok = DirentListToArray(isolate, dir->dir_->dirents,
                              static_cast<int>(req.result), encoding)
                .ToLocal(&js_array);
  // Cleanup frees the entry names, so it has to come after the conversion to script values.
  uv_fs_req_cleanup(&req);
  if (!ok) {
    if (try_catch.HasCaught() && !try_catch.HasTerminated()) {
      Utf8Value message(isolate, try_catch.Message()->Get());
      try_catch.Reset();
      isolate->ThrowException(v8::Exception::Error(
          String::NewFromUtf8(isolate, *message).ToLocalChecked()));
    }
    return;
  }
  args.GetReturnValue().Set(js_array);
}

void DirHandle::Close(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  const int argc = args.Length();
  DirHandle* dir;
  ASSIGN_OR_RETURN_UNWRAP(&dir, args.This());
  FSReqBase* req_wrap =
      argc > 0 && !args[0]->IsUndefined() ? GetReqWrap(args, 0) : nullptr;
  if (argc > 0 && !args[0]->IsUndefined()) CHECK_NOT_NULL(req_wrap);
  if (dir->closed_) {
    if (req_wrap != nullptr) {
      req_wrap->Reject(ClosedError(isolate));
    } else {
      isolate->ThrowException(ClosedError(isolate));
    }
    return;
  }
  // Set before the close is attempted and left set if it fails. A second Close then gets
  // ERR_DIR_CLOSED, and the destructor does not pass the same uv_dir_t to libuv again.
  dir->closed_ = true;
  if (req_wrap != nullptr) {
    TraceAsyncDirBegin(req_wrap, "closedir");
    fs::DispatchUntracedFsRequest(req_wrap, "closedir", nullptr, 0, UTF8,
                                  AfterClose, uv_fs_closedir, dir->dir_);
    return;
  }
  uv_fs_t req;
  env->PrintSyncTrace();
  int err;
  {
    tracing::ScopedTraceEvent trace(&dir_sync_category,
                                    "fs_dir.sync.closedir");
    err = uv_fs_closedir(nullptr, &req, dir->dir_, nullptr);
  }
  uv_fs_req_cleanup(&req);
  if (err < 0) isolate->ThrowException(UVException(isolate, err, "closedir"));
}

namespace {

// Shared body of both open functions. With sync_only, just the path is read: names default to
// UTF8, a request argument is ignored, and an error is thrown without the path.
void OpenDirCommon(const FunctionCallbackInfo<Value>& args, bool sync_only) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  const int argc = args.Length();
  CHECK_GE(argc, sync_only ? 1 : 2);
  BufferValue path(isolate, args[0]);
  CHECK_NOT_NULL(*path);
  if (!fs::CheckPathArgument(env, path)) return;
  // Done ahead of the permission checks, so that the string checked is the string handed to libuv.
  ToNamespacedPath(env, &path);
  const enum encoding encoding =
      sync_only ? UTF8 : ParseEncoding(isolate, args[1], UTF8);
  if (!sync_only && argc > 2 && !args[2]->IsUndefined()) {
    FSReqBase* req_wrap = GetReqWrap(args, 2);
    CHECK_NOT_NULL(req_wrap);
    if (!fs::CheckPermission(env, req_wrap, fs::PermissionScope::kFileSystemRead,
                             path.ToStringView())) {
      return;
    }
    TraceAsyncDirBegin(req_wrap, "opendir", *path);
    fs::DispatchUntracedFsRequest(req_wrap, "opendir", nullptr, 0, encoding,
                                  AfterOpenDir, uv_fs_opendir, *path);
    return;
  }
  if (!fs::CheckPermission(env, fs::PermissionScope::kFileSystemRead,
                           path.ToStringView())) {
    return;
  }
  if (!sync_only) env->PrintSyncTrace();
  uv_fs_t req;
  int result;
  {
    tracing::ScopedTraceEvent trace(&dir_sync_category,
                                    "fs_dir.sync.opendir");
    result = uv_fs_opendir(nullptr, &req, *path, nullptr);
  }
  if (result < 0) {
    uv_fs_req_cleanup(&req);
    isolate->ThrowException(UVException(isolate, result, "opendir", nullptr,
                                        sync_only ? nullptr : *path));
    return;
  }
  // Taken out before the cleanup, which resets req.ptr but does not free a stream from opendir.
  uv_dir_t* dir = static_cast<uv_dir_t*>(req.ptr);
  uv_fs_req_cleanup(&req);
  DirHandle* handle = DirHandle::New(env, dir);
  if (handle == nullptr) {
    CloseDirNow(dir);
    return;
  }
  args.GetReturnValue().Set(handle->object());
}

void OpenDir(const FunctionCallbackInfo<Value>& args) {
  OpenDirCommon(args, false);
}

void OpenDirSync(const FunctionCallbackInfo<Value>& args) {
  OpenDirCommon(args, true);
}

}  // namespace

void CreatePerIsolateProperties(IsolateData* isolate_data,
                                Local<ObjectTemplate> target) {
  Isolate* isolate = isolate_data->isolate();
  SetMethod(isolate, target, "opendir", OpenDir);
  SetMethod(isolate, target, "opendirSync", OpenDirSync);
  Local<FunctionTemplate> dir = NewFunctionTemplate(isolate, DirHandle::New);
  dir->Inherit(AsyncWrap::GetConstructorTemplate(isolate_data));
  SetProtoMethod(isolate, dir, "read", DirHandle::Read);
  SetProtoMethod(isolate, dir, "close", DirHandle::Close);
  Local<ObjectTemplate> dirt = dir->InstanceTemplate();
  // Reserves the internal fields that tie a script object to its native DirHandle; it must be set
  // before instances are made from this template.
  dirt->SetInternalFieldCount(DirHandle::kInternalFieldCount);
  SetConstructorFunction(isolate, target, "DirHandle", dir);
  // DirHandle::New(env, dir) makes its objects from this stored template, so no stream can be
  // wrapped before this has run.
  isolate_data->set_dir_instance_template(dirt);
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(OpenDir);
  registry->Register(OpenDirSync);
  // New is overloaded, so the cast picks the callback version. A callback installed in
  // CreatePerIsolateProperties belongs in this list too, because a V8 snapshot can refer to native
  // functions only through registered addresses.
  registry->Register(static_cast<void (*)(const FunctionCallbackInfo<Value>&)>(
      DirHandle::New));
  registry->Register(DirHandle::Read);
  registry->Register(DirHandle::Close);
}

// Nothing is set up per context: the functions and the class are already on the isolate's
// template.
void CreatePerContextProperties(Local<Object> /*target*/,
                                Local<Value> /*unused*/,
                                Local<Context> /*context*/, void* /*priv*/) {}

}  // namespace fs_dir

VORN_BINDING_CONTEXT_AWARE_INTERNAL(fs_dir,
                                    fs_dir::CreatePerContextProperties)
VORN_BINDING_PER_ISOLATE_INIT(fs_dir, fs_dir::CreatePerIsolateProperties)
VORN_BINDING_EXTERNAL_REFERENCE(fs_dir, fs_dir::RegisterExternalReferences)

}  // namespace vorn
