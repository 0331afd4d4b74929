// The "fs" binding's operations on paths.
#include <fcntl.h>

#include "base_object-inl.h"
#include "env-inl.h"
#include "string_bytes.h"
#include "vorn_errors.h"
#include "vorn_file.h"
#include "vorn_file_copy.h"
#include "vorn_file_handle.h"

namespace vorn {
namespace fs {

using v8::FunctionCallbackInfo;
using v8::Int32;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::Undefined;
using v8::Value;

namespace {

// These shorthands pair with the permission checks below. kNoFollow goes with operations that act
// on a symbolic link itself when the last path component is one, so the permission is decided for
// the link and not for the file it points to. The choice has to match what the libuv function does
// with links.
constexpr PermissionScope kRead = PermissionScope::kFileSystemRead;
constexpr PermissionScope kWrite = PermissionScope::kFileSystemWrite;
constexpr PathFollow kNoFollow = PathFollow::kNoFollowLast;

// The path argument at `index`, as bytes; false after throwing.
bool PathArg(Environment* env, const FunctionCallbackInfo<Value>& args,
             int index, BufferValue* path, const char* name = "path") {
  // The first star reaches the BufferValue and the second its character pointer, so this checks
  // the bytes themselves, not the parameter.
  CHECK_NOT_NULL(**path);
  (void)args;
  (void)index;
  // Validation runs on the path as the caller wrote it. Only then is the buffer rewritten in
  // place, so the permission checks, trace data and libuv calls that follow in each operation use
  // the converted form.
  if (!CheckPathArgument(env, *path, name)) return false;
  ToNamespacedPath(env, path);
  return true;
}

uint32_t IdArg(Local<Value> value) {
  CHECK(IsSafeJsInt(value));
  // Modulo 2^32: -1 leaves the owner or group as it is.
  return static_cast<uint32_t>(
      static_cast<int64_t>(value.As<v8::Number>()->Value()));
}

// Sets `errno` and `syscall` on the context object a synchronous call
// reports through.
bool ReportOnContext(Environment* env, Local<Value> ctx_value, int err,
                     const char* syscall) {
  // The caller must supply an object here; OpenFileHandle passes its fifth argument.
  CHECK(ctx_value->IsObject());
  Local<Object> ctx = ctx_value.As<Object>();
  Isolate* isolate = env->isolate();
  // Set gives Nothing when the store threw, for example in a setter. An exception is then pending,
  // so the second property must not be attempted.
  if (ctx->Set(env->context(), FIXED_ONE_BYTE_STRING(isolate, "errno"),
               Integer::New(isolate, err))
          .IsNothing()) {
    return false;
  }
  // The result is true only when both properties were stored.
  return ctx
      ->Set(env->context(), FIXED_ONE_BYTE_STRING(isolate, "syscall"),
            OneByteString(isolate, syscall))
      .IsJust();
}

}  // namespace

// Opens a file and yields a bare descriptor number. The argument count picks the mode: with three
// arguments the call blocks and returns the descriptor, with a fourth the request object in
// args[3] receives the outcome through AfterInteger. Most other operations here choose their mode
// the same way, at their own argument position.
void Open(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  const int argc = args.Length();
  CHECK_GE(argc, 3);
  BufferValue path(env->isolate(), args[0]);
  if (!PathArg(env, args, 0, &path)) return;
  // A failed check leaves the function, so the cast on the next line only ever sees an Int32.
  THROW_IF_ARG_FAILS(env, args[1]->IsInt32());
  const int flags = args[1].As<Int32>()->Value();
  THROW_IF_ARG_FAILS(env, args[2]->IsInt32());
  const int mode = args[2].As<Int32>()->Value();
  if (argc > 3) {
    FSReqBase* req_wrap = GetReqWrap(args, 3);
    CHECK_NOT_NULL(req_wrap);
    // The needed permission depends on the open flags, so this uses its own check instead of a
    // fixed read or write scope. Passing the request ties a refusal to it; the synchronous branch
    // passes nullptr.
    if (!CheckOpenPermission(env, req_wrap, flags, path.ToStringView())) return;
    // Must be set before dispatch, so that it is in place when the request completes.
    // OpenFileHandle issues the same "open" without setting it.
    req_wrap->set_is_plain_open(true);
    DispatchFsRequest(FsTracePaths{"path", *path}, req_wrap, "open", nullptr, 0, UTF8, AfterInteger,
                      uv_fs_open, *path, flags, mode);
  } else {
    if (!CheckOpenPermission(env, nullptr, flags, path.ToStringView())) return;
    SyncFsCall call("open", *path);
    int result = RunSyncFsCall(env, &call, uv_fs_open, *path, flags, mode);
    // RunSyncFsCall has already raised the error for a negative result, so returning is enough and
    // nothing below runs without a valid descriptor.
    if (result < 0) return;
    ForgetNowaitRefusal(result);
    // The descriptor leaves as a plain number with no FileHandle owning it, so the environment is
    // told about it before the script receives it.
    env->AddUnmanagedFd(result);
    args.GetReturnValue().Set(result);
  }
}

// Opens a file like Open but hands back a FileHandle object that wraps the descriptor. The
// synchronous form does not throw when the open itself fails: it writes the error to the context
// object in args[4] and returns undefined, which the caller has to inspect.
void OpenFileHandle(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  BindingData* binding_data = BindingData::Get(args);
  CHECK_NOT_NULL(binding_data);
  const int argc = args.Length();
  CHECK_GE(argc, 3);
  BufferValue path(env->isolate(), args[0]);
  if (!PathArg(env, args, 0, &path)) return;
  THROW_IF_ARG_FAILS(env, args[1]->IsInt32());
  const int flags = args[1].As<Int32>()->Value();
  THROW_IF_ARG_FAILS(env, args[2]->IsInt32());
  const int mode = args[2].As<Int32>()->Value();
  // The check runs before the mode is known and gets no request, so a refusal is not delivered
  // through the request even for an asynchronous call.
  if (!CheckOpenPermission(env, nullptr, flags, path.ToStringView())) return;
  // Here a null request is the sign for synchronous mode and not an error, unlike in the
  // operations that select the mode by argument count.
  FSReqBase* req_wrap = GetReqWrap(args, 3);
  if (req_wrap != nullptr) {
    DispatchFsRequest(FsTracePaths{"path", *path}, req_wrap, "open", nullptr, 0, UTF8, AfterOpenFileHandle,
                      uv_fs_open, *path, flags, mode);
    return;
  }
  // The synchronous form needs all five arguments, because args[4] is where a failed open is
  // reported.
  CHECK_EQ(argc, 5);
  SyncFsCall call("open", *path);
  int result = RunSyncFsCallNoThrow(env, &call, uv_fs_open, *path, flags, mode);
  if (result < 0) {
    ReportOnContext(env, args[4], result, "open");
    return;
  }
  // From here the handle stands for the descriptor, which is why it is not registered as unmanaged
  // the way Open does it.
  FileHandle* fd =
      FileHandle::New(binding_data, result, Local<Object>(), path.ToString());
  // Without a handle nothing else would close the descriptor, so it is closed here before
  // returning. A null loop and null callback make uv_fs_close run synchronously, and the request
  // is cleaned up by hand because no SyncFsCall holds it.
  if (fd == nullptr) {
    uv_fs_t close_req;
    uv_fs_close(nullptr, &close_req, result, nullptr);
    uv_fs_req_cleanup(&close_req);
    return;
  }
  args.GetReturnValue().Set(fd->object());
}

// Moves old_path to new_path. The old name needs both read and write permission, since its content
// becomes reachable elsewhere and the name disappears; the new name needs write. rename acts on a
// link itself, hence kNoFollow on both sides. The first refusal ends the chain of checks.
void Rename(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  const int argc = args.Length();
  CHECK_GE(argc, 2);
  BufferValue old_path(env->isolate(), args[0]);
  if (!PathArg(env, args, 0, &old_path, "oldPath")) return;
  BufferValue new_path(env->isolate(), args[1]);
  if (!PathArg(env, args, 1, &new_path, "newPath")) return;
  if (argc > 2) {
    FSReqBase* req_wrap = GetReqWrap(args, 2);
    CHECK_NOT_NULL(req_wrap);
    if (!CheckPermission(env, req_wrap, kRead, old_path.ToStringView(),
                         kNoFollow) ||
        !CheckPermission(env, req_wrap, kWrite, old_path.ToStringView(),
                         kNoFollow) ||
        !CheckPermission(env, req_wrap, kWrite, new_path.ToStringView(),
                         kNoFollow)) {
      return;
    }
    // Operations with two paths hand the second one and its length to the dispatcher as well;
    // those with a single path pass nullptr and 0 in these places.
    DispatchFsRequest(FsTracePaths{"old_path", *old_path, "new_path", *new_path}, req_wrap, "rename", *new_path, new_path.length(), UTF8,
                      AfterNoArgs, uv_fs_rename, *old_path, *new_path);
  } else {
    if (!CheckPermission(env, kRead, old_path.ToStringView(), kNoFollow) ||
        !CheckPermission(env, kWrite, old_path.ToStringView(), kNoFollow) ||
        !CheckPermission(env, kWrite, new_path.ToStringView(), kNoFollow)) {
      return;
    }
    SyncFsCall call("rename", *old_path, *new_path);
    RunSyncFsCall(env, &call, uv_fs_rename, *old_path, *new_path);
  }
}

void RMDir(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  const int argc = args.Length();
  CHECK_GE(argc, 1);
  BufferValue path(env->isolate(), args[0]);
  if (!PathArg(env, args, 0, &path)) return;
  // Checked ahead of the mode choice and without a request, so a refusal takes the same route for
  // both modes. Unlink instead checks inside each branch and involves the request.
  if (!CheckPermission(env, kWrite, path.ToStringView(), kNoFollow)) return;
  if (argc > 1) {
    FSReqBase* req_wrap = GetReqWrap(args, 1);
    CHECK_NOT_NULL(req_wrap);
    DispatchFsRequest(FsTracePaths{"path", *path}, req_wrap, "rmdir", nullptr, 0, UTF8, AfterNoArgs,
                      uv_fs_rmdir, *path);
  } else {
    SyncFsCall call("rmdir", *path);
    RunSyncFsCall(env, &call, uv_fs_rmdir, *path);
  }
}

namespace {

// stat and lstat share everything but the call and their permission
// handling.
void StatCommon(const FunctionCallbackInfo<Value>& args, bool lstat) {
  Environment* env = Environment::GetCurrent(args);
  BindingData* binding_data = BindingData::Get(args);
  CHECK_NOT_NULL(binding_data);
  const int argc = args.Length();
  CHECK_GE(argc, 3);
  BufferValue path(env->isolate(), args[0]);
  if (!PathArg(env, args, 0, &path)) return;
  // Anything but the value true, including undefined, selects plain numbers. The request has to
  // learn this at creation, because its result is filled in later.
  bool use_bigint = args[1]->IsTrue();
  PathFollow follow = lstat ? kNoFollow : PathFollow::kFollowLinks;
  const char* syscall = lstat ? "lstat" : "stat";
  // The mode hangs on args[2] being undefined and not on the argument count, because a synchronous
  // call may still need to pass args[3].
  if (!args[2]->IsUndefined()) {
    FSReqBase* req_wrap = GetReqWrap(args, 2, use_bigint);
    CHECK_NOT_NULL(req_wrap);
    // lstat is checked as well: what it tells about a path is a read.
    if (!CheckPermission(env, req_wrap, kRead, path.ToStringView(), follow))
      return;
    // Only asynchronous stat honours args[3]; asynchronous lstat goes through AfterStat whatever
    // that argument says. The value must be exactly false, so leaving it out keeps the error.
    bool no_throw = !lstat && argc > 3 && args[3]->IsFalse();
    if (lstat) {
      DispatchFsRequest(FsTracePaths{"path", *path}, req_wrap, syscall, nullptr, 0, UTF8, AfterStat,
                        uv_fs_lstat, *path);
    } else {
      DispatchFsRequest(FsTracePaths{"path", *path}, req_wrap, syscall, nullptr, 0, UTF8,
                        no_throw ? AfterStatNoThrowIfNoEntry : AfterStat,
                        uv_fs_stat, *path);
    }
    return;
  }
  if (!CheckPermission(env, kRead, path.ToStringView(), follow)) return;
  // Unlike the asynchronous branch, this applies to lstat too.
  bool do_not_throw_if_no_entry = argc > 3 && args[3]->IsFalse();
  SyncFsCall call(syscall, *path);
  int err = RunSyncFsCallNoThrow(env, &call, lstat ? uv_fs_lstat : uv_fs_stat,
                                 *path);
  if (err < 0) {
    // A missing entry then yields undefined instead of an exception. ENOTDIR counts as missing for
    // stat only: for "/a/f/x" where f is a regular file, stat returns undefined while lstat still
    // throws. Other errors, such as EACCES, throw in either case.
    if (do_not_throw_if_no_entry &&
        (err == UV_ENOENT || (!lstat && err == UV_ENOTDIR))) {
      return;
    }
    env->isolate()->ThrowException(
        UVException(env->isolate(), err, syscall, nullptr, *path));
    return;
  }
  // For stat calls libuv leaves req.ptr pointing at the result belonging to the request, so it has
  // to be read while call is still in scope.
  args.GetReturnValue().Set(FillGlobalStatsArray(
      binding_data, use_bigint, static_cast<const uv_stat_t*>(call.req.ptr)));
}

}  // namespace

void Stat(const FunctionCallbackInfo<Value>& args) { StatCommon(args, false); }
void LStat(const FunctionCallbackInfo<Value>& args) { StatCommon(args, true); }

// Reports on the file system that holds the path. Because it has no optional flag after the
// request, the argument count is enough to choose the mode, unlike in StatCommon.
void StatFs(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  BindingData* binding_data = BindingData::Get(args);
  CHECK_NOT_NULL(binding_data);
  const int argc = args.Length();
  CHECK_GE(argc, 2);
  BufferValue path(env->isolate(), args[0]);
  if (!PathArg(env, args, 0, &path)) return;
  bool use_bigint = args[1]->IsTrue();
  if (argc > 2) {
    FSReqBase* req_wrap = GetReqWrap(args, 2, use_bigint);
    CHECK_NOT_NULL(req_wrap);
    if (!CheckPermission(env, req_wrap, kRead, path.ToStringView())) return;
    DispatchFsRequest(FsTracePaths{"path", *path}, req_wrap, "statfs", nullptr, 0, UTF8, AfterStatFs,
                      uv_fs_statfs, *path);
  } else {
    if (!CheckPermission(env, kRead, path.ToStringView())) return;
    SyncFsCall call("statfs", *path);
    // The error is already thrown on a negative result, and req.ptr must not be read then, as it
    // holds no statistics.
    if (RunSyncFsCall(env, &call, uv_fs_statfs, *path) < 0) return;
    args.GetReturnValue().Set(FillGlobalStatFsArray(
        binding_data, use_bigint,
        static_cast<const uv_statfs_t*>(call.req.ptr)));
  }
}

// Creates dest as a second name for the file at src. Both names lead to the same data, so writing
// through dest changes src; this is why src needs write permission as well as read. The new name
// is checked as an entry of its own, with kNoFollow.
void Link(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  const int argc = args.Length();
  CHECK_GE(argc, 2);
  BufferValue src(env->isolate(), args[0]);
  if (!PathArg(env, args, 0, &src, "existingPath")) return;
  BufferValue dest(env->isolate(), args[1]);
  if (!PathArg(env, args, 1, &dest, "newPath")) return;
  if (argc > 2) {
    FSReqBase* req_wrap = GetReqWrap(args, 2);
    CHECK_NOT_NULL(req_wrap);
    if (!CheckPermission(env, req_wrap, kRead, src.ToStringView()) ||
        !CheckPermission(env, req_wrap, kWrite, src.ToStringView()) ||
        !CheckPermission(env, req_wrap, kWrite, dest.ToStringView(),
                         kNoFollow)) {
      return;
    }
    DispatchFsRequest(FsTracePaths{"src", *src, "dest", *dest}, req_wrap, "link", *dest, dest.length(), UTF8,
                      AfterNoArgs, uv_fs_link, *src, *dest);
  } else {
    if (!CheckPermission(env, kRead, src.ToStringView()) ||
        !CheckPermission(env, kWrite, src.ToStringView()) ||
        !CheckPermission(env, kWrite, dest.ToStringView(), kNoFollow)) {
      return;
    }
    SyncFsCall call("link", *src, *dest);
    RunSyncFsCall(env, &call, uv_fs_link, *src, *dest);
  }
}

void Symlink(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  const int argc = args.Length();
  CHECK_GE(argc, 3);
  BufferValue target(env->isolate(), args[0]);
  // The target does not go through PathArg, so it is validated but never converted: the link
  // stores the text as the caller gave it.
  CHECK_NOT_NULL(*target);
  if (!CheckPathArgument(env, target, "target")) return;
  // The target is checked as given: it is what the link will lead to.
  if (!CheckPermission(env, kRead, target.ToStringView()) ||
      !CheckPermission(env, kWrite, target.ToStringView())) {
    return;
  }
  BufferValue path(env->isolate(), args[1]);
  if (!PathArg(env, args, 1, &path)) return;
  if (!CheckPermission(env, kWrite, path.ToStringView(), kNoFollow)) return;
  THROW_IF_ARG_FAILS(env, args[2]->IsInt32());
  // libuv uses these flags on Windows, to choose between file, directory and junction links, and
  // ignores them elsewhere.
  int flags = args[2].As<Int32>()->Value();
  if (argc > 3) {
    FSReqBase* req_wrap = GetReqWrap(args, 3);
    CHECK_NOT_NULL(req_wrap);
    DispatchFsRequest(FsTracePaths{"target", *target, "path", *path}, req_wrap, "symlink", *path, path.length(), UTF8,
                      AfterNoArgs, uv_fs_symlink, *target, *path, flags);
  } else {
    SyncFsCall call("symlink", *target, *path);
    RunSyncFsCall(env, &call, uv_fs_symlink, *target, *path, flags);
  }
}

namespace {

// readlink and realpath: one path in, one encoded path out.
template <typename Func>
void StringResult(const FunctionCallbackInfo<Value>& args, const char* syscall,
                  Func fn, PathFollow follow, bool check_before_mode) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  const int argc = args.Length();
  CHECK_GE(argc, 2);
  BufferValue path(isolate, args[0]);
  if (!PathArg(env, args, 0, &path)) return;
  // With check_before_mode the check involves no request, even in an asynchronous call. Without
  // it, each mode does its own check below, and the asynchronous one ties a refusal to the
  // request. Exactly one check runs on either route.
  if (check_before_mode &&
      !CheckPermission(env, kRead, path.ToStringView(), follow)) {
    return;
  }
  const enum encoding encoding = ParseEncoding(isolate, args[1], UTF8);
  if (argc > 2) {
    FSReqBase* req_wrap = GetReqWrap(args, 2);
    CHECK_NOT_NULL(req_wrap);
    if (!check_before_mode &&
        !CheckPermission(env, req_wrap, kRead, path.ToStringView(), follow)) {
      return;
    }
    DispatchFsRequest(FsTracePaths{"path", *path}, req_wrap, syscall, nullptr, 0, encoding, AfterStringPtr,
                      fn, *path);
    return;
  }
  if (!check_before_mode &&
      !CheckPermission(env, kRead, path.ToStringView(), follow)) {
    return;
  }
  // The path libuv produces sits in req.ptr as a zero-terminated string owned by the request, so
  // it is encoded into a script value before call goes out of scope.
  SyncFsCall call(syscall, *path);
  if (RunSyncFsCall(env, &call, fn, *path) < 0) return;
  Local<Value> result;
  // Encoding can fail, for instance when the string would be too long. The return value then stays
  // unset.
  if (StringBytes::Encode(isolate, static_cast<const char*>(call.req.ptr),
                          encoding)
          .ToLocal(&result)) {
    args.GetReturnValue().Set(result);
  }
}

}  // namespace

// Reads the link's own content, so the last component is not followed.
void ReadLink(const FunctionCallbackInfo<Value>& args) {
  StringResult(args, "readlink", uv_fs_readlink, kNoFollow, true);
}

// Resolving follows every link, so the permission check follows them too.
void RealPath(const FunctionCallbackInfo<Value>& args) {
  StringResult(args, "realpath", uv_fs_realpath, PathFollow::kFollowLinks,
               false);
}

// Removes the name itself: for a symbolic link the link goes and its target stays, which is why
// the check uses kNoFollow.
void Unlink(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  const int argc = args.Length();
  CHECK_GE(argc, 1);
  BufferValue path(env->isolate(), args[0]);
  if (!PathArg(env, args, 0, &path)) return;
  if (argc > 1) {
    FSReqBase* req_wrap = GetReqWrap(args, 1);
    CHECK_NOT_NULL(req_wrap);
    if (!CheckPermission(env, req_wrap, kWrite, path.ToStringView(),
                         kNoFollow)) {
      return;
    }
    DispatchFsRequest(FsTracePaths{"path", *path}, req_wrap, "unlink", nullptr, 0, UTF8, AfterNoArgs,
                      uv_fs_unlink, *path);
  } else {
    if (!CheckPermission(env, kWrite, path.ToStringView(), kNoFollow)) return;
    SyncFsCall call("unlink", *path);
    RunSyncFsCall(env, &call, uv_fs_unlink, *path);
  }
}

void CopyFile(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  const int argc = args.Length();
  CHECK_GE(argc, 3);
  int mode;
  // The mode is validated before either path is converted, so a bad mode is reported first.
  // UV_FS_COPYFILE tells the validator which operation the value is for, and mode is assigned only
  // when validation succeeds.
  if (!GetValidFileMode(env, args[2], UV_FS_COPYFILE).To(&mode)) return;
  BufferValue src(env->isolate(), args[0]);
  if (!PathArg(env, args, 0, &src, "src")) return;
  BufferValue dest(env->isolate(), args[1]);
  if (!PathArg(env, args, 1, &dest, "dest")) return;
  if (argc > 3) {
    FSReqBase* req_wrap = GetReqWrap(args, 3);
    CHECK_NOT_NULL(req_wrap);
    if (!CheckPermission(env, req_wrap, kRead, src.ToStringView()) ||
        !CheckPermission(env, req_wrap, kWrite, dest.ToStringView())) {
      return;
    }
    // CopyFileAny takes the place of a uv_fs function in both modes, so its parameters must keep
    // the shape the dispatcher and RunSyncFsCall expect.
    DispatchFsRequest(FsTracePaths{"src", *src, "dest", *dest}, req_wrap, "copyfile", *dest, dest.length(), UTF8,
                      AfterNoArgs, CopyFileAny, *src, *dest, mode);
  } else {
    if (!CheckPermission(env, kRead, src.ToStringView()) ||
        !CheckPermission(env, kWrite, dest.ToStringView())) {
      return;
    }
    SyncFsCall call("copyfile", *src, *dest);
    RunSyncFsCall(env, &call, CopyFileAny, *src, *dest, mode);
  }
}

void Chmod(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  const int argc = args.Length();
  CHECK_GE(argc, 2);
  BufferValue path(env->isolate(), args[0]);
  if (!PathArg(env, args, 0, &path)) return;
  // Permission is settled before the mode argument is looked at, so a refused path is reported
  // ahead of a mode of the wrong type. No kNoFollow here, as chmod changes the file behind a link.
  if (!CheckPermission(env, kWrite, path.ToStringView())) return;
  THROW_IF_ARG_FAILS(env, args[1]->IsInt32());
  int mode = args[1].As<Int32>()->Value();
  if (argc > 2) {
    FSReqBase* req_wrap = GetReqWrap(args, 2);
    CHECK_NOT_NULL(req_wrap);
    DispatchFsRequest(FsTracePaths{"path", *path}, req_wrap, "chmod", nullptr, 0, UTF8, AfterNoArgs,
                      uv_fs_chmod, *path, mode);
  } else {
    SyncFsCall call("chmod", *path);
    RunSyncFsCall(env, &call, uv_fs_chmod, *path, mode);
  }
}

namespace {

// Shared body of chown and lchown. fn and follow have to agree: a function that changes the link
// itself needs kNoFollow, or the permission would be checked for a different file than the one
// changed.
template <typename Func>
void ChownCommon(const FunctionCallbackInfo<Value>& args, const char* syscall,
                 Func fn, PathFollow follow) {
  Environment* env = Environment::GetCurrent(args);
  const int argc = args.Length();
  CHECK_GE(argc, 3);
  BufferValue path(env->isolate(), args[0]);
  if (!PathArg(env, args, 0, &path)) return;
  uv_uid_t uid = IdArg(args[1]);
  uv_gid_t gid = IdArg(args[2]);
  if (argc > 3) {
    FSReqBase* req_wrap = GetReqWrap(args, 3);
    CHECK_NOT_NULL(req_wrap);
    if (!CheckPermission(env, req_wrap, kWrite, path.ToStringView(), follow))
      return;
    DispatchFsRequest(FsTracePaths{"path", *path}, req_wrap, syscall, nullptr, 0, UTF8, AfterNoArgs, fn,
                      *path, uid, gid);
  } else {
    if (!CheckPermission(env, kWrite, path.ToStringView(), follow)) return;
    SyncFsCall call(syscall, *path);
    RunSyncFsCall(env, &call, fn, *path, uid, gid);
  }
}

// Shared body of utime and lutime, with the same pairing of fn and follow as ChownCommon. Times
// are doubles in seconds, as libuv takes them, so 1.5 means one and a half seconds after the
// epoch. The permission check comes before the times are validated and involves no request in
// either mode.
template <typename Func>
void UTimesCommon(const FunctionCallbackInfo<Value>& args, const char* syscall,
                  Func fn, PathFollow follow) {
  Environment* env = Environment::GetCurrent(args);
  const int argc = args.Length();
  CHECK_GE(argc, 3);
  BufferValue path(env->isolate(), args[0]);
  if (!PathArg(env, args, 0, &path)) return;
  if (!CheckPermission(env, kWrite, path.ToStringView(), follow)) return;
  THROW_IF_ARG_FAILS(env, args[1]->IsNumber());
  double atime = args[1].As<v8::Number>()->Value();
  THROW_IF_ARG_FAILS(env, args[2]->IsNumber());
  double mtime = args[2].As<v8::Number>()->Value();
  if (argc > 3) {
    FSReqBase* req_wrap = GetReqWrap(args, 3);
    CHECK_NOT_NULL(req_wrap);
    DispatchFsRequest(FsTracePaths{"path", *path}, req_wrap, syscall, nullptr, 0, UTF8, AfterNoArgs, fn,
                      *path, atime, mtime);
  } else {
    SyncFsCall call(syscall, *path);
    RunSyncFsCall(env, &call, fn, *path, atime, mtime);
  }
}

}  // namespace

void Chown(const FunctionCallbackInfo<Value>& args) {
  ChownCommon(args, "chown", uv_fs_chown, PathFollow::kFollowLinks);
}

void LChown(const FunctionCallbackInfo<Value>& args) {
  ChownCommon(args, "lchown", uv_fs_lchown, kNoFollow);
}

void UTimes(const FunctionCallbackInfo<Value>& args) {
  UTimesCommon(args, "utime", uv_fs_utime, PathFollow::kFollowLinks);
}

void LUTimes(const FunctionCallbackInfo<Value>& args) {
  UTimesCommon(args, "lutime", uv_fs_lutime, kNoFollow);
}

// Creates a directory with a unique name that starts with the given prefix, and returns its path
// in the requested encoding.
void Mkdtemp(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  const int argc = args.Length();
  CHECK_GE(argc, 2);
  BufferValue tmpl(isolate, args[0]);
  CHECK_NOT_NULL(*tmpl);
  if (!CheckPathArgument(env, tmpl, "prefix")) return;
  // mkdtemp demands a template ending in these six characters and replaces them with the unique
  // part.
  static constexpr const char* const kSuffix = "XXXXXX";
  const size_t length = tmpl.length();
  // The extra byte is for the terminator. With the prefix "/tmp/ab" the length is 7, so 14 bytes
  // are reserved, the suffix fills offsets 7 to 12 and the terminator lands at 13. Growing may
  // move the storage, so the pointer is fetched again afterwards and never kept across this call.
  tmpl.AllocateSufficientStorage(length + strlen(kSuffix) + 1);
  memcpy(*tmpl + length, kSuffix, strlen(kSuffix));
  tmpl.SetLengthAndZeroTerminate(length + strlen(kSuffix));
  const enum encoding encoding = ParseEncoding(isolate, args[1], UTF8);
  if (argc > 2) {
    FSReqBase* req_wrap = GetReqWrap(args, 2);
    CHECK_NOT_NULL(req_wrap);
    // The check sees the complete template, placeholder characters included, since the final name
    // does not exist yet.
    if (!CheckPermission(env, req_wrap, kWrite, tmpl.ToStringView())) return;
    DispatchFsRequest(FsTracePaths{"path", *tmpl}, req_wrap, "mkdtemp", nullptr, 0, encoding,
                      AfterStringPath, uv_fs_mkdtemp, *tmpl);
  } else {
    if (!CheckPermission(env, kWrite, tmpl.ToStringView())) return;
    SyncFsCall call("mkdtemp", *tmpl);
    if (RunSyncFsCall(env, &call, uv_fs_mkdtemp, *tmpl) < 0) return;
    Local<Value> result;
    // libuv returns the created name in req.path and not in req.ptr, unlike readlink and realpath.
    // That is also why the asynchronous branch ends in AfterStringPath where StringResult uses
    // AfterStringPtr.
    if (StringBytes::Encode(isolate, call.req.path, encoding).ToLocal(&result))
      args.GetReturnValue().Set(result);
  }
}

}  // namespace fs
}  // namespace vorn
