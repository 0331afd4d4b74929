/*
 * Connects native byte streams to script. Script methods enter through JSMethod, which unwraps the
 * stream, and turn strings or views into buffer lists that Write first tries synchronously and
 * then queues with a request object. Completion returns through StreamReq::Done, the stream's
 * stack of listeners and the request's oncomplete function, after which the request is disposed
 * of. Reads run the other way: the top listener supplies a buffer, receives the byte count and
 * calls the onread function. Byte counts and flags travel in the environment's shared
 * stream_base_state array, so script must read them before another operation overwrites them.
 */
#include "stream_base.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "env-inl.h"
#include "handle_wrap.h"
#include "string_bytes.h"
#include "util.h"
#include "vorn_errors.h"
#include "vorn_buffer.h"
#include "vorn_external_reference.h"
#include "vorn_internals.h"

namespace vorn {

using v8::Array;
using v8::ArrayBuffer;
using v8::ArrayBufferView;
using v8::BackingStore;
using v8::BackingStoreInitializationMode;
using v8::Context;
using v8::External;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Number;
using v8::Object;
using v8::PropertyAttribute;
using v8::ReadOnly;
using v8::DontDelete;
using v8::DontEnum;
using v8::Signature;
using v8::String;
using v8::Value;

namespace {

// A string up to this many bytes of storage is encoded on the stack and
// tried synchronously.
constexpr size_t kStackWriteLimit = 16384;

// Data of a view that stays put while a write is pending: asking for the
// buffer moves small inline typed-array data out of the movable object.
char* StableViewData(Local<ArrayBufferView> view) {
  Local<ArrayBuffer> ab = view->Buffer();
  char* base = static_cast<char*>(ab->Data());
  // A detached or empty buffer can have no memory, and adding the offset to null would give a
  // non-null pointer to nothing.
  return base == nullptr ? nullptr : base + view->ByteOffset();
}

}  // namespace

// --- Requests.

namespace {

// A request object made by a request template and not yet used: scripts
// can hand in anything else through the legacy bindings.
bool IsFreshRequestObject(Local<Value> value) {
  if (!value->IsObject()) return false;
  Local<Object> obj = value.As<Object>();
  // The field count comes first because V8 treats access to a missing internal field as a fatal
  // error. Both slots must be null: a set one means that a request is already attached to the
  // object.
  return obj->InternalFieldCount() > StreamReq::kStreamReqField &&
         BaseObject::FromJSObject(obj) == nullptr &&
         obj->GetAlignedPointerFromInternalField(StreamReq::kStreamReqField) == nullptr;
}

}  // namespace

StreamReq::StreamReq(StreamBase* stream, Local<Object> req_wrap_obj)
    : stream_(stream) {
  AttachToObject(req_wrap_obj);
}

// An object carries one request at a time. Script input is screened by IsFreshRequestObject, so
// this check should fire only on misuse by native code.
void StreamReq::AttachToObject(Local<Object> req_wrap_obj) {
  CHECK_EQ(req_wrap_obj->GetAlignedPointerFromInternalField(kStreamReqField),
           nullptr);
  // The pointer passes through void*, so it must be stored as exactly the StreamReq* that
  // FromObject casts back to.
  req_wrap_obj->SetAlignedPointerInInternalField(kStreamReqField, this);
}

StreamReq* StreamReq::FromObject(Local<Object> req_wrap_obj) {
  return static_cast<StreamReq*>(
      req_wrap_obj->GetAlignedPointerFromInternalField(kStreamReqField));
}

// The internal fields of a new object start as undefined and not as null pointers. Write and
// Shutdown therefore clear them on objects they create themselves, before AttachToObject reads the
// slot.
void StreamReq::ResetObject(Local<Object> obj) {
  CHECK_GT(obj->InternalFieldCount(), kStreamReqField);
  obj->SetAlignedPointerInInternalField(BaseObject::kSlot, nullptr);
  obj->SetAlignedPointerInInternalField(kStreamReqField, nullptr);
}

Local<Object> StreamReq::object() { return GetAsyncWrap()->object(); }

// Entry point for a finished request. The error text is set on the request object before OnDone,
// because OnDone reports to the listeners and then disposes of the request.
void StreamReq::Done(int status, const char* error_str) {
  AsyncWrap* async_wrap = GetAsyncWrap();
  Environment* env = async_wrap->env();
  if (error_str != nullptr) {
    HandleScope handle_scope(env->isolate());
    if (async_wrap->object()
            ->Set(env->context(), env->isolate_data()->error_string(),
                  OneByteString(env->isolate(), error_str))
            .IsNothing()) {
      return;
    }
  }
  OnDone(status);
}

// Ends the request's life. The local reference keeps the wrap valid through the steps below. A
// caller that needs it afterwards must hold its own reference, as Write does with req_wrap_ptr.
void StreamReq::Dispose() {
  BaseObjectPtr<AsyncWrap> destroy_me{GetAsyncWrap()};
  HandleScope handle_scope(destroy_me->env()->isolate());
  Local<Object> obj = object();
  // The script object can outlive the wrap, so the slot must not keep a stale pointer. FromObject
  // returns null from here on.
  if (!obj.IsEmpty())
    obj->SetAlignedPointerInInternalField(kStreamReqField, nullptr);
  destroy_me->Detach();
}

// The listeners run first because they still need the wrap and its object. Nothing may touch this
// request after Dispose. WriteWrap::OnDone keeps the same order.
void ShutdownWrap::OnDone(int status) {
  stream()->EmitAfterShutdown(this, status);
  Dispose();
}

// A queued write refers to its bytes only by pointer, so the request owns the memory until it
// completes.
void WriteWrap::SetBackingStore(std::unique_ptr<BackingStore> bs) {
  held_.Hold(std::shared_ptr<BackingStore>(std::move(bs)));
}

void WriteWrap::OnDone(int status) {
  stream()->EmitAfterWrite(this, status);
  Dispose();
}

// --- Listeners and resources.

StreamListener::~StreamListener() {
  // Unlinks the listener so that the stream never calls a destroyed one. stream_ is null if it was
  // never pushed or was already removed.
  if (stream_ != nullptr) stream_->RemoveStreamListener(this);
}

// Hands a read error down the stack with an empty buffer. The bottom listener has no previous one
// and must not call this.
void StreamListener::PassReadErrorToPreviousListener(ssize_t nread) {
  CHECK_NOT_NULL(previous_listener_);
  previous_listener_->OnStreamRead(nread, uv_buf_init(nullptr, 0));
}

// Default for listeners with no interest in completions: pass the event down until one handles it.
// The check aborts if the bottom listener lacks an override. OnStreamAfterWrite does the same for
// writes.
void StreamListener::OnStreamAfterShutdown(ShutdownWrap* w, int status) {
  CHECK_NOT_NULL(previous_listener_);
  previous_listener_->OnStreamAfterShutdown(w, status);
}

void StreamListener::OnStreamAfterWrite(WriteWrap* w, int status) {
  CHECK_NOT_NULL(previous_listener_);
  previous_listener_->OnStreamAfterWrite(w, status);
}

StreamResource::~StreamResource() {
  while (listener_ != nullptr) {
    // The callback may change listener_ or delete the listener, so the old pointer is kept only
    // for comparison and not dereferenced after the call. Each turn takes the listener off the
    // stack one way or the other, which ends the loop.
    StreamListener* listener = listener_;
    listener->OnStreamDestroy();
    // Remove it unless it removed or deleted itself.
    if (listener == listener_) RemoveStreamListener(listener_);
  }
}

// The newest listener sees events first. Pushing A onto a stack that holds only D sets A's
// previous listener to D and makes A the top. A listener can belong to one stream at a time.
void StreamResource::PushStreamListener(StreamListener* listener) {
  CHECK_NOT_NULL(listener);
  CHECK_EQ(listener->stream_, nullptr);
  listener->previous_listener_ = listener_;
  listener->stream_ = this;
  listener_ = listener;
}

// Works at any depth, not just at the top. Ownership does not change: the listener is unlinked,
// not deleted.
void StreamResource::RemoveStreamListener(StreamListener* listener) {
  CHECK_NOT_NULL(listener);
  StreamListener* previous = nullptr;
  StreamListener* current = listener_;
  // Stops with previous at the listener above the wanted one, or null if the wanted one is on top.
  for (; current != nullptr && current != listener;
       previous = current, current = current->previous_listener_) {
  }
  CHECK_NOT_NULL(current);
  if (previous == nullptr) {
    listener_ = listener->previous_listener_;
  } else {
    previous->previous_listener_ = listener->previous_listener_;
  }
  // Clearing both links lets the listener be pushed again and makes its destructor skip the
  // removal.
  listener->stream_ = nullptr;
  listener->previous_listener_ = nullptr;
}

// Accepts nothing and leaves the list untouched, so Write goes on to DoWrite. An override advances
// *bufs and lowers *count past what it took; a count of 0 means that everything was written.
int StreamResource::DoTryWrite(uv_buf_t** bufs, size_t* count) { return 0; }

uv_buf_t StreamResource::EmitAlloc(size_t suggested_size) {
  return listener_->OnStreamAlloc(suggested_size);
}

void StreamResource::EmitRead(ssize_t nread, const uv_buf_t& buf) {
  // Errors and end of file arrive as negative numbers, which would become huge if added as
  // unsigned.
  if (nread > 0) bytes_read_ += static_cast<uint64_t>(nread);
  if (listener_ != nullptr) listener_->OnStreamRead(nread, buf);
}

void StreamResource::EmitAfterWrite(WriteWrap* w, int status) {
  listener_->OnStreamAfterWrite(w, status);
}

void StreamResource::EmitAfterShutdown(ShutdownWrap* w, int status) {
  listener_->OnStreamAfterShutdown(w, status);
}

void StreamResource::EmitWantsWrite(size_t suggested_size) {
  listener_->OnStreamWantsWrite(suggested_size);
}

// --- Script reporting.

void ReportWritesToJSStreamListener::OnStreamAfterReqFinished(
    StreamReq* req_wrap, int status) {
  // A write that finished at once inside a native pipe has no request.
  if (req_wrap == nullptr) return;
  StreamBase* stream = static_cast<StreamBase*>(stream_);
  Environment* env = stream->stream_env();
  // Script can no longer run, for example during shutdown of the environment. OnDone still
  // disposes of the request after this returns.
  if (!env->can_call_into_js()) return;
  AsyncWrap* async_wrap = req_wrap->GetAsyncWrap();
  HandleScope handle_scope(env->isolate());
  // Completions can arrive straight from the event loop, where no context is entered.
  Context::Scope context_scope(env->context());
  Local<Object> req_obj = async_wrap->object();
  CHECK(!req_obj.IsEmpty());

  Local<Value> stream_obj = stream->GetObject();
  if (stream_obj.IsEmpty()) stream_obj = v8::Undefined(env->isolate());
  Local<Value> argv[] = {Integer::New(env->isolate(), status), stream_obj,
                         v8::Undefined(env->isolate())};
  // The message is cleared once copied, so that the next request does not report it again.
  const char* msg = stream->Error();
  if (msg != nullptr) {
    argv[2] = OneByteString(env->isolate(), msg);
    stream->ClearError();
  }

  Local<String> oncomplete = env->isolate_data()->oncomplete_string();
  bool has = false;
  // A request without an oncomplete function is allowed and simply finishes without a report.
  if (!req_obj->Has(env->context(), oncomplete).To(&has) || !has) return;
  Local<Value> fn;
  if (!req_obj->Get(env->context(), oncomplete).ToLocal(&fn) ||
      !fn->IsFunction())
    return;
  async_wrap->MakeCallback(fn.As<v8::Function>(), arraysize(argv), argv);
}

void ReportWritesToJSStreamListener::OnStreamAfterWrite(WriteWrap* w,
                                                       int status) {
  OnStreamAfterReqFinished(w, status);
}

void ReportWritesToJSStreamListener::OnStreamAfterShutdown(ShutdownWrap* w,
                                                          int status) {
  OnStreamAfterReqFinished(w, status);
}

namespace {

// The largest read a stream is given at once.
constexpr size_t kMaxReadSize = 262144;
// Reads shorter than this are copied out of the slab; longer ones take it.
constexpr size_t kSlabCopyLimit = 32768;

// One per thread: each thread runs one loop, and a read is allocated and
// delivered within one callback of it.
struct ReadSlab {
  // Null before the first read and again after the block has been given to script. OnStreamAlloc
  // then allocates a new one.
  char* data = nullptr;
  // Set from OnStreamAlloc until the matching OnStreamRead, so that an overlapping allocation gets
  // a managed buffer and not the same memory.
  bool lent = false;
  ~ReadSlab() { free(data); }
};
thread_local ReadSlab read_slab;

// Must be free() because the block comes from malloc or realloc.
void FreeSlabBlock(void* data, size_t, void*) { free(data); }

}  // namespace

uv_buf_t EmitToJSStreamListener::OnStreamAlloc(size_t suggested_size) {
  CHECK_NOT_NULL(stream_);
  Environment* env = static_cast<StreamBase*>(stream_)->stream_env();
  // The first read uses the caller's suggestion, capped at 262144; with libuv's usual 65536 it
  // starts there. OnStreamRead adapts the size afterwards.
  if (read_size_ == 0) read_size_ = std::min(suggested_size, kMaxReadSize);
  ReadSlab& slab = read_slab;
  if (!slab.lent && read_size_ > 0) {
    // The slab is always allocated at full size, so read_size_ can grow without reallocating it.
    if (slab.data == nullptr)
      slab.data = static_cast<char*>(malloc(kMaxReadSize));
    if (slab.data != nullptr) {
      slab.lent = true;
      return uv_buf_init(slab.data, static_cast<unsigned int>(read_size_));
    }
  }
  // Used when the slab is lent out, could not be allocated, or the read size is 0. OnStreamRead
  // recognizes such a buffer by its address and takes its other branch.
  return env->allocate_managed_buffer(suggested_size);
}

void EmitToJSStreamListener::OnStreamRead(ssize_t nread, const uv_buf_t& buf_) {
  CHECK_NOT_NULL(stream_);
  StreamBase* stream = static_cast<StreamBase*>(stream_);
  Environment* env = stream->stream_env();
  Isolate* isolate = env->isolate();
  HandleScope handle_scope(isolate);
  Context::Scope context_scope(env->context());
  ReadSlab& slab = read_slab;
  std::unique_ptr<BackingStore> bs;
  if (slab.lent && buf_.base != nullptr && buf_.base == slab.data) {
    // The slab goes back (or to script) before script runs, so that reads
    // it causes can have it.
    slab.lent = false;
    if (nread > 0) {
      size_t bytes = static_cast<size_t>(nread);
      // A read that fills the buffer suggests that more is waiting, so the size doubles up to the
      // cap: 65536, 131072, 262144. Otherwise a read of at most 65536 bytes sets it to 65536, and
      // a partial read above that leaves it alone. At size 262144, a read of 1000 bytes therefore
      // brings the next one down to 65536.
      if (bytes == read_size_) {
        read_size_ = std::min(read_size_ * 2, kMaxReadSize);
      } else if (bytes <= kMaxReadSize / 4) {
        read_size_ = kMaxReadSize / 4;
      }
      // Copying a small result keeps the slab for the next read. From 32768 bytes up the block
      // itself goes to script, which saves the copy.
      if (bytes < kSlabCopyLimit) {
        bs = ArrayBuffer::NewBackingStore(
            isolate, bytes, BackingStoreInitializationMode::kUninitialized);
        memcpy(bs->Data(), slab.data, bytes);
      } else {
        // Shrinking in place hands back the unread tail.
        char* block = static_cast<char*>(realloc(slab.data, bytes));
        // A failed realloc leaves the old block valid, so it is handed over at its full size.
        if (block == nullptr) block = slab.data;
        // Ownership moves to the backing store. Keeping the pointer would let a later read write
        // into script's memory and would free the block twice.
        slab.data = nullptr;
        bs = ArrayBuffer::NewBackingStore(block, bytes, FreeSlabBlock, nullptr);
      }
    }
  } else {
    // Done before nread is examined, so the buffer of an empty or failed read is taken back as
    // well and released when bs goes out of scope.
    bs = env->release_managed_buffer(buf_);
    if (nread > 0) {
      CHECK_NOT_NULL(bs);
      CHECK_LE(static_cast<size_t>(nread), bs->ByteLength());
      if (static_cast<size_t>(nread) < bs->ByteLength()) {
        // Scripts never hold the empty tail of a large allocation.
        std::unique_ptr<BackingStore> exact = ArrayBuffer::NewBackingStore(
            isolate, nread, BackingStoreInitializationMode::kUninitialized);
        memcpy(exact->Data(), bs->Data(), nread);
        bs = std::move(exact);
      }
    }
  }

  // In libuv a count of 0 means that nothing was available right now, not end of file, so script
  // is not told.
  if (nread == 0) return;
  // Errors and end of file reach onread with undefined in place of a buffer.
  if (nread < 0) {
    stream->CallJSOnreadMethod(nread, Local<ArrayBuffer>());
    return;
  }
  Local<ArrayBuffer> ab = ArrayBuffer::New(isolate, std::move(bs));
  stream->CallJSOnreadMethod(nread, ab);
}

// Each read lands in the same memory, whatever size is suggested. Script must use the data before
// onread returns or return another view.
uv_buf_t CustomBufferJSListener::OnStreamAlloc(size_t suggested_size) {
  return buffer_;
}

void CustomBufferJSListener::OnStreamRead(ssize_t nread, const uv_buf_t& buf) {
  CHECK_NOT_NULL(stream_);
  StreamBase* stream = static_cast<StreamBase*>(stream_);
  Environment* env = stream->stream_env();
  HandleScope handle_scope(env->isolate());
  Context::Scope context_scope(env->context());

  if (nread == UV_ENOBUFS && buffer_.len == 0) {
    // A zero-length buffer can never take a read: libuv would report this
    // again at every readiness of the descriptor, forever. Stop reading and
    // report it once.
    stream->ReadStop();
    stream->CallJSOnreadMethod(nread, Local<ArrayBuffer>());
    return;
  }
  // The read failed before a buffer was supplied, so there is nothing to compare. The value
  // returned by onread is ignored here.
  if (buf.base == nullptr && nread < 0) {
    stream->CallJSOnreadMethod(nread, Local<ArrayBuffer>());
    return;
  }
  CHECK_EQ(buf.base, buffer_.base);
  MaybeLocal<Value> ret =
      stream->CallJSOnreadMethod(nread, Local<ArrayBuffer>());
  Local<Value> next;
  // onread may return a view that replaces the buffer for later reads. Undefined, or no value
  // because the call failed, keeps the current one. Anything else aborts at the check below.
  if (ret.ToLocal(&next) && !next->IsUndefined()) {
    CHECK(next->IsArrayBufferView());
    Local<ArrayBufferView> view = next.As<ArrayBufferView>();
    buffer_ = uv_buf_init(StableViewData(view),
                          static_cast<unsigned int>(view->ByteLength()));
  }
}

// --- The script-facing stream.

StreamBase::StreamBase(Environment* env) : env_(env) {
  // Puts the default listener at the bottom of the stack, so the emit methods have a receiver from
  // the start. Most of them call listener_ without a null test.
  PushStreamListener(&default_listener_);
}

void StreamBase::AttachToObject(Local<Object> obj) {
  obj->SetAlignedPointerInInternalField(kStreamBaseField, this);
}

// Returns null for an object with too few fields or with no native object attached, so callers
// must test the result. The count has to be checked before the fields are read.
StreamBase* StreamBase::FromObject(Local<Object> obj) {
  if (obj->InternalFieldCount() <= kStreamBaseField) return nullptr;
  if (obj->GetAlignedPointerFromInternalField(BaseObject::kSlot) == nullptr)
    return nullptr;
  return static_cast<StreamBase*>(
      obj->GetAlignedPointerFromInternalField(kStreamBaseField));
}

Local<Object> StreamBase::GetObject() { return GetAsyncWrap()->object(); }

// The script methods return only an error code. The byte count and the async flag go into the
// shared state, where script picks them up right after the call.
void StreamBase::SetWriteResult(const StreamWriteResult& res) {
  env_->stream_base_state()[kBytesWritten] = static_cast<int32_t>(res.bytes);
  env_->stream_base_state()[kLastWriteWasAsync] = res.async ? 1 : 0;
}

// Publishes the count and offset in the shared state before calling onread, which receives only
// the buffer as its argument. The function's return value is passed back for
// CustomBufferJSListener.
MaybeLocal<Value> StreamBase::CallJSOnreadMethod(ssize_t nread,
                                                 Local<ArrayBuffer> ab,
                                                 size_t offset) {
  Environment* env = env_;
  env->stream_base_state()[kReadBytesOrError] = static_cast<int32_t>(nread);
  env->stream_base_state()[kArrayBufferOffset] = static_cast<int32_t>(offset);

  Local<Value> argv[] = {ab.IsEmpty() ? v8::Undefined(env->isolate()).As<Value>()
                                      : ab.As<Value>()};
  AsyncWrap* wrap = GetAsyncWrap();
  CHECK_NOT_NULL(wrap);
  Local<Object> obj = wrap->object();
  Local<Value> onread = obj->GetInternalField(kOnReadFunctionField).As<Value>();
  // Nobody set a reader yet (a legacy binding used from a script): the
  // data has nowhere to go.
  if (!onread->IsFunction()) return MaybeLocal<Value>(v8::Undefined(env->isolate()));
  return wrap->MakeCallback(onread.As<v8::Function>(), arraysize(argv), argv);
}

// The wrap is made weak, so callers take a strong reference at once. Shutdown does this with
// req_wrap_ptr, and Write does the same for the wraps from CreateWriteWrap.
ShutdownWrap* StreamBase::CreateShutdownWrap(Local<Object> object) {
  auto* wrap = new SimpleShutdownWrap<AsyncWrap>(this, object);
  wrap->MakeWeak();
  return wrap;
}

WriteWrap* StreamBase::CreateWriteWrap(Local<Object> object) {
  auto* wrap = new SimpleWriteWrap<AsyncWrap>(this, object);
  wrap->MakeWeak();
  return wrap;
}

// Tries to write synchronously, then queues the rest with a request. In the result, async tells
// whether a completion will follow, and wrap is null unless a request was queued. Callers use wrap
// to attach the memory that the pending write needs.
StreamWriteResult StreamBase::Write(uv_buf_t* bufs, size_t count,
                                    uv_stream_t* send_handle,
                                    Local<Object> req_wrap_obj,
                                    bool skip_try_write) {
  Environment* env = env_;
  int err;
  // Nothing to write is done at once (libuv refuses an empty list).
  if (count == 0 && send_handle == nullptr)
    return StreamWriteResult{false, 0, nullptr, 0, {}};
  size_t total_bytes = 0;
  for (size_t i = 0; i < count; ++i) total_bytes += bufs[i].len;
  // Counted when the write is accepted for processing, before its outcome is known. WriteString
  // adds its own synchronous part and passes only the remainder here, so no byte counts twice.
  bytes_written_ += total_bytes;

  // A handle has to travel with the queued request, so such writes skip the attempt. WriteString
  // also skips it when it has just tried.
  if (send_handle == nullptr && !skip_try_write && HasDoTryWrite()) {
    err = DoTryWrite(&bufs, &count);
    // Finished or failed at once: no request is created and no completion follows.
    if (err != 0 || count == 0) {
      return StreamWriteResult{false, err, nullptr, total_bytes, {}};
    }
  }

  HandleScope handle_scope(env->isolate());
  // Native callers may pass no object, in which case one is made from the template.
  if (req_wrap_obj.IsEmpty()) {
    if (!env->isolate_data()
             ->write_wrap_template()
             ->NewInstance(env->context())
             .ToLocal(&req_wrap_obj)) {
      return StreamWriteResult{false, UV_EBUSY, nullptr, 0, {}};
    }
    StreamReq::ResetObject(req_wrap_obj);
  }

  AsyncHooks::DefaultTriggerAsyncIdScope trigger_scope(GetAsyncWrap());
  WriteWrap* req_wrap = CreateWriteWrap(req_wrap_obj);
  // DoWrite or the Dispose below may end the request. This reference keeps the wrap valid and is
  // moved into the result, so the caller can still use res.wrap.
  BaseObjectPtr<AsyncWrap> req_wrap_ptr(req_wrap->GetAsyncWrap());

  err = DoWrite(req_wrap, bufs, count, send_handle);
  bool async = err == 0;
  // No completion will arrive for a write that was refused, so the request is disposed of here.
  if (!async) {
    req_wrap->Dispose();
    req_wrap = nullptr;
  }

  // The text goes on the request object, whose handle stays valid even if the wrap has just been
  // disposed of.
  const char* msg = Error();
  if (msg != nullptr) {
    if (req_wrap_obj
            ->Set(env->context(), env->isolate_data()->error_string(),
                  OneByteString(env->isolate(), msg))
            .IsNothing()) {
      return StreamWriteResult{false, UV_EBUSY, nullptr, 0, {}};
    }
    ClearError();
  }
  return StreamWriteResult{async, err, req_wrap, total_bytes,
                           std::move(req_wrap_ptr)};
}

int StreamBase::Shutdown(Local<Object> req_wrap_obj) {
  Environment* env = env_;
  HandleScope handle_scope(env->isolate());
  if (req_wrap_obj.IsEmpty()) {
    if (!env->isolate_data()
             ->shutdown_wrap_template()
             ->NewInstance(env->context())
             .ToLocal(&req_wrap_obj)) {
      return UV_EBUSY;
    }
    StreamReq::ResetObject(req_wrap_obj);
  }

  BaseObjectPtr<AsyncWrap> req_wrap_ptr;
  AsyncHooks::DefaultTriggerAsyncIdScope trigger_scope(GetAsyncWrap());
  ShutdownWrap* req_wrap = CreateShutdownWrap(req_wrap_obj);
  // CreateShutdownWrap may return null, and the steps that follow allow for it.
  if (req_wrap != nullptr) req_wrap_ptr.reset(req_wrap->GetAsyncWrap());
  int err = DoShutdown(req_wrap);
  if (err != 0 && req_wrap != nullptr) req_wrap->Dispose();

  const char* msg = Error();
  if (msg != nullptr) {
    if (req_wrap_obj
            ->Set(env->context(), env->isolate_data()->error_string(),
                  OneByteString(env->isolate(), msg))
            .IsNothing()) {
      return UV_EBUSY;
    }
    ClearError();
  }
  return err;
}

// --- Script methods.

int StreamBase::ReadStartJS(const FunctionCallbackInfo<Value>& args) {
  return ReadStart();
}

int StreamBase::ReadStopJS(const FunctionCallbackInfo<Value>& args) {
  return ReadStop();
}

int StreamBase::Shutdown(const FunctionCallbackInfo<Value>& args) {
  // Without this test, a request object used twice would reach the check in AttachToObject and
  // abort the process.
  THROW_IF_ARG_FAILS(args.GetIsolate(), IsFreshRequestObject(args[0]), UV_EINVAL);
  return Shutdown(args[0].As<Object>());
}

int StreamBase::UseUserBuffer(const FunctionCallbackInfo<Value>& args) {
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsArrayBufferView(), UV_EINVAL);
  Local<ArrayBufferView> view = args[0].As<ArrayBufferView>();
  uv_buf_t buf = uv_buf_init(StableViewData(view),
                             static_cast<unsigned int>(view->ByteLength()));
  // Pushed on top, the new listener takes over reads from the default one, which stays beneath it.
  PushStreamListener(new CustomBufferJSListener(buf));
  return 0;
}

