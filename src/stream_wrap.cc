/*
 * Connects one libuv stream to its script object, in both directions. Reads start in ReadStart:
 * libuv asks OnUvAlloc for a buffer and hands the result to OnUvRead, which may also take a handle
 * off an IPC pipe before passing the bytes on through EmitRead. Writes go through DoTryWrite,
 * which sends what fits at once and trims the buffer list, and DoWrite, which queues a request
 * that ends in AfterUvWrite. Queued requests for descriptors 1 and 2 are also kept in
 * pending_writes_, so that an exit hook set up in Initialize can write them out with blocking
 * calls.
 */
#include "stream_wrap.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "env-inl.h"
#include "pipe_wrap.h"
#include "udp_wrap.h"
#include "tcp_wrap.h"
#include "util.h"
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
using v8::Value;

namespace {

// Constructor behind both request classes. A plain call without `new` leaves an exception pending
// and must return before touching args.This(), which is then not a fresh instance.
void IsConstructCallCallback(const FunctionCallbackInfo<Value>& args) {
  if (!args.IsConstructCall()) {
    THROW_ERR_CONSTRUCT_CALL_REQUIRED(args.GetIsolate(),
                                      "Cannot call constructor without `new`");
    return;
  }
  StreamReq::ResetObject(args.This());
}

}  // namespace

// The same pointer serves as handle and as stream: libuv's stream structs begin with the fields of
// uv_handle_t, so the cast only changes the view.
LibuvStreamWrap::LibuvStreamWrap(Environment* env, Local<Object> object,
                                 uv_stream_t* stream,
                                 AsyncWrap::ProviderType provider)
    : HandleWrap(env, object, reinterpret_cast<uv_handle_t*>(stream),
                 provider),
      StreamBase(env),
      stream_(stream) {
  StreamBase::AttachToObject(object);
}

Local<FunctionTemplate> LibuvStreamWrap::GetConstructorTemplate(
    Environment* env) {
  return GetConstructorTemplate(env->isolate_data());
}

Local<FunctionTemplate> LibuvStreamWrap::GetConstructorTemplate(
    IsolateData* isolate_data) {
  Local<FunctionTemplate> tmpl =
      isolate_data->libuv_stream_wrap_ctor_template();
  // Built on first use and then kept in the isolate data, so later calls get the same template,
  // and signature checks and inheritance refer to one class.
  if (tmpl.IsEmpty()) {
    Isolate* isolate = isolate_data->isolate();
    tmpl = NewFunctionTemplate(isolate, nullptr);
    tmpl->SetClassName(FIXED_ONE_BYTE_STRING(isolate, "LibuvStreamWrap"));
    tmpl->Inherit(HandleWrap::GetConstructorTemplate(isolate_data));
    tmpl->InstanceTemplate()->SetInternalFieldCount(
        StreamBase::kInternalFieldCount);
    // The signature makes V8 reject a receiver that was not made from this template or one
    // inheriting from it. Marking the getter free of side effects lets a debugger evaluate it
    // eagerly.
    Local<FunctionTemplate> get_write_queue_size = FunctionTemplate::New(
        isolate, GetWriteQueueSize, Local<Value>(),
        Signature::New(isolate, tmpl), 0, v8::ConstructorBehavior::kThrow,
        v8::SideEffectType::kHasNoSideEffect);
    tmpl->PrototypeTemplate()->SetAccessorProperty(
        isolate_data->write_queue_size_string(), get_write_queue_size,
        Local<FunctionTemplate>(),
        static_cast<PropertyAttribute>(ReadOnly | DontDelete));
    SetProtoMethod(isolate, tmpl, "setBlocking", SetBlocking);
    StreamBase::AddMethods(isolate_data, tmpl);
    isolate_data->set_libuv_stream_wrap_ctor_template(tmpl);
  }
  return tmpl;
}

