// The "fs" binding: one native function per file-system operation, each
// callable synchronously, with an FSReqCallback request object, or with the
// kUsePromises symbol (a promise request). Asynchronous work runs on the
// libuv thread pool; completions settle the request on the loop thread.
#ifndef SRC_VORN_FILE_H_
#define SRC_VORN_FILE_H_

#include <sys/uio.h>
#include <uv.h>

#include <memory>
#include <string>
#include <vector>

#include "aliased_buffer.h"
#include "base_object.h"
#include "env.h"
#include "path.h"
#include "permission/permission.h"
#include "req_wrap.h"
#include "util.h"
#include "v8.h"
#include "vorn.h"
#include "vorn_realm.h"

namespace vorn {

class ExternalReferenceRegistry;

namespace fs {

class FileHandleReadWrap;

constexpr size_t kFsStatsFieldsNumber = 18;
constexpr size_t kFsStatFsFieldsNumber = 8;

// Per realm: the stat arrays shared with scripts and the idle read
// requests of file handles.
class BindingData final : public BaseObject {
 public:
  static constexpr BindingDataType binding_type =
      BindingDataType::fs_binding_data;

  BindingData(Realm* realm, v8::Local<v8::Object> wrap);
  ~BindingData() override;

  // The binding data of the realm of the call (or context); null when the
  // binding was never loaded there.
  static BindingData* Get(Realm* realm);
  static BindingData* Get(const v8::FunctionCallbackInfo<v8::Value>& args);

  AliasedFloat64Array stats_field_array;
  AliasedBigInt64Array stats_field_bigint_array;
  AliasedFloat64Array statfs_field_array;
  AliasedBigInt64Array statfs_field_bigint_array;

  static void LegacyMainResolve(
      const v8::FunctionCallbackInfo<v8::Value>& args);

  enum class FilePathIsFileReturnType { kIsFile, kIsNotFile, kThrowInsufficientPermissions };
  static FilePathIsFileReturnType FilePathIsFile(Environment* env,
                                                 const std::string& path);

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(BindingData)
  SET_SELF_SIZE(BindingData)
  bool is_snapshotable() const override { return true; }
};

// Stat records (18 fields) and statfs records (8 fields), in the order the
// scripts read them.
template <typename NativeT>
void FillStatsArray(NativeT* fields, const uv_stat_t* s);
template <typename NativeT>
void FillStatFsArray(NativeT* fields, const uv_statfs_t* s);

v8::Local<v8::Value> FillGlobalStatsArray(BindingData* binding_data,
                                          bool use_bigint,
                                          const uv_stat_t* s,
                                          bool second = false);
v8::Local<v8::Value> FillGlobalStatFsArray(BindingData* binding_data,
                                           bool use_bigint,
                                           const uv_statfs_t* s);

class FSContinuationData : public MemoryRetainer {
 public:
  FSContinuationData(uv_fs_t* req, int mode, uv_fs_cb done_cb)
      : done_cb_(done_cb), req_(req), mode_(mode) {}

  void PushPath(std::string&& path) { paths_.emplace_back(std::move(path)); }
  void PushPath(const std::string& path) { paths_.push_back(path); }
  // Pushes a path whose mkdir failed with ENOENT, to be tried again once
  // its parent exists, then the parent.
  void PushRetryWithParent(std::string path, std::string parent);
  // Pops the top path; retrying() then tells whether it is a second try.
  std::string PopPath();
  bool retrying() const { return retrying_; }
  void MaybeSetFirstPath(const std::string& path) {
    if (first_path_.empty()) first_path_ = path;
  }
  void Done(int result);

  int mode() const { return mode_; }
  const std::vector<std::string>& paths() const { return paths_; }
  const std::string& first_path() const { return first_path_; }

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(FSContinuationData)
  SET_SELF_SIZE(FSContinuationData)

