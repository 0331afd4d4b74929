/*
 * Moves a file's bytes through the stream interface over one descriptor. ReadStart arms an idle
 * handle; each idle turn calls ReadOnce, which takes what the page cache holds or sends one read
 * to the thread pool, whose completion hands the bytes over and arms the idle handle again.
 * DoTryWrite writes what it can at once, and DoWrite sends the rest to the pool, repeating after
 * short writes. Reads and writes share position_, so Reset may change it only while neither is in
 * the pool.
 */
#include "file_stream.h"

#include <algorithm>
#include <cstring>

#include "env-inl.h"
#include "util.h"
#include "vorn_external_reference.h"
#include "vorn_file.h"

namespace vorn {

using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Isolate;
using v8::Local;
using v8::Number;
using v8::Object;
using v8::Value;

namespace {

// The size of one read, as the stream pipe asks for at most.
constexpr size_t kReadSize = 262144;
// Reads the page cache answers at once, per turn of the loop: the loop
// still runs between them, and a fast sink is not left waiting.
constexpr int kReadsPerTurn = 32;

}  // namespace

FileStream::FileStream(Environment* env, Local<Object> object, int fd)
    : HandleWrap(env, object, reinterpret_cast<uv_handle_t*>(&idle_),
                 AsyncWrap::PROVIDER_FILEHANDLE),
      StreamBase(env),
      fd_(fd) {
  CHECK_EQ(uv_idle_init(env->event_loop(), &idle_), 0);
  StreamBase::AttachToObject(object);
}

void FileStream::New(const FunctionCallbackInfo<Value>& args) {
  CHECK(args.IsConstructCall());
  CHECK(args[0]->IsInt32());
  Environment* env = Environment::GetCurrent(args);
  new FileStream(env, args.This(), args[0].As<v8::Int32>()->Value());
}

// Aborts while a pool request is out, because its completion moves position_ and would mix the old
// range with the new. After reset(100, 50), a read of 20 bytes leaves position 120 and limit 30.
void FileStream::Reset(const FunctionCallbackInfo<Value>& args) {
  FileStream* stream;
  ASSIGN_OR_RETURN_UNWRAP(&stream, args.This());
  CHECK(args[0]->IsNumber());
  CHECK(args[1]->IsNumber());
  CHECK(!stream->read_in_pool_ && !stream->write_in_pool_);
  stream->position_ = static_cast<int64_t>(args[0].As<Number>()->Value());
  stream->limit_ = static_cast<int64_t>(args[1].As<Number>()->Value());
}

void FileStream::GetPosition(const FunctionCallbackInfo<Value>& args) {
  FileStream* stream;
  ASSIGN_OR_RETURN_UNWRAP(&stream, args.This());
  args.GetReturnValue().Set(static_cast<double>(stream->position_));
}

// Whether a read or write is in the pool: its descriptor must stay open.
void FileStream::IsBusy(const FunctionCallbackInfo<Value>& args) {
  FileStream* stream;
  ASSIGN_OR_RETURN_UNWRAP(&stream, args.This());
  args.GetReturnValue().Set(stream->read_in_pool_ || stream->write_in_pool_);
}

int FileStream::ReadStart() {
  if (IsClosing()) return UV_EINVAL;
  reading_ = true;
  // With a read still in the pool, AfterRead sees reading_ and starts the idle handle itself, so a
  // second read does not overlap the first.
  if (!read_in_pool_) uv_idle_start(&idle_, OnIdle);
  return 0;
}

int FileStream::ReadStop() {
  reading_ = false;
  if (!IsClosing()) uv_idle_stop(&idle_);
  return 0;
}

void FileStream::OnIdle(uv_idle_t* handle) {
  FileStream* stream = ContainerOf(&FileStream::idle_, handle);
  Environment* env = stream->env();
  HandleScope handle_scope(env->isolate());
  v8::Context::Scope context_scope(env->context());
  // A listener may close or drop the stream from inside a read; this reference keeps it valid
  // until the last check below.
  BaseObjectPtr<FileStream> keep{stream};
  for (int i = 0; i < kReadsPerTurn; i++) {
    if (!stream->reading_ || stream->read_in_pool_ || stream->IsClosing())
      break;
    stream->ReadOnce();
  }
  // An active idle handle keeps the loop from sleeping, so it must stop while the pool works. If
  // all 32 reads succeed it stays on, and the next turn continues after at most 8 MiB.
  if ((!stream->reading_ || stream->read_in_pool_) && !stream->IsClosing())
    uv_idle_stop(&stream->idle_);
}

// Negative values mean no fixed position or no limit and stay as they are. A limit counts down to
// exactly 0, not past it, because ReadOnce caps each request by it.
void FileStream::Advance(size_t n) {
  if (position_ >= 0) position_ += static_cast<int64_t>(n);
  if (limit_ > 0) limit_ -= static_cast<int64_t>(n);
}

void FileStream::ReadOnce() {
  if (limit_ == 0) {
    // Cleared before the listener hears of the end, so that a ReadStart it makes in response is
    // not undone.
    reading_ = false;
    EmitRead(UV_EOF);
    return;
  }
  size_t size = kReadSize;
  // A limit of 300000 gives one request of 262144 and, if that is filled, one of 37856.
  if (limit_ > 0 && static_cast<uint64_t>(limit_) < size)
    size = static_cast<size_t>(limit_);
  uv_buf_t buf = EmitAlloc(size);
  if (buf.base != nullptr && buf.len > 0) {
    size = std::min(size, static_cast<size_t>(buf.len));
    struct iovec iov = {buf.base, size};
    bool rest = false;
    // Above 0 is data and 0 is the end of the file; below 0 the pool repeats the read and reports
    // any real error.
    ssize_t n = fs::ReadFromPageCache(fd_, &iov, 1, size, position_, &rest);
    if (n > 0) {
      Advance(static_cast<size_t>(n));
      EmitRead(n, buf);
      return;
    }
    if (n == 0) {
      reading_ = false;
      EmitRead(UV_EOF, buf);
      return;
    }
  }
  // The listener's memory goes back unused; the pool reads into ours.
  EmitRead(0, buf);
  auto op = std::make_unique<FsOp>();
  op->owner.reset(this);
  op->bytes.reset(new char[size]);
  uv_buf_t pool_buf = uv_buf_init(op->bytes.get(), size);
  op->req.data = op.get();
  int err = uv_fs_read(env()->event_loop(), &op->req, fd_, &pool_buf, 1,
                       position_, AfterRead);
  if (err != 0) {
    reading_ = false;
    EmitRead(err);
    return;
  }
  read_in_pool_ = true;
  // From here AfterRead owns the request, through req.data; on the error path above, op still
  // frees it.
  op.release();
}

void FileStream::AfterRead(uv_fs_t* req) {
  std::unique_ptr<FsOp> op(static_cast<FsOp*>(req->data));
  FileStream* stream = op->owner.get();
  ssize_t result = req->result;
  uv_fs_req_cleanup(req);
  stream->read_in_pool_ = false;
  Environment* env = stream->env();
  if (stream->IsClosing() || !env->can_call_into_js()) return;
  HandleScope handle_scope(env->isolate());
  v8::Context::Scope context_scope(env->context());
  // A read asked for before a stop still reaches whoever listens now: its
  // bytes are not lost.
  stream->Deliver(result, op->bytes.get());
  if (stream->reading_ && !stream->IsClosing())
    uv_idle_start(&stream->idle_, OnIdle);
}

// Copies in pieces when the listener's buffers are smaller: 100000 bytes into 65536-byte buffers
// go as 65536 and 34464. Position and limit move with each piece, so a close midway counts only
// the bytes handed over.
void FileStream::Deliver(ssize_t nread, const char* data) {
  if (nread == 0) {
    reading_ = false;
    EmitRead(UV_EOF);
    return;
  }
  if (nread < 0) {
    reading_ = false;
    EmitRead(nread);
    return;
  }
  size_t done = 0;
  while (done < static_cast<size_t>(nread) && !IsClosing()) {
    uv_buf_t buf = EmitAlloc(static_cast<size_t>(nread) - done);
    CHECK_NOT_NULL(buf.base);
    size_t n = std::min(static_cast<size_t>(buf.len),
                        static_cast<size_t>(nread) - done);
    memcpy(buf.base, data + done, n);
    Advance(n);
    done += n;
    EmitRead(static_cast<ssize_t>(n), buf);
  }
}

// Takes written bytes off the front of the caller's array; what stays in it is left for DoWrite.
// With buffers of 10 and 20 bytes and 15 written, the first goes and the second keeps its last 15.
int FileStream::DoTryWrite(uv_buf_t** bufs, size_t* count) {
  // Writing now would overtake the bytes still in the pool.
  if (write_in_pool_) return 0;
  size_t total = 0;
  for (size_t i = 0; i < *count; i++) total += (*bufs)[i].len;
  ssize_t n = fs::WriteAtOnce(fd_, *bufs, static_cast<unsigned int>(*count),
                              total, position_);
  // An error is not reported here: the buffers stay whole, and a pool write of them gives the
  // result.
  if (n <= 0) return 0;
  if (position_ >= 0) position_ += n;
  size_t left = static_cast<size_t>(n);
  while (*count > 0 && left >= (*bufs)->len) {
    left -= (*bufs)->len;
    (*bufs)++;
    (*count)--;
  }
  if (*count > 0) {
    (*bufs)->base += left;
    (*bufs)->len -= left;
  }
  return 0;
}

int FileStream::DoWrite(WriteWrap* w, uv_buf_t* bufs, size_t count,
                        uv_stream_t* send_handle) {
  CHECK_EQ(send_handle, nullptr);
  if (IsClosing()) return UV_EBADF;
  auto op = std::make_unique<FsOp>();
  op->owner.reset(this);
  // Only the buffer descriptions are copied; the bytes they point to must stay valid until the
  // write is done.
  op->bufs.assign(bufs, bufs + count);
  op->write = w;
  op->write_object.reset(w->GetAsyncWrap());
  StartPoolWrite(std::move(op));
  return 0;
}

void FileStream::StartPoolWrite(std::unique_ptr<FsOp> op) {
  op->req.data = op.get();
  FsOp* raw = op.get();
  int err = uv_fs_write(
      env()->event_loop(), &raw->req, fd_, raw->bufs.data() + raw->first,
      static_cast<unsigned int>(raw->bufs.size() - raw->first), position_,
      AfterWrite);
  if (err != 0) {
    // Reported as the write's completion, as a failed pool call would be.
    WriteWrap* w = raw->write;
    BaseObjectPtr<AsyncWrap> object = std::move(raw->write_object);
    write_in_pool_ = false;
    op.reset();
    BaseObjectPtr<FileStream> keep{this};
    // Deferred so that a DoWrite in progress returns before its request completes; the captured
    // object keeps w valid until then.
    env()->SetImmediate([keep, object, w, err](Environment*) { w->Done(err); });
    return;
  }
  write_in_pool_ = true;
  op.release();
}

void FileStream::AfterWrite(uv_fs_t* req) {
  std::unique_ptr<FsOp> op(static_cast<FsOp*>(req->data));
  FileStream* stream = op->owner.get();
  ssize_t result = req->result;
  uv_fs_req_cleanup(req);
  // Cleared before Done, whose callback may start the next write.
  stream->write_in_pool_ = false;
  Environment* env = stream->env();
  HandleScope handle_scope(env->isolate());
  v8::Context::Scope context_scope(env->context());
  if (result < 0) {
    op->write->Done(static_cast<int>(result));
    return;
  }
  if (stream->position_ >= 0) stream->position_ += result;
  size_t left = static_cast<size_t>(result);
  while (op->first < op->bufs.size() && left >= op->bufs[op->first].len) {
    left -= op->bufs[op->first].len;
    op->first++;
  }
  if (op->first < op->bufs.size()) {
    // A short write: the rest goes next, from where it stopped.
    op->bufs[op->first].base += left;
    op->bufs[op->first].len -= left;
    // A write of 0 bytes with data left could repeat forever, so it ends as an I/O error.
    if (result == 0 || stream->IsClosing()) {
      op->write->Done(UV_EIO);
      return;
    }
    stream->StartPoolWrite(std::move(op));
    return;
  }
  op->write->Done(0);
}

int FileStream::DoShutdown(ShutdownWrap* req_wrap) {
  // Nothing is held back: every write has reached the descriptor when its
  // request completes.
  BaseObjectPtr<FileStream> keep{this};
  BaseObjectPtr<AsyncWrap> object{req_wrap->GetAsyncWrap()};
  // Deferred with both objects held, so the completion does not run inside the caller's
  // DoShutdown.
  env()->SetImmediate(
      [keep, object, req_wrap](Environment*) { req_wrap->Done(0); });
  return 0;
}

void FileStream::Initialize(Environment* env, Local<Object> target) {
  Isolate* isolate = env->isolate();
  Local<FunctionTemplate> t = NewFunctionTemplate(isolate, New);
  t->Inherit(HandleWrap::GetConstructorTemplate(env));
  t->InstanceTemplate()->SetInternalFieldCount(StreamBase::kInternalFieldCount);
  SetProtoMethod(isolate, t, "reset", Reset);
  SetProtoMethodNoSideEffect(isolate, t, "position", GetPosition);
  SetProtoMethodNoSideEffect(isolate, t, "isBusy", IsBusy);
  StreamBase::AddMethods(env, t);
  SetConstructorFunction(env->context(), target, "FileStream", t);
}

// V8 can restore functions from a startup snapshot only if their addresses are listed, so a
// callback added to Initialize belongs here too.
void FileStream::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(New);
  registry->Register(Reset);
  registry->Register(GetPosition);
  registry->Register(IsBusy);
}

}  // namespace vorn