// Returns 0 with a null handle when there is nothing to send: the value is no object or the stream
// is no IPC pipe. An object that wraps no handle gives UV_EINVAL, and -1 means that setting the
// property failed.
int StreamBase::GetSendHandle(Local<Object> req_wrap_obj, Local<Value> value,
                              uv_stream_t** send_handle) {
  *send_handle = nullptr;
  if (!value->IsObject() || !IsIPCPipe()) return 0;
  HandleWrap* wrap = BaseObject::FromJSObject<HandleWrap>(value);
  if (wrap == nullptr) return UV_EINVAL;
  *send_handle = reinterpret_cast<uv_stream_t*>(wrap->GetHandle());
  // The sent handle's object lives until the write completes.
  if (req_wrap_obj
          ->Set(env_->context(), env_->isolate_data()->handle_string(), value)
          .IsNothing()) {
    return -1;
  }
  return 0;
}

int StreamBase::WriteBuffer(const FunctionCallbackInfo<Value>& args) {
  THROW_IF_ARG_FAILS(args.GetIsolate(), IsFreshRequestObject(args[0]), UV_EINVAL);
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[1]->IsUint8Array(), UV_EINVAL);
  Local<Object> req_wrap_obj = args[0].As<Object>();
  Local<ArrayBufferView> view = args[1].As<ArrayBufferView>();
  uv_buf_t buf = uv_buf_init(StableViewData(view),
                             static_cast<unsigned int>(view->ByteLength()));
  uv_stream_t* send_handle = nullptr;
  int err = GetSendHandle(req_wrap_obj, args[2], &send_handle);
  // Nothing has been counted or written yet, and the shared state still holds the values of an
  // earlier operation.
  if (err != 0) return err;
  StreamWriteResult res = Write(&buf, 1, send_handle, req_wrap_obj);
  SetWriteResult(res);
  // The view's memory is written directly, not copied, so a queued request must keep it alive. A
  // write that finished at once needs no hold.
  if (res.wrap != nullptr) res.wrap->Hold(view);
  return res.err;
}