 private:
  uv_fs_cb done_cb_;
  uv_fs_t* req_;
  int mode_;
  std::vector<std::string> paths_;
  // Parallel to paths_: the path is a second try after its parent.
  std::vector<bool> retry_;
  bool retrying_ = false;
  std::string first_path_;
};

// Memory a background read or write works on. The script's buffer may be
// moved, detached or transferred while the thread pool works, so the pool
// never sees it: writes copy the bytes here first, reads land here and are
// copied into the buffer by the completion. A large write instead reads the
// buffer in place while `store` holds its bytes (see WriteBuffer).
struct IoStaging {
  std::unique_ptr<char[]> bytes;
  size_t length = 0;
  // Writes in place: the script buffer's backing store, which keeps its
  // bytes where they are through any detach or transfer until the request
  // is gone.
  std::shared_ptr<v8::BackingStore> store;
  // Reads: where the completion delivers the bytes.
  v8::Global<v8::Value> target;
  size_t target_offset = 0;
  // Vectored reads: the target views in order.
  std::vector<v8::Global<v8::Value>> targets;
  // Reads: bytes the page cache already gave on the loop thread, ahead of
  // the ones this request reads.
  size_t served = 0;
};

// Loop-thread reads and writes that never wait (RWF_NOWAIT), for callers
// that would otherwise go to the thread pool: the count moved, or -1 when
// nothing can be said here and the pool must do it. See vorn_file_fds.cc.
ssize_t ReadFromPageCache(int fd, const struct iovec* iov, int count,
                          size_t len, int64_t pos, bool* rest);
ssize_t WriteAtOnce(int fd, const uv_buf_t* bufs, unsigned int nbufs,
                    size_t total, int64_t pos);

class FSReqBase : public ReqWrap<uv_fs_t> {
 public:
  FSReqBase(BindingData* binding_data, v8::Local<v8::Object> req,
            AsyncWrap::ProviderType type, bool use_bigint);
  ~FSReqBase() override;

  void Init(const char* syscall, const char* data, size_t len,
            enum encoding encoding);
  FSContinuationData* continuation_data() const {
    return continuation_data_.get();
  }
  void set_continuation_data(std::unique_ptr<FSContinuationData> data) {
    continuation_data_ = std::move(data);
  }

  virtual void Reject(v8::Local<v8::Value> reject) = 0;
  virtual void Resolve(v8::Local<v8::Value> value) = 0;
  virtual void ResolveStat(const uv_stat_t* stat) = 0;
  virtual void ResolveStatFs(const uv_statfs_t* stat) = 0;
  virtual void SetReturnValue(
      const v8::FunctionCallbackInfo<v8::Value>& args) = 0;

  const char* syscall() const { return syscall_; }
  const char* data() const { return has_data_ ? *buffer_ : nullptr; }
  enum encoding encoding() const { return encoding_; }
  bool use_bigint() const { return use_bigint_; }
  bool is_plain_open() const { return is_plain_open_; }
  bool with_file_types() const { return with_file_types_; }
  void set_is_plain_open(bool value) { is_plain_open_ = value; }
  void set_with_file_types(bool value) { with_file_types_ = value; }
  // The mkdir error a recursive creation keeps while it stats the path.
  int mkdirp_error() const { return mkdirp_error_; }
  void set_mkdirp_error(int err) { mkdirp_error_ = err; }
  MaybeStackBuffer<char, 64>& buffer() { return buffer_; }
  BindingData* binding_data() const { return binding_data_.get(); }
  // Marks the descriptor as used by this request until it is destroyed, so
  // that a file handle's close waits for it.
  void TrackFd(int fd);
  IoStaging* staging() { return staging_.get(); }
  IoStaging* MakeStaging() {
    staging_ = std::make_unique<IoStaging>();
    return staging_.get();
  }

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_SELF_SIZE(FSReqBase)

 private:
  std::unique_ptr<FSContinuationData> continuation_data_;
  enum encoding encoding_ = UTF8;
  bool has_data_ = false;
  bool use_bigint_ = false;
  bool is_plain_open_ = false;
  bool with_file_types_ = false;
  const char* syscall_ = nullptr;
  BaseObjectPtr<BindingData> binding_data_;
  MaybeStackBuffer<char, 64> buffer_;
  std::unique_ptr<IoStaging> staging_;
  int tracked_fd_ = -1;
  int mkdirp_error_ = 0;
};

class FSReqCallback final : public FSReqBase {
 public:
  FSReqCallback(BindingData* binding_data, v8::Local<v8::Object> req,
                bool use_bigint)
      : FSReqBase(binding_data, req, AsyncWrap::PROVIDER_FSREQCALLBACK,
                  use_bigint) {}

