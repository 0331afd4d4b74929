// The byte-stream model every stream of the runtime shares: a resource that
// reads, writes and shuts down; a chain of listeners stacked on it (the
// newest on top) that consume its events; and the pending write and
// shutdown requests. StreamBase is the resource scripts drive: it installs
// the stream methods on a class and tries each write synchronously before
// it becomes a request.
#ifndef SRC_STREAM_BASE_H_
#define SRC_STREAM_BASE_H_

#include <uv.h>

#include <memory>

#include "async_wrap.h"
#include "base_object-inl.h"
#include "env.h"
#include "held_bytes.h"
#include "vorn.h"

namespace vorn {

class ShutdownWrap;
class WriteWrap;
class StreamBase;
class StreamResource;
class ExternalReferenceRegistry;

// One pending write or shutdown. Its script object points back at it in
// field kStreamReqField until the request is done.
class StreamReq {
 public:
  enum InternalFields {
    kStreamReqField = AsyncWrap::kInternalFieldCount,
    kInternalFieldCount,
  };

  StreamReq(StreamBase* stream, v8::Local<v8::Object> req_wrap_obj);
  virtual ~StreamReq() = default;

  virtual AsyncWrap* GetAsyncWrap() = 0;
  v8::Local<v8::Object> object();

  // Sets "error" on the request object (when given), then OnDone.
  void Done(int status, const char* error_str = nullptr);
  // Unlinks the script object; the request dies with its last strong
  // pointer.
  void Dispose();

  StreamBase* stream() const { return stream_; }

  static StreamReq* FromObject(v8::Local<v8::Object> req_wrap_obj);
  // Empties a fresh request object so a native request can attach later.
  static void ResetObject(v8::Local<v8::Object> req_wrap_obj);

 protected:
  virtual void OnDone(int status) = 0;
  void AttachToObject(v8::Local<v8::Object> req_wrap_obj);

 private:
  StreamBase* const stream_;
};

class ShutdownWrap : public StreamReq {
 public:
  using StreamReq::StreamReq;
  void OnDone(int status) override;
};

// A write's bytes stay alive as long as the request: resources hand raw
// pointers to libuv (or keep them queued), and the script may drop its
// buffers as soon as the write call returns.
class WriteWrap : public StreamReq {
 public:
  using StreamReq::StreamReq;
  // Keeps `bs` alive until the write completes.
  void SetBackingStore(std::unique_ptr<v8::BackingStore> bs);
  // Keeps the bytes of `view` alive until the write completes.
  void Hold(v8::Local<v8::ArrayBufferView> view) { held_.Hold(view); }
  void OnDone(int status) override;

 private:
  HeldBytes held_;
};

// A consumer of a resource's events. Events reach the top listener only; a
// listener that does not consume one passes it to previous_listener_.
class StreamListener {
 public:
  virtual ~StreamListener();

  virtual uv_buf_t OnStreamAlloc(size_t suggested_size) = 0;
  virtual void OnStreamRead(ssize_t nread, const uv_buf_t& buf) = 0;
  virtual void OnStreamAfterWrite(WriteWrap* w, int status);
  virtual void OnStreamAfterShutdown(ShutdownWrap* w, int status);
  virtual void OnStreamWantsWrite(size_t suggested_size) {}
  // The resource is going away; a listener may remove or delete itself.
  virtual void OnStreamDestroy() {}

  StreamResource* stream() const { return stream_; }

 protected:
  // Hands a read error or end of stream to the listener below.
  void PassReadErrorToPreviousListener(ssize_t nread);

  StreamResource* stream_ = nullptr;
  StreamListener* previous_listener_ = nullptr;

  friend class StreamResource;
};

// Reports write and shutdown completions to the request's "oncomplete".
class ReportWritesToJSStreamListener : public StreamListener {
 public:
  void OnStreamAfterWrite(WriteWrap* w, int status) override;
  void OnStreamAfterShutdown(ShutdownWrap* w, int status) override;

