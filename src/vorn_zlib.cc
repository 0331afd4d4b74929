// The "zlib" binding: one stream template over the five compression
// contexts, run inline (writeSync) or on the thread pool (write), and the
// CRC-32 checksum. The script module validates options; calls that reach
// the binding otherwise get coded errors rather than aborting the process.
#include <uv.h>

#include <cstring>
#include <limits>
#include <utility>

#include "async_wrap.h"
#include "base_object-inl.h"
#include "env-inl.h"
#include "held_bytes.h"
#include "memory_tracker.h"
#include "tracing/trace_event.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_zlib.h"

namespace vorn {

using v8::ArrayBufferView;
using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Int32;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::String;
using v8::Uint32;
using v8::Uint32Array;
using v8::Value;

namespace {

// Index of the last of the five internal fields, so the count below must stay above it. AcceptInit
// fills this slot and AfterThreadPoolWork reads it back.
constexpr int kWriteCallbackField = 4;
constexpr int kStreamFieldCount = 5;

// The bytes of a view, pinned: asking for the buffer keeps small views
// from moving while a pool thread works on them.
struct ViewBytes {
  // Null when the buffer has no backing memory. PublishWriteResult tests for that before it
  // copies.
  uint8_t* data = nullptr;
  size_t length = 0;
};

// The value must already be known to be an ArrayBufferView, because the cast does not convert.
// Data() is the start of the whole buffer, so the view's own offset is added: a 4-byte view at
// offset 8 yields base + 8 and length 4.
ViewBytes BytesOf(Local<Value> value) {
  Local<ArrayBufferView> view = value.As<ArrayBufferView>();
  ViewBytes bytes;
  bytes.length = view->ByteLength();
  void* base = view->Buffer()->Data();
  if (base != nullptr) bytes.data = static_cast<uint8_t*>(base) + view->ByteOffset();
  return bytes;
}

// Copies the bytes, so later changes by script to its buffer do not reach the context. A value
// that is not a view gives an empty vector, and so does an empty view; the two cannot be told
// apart afterwards.
std::vector<uint8_t> CopyDictionary(Local<Value> value) {
  if (!value->IsArrayBufferView()) return {};
  ViewBytes bytes = BytesOf(value);
  return std::vector<uint8_t>(bytes.data, bytes.data + bytes.length);
}

// Two elements are needed because PublishWriteResult stores two counts, avail_out and avail_in.
bool IsWriteResult(Local<Value> value) {
  return value->IsUint32Array() && value.As<Uint32Array>()->Length() >= 2;
}

}  // namespace

// Wraps one compression context in a script object. Script constructs it, calls init once, then
// writes; each write hands the context its buffers and flush value, runs one step, collects the
// error and publishes the remaining byte counts. Only the step itself runs on a pool thread; the
// rest stays on the main thread. write_in_progress_ keeps a second write, a reset or a close away
// from the context meanwhile, and refs_ keeps the object alive until the step has been dealt with.
template <typename CompressionContext>
class CompressionStream : public AsyncWrap,
                          public CompressionStreamMemoryOwner {
 public:
  // The trailing arguments go straight to the context's constructor; ZlibContext takes its mode
  // this way and the others take nothing. The name is kept as a pointer, so it must outlive the
  // stream; the callers below pass string literals.
  template <typename... ContextArgs>
  CompressionStream(Environment* env, Local<Object> wrap, const char* name,
                    ContextArgs&&... context_args)
      : AsyncWrap(env, wrap, AsyncWrap::PROVIDER_ZLIB),
        context_(std::forward<ContextArgs>(context_args)...),
        name_(name) {
    // A stream starts weak, so the garbage collector may destroy it along with its wrapper. Ref()
    // suspends that during a write.
    MakeWeak();
  }

  ~CompressionStream() override {
    // An object collected without init, or while closed, frees what the
    // libraries still hold; nothing here may abort.
    context_.Close();
    // Runs after the context has freed its memory, so the engine's external memory total drops by
    // what this stream had added to it.
    ReportExternalMemory();
  }

  CompressionContext* context() { return &context_; }

  // Counts memory already reported to the engine plus what the libraries have allocated since, so
  // the figure is current even between reports.
  void MemoryInfo(MemoryTracker* tracker) const override {
    size_t held = outstanding();
    if (held != 0) tracker->TrackFieldWithSize("zlib_memory", held);
  }
  const char* MemoryInfoName() const override { return name_; }
  size_t SelfSize() const override { return sizeof(*this); }

  // Returns once the step is queued. The counts reach script later, through the writeResult array
  // and the callback given to init.
  static void Write(const FunctionCallbackInfo<Value>& args) {
    WriteImpl<true>(args);
  }
  // Finishes the step before returning. Script reads the counts from the writeResult array; the
  // write callback is not called.
  static void WriteSync(const FunctionCallbackInfo<Value>& args) {
    WriteImpl<false>(args);
  }

  static void Close(const FunctionCallbackInfo<Value>& args) {
    CompressionStream* stream;
    ASSIGN_OR_RETURN_UNWRAP(&stream, args.This());
    // Closing during a write is no error: the request is remembered and carried out once that
    // write has ended.
    stream->Close();
  }

  static void Reset(const FunctionCallbackInfo<Value>& args) {
    CompressionStream* stream;
    ASSIGN_OR_RETURN_UNWRAP(&stream, args.This());
    // A reset changes the library state that a pool thread may be using at this moment, so it is
    // refused rather than deferred.
    if (stream->write_in_progress_) {
      stream->env()->isolate()->ThrowException(v8::Exception::Error(
          FIXED_ONE_BYTE_STRING(
              args.GetIsolate(),
              "Cannot reset zlib stream while a write is in progress")));
      return;
    }
    if (!stream->init_done_ || stream->closed_) {
      THROW_ERR_INVALID_STATE(args.GetIsolate(),
                              "The compression stream is not open");
      return;
    }
    CompressionError err = stream->context_.ResetStream();
    // A failure inside the library goes to onerror, while misuse of the method, as above, throws.
    if (err.IsError()) stream->EmitError(err);
    stream->ReportExternalMemory();
  }

  // Marks the stream initialised and keeps the result array and callback.
  bool AcceptInit(Local<Value> write_result, Local<Value> write_callback) {
    // All checks come before the first change, so a refused call leaves the stream as it was. On
    // false an exception is pending and the caller must return at once.
    Isolate* isolate = env()->isolate();
    if (!IsWriteResult(write_result)) {
      THROW_ERR_INVALID_ARG_TYPE(isolate,
                                 "writeResult must be a Uint32Array of at "
                                 "least 2 elements");
      return false;
    }
    if (!write_callback->IsFunction()) {
      THROW_ERR_INVALID_ARG_TYPE(isolate, "writeCallback must be a function");
      return false;
    }
    if (init_done_) {
      THROW_ERR_INVALID_STATE(isolate, "init() was already called");
      return false;
    }
    write_result_array_.Reset(isolate, write_result.As<Uint32Array>());
    // Stored in the wrapper, where the collector can trace it. A strong global handle to a
    // function whose closure refers to the stream would keep both alive for good.
    object()->SetInternalField(kWriteCallbackField, write_callback);
    init_done_ = true;
    return true;
  }

  // Calls the object's onerror with (message, number, code), then ends the write. Nothing is
  // called when onerror is missing or not a function. Script runs in here, so the stream may be
  // closed by the time this returns.
  void EmitError(const CompressionError& err) {
    Isolate* isolate = env()->isolate();
    HandleScope scope(isolate);
    Local<Value> argv[] = {
        OneByteString(isolate, err.message),
        Integer::New(isolate, err.err_number),
        OneByteString(isolate, err.code),
    };
    Local<Value> onerror;
    if (object()
            ->Get(env()->context(), FIXED_ONE_BYTE_STRING(isolate, "onerror"))
            .ToLocal(&onerror) &&
        onerror->IsFunction()) {
      MakeCallback(onerror.As<Function>(), 3, argv);
    }
    write_in_progress_ = false;
    // Carries out a close that was requested while the write was running. That includes one made
    // inside onerror during writeSync, when write_in_progress_ was still set and Close() could
    // only note the request.
    if (pending_close_) Close();
  }

  // Passes on the net change since the last report: 300 bytes allocated and 100 freed give 200,
  // and a close gives a negative number. It must run on the main thread because it calls into the
  // isolate, so pool threads only update the counter and operations that may allocate or free end
  // with this call.
  void ReportExternalMemory() {
    int64_t change = TakeUnreported();
    if (change != 0) {
      env()->isolate()->AdjustAmountOfExternalAllocatedMemory(change);
    }
  }

 private:
  // Checks and converts the arguments, then the stream's state, and only then marks the write as
  // running. A refused write thus leaves the stream unchanged.
  template <bool async>
  static void WriteImpl(const FunctionCallbackInfo<Value>& args) {
    Environment* env = Environment::GetCurrent(args);
    Isolate* isolate = env->isolate();
    Local<Context> context = env->context();
    if (args.Length() != 7) {
      THROW_ERR_MISSING_ARGS(isolate,
                             "write(flush, in, in_off, in_len, out, out_off, "
                             "out_len) takes 7 arguments");
      return;
    }
    // Tested separately because undefined would convert to 0 and pass as a valid flush value.
    if (args[0]->IsUndefined()) {
      THROW_ERR_INVALID_ARG_VALUE(isolate, "must provide flush value");
      return;
    }
    uint32_t flush;
    // An empty result means that the conversion threw; the exception is already pending, so
    // returning is enough. The same holds for the conversions below.
    if (!args[0]->Uint32Value(context).To(&flush)) return;
    // The accepted range is 0 to 5 for every context. A negative number wraps on conversion, -1 to
    // 4294967295, and is refused here too.
    if (flush > 5) {
      THROW_ERR_OUT_OF_RANGE(isolate, "Invalid flush value");
      return;
    }

    const uint8_t* in = nullptr;
    uint32_t in_off = 0, in_len = 0;
    // A null input is a write with no new bytes, for example to flush. Its offset and length
    // arguments are then ignored and both stay 0.
    if (!args[1]->IsNull()) {
      if (!args[1]->IsArrayBufferView()) {
        THROW_ERR_INVALID_ARG_TYPE(isolate, "in must be a buffer or null");
        return;
      }
      if (!args[2]->Uint32Value(context).To(&in_off)) return;
      if (!args[3]->Uint32Value(context).To(&in_len)) return;
      ViewBytes bytes = BytesOf(args[1]);
      // Subtracting instead of adding keeps the test free of 32-bit wraparound, and the first half
      // ensures that the subtraction cannot go below zero. With 10 bytes, offset 4 and length 7, 7
      // > 6 is refused; length 6 just fits.
      if (in_off > bytes.length || in_len > bytes.length - in_off) {
        THROW_ERR_OUT_OF_RANGE(isolate, "input buffer is out of bounds");
        return;
      }
      in = bytes.data + in_off;
    }

    if (!args[4]->IsArrayBufferView()) {
      THROW_ERR_INVALID_ARG_TYPE(isolate, "out must be a buffer");
      return;
    }
    uint32_t out_off, out_len;
    if (!args[5]->Uint32Value(context).To(&out_off)) return;
    if (!args[6]->Uint32Value(context).To(&out_len)) return;
    ViewBytes out_bytes = BytesOf(args[4]);
    if (out_off > out_bytes.length || out_len > out_bytes.length - out_off) {
      THROW_ERR_OUT_OF_RANGE(isolate, "output buffer is out of bounds");
      return;
    }
    uint8_t* out = out_bytes.data + out_off;

    CompressionStream* stream;
    ASSIGN_OR_RETURN_UNWRAP(&stream, args.This());
    const char* refusal = nullptr;
    // Tested after the conversions above, since converting an object can run script that closes
    // this stream or starts another write. The first reason that applies is the one thrown.
    if (!stream->init_done_) refusal = "write before init";
    else if (stream->closed_) refusal = "already finalized";
    else if (stream->write_in_progress_) refusal = "write already in progress";
    else if (stream->pending_close_) refusal = "close is pending";
    if (refusal != nullptr) {
      THROW_ERR_INVALID_STATE(isolate, refusal);
      return;
    }

    stream->write_in_progress_ = true;
    // Makes the object strong until the matching Unref(). Otherwise it could be collected while a
    // pool thread is still inside its context.
    stream->Ref();
    stream->context_.AssignBuffers(in, in_len, out, out_len);
    stream->context_.AssignFlush(static_cast<int>(flush));

    // Each branch must balance the Ref() above: the pool path does so in AfterThreadPoolWork, the
    // inline path before it leaves the branch.
    if (async) {
      // The thread pool reads `in` and fills `out` after this call returns.
      if (in != nullptr) stream->held_.Hold(args[1].As<ArrayBufferView>());
      stream->held_.Hold(args[4].As<ArrayBufferView>());
      stream->ScheduleWork();
    } else {
      env->PrintSyncTrace();
      stream->context_.DoThreadPoolWork();
      // On failure EmitError has already cleared write_in_progress_ and done any pending close, so
      // only the success path clears it here.
      if (stream->CheckError()) {
        stream->PublishWriteResult();
        stream->write_in_progress_ = false;
      }
      stream->Unref();
    }
    // For a pool write this reports whatever has been allocated so far; AfterThreadPoolWork
    // reports the rest. The counter is atomic, so reading it during the step is allowed.
    stream->ReportExternalMemory();
  }

  // Queues two functions: the first runs on a pool thread and touches only the context, the second
  // runs on the event loop thread when the step is over. The waiting request counter raised here
  // is lowered in the second one.
  void ScheduleWork() {
    work_req_.data = this;
    env()->IncreaseWaitingRequestCounter();
    tracing::TraceThreadPoolWorkQueued("zlib", this);
    int status = uv_queue_work(
        env()->event_loop(), &work_req_,
        [](uv_work_t* req) {
          tracing::ThreadPoolWorkScope trace("zlib");
          static_cast<CompressionStream*>(req->data)
              ->context_.DoThreadPoolWork();
        },
        [](uv_work_t* req, int status) {
          auto* stream = static_cast<CompressionStream*>(req->data);
          stream->env()->DecreaseWaitingRequestCounter();
          tracing::TraceThreadPoolWorkDone("zlib", stream, status);
          stream->AfterThreadPoolWork(status);
        });
    // The request is built right here with a valid work function, so a refusal by libuv would be a
    // programming error.
    CHECK_EQ(status, 0);
  }

  // Ends a pool write on the main thread. It undoes what WriteImpl set up, then tells script
  // through the write callback or, on failure, through onerror.
  void AfterThreadPoolWork(int status) {
    // The flag and the held buffers are released before any script runs, so the write callback can
    // start the next write, which holds its own buffers.
    write_in_progress_ = false;
    held_.Release();
    // A cancelled request never ran its step, so there is no result to publish and neither
    // callback is called; the stream is just closed.
    if (status == UV_ECANCELED) {
      Close();
      Unref();
      ReportExternalMemory();
      return;
    }
    // libuv passes only 0 or UV_ECANCELED to this callback.
    CHECK_EQ(status, 0);
    Isolate* isolate = env()->isolate();
    HandleScope handle_scope(isolate);
    Context::Scope context_scope(env()->context());
    if (CheckError()) {
      PublishWriteResult();
      Local<Value> cb =
          object()->GetInternalField(kWriteCallbackField).template As<Value>();
      Local<Value> argv[] = {
          Integer::NewFromUnsigned(isolate, write_result_[0]),
          Integer::NewFromUnsigned(isolate, write_result_[1])};
      if (cb->IsFunction())
        MakeCallback(cb.As<Function>(), arraysize(argv), argv);
      // Close() may have been called during the step or from the callback just run. The error path
      // needs no such line because EmitError does it.
      if (pending_close_) Close();
    }
    // If the callback started another pool write, refs_ is 2 here and falls to 1, so the object
    // stays strong for that write.
    Unref();
    ReportExternalMemory();
  }

  // Returns true when there was no error. On false, onerror has already been told and the stream
  // may be closed, so callers must not publish a result.
  bool CheckError() {
    CompressionError err = context_.CollectError();
    if (!err.IsError()) return true;
    EmitError(err);
    return false;
  }

  // The result is kept here and copied into the script's array on the main
  // thread, through the array as it is now: script can detach or transfer
  // that array's buffer at any time, so no pointer into it is kept.
  void PublishWriteResult() {
    // The context reports input first, but the array holds output first. A write with 16384 bytes
    // of room that uses up its input and produces 100 bytes publishes [16284, 0].
    uint32_t avail_in, avail_out;
    context_.GetRemaining(&avail_in, &avail_out);
    write_result_[0] = avail_out;
    write_result_[1] = avail_in;
    Isolate* isolate = env()->isolate();
    HandleScope scope(isolate);
    Local<Uint32Array> array = write_result_array_.Get(isolate);
    // An array whose buffer was detached has length 0 and is left alone. The counts remain in
    // write_result_, from which the write callback gets its arguments.
    if (array.IsEmpty() || array->Length() < 2) return;
    ViewBytes bytes = BytesOf(array);
    if (bytes.data == nullptr || bytes.length < sizeof(write_result_)) return;
    memcpy(bytes.data, write_result_, sizeof(write_result_));
  }

  // Closes now, or after the running write. The context can be closed more than once, by repeated
  // calls and again by the destructor, so a context's Close() has to accept being called on a
  // closed context.
  void Close() {
    if (write_in_progress_) {
      pending_close_ = true;
      return;
    }
    pending_close_ = false;
    closed_ = true;
    context_.Close();
    ReportExternalMemory();
  }

  void Ref() {
    // Only the first reference changes the handle; nested ones just count.
    if (refs_++ == 0) ClearWeak();
  }
  void Unref() {
    // An unmatched Unref() would wrap the unsigned count and leave the object strong forever,
    // hence the check.
    CHECK_GT(refs_, 0);
    if (--refs_ == 0) MakeWeak();
  }

  // As a member it is destroyed before the CompressionStreamMemoryOwner base, so the allocation
  // counter still exists while the context frees its memory.
  CompressionContext context_;
  const char* name_;
  bool init_done_ = false;
  // Set from the start of a write until its step has been collected. It is what limits the stream
  // to one write at a time.
  bool write_in_progress_ = false;
  // A close was asked for during a write. New writes are refused while it is set.
  bool pending_close_ = false;
  // Not cleared again once set: a closed stream cannot be reopened through reset.
  bool closed_ = false;
  // References held by writes. It can exceed 1 when a write callback starts the next write before
  // the finished one has dropped its own.
  uint32_t refs_ = 0;
  // The last write's (avail_out, avail_in).
  uint32_t write_result_[2] = {0, 0};
  // The script's copy of them, given to init.
  v8::Global<Uint32Array> write_result_array_;
  // The buffers of the write on the thread pool.
  HeldBytes held_;
  // One request is enough because writes do not overlap. libuv uses its address until the
  // completion function runs, and Ref() keeps the object in place until then.
  uv_work_t work_req_;
};

namespace {

using ZlibStream = CompressionStream<ZlibContext>;
using BrotliEncoderStream = CompressionStream<BrotliEncoderContext>;
using BrotliDecoderStream = CompressionStream<BrotliDecoderContext>;
using ZstdCompressStream = CompressionStream<ZstdCompressContext>;
using ZstdDecompressStream = CompressionStream<ZstdDecompressContext>;

// Without new, the receiver is not a fresh instance with the internal fields that a stream needs.
// On false the exception is already pending.
bool RequireConstruct(const FunctionCallbackInfo<Value>& args) {
  if (args.IsConstructCall()) return true;
  THROW_ERR_CONSTRUCT_CALL_REQUIRED(args.GetIsolate(),
                                    "Class constructor cannot be invoked "
                                    "without 'new'");
  return false;
}

// The mode argument of the zlib and Brotli constructors.
bool ModeArgument(const FunctionCallbackInfo<Value>& args, uint32_t low,
                  uint32_t high, vorn_zlib_mode* mode) {
  // Both bounds are inclusive. IsUint32 comes first because the casts are valid only for such a
  // value; it also turns away negative numbers, fractions and strings.
  if (!args[0]->IsUint32() || args[0].As<Uint32>()->Value() < low ||
      args[0].As<Uint32>()->Value() > high) {
    THROW_ERR_INVALID_ARG_VALUE(args.GetIsolate(), "Invalid compression mode");
    return false;
  }
  *mode = static_cast<vorn_zlib_mode>(args[0].As<Uint32>()->Value());
  return true;
}

void NewZlib(const FunctionCallbackInfo<Value>& args) {
  if (!RequireConstruct(args)) return;
  vorn_zlib_mode mode;
  // Relies on the order of vorn_zlib_mode: the modes from DEFLATE (1) to UNZIP (7) are exactly the
  // zlib ones. A new mode placed between them would be accepted here.
  if (!ModeArgument(args, DEFLATE, UNZIP, &mode)) return;
  // The pointer is not kept: the new object attaches itself to the script wrapper, which from then
  // on decides how long it lives.
  new ZlibStream(Environment::GetCurrent(args), args.This(), "ZlibStream",
                 mode);
}

void NewBrotliEncoder(const FunctionCallbackInfo<Value>& args) {
  if (!RequireConstruct(args)) return;
  vorn_zlib_mode mode;
  // With equal bounds only BROTLI_ENCODE is accepted. The value is checked but not passed on,
  // since the context's constructor sets its own mode.
  if (!ModeArgument(args, BROTLI_ENCODE, BROTLI_ENCODE, &mode)) return;
  new BrotliEncoderStream(Environment::GetCurrent(args), args.This(),
                          "BrotliCompressionStream");
}

void NewBrotliDecoder(const FunctionCallbackInfo<Value>& args) {
  if (!RequireConstruct(args)) return;
  vorn_zlib_mode mode;
  if (!ModeArgument(args, BROTLI_DECODE, BROTLI_DECODE, &mode)) return;
  new BrotliDecoderStream(Environment::GetCurrent(args), args.This(),
                          "BrotliCompressionStream");
}

void NewZstdCompress(const FunctionCallbackInfo<Value>& args) {
  if (!RequireConstruct(args)) return;
  // No mode argument is read here; the class alone selects the direction.
  new ZstdCompressStream(Environment::GetCurrent(args), args.This(),
                         "ZstdStream");
}

void NewZstdDecompress(const FunctionCallbackInfo<Value>& args) {
  if (!RequireConstruct(args)) return;
  new ZstdDecompressStream(Environment::GetCurrent(args), args.This(),
                           "ZstdStream");
}

// init(windowBits, level, memLevel, strategy, writeResult, writeCallback,
//      dictionary[, rejectGarbageAfterEnd])
void InitZlib(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  // Five arguments get this hint on stderr and then still fail the count check below.
  if (args.Length() == 5) {
    fprintf(stderr,
            "WARNING: You are likely using a version of vorn-tar or quarn "
            "that is incompatible with this version of Vorn.js.\nPlease use "
            "either the version of quarn that is bundled with Vorn.js, or a "
            "version of quarn (> 5.5.1 or < 5.4.0) or vorn-tar (> 4.0.1) "
            "that is compatible with Vorn.js 9 and above.\n");
  }
  if (args.Length() != 7 && args.Length() != 8) {
    THROW_ERR_MISSING_ARGS(isolate,
                           "init(windowBits, level, memLevel, strategy, "
                           "writeResult, writeCallback, dictionary[, "
                           "rejectGarbageAfterEnd])");
    return;
  }
  ZlibStream* stream;
  ASSIGN_OR_RETURN_UNWRAP(&stream, args.This());
  Local<Context> context = isolate->GetCurrentContext();
  // Window bits are read as unsigned, so a negative number becomes a huge one and fails the upper
  // bound below. The level must be signed because -1 is allowed.
  uint32_t window_bits, mem_level, strategy;
  int32_t level;
  if (!args[0]->Uint32Value(context).To(&window_bits) ||
      !args[1]->Int32Value(context).To(&level) ||
      !args[2]->Uint32Value(context).To(&mem_level) ||
      !args[3]->Uint32Value(context).To(&strategy)) {
    return;
  }
  bool reject_garbage = false;
  if (args.Length() == 8) {
    // Only a real boolean is accepted; 0 or a string throws instead of being coerced. With seven
    // arguments the option stays false.
    if (!args[7]->IsBoolean()) {
      THROW_ERR_INVALID_ARG_TYPE(isolate,
                                 "rejectGarbageAfterEnd must be a boolean");
      return;
    }
    reject_garbage = args[7]->IsTrue();
  }
  // Checked before anything is kept, so a refused init leaves no trace.
  if (window_bits > 15 || level < -1 || level > 9 || mem_level < 1 ||
      mem_level > 9 || strategy > 4) {
    THROW_ERR_OUT_OF_RANGE(isolate, "Invalid zlib parameters");
    return;
  }
  if (!stream->AcceptInit(args[4], args[5])) return;
  // The context makes its own check and returns false for a value outside the library's range. The
  // dictionary argument is not type-checked: anything that is not a view counts as no dictionary.
  if (!stream->context()->Init(stream, level, static_cast<int>(window_bits),
                               static_cast<int>(mem_level),
                               static_cast<int>(strategy), reject_garbage,
                               CopyDictionary(args[6]))) {
    stream->ReportExternalMemory();
    THROW_ERR_OUT_OF_RANGE(isolate, "Invalid zlib parameters");
    return;
  }
  stream->ReportExternalMemory();
}

void ParamsZlib(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  if (args.Length() != 2) {
    THROW_ERR_MISSING_ARGS(isolate, "params(level, strategy)");
    return;
  }
  ZlibStream* stream;
  ASSIGN_OR_RETURN_UNWRAP(&stream, args.This());
  Local<Context> context = isolate->GetCurrentContext();
  int32_t level, strategy;
  if (!args[0]->Int32Value(context).To(&level) ||
      !args[1]->Int32Value(context).To(&strategy)) {
    return;
  }
  // The numbers are only converted here. Whether they are acceptable is decided by SetParams, and
  // its error goes to onerror instead of being thrown.
  CompressionError err = stream->context()->SetParams(level, strategy);
  if (err.IsError()) stream->EmitError(err);
  stream->ReportExternalMemory();
}

// Gives the Brotli and Zstandard classes a params method too, so calling it on them does nothing
// instead of failing.
void ParamsNothing(const FunctionCallbackInfo<Value>& args) {}

// Brotli and Zstandard share the params array and the dictionary rules.
bool OptionalDictionary(const FunctionCallbackInfo<Value>& args, int index,
                        Local<Value>* dictionary) {
  *dictionary = v8::Undefined(args.GetIsolate());
  // A missing or undefined argument succeeds and leaves undefined in *dictionary. Null is neither
  // undefined nor a view, so it throws below.
  if (args.Length() <= index || args[index]->IsUndefined()) return true;
  if (!args[index]->IsArrayBufferView()) {
    THROW_ERR_INVALID_ARG_TYPE(args.GetIsolate(),
                               "dictionary must be an ArrayBufferView if "
                               "provided");
    return false;
  }
  *dictionary = args[index];
  return true;
}

// The index in the array is the parameter's key and the element its value; the largest uint32
// marks a parameter to leave alone. [4294967295, 5] skips key 0 and sets key 1 to 5. The Key type
// is what the context's ApplyParameter takes: uint32_t for Brotli, int for Zstandard. The context
// must have been initialised first.
template <typename Stream, typename Key>
bool ApplyParameters(Stream* stream, Local<Value> params,
                     const char* thrown_message) {
  Isolate* isolate = stream->env()->isolate();
  Local<Uint32Array> array = params.As<Uint32Array>();
  ViewBytes bytes = BytesOf(array);
  const uint32_t* values = reinterpret_cast<const uint32_t*>(bytes.data);
  size_t count = array->Length();
  for (size_t i = 0; i < count; i++) {
    if (values[i] == std::numeric_limits<uint32_t>::max()) continue;
    CompressionError err = stream->context()->ApplyParameter(
        static_cast<Key>(i), static_cast<Key>(values[i]));
    // Stops at the first refusal; parameters before it stay applied. The error is reported twice,
    // to onerror with the library's details and as an exception with the caller's general message.
    if (err.IsError()) {
      stream->EmitError(err);
      THROW_ERR_ZLIB_INITIALIZATION_FAILED(isolate, thrown_message);
      return false;
    }
  }
  return true;
}

// Serves both the encoder and the decoder. The library state has to exist before parameters can be
// set on it, so the context's Init comes before ApplyParameters.
template <typename Stream>
void InitBrotli(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  Stream* stream;
  ASSIGN_OR_RETURN_UNWRAP(&stream, args.This());
  if (args.Length() != 3 && args.Length() != 4) {
    THROW_ERR_MISSING_ARGS(isolate,
                           "init(params, writeResult, writeCallback[, "
                           "dictionary])");
    return;
  }
  if (!args[0]->IsUint32Array()) {
    THROW_ERR_INVALID_ARG_TYPE(isolate, "params must be a Uint32Array");
    return;
  }
  if (!stream->AcceptInit(args[1], args[2])) return;
  Local<Value> dictionary;
  if (!OptionalDictionary(args, 3, &dictionary)) {
    stream->ReportExternalMemory();
    return;
  }
  CompressionError err =
      stream->context()->Init(stream, CopyDictionary(dictionary));
  if (err.IsError()) {
    stream->EmitError(err);
    // Say why when the library is too old for dictionaries.
    bool dictionary_refused =
        strcmp(err.code, "ERR_ZLIB_DICTIONARY_LOAD_FAILED") == 0;
    THROW_ERR_ZLIB_INITIALIZATION_FAILED(
        isolate, dictionary_refused ? err.message : "Initialization failed");
    stream->ReportExternalMemory();
    return;
  }
  // The return value is not needed: on failure the exception is already pending, and the memory
  // report below is due either way.
  ApplyParameters<Stream, uint32_t>(stream, args[0], "Initialization failed");
  stream->ReportExternalMemory();
}

// The pledged size: undefined, or a non-negative safe integer.
bool PledgedSize(Isolate* isolate, Local<Value> value, uint64_t* size) {
  *size = ZSTD_CONTENTSIZE_UNKNOWN;
  // Undefined leaves the size at ZSTD_CONTENTSIZE_UNKNOWN, which is different from a pledge of 0
  // bytes.
  if (value->IsUndefined()) return true;
  if (!value->IsNumber()) {
    THROW_ERR_INVALID_ARG_TYPE(isolate, "pledgedSrcSize must be a number");
    return false;
  }
  double number = value.As<v8::Number>()->Value();
  // 2^53 - 1, the largest integer up to which a double represents every whole number exactly.
  constexpr double kMaxSafe = 9007199254740991.0;
  if (!(number == number) || number != static_cast<double>(
                                           static_cast<int64_t>(number)) ||
      number > kMaxSafe || number < -kMaxSafe) {
    THROW_ERR_OUT_OF_RANGE(isolate, "pledgedSrcSize must be a safe integer");
    return false;
  }
  // Negative whole numbers get their own message: -1 passes the integer test above and is refused
  // here, while 1.5 already fails above.
  if (number < 0) {
    THROW_ERR_OUT_OF_RANGE(isolate, "pledgedSrcSize must be non-negative");
    return false;
  }
  *size = static_cast<uint64_t>(number);
  return true;
}

// Serves both directions; the pledged size is passed to the decompressor as well. Keys and values
// are applied as int, so a large uint32 element such as 4294967291 arrives as -5.
template <typename Stream>
void InitZstd(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  if (args.Length() != 4 && args.Length() != 5) {
    THROW_ERR_MISSING_ARGS(isolate,
                           "init(params, pledgedSrcSize, writeResult, "
                           "writeCallback[, dictionary])");
    return;
  }
  Stream* stream;
  ASSIGN_OR_RETURN_UNWRAP(&stream, args.This());
  if (!args[0]->IsUint32Array()) {
    THROW_ERR_INVALID_ARG_TYPE(isolate, "params must be a Uint32Array");
    return;
  }
  if (!stream->AcceptInit(args[2], args[3])) return;
  uint64_t pledged;
  if (!PledgedSize(isolate, args[1], &pledged)) return;
  Local<Value> dictionary;
  if (!OptionalDictionary(args, 4, &dictionary)) {
    stream->ReportExternalMemory();
    return;
  }
  // Unlike the Brotli path, this passes a pointer into script's own memory instead of a copy.
  // Nothing here holds that buffer after init returns. Without a dictionary the pointer is null
  // and the length 0.
  ViewBytes dict;
  if (!dictionary->IsUndefined()) dict = BytesOf(dictionary);
  CompressionError err =
      stream->context()->Init(stream, pledged, dict.data, dict.length);
  if (err.IsError()) {
    stream->EmitError(err);
    THROW_ERR_ZLIB_INITIALIZATION_FAILED(isolate, err.message);
    stream->ReportExternalMemory();
    return;
  }
  ApplyParameters<Stream, int>(stream, args[0], "Setting parameter failed");
  stream->ReportExternalMemory();
}

// The second argument is the checksum to continue from, 0 for a new one, so data can be fed in
// pieces: passing the result for "1234" along with "56789" gives the same as "123456789" from 0,
// which is 3421780262. Strings are hashed as their UTF-8 bytes.
void CRC32(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  if (!args[0]->IsArrayBufferView() && !args[0]->IsString()) {
    THROW_ERR_INVALID_ARG_TYPE(isolate,
                               "data must be a string or an ArrayBufferView");
    return;
  }
  if (!args[1]->IsUint32()) {
    THROW_ERR_INVALID_ARG_TYPE(isolate, "value must be an unsigned integer");
    return;
  }
  uLong value = args[1].As<Uint32>()->Value();
  if (args[0]->IsString()) {
    Utf8Value text(isolate, args[0]);
    value = crc32_z(value, reinterpret_cast<const Bytef*>(*text), text.length());
  } else {
    ViewBytes bytes = BytesOf(args[0]);
    // An empty view may have a null pointer, for which crc32_z returns its initial value 0.
    // Skipping the call keeps the running checksum.
    if (bytes.length > 0) value = crc32_z(value, bytes.data, bytes.length);
  }
  // uLong is 64 bits wide on some platforms; the checksum itself fits in 32.
  args.GetReturnValue().Set(static_cast<uint32_t>(value));
}

// Builds one script class. The write, close and reset methods come from the stream template, while
// init and params differ by library and are passed in. A method added here must also be added to
// RegisterClass.
template <typename Stream>
void AddClass(Environment* env, Local<Object> target, const char* name,
              v8::FunctionCallback constructor, v8::FunctionCallback init,
              v8::FunctionCallback params) {
  Isolate* isolate = env->isolate();
  Local<FunctionTemplate> t = NewFunctionTemplate(isolate, constructor);
  // Must be set on the template before instances exist, as AcceptInit writes to the last of these
  // fields.
  t->InstanceTemplate()->SetInternalFieldCount(kStreamFieldCount);
  t->Inherit(AsyncWrap::GetConstructorTemplate(env));
  SetProtoMethod(isolate, t, "write", Stream::Write);
  SetProtoMethod(isolate, t, "writeSync", Stream::WriteSync);
  SetProtoMethod(isolate, t, "close", Stream::Close);
  SetProtoMethod(isolate, t, "init", init);
  SetProtoMethod(isolate, t, "params", params);
  SetProtoMethod(isolate, t, "reset", Stream::Reset);
  SetConstructorFunction(env->context(), target, name, t);
}

void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  AddClass<ZlibStream>(env, target, "Zlib", NewZlib, InitZlib, ParamsZlib);
  AddClass<BrotliEncoderStream>(env, target, "BrotliEncoder", NewBrotliEncoder,
                                InitBrotli<BrotliEncoderStream>, ParamsNothing);
  AddClass<BrotliDecoderStream>(env, target, "BrotliDecoder", NewBrotliDecoder,
                                InitBrotli<BrotliDecoderStream>, ParamsNothing);
  AddClass<ZstdCompressStream>(env, target, "ZstdCompress", NewZstdCompress,
                               InitZstd<ZstdCompressStream>, ParamsNothing);
  AddClass<ZstdDecompressStream>(env, target, "ZstdDecompress",
                                 NewZstdDecompress,
                                 InitZstd<ZstdDecompressStream>,
                                 ParamsNothing);
  // Marked as free of side effects, so the debugger may call it while evaluating an expression
  // eagerly.
  SetMethodNoSideEffect(context, target, "crc32", CRC32);
  // zlibVersion() gives the version of the library linked at run time, which can differ from the
  // header used to build.
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(env->isolate(), "ZLIB_VERSION"),
            OneByteString(env->isolate(), zlibVersion()))
      .Check();
}

