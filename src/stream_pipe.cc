// Moves data from one stream into another without handing chunks to
// scripts: a listener on the source writes each read to the sink, and a
// listener on the sink asks for the next chunk once a write completes. A
// chunk is read only when the sink is ready for it. Writes that script
// makes on the sink meanwhile complete through the sink's own listeners.
#include <algorithm>
#include <vector>

#include "async_wrap.h"
#include "base_object-inl.h"
#include "env-inl.h"
#include "file_stream.h"
#include "stream_base.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_internals.h"

namespace vorn {

using v8::BackingStore;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::Value;

namespace {

// The most one read of the source may give: as large as the slab reads of
// script streams, so a fast pair moves few, large chunks.
constexpr size_t kChunkSize = 262144;

// Options of `new StreamPipe(source, sink, flags)`, one bit each; script
// reads the same names from the binding's "constants".
#define STREAM_PIPE_FLAGS(V)                                         \
  /* At the source's end, leave the sink open: its owner ends it. */ \
  V(kLeaveSinkOpen, 1 << 0)

enum StreamPipeFlags : uint32_t {
#define V(name, value) name = value,
  STREAM_PIPE_FLAGS(V)
#undef V
};

class StreamPipe : public AsyncWrap {
 public:
  static StreamPipe* New(StreamBase* source, StreamBase* sink,
                         Local<Object> obj, uint32_t flags = 0);
  ~StreamPipe() override;

  void Unpipe(bool is_in_deletion = false);

  static void NewJS(const FunctionCallbackInfo<Value>& args);
  static void Start(const FunctionCallbackInfo<Value>& args);
  static void UnpipeJS(const FunctionCallbackInfo<Value>& args);
  static void IsClosed(const FunctionCallbackInfo<Value>& args);
  static void PendingWrites(const FunctionCallbackInfo<Value>& args);

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "StreamPipe"; }
  size_t SelfSize() const override { return sizeof(*this); }

 private:
  StreamPipe(StreamBase* source, StreamBase* sink, Local<Object> obj,
             uint32_t flags);

  StreamBase* source();
  StreamBase* sink();

  void ShutdownSink();
  void ProcessData(size_t nread, std::unique_ptr<BackingStore> bs);
  // The completion of one of the pipe's own writes (`w` is none for a
  // write that completed at once).
  void AfterOwnWrite(WriteWrap* w, int status);

  const uint32_t flags_;
  // The pipe's writes still pending on the sink; any other completion the
  // sink reports is a write of script's and goes down the sink's chain.
  std::vector<WriteWrap*> own_writes_;
  // The status of the first of the pipe's writes that failed, returned by
  // unpipe() and told to "onunpipe" or "oncomplete".
  int write_error_ = 0;
  // Holds the pipe while a write of its own is pending: script may have
  // dropped the pipe once it stopped, and only this pipe can tell the sink's
  // owner that its last write ended ("oncomplete").
  BaseObjectPtr<StreamPipe> keep_while_writing_;
  uint32_t pending_writes_ = 0;
  bool is_reading_ = false;
  bool is_eof_ = false;
  bool is_closed_ = true;
  bool sink_destroyed_ = false;
  bool source_destroyed_ = false;
  bool uses_wants_write_ = false;
  size_t wanted_data_ = 0;

  class ReadableListener : public StreamListener {
   public:
    explicit ReadableListener(StreamPipe* pipe) : pipe_(pipe) {}
    StreamPipe* const pipe_;
    uv_buf_t OnStreamAlloc(size_t suggested_size) override;
    void OnStreamRead(ssize_t nread, const uv_buf_t& buf) override;
    void OnStreamDestroy() override;
  };

