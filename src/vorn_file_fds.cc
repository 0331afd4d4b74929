// The "fs" binding's operations on descriptors. Synchronous reads and
// writes use the script's buffer memory directly; background ones work on
// memory the request owns (see IoStaging).
#include <algorithm>
#include <atomic>
#include <cstring>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "base_object-inl.h"
#include "env-inl.h"
#include "string_bytes.h"
#include "vorn_errors.h"
#include "vorn_file.h"

namespace vorn {
namespace fs {

using v8::Array;
using v8::ArrayBufferView;
using v8::FunctionCallbackInfo;
using v8::Int32;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::Value;

namespace {

char* ViewData(Local<Value> value) {
  Local<ArrayBufferView> view = value.As<ArrayBufferView>();
  char* base = static_cast<char*>(view->Buffer()->Data());
  return base == nullptr ? nullptr : base + view->ByteOffset();
}

size_t ViewLength(Local<Value> value) {
  return value.As<ArrayBufferView>()->ByteLength();
}

int64_t SafeInt(Local<Value> value) {
  return static_cast<int64_t>(value.As<v8::Number>()->Value());
}

// A position: a safe integer, or -1 (the current position) for anything
// else.
int64_t PositionOrCurrent(Local<Value> value) {
  return IsSafeJsInt(value) ? SafeInt(value) : -1;
}

bool ReportOnContext(Environment* env, Local<Value> ctx_value, int err,
                     const char* syscall) {
  CHECK(ctx_value->IsObject());
  Local<Object> ctx = ctx_value.As<Object>();
  Isolate* isolate = env->isolate();
  if (ctx->Set(env->context(), FIXED_ONE_BYTE_STRING(isolate, "errno"),
               Integer::New(isolate, err))
          .IsNothing()) {
    return false;
  }
  return ctx
      ->Set(env->context(), FIXED_ONE_BYTE_STRING(isolate, "syscall"),
            OneByteString(isolate, syscall))
      .IsJust();
}

// Background reads of regular files first ask the page cache from the loop
// thread, straight into the script's buffer: a cached chunk costs a copy,
// where the thread pool costs a round trip and a second copy. Background
// writes likewise first write what the descriptor takes at once. Tests turn
// this off to reach the pool path.
bool page_cache_reads = true;

// Descriptors whose file refused RWF_NOWAIT (procfs, sysfs and other files
// without a page cache): their reads go to the pool without asking again,
// saving a failed call per read. One bit per descriptor below
// kNowaitMarkedFds, shared by every thread that reads; a mark left on a
// number reused outside this binding only costs that file the fast path.
constexpr int kNowaitMarkedFds = 1 << 16;
std::atomic<uint64_t> nowait_refused[kNowaitMarkedFds / 64];

bool RefusesNowait(int fd) {
  if (fd < 0 || fd >= kNowaitMarkedFds) return false;
  return (nowait_refused[fd / 64].load(std::memory_order_relaxed) >>
          (fd % 64)) & 1;
}

void NoteNowaitRefusal(int fd) {
  if (fd < 0 || fd >= kNowaitMarkedFds) return;
  nowait_refused[fd / 64].fetch_or(uint64_t{1} << (fd % 64),
                                   std::memory_order_relaxed);
}

}  // namespace

// What a read gives at once, without waiting: the count read, or -1 where
// nothing can be said here (a file that does not take the flag, nothing
// ready, or an error, which the pool's read then reports as before). Pipes
// and sockets give what is there, as a waiting read would once anything
// is. `*rest` is true when a regular file's read stopped short of its end
// (pages not cached yet), so the remainder must still be read.
ssize_t ReadFromPageCache(int fd, const struct iovec* iov, int count,
                          size_t len, int64_t pos, bool* rest) {
  *rest = false;
  if (!page_cache_reads || len == 0 || RefusesNowait(fd)) return -1;
  ssize_t n;
  do {
    n = preadv2(fd, iov, count, pos < 0 ? -1 : pos, RWF_NOWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && errno == EOPNOTSUPP) NoteNowaitRefusal(fd);
  if (n <= 0 || static_cast<size_t>(n) == len) return n < 0 ? -1 : n;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return n;
  off_t after = pos < 0 ? lseek(fd, 0, SEEK_CUR) : pos + n;
  *rest = after >= 0 && after < st.st_size;
  return n;
}

namespace {

void CompleteServedRead(FSReqBase* req_wrap, int fd, ssize_t n);

// Completes a read at once from the page cache when it can; false leaves
// the request untouched for the pool.
bool ServeReadFromPageCache(FSReqBase* req_wrap, int fd, char* data,
                            size_t len, int64_t pos, IoStaging** staging) {
  *staging = nullptr;
  bool rest = false;
  struct iovec iov = {data, len};
  ssize_t n = ReadFromPageCache(fd, &iov, 1, len, pos, &rest);
  if (n < 0) return false;
  if (rest) {
    // The pool reads the remainder; the completion adds what came here.
    *staging = req_wrap->MakeStaging();
    (*staging)->served = static_cast<size_t>(n);
    return false;
  }
  CompleteServedRead(req_wrap, fd, n);
  return true;
}

// Completes `req_wrap` as a call (`syscall`, of libuv type `type`) that
// already happened on the loop thread and moved `n` bytes: the request
// looks as the pool would have left it, and completes from an immediate.
void CompleteServedCall(FSReqBase* req_wrap, const char* syscall,
                        uv_fs_type type, int fd, ssize_t n) {
  if (AsyncFsCallTraced()) TraceAsyncFsBegin(req_wrap, syscall, FsTracePaths{});
  req_wrap->Init(syscall, nullptr, 0, UTF8);
  uv_fs_t* req = req_wrap->req();
  req->type = UV_FS;
  req->fs_type = type;
  req->loop = req_wrap->env()->event_loop();
  req->result = n;
  req->file = fd;
  req->path = nullptr;
  req->new_path = nullptr;
  req->ptr = nullptr;
  req->bufs = nullptr;
  req->nbufs = 0;
  req->cb = nullptr;
  req_wrap->DispatchServed(AfterInteger);
}

// Completes `req_wrap` as a read of `n` bytes that already happened.
void CompleteServedRead(FSReqBase* req_wrap, int fd, ssize_t n) {
  req_wrap->TrackFd(fd);
  CompleteServedCall(req_wrap, "read", UV_FS_READ, fd, n);
}

}  // namespace

// What a write takes at once, without waiting: the count written, or -1
// where nothing can be said here (a file that does not take the flag, a
// full pipe, or an error, which the pool's write then reports as before).
// Pipes, sockets and devices such as /dev/null take such writes; buffered
// writes to most disk file systems are refused, and their descriptor is
// marked on the first refusal.
ssize_t WriteAtOnce(int fd, const uv_buf_t* bufs, unsigned int nbufs,
                    size_t total, int64_t pos) {
  if (!page_cache_reads || total == 0 || RefusesNowait(fd)) return -1;
  // libuv's buffers have the layout of iovec.
  const auto* iov = reinterpret_cast<const struct iovec*>(bufs);
  ssize_t n;
  do {
    n = pwritev2(fd, iov, static_cast<int>(nbufs), pos < 0 ? -1 : pos,
                 RWF_NOWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && errno == EOPNOTSUPP) NoteNowaitRefusal(fd);
  return n <= 0 ? -1 : n;
}

namespace {

// Dispatches a background write of `bufs`, memory the request holds
// (`staging`): what the loop thread can write at once is written here and
// completes from an immediate; the rest goes to the pool, whose completion
// adds what was written here, as read(2) would.
void DispatchWriteOf(FSReqBase* req_wrap, IoStaging* staging, int fd,
                     uv_buf_t* bufs, unsigned int nbufs, int64_t pos) {
  req_wrap->TrackFd(fd);
  size_t total = 0;
  for (unsigned int i = 0; i < nbufs; i++) total += bufs[i].len;
  ssize_t n = WriteAtOnce(fd, bufs, nbufs, total, pos);
  if (n > 0 && static_cast<size_t>(n) == total) {
    CompleteServedCall(req_wrap, "write", UV_FS_WRITE, fd, n);
    return;
  }
  if (n > 0) {
    // The pool writes the rest.
    staging->served = static_cast<size_t>(n);
    size_t skip = staging->served;
    while (skip >= bufs->len) {
      skip -= bufs->len;
      bufs++;
      nbufs--;
    }
    bufs->base += skip;
    bufs->len -= skip;
    if (pos >= 0) pos += n;
  }
  DispatchFsRequest(req_wrap, "write", nullptr, 0, UTF8, AfterInteger,
                    uv_fs_write, fd, bufs, nbufs, pos);
}

// Dispatches a write of a copy the request owns.
void DispatchWrite(FSReqBase* req_wrap, int fd, const char* data, size_t len,
                   int64_t pos) {
  IoStaging* staging = req_wrap->MakeStaging();
  staging->bytes.reset(new char[len == 0 ? 1 : len]);
  if (len > 0) memcpy(staging->bytes.get(), data, len);
  staging->length = len;
  uv_buf_t uvbuf = uv_buf_init(staging->bytes.get(), len);
  DispatchWriteOf(req_wrap, staging, fd, &uvbuf, 1, pos);
}

// Writes of at least this many bytes read the script's buffer in place;
// below it the copy costs less than holding the buffer's store.
constexpr size_t kInPlaceWriteMin = 64 * 1024;

// The one place that decides whether a background write may read the view
// `value` in place rather than a copy. It may when the write is large, the
// buffer is not shared memory, the engine lets it be detached (it refuses
// for a WebAssembly memory's buffer, whose bytes its growth hands to a new
// buffer behind the adapter's back) and its bytes are not kept inside the
// buffer object (where a collection moves them). The request then holds the
// buffer's backing store: the engine never moves a buffer's separate bytes,
// and a detach or transfer of a buffer whose store is held leaves the bytes
// to the store, so they stay valid until the request is gone. The script's
// own buffer is never detached, copied or freed for it; changing its bytes
// during the write is the script's race, as for any background write.
std::shared_ptr<v8::BackingStore> InPlaceWriteStore(Local<Value> value,
                                                    size_t len) {
  if (len < kInPlaceWriteMin) return nullptr;
  Local<v8::ArrayBuffer> buffer = value.As<ArrayBufferView>()->Buffer();
  if (buffer->IsSharedArrayBuffer() || !buffer->IsDetachable() ||
      buffer->IsDataMovable()) {
    return nullptr;
  }
  return buffer->GetBackingStore();
}

// Dispatches a write of `len` bytes at `data`, inside the buffer whose
// `store` the request keeps until it completes.
void DispatchInPlaceWrite(FSReqBase* req_wrap, int fd,
                          std::shared_ptr<v8::BackingStore> store,
                          const char* data, size_t len, int64_t pos) {
  IoStaging* staging = req_wrap->MakeStaging();
  staging->store = std::move(store);
  uv_buf_t uvbuf = uv_buf_init(const_cast<char*>(data), len);
  DispatchWriteOf(req_wrap, staging, fd, &uvbuf, 1, pos);
}

// A whole view written by one pool request, in pieces of this size: the
// pool thread looks at the abort flag before each, so an abort stops the
// write within a piece, where a request per piece cost a round trip through
// the pool and into script each.
constexpr size_t kWholeWritePiece = 512 * 1024;

// What the pool thread touches, owned by the job until its completion:
// the bytes (in the held store of the script's buffer) and the abort flag
// (an Int32Array on shared memory that script sets to 1).
struct WholeWriteJob {
  uv_work_t work{};
  uv_fs_t* req = nullptr;
  uv_fs_cb cb = nullptr;
  int fd = -1;
  const char* data = nullptr;
  size_t length = 0;
  int64_t pos = -1;
  std::shared_ptr<v8::BackingStore> store;
  std::shared_ptr<v8::BackingStore> abort_store;
  const int32_t* abort = nullptr;
  ssize_t result = 0;
};

// Runs on a pool thread: the count written, less than the length only when
// the abort flag stopped it or the file took no more; a failed write after
// some pieces still fails the whole.
ssize_t WriteWholeBlocking(const WholeWriteJob& job) {
  size_t done = 0;
  while (done < job.length) {
    if (job.abort != nullptr && __atomic_load_n(job.abort, __ATOMIC_ACQUIRE))
      break;
    size_t piece = std::min(kWholeWritePiece, job.length - done);
    ssize_t n = job.pos < 0 ? write(job.fd, job.data + done, piece)
                            : pwrite(job.fd, job.data + done, piece,
                                     static_cast<off_t>(job.pos + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return uv_translate_sys_error(errno);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

void PrepareWholeWrite(uv_loop_t* loop, uv_fs_t* req, int fd, ssize_t result) {
  req->type = UV_FS;
  req->fs_type = UV_FS_WRITE;
  req->loop = loop;
  req->cb = nullptr;
  req->result = result;
  req->file = fd;
  req->path = nullptr;
  req->new_path = nullptr;
  req->ptr = nullptr;
  req->bufs = nullptr;
  req->nbufs = 0;
}

// In uv_fs_write's shape for DispatchFsRequest: runs the job on the pool
// and completes `req` as a write of the count.
int WriteWholeAny(uv_loop_t* loop, uv_fs_t* req, int fd, const char* data,
                  size_t length, int64_t pos,
                  std::shared_ptr<v8::BackingStore> store,
                  std::shared_ptr<v8::BackingStore> abort_store,
                  const int32_t* abort, uv_fs_cb cb) {
  auto* job = new WholeWriteJob();
  job->req = req;
  job->cb = cb;
  job->fd = fd;
  job->data = data;
  job->length = length;
  job->pos = pos;
  job->store = std::move(store);
  job->abort_store = std::move(abort_store);
  job->abort = abort;
  // While the job runs the request is no libuv request: cancelling it must
  // find nothing to cancel rather than libuv's own queue entry.
  PrepareWholeWrite(loop, req, fd, 0);
  req->type = UV_UNKNOWN_REQ;
  job->work.data = job;
  int err = uv_queue_work(
      loop, &job->work,
      [](uv_work_t* work) {
        auto* job = static_cast<WholeWriteJob*>(work->data);
        job->result = WriteWholeBlocking(*job);
      },
      [](uv_work_t* work, int status) {
        auto* job = static_cast<WholeWriteJob*>(work->data);
        ssize_t result =
            status == UV_ECANCELED ? ssize_t{UV_ECANCELED} : job->result;
        PrepareWholeWrite(work->loop, job->req, job->fd, result);
        job->cb(job->req);
        delete job;
      });
  if (err != 0) {
    PrepareWholeWrite(loop, req, fd, err);
    delete job;
  }
  return err;
}

}  // namespace

void ForgetNowaitRefusal(int fd) {
  if (fd < 0 || fd >= kNowaitMarkedFds) return;
  nowait_refused[fd / 64].fetch_and(~(uint64_t{1} << (fd % 64)),
                                    std::memory_order_relaxed);
}

void Read(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  const int argc = args.Length();
  CHECK_GE(argc, 5);
  int fd;
  if (!GetValidatedFd(env, args[0]).To(&fd)) return;
  THROW_IF_ARG_FAILS(env, args[1]->IsArrayBufferView());
  Local<Value> buffer = args[1];
  const size_t buffer_length = ViewLength(buffer);
  THROW_IF_ARG_FAILS(env, IsSafeJsInt(args[2]));
  const int64_t off_64 = SafeInt(args[2]);
  THROW_IF_ARG_FAILS(env, off_64 >= 0);
  THROW_IF_ARG_FAILS(env, static_cast<uint64_t>(off_64) < buffer_length);
  const size_t off = static_cast<size_t>(off_64);
  THROW_IF_ARG_FAILS(env, args[3]->IsInt32());
  const size_t len = static_cast<size_t>(
      static_cast<int64_t>(args[3].As<Int32>()->Value()));
  THROW_IF_ARG_FAILS(env, len <= buffer_length - off);
  THROW_IF_ARG_FAILS(env, IsSafeJsInt(args[4]) || args[4]->IsBigInt());
  const int64_t pos = args[4]->IsNumber()
                          ? SafeInt(args[4])
                          : args[4].As<v8::BigInt>()->Int64Value();
  if (argc > 5) {
    FSReqBase* req_wrap = GetReqWrap(args, 5);
    CHECK_NOT_NULL(req_wrap);
    IoStaging* staging = nullptr;
    if (ServeReadFromPageCache(req_wrap, fd, ViewData(buffer) + off, len, pos,
                               &staging)) {
      return;
    }
    if (staging == nullptr) staging = req_wrap->MakeStaging();
    const size_t served = staging->served;
    const size_t rest = len - served;
    staging->bytes.reset(new char[rest == 0 ? 1 : rest]);
    staging->length = rest;
    staging->target.Reset(env->isolate(), buffer);
    staging->target_offset = off + served;
    uv_buf_t uvbuf = uv_buf_init(staging->bytes.get(), rest);
    req_wrap->TrackFd(fd);
    DispatchFsRequest(req_wrap, "read", nullptr, 0, UTF8, AfterInteger,
                      uv_fs_read, fd, &uvbuf, 1,
                      pos < 0 ? pos : pos + static_cast<int64_t>(served));
    return;
  }
  char* data = ViewData(buffer);
  uv_buf_t uvbuf = uv_buf_init(data + off, len);
  SyncFsCall call("read");
  const int bytes_read = RunSyncFsCall(env, &call, uv_fs_read, fd, &uvbuf, 1, pos);
  if (bytes_read >= 0) args.GetReturnValue().Set(bytes_read);
}

// For tests: setPageCacheReads(false) sends every background read and write
// to the thread pool.
void SetPageCacheReads(const FunctionCallbackInfo<Value>& args) {
  if (args[0]->IsBoolean()) page_cache_reads = args[0]->IsTrue();
}

namespace {

// The array's views, in order; false with an exception pending.
bool CollectViews(Environment* env, Local<Value> value,
                  std::vector<Local<Value>>* views) {
  CHECK(value->IsArray());
  Local<Array> array = value.As<Array>();
  uint32_t length = array->Length();
  views->reserve(length);
  for (uint32_t i = 0; i < length; i++) {
    Local<Value> element;
    if (!array->Get(env->context(), i).ToLocal(&element)) return false;
    CHECK(element->IsArrayBufferView());
    views->push_back(element);
  }
  return true;
}

}  // namespace

void ReadBuffers(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  const int argc = args.Length();
  CHECK_GE(argc, 3);
  int fd;
  if (!GetValidatedFd(env, args[0]).To(&fd)) return;
  std::vector<Local<Value>> views;
  if (!CollectViews(env, args[1], &views)) return;
  const int64_t pos = PositionOrCurrent(args[2]);
  if (argc > 3) {
    FSReqBase* req_wrap = GetReqWrap(args, 3);
    CHECK_NOT_NULL(req_wrap);
    size_t total = 0;
    for (Local<Value> view : views) total += ViewLength(view);
    // What the page cache holds goes straight into the views, as for read.
    size_t served = 0;
    if (!views.empty() && views.size() <= IOV_MAX) {
      MaybeStackBuffer<struct iovec> iov(views.size());
      for (size_t i = 0; i < views.size(); i++)
        iov[i] = {ViewData(views[i]), ViewLength(views[i])};
      bool rest = false;
      ssize_t n = ReadFromPageCache(fd, *iov, static_cast<int>(views.size()),
                                    total, pos, &rest);
      if (n >= 0 && !rest) {
        CompleteServedRead(req_wrap, fd, n);
        return;
      }
      if (n > 0) served = static_cast<size_t>(n);
    }
    IoStaging* staging = req_wrap->MakeStaging();
    staging->served = served;
    staging->bytes.reset(new char[total - served == 0 ? 1 : total - served]);
    staging->length = total - served;
    // The pool's bytes go on where the page cache's stopped: part-way into
    // one view (the single target), then into each view after it.
    size_t skip = served;
    for (Local<Value> view : views) {
      size_t length = ViewLength(view);
      if (skip == 0) {
        staging->targets.emplace_back(env->isolate(), view);
      } else if (skip >= length) {
        skip -= length;
      } else {
        staging->target.Reset(env->isolate(), view);
        staging->target_offset = skip;
        skip = 0;
      }
    }
    // One contiguous staging area; an empty list still reaches libuv,
    // which refuses it.
    uv_buf_t uvbuf = uv_buf_init(staging->bytes.get(), total - served);
    req_wrap->TrackFd(fd);
    DispatchFsRequest(req_wrap, "read", nullptr, 0, UTF8, AfterInteger,
                      uv_fs_read, fd, &uvbuf, views.empty() ? 0u : 1u,
                      pos < 0 ? pos : pos + static_cast<int64_t>(served));
    return;
  }
  MaybeStackBuffer<uv_buf_t> iovs(views.size());
  for (size_t i = 0; i < views.size(); i++)
    iovs[i] = uv_buf_init(ViewData(views[i]), ViewLength(views[i]));
  SyncFsCall call("read");
  int bytes_read = RunSyncFsCall(env, &call, uv_fs_read, fd, *iovs,
                                 static_cast<unsigned>(views.size()), pos);
  if (bytes_read >= 0) args.GetReturnValue().Set(bytes_read);
}

void WriteBuffer(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  const int argc = args.Length();
  CHECK_GE(argc, 4);
  int fd;
  if (!GetValidatedFd(env, args[0]).To(&fd)) return;
  THROW_IF_ARG_FAILS(env, args[1]->IsArrayBufferView());
  Local<Value> buffer = args[1];
  const size_t buffer_length = ViewLength(buffer);
  THROW_IF_ARG_FAILS(env, IsSafeJsInt(args[2]));
  const int64_t off_64 = SafeInt(args[2]);
  THROW_IF_ARG_FAILS(env, off_64 >= 0);
  THROW_IF_ARG_FAILS(env, static_cast<uint64_t>(off_64) <= buffer_length);
  const size_t off = static_cast<size_t>(off_64);
  THROW_IF_ARG_FAILS(env, args[3]->IsInt32());
  const size_t len = static_cast<size_t>(
      static_cast<int64_t>(args[3].As<Int32>()->Value()));
  THROW_IF_ARG_FAILS(env, len <= buffer_length - off);
  CHECK_LE(len, buffer_length);
  CHECK_GE(off + len, off);
  const int64_t pos = PositionOrCurrent(args[4]);
  FSReqBase* req_wrap = GetReqWrap(args, 5);
  if (req_wrap != nullptr) {
    std::shared_ptr<v8::BackingStore> store = InPlaceWriteStore(buffer, len);
    // Taken after the store: making the buffer may move a view's bytes.
    char* data = ViewData(buffer);
    if (store != nullptr) {
      DispatchInPlaceWrite(req_wrap, fd, std::move(store), data + off, len,
                           pos);
    } else {
      DispatchWrite(req_wrap, fd, data == nullptr ? nullptr : data + off, len,
                    pos);
    }
    return;
  }
  char* data = ViewData(buffer);
  CHECK_EQ(argc, 7);
  uv_buf_t uvbuf = uv_buf_init(data == nullptr ? nullptr : data + off, len);
  SyncFsCall call("write");
  int bytes_written =
      RunSyncFsCallNoThrow(env, &call, uv_fs_write, fd, &uvbuf, 1, pos);
  if (bytes_written < 0) {
    if (ReportOnContext(env, args[6], bytes_written, "write"))
      args.GetReturnValue().Set(bytes_written);
    return;
  }
  args.GetReturnValue().Set(bytes_written);
}

// newWriteAbortFlag(): an Int32Array of one element on shared memory, the
// abort flag of writeBufferWhole, which script sets with Atomics.store.
void NewWriteAbortFlag(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  Local<v8::SharedArrayBuffer> memory =
      v8::SharedArrayBuffer::New(isolate, sizeof(int32_t));
  args.GetReturnValue().Set(v8::Int32Array::New(memory, 0, 1));
}

// writeBufferWhole(fd, view, offset, length, position, abort, req): the
// background write of a whole view for the promise writers. A view that may
// be read in place (InPlaceWriteStore) is written whole by one request, in
// pieces, until `abort` (undefined, or an Int32Array on shared memory)
// holds a value other than 0; any other is copied and written one piece at
// a time, as writeBuffer would. Answers the count written, which the caller
// adds up until the view is done.
void WriteBufferWhole(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK_EQ(args.Length(), 7);
  int fd;
  if (!GetValidatedFd(env, args[0]).To(&fd)) return;
  THROW_IF_ARG_FAILS(env, args[1]->IsArrayBufferView());
  Local<Value> buffer = args[1];
  const size_t buffer_length = ViewLength(buffer);
  THROW_IF_ARG_FAILS(env, IsSafeJsInt(args[2]));
  const int64_t off_64 = SafeInt(args[2]);
  THROW_IF_ARG_FAILS(env, off_64 >= 0);
  THROW_IF_ARG_FAILS(env, static_cast<uint64_t>(off_64) <= buffer_length);
  const size_t off = static_cast<size_t>(off_64);
  THROW_IF_ARG_FAILS(env, args[3]->IsInt32());
  const int32_t len_32 = args[3].As<Int32>()->Value();
  THROW_IF_ARG_FAILS(env, len_32 >= 0);
  const size_t len = static_cast<size_t>(len_32);
  THROW_IF_ARG_FAILS(env, len <= buffer_length - off);
  const int64_t pos = PositionOrCurrent(args[4]);
  std::shared_ptr<v8::BackingStore> abort_store;
  const int32_t* abort = nullptr;
  if (!args[5]->IsUndefined()) {
    CHECK(args[5]->IsInt32Array());
    Local<v8::Int32Array> flag = args[5].As<v8::Int32Array>();
    Local<v8::ArrayBuffer> flag_buffer = flag->Buffer();
    CHECK(flag_buffer->IsSharedArrayBuffer());
    CHECK_GE(flag->Length(), 1);
    abort_store = flag_buffer.As<v8::SharedArrayBuffer>()->GetBackingStore();
    abort = reinterpret_cast<const int32_t*>(
        static_cast<char*>(abort_store->Data()) + flag->ByteOffset());
  }
  FSReqBase* req_wrap = GetReqWrap(args, 6);
  CHECK_NOT_NULL(req_wrap);
  std::shared_ptr<v8::BackingStore> store = InPlaceWriteStore(buffer, len);
  // Taken after the store: making the buffer may move a view's bytes.
  char* data = ViewData(buffer);
  if (store == nullptr) {
    DispatchWrite(req_wrap, fd, data == nullptr ? nullptr : data + off,
                  std::min(len, kWholeWritePiece), pos);
    return;
  }
  req_wrap->MakeStaging()->store = store;
  req_wrap->TrackFd(fd);
  DispatchFsRequest(req_wrap, "write", nullptr, 0, UTF8, AfterInteger,
                    WriteWholeAny, fd, static_cast<const char*>(data + off),
                    len, pos, std::move(store), std::move(abort_store), abort);
}

void WriteBuffers(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  const int argc = args.Length();
  CHECK_GE(argc, 3);
  int fd;
  if (!GetValidatedFd(env, args[0]).To(&fd)) return;
  std::vector<Local<Value>> views;
  if (!CollectViews(env, args[1], &views)) return;
  const int64_t pos = PositionOrCurrent(args[2]);
  if (argc > 3) {
    FSReqBase* req_wrap = GetReqWrap(args, 3);
    CHECK_NOT_NULL(req_wrap);
    size_t total = 0;
    for (Local<Value> view : views) total += ViewLength(view);
    IoStaging* staging = req_wrap->MakeStaging();
    staging->bytes.reset(new char[total == 0 ? 1 : total]);
    staging->length = total;
    size_t at = 0;
    for (Local<Value> view : views) {
      size_t n = ViewLength(view);
      char* data = ViewData(view);
      if (n > 0 && data != nullptr) memcpy(staging->bytes.get() + at, data, n);
      at += n;
    }
    uv_buf_t uvbuf = uv_buf_init(staging->bytes.get(), total);
    DispatchWriteOf(req_wrap, staging, fd, &uvbuf, views.empty() ? 0u : 1u,
                    pos);
    return;
  }
  MaybeStackBuffer<uv_buf_t> iovs(views.size());
  for (size_t i = 0; i < views.size(); i++)
    iovs[i] = uv_buf_init(ViewData(views[i]), ViewLength(views[i]));
  SyncFsCall call("write");
  int bytes_written = RunSyncFsCall(env, &call, uv_fs_write, fd, *iovs,
                                    static_cast<unsigned>(views.size()), pos);
  if (bytes_written >= 0) args.GetReturnValue().Set(bytes_written);
}

void WriteString(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  const int argc = args.Length();
  CHECK_GE(argc, 4);
  int fd;
  if (!GetValidatedFd(env, args[0]).To(&fd)) return;
  Local<Value> value = args[1];
  THROW_IF_ARG_FAILS(env, value->IsString());
  const int64_t pos = PositionOrCurrent(args[2]);
  const enum encoding enc = ParseEncoding(isolate, args[3], UTF8);
  FSReqBase* req_wrap = GetReqWrap(args, 4);
  const bool is_async = req_wrap != nullptr;

  size_t len;
  if (!StringBytes::StorageSize(isolate, value, enc).To(&len)) return;
  MaybeStackBuffer<char, 64> stack_buffer;
  stack_buffer.AllocateSufficientStorage(len + 1);
  len = StringBytes::Write(isolate, *stack_buffer, len, value, enc);
  stack_buffer.SetLengthAndZeroTerminate(len);

  if (is_async) {
    DispatchWrite(req_wrap, fd, *stack_buffer, len, pos);
    return;
  }
  CHECK_EQ(argc, 6);
  uv_buf_t uvbuf = uv_buf_init(*stack_buffer, len);
  SyncFsCall call("write");
  int bytes_written =
      RunSyncFsCallNoThrow(env, &call, uv_fs_write, fd, &uvbuf, 1, pos);
  if (bytes_written < 0) {
    if (ReportOnContext(env, args[5], bytes_written, "write"))
      args.GetReturnValue().Set(bytes_written);
    return;
  }
  args.GetReturnValue().Set(bytes_written);
}

namespace {

template <typename Func>
void FdOnly(const FunctionCallbackInfo<Value>& args, const char* syscall,
            Func fn) {
  Environment* env = Environment::GetCurrent(args);
  const int argc = args.Length();
  CHECK_GE(argc, 1);
  int fd;
  if (!GetValidatedFd(env, args[0]).To(&fd)) return;
  if (argc > 1) {
    FSReqBase* req_wrap = GetReqWrap(args, 1);
    CHECK_NOT_NULL(req_wrap);
    req_wrap->TrackFd(fd);
    DispatchFsRequest(req_wrap, syscall, nullptr, 0, UTF8, AfterNoArgs, fn,
                      fd);
  } else {
    SyncFsCall call(syscall);
    RunSyncFsCall(env, &call, fn, fd);
  }
}

}  // namespace

void Fdatasync(const FunctionCallbackInfo<Value>& args) {
  FdOnly(args, "fdatasync", uv_fs_fdatasync);
}

void Fsync(const FunctionCallbackInfo<Value>& args) {
  FdOnly(args, "fsync", uv_fs_fsync);
}

void FTruncate(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  const int argc = args.Length();
  CHECK_GE(argc, 2);
  int fd;
  if (!GetValidatedFd(env, args[0]).To(&fd)) return;
  CHECK(IsSafeJsInt(args[1]));
  const int64_t len = SafeInt(args[1]);
  if (argc > 2) {
    FSReqBase* req_wrap = GetReqWrap(args, 2);
    CHECK_NOT_NULL(req_wrap);
    req_wrap->TrackFd(fd);
    DispatchFsRequest(req_wrap, "ftruncate", nullptr, 0, UTF8, AfterNoArgs,
                      uv_fs_ftruncate, fd, len);
  } else {
    SyncFsCall call("ftruncate");
    RunSyncFsCall(env, &call, uv_fs_ftruncate, fd, len);
  }
}

void FStat(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  BindingData* binding_data = BindingData::Get(args);
  CHECK_NOT_NULL(binding_data);
  const int argc = args.Length();
  CHECK_GE(argc, 2);
  int fd;
  if (!GetValidatedFd(env, args[0]).To(&fd)) return;
  bool use_bigint = args[1]->IsTrue();
  if (argc > 2 && !args[2]->IsUndefined()) {
    FSReqBase* req_wrap = GetReqWrap(args, 2, use_bigint);
    CHECK_NOT_NULL(req_wrap);
    req_wrap->TrackFd(fd);
    DispatchFsRequest(req_wrap, "fstat", nullptr, 0, UTF8, AfterStat,
                      uv_fs_fstat, fd);
    return;
  }
  bool do_not_throw_error = argc > 3 && args[3]->IsTrue();
  SyncFsCall call("fstat");
  int err = RunSyncFsCallNoThrow(env, &call, uv_fs_fstat, fd);
  if (err < 0) {
    if (!do_not_throw_error) {
      env->isolate()->ThrowException(
          UVException(env->isolate(), err, "fstat"));
    }
    return;
  }
  args.GetReturnValue().Set(FillGlobalStatsArray(
      binding_data, use_bigint, static_cast<const uv_stat_t*>(call.req.ptr)));
}

void FChmod(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  const int argc = args.Length();
  CHECK_GE(argc, 2);
  int fd;
  if (!GetValidatedFd(env, args[0]).To(&fd)) return;
  THROW_IF_ARG_FAILS(env, args[1]->IsInt32());
  const int mode = args[1].As<Int32>()->Value();
  if (argc > 2) {
    FSReqBase* req_wrap = GetReqWrap(args, 2);
    CHECK_NOT_NULL(req_wrap);
    req_wrap->TrackFd(fd);
    DispatchFsRequest(req_wrap, "fchmod", nullptr, 0, UTF8, AfterNoArgs,
                      uv_fs_fchmod, fd, mode);
  } else {
    SyncFsCall call("fchmod");
    RunSyncFsCall(env, &call, uv_fs_fchmod, fd, mode);
  }
}

void FChown(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  const int argc = args.Length();
  CHECK_GE(argc, 3);
  int fd;
  if (!GetValidatedFd(env, args[0]).To(&fd)) return;
  CHECK(IsSafeJsInt(args[1]));
  const uv_uid_t uid = static_cast<uint32_t>(SafeInt(args[1]));
  THROW_IF_ARG_FAILS(env, IsSafeJsInt(args[2]));
  const uv_gid_t gid = static_cast<uint32_t>(SafeInt(args[2]));
  if (argc > 3) {
    FSReqBase* req_wrap = GetReqWrap(args, 3);
    CHECK_NOT_NULL(req_wrap);
    req_wrap->TrackFd(fd);
    DispatchFsRequest(req_wrap, "fchown", nullptr, 0, UTF8, AfterNoArgs,
                      uv_fs_fchown, fd, uid, gid);
  } else {
    SyncFsCall call("fchown");
    RunSyncFsCall(env, &call, uv_fs_fchown, fd, uid, gid);
  }
}

void FUTimes(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  const int argc = args.Length();
  CHECK_GE(argc, 3);
  int fd;
  if (!GetValidatedFd(env, args[0]).To(&fd)) return;
  THROW_IF_ARG_FAILS(env, args[1]->IsNumber());
  const double atime = args[1].As<v8::Number>()->Value();
  THROW_IF_ARG_FAILS(env, args[2]->IsNumber());
  const double mtime = args[2].As<v8::Number>()->Value();
  if (argc > 3) {
    FSReqBase* req_wrap = GetReqWrap(args, 3);
    CHECK_NOT_NULL(req_wrap);
    req_wrap->TrackFd(fd);
    DispatchFsRequest(req_wrap, "futime", nullptr, 0, UTF8, AfterNoArgs,
                      uv_fs_futime, fd, atime, mtime);
  } else {
    SyncFsCall call("futime");
    RunSyncFsCall(env, &call, uv_fs_futime, fd, atime, mtime);
  }
}

}  // namespace fs
}  // namespace vorn