 private:
  void OnStreamAfterReqFinished(StreamReq* req_wrap, int status);
};

// The default bottom listener: reads become ArrayBuffers for "onread".
// Reads land in a slab the thread shares between its streams (a read is
// taken in one go, so one slab serves all); a read that fills it hands the
// slab itself to script, a shorter one is copied out to its exact size and
// the slab stays for the next read. A stream whose reads keep filling the
// slab reads more at a time.
class EmitToJSStreamListener : public ReportWritesToJSStreamListener {
 public:
  uv_buf_t OnStreamAlloc(size_t suggested_size) override;
  void OnStreamRead(ssize_t nread, const uv_buf_t& buf) override;

 private:
  size_t read_size_ = 0;
};

// Reads land in one buffer the script supplied ("useUserBuffer").
class CustomBufferJSListener : public ReportWritesToJSStreamListener {
 public:
  explicit CustomBufferJSListener(uv_buf_t buffer) : buffer_(buffer) {}
  uv_buf_t OnStreamAlloc(size_t suggested_size) override;
  void OnStreamRead(ssize_t nread, const uv_buf_t& buf) override;
  void OnStreamDestroy() override { delete this; }

 private:
  uv_buf_t buffer_;
};

struct StreamWriteResult {
  bool async;
  int err;
  WriteWrap* wrap;
  size_t bytes;
  BaseObjectPtr<AsyncWrap> wrap_obj;
};

// Produces data and accepts writes and shutdowns.
class StreamResource {
 public:
  virtual ~StreamResource();

  virtual int ReadStart() = 0;
  virtual int ReadStop() = 0;
  virtual int DoShutdown(ShutdownWrap* req_wrap) = 0;
  // Writes what it can at once; advances *bufs and *count past it.
  virtual int DoTryWrite(uv_buf_t** bufs, size_t* count);
  virtual bool HasDoTryWrite() const { return false; }
  virtual int DoWrite(WriteWrap* w, uv_buf_t* bufs, size_t count,
                      uv_stream_t* send_handle) = 0;
  virtual bool HasWantsWrite() const { return false; }
  virtual const char* Error() const { return nullptr; }
  virtual void ClearError() {}

  void PushStreamListener(StreamListener* listener);
  void RemoveStreamListener(StreamListener* listener);

  uv_buf_t EmitAlloc(size_t suggested_size);
  void EmitRead(ssize_t nread, const uv_buf_t& buf = uv_buf_init(nullptr, 0));
  void EmitAfterWrite(WriteWrap* w, int status);
  void EmitAfterShutdown(ShutdownWrap* w, int status);
  void EmitWantsWrite(size_t suggested_size);

  uint64_t bytes_read() const { return bytes_read_; }
  uint64_t bytes_written() const { return bytes_written_; }

 protected:
  StreamListener* listener_ = nullptr;
  uint64_t bytes_read_ = 0;
  uint64_t bytes_written_ = 0;

  friend class StreamListener;
};

class StreamBase : public StreamResource {
 public:
  enum InternalFields {
    kStreamBaseField = AsyncWrap::kInternalFieldCount,
    kOnReadFunctionField,
    kInternalFieldCount,
  };

  // Indexes of the environment's stream state array.
  enum StreamBaseStateFields {
    kReadBytesOrError,
    kArrayBufferOffset,
    kBytesWritten,
    kLastWriteWasAsync,
    kNumStreamBaseStateFields,
  };

  static void AddMethods(IsolateData* isolate_data,
                         v8::Local<v8::FunctionTemplate> t);
  static void AddMethods(Environment* env, v8::Local<v8::FunctionTemplate> t);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  virtual bool IsAlive() = 0;
  virtual bool IsClosing() = 0;
  virtual bool IsIPCPipe() { return false; }
  virtual int GetFD() { return -1; }

  v8::MaybeLocal<v8::Value> CallJSOnreadMethod(
      ssize_t nread, v8::Local<v8::ArrayBuffer> ab, size_t offset = 0);

  // Tries the write synchronously first (unless told not to); what remains
  // becomes a request that completes later.
  StreamWriteResult Write(uv_buf_t* bufs, size_t count,
                          uv_stream_t* send_handle = nullptr,
                          v8::Local<v8::Object> req_wrap_obj = {},
                          bool skip_try_write = false);
  int Shutdown(v8::Local<v8::Object> req_wrap_obj = {});