  class WritableListener : public StreamListener {
   public:
    explicit WritableListener(StreamPipe* pipe) : pipe_(pipe) {}
    StreamPipe* const pipe_;
    uv_buf_t OnStreamAlloc(size_t suggested_size) override;
    void OnStreamRead(ssize_t nread, const uv_buf_t& buf) override;
    void OnStreamAfterWrite(WriteWrap* w, int status) override;
    void OnStreamAfterShutdown(ShutdownWrap* w, int status) override;
    void OnStreamWantsWrite(size_t suggested_size) override;
    void OnStreamDestroy() override;
  };

  ReadableListener readable_listener_{this};
  WritableListener writable_listener_{this};
};

StreamPipe::StreamPipe(StreamBase* source, StreamBase* sink, Local<Object> obj,
                       uint32_t flags)
    : AsyncWrap(source->stream_env(), obj, PROVIDER_STREAMPIPE), flags_(flags) {
  MakeWeak();
  CHECK_NOT_NULL(sink);
  CHECK_NOT_NULL(source);
  source->PushStreamListener(&readable_listener_);
  sink->PushStreamListener(&writable_listener_);
  uses_wants_write_ = sink->HasWantsWrite();
}

StreamPipe::~StreamPipe() { Unpipe(true); }

StreamBase* StreamPipe::source() {
  return static_cast<StreamBase*>(readable_listener_.stream());
}

StreamBase* StreamPipe::sink() {
  return static_cast<StreamBase*>(writable_listener_.stream());
}

void StreamPipe::ShutdownSink() {
  if ((flags_ & kLeaveSinkOpen) == 0 && sink() != nullptr) sink()->Shutdown();
}

void StreamPipe::Unpipe(bool is_in_deletion) {
  if (is_closed_) return;
  if (!source_destroyed_ && source() != nullptr) source()->ReadStop();
  is_closed_ = true;
  is_reading_ = false;
  if (source() != nullptr) source()->RemoveStreamListener(&readable_listener_);
  if (pending_writes_ == 0 && sink() != nullptr)
    sink()->RemoveStreamListener(&writable_listener_);
  if (is_in_deletion) return;

  // Unpipe may run during garbage collection or a destructor, where
  // scripts cannot run: tell the script side from an immediate.
  BaseObjectPtr<StreamPipe> strong_ref{this};
  const int write_error = write_error_;
  env()->SetImmediate([strong_ref, write_error](Environment* env) {
    HandleScope handle_scope(env->isolate());
    Context::Scope context_scope(env->context());
    Local<Object> object = strong_ref->object();
    Local<Value> onunpipe;
    if (!object->Get(env->context(), env->isolate_data()->onunpipe_string())
             .ToLocal(&onunpipe))
      return;
    Local<Value> status = v8::Integer::New(env->isolate(), write_error);
    if (onunpipe->IsFunction() &&
        strong_ref->MakeCallback(onunpipe.As<v8::Function>(), 1, &status)
            .IsEmpty()) {
      return;
    }
    Local<Value> source_v;
    Local<Value> sink_v;
    if (!object->Get(env->context(), env->isolate_data()->source_string())
             .ToLocal(&source_v) ||
        !object->Get(env->context(), env->isolate_data()->sink_string())
             .ToLocal(&sink_v) ||
        !source_v->IsObject() || !sink_v->IsObject()) {
      return;
    }
    Local<Value> null = v8::Null(env->isolate());
    if (object->Set(env->context(), env->isolate_data()->source_string(), null)
            .IsNothing() ||
        object->Set(env->context(), env->isolate_data()->sink_string(), null)
            .IsNothing() ||
        source_v.As<Object>()
            ->Set(env->context(), env->isolate_data()->pipe_target_string(),
                  null)
            .IsNothing() ||
        sink_v.As<Object>()
            ->Set(env->context(), env->isolate_data()->pipe_source_string(),
                  null)
            .IsNothing()) {
      return;
    }
  });
}

uv_buf_t StreamPipe::ReadableListener::OnStreamAlloc(size_t suggested_size) {
  StreamPipe* pipe = pipe_;
  size_t size = std::min(suggested_size, pipe->wanted_data_);
  CHECK_GT(size, 0);
  return pipe->env()->allocate_managed_buffer(size);
}

void StreamPipe::ReadableListener::OnStreamRead(ssize_t nread,
                                                const uv_buf_t& buf_) {
  StreamPipe* pipe = pipe_;
  std::unique_ptr<BackingStore> bs = pipe->env()->release_managed_buffer(buf_);
  if (nread < 0) {
    // End of stream or an error: the source's own script side learns of
    // it; the sink is shut down once no write is pending.
    pipe->is_eof_ = true;
    StreamResource* prev_stream = stream();
    prev_stream->ReadStop();
    CHECK_NOT_NULL(previous_listener_);
    previous_listener_->OnStreamRead(nread, uv_buf_init(nullptr, 0));
    if (pipe->pending_writes_ == 0) {
      pipe->ShutdownSink();
      pipe->Unpipe();
    }
    return;
  }
  if (nread == 0) return;
  pipe->ProcessData(nread, std::move(bs));
}

void StreamPipe::ProcessData(size_t nread, std::unique_ptr<BackingStore> bs) {
  CHECK(uses_wants_write_ || pending_writes_ == 0);
  uv_buf_t buffer = uv_buf_init(static_cast<char*>(bs->Data()),
                                static_cast<unsigned int>(nread));
  StreamWriteResult res = sink()->Write(&buffer, 1);
  pending_writes_++;
  if (!res.async) {
    AfterOwnWrite(nullptr, res.err);
  } else {
    is_reading_ = false;
    if (own_writes_.empty()) keep_while_writing_.reset(this);
    own_writes_.push_back(res.wrap);
    res.wrap->SetBackingStore(std::move(bs));
    if (source() != nullptr) source()->ReadStop();
  }
}

void StreamPipe::ReadableListener::OnStreamDestroy() {
  StreamPipe* pipe = pipe_;
  pipe->source_destroyed_ = true;
  if (!pipe->is_eof_) {
    // The source went away before its end: take it as a broken pipe and
    // finish the sink once no write is pending. The source itself can no
    // longer be stopped or told.
    pipe->is_eof_ = true;
    if (pipe->pending_writes_ == 0) {
      pipe->ShutdownSink();
      pipe->Unpipe();
    }
  }
  if (stream() != nullptr) stream()->RemoveStreamListener(this);
}

uv_buf_t StreamPipe::WritableListener::OnStreamAlloc(size_t suggested_size) {
  CHECK_NOT_NULL(previous_listener_);
  return previous_listener_->OnStreamAlloc(suggested_size);
}

void StreamPipe::WritableListener::OnStreamRead(ssize_t nread,
                                                const uv_buf_t& buf) {
  CHECK_NOT_NULL(previous_listener_);
  return previous_listener_->OnStreamRead(nread, buf);
}

void StreamPipe::WritableListener::OnStreamAfterWrite(WriteWrap* w,
                                                      int status) {
  StreamPipe* pipe = pipe_;
  auto own = std::find(pipe->own_writes_.begin(), pipe->own_writes_.end(), w);
  if (own == pipe->own_writes_.end()) {
    // A write of script's on the sink: its own listener reports it.
    CHECK_NOT_NULL(previous_listener_);
    previous_listener_->OnStreamAfterWrite(w, status);
    return;
  }
  pipe->own_writes_.erase(own);
  // Released when this returns: "oncomplete" may be the last to use it.
  BaseObjectPtr<StreamPipe> keep;
  if (pipe->own_writes_.empty()) keep = std::move(pipe->keep_while_writing_);
  pipe->AfterOwnWrite(w, status);
}

void StreamPipe::AfterOwnWrite(WriteWrap* w, int status) {
  StreamPipe* pipe = this;
  WritableListener* listener = &writable_listener_;
  pipe->pending_writes_--;
  if (status != 0 && pipe->write_error_ == 0) pipe->write_error_ = status;
  if (pipe->is_closed_) {
    if (pipe->pending_writes_ == 0) {
      Environment* env = pipe->env();
      HandleScope handle_scope(env->isolate());
      Context::Scope context_scope(env->context());
      if (listener->stream() != nullptr)
        listener->stream()->RemoveStreamListener(listener);
      Local<Value> argv = v8::Integer::New(env->isolate(), pipe->write_error_);
      if (pipe->MakeCallback(env->isolate_data()->oncomplete_string(), 1, &argv)
              .IsEmpty())
        return;
    }
    return;
  }

  if (status != 0) {
    // No script request waits for this write: the script side learns of
    // the failure from unpipe() or "onunpipe", even after the source's end.
    pipe->Unpipe();
    return;
  }

  if (pipe->is_eof_) {
    HandleScope handle_scope(pipe->env()->isolate());
    InternalCallbackScope callback_scope(
        pipe, InternalCallbackScope::kSkipQueueDrain);
    pipe->ShutdownSink();
    pipe->Unpipe();
    return;
  }

  if (!pipe->uses_wants_write_) listener->OnStreamWantsWrite(kChunkSize);
}

void StreamPipe::WritableListener::OnStreamAfterShutdown(ShutdownWrap* w,
                                                         int status) {
  StreamPipe* pipe = pipe_;
  CHECK_NOT_NULL(previous_listener_);
  StreamListener* prev = previous_listener_;
  pipe->Unpipe();
  prev->OnStreamAfterShutdown(w, status);
}

void StreamPipe::WritableListener::OnStreamDestroy() {
  StreamPipe* pipe = pipe_;
  pipe->sink_destroyed_ = true;
  pipe->is_eof_ = true;
  pipe->pending_writes_ = 0;
  pipe->own_writes_.clear();
  // Its writes went with it; nothing is left to report from here (this may
  // run in a destructor, where script cannot run).
  pipe->keep_while_writing_.reset();
  pipe->Unpipe();
  if (stream() != nullptr) stream()->RemoveStreamListener(this);
}

void StreamPipe::WritableListener::OnStreamWantsWrite(size_t suggested_size) {
  StreamPipe* pipe = pipe_;
  pipe->wanted_data_ = suggested_size;
  if (pipe->is_reading_ || pipe->is_closed_) return;
  HandleScope handle_scope(pipe->env()->isolate());
  InternalCallbackScope callback_scope(pipe,
                                       InternalCallbackScope::kSkipQueueDrain);
  pipe->is_reading_ = true;
  pipe->source()->ReadStart();
}

StreamPipe* StreamPipe::New(StreamBase* source, StreamBase* sink,
                            Local<Object> obj, uint32_t flags) {
  std::unique_ptr<StreamPipe> stream_pipe(
      new StreamPipe(source, sink, obj, flags));
  Environment* env = stream_pipe->env();
  Local<Context> context = env->context();
  IsolateData* isolate_data = env->isolate_data();
  // The three objects reach each other, so they are collected together.
  if (obj->Set(context, isolate_data->source_string(), source->GetObject())
          .IsNothing() ||
      source->GetObject()
          ->Set(context, isolate_data->pipe_target_string(), obj)
          .IsNothing() ||
      obj->Set(context, isolate_data->sink_string(), sink->GetObject())
          .IsNothing() ||
      sink->GetObject()
          ->Set(context, isolate_data->pipe_source_string(), obj)
          .IsNothing()) {
    return nullptr;
  }
  return stream_pipe.release();
}

void StreamPipe::NewJS(const FunctionCallbackInfo<Value>& args) {
  if (!args.IsConstructCall()) {
    THROW_ERR_CONSTRUCT_CALL_REQUIRED(args.GetIsolate(),
                                      "Cannot call constructor without `new`");
    return;
  }
  CHECK(args[0]->IsObject());
  CHECK(args[1]->IsObject());
  StreamBase* source = StreamBase::FromObject(args[0].As<Object>());
  StreamBase* sink = StreamBase::FromObject(args[1].As<Object>());
  CHECK_NOT_NULL(source);
  CHECK_NOT_NULL(sink);
  uint32_t flags = 0;
  if (args[2]->IsUint32()) flags = args[2].As<v8::Uint32>()->Value();
  New(source, sink, args.This(), flags);
}

void StreamPipe::Start(const FunctionCallbackInfo<Value>& args) {
  StreamPipe* pipe = BaseObject::FromJSObject<StreamPipe>(args.This());
  if (pipe == nullptr) return;
  // A pipe taken apart has no streams left to move data between.
  if (pipe->source() == nullptr || pipe->sink() == nullptr) return;
  pipe->is_closed_ = false;
  pipe->writable_listener_.OnStreamWantsWrite(kChunkSize);
}

// Returns the status of the first of the pipe's writes that failed (0 when
// none did), so that a stop from script learns of a failure at once.
void StreamPipe::UnpipeJS(const FunctionCallbackInfo<Value>& args) {
  StreamPipe* pipe = BaseObject::FromJSObject<StreamPipe>(args.This());
  if (pipe == nullptr) return;
  pipe->Unpipe();
  args.GetReturnValue().Set(pipe->write_error_);
}

void StreamPipe::IsClosed(const FunctionCallbackInfo<Value>& args) {
  StreamPipe* pipe = BaseObject::FromJSObject<StreamPipe>(args.This());
  if (pipe == nullptr) return;
  args.GetReturnValue().Set(pipe->is_closed_);
}

void StreamPipe::PendingWrites(const FunctionCallbackInfo<Value>& args) {
  StreamPipe* pipe = BaseObject::FromJSObject<StreamPipe>(args.This());
  if (pipe == nullptr) return;
  args.GetReturnValue().Set(pipe->pending_writes_);
}

void InitializeStreamPipe(Local<Object> target, Local<Value> unused,
                          Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();
  Local<FunctionTemplate> pipe = NewFunctionTemplate(
      isolate, StreamPipe::NewJS);
  SetProtoMethod(isolate, pipe, "unpipe", StreamPipe::UnpipeJS);
  SetProtoMethod(isolate, pipe, "start", StreamPipe::Start);
  SetProtoMethod(isolate, pipe, "isClosed", StreamPipe::IsClosed);
  SetProtoMethod(isolate, pipe, "pendingWrites", StreamPipe::PendingWrites);
  pipe->Inherit(AsyncWrap::GetConstructorTemplate(env->isolate_data()));
  pipe->InstanceTemplate()->SetInternalFieldCount(
      StreamPipe::kInternalFieldCount);
  SetConstructorFunction(context, target, "StreamPipe", pipe);
  // A file's descriptor as an end of such a pipe.
  FileStream::Initialize(env, target);

  Local<Object> constants = Object::New(isolate);
#define V(name, value)                                          \
  if (constants                                                 \
          ->Set(context, FIXED_ONE_BYTE_STRING(isolate, #name), \
                v8::Integer::NewFromUnsigned(isolate, value))   \
          .IsNothing())                                         \
    return;
  STREAM_PIPE_FLAGS(V)
#undef V
  if (target
          ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "constants"), constants)
          .IsNothing()) {
    return;
  }
}

void RegisterStreamPipeExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(StreamPipe::NewJS);
  registry->Register(StreamPipe::UnpipeJS);
  registry->Register(StreamPipe::Start);
  registry->Register(StreamPipe::IsClosed);
  registry->Register(StreamPipe::PendingWrites);
  FileStream::RegisterExternalReferences(registry);
}

}  // namespace

VORN_BINDING_CONTEXT_AWARE_INTERNAL(stream_pipe, InitializeStreamPipe)
VORN_BINDING_EXTERNAL_REFERENCE(stream_pipe,
                                RegisterStreamPipeExternalReferences)

}  // namespace vorn