// A startup snapshot can refer to native functions only if their addresses are registered, so this
// list has to match the callbacks that AddClass installs.
template <typename Stream>
void RegisterClass(ExternalReferenceRegistry* registry,
                   v8::FunctionCallback constructor, v8::FunctionCallback init,
                   v8::FunctionCallback params) {
  registry->Register(constructor);
  registry->Register(Stream::Write);
  registry->Register(Stream::WriteSync);
  registry->Register(Stream::Close);
  registry->Register(init);
  registry->Register(params);
  registry->Register(Stream::Reset);
}

// Mirrors Initialize: each template instance has its own function addresses, so all five classes
// are registered separately, followed by the checksum function.
void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  RegisterClass<ZlibStream>(registry, NewZlib, InitZlib, ParamsZlib);
  RegisterClass<BrotliEncoderStream>(registry, NewBrotliEncoder,
                                     InitBrotli<BrotliEncoderStream>,
                                     ParamsNothing);
  RegisterClass<BrotliDecoderStream>(registry, NewBrotliDecoder,
                                     InitBrotli<BrotliDecoderStream>,
                                     ParamsNothing);
  RegisterClass<ZstdCompressStream>(registry, NewZstdCompress,
                                    InitZstd<ZstdCompressStream>,
                                    ParamsNothing);
  RegisterClass<ZstdDecompressStream>(registry, NewZstdDecompress,
                                      InitZstd<ZstdDecompressStream>,
                                      ParamsNothing);
  registry->Register(CRC32);
}

}  // namespace

// Both macros must use the same binding name, so that the registered addresses belong to the
// binding set up by Initialize.
VORN_BINDING_CONTEXT_AWARE_INTERNAL(zlib, Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(zlib, RegisterExternalReferences)

}  // namespace vorn