template <enum encoding enc>
int StreamBase::WriteString(const FunctionCallbackInfo<Value>& args) {
  Environment* env = env_;
  Isolate* isolate = env->isolate();
  THROW_IF_ARG_FAILS(args.GetIsolate(), IsFreshRequestObject(args[0]), UV_EINVAL);
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[1]->IsString(), UV_EINVAL);
  Local<Object> req_wrap_obj = args[0].As<Object>();
  Local<String> string = args[1].As<String>();
  bool has_handle = args[2]->IsObject();

  size_t storage_size;
  // Long UTF-8 strings are measured with Size and shorter ones use the StorageSize bound. A length
  // of 65536 takes the first path, 65535 the second.
  if (enc == UTF8 && string->Length() > 65535) {
    if (!StringBytes::Size(isolate, string, enc).To(&storage_size)) return -1;
  } else {
    if (!StringBytes::StorageSize(isolate, string, enc).To(&storage_size))
      return -1;
  }
  // Larger sizes are refused before any memory is allocated or any byte written.
  if (storage_size > INT_MAX) return UV_ENOBUFS;

  // The stack path needs a stream that can write synchronously, a string that fits, and no handle
  // to send over an IPC pipe.
  bool try_write = HasDoTryWrite() && storage_size <= kStackWriteLimit &&
                   !(IsIPCPipe() && has_handle);
  std::unique_ptr<BackingStore> bs;
  size_t data_size;
  size_t synchronously_written = 0;
  uv_buf_t buf;

  if (try_write) {
    char stack_storage[kStackWriteLimit];
    data_size = StringBytes::Write(isolate, stack_storage,
                                   sizeof(stack_storage), string, enc);
    buf = uv_buf_init(stack_storage, static_cast<unsigned int>(data_size));
    uv_buf_t* bufs = &buf;
    size_t count = 1;
    int err = DoTryWrite(&bufs, &count);
    // DoTryWrite works on buf through the pointer, so buf.len is what remains. If 400 of 1000
    // encoded bytes were taken, buf.len is 600 and 400 count as written. With count 0, buf may not
    // have been updated, so the full size is used.
    synchronously_written = count == 0 ? data_size : data_size - buf.len;
    bytes_written_ += synchronously_written;
    if (err != 0 || count == 0) {
      SetWriteResult(StreamWriteResult{false, err, nullptr, data_size, {}});
      return err;
    }
    CHECK_EQ(count, 1);
    // The remainder has to leave the stack, because stack_storage ends with this block while the
    // write is still to come.
    bs = ArrayBuffer::NewBackingStore(
        isolate, buf.len, BackingStoreInitializationMode::kUninitialized);
    memcpy(bs->Data(), bufs[0].base, bufs[0].len);
    data_size = bufs[0].len;
  } else {
    bs = ArrayBuffer::NewBackingStore(
        isolate, storage_size, BackingStoreInitializationMode::kUninitialized);
    data_size = StringBytes::Write(isolate, static_cast<char*>(bs->Data()),
                                   storage_size, string, enc);
    CHECK_LE(data_size, storage_size);
  }

  uv_stream_t* send_handle = nullptr;
  if (has_handle) {
    int err = GetSendHandle(req_wrap_obj, args[2], &send_handle);
    if (err != 0) return err;
  }

  buf = uv_buf_init(static_cast<char*>(bs->Data()),
                    static_cast<unsigned int>(data_size));
  // try_write doubles as skip_try_write: the stream has just taken what it could, so the rest goes
  // straight to a request.
  StreamWriteResult res =
      Write(&buf, 1, send_handle, req_wrap_obj, try_write);
  // Write saw only the remainder. For 400 bytes written at once and 600 queued, it reports 600 and
  // script gets 1000.
  res.bytes += synchronously_written;
  SetWriteResult(res);
  // bs owns the bytes during Write, and ownership then passes to the queued request. If no request
  // remains, bs frees them on return.
  if (res.wrap != nullptr) res.wrap->SetBackingStore(std::move(bs));
  return res.err;
}