void LibuvStreamWrap::Initialize(Local<Object> target, Local<Value> unused,
                                 Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  IsolateData* isolate_data = env->isolate_data();
  Isolate* isolate = env->isolate();

  Local<FunctionTemplate> sw =
      NewFunctionTemplate(isolate, IsConstructCallCallback);
  sw->InstanceTemplate()->SetInternalFieldCount(StreamReq::kInternalFieldCount);
  // Every shutdown request has the same shape.
  sw->InstanceTemplate()->Set(isolate_data->oncomplete_string(),
                              v8::Null(isolate));
  sw->InstanceTemplate()->Set(FIXED_ONE_BYTE_STRING(isolate, "callback"),
                              v8::Null(isolate));
  sw->InstanceTemplate()->Set(isolate_data->handle_string(),
                              v8::Null(isolate));
  sw->Inherit(AsyncWrap::GetConstructorTemplate(isolate_data));
  SetConstructorFunction(context, target, "ShutdownWrap", sw);
  // A later call with the same isolate data builds new constructors for its own context but leaves
  // the first stored instance template in place.
  if (isolate_data->shutdown_wrap_template().IsEmpty())
    isolate_data->set_shutdown_wrap_template(sw->InstanceTemplate());

  Local<FunctionTemplate> ww =
      NewFunctionTemplate(isolate, IsConstructCallCallback);
  ww->InstanceTemplate()->SetInternalFieldCount(StreamReq::kInternalFieldCount);
  ww->Inherit(AsyncWrap::GetConstructorTemplate(isolate_data));
  SetConstructorFunction(context, target, "WriteWrap", ww);
  if (isolate_data->write_wrap_template().IsEmpty())
    isolate_data->set_write_wrap_template(ww->InstanceTemplate());

  PropertyAttribute attributes =
      static_cast<PropertyAttribute>(ReadOnly | DontDelete);
  // The constants are read-only and cannot be deleted; Check() aborts the process if one cannot be
  // defined.
  auto define = [&](const char* name, int value) {
    target
        ->DefineOwnProperty(context, OneByteString(isolate, name),
                            Integer::New(isolate, value), attributes)
        .Check();
  };
  define("kReadBytesOrError", StreamBase::kReadBytesOrError);
  define("kArrayBufferOffset", StreamBase::kArrayBufferOffset);
  define("kBytesWritten", StreamBase::kBytesWritten);
  define("kLastWriteWasAsync", StreamBase::kLastWriteWasAsync);
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "streamBaseState"),
            env->stream_base_state().GetJSArray())
      .Check();
  // The hook gets env as its argument, which FlushStandardStreams casts back from void*.
  env->AtExit(FlushStandardStreams, env);
}

void LibuvStreamWrap::FlushStandardStreams(void* arg) {
  Environment* env = static_cast<Environment*>(arg);
  for (HandleWrapBase* base : *env->handle_wrap_queue()) {
    HandleWrap* wrap = static_cast<HandleWrap*>(base);
    uv_handle_t* handle = wrap->GetHandle();
    // The queue holds handles of other kinds too, so the type must be tested before the downcast
    // to LibuvStreamWrap below.
    if (handle->type != UV_NAMED_PIPE && handle->type != UV_TCP &&
        handle->type != UV_TTY) {
      continue;
    }
    LibuvStreamWrap* stream = static_cast<LibuvStreamWrap*>(wrap);
    int fd = stream->GetFD();
    if (fd == 1 || fd == 2) stream->FlushPendingWritesSync();
  }
}

// Bypasses the event loop and writes straight to the descriptor, oldest request first. It works on
// libuv's own request fields, so it resumes where libuv stopped: with nbufs 3 and write_index 1,
// buffer 0 is skipped and buffer 1 is sent from its current base.
void LibuvStreamWrap::FlushPendingWritesSync() {
  int fd = GetFD();
  if (fd < 0 || pending_writes_ == nullptr) return;
  for (uv_write_t* req : *pending_writes_) {
    // libuv advances write_index and the current buffer as it writes.
    for (unsigned int i = req->write_index; i < req->nbufs; i++) {
      uv_buf_t* buf = &req->bufs[i];
      while (buf->len > 0) {
        ssize_t n = write(fd, buf->base, buf->len);
        // A short write moves the buffer forward in place: if 4 of 10 bytes go out, base advances
        // by 4, len becomes 6 and the loop tries again.
        if (n > 0) {
          buf->base += n;
          buf->len -= n;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
          // The descriptor may be non-blocking, so a full pipe or socket is waited for without a
          // time limit. The result of poll is not needed: the next write reports any error itself.
          pollfd pfd = {fd, POLLOUT, 0};
          poll(&pfd, 1, -1);
        } else if (n < 0 && errno == EINTR) {
          continue;
        } else {
          // The reader is gone: nothing more can arrive.
          return;
        }
      }
    }
    // The request stays in the deque; with write_index at nbufs, a second flush passes over it.
    req->write_index = req->nbufs;
  }
}