  void Reject(v8::Local<v8::Value> reject) override;
  void Resolve(v8::Local<v8::Value> value) override;
  void ResolveStat(const uv_stat_t* stat) override;
  void ResolveStatFs(const uv_statfs_t* stat) override;
  void SetReturnValue(const v8::FunctionCallbackInfo<v8::Value>& args) override;

  SET_MEMORY_INFO_NAME(FSReqCallback)
};

template <typename AliasedBufferT>
class FSReqPromise final : public FSReqBase {
 public:
  static FSReqPromise* New(BindingData* binding_data, bool use_bigint);
  ~FSReqPromise() override;

  void Reject(v8::Local<v8::Value> reject) override;
  void Resolve(v8::Local<v8::Value> value) override;
  void ResolveStat(const uv_stat_t* stat) override;
  void ResolveStatFs(const uv_statfs_t* stat) override;
  void SetReturnValue(const v8::FunctionCallbackInfo<v8::Value>& args) override;

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(FSReqPromise)
  SET_SELF_SIZE(FSReqPromise)

  FSReqPromise(BindingData* binding_data, v8::Local<v8::Object> obj,
               bool use_bigint);

 private:
  bool finished_ = false;
  AliasedBufferT stats_field_array_;
  AliasedBufferT statfs_field_array_;
};

// One completion: keeps the request alive, enters its context, and when it
// ends (or at rejection) cleans up the libuv request and detaches it.
class FSReqAfterScope final {
 public:
  FSReqAfterScope(FSReqBase* wrap, uv_fs_t* req);
  ~FSReqAfterScope();
  FSReqAfterScope(const FSReqAfterScope&) = delete;
  FSReqAfterScope& operator=(const FSReqAfterScope&) = delete;

  void Clear();
  bool Proceed();
  void Reject(uv_fs_t* req);

 private:
  BaseObjectPtr<FSReqBase> wrap_;
  uv_fs_t* req_ = nullptr;
  v8::HandleScope handle_scope_;
  v8::Context::Scope context_scope_;
};

// The request argument at `index`: a callback request object, a new promise
// request for kUsePromises, or null (synchronous). Sets the call's return
// value (the promise) before returning.
FSReqBase* GetReqWrap(const v8::FunctionCallbackInfo<v8::Value>& args,
                      int index, bool use_bigint = false);

// A synchronous call's stack record.
struct SyncFsCall {
  explicit SyncFsCall(const char* syscall_name,
                      const char* path_arg = nullptr,
                      const char* dest_arg = nullptr)
      : syscall(syscall_name), path(path_arg), dest(dest_arg) {}
  ~SyncFsCall() { uv_fs_req_cleanup(&req); }
  SyncFsCall(const SyncFsCall&) = delete;
  SyncFsCall& operator=(const SyncFsCall&) = delete;