int StreamBase::Writev(const FunctionCallbackInfo<Value>& args) {
  Environment* env = env_;
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  THROW_IF_ARG_FAILS(args.GetIsolate(), IsFreshRequestObject(args[0]), UV_EINVAL);
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[1]->IsArray(), UV_EINVAL);
  Local<Object> req_wrap_obj = args[0].As<Object>();
  Local<Array> chunks = args[1].As<Array>();
  bool all_buffers = args[2]->IsTrue();

  // With args[2] true the list holds only views. Otherwise it alternates chunk and encoding, so
  // six elements make three buffers.
  size_t count = all_buffers ? chunks->Length() : chunks->Length() >> 1;
  MaybeStackBuffer<uv_buf_t, 16> bufs(count);
  // The buffer chunks, for the request to hold if the write is queued.
  std::vector<Local<ArrayBufferView>> views;
  views.reserve(all_buffers ? count : 0);

  size_t storage_size = 0;
  if (all_buffers) {
    for (size_t i = 0; i < count; i++) {
      Local<Value> chunk;
      if (!chunks->Get(context, i).ToLocal(&chunk)) return -1;
      THROW_IF_ARG_FAILS(isolate, chunk->IsArrayBufferView(), UV_EINVAL);
      Local<ArrayBufferView> view = chunk.As<ArrayBufferView>();
      bufs[i] = uv_buf_init(StableViewData(view),
                            static_cast<unsigned int>(view->ByteLength()));
      views.push_back(view);
    }
  } else {
    // The first pass only measures the strings, so that a single allocation can serve them all.
    // Views are skipped because they are written from their own memory.
    for (size_t i = 0; i < count; i++) {
      Local<Value> chunk;
      if (!chunks->Get(context, i * 2).ToLocal(&chunk)) return -1;
      if (chunk->IsArrayBufferView()) continue;
      Local<String> string;
      if (!chunk->ToString(context).ToLocal(&string)) return -1;
      Local<Value> next_chunk;
      if (!chunks->Get(context, i * 2 + 1).ToLocal(&next_chunk)) return -1;
      enum encoding encoding = ParseEncoding(isolate, next_chunk);
      size_t chunk_size;
      if ((encoding == UTF8 && string->Length() > 65535 &&
           !StringBytes::Size(isolate, string, encoding).To(&chunk_size)) ||
          !StringBytes::StorageSize(isolate, string, encoding)
               .To(&chunk_size)) {
        return -1;
      }
      storage_size += chunk_size;
    }
    if (storage_size > INT_MAX) return UV_ENOBUFS;
  }

  // The string chunks share one store. When all of them encode to nothing
  // (an empty string, "a" in hex) there is no store and every string chunk
  // is an empty buffer with no memory behind it.
  std::unique_ptr<BackingStore> bs;
  char* storage = nullptr;
  if (storage_size > 0) {
    bs = ArrayBuffer::NewBackingStore(
        isolate, storage_size, BackingStoreInitializationMode::kUninitialized);
    storage = static_cast<char*>(bs->Data());
  }

  if (!all_buffers) {
    size_t offset = 0;
    for (size_t i = 0; i < count; i++) {
      Local<Value> chunk;
      if (!chunks->Get(context, i * 2).ToLocal(&chunk)) return -1;
      if (chunk->IsArrayBufferView()) {
        Local<ArrayBufferView> view = chunk.As<ArrayBufferView>();
        bufs[i] = uv_buf_init(StableViewData(view),
                              static_cast<unsigned int>(view->ByteLength()));
        views.push_back(view);
        continue;
      }
      Local<String> string;
      if (!chunk->ToString(context).ToLocal(&string)) return -1;
      Local<Value> next_chunk;
      if (!chunks->Get(context, i * 2 + 1).ToLocal(&next_chunk)) return -1;
      enum encoding encoding = ParseEncoding(isolate, next_chunk);
      // The room left bounds the write: a chunk the first pass saw as a
      // view may be a string now (a getter on the list).
      char* str_storage = storage == nullptr ? nullptr : storage + offset;
      size_t str_size = 0;
      // With no room left nothing is encoded, and the chunk becomes an empty buffer.
      if (offset < storage_size) {
        str_size = StringBytes::Write(isolate, str_storage,
                                      storage_size - offset, string, encoding);
      }
      bufs[i] = uv_buf_init(str_size == 0 ? nullptr : str_storage,
                            static_cast<unsigned int>(str_size));
      // Advances by the bytes written, not by those reserved. If 6 bytes were reserved for a
      // string and 2 written, the next string starts at offset 2.
      offset += str_size;
      CHECK_LE(offset, storage_size);
    }
  }

  StreamWriteResult res = Write(*bufs, count, nullptr, req_wrap_obj);
  SetWriteResult(res);
  // Only a queued write needs its memory kept. The strings' shared store and each view are then
  // tied to the request until it completes.
  if (res.wrap != nullptr) {
    if (bs) res.wrap->SetBackingStore(std::move(bs));
    for (Local<ArrayBufferView> view : views) res.wrap->Hold(view);
  }
  return res.err;
}