void LibuvStreamWrap::GetWriteQueueSize(
    const FunctionCallbackInfo<Value>& info) {
  LibuvStreamWrap* wrap =
      BaseObject::FromJSObject<LibuvStreamWrap>(info.This());
  if (wrap == nullptr) return;
  // A stream that is gone or closing reads as an empty queue, not as an error.
  if (wrap->stream() == nullptr || !HandleWrap::IsAlive(wrap)) {
    info.GetReturnValue().Set(0);
    return;
  }
  uint32_t write_queue_size =
      static_cast<uint32_t>(wrap->stream()->write_queue_size);
  info.GetReturnValue().Set(write_queue_size);
}

void LibuvStreamWrap::SetBlocking(const FunctionCallbackInfo<Value>& args) {
  LibuvStreamWrap* wrap = BaseObject::FromJSObject<LibuvStreamWrap>(args.This());
  if (wrap == nullptr) return;
  THROW_IF_ARG_FAILS(args.GetIsolate(), args.Length() > 0);
  if (!wrap->IsAlive()) return args.GetReturnValue().Set(UV_EINVAL);
  // Only the value true enables blocking mode; other truthy values such as 1 turn it off.
  bool enable = args[0]->IsTrue();
  args.GetReturnValue().Set(uv_stream_set_blocking(wrap->stream(), enable));
}

// Returns -1 when there is no stream or libuv has no open descriptor for it, for example before
// connecting or once closing. Callers rely on -1 being neither 1 nor 2.
int LibuvStreamWrap::GetFD() {
  if (stream() == nullptr) return -1;
  uv_os_fd_t fd;
  if (uv_fileno(reinterpret_cast<uv_handle_t*>(stream()), &fd) != 0) return -1;
  return fd;
}

bool LibuvStreamWrap::IsAlive() { return HandleWrap::IsAlive(this); }

bool LibuvStreamWrap::IsClosing() {
  return uv_is_closing(reinterpret_cast<uv_handle_t*>(stream()));
}

bool LibuvStreamWrap::IsIPCPipe() {
  // The type test comes first because the ipc field exists only in uv_pipe_t.
  return stream()->type == UV_NAMED_PIPE &&
         reinterpret_cast<const uv_pipe_t*>(stream())->ipc != 0;
}

// libuv calls in from the event loop, where no handle scope or context is entered, so both are
// opened here. The buffer handed out comes back through EmitRead in OnUvRead.
void LibuvStreamWrap::OnUvAlloc(size_t suggested_size, uv_buf_t* buf) {
  HandleScope scope(env()->isolate());
  Context::Scope context_scope(env()->context());
  *buf = EmitAlloc(suggested_size);
}

namespace {

// Takes the next pending descriptor off an IPC pipe and closes it: a kind
// that no wrapper can hold must not stay open, nor block the queue.
void DropPendingHandle(uv_pipe_t* ipc) {
  // Allocated on the heap because uv_close finishes later, on the loop; the close callback frees
  // it. If uv_pipe_init fails, there is no handle to close and a plain delete is enough.
  auto* sink = new uv_pipe_t;
  if (uv_pipe_init(ipc->loop, sink, 0) != 0) {
    delete sink;
    return;
  }
  uv_accept(reinterpret_cast<uv_stream_t*>(ipc),
            reinterpret_cast<uv_stream_t*>(sink));
  uv_close(reinterpret_cast<uv_handle_t*>(sink),
           [](uv_handle_t* h) { delete reinterpret_cast<uv_pipe_t*>(h); });
}

}  // namespace