  uv_fs_t req{};
  const char* syscall;
  const char* path;
  const char* dest;
  std::unique_ptr<FSContinuationData> continuation_data;
};

// The "fs.sync.<syscall>" begin ('B') or end ('E') trace event, when
// "vorn.fs.sync" is traced; SyncFsCallTraced says whether it is.
bool SyncFsCallTraced();
void TraceSyncFsCall(char phase, const char* syscall);

// Runs `fn` on the calling thread; a negative result is thrown as a libuv
// error naming the record's syscall, path and destination.
template <typename Func, typename... Args>
int RunSyncFsCall(Environment* env, SyncFsCall* call, Func fn,
                  Args... args) {
  env->PrintSyncTrace();
  const bool traced = SyncFsCallTraced();
  if (traced) TraceSyncFsCall('B', call->syscall);
  int err = fn(env->event_loop(), &call->req, args..., nullptr);
  if (traced) TraceSyncFsCall('E', call->syscall);
  if (err < 0) {
    env->isolate()->ThrowException(UVException(
        env->isolate(), err, call->syscall, nullptr, call->path, call->dest));
  }
  return err;
}

// The same without throwing.
template <typename Func, typename... Args>
int RunSyncFsCallNoThrow(Environment* env, SyncFsCall* call, Func fn,
                         Args... args) {
  env->PrintSyncTrace();
  const bool traced = SyncFsCallTraced();
  if (traced) TraceSyncFsCall('B', call->syscall);
  const int err = fn(env->event_loop(), &call->req, args..., nullptr);
  if (traced) TraceSyncFsCall('E', call->syscall);
  return err;
}

// The paths an asynchronous request's begin event names (up to two).
struct FsTracePaths {
  const char* name1 = nullptr;
  const char* path1 = nullptr;
  const char* name2 = nullptr;
  const char* path2 = nullptr;
};

// The nestable async begin ('b', named by the syscall) and end ('e', named
// by the libuv request type, with the result) of a request, identified by
// the request, when "vorn.fs.async" is traced.
bool AsyncFsCallTraced();
void TraceAsyncFsBegin(const void* request, const char* syscall,
                       const FsTracePaths& paths = {});
void TraceAsyncFsEnd(const void* request, const uv_fs_t* req);

// Dispatches `fn` for `req_wrap` with no begin event (for callers that
// trace under a category of their own); a refusal by libuv completes the
// request at once with the error.
template <typename Func, typename... Args>
int DispatchUntracedFsRequest(FSReqBase* req_wrap, const char* syscall,
                              const char* dest, size_t len, enum encoding enc,
                              uv_fs_cb after, Func fn, Args... args) {
  req_wrap->Init(syscall, dest, len, enc);
  int err = req_wrap->Dispatch(fn, after, args...);
  if (err < 0) {
    uv_fs_t* uv_req = req_wrap->req();
    uv_req->result = err;
    uv_req->path = nullptr;
    uv_req->data = req_wrap;
    after(uv_req);
  }
  return err;
}

// Dispatches `fn` for `req_wrap`, traced as an asynchronous fs call; a
// refusal by libuv completes the request at once with the error.
template <typename Func, typename... Args>
int DispatchFsRequest(const FsTracePaths& paths, FSReqBase* req_wrap,
                      const char* syscall, const char* dest, size_t len,
                      enum encoding enc, uv_fs_cb after, Func fn,
                      Args... args) {
  if (AsyncFsCallTraced()) TraceAsyncFsBegin(req_wrap, syscall, paths);
  return DispatchUntracedFsRequest(req_wrap, syscall, dest, len, enc, after, fn,
                                   args...);
}

template <typename Func, typename... Args>
int DispatchFsRequest(FSReqBase* req_wrap, const char* syscall,
                      const char* dest, size_t len, enum encoding enc,
                      uv_fs_cb after, Func fn, Args... args) {
  return DispatchFsRequest(FsTracePaths{}, req_wrap, syscall, dest, len, enc,
                           after, fn, args...);
}

// Settles the request with what `make` returns, or rejects it with what
// `make` threw. Only `make` runs under the catch: the callback runs after
// the catch closes, so what the callback throws reaches the
// uncaught-exception path instead of vanishing.
template <typename Make>
void SettleWith(FSReqBase* req_wrap, Make make) {
  v8::Local<v8::Value> value;
  v8::Local<v8::Value> exception;
  {
    v8::TryCatch try_catch(req_wrap->env()->isolate());
    if (!make().ToLocal(&value)) {
      if (!try_catch.HasCaught() || try_catch.HasTerminated()) return;
      exception = try_catch.Exception();
      try_catch.Reset();
    }
  }
  if (exception.IsEmpty()) {
    req_wrap->Resolve(value);
  } else {
    req_wrap->Reject(exception);
  }
}

// Completions.
void AfterNoArgs(uv_fs_t* req);
void AfterStat(uv_fs_t* req);
void AfterStatNoThrowIfNoEntry(uv_fs_t* req);
void AfterStatFs(uv_fs_t* req);
void AfterInteger(uv_fs_t* req);

// A new descriptor number may name a file that takes RWF_NOWAIT even where
// an earlier one under the same number did not: opening forgets the mark.
void ForgetNowaitRefusal(int fd);
void AfterOpenFileHandle(uv_fs_t* req);
void AfterStringPath(uv_fs_t* req);
void AfterStringPtr(uv_fs_t* req);
void AfterMkdirp(uv_fs_t* req);
void AfterScanDir(uv_fs_t* req);

// Path arguments: the bytes of a string or buffer. Throws (and answers
// false) for a path holding a NUL byte, which the system would cut short:
// the checked path and the reached path must be the same.
bool CheckPathArgument(Environment* env, const BufferValue& path,
                       const char* name = "path");

// Permission checks of the operations.
using permission::PathFollow;
using permission::PermissionScope;
inline bool PermissionAllows(Environment* env, PermissionScope scope,
                             std::string_view path,
                             PathFollow follow = PathFollow::kFollowLinks) {
  return env->permission()->Allows(env, scope, path, follow);
}
// Synchronous form: false after throwing the access-denied error.
inline bool CheckPermission(Environment* env, PermissionScope scope,
                            std::string_view path,
                            PathFollow follow = PathFollow::kFollowLinks) {
  if (PermissionAllows(env, scope, path, follow)) return true;
  permission::Permission::ThrowAccessDenied(env, scope, path);
  return false;
}
// Asynchronous form: false after rejecting the request.
inline bool CheckPermission(Environment* env, FSReqBase* req,
                            PermissionScope scope, std::string_view path,
                            PathFollow follow = PathFollow::kFollowLinks) {
  if (PermissionAllows(env, scope, path, follow)) return true;
  permission::Permission::AsyncThrowAccessDenied(env, req, scope, path);
  return false;
}
// The open rule: read unless write-only; write for any writing flag.
bool CheckOpenPermission(Environment* env, FSReqBase* req, int flags,
                         std::string_view path);

// Integer arguments the scripts guarantee.
bool IsSafeJsInt(v8::Local<v8::Value> v);

// Binding methods, by area.
// clang-format off
#define VORN_FS_METHODS(V)                                              \
  V(Access) V(Close) V(ExistsSync) V(Open) V(OpenFileHandle) V(Read)    \
  V(ReadFileUtf8) V(ReadBuffers) V(Fdatasync) V(Fsync) V(Rename)        \
  V(FTruncate) V(RMDir) V(RmSync) V(MKDir) V(ReadDir)                   \
  V(InternalModuleStat) V(InternalModuleResolveRelative)                \
  V(InternalModuleResolveRelativeURL) V(InternalModuleReadFile) V(Stat) \
  V(LStat) V(FStat) V(StatFs) V(Link) V(Symlink) V(ReadLink) V(Unlink)  \
  V(WriteBuffer) V(WriteBufferWhole) V(WriteBuffers) V(WriteString)     \
  V(WriteFileUtf8)                                                      \
  V(RealPath) V(CopyFile) V(Chmod) V(FChmod) V(Chown) V(FChown)         \
  V(LChown) V(UTimes) V(FUTimes) V(LUTimes) V(Mkdtemp)                  \
  V(CpSyncCheckPaths) V(CpSyncOverrideFile) V(CpSyncCopyDir)            \
  V(GetFormatOfExtensionlessFile) V(NewFSReqCallback)                   \
  V(SetPageCacheReads) V(NewWriteAbortFlag)
// clang-format on

#define V(name) void name(const v8::FunctionCallbackInfo<v8::Value>& args);
VORN_FS_METHODS(V)
#undef V

int MKDirpSync(uv_loop_t* loop, SyncFsCall* call, const std::string& path,
               int mode);
int MKDirpAsync(uv_loop_t* loop, uv_fs_t* req, const char* path, int mode,
                uv_fs_cb cb);

void CreatePerIsolateProperties(IsolateData* isolate_data,
                                v8::Local<v8::ObjectTemplate> target);
void CreatePerContextProperties(v8::Local<v8::Object> target,
                                v8::Local<v8::Value> unused,
                                v8::Local<v8::Context> context, void* priv);

}  // namespace fs
}  // namespace vorn

#endif  // SRC_VORN_FILE_H_