// Turns a member function into a V8 callback, and its int result becomes the script return value.
// A receiver without a stream yields undefined and a stream that is no longer alive yields
// UV_EINVAL, so the methods can rely on a live stream.
template <int (StreamBase::*Method)(const FunctionCallbackInfo<Value>& args)>
void StreamBase::JSMethod(const FunctionCallbackInfo<Value>& args) {
  StreamBase* wrap = StreamBase::FromObject(args.This().As<Object>());
  if (wrap == nullptr) return;
  if (!wrap->IsAlive()) return args.GetReturnValue().Set(UV_EINVAL);
  AsyncHooks::DefaultTriggerAsyncIdScope trigger_scope(wrap->GetAsyncWrap());
  args.GetReturnValue().Set((wrap->*Method)(args));
}

void StreamBase::GetFD(const FunctionCallbackInfo<Value>& args) {
  StreamBase* wrap = StreamBase::FromObject(args.This().As<Object>());
  if (wrap == nullptr || !wrap->IsAlive())
    return args.GetReturnValue().Set(UV_EINVAL);
  args.GetReturnValue().Set(wrap->GetFD());
}

void StreamBase::GetExternal(const FunctionCallbackInfo<Value>& args) {
  StreamBase* wrap = StreamBase::FromObject(args.This().As<Object>());
  if (wrap == nullptr) return;
  // The External carries a raw pointer without ownership, so it is valid only as long as the
  // stream exists.
  args.GetReturnValue().Set(External::New(args.GetIsolate(), wrap));
}