// Each path calls EmitRead exactly once, so the buffer from OnUvAlloc is handed back whatever
// happens to a passed handle. End of stream and errors arrive as a negative nread and skip the
// handle step.
void LibuvStreamWrap::OnUvRead(ssize_t nread, const uv_buf_t* buf) {
  HandleScope scope(env()->isolate());
  Context::Scope context_scope(env()->context());
  CHECK(!persistent().IsEmpty());
  uv_pipe_t* ipc = IsIPCPipe() ? reinterpret_cast<uv_pipe_t*>(stream()) : nullptr;

  // A handle passed over an IPC pipe arrives with the first of its bytes.
  if (nread > 0 && ipc != nullptr && uv_pipe_pending_count(ipc) > 0) {
    // The type has to be known before accepting, since uv_accept needs a handle of the matching
    // kind to receive the descriptor.
    uv_handle_type type = uv_pipe_pending_type(ipc);
    v8::MaybeLocal<Object> maybe;
    if (type == UV_TCP) {
      maybe = TCPWrap::Instantiate(env(), this, TCPWrap::SOCKET);
    } else if (type == UV_NAMED_PIPE) {
      maybe = PipeWrap::Instantiate(env(), this, PipeWrap::SOCKET);
    } else if (type == UV_UDP) {
      maybe = UDPWrap::Instantiate(env(), this, UDPWrap::SOCKET);
    } else {
      // The bytes that came with an unsupported handle are ordinary data and are still delivered.
      DropPendingHandle(ipc);
      EmitRead(nread, *buf);
      return;
    }
    Local<Object> pending_obj;
    if (!maybe.ToLocal(&pending_obj)) {
      // The wrapper could not be made: the exception stands, the
      // descriptor is closed, the read buffer goes back.
      DropPendingHandle(ipc);
      EmitRead(0, *buf);
      return;
    }
    // The handle is accepted and stored on the stream's object before the final EmitRead, so that
    // a listener finds it there when the bytes arrive.
    HandleWrap* pending = BaseObject::FromJSObject<HandleWrap>(pending_obj);
    if (pending == nullptr) {
      DropPendingHandle(ipc);
    } else if (uv_accept(stream(), reinterpret_cast<uv_stream_t*>(
                                       pending->GetHandle())) != 0) {
      // libuv closed the descriptor; the empty wrapper goes too, and the
      // bytes still reach the script, without a handle.
      pending->Close();
    } else if (object()
                   ->Set(env()->context(),
                         env()->isolate_data()->pending_handle_string(),
                         pending_obj)
                   .IsNothing()) {
      // The descriptor now belongs to the wrapper, so closing the wrapper closes it. The failed
      // Set left an exception pending, so the buffer goes back with a length of 0 instead of its
      // data.
      pending->Close();
      EmitRead(0, *buf);
      return;
    }
  }
  EmitRead(nread, *buf);
}

// A stream wrapped by another (TLS over a socket) has two owners that may
// each start reading it, e.g. the wrapper on the socket's 'connect' and the
// socket itself right after; the second start finds the stream reading, which
// is what it asked for, not a failure of the stream.
int LibuvStreamWrap::ReadStart() {
  int err = uv_read_start(
      stream(),
      [](uv_handle_t* handle, size_t suggested_size, uv_buf_t* buf) {
        // The data pointer is read back from void* without adjustment, so it must hold the
        // wrapper's own address.
        static_cast<LibuvStreamWrap*>(handle->data)
            ->OnUvAlloc(suggested_size, buf);
      },
      [](uv_stream_t* stream, ssize_t nread, const uv_buf_t* buf) {
        LibuvStreamWrap* wrap = static_cast<LibuvStreamWrap*>(stream->data);
        v8::TryCatch try_catch(wrap->env()->isolate());
        // Verbose makes V8 report an exception thrown while reading to its message listeners,
        // although this TryCatch keeps it from reaching libuv's C frames.
        try_catch.SetVerbose(true);
        wrap->OnUvRead(nread, buf);
      });
  return err == UV_EALREADY ? 0 : err;
}

int LibuvStreamWrap::ReadStop() { return uv_read_stop(stream()); }

// DoShutdown and AfterUvShutdown downcast to LibuvShutdownWrap, so the type created here must
// change together with them.
ShutdownWrap* LibuvStreamWrap::CreateShutdownWrap(Local<Object> object) {
  return new LibuvShutdownWrap(this, object);
}

// DoWrite and AfterUvWrite downcast to LibuvWriteWrap in the same way.
WriteWrap* LibuvStreamWrap::CreateWriteWrap(Local<Object> object) {
  return new LibuvWriteWrap(this, object);
}

int LibuvStreamWrap::DoShutdown(ShutdownWrap* req_wrap_) {
  LibuvShutdownWrap* req_wrap = static_cast<LibuvShutdownWrap*>(req_wrap_);
  return req_wrap->DispatchWithStatus(uv_shutdown, AfterUvShutdown, stream());
}

