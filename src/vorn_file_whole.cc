// readFileUtf8 and writeFileUtf8: the fast paths of the synchronous
// whole-file text reads and writes. One stack request, no script buffers.
#include <fcntl.h>

#include <new>
#include <string>

#include "base_object-inl.h"
#include "env-inl.h"
#include "string_bytes.h"
#include "vorn_errors.h"
#include "vorn_file.h"

namespace vorn {
namespace fs {

using v8::FunctionCallbackInfo;
using v8::Int32;
using v8::Isolate;
using v8::Local;
using v8::Value;

namespace {

// A descriptor is any int32 number; -0 counts as descriptor 0.
bool IsFdArgument(Local<Value> value) {
  return value->IsInt32() ||
         (value->IsNumber() && value.As<v8::Number>()->Value() == 0);
}

enum class SyncTrace { kNone, kPrint };

// Sets `*fd` to the descriptor `target` names: itself, or the path opened
// with `flags` and `mode` once the path and the permission are checked
// (`*opened` is then set: the caller closes it). False with an exception
// pending on failure.
bool OpenTarget(Environment* env, Local<Value> target, int flags, int mode,
                SyncTrace trace, int* fd, bool* opened) {
  if (IsFdArgument(target)) {
    *fd = target->Int32Value(env->context()).FromJust();
    return true;
  }
  Isolate* isolate = env->isolate();
  BufferValue path(isolate, target);
  THROW_IF_ARG_FAILS(env, *path != nullptr, false);
  if (!CheckPathArgument(env, path)) return false;
  ToNamespacedPath(env, &path);
  if (!CheckOpenPermission(env, nullptr, flags, path.ToStringView())) {
    return false;
  }
  if (trace == SyncTrace::kPrint) env->PrintSyncTrace();
  uv_fs_t req;
  *fd = uv_fs_open(nullptr, &req, *path, flags, mode, nullptr);
  uv_fs_req_cleanup(&req);
  if (*fd < 0) {
    isolate->ThrowException(
        UVException(isolate, *fd, "open", nullptr, *path, nullptr));
    return false;
  }
  *opened = true;
  return true;
}

}  // namespace

void ReadFileUtf8(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  CHECK_GE(args.Length(), 2);
  THROW_IF_ARG_FAILS(env, args[1]->IsInt32());
  const int flags = args[1].As<Int32>()->Value();

  uv_fs_t req;
  int fd;
  bool opened = false;
  if (!OpenTarget(env, args[0], flags, 0666, SyncTrace::kNone, &fd, &opened)) {
    return;
  }

  std::string result;
  char buffer[8192];
  uv_buf_t buf = uv_buf_init(buffer, sizeof(buffer));
  bool failed = false;
  while (true) {
    int r = uv_fs_read(nullptr, &req, fd, &buf, 1, -1, nullptr);
    uv_fs_req_cleanup(&req);
    if (r < 0) {
      isolate->ThrowException(
          UVException(isolate, r, "read", nullptr, nullptr, nullptr));
      failed = true;
      break;
    }
    if (r == 0) break;
    try {
      result.append(buffer, static_cast<size_t>(r));
    } catch (const std::bad_alloc&) {
      // A file larger than the memory left is the caller's error to catch.
      THROW_ERR_MEMORY_ALLOCATION_FAILED(isolate);
      failed = true;
      break;
    }
  }
  if (opened) {
    // The content is complete; a failing close changes nothing about it.
    uv_fs_close(nullptr, &req, fd, nullptr);
    uv_fs_req_cleanup(&req);
  }
  if (failed) return;
  Local<Value> value;
  if (ToV8Value(env->context(), result, isolate).ToLocal(&value))
    args.GetReturnValue().Set(value);
}

void WriteFileUtf8(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  CHECK_EQ(args.Length(), 4);
  BufferValue value(isolate, args[1]);
  THROW_IF_ARG_FAILS(env, *value != nullptr);
  THROW_IF_ARG_FAILS(env, args[2]->IsInt32());
  const int flags = args[2].As<Int32>()->Value();
  THROW_IF_ARG_FAILS(env, args[3]->IsInt32());
  const int mode = args[3].As<Int32>()->Value();

  uv_fs_t req;
  int fd;
  bool opened = false;
  if (!OpenTarget(env, args[0], flags, mode, SyncTrace::kPrint, &fd, &opened)) {
    return;
  }

  uv_buf_t buf = uv_buf_init(*value, value.length());
  size_t written = 0;
  bool failed = false;
  while (written < value.length()) {
    env->PrintSyncTrace();
    int r = uv_fs_write(nullptr, &req, fd, &buf, 1, -1, nullptr);
    uv_fs_req_cleanup(&req);
    if (r < 0) {
      isolate->ThrowException(
          UVException(isolate, r, "write", nullptr, nullptr, nullptr));
      failed = true;
      break;
    }
    buf.base += r;
    buf.len -= r;
    written += static_cast<size_t>(r);
  }
  if (opened) {
    env->PrintSyncTrace();
    int r = uv_fs_close(nullptr, &req, fd, nullptr);
    uv_fs_req_cleanup(&req);
    if (r < 0 && !failed) {
      isolate->ThrowException(
          UVException(isolate, r, "close", nullptr, nullptr, nullptr));
    }
  }
}

}  // namespace fs
}  // namespace vorn