void StreamBase::GetBytesRead(const FunctionCallbackInfo<Value>& args) {
  StreamBase* wrap = StreamBase::FromObject(args.This().As<Object>());
  if (wrap == nullptr) return args.GetReturnValue().Set(0);
  // Passed as a double because the 64-bit counter can exceed the int32 range; it is exact up to
  // 2^53.
  args.GetReturnValue().Set(static_cast<double>(wrap->bytes_read_));
}

void StreamBase::GetBytesWritten(const FunctionCallbackInfo<Value>& args) {
  StreamBase* wrap = StreamBase::FromObject(args.This().As<Object>());
  if (wrap == nullptr) return args.GetReturnValue().Set(0);
  args.GetReturnValue().Set(static_cast<double>(wrap->bytes_written_));
}

// Reads the object's own field without looking up the native stream, so it also works after the
// stream is gone.
void StreamBase::GetOnRead(const FunctionCallbackInfo<Value>& args) {
  Local<Object> self = args.This().As<Object>();
  if (self->InternalFieldCount() <= kOnReadFunctionField) return;
  args.GetReturnValue().Set(
      self->GetInternalField(kOnReadFunctionField).As<Value>());
}

void StreamBase::SetOnRead(const FunctionCallbackInfo<Value>& args) {
  Local<Object> self = args.This().As<Object>();
  CHECK_GT(self->InternalFieldCount(), kOnReadFunctionField);
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsFunction());
  // Kept in the object's internal field, which keeps the function alive with the object.
  // CallJSOnreadMethod looks it up for each read, so a new function takes effect from the next
  // one.
  self->SetInternalField(kOnReadFunctionField, args[0]);
}

