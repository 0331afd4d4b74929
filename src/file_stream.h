// A file descriptor as a native stream, so that the stream pipe can move a
// file's bytes: reads go forward from a position (or the descriptor's own
// offset) up to a byte limit, writes go forward from a position likewise.
// The descriptor stays its script owner's: closing this stream leaves it
// open, and the owner closes the descriptor only once no read or write of
// this stream is in flight.
#ifndef SRC_FILE_STREAM_H_
#define SRC_FILE_STREAM_H_

#include <uv.h>

#include <memory>
#include <vector>

#include "handle_wrap.h"
#include "stream_base.h"

namespace vorn {

class ExternalReferenceRegistry;

class FileStream final : public HandleWrap, public StreamBase {
 public:
  static void Initialize(Environment* env, v8::Local<v8::Object> target);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  bool IsAlive() override { return HandleWrap::IsAlive(this); }
  bool IsClosing() override { return state() != kInitialized; }
  int GetFD() override { return fd_; }
  AsyncWrap* GetAsyncWrap() override { return this; }

  // Reads are never delivered from inside ReadStart: the pipe that asks
  // for one may be in the middle of handling the last.
  int ReadStart() override;
  int ReadStop() override;
  int DoShutdown(ShutdownWrap* req_wrap) override;
  bool HasDoTryWrite() const override { return true; }
  int DoTryWrite(uv_buf_t** bufs, size_t* count) override;
  int DoWrite(WriteWrap* w, uv_buf_t* bufs, size_t count,
              uv_stream_t* send_handle) override;

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "FileStream"; }
  size_t SelfSize() const override { return sizeof(*this); }

 private:
  // One thread-pool read or write; it keeps the stream alive until done.
  struct FsOp {
    uv_fs_t req;
    BaseObjectPtr<FileStream> owner;
    // Reads: memory of the stream's own, copied out once the read is back.
    std::unique_ptr<char[]> bytes;
    // Writes: what is left to write, and the request to finish.
    std::vector<uv_buf_t> bufs;
    size_t first = 0;
    WriteWrap* write = nullptr;
    // The request's object, which nothing else may hold (a pipe's write):
    // without this the collector could take it while the pool writes.
    BaseObjectPtr<AsyncWrap> write_object;
  };

  FileStream(Environment* env, v8::Local<v8::Object> object, int fd);

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  // reset(position, limit): where the next read or write goes (-1: the
  // descriptor's own offset) and how many bytes reads may still give (-1:
  // to the end of the file).
  static void Reset(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetPosition(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void IsBusy(const v8::FunctionCallbackInfo<v8::Value>& args);

  static void OnIdle(uv_idle_t* handle);
  static void AfterRead(uv_fs_t* req);
  static void AfterWrite(uv_fs_t* req);
  // One read: from the page cache at once when it can, else in the pool.
  void ReadOnce();
  // Hands `nread` bytes at `data` (or the end, or an error) to the
  // listener on top, in memory it allocates.
  void Deliver(ssize_t nread, const char* data);
  void Advance(size_t n);
  void StartPoolWrite(std::unique_ptr<FsOp> op);

  uv_idle_t idle_;
  int fd_;
  int64_t position_ = -1;
  int64_t limit_ = -1;
  bool reading_ = false;
  bool read_in_pool_ = false;
  bool write_in_pool_ = false;
};

}  // namespace vorn

#endif  // SRC_FILE_STREAM_H_
