// The frame of the "fs" binding: binding data and stat arrays, the request
// classes, the completions shared by all operations, "access" and "close",
// and the registration.
#include "vorn_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>

#include "base_object-inl.h"
#include "env-inl.h"
#include "string_bytes.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_dir.h"
#include "vorn_file_handle.h"
#include "vorn_internals.h"
#include "vorn_realm.h"
#include "vorn_stat_watcher.h"
#include "tracing/trace_event.h"
#include "vorn_realm-inl.h"

namespace vorn {
namespace fs {

namespace {
// Sync and async calls have separate categories, so each kind can be traced alone. The two group
// strings share their first two names and differ in the last.
tracing::TraceCategory sync_fs_category("vorn,vorn.fs,vorn.fs.sync");
tracing::TraceCategory async_fs_category("vorn,vorn.fs,vorn.fs.async");
}  // namespace

bool SyncFsCallTraced() { return sync_fs_category.enabled(); }
bool AsyncFsCallTraced() { return async_fs_category.enabled(); }

// Opens an async span that TraceAsyncFsEnd closes. The two events are matched by id, which is the
// request's address, so the begin must get the same pointer that FSReqAfterScope passes at the
// end: the FSReqBase, not its uv_fs_t.
void TraceAsyncFsBegin(const void* request, const char* syscall,
                       const FsTracePaths& paths) {
  tracing::TraceArgs args;
  // A null name marks an absent path, so a call may record no path, one, or two as rename does.
  if (paths.name1 != nullptr) args.String(paths.name1, paths.path1);
  if (paths.name2 != nullptr) args.String(paths.name2, paths.path2);
  tracing::AddTraceEvent('b', async_fs_category.flag(), syscall,
                         reinterpret_cast<uintptr_t>(request),
                         tracing::kFlagHasId, &args);
}

namespace {
// Names the end event from the request type, because the completion has just the uv_fs_t at hand.
// The words should equal the `syscall` given at the begin, as "access" does in Access, so that
// both ends of a span carry one name.
const char* FsTypeName(uv_fs_type type) {
  switch (type) {
#define V(type, name) \
  case UV_FS_##type:  \
    return name;
    V(OPEN, "open") V(CLOSE, "close") V(READ, "read") V(WRITE, "write")
    V(SENDFILE, "sendfile") V(STAT, "stat") V(LSTAT, "lstat")
    V(FSTAT, "fstat") V(FTRUNCATE, "ftruncate") V(UTIME, "utime")
    V(FUTIME, "futime") V(ACCESS, "access") V(CHMOD, "chmod")
    V(FCHMOD, "fchmod") V(FSYNC, "fsync") V(FDATASYNC, "fdatasync")
    V(UNLINK, "unlink") V(RMDIR, "rmdir") V(MKDIR, "mkdir")
    V(MKDTEMP, "mkdtemp") V(RENAME, "rename") V(SCANDIR, "scandir")
    V(LINK, "link") V(SYMLINK, "symlink") V(READLINK, "readlink")
    V(CHOWN, "chown") V(FCHOWN, "fchown") V(REALPATH, "realpath")
    V(COPYFILE, "copyfile") V(LCHOWN, "lchown") V(STATFS, "statfs")
    V(MKSTEMP, "mkstemp") V(LUTIME, "lutime")
#undef V
    default:
      return "unknown";
  }
}
}  // namespace

void TraceAsyncFsEnd(const void* request, const uv_fs_t* req) {
  tracing::TraceArgs args;
  args.Int("result", static_cast<int32_t>(req->result));
  tracing::AddTraceEvent('e', async_fs_category.flag(),
                         FsTypeName(req->fs_type),
                         reinterpret_cast<uintptr_t>(request),
                         tracing::kFlagHasId, &args);
}

// Directory streams complete through the same scope, in their own
// category.
bool IsDirRequest(const uv_fs_t* req) {
  // FSReqAfterScope uses this to pick the trace function. These three types have no entry in
  // FsTypeName and would show up there as "unknown".
  return req->fs_type == UV_FS_OPENDIR || req->fs_type == UV_FS_READDIR ||
         req->fs_type == UV_FS_CLOSEDIR;
}

// `phase` tells a begin from an end event. Sync calls nest on their thread, so no id is needed and
// 0 is passed.
void TraceSyncFsCall(char phase, const char* syscall) {
  const std::string name = std::string("fs.sync.") + syscall;
  // `name` is built per call, for example "fs.sync.access", and is destroyed on return. kFlagCopy
  // asks the tracer to copy the text and not keep the pointer.
  tracing::AddTraceEvent(phase, sync_fs_category.flag(), name.c_str(), 0,
                         tracing::kFlagCopy);
}

using v8::Array;
using v8::BigInt64Array;
using v8::Context;
using v8::Float64Array;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Object;
using v8::ObjectTemplate;
using v8::Promise;
using v8::String;
using v8::Undefined;
using v8::Value;

// --- Binding data and stat arrays

BindingData::BindingData(Realm* realm, Local<Object> wrap)
    : BaseObject(realm, wrap),
      stats_field_array(realm->isolate(), kFsStatsFieldsNumber * 2),
      stats_field_bigint_array(realm->isolate(), kFsStatsFieldsNumber * 2),
      statfs_field_array(realm->isolate(), kFsStatFsFieldsNumber),
      statfs_field_bigint_array(realm->isolate(), kFsStatFsFieldsNumber) {
  // The stats arrays are allocated at twice the field count, so two stat results can be held side
  // by side; FillGlobalStatsArray picks the half. The statfs arrays hold a single result.
  Isolate* isolate = realm->isolate();
  Local<Context> context = realm->context();
  MakeWeak();
  // Script receives the array objects themselves, once. Each later stat overwrites them in place,
  // so values must be read or copied before the next call that fills the same array.
  wrap->Set(context, FIXED_ONE_BYTE_STRING(isolate, "statValues"),
            stats_field_array.GetJSArray())
      .Check();
  wrap->Set(context, FIXED_ONE_BYTE_STRING(isolate, "bigintStatValues"),
            stats_field_bigint_array.GetJSArray())
      .Check();
  wrap->Set(context, FIXED_ONE_BYTE_STRING(isolate, "statFsValues"),
            statfs_field_array.GetJSArray())
      .Check();
  wrap->Set(context, FIXED_ONE_BYTE_STRING(isolate, "bigintStatFsValues"),
            statfs_field_bigint_array.GetJSArray())
      .Check();
}

BindingData::~BindingData() = default;

// Yields null for a null realm, so callers that need the data check the result, as GetReqWrap and
// NewFSReqCallback do.
BindingData* BindingData::Get(Realm* realm) {
  return realm == nullptr ? nullptr : realm->GetBindingData<BindingData>();
}

BindingData* BindingData::Get(const FunctionCallbackInfo<Value>& args) {
  return Get(Realm::GetCurrent(args));
}

void BindingData::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("stats_field_array", stats_field_array);
  tracker->TrackField("stats_field_bigint_array", stats_field_bigint_array);
  tracker->TrackField("statfs_field_array", statfs_field_array);
  tracker->TrackField("statfs_field_bigint_array", statfs_field_bigint_array);
}

namespace {

template <typename NativeT>
NativeT FromUnsigned(uint64_t v) {
  if constexpr (std::is_same_v<NativeT, double>) {
    // Exact up to 2^53; beyond that the value is rounded, so 9007199254740993 is stored as
    // 9007199254740992. The bigint form exists for inode numbers and sizes where this matters.
    return static_cast<double>(v);
  } else {
    return static_cast<int64_t>(v);  // bit for bit
  }
}

template <typename NativeT>
NativeT FromTime(int64_t v) {
  // Times go through double in both forms.
  double d = static_cast<double>(v);
  if constexpr (std::is_same_v<NativeT, double>) {
    return d;
  } else {
    // Whole numbers up to 2^53 survive the trip through double, which covers nanosecond parts and
    // present-day seconds without change.
    return static_cast<int64_t>(d);
  }
}

}  // namespace

// Writes 18 slots, 0 to 17. The order is a contract with the script code that reads the array by
// index: ten plain fields first, then four times as pairs of seconds and nanoseconds. The target
// needs room for all 18.
template <typename NativeT>
void FillStatsArray(NativeT* f, const uv_stat_t* s) {
  f[0] = FromUnsigned<NativeT>(s->st_dev);
  f[1] = FromUnsigned<NativeT>(s->st_mode);
  f[2] = FromUnsigned<NativeT>(s->st_nlink);
  f[3] = FromUnsigned<NativeT>(s->st_uid);
  f[4] = FromUnsigned<NativeT>(s->st_gid);
  f[5] = FromUnsigned<NativeT>(s->st_rdev);
  f[6] = FromUnsigned<NativeT>(s->st_blksize);
  f[7] = FromUnsigned<NativeT>(s->st_ino);
  f[8] = FromUnsigned<NativeT>(s->st_size);
  f[9] = FromUnsigned<NativeT>(s->st_blocks);
  f[10] = FromTime<NativeT>(s->st_atim.tv_sec);
  f[11] = FromTime<NativeT>(s->st_atim.tv_nsec);
  f[12] = FromTime<NativeT>(s->st_mtim.tv_sec);
  f[13] = FromTime<NativeT>(s->st_mtim.tv_nsec);
  f[14] = FromTime<NativeT>(s->st_ctim.tv_sec);
  f[15] = FromTime<NativeT>(s->st_ctim.tv_nsec);
  f[16] = FromTime<NativeT>(s->st_birthtim.tv_sec);
  f[17] = FromTime<NativeT>(s->st_birthtim.tv_nsec);
}

// Writes 8 slots, 0 to 7, again in an order that script reads by index.
template <typename NativeT>
void FillStatFsArray(NativeT* f, const uv_statfs_t* s) {
  f[0] = FromUnsigned<NativeT>(s->f_type);
  f[1] = FromUnsigned<NativeT>(s->f_bsize);
  // libuv reports no fragment size; on Linux it equals the block size.
  f[2] = FromUnsigned<NativeT>(s->f_bsize);
  f[3] = FromUnsigned<NativeT>(s->f_blocks);
  f[4] = FromUnsigned<NativeT>(s->f_bfree);
  f[5] = FromUnsigned<NativeT>(s->f_bavail);
  f[6] = FromUnsigned<NativeT>(s->f_files);
  f[7] = FromUnsigned<NativeT>(s->f_ffree);
}

// The templates are defined in this source file, so other files can link against them only for the
// two element types instantiated here.
template void FillStatsArray<double>(double*, const uv_stat_t*);
template void FillStatsArray<int64_t>(int64_t*, const uv_stat_t*);
template void FillStatFsArray<double>(double*, const uv_statfs_t*);
template void FillStatFsArray<int64_t>(int64_t*, const uv_statfs_t*);

// Fills the shared array and returns it. With `second` the upper half is written, starting at
// index kFsStatsFieldsNumber, and the return value is still the whole array. A caller comparing
// two files fills both halves and hands over one array.
Local<Value> FillGlobalStatsArray(BindingData* binding_data, bool use_bigint,
                                  const uv_stat_t* s, bool second) {
  size_t offset = second ? kFsStatsFieldsNumber : 0;
  if (use_bigint) {
    FillStatsArray(binding_data->stats_field_bigint_array.data() + offset, s);
    return binding_data->stats_field_bigint_array.GetJSArray();
  }
  FillStatsArray(binding_data->stats_field_array.data() + offset, s);
  return binding_data->stats_field_array.GetJSArray();
}

Local<Value> FillGlobalStatFsArray(BindingData* binding_data, bool use_bigint,
                                   const uv_statfs_t* s) {
  if (use_bigint) {
    FillStatFsArray(binding_data->statfs_field_bigint_array.data(), s);
    return binding_data->statfs_field_bigint_array.GetJSArray();
  }
  FillStatFsArray(binding_data->statfs_field_array.data(), s);
  return binding_data->statfs_field_array.GetJSArray();
}

// --- Continuation data

void FSContinuationData::PushRetryWithParent(std::string path,
                                             std::string parent) {
  // retry_ runs parallel to paths_ but may lag behind it, so it is first padded with false. With
  // one path and an empty retry_, it becomes {false}, then {false, true, false} after both pushes.
  retry_.resize(paths_.size(), false);
  paths_.push_back(std::move(path));
  retry_.push_back(true);
  // The parent goes on last because PopPath takes from the back: the parent is handled first, and
  // the path is then tried again with retrying_ set.
  paths_.push_back(std::move(parent));
  retry_.push_back(false);
}

std::string FSContinuationData::PopPath() {
  CHECK(!paths_.empty());
  std::string path = std::move(paths_.back());
  paths_.pop_back();
  // After pop_back, paths_.size() is the index of the entry just removed. Popping the third of
  // three paths looks at retry_[2]; if retry_ is shorter than that, the entry counts as not
  // retried.
  retrying_ = retry_.size() > paths_.size() && retry_[paths_.size()];
  // Drops the flag of the popped entry so that a later push at this index does not inherit it.
  // Using min means this step can shorten retry_ but not lengthen it.
  retry_.resize(std::min(retry_.size(), paths_.size()));
  return path;
}

// Ends a multi-step operation by writing its overall result into the request and calling the
// completion, which then reads req->result as it would after a single libuv call.
void FSContinuationData::Done(int result) {
  req_->result = result;
  done_cb_(req_);
}

void FSContinuationData::MemoryInfo(MemoryTracker* tracker) const {
  size_t size = 0;
  for (const std::string& path : paths_) size += path.size();
  tracker->TrackFieldWithSize("paths", size, "std::vector<std::string>");
}

// --- Requests

FSReqBase::FSReqBase(BindingData* binding_data, Local<Object> req,
                     AsyncWrap::ProviderType type, bool use_bigint)
    : ReqWrap(binding_data->env(), req, type),
      use_bigint_(use_bigint),
      binding_data_(binding_data) {}

FSReqBase::~FSReqBase() {
  // Pairs with TrackFd, so the descriptor counts as in use until the request is destroyed,
  // whichever way the operation ended. A value of -1 means that none was tracked.
  if (tracked_fd_ >= 0) FdInUseTracker::Release(env(), tracked_fd_);
}

void FSReqBase::TrackFd(int fd) {
  // A request can track one descriptor. A second call would overwrite the first number and leave
  // its Acquire without a Release.
  CHECK_EQ(tracked_fd_, -1);
  tracked_fd_ = fd;
  FdInUseTracker::Acquire(env(), fd);
}

// Records what the completion will need. `data` is copied because the caller's memory need not
// last until then; FSReqAfterScope::Reject passes the copy to the error. Null means there is no
// such text, and text may be set once per request.
void FSReqBase::Init(const char* syscall, const char* data, size_t len,
                     enum encoding encoding) {
  syscall_ = syscall;
  encoding_ = encoding;
  if (data != nullptr) {
    CHECK(!has_data_);
    // One extra byte holds the terminator: five characters reserve six bytes. memcpy then fills
    // the part before the terminator.
    buffer_.AllocateSufficientStorage(len + 1);
    buffer_.SetLengthAndZeroTerminate(len);
    memcpy(*buffer_, data, len);
    has_data_ = true;
  }
}

void FSReqBase::MemoryInfo(MemoryTracker* tracker) const {
  if (continuation_data_)
    tracker->TrackField("continuation_data", *continuation_data_);
}

void FSReqCallback::Reject(Local<Value> reject) {
  MakeCallback(env()->isolate_data()->oncomplete_string(), 1, &reject);
}

void FSReqCallback::Resolve(Local<Value> value) {
  Local<Value> argv[2]{v8::Null(env()->isolate()), value};
  // An undefined value is left out of the argument list, so a callback for an operation without a
  // result sees one argument, the null error.
  MakeCallback(env()->isolate_data()->oncomplete_string(), value->IsUndefined() ? 1 : 2, argv);
}

// The callback receives the binding's shared array and not a copy, so it has to take the values
// out before another stat fills that array.
void FSReqCallback::ResolveStat(const uv_stat_t* stat) {
  Resolve(FillGlobalStatsArray(binding_data(), use_bigint(), stat));
}

void FSReqCallback::ResolveStatFs(const uv_statfs_t* stat) {
  Resolve(FillGlobalStatFsArray(binding_data(), use_bigint(), stat));
}

void FSReqCallback::SetReturnValue(const FunctionCallbackInfo<Value>& args) {
  // The result arrives later through the oncomplete function, so the call itself returns
  // undefined.
  args.GetReturnValue().SetUndefined();
}

// Creates the script object and its resolver first and the C++ request last, so a failure on the
// way returns null with no request left half built.
template <typename AliasedBufferT>
FSReqPromise<AliasedBufferT>* FSReqPromise<AliasedBufferT>::New(
    BindingData* binding_data, bool use_bigint) {
  Environment* env = binding_data->env();
  Local<Context> context = env->context();
  Local<Object> obj;
  if (!env->isolate_data()
           ->fsreqpromise_constructor_template()
           ->NewInstance(context)
           .ToLocal(&obj)) {
    return nullptr;
  }
  Local<Promise::Resolver> resolver;
  if (!Promise::Resolver::New(context).ToLocal(&resolver) ||
      obj->Set(context, env->isolate_data()->promise_string(), resolver).IsNothing()) {
    return nullptr;
  }
  return new FSReqPromise(binding_data, obj, use_bigint);
}

template <typename AliasedBufferT>
FSReqPromise<AliasedBufferT>::FSReqPromise(BindingData* binding_data,
                                           Local<Object> obj, bool use_bigint)
    : FSReqBase(binding_data, obj, AsyncWrap::PROVIDER_FSREQPROMISE,
                use_bigint),
      stats_field_array_(binding_data->env()->isolate(), kFsStatsFieldsNumber),
      statfs_field_array_(binding_data->env()->isolate(),
                          kFsStatFsFieldsNumber) {}

template <typename AliasedBufferT>
FSReqPromise<AliasedBufferT>::~FSReqPromise() {
  // A promise left unsettled is not worth ending the process over: its
  // owner (a failed handle creation, a stopping environment) has already
  // released what the request held; the promise simply never settles.
}

template <typename AliasedBufferT>
void FSReqPromise<AliasedBufferT>::Reject(Local<Value> reject) {
  finished_ = true;
  HandleScope scope(env()->isolate());
  // Opened before the promise is settled, so that a failed settlement can still be marked on it.
  InternalCallbackScope callback_scope(this);
  Local<Value> value;
  if (!object()->Get(env()->context(), env()->isolate_data()->promise_string()).ToLocal(&value))
    return;
  Local<Promise::Resolver> resolver = value.As<Promise::Resolver>();
  // Fails only when execution is ending or memory ran out: no queue runs
  // after it, as after a callback that threw.
  if (resolver->Reject(env()->context(), reject).IsNothing())
    callback_scope.MarkAsFailed();
}

template <typename AliasedBufferT>
void FSReqPromise<AliasedBufferT>::Resolve(Local<Value> value) {
  finished_ = true;
  HandleScope scope(env()->isolate());
  InternalCallbackScope callback_scope(this);
  Local<Value> val;
  if (!object()->Get(env()->context(), env()->isolate_data()->promise_string()).ToLocal(&val))
    return;
  Local<Promise::Resolver> resolver = val.As<Promise::Resolver>();
  if (resolver->Resolve(env()->context(), value).IsNothing())
    callback_scope.MarkAsFailed();
}

// Each promise request has arrays of its own. Code awaiting the promise runs later, and by then
// another stat may have overwritten a shared array.
template <typename AliasedBufferT>
void FSReqPromise<AliasedBufferT>::ResolveStat(const uv_stat_t* stat) {
  FillStatsArray(stats_field_array_.data(), stat);
  Resolve(stats_field_array_.GetJSArray());
}

template <typename AliasedBufferT>
void FSReqPromise<AliasedBufferT>::ResolveStatFs(const uv_statfs_t* stat) {
  FillStatFsArray(statfs_field_array_.data(), stat);
  Resolve(statfs_field_array_.GetJSArray());
}

template <typename AliasedBufferT>
void FSReqPromise<AliasedBufferT>::SetReturnValue(
    const FunctionCallbackInfo<Value>& args) {
  Local<Value> val;
  if (!object()->Get(env()->context(), env()->isolate_data()->promise_string()).ToLocal(&val))
    return;
  // Script gets the promise, not the resolver, so it can wait for the outcome but cannot settle
  // it.
  args.GetReturnValue().Set(val.As<Promise::Resolver>()->GetPromise());
}

template <typename AliasedBufferT>
void FSReqPromise<AliasedBufferT>::MemoryInfo(MemoryTracker* tracker) const {
  FSReqBase::MemoryInfo(tracker);
  tracker->TrackField("stats_field_array", stats_field_array_);
  tracker->TrackField("statfs_field_array", statfs_field_array_);
}

// The two forms GetReqWrap can create: doubles for ordinary stats and 64-bit integers for bigint
// stats.
template class FSReqPromise<AliasedFloat64Array>;
template class FSReqPromise<AliasedBigInt64Array>;

// Decides how an async call reports back. An object is a request made by script, the promise
// symbol makes a new FSReqPromise, and anything else, including a missing argument, gives null.
FSReqBase* GetReqWrap(const FunctionCallbackInfo<Value>& args, int index,
                      bool use_bigint) {
  Local<Value> value =
      index < args.Length() ? args[index] : Undefined(args.GetIsolate()).As<Value>();
  FSReqBase* result = nullptr;
  if (value->IsObject()) {
    // `use_bigint` has no effect on this branch: a request made by script keeps the setting given
    // to its constructor.
    result = BaseObject::FromJSObject<FSReqBase>(value.As<Object>());
  } else if (value->StrictEquals(
                 Environment::GetCurrent(args)
                     ->isolate_data()
                     ->fs_use_promises_symbol())) {
    BindingData* binding_data = BindingData::Get(args);
    CHECK_NOT_NULL(binding_data);
    if (use_bigint) {
      result = FSReqPromise<AliasedBigInt64Array>::New(binding_data, true);
    } else {
      result = FSReqPromise<AliasedFloat64Array>::New(binding_data, false);
    }
  }
  // Done before the caller dispatches the operation, so the promise is already the call's return
  // value when the request starts.
  if (result != nullptr) result->SetReturnValue(args);
  return result;
}

void NewFSReqCallback(const FunctionCallbackInfo<Value>& args) {
  if (!args.IsConstructCall()) {
    THROW_ERR_CONSTRUCT_CALL_REQUIRED(args.GetIsolate(),
                                      "Cannot call constructor without `new`");
    return;
  }
  BindingData* binding_data = BindingData::Get(args);
  CHECK_NOT_NULL(binding_data);
  // The request is tied to the new script object, which is why the pointer is not kept here. Just
  // a literal true selects bigint stats; a truthy value such as 1 does not.
  new FSReqCallback(binding_data, args.This(), args[0]->IsTrue());
}

// --- Completion scope

namespace {
FSReqBase* FromReq(uv_fs_t* req) {
  // A void pointer has to be cast back to the exact type that was stored, here ReqWrap<uv_fs_t>*,
  // before the downcast. Going straight to FSReqBase* would skip any base offset adjustment.
  return static_cast<FSReqBase*>(static_cast<ReqWrap<uv_fs_t>*>(req->data));
}
}  // namespace

FSReqAfterScope::FSReqAfterScope(FSReqBase* wrap, uv_fs_t* req)
    : wrap_(wrap),
      req_(req),
      handle_scope_(wrap->env()->isolate()),
      context_scope_(wrap->env()->context()) {
  // The trace end is emitted on entry, while the result is still in the request: the cleanup in
  // Clear has not run yet, and the script callback has not started.
  CHECK_EQ(wrap_->req(), req);
  if (IsDirRequest(req)) {
    fs_dir::TraceAsyncDirEnd(wrap, req);
  } else if (AsyncFsCallTraced()) {
    TraceAsyncFsEnd(wrap, req);
  }
}

FSReqAfterScope::~FSReqAfterScope() { Clear(); }

// Can run twice, since Reject calls it and the destructor calls it again; the empty wrap_ makes
// the second call a no-op. The order matters: the libuv data is freed while the request still
// exists, and the reference is dropped last.
void FSReqAfterScope::Clear() {
  if (!wrap_) return;
  uv_fs_req_cleanup(wrap_->req());
  wrap_->Detach();
  wrap_.reset();
}

// Gate for each completion: true means there is a successful result to deliver. On false the
// caller returns without settling, because either script can no longer run or the rejection has
// already been made.
bool FSReqAfterScope::Proceed() {
  if (!wrap_->env()->can_call_into_js()) return false;
  if (req_->result < 0) {
    Reject(req_);
    return false;
  }
  return true;
}

void FSReqAfterScope::Reject(uv_fs_t* req) {
  // A second reference keeps the request alive, because Clear gives up the one held by the scope.
  BaseObjectPtr<FSReqBase> wrap{wrap_};
  // Built before Clear, because uv_fs_req_cleanup frees req->path, which the error text uses.
  // Script then runs with the libuv request already cleaned up.
  Local<Value> exception = UVException(
      wrap_->env()->isolate(), static_cast<int>(req->result), wrap_->syscall(),
      nullptr, req->path, wrap_->data());
  Clear();
  wrap->Reject(exception);
}

// --- Shared completions

void AfterNoArgs(uv_fs_t* req) {
  FSReqBase* req_wrap = FromReq(req);
  FSReqAfterScope after(req_wrap, req);
  if (after.Proceed()) req_wrap->Resolve(Undefined(req_wrap->env()->isolate()));
}

void AfterStat(uv_fs_t* req) {
  FSReqBase* req_wrap = FromReq(req);
  FSReqAfterScope after(req_wrap, req);
  if (after.Proceed()) req_wrap->ResolveStat(&req->statbuf);
}

void AfterStatNoThrowIfNoEntry(uv_fs_t* req) {
  FSReqBase* req_wrap = FromReq(req);
  FSReqAfterScope after(req_wrap, req);
  // Tested before Proceed, which would turn these negative results into a rejection. A missing
  // file, or a path that runs through something other than a directory, resolves to undefined;
  // other errors still reject.
  if (req->result == UV_ENOENT || req->result == UV_ENOTDIR) {
    req_wrap->Resolve(Undefined(req_wrap->env()->isolate()));
    return;
  }
  if (after.Proceed()) req_wrap->ResolveStat(&req->statbuf);
}

void AfterStatFs(uv_fs_t* req) {
  FSReqBase* req_wrap = FromReq(req);
  FSReqAfterScope after(req_wrap, req);
  if (after.Proceed())
    req_wrap->ResolveStatFs(static_cast<uv_statfs_t*>(req->ptr));
}

// Completion for operations whose result is a number: descriptors from open and byte counts. For
// reads it also merges an earlier partial read and copies staged bytes into script memory before
// the callback or promise sees the count.
void AfterInteger(uv_fs_t* req) {
  FSReqBase* req_wrap = FromReq(req);
  IoStaging* served_by = req_wrap->staging();
  if (served_by != nullptr && served_by->served > 0) {
    // The rest of a read the page cache began: the caller gets the whole
    // count, and only what was read if the rest failed, as read(2) does.
    const auto served = static_cast<ssize_t>(served_by->served);
    // With 4096 bytes served earlier, a rest of 1000 gives 5096 and a failed rest gives 4096. This
    // has to precede the scope, which traces the result, and Proceed, which would reject a
    // negative one.
    req->result = req->result < 0 ? served : served + req->result;
  }
  FSReqAfterScope after(req_wrap, req);
  int result = static_cast<int>(req->result);
  Environment* env = req_wrap->env();
  if (result >= 0 && req_wrap->is_plain_open()) {
    if (!env->can_call_into_js()) {
      // Nobody will ever receive this descriptor.
      uv_fs_t close_req;
      // Without a callback libuv runs the close synchronously on this thread, so no loop is needed
      // and a stack request is enough.
      uv_fs_close(nullptr, &close_req, result, nullptr);
      uv_fs_req_cleanup(&close_req);
      return;
    }
    ForgetNowaitRefusal(result);
    // Registered before the result is delivered, so a callback that closes the descriptor at once
    // finds the entry that Close removes.
    env->AddUnmanagedFd(result);
  }
  if (!after.Proceed()) return;
  IoStaging* staging = req_wrap->staging();
  if (staging != nullptr && result > 0) {
    // A background read: deliver the bytes into the script's buffer now.
    size_t remaining = static_cast<size_t>(result) - staging->served;
    const char* from = staging->bytes.get();
    // Copies as much as fits into one view, then advances `from` and `remaining`, which it
    // captures by reference. Successive calls thus scatter the data: 1000 bytes over two 600-byte
    // views go 600 and 400.
    auto deliver = [&](Local<Value> target, size_t offset) {
      if (remaining == 0 || !target->IsArrayBufferView()) return;
      Local<v8::ArrayBufferView> view = target.As<v8::ArrayBufferView>();
      // Length and data pointer are read now and not when the read was started, because script may
      // have detached or resized the buffer meanwhile. A view that no longer reaches `offset`
      // receives nothing.
      size_t length = view->ByteLength();
      if (offset >= length) return;
      size_t n = std::min(remaining, length - offset);
      char* data = static_cast<char*>(view->Buffer()->Data());
      if (data == nullptr) return;
      memcpy(data + view->ByteOffset() + offset, from, n);
      from += n;
      remaining -= n;
    };
    if (!staging->target.IsEmpty()) {
      deliver(staging->target.Get(env->isolate()), staging->target_offset);
    }
    // The targets of a vectored read are filled in list order, each from its start.
    for (auto& target : staging->targets)
      deliver(target.Get(env->isolate()), 0);
  }
  // Comes after the copying, because the callback may read its buffers at once.
  req_wrap->Resolve(Integer::New(env->isolate(), result));
}

void AfterOpenFileHandle(uv_fs_t* req) {
  FSReqBase* req_wrap = FromReq(req);
  FSReqAfterScope after(req_wrap, req);
  int result = static_cast<int>(req->result);
  // Closes synchronously with a request of its own, since `req` still belongs to the completion
  // scope and its path is needed later.
  auto close_now = [&] {
    uv_fs_t close_req;
    uv_fs_close(nullptr, &close_req, result, nullptr);
    uv_fs_req_cleanup(&close_req);
  };
  if (!after.Proceed()) {
    // The environment is stopping: nobody will own the descriptor.
    if (result >= 0) close_now();
    return;
  }
  SettleWith(req_wrap, [&]() -> v8::MaybeLocal<Value> {
    // On success the FileHandle takes over the descriptor, so close_now must not run on that path.
    FileHandle* fd = FileHandle::New(req_wrap->binding_data(), result,
                                     Local<Object>(),
                                     req->path ? req->path : "");
    if (fd != nullptr) return fd->object();
    // The handle could not be made: the descriptor must not leak, and the
    // promise must not stay pending for ever.
    close_now();
    return {};
  });
}

// For calls such as uv_fs_mkdtemp, where libuv reports the produced name in req->path. The text is
// encoded while the scope still holds the request, because cleanup frees it.
void AfterStringPath(uv_fs_t* req) {
  FSReqBase* req_wrap = FromReq(req);
  FSReqAfterScope after(req_wrap, req);
  if (!after.Proceed()) return;
  Isolate* isolate = req_wrap->env()->isolate();
  SettleWith(req_wrap, [&] {
    return StringBytes::Encode(isolate, req->path, req_wrap->encoding());
  });
}

// For calls such as uv_fs_readlink and uv_fs_realpath, which leave a terminated string in
// req->ptr. It is freed by the same cleanup, so it too is encoded first.
void AfterStringPtr(uv_fs_t* req) {
  FSReqBase* req_wrap = FromReq(req);
  FSReqAfterScope after(req_wrap, req);
  if (!after.Proceed()) return;
  Isolate* isolate = req_wrap->env()->isolate();
  SettleWith(req_wrap, [&] {
    return StringBytes::Encode(isolate, static_cast<const char*>(req->ptr),
                               req_wrap->encoding());
  });
}

// --- Argument helpers

bool CheckPathArgument(Environment* env, const BufferValue& path,
                       const char* name) {
  CHECK_NOT_NULL(*path);
  // System calls stop at the first zero byte, so a path of "a", a zero byte and "b" would act on
  // "a". The search covers the full stored length and not the C string length.
  if (memchr(*path, '\0', path.length()) == nullptr) return true;
  THROW_ERR_INVALID_ARG_VALUE(
      env,
      "The argument '%s' must be a string, Uint8Array, or URL without null "
      "bytes. Received %s",
      name, std::string(*path, path.length()).c_str());
  return false;
}

// Derives the permissions an open needs from its flags and checks read before write. With a
// request the check goes through its async form, and without one through the sync form.
bool CheckOpenPermission(Environment* env, FSReqBase* req, int flags,
                         std::string_view path) {
  auto check = [&](PermissionScope scope) {
    return req == nullptr ? CheckPermission(env, scope, path)
                          : CheckPermission(env, req, scope, path);
  };
  // The access mode is a two-bit value and not a set of flags: O_RDONLY is 0 and cannot be tested
  // as a bit. Everything except write-only counts as reading, so O_RDWR needs both permissions.
  if ((flags & 0x3) != O_WRONLY && !check(PermissionScope::kFileSystemRead))
    return false;
  // Creating, truncating or appending changes the file system whatever the access mode, so
  // O_RDONLY | O_TRUNC needs write permission as well as read.
  if ((flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0 &&
      !check(PermissionScope::kFileSystemWrite)) {
    return false;
  }
  return true;
}

bool IsSafeJsInt(Local<Value> v) {
  if (!v->IsNumber()) return false;
  double d = v.As<v8::Number>()->Value();
  if (std::isnan(d) || std::isinf(d)) return false;
  if (std::trunc(d) != d) return false;
  // The limit is 2^53 - 1 in both directions; 2^53 is refused because 2^53 + 1 rounds to the same
  // double.
  return std::fabs(d) <= 9007199254740991.0;
}

// --- access and close

void Access(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  const int argc = args.Length();
  // The argument count is a contract with the script library: too few arguments end the process
  // and raise no script error.
  CHECK_GE(argc, 2);
  int mode;
  if (!GetValidFileMode(env, args[1], UV_FS_ACCESS).To(&mode)) return;
  BufferValue path(env->isolate(), args[0]);
  if (!CheckPathArgument(env, path)) return;
  // The path is converted before the permission check, so the check and the system call see the
  // same text.
  ToNamespacedPath(env, &path);
  // A third argument selects the async form, with the outcome going to the request. Without it the
  // call runs to completion here.
  if (argc > 2) {
    FSReqBase* req_wrap = GetReqWrap(args, 2);
    CHECK_NOT_NULL(req_wrap);
    if (!CheckPermission(env, req_wrap, PermissionScope::kFileSystemRead,
                         path.ToStringView())) {
      return;
    }
    DispatchFsRequest(FsTracePaths{"path", *path}, req_wrap, "access", nullptr, 0, UTF8, AfterNoArgs,
                      uv_fs_access, *path, mode);
  } else {
    if (!CheckPermission(env, PermissionScope::kFileSystemRead,
                         path.ToStringView())) {
      return;
    }
    SyncFsCall call("access", *path);
    RunSyncFsCall(env, &call, uv_fs_access, *path, mode);
  }
}

void Close(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  const int argc = args.Length();
  CHECK_GE(argc, 1);
  int fd;
  if (!GetValidatedFd(env, args[0]).To(&fd)) return;
  // Removed before the close starts. Once a descriptor is closed the system may hand out the same
  // number again, and a later removal could strike the entry of the new file.
  env->RemoveUnmanagedFd(fd);
  if (argc > 1) {
    FSReqBase* req_wrap = GetReqWrap(args, 1);
    CHECK_NOT_NULL(req_wrap);
    DispatchFsRequest(req_wrap, "close", nullptr, 0, UTF8, AfterNoArgs,
                      uv_fs_close, fd);
  } else {
    SyncFsCall call("close");
    RunSyncFsCall(env, &call, uv_fs_close, fd);
  }
}

// --- Registration

void CreatePerIsolateProperties(IsolateData* isolate_data,
                                Local<ObjectTemplate> target) {
  Isolate* isolate = isolate_data->isolate();

  // A function added here also has to be added to RegisterExternalReferences, because a V8
  // snapshot can hold native function pointers only if their addresses are registered.
  SetMethod(isolate, target, "getFormatOfExtensionlessFile",
            GetFormatOfExtensionlessFile);
  SetMethod(isolate, target, "access", Access);
  SetMethod(isolate, target, "close", Close);
  SetMethod(isolate, target, "existsSync", ExistsSync);
  SetMethod(isolate, target, "open", Open);
  SetMethod(isolate, target, "openFileHandle", OpenFileHandle);
  SetMethod(isolate, target, "read", Read);
  SetMethod(isolate, target, "readFileUtf8", ReadFileUtf8);
  SetMethod(isolate, target, "readBuffers", ReadBuffers);
  SetMethod(isolate, target, "setPageCacheReads", SetPageCacheReads);
  SetMethod(isolate, target, "fdatasync", Fdatasync);
  SetMethod(isolate, target, "fsync", Fsync);
  SetMethod(isolate, target, "rename", Rename);
  SetMethod(isolate, target, "ftruncate", FTruncate);
  SetMethod(isolate, target, "rmdir", RMDir);
  SetMethod(isolate, target, "rmSync", RmSync);
  SetMethod(isolate, target, "mkdir", MKDir);
  SetMethod(isolate, target, "readdir", ReadDir);
  SetMethod(isolate, target, "internalModuleStat", InternalModuleStat);
  SetMethod(isolate, target, "internalModuleResolveRelative",
            InternalModuleResolveRelative);
  SetMethod(isolate, target, "internalModuleResolveRelativeURL",
            InternalModuleResolveRelativeURL);
  SetMethod(isolate, target, "internalModuleReadFile", InternalModuleReadFile);
  SetMethod(isolate, target, "stat", Stat);
  SetMethod(isolate, target, "lstat", LStat);
  SetMethod(isolate, target, "fstat", FStat);
  SetMethod(isolate, target, "statfs", StatFs);
  SetMethod(isolate, target, "link", Link);
  SetMethod(isolate, target, "symlink", Symlink);
  SetMethod(isolate, target, "readlink", ReadLink);
  SetMethod(isolate, target, "unlink", Unlink);
  SetMethod(isolate, target, "writeBuffer", WriteBuffer);
  SetMethod(isolate, target, "writeBufferWhole", WriteBufferWhole);
  SetMethod(isolate, target, "newWriteAbortFlag", NewWriteAbortFlag);
  SetMethod(isolate, target, "writeBuffers", WriteBuffers);
  SetMethod(isolate, target, "writeString", WriteString);
  SetMethod(isolate, target, "writeFileUtf8", WriteFileUtf8);
  SetMethod(isolate, target, "realpath", RealPath);
  SetMethod(isolate, target, "copyFile", CopyFile);
  SetMethod(isolate, target, "chmod", Chmod);
  SetMethod(isolate, target, "fchmod", FChmod);
  SetMethod(isolate, target, "chown", Chown);
  SetMethod(isolate, target, "fchown", FChown);
  SetMethod(isolate, target, "lchown", LChown);
  SetMethod(isolate, target, "utimes", UTimes);
  SetMethod(isolate, target, "futimes", FUTimes);
  SetMethod(isolate, target, "lutimes", LUTimes);
  SetMethod(isolate, target, "mkdtemp", Mkdtemp);
  SetMethod(isolate, target, "cpSyncCheckPaths", CpSyncCheckPaths);
  SetMethod(isolate, target, "cpSyncOverrideFile", CpSyncOverrideFile);
  SetMethod(isolate, target, "cpSyncCopyDir", CpSyncCopyDir);

  StatWatcher::CreatePerIsolateProperties(isolate_data, target);
  SetMethod(isolate, target, "legacyMainResolve",
            BindingData::LegacyMainResolve);

  // Tells script the length of one stat result, and with it the index where the second half of the
  // stat arrays begins.
  target->Set(FIXED_ONE_BYTE_STRING(isolate, "kFsStatsFieldsNumber"),
              Integer::New(isolate, kFsStatsFieldsNumber));

  Local<FunctionTemplate> async_wrap =
      AsyncWrap::GetConstructorTemplate(isolate_data);

  Local<FunctionTemplate> fst = NewFunctionTemplate(isolate, NewFSReqCallback);
  // Instances need these slots for the link to their C++ object, so the count has to be set on the
  // template before the first instance is created.
  fst->InstanceTemplate()->SetInternalFieldCount(
      FSReqBase::kInternalFieldCount);
  fst->Inherit(async_wrap);
  SetConstructorFunction(isolate, target, "FSReqCallback", fst);

  // This template and those for FSReqPromise and FileHandleCloseReq have no native constructor
  // callback. They are not put on `target` but kept in the isolate data for C++ code to
  // instantiate.
  Local<FunctionTemplate> fh_rw = FunctionTemplate::New(isolate);
  fh_rw->InstanceTemplate()->SetInternalFieldCount(
      FSReqBase::kInternalFieldCount);
  fh_rw->Inherit(async_wrap);
  fh_rw->SetClassName(FIXED_ONE_BYTE_STRING(isolate, "FileHandleReqWrap"));
  isolate_data->set_filehandlereadwrap_template(fh_rw->InstanceTemplate());

  Local<FunctionTemplate> fpt = FunctionTemplate::New(isolate);
  fpt->Inherit(async_wrap);
  fpt->SetClassName(FIXED_ONE_BYTE_STRING(isolate, "FSReqPromise"));
  Local<ObjectTemplate> fpo = fpt->InstanceTemplate();
  fpo->SetInternalFieldCount(FSReqBase::kInternalFieldCount);
  // FSReqPromise::New creates its objects from this template, so it must be set before the first
  // promise-based call.
  isolate_data->set_fsreqpromise_constructor_template(fpo);

  FileHandle::CreatePerIsolateProperties(isolate_data, target, async_wrap);

  Local<FunctionTemplate> fdclose = FunctionTemplate::New(isolate);
  fdclose->SetClassName(FIXED_ONE_BYTE_STRING(isolate, "FileHandleCloseReq"));
  fdclose->Inherit(async_wrap);
  Local<ObjectTemplate> fdcloset = fdclose->InstanceTemplate();
  fdcloset->SetInternalFieldCount(FSReqBase::kInternalFieldCount);
  isolate_data->set_fdclose_constructor_template(fdcloset);

  // The same symbol that GetReqWrap compares against. Script passes it in place of a request
  // object to get a promise back.
  target->Set(FIXED_ONE_BYTE_STRING(isolate, "kUsePromises"),
              isolate_data->fs_use_promises_symbol());
}

// Lists the native functions whose addresses a snapshot may refer to. It has to cover the methods
// set in CreatePerIsolateProperties as well as constructors such as NewFSReqCallback.
void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  StatWatcher::RegisterExternalReferences(registry);
  registry->Register(Access);
  registry->Register(BindingData::LegacyMainResolve);
  registry->Register(GetFormatOfExtensionlessFile);
  registry->Register(Close);
  registry->Register(ExistsSync);
  registry->Register(Open);
  registry->Register(OpenFileHandle);
  registry->Register(Read);
  registry->Register(ReadFileUtf8);
  registry->Register(ReadBuffers);
  registry->Register(SetPageCacheReads);
  registry->Register(Fdatasync);
  registry->Register(Fsync);
  registry->Register(Rename);
  registry->Register(FTruncate);
  registry->Register(RMDir);
  registry->Register(RmSync);
  registry->Register(MKDir);
  registry->Register(ReadDir);
  registry->Register(InternalModuleStat);
  registry->Register(InternalModuleResolveRelative);
  registry->Register(InternalModuleResolveRelativeURL);
  registry->Register(InternalModuleReadFile);
  registry->Register(Stat);
  registry->Register(LStat);
  registry->Register(FStat);
  registry->Register(StatFs);
  registry->Register(Link);
  registry->Register(Symlink);
  registry->Register(ReadLink);
  registry->Register(Unlink);
  registry->Register(WriteBuffer);
  registry->Register(WriteBufferWhole);
  registry->Register(NewWriteAbortFlag);
  registry->Register(WriteBuffers);
  registry->Register(WriteString);
  registry->Register(WriteFileUtf8);
  registry->Register(RealPath);
  registry->Register(CopyFile);
  registry->Register(CpSyncCheckPaths);
  registry->Register(CpSyncOverrideFile);
  registry->Register(CpSyncCopyDir);
  registry->Register(Chmod);
  registry->Register(FChmod);
  registry->Register(Chown);
  registry->Register(FChown);
  registry->Register(LChown);
  registry->Register(UTimes);
  registry->Register(FUTimes);
  registry->Register(LUTimes);
  registry->Register(Mkdtemp);
  registry->Register(NewFSReqCallback);
  // FileHandle::New is overloaded, so the cast selects the version with the script callback
  // signature. AfterOpenFileHandle uses another one.
  registry->Register(static_cast<void (*)(const FunctionCallbackInfo<Value>&)>(
      FileHandle::New));
  registry->Register(FileHandle::Close);
  registry->Register(FileHandle::CloseSync);
  registry->Register(FileHandle::ReleaseFD);
  registry->Register(FileHandle::GetFDGetter);
}

void CreatePerContextProperties(Local<Object> target, Local<Value> /*unused*/,
                                Local<Context> context, void* /*priv*/) {
  // The data is attached per realm, and BindingData::Get looks it up there. This has to run before
  // a stat or a promise request needs the shared arrays.
  Realm* realm = Realm::GetCurrent(context);
  // Weak: lives as long as the binding object.
  realm->AddBindingData<BindingData>(target);
}

}  // namespace fs

// Connects the three entry points of the binding: setup per context, templates per isolate, and
// the address list for snapshots.
VORN_BINDING_CONTEXT_AWARE_INTERNAL(fs, fs::CreatePerContextProperties)
VORN_BINDING_PER_ISOLATE_INIT(fs, fs::CreatePerIsolateProperties)
VORN_BINDING_EXTERNAL_REFERENCE(fs, fs::RegisterExternalReferences)

}  // namespace vorn