  virtual ShutdownWrap* CreateShutdownWrap(v8::Local<v8::Object> object);
  virtual WriteWrap* CreateWriteWrap(v8::Local<v8::Object> object);

  virtual AsyncWrap* GetAsyncWrap() = 0;
  virtual v8::Local<v8::Object> GetObject();

  static StreamBase* FromObject(v8::Local<v8::Object> obj);

  Environment* stream_env() const { return env_; }
  void SetWriteResult(const StreamWriteResult& res);

 protected:
  explicit StreamBase(Environment* env);

  // Stores this stream in the script object's kStreamBaseField.
  void AttachToObject(v8::Local<v8::Object> obj);

  int ReadStartJS(const v8::FunctionCallbackInfo<v8::Value>& args);
  int ReadStopJS(const v8::FunctionCallbackInfo<v8::Value>& args);
  int Shutdown(const v8::FunctionCallbackInfo<v8::Value>& args);
  int Writev(const v8::FunctionCallbackInfo<v8::Value>& args);
  int WriteBuffer(const v8::FunctionCallbackInfo<v8::Value>& args);
  template <enum encoding enc>
  int WriteString(const v8::FunctionCallbackInfo<v8::Value>& args);
  int UseUserBuffer(const v8::FunctionCallbackInfo<v8::Value>& args);

  static void GetFD(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetExternal(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetBytesRead(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetBytesWritten(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetOnRead(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetOnRead(const v8::FunctionCallbackInfo<v8::Value>& args);

  template <int (StreamBase::*Method)(
      const v8::FunctionCallbackInfo<v8::Value>& args)>
  static void JSMethod(const v8::FunctionCallbackInfo<v8::Value>& args);

 private:
  // The handle object to send with a write on an IPC pipe, or nullptr;
  // false when a script exception is pending or the object is no handle.
  int GetSendHandle(v8::Local<v8::Object> req_wrap_obj,
                    v8::Local<v8::Value> value, uv_stream_t** send_handle);

  Environment* env_;
  EmitToJSStreamListener default_listener_;
};

// Combines a request kind with the object that carries it.
template <typename OtherBase>
class SimpleShutdownWrap : public ShutdownWrap, public OtherBase {
 public:
  SimpleShutdownWrap(StreamBase* stream, v8::Local<v8::Object> req_wrap_obj);
  AsyncWrap* GetAsyncWrap() override { return this; }
  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "SimpleShutdownWrap"; }
  size_t SelfSize() const override { return sizeof(*this); }
  bool IsNotIndicativeOfMemoryLeakAtExit() const override {
    return OtherBase::IsWeakOrDetached();
  }
};

template <typename OtherBase>
class SimpleWriteWrap : public WriteWrap, public OtherBase {
 public:
  SimpleWriteWrap(StreamBase* stream, v8::Local<v8::Object> req_wrap_obj);
  AsyncWrap* GetAsyncWrap() override { return this; }
  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "SimpleWriteWrap"; }
  size_t SelfSize() const override { return sizeof(*this); }
  bool IsNotIndicativeOfMemoryLeakAtExit() const override {
    return OtherBase::IsWeakOrDetached();
  }
};

template <typename OtherBase>
SimpleShutdownWrap<OtherBase>::SimpleShutdownWrap(
    StreamBase* stream, v8::Local<v8::Object> req_wrap_obj)
    : ShutdownWrap(stream, req_wrap_obj),
      OtherBase(stream->stream_env(), req_wrap_obj,
                AsyncWrap::PROVIDER_SHUTDOWNWRAP) {}

template <typename OtherBase>
SimpleWriteWrap<OtherBase>::SimpleWriteWrap(StreamBase* stream,
                                            v8::Local<v8::Object> req_wrap_obj)
    : WriteWrap(stream, req_wrap_obj),
      OtherBase(stream->stream_env(), req_wrap_obj,
                AsyncWrap::PROVIDER_WRITEWRAP) {}

}  // namespace vorn

#endif  // SRC_STREAM_BASE_H_