// Returns 0 or a libuv error, and reports progress only through bufs and count. It edits the
// caller's buffers: with lengths 5 and 10 and 8 bytes sent, the first is skipped, the second
// advances by 3 to length 7, and count becomes 1. A count of 0 means that everything was sent.
int LibuvStreamWrap::DoTryWrite(uv_buf_t** bufs, size_t* count) {
  uv_buf_t* vbufs = *bufs;
  size_t vcount = *count;
  int err = uv_try_write(stream(), vbufs, vcount);
  // The stream cannot take data right now; bufs and count stay as they were, so the whole write is
  // still to be done.
  if (err == UV_ENOSYS || err == UV_EAGAIN) return 0;
  if (err < 0) return err;

  // Skip what was written; shorten a buffer written in part.
  size_t written = err;
  for (; vcount > 0; vbufs++, vcount--) {
    // The strict comparison skips a buffer that was sent in full, instead of leaving it in the
    // list with length 0.
    if (vbufs[0].len > written) {
      vbufs[0].base += written;
      vbufs[0].len -= written;
      written = 0;
      break;
    }
    written -= vbufs[0].len;
  }
  *bufs = vbufs;
  *count = vcount;
  return 0;
}

int LibuvStreamWrap::DoWrite(WriteWrap* req_wrap, uv_buf_t* bufs, size_t count,
                             uv_stream_t* send_handle) {
  LibuvWriteWrap* w = static_cast<LibuvWriteWrap*>(req_wrap);
  int err = w->DispatchWithStatus(uv_write2, AfterUvWrite, stream(), bufs,
                                  static_cast<unsigned int>(count),
                                  send_handle);
  // Only a request libuv accepted is recorded: after a failed dispatch AfterUvWrite does not run,
  // and the pointer would never be removed. Recording it after the dispatch is early enough,
  // because libuv does not run the callback from inside uv_write2.
  if (err == 0) {
    // A stream's descriptor is fixed once it is open, so a stream that is
    // not 1 or 2 now is not flushed at exit either.
    int fd = GetFD();
    if (fd == 1 || fd == 2) {
      if (pending_writes_ == nullptr)
        pending_writes_ = std::make_unique<std::deque<uv_write_t*>>();
      pending_writes_->push_back(w->req());
    }
  }
  return err;
}

// Also runs with UV_ECANCELED for writes still queued when the stream is closed, so the deque is
// emptied then as well.
void LibuvStreamWrap::AfterUvWrite(uv_write_t* req, int status) {
  // Casting through ReqWrap, the type stored in data, lets the compiler apply any pointer offset
  // between that base and the full class.
  LibuvWriteWrap* req_wrap = static_cast<LibuvWriteWrap*>(
      static_cast<ReqWrap<uv_write_t>*>(req->data));
  CHECK_NOT_NULL(req_wrap);
  LibuvStreamWrap* wrap = static_cast<LibuvStreamWrap*>(req->handle->data);
  // The request leaves the deque before Done, so nothing reached from there can flush a write that
  // has already completed.
  if (std::deque<uv_write_t*>* pending = wrap->pending_writes_.get()) {
    auto it = std::find(pending->begin(), pending->end(), req);
    if (it != pending->end()) pending->erase(it);
  }
  HandleScope scope(req_wrap->env()->isolate());
  Context::Scope context_scope(req_wrap->env()->context());
  req_wrap->Done(status);
}

void LibuvStreamWrap::AfterUvShutdown(uv_shutdown_t* req, int status) {
  LibuvShutdownWrap* req_wrap = static_cast<LibuvShutdownWrap*>(
      static_cast<ReqWrap<uv_shutdown_t>*>(req->data));
  CHECK_NOT_NULL(req_wrap);
  HandleScope scope(req_wrap->env()->isolate());
  Context::Scope context_scope(req_wrap->env()->context());
  req_wrap->Done(status);
}

// A startup snapshot can refer to native functions only if their addresses are registered. Each
// callback this code puts into a template is listed, and a new one needs its own line here.
void LibuvStreamWrap::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(IsConstructCallCallback);
  registry->Register(GetWriteQueueSize);
  registry->Register(SetBlocking);
  StreamBase::RegisterExternalReferences(registry);
}

VORN_BINDING_CONTEXT_AWARE_INTERNAL(stream_wrap, LibuvStreamWrap::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(stream_wrap,
                                LibuvStreamWrap::RegisterExternalReferences)

}  // namespace vorn