namespace {

// The signature makes V8 reject receivers not created from the template. Getters are marked free
// of side effects, which lets a debugger evaluate them eagerly. A null setter leaves the set
// template empty.
void AddAccessor(Isolate* isolate, Local<Signature> signature,
                 Local<FunctionTemplate> t, const char* name,
                 v8::FunctionCallback getter, v8::FunctionCallback setter,
                 PropertyAttribute attributes) {
  Local<FunctionTemplate> get = FunctionTemplate::New(
      isolate, getter, Local<Value>(), signature, 0,
      v8::ConstructorBehavior::kThrow, v8::SideEffectType::kHasNoSideEffect);
  Local<FunctionTemplate> set;
  if (setter != nullptr) {
    set = FunctionTemplate::New(isolate, setter, Local<Value>(), signature, 0,
                                v8::ConstructorBehavior::kThrow);
  }
  t->PrototypeTemplate()->SetAccessorProperty(
      OneByteString(isolate, name), get, set, attributes);
}

void AddMethod(Isolate* isolate, Local<Signature> signature,
               Local<FunctionTemplate> t, const char* name,
               v8::FunctionCallback method) {
  Local<FunctionTemplate> fn = FunctionTemplate::New(
      isolate, method, Local<Value>(), signature, 0,
      v8::ConstructorBehavior::kThrow);
  Local<String> key = OneByteString(isolate, name);
  // Gives the function its name as seen from script, for example in stack traces.
  fn->SetClassName(key);
  t->PrototypeTemplate()->Set(key, fn);
}

}  // namespace

