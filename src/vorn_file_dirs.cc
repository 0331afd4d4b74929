// The "fs" binding's directory creation (one level or a whole chain) and
// listing.
#include <sys/stat.h>

#include "base_object-inl.h"
#include "env-inl.h"
#include "string_bytes.h"
#include "vorn_errors.h"
#include "vorn_file.h"

namespace vorn {
namespace fs {

using v8::Array;
using v8::FunctionCallbackInfo;
using v8::Int32;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Value;

namespace {

// A path without a slash comes back unchanged, and both drivers take an unchanged result to mean
// that there is no parent left to try: "a/b/c" gives "a/b", while "c" gives "c".
std::string ParentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(0, slash);
}

// Reads the wrapper from the request's data field, so that field must be set before any function
// here is handed the request.
FSReqBase* FromReq(uv_fs_t* req) {
  return static_cast<FSReqBase*>(static_cast<ReqWrap<uv_fs_t>*>(req->data));
}

}  // namespace

// Works through the pending paths until none is left. With only "a" present, "a/b/c" fails with
// ENOENT and is queued again with "a/b"; "a/b" is then made and offered to MaybeSetFirstPath, and
// after it "a/b/c", where the empty list ends the loop with 0.
int MKDirpSync(uv_loop_t* loop, SyncFsCall* call, const std::string& path,
               int mode) {
  uv_fs_t* req = &call->req;
  // The continuation data lives in the call rather than in this function because MKDir reads
  // first_path from it after the return.
  if (!call->continuation_data) {
    call->continuation_data =
        std::make_unique<FSContinuationData>(req, mode, nullptr);
    call->continuation_data->PushPath(path);
  }
  FSContinuationData* data = call->continuation_data.get();
  while (!data->paths().empty()) {
    std::string next_path = data->PopPath();
    int err = uv_fs_mkdir(loop, req, next_path.c_str(), mode, nullptr);
    while (true) {
      switch (err) {
        case 0:
          data->MaybeSetFirstPath(next_path);
          if (data->paths().empty()) return 0;
          break;
        case UV_EACCES:
        case UV_ENOSPC:
        case UV_ENOTDIR:
        case UV_EPERM:
          return err;
        case UV_ENOENT: {
          // The parent was made or found already: the file system itself
          // refuses the name (as under /proc), so going up again would
          // loop for ever.
          if (data->retrying()) return err;
          std::string dirname = ParentOf(next_path);
          if (dirname != next_path) {
            data->PushRetryWithParent(std::move(next_path), std::move(dirname));
          } else if (data->paths().empty()) {
            // A name without a parent, and nothing else pending, cannot be helped by going up.
            // Setting EEXIST and running the switch again sends it to the stat below, whose own
            // error is returned if the name is not there.
            err = UV_EEXIST;
            continue;
          }
          break;
        }
        // EEXIST lands here along with errors that have no case of their own, such as EROFS. They
        // matter only if no directory stands at the path, so stat decides. The request is cleaned
        // first because stat reuses it.
        default: {
          uv_fs_req_cleanup(req);
          int orig_err = err;
          err = uv_fs_stat(loop, req, next_path.c_str(), nullptr);
          if (err == 0 && !S_ISDIR(req->statbuf.st_mode)) {
            uv_fs_req_cleanup(req);
            // With paths still pending, this one had to serve as a parent, so a non-directory here
            // is ENOTDIR. If it was the last path, the answer is EEXIST.
            if (orig_err == UV_EEXIST && !data->paths().empty())
              return UV_ENOTDIR;
            return UV_EEXIST;
          }
          // Nothing there: the mkdir's own error (EROFS, say) is the
          // answer; only an EEXIST that stat cannot confirm gives way.
          if (err < 0) return orig_err == UV_EEXIST ? err : orig_err;
          break;
        }
      }
      // Leaves the retry loop, which only the continue above repeats, so that the request is
      // cleaned before the next mkdir uses it.
      break;
    }
    uv_fs_req_cleanup(req);
  }
  // Reached when the last path turned out to be a directory already; a last path that was newly
  // made returns from case 0.
  return 0;
}

namespace {

void AfterMkdirpStat(uv_fs_t* req);

// Completion of one mkdir, with the same cases as MKDirpSync. The loop over paths becomes a chain
// of callbacks: this either ends the job through Done, starts the next mkdir through MKDirpAsync,
// or asks AfterMkdirpStat to judge the path.
void AfterMkdirpStep(uv_fs_t* req) {
  FSReqBase* req_wrap = FromReq(req);
  FSContinuationData* data = req_wrap->continuation_data();
  // Copied because uv_fs_req_cleanup releases the request's path, which is still needed
  // afterwards.
  std::string path = req->path != nullptr ? req->path : "";
  int err = static_cast<int>(req->result);
  Environment* env = req_wrap->env();
  uv_loop_t* loop = env->event_loop();
  while (true) {
    switch (err) {
      case 0:
        data->MaybeSetFirstPath(path);
        if (data->paths().empty()) {
          data->Done(0);
          return;
        }
        uv_fs_req_cleanup(req);
        // The path and mode passed here go unused, since the continuation data exists by now and
        // MKDirpAsync takes the next pending path from it. The null callback matters: it makes a
        // failed dispatch end the job through Done.
        MKDirpAsync(loop, req, path.c_str(), data->mode(), nullptr);
        return;
      case UV_EACCES:
      case UV_ENOSPC:
      case UV_ENOTDIR:
      case UV_EPERM:
        data->Done(err);
        return;
      case UV_ENOENT: {
        // As in the synchronous driver: a second ENOENT is final.
        if (data->retrying()) {
          data->Done(err);
          return;
        }
        std::string dirname = ParentOf(path);
        if (dirname != path) {
          data->PushRetryWithParent(path, std::move(dirname));
        } else if (data->paths().empty()) {
          err = UV_EEXIST;
          continue;
        }
        uv_fs_req_cleanup(req);
        MKDirpAsync(loop, req, path.c_str(), data->mode(), nullptr);
        return;
      }
      default: {
        uv_fs_req_cleanup(req);
        // Keep the mkdir error for the stat's completion.
        req_wrap->set_mkdirp_error(err);
        int stat_err =
            req_wrap->Dispatch(uv_fs_stat, AfterMkdirpStat, path.c_str());
        // A stat that could not be started has no completion to wait for, so the job has to end
        // here.
        if (stat_err < 0) data->Done(stat_err);
        return;
      }
    }
  }
}

// The request now holds the stat's result, so the mkdir's error is read from the wrapper, where
// AfterMkdirpStep left it.
void AfterMkdirpStat(uv_fs_t* req) {
  FSReqBase* req_wrap = FromReq(req);
  FSContinuationData* data = req_wrap->continuation_data();
  int err = static_cast<int>(req->result);
  int kept = req_wrap->mkdirp_error();
  bool is_dir = err == 0 && S_ISDIR(req->statbuf.st_mode);
  std::string path = req->path != nullptr ? req->path : "";
  // An existing directory among the parents is no failure, and the chain goes on with the next
  // pending path.
  if (kept == UV_EEXIST && !data->paths().empty()) {
    if (is_dir) {
      uv_fs_req_cleanup(req);
      MKDirpAsync(req_wrap->env()->event_loop(), req, path.c_str(),
                  data->mode(), nullptr);
      return;
    }
    data->Done(UV_ENOTDIR);
    return;
  }
  if (err < 0) {
    // With nothing at the path, a mkdir that failed with EROFS reports EROFS, but one that failed
    // with EEXIST reports the stat's error, such as ENOENT.
    data->Done(kept == UV_EEXIST ? err : kept);
  } else {
    data->Done(is_dir ? 0 : UV_EEXIST);
  }
}

}  // namespace

// Starts one mkdir for the next pending path; AfterMkdirpStep carries on from there. At least one
// path must be pending, which the callers ensure before they come here.
int MKDirpAsync(uv_loop_t* loop, uv_fs_t* req, const char* path, int mode,
                uv_fs_cb cb) {
  (void)loop;
  FSReqBase* req_wrap = FromReq(req);
  if (req_wrap->continuation_data() == nullptr) {
    req_wrap->set_continuation_data(
        std::make_unique<FSContinuationData>(req, mode, cb));
    req_wrap->continuation_data()->PushPath(path);
  }
  FSContinuationData* data = req_wrap->continuation_data();
  std::string next_path = data->PopPath();
  int err = req_wrap->Dispatch(uv_fs_mkdir, AfterMkdirpStep,
                               next_path.c_str(), data->mode());
  // With a callback given, the caller handles the returned error itself, as MKDir does. Doing both
  // would finish the same request twice.
  if (err < 0 && cb == nullptr) data->Done(err);
  return err;
}

void AfterMkdirp(uv_fs_t* req) {
  FSReqBase* req_wrap = FromReq(req);
  FSReqAfterScope after(req_wrap, req);
  if (!after.Proceed()) return;
  Isolate* isolate = req_wrap->env()->isolate();
  const std::string& first_path = req_wrap->continuation_data()->first_path();
  // No path was recorded, so no directory was made and the promise or callback gets undefined
  // instead of a path.
  if (first_path.empty()) {
    req_wrap->Resolve(v8::Undefined(isolate));
    return;
  }
  SettleWith(req_wrap, [&] {
    return StringBytes::Encode(isolate, first_path.c_str(),
                               req_wrap->encoding());
  });
}

void MKDir(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  const int argc = args.Length();
  CHECK_GE(argc, 3);
  BufferValue path(env->isolate(), args[0]);
  CHECK_NOT_NULL(*path);
  if (!CheckPathArgument(env, path)) return;
  ToNamespacedPath(env, &path);
  if (!CheckPermission(env, PermissionScope::kFileSystemWrite,
                       path.ToStringView())) {
    return;
  }
  THROW_IF_ARG_FAILS(env, args[1]->IsInt32());
  const int mode = args[1].As<Int32>()->Value();
  THROW_IF_ARG_FAILS(env, args[2]->IsBoolean());
  bool mkdirp = args[2]->IsTrue();
  // A fourth argument is the request object and selects the asynchronous form; without it the work
  // is done on this thread and errors are thrown.
  if (argc > 3) {
    FSReqBase* req_wrap = GetReqWrap(args, 3);
    CHECK_NOT_NULL(req_wrap);
    if (mkdirp) {
      req_wrap->Init("mkdir", nullptr, 0, UTF8);
      req_wrap->set_continuation_data(std::make_unique<FSContinuationData>(
          req_wrap->req(), mode, AfterMkdirp));
      req_wrap->continuation_data()->PushPath(path.ToString());
      // MKDirpAsync finds the wrapper through this field before it dispatches anything, so it must
      // be set by now.
      req_wrap->req()->data = req_wrap;
      if (AsyncFsCallTraced())
        TraceAsyncFsBegin(req_wrap, "mkdir", {"path", *path});
      // Each step is one request on the pool; AfterMkdirp ends the job.
      int err = MKDirpAsync(env->event_loop(), req_wrap->req(), *path, mode,
                            AfterMkdirp);
      // The first step never started, so no completion will arrive. The request is filled in as a
      // failed one and AfterMkdirp is called directly to report it.
      if (err < 0) {
        uv_fs_t* uv_req = req_wrap->req();
        uv_req->result = err;
        uv_req->path = nullptr;
        uv_req->data = req_wrap;
        AfterMkdirp(uv_req);
      }
    } else {
      DispatchFsRequest(FsTracePaths{"path", *path}, req_wrap, "mkdir", nullptr, 0, UTF8, AfterNoArgs,
                        uv_fs_mkdir, *path, mode);
    }
    return;
  }
  SyncFsCall call("mkdir", *path);
  if (!mkdirp) {
    RunSyncFsCall(env, &call, uv_fs_mkdir, *path, mode);
    return;
  }
  env->PrintSyncTrace();
  int err = MKDirpSync(env->event_loop(), &call, path.ToString(), mode);
  if (err < 0) {
    // Names the path that was asked for, even when the error came from one of its parents.
    env->isolate()->ThrowException(
        UVException(env->isolate(), err, "mkdir", nullptr, *path));
    return;
  }
  const std::string& first_path = call.continuation_data->first_path();
  if (!first_path.empty()) {
    Local<Value> result;
    if (StringBytes::Encode(env->isolate(), first_path.c_str(), UTF8)
            .ToLocal(&result)) {
      args.GetReturnValue().Set(result);
    }
  }
}

namespace {

// Names (and types) of a finished scandir; empty with an exception pending.
bool CollectEntries(Isolate* isolate, uv_fs_t* req, enum encoding encoding,
                    bool with_types, Local<Value>* out) {
  std::vector<Local<Value>> names;
  std::vector<Local<Value>> types;
  while (true) {
    uv_dirent_t ent;
    int r = uv_fs_scandir_next(req, &ent);
    if (r == UV_EOF) break;
    if (r != 0) {
      isolate->ThrowException(
          UVException(isolate, r, "scandir", nullptr, req->path));
      return false;
    }
    Local<Value> name;
    if (!StringBytes::Encode(isolate, ent.name, encoding).ToLocal(&name))
      return false;
    names.push_back(name);
    // Pushed in step with the names, so that an index means the same entry in both arrays.
    if (with_types) types.push_back(Integer::New(isolate, ent.type));
  }
  Local<Array> names_array = Array::New(isolate, names.data(), names.size());
  if (!with_types) {
    *out = names_array;
    return true;
  }
  // With types the result is a pair of arrays: a file "a" and a directory "b" give [["a", "b"],
  // [1, 2]], the numbers being libuv's dirent types.
  Local<Value> pair[] = {names_array,
                         Array::New(isolate, types.data(), types.size())};
  *out = Array::New(isolate, pair, 2);
  return true;
}

}  // namespace

void AfterScanDir(uv_fs_t* req) {
  FSReqBase* req_wrap = FromReq(req);
  FSReqAfterScope after(req_wrap, req);
  if (!after.Proceed()) return;
  Isolate* isolate = req_wrap->env()->isolate();
  SettleWith(req_wrap, [&]() -> v8::MaybeLocal<Value> {
    Local<Value> result;
    if (!CollectEntries(isolate, req, req_wrap->encoding(),
                        req_wrap->with_file_types(), &result)) {
      return {};
    }
    return result;
  });
}

void ReadDir(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  const int argc = args.Length();
  CHECK_GE(argc, 3);
  BufferValue path(isolate, args[0]);
  CHECK_NOT_NULL(*path);
  if (!CheckPathArgument(env, path)) return;
  ToNamespacedPath(env, &path);
  const enum encoding encoding = ParseEncoding(isolate, args[1], UTF8);
  bool with_types = args[2]->IsTrue();
  if (argc > 3) {
    FSReqBase* req_wrap = GetReqWrap(args, 3);
    CHECK_NOT_NULL(req_wrap);
    if (!CheckPermission(env, req_wrap, PermissionScope::kFileSystemRead,
                         path.ToStringView())) {
      return;
    }
    // Kept on the wrapper because AfterScanDir runs later and has no access to these arguments.
    req_wrap->set_with_file_types(with_types);
    DispatchFsRequest(FsTracePaths{"path", *path}, req_wrap, "scandir", nullptr, 0, encoding, AfterScanDir,
                      uv_fs_scandir, *path, 0);
    return;
  }
  if (!CheckPermission(env, PermissionScope::kFileSystemRead,
                       path.ToStringView())) {
    return;
  }
  SyncFsCall call("scandir", *path);
  if (RunSyncFsCall(env, &call, uv_fs_scandir, *path, 0) < 0) return;
  Local<Value> result;
  // If collecting fails, no return value is set and the pending exception reaches the caller.
  if (CollectEntries(isolate, &call.req, encoding, with_types, &result))
    args.GetReturnValue().Set(result);
}

}  // namespace fs
}  // namespace vorn
