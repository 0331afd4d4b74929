// A script-visible handle over one libuv stream: reads through
// uv_read_start, writes tried with uv_try_write and otherwise queued with
// uv_write2, shutdowns through uv_shutdown. Base of the TCP, pipe and
// terminal wrappers; also the "stream_wrap" binding with the request
// classes and the shared stream state array.
#ifndef SRC_STREAM_WRAP_H_
#define SRC_STREAM_WRAP_H_

#include <deque>
#include <memory>

#include "handle_wrap.h"
#include "req_wrap.h"
#include "stream_base.h"

namespace vorn {

class LibuvStreamWrap : public HandleWrap, public StreamBase {
 public:
  static void Initialize(v8::Local<v8::Object> target,
                         v8::Local<v8::Value> unused,
                         v8::Local<v8::Context> context, void* priv);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  int GetFD() override;
  bool IsAlive() override;
  bool IsClosing() override;
  bool IsIPCPipe() override;

  int ReadStart() override;
  int ReadStop() override;
  int DoShutdown(ShutdownWrap* req_wrap) override;
  int DoTryWrite(uv_buf_t** bufs, size_t* count) override;
  bool HasDoTryWrite() const override { return true; }
  int DoWrite(WriteWrap* w, uv_buf_t* bufs, size_t count,
              uv_stream_t* send_handle) override;

  ShutdownWrap* CreateShutdownWrap(v8::Local<v8::Object> object) override;
  WriteWrap* CreateWriteWrap(v8::Local<v8::Object> object) override;

  uv_stream_t* stream() const { return stream_; }
  AsyncWrap* GetAsyncWrap() override { return this; }

  static v8::Local<v8::FunctionTemplate> GetConstructorTemplate(
      IsolateData* isolate_data);
  static v8::Local<v8::FunctionTemplate> GetConstructorTemplate(
      Environment* env);

  // Wrappers get their own MemoryInfo; the stream part has nothing more.
  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "LibuvStreamWrap"; }
  size_t SelfSize() const override { return sizeof(*this); }

 protected:
  LibuvStreamWrap(Environment* env, v8::Local<v8::Object> object,
                  uv_stream_t* stream, AsyncWrap::ProviderType provider);

  static void AfterUvWrite(uv_write_t* req, int status);
  static void AfterUvShutdown(uv_shutdown_t* req, int status);

 private:
  static void GetWriteQueueSize(
      const v8::FunctionCallbackInfo<v8::Value>& info);
  static void SetBlocking(const v8::FunctionCallbackInfo<v8::Value>& args);

  void OnUvAlloc(size_t suggested_size, uv_buf_t* buf);
  void OnUvRead(ssize_t nread, const uv_buf_t* buf);

  // Writes what libuv still holds for this stream, blocking until done.
  void FlushPendingWritesSync();
  // At process exit: standard output and error keep nothing back.
  static void FlushStandardStreams(void* env);

  uv_stream_t* const stream_;
  // Write requests libuv holds, oldest first; kept only for standard output
  // and error (fd 1 and 2), the streams flushed at exit, and made on their
  // first write: an empty deque allocates, and a connection needs none.
  std::unique_ptr<std::deque<uv_write_t*>> pending_writes_;
};

using LibuvWriteWrap = SimpleWriteWrap<ReqWrap<uv_write_t>>;
using LibuvShutdownWrap = SimpleShutdownWrap<ReqWrap<uv_shutdown_t>>;

}  // namespace vorn

#endif  // SRC_STREAM_WRAP_H_