void StreamBase::AddMethods(Environment* env, Local<FunctionTemplate> t) {
  AddMethods(env->isolate_data(), t);
}

void StreamBase::AddMethods(IsolateData* isolate_data,
                            Local<FunctionTemplate> t) {
  Isolate* isolate = isolate_data->isolate();
  HandleScope scope(isolate);
  Local<Signature> signature = Signature::New(isolate, t);
  PropertyAttribute read_only =
      static_cast<PropertyAttribute>(ReadOnly | DontDelete | DontEnum);

  AddAccessor(isolate, signature, t, "fd", GetFD, nullptr, read_only);
  AddAccessor(isolate, signature, t, "_externalStream", GetExternal, nullptr,
              read_only);
  AddAccessor(isolate, signature, t, "bytesRead", GetBytesRead, nullptr,
              read_only);
  AddAccessor(isolate, signature, t, "bytesWritten", GetBytesWritten, nullptr,
              read_only);
  AddMethod(isolate, signature, t, "readStart",
            JSMethod<&StreamBase::ReadStartJS>);
  AddMethod(isolate, signature, t, "readStop",
            JSMethod<&StreamBase::ReadStopJS>);
  // Shutdown is overloaded, so the cast selects the version that takes callback arguments.
  AddMethod(isolate, signature, t, "shutdown",
            JSMethod<static_cast<int (StreamBase::*)(
                const FunctionCallbackInfo<Value>&)>(&StreamBase::Shutdown)>);
  AddMethod(isolate, signature, t, "useUserBuffer",
            JSMethod<&StreamBase::UseUserBuffer>);
  AddMethod(isolate, signature, t, "writev", JSMethod<&StreamBase::Writev>);
  AddMethod(isolate, signature, t, "writeBuffer",
            JSMethod<&StreamBase::WriteBuffer>);
  AddMethod(isolate, signature, t, "writeAsciiString",
            JSMethod<&StreamBase::WriteString<ASCII>>);
  AddMethod(isolate, signature, t, "writeUtf8String",
            JSMethod<&StreamBase::WriteString<UTF8>>);
  AddMethod(isolate, signature, t, "writeUcs2String",
            JSMethod<&StreamBase::WriteString<UCS2>>);
  AddMethod(isolate, signature, t, "writeLatin1String",
            JSMethod<&StreamBase::WriteString<LATIN1>>);
  t->PrototypeTemplate()->Set(FIXED_ONE_BYTE_STRING(isolate, "isStreamBase"),
                              v8::True(isolate));
  // Not marked ReadOnly, unlike the accessors above, because onread has a setter.
  AddAccessor(isolate, signature, t, "onread", GetOnRead, SetOnRead,
              static_cast<PropertyAttribute>(DontDelete | DontEnum));
}

// A V8 startup snapshot can refer only to native callbacks whose addresses are registered. This
// list must match AddMethods: a callback added there needs an entry here, including each separate
// instantiation of JSMethod.
void StreamBase::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(GetFD);
  registry->Register(GetExternal);
  registry->Register(GetBytesRead);
  registry->Register(GetBytesWritten);
  registry->Register(JSMethod<&StreamBase::ReadStartJS>);
  registry->Register(JSMethod<&StreamBase::ReadStopJS>);
  registry->Register(
      JSMethod<static_cast<int (StreamBase::*)(
          const FunctionCallbackInfo<Value>&)>(&StreamBase::Shutdown)>);
  registry->Register(JSMethod<&StreamBase::UseUserBuffer>);
  registry->Register(JSMethod<&StreamBase::Writev>);
  registry->Register(JSMethod<&StreamBase::WriteBuffer>);
  registry->Register(JSMethod<&StreamBase::WriteString<ASCII>>);
  registry->Register(JSMethod<&StreamBase::WriteString<UTF8>>);
  registry->Register(JSMethod<&StreamBase::WriteString<UCS2>>);
  registry->Register(JSMethod<&StreamBase::WriteString<LATIN1>>);
  registry->Register(GetOnRead);
  registry->Register(SetOnRead);
}

}  // namespace vorn
