// Synchronous spawn: the "spawn_sync" binding runs one child on a private
// loop, feeding its input and gathering its output before returning.
#ifndef SRC_SPAWN_SYNC_H_
#define SRC_SPAWN_SYNC_H_

#include <signal.h>
#include <uv.h>

#include <memory>
#include <string>
#include <vector>

#include "v8.h"

namespace vorn {

class Environment;
class ExternalReferenceRegistry;
class SyncProcessRunner;

// Output gathered in fixed chunks so that nothing is reallocated.
class SyncProcessOutputBuffer {
 public:
  // Capacity of one chunk, not a limit on the output: a further chunk is linked when this one is
  // full.
  static constexpr size_t kBufferSize = 65536;
  void OnAlloc(uv_buf_t* buf);
  void OnRead(const uv_buf_t* buf, size_t nread);
  size_t Copy(char* dest) const;
  size_t available() const { return kBufferSize - used_; }
  size_t used() const { return used_; }
  SyncProcessOutputBuffer* next() const { return next_.get(); }
  // Takes ownership of the following chunk, so releasing the first chunk releases the whole chain.
  void set_next(std::unique_ptr<SyncProcessOutputBuffer> next) {
    next_ = std::move(next);
  }

 private:
  char data_[kBufferSize];
  size_t used_ = 0;
  std::unique_ptr<SyncProcessOutputBuffer> next_;
};

// One pipe between the runner and a child descriptor. Readable: the child
// reads what we write; writable: we read what the child writes.
class SyncProcessStdioPipe {
  // Moves forward only. Start may be skipped, as when the spawn fails, so Close accepts both
  // kInitialized and kStarted.
  enum Lifecycle { kUninitialized, kInitialized, kStarted, kClosing, kClosed };

 public:
  SyncProcessStdioPipe(SyncProcessRunner* runner, bool readable, bool writable,
                       std::string input);
  ~SyncProcessStdioPipe();
  int Initialize(uv_loop_t* loop);
  int Start();
  void Close();
  v8::MaybeLocal<v8::Object> GetOutputAsBuffer(Environment* env) const;
  bool writable() const { return writable_; }
  uv_stream_t* uv_stream() { return reinterpret_cast<uv_stream_t*>(&uv_pipe_); }
  size_t OutputLength() const;

 private:
  static void AllocCallback(uv_handle_t* handle, size_t suggested,
                            uv_buf_t* buf);
  static void ReadCallback(uv_stream_t* stream, ssize_t nread,
                           const uv_buf_t* buf);
  static void WriteCallback(uv_write_t* req, int status);
  static void ShutdownCallback(uv_shutdown_t* req, int status);
  static void CloseCallback(uv_handle_t* handle);

  SyncProcessRunner* runner_;
  bool readable_;
  bool writable_;
  // Must outlive the pending write, which refers to these bytes directly.
  std::string input_;
  std::unique_ptr<SyncProcessOutputBuffer> first_output_;
  // Points into the chain owned by first_output_; null until the first read asks for memory.
  SyncProcessOutputBuffer* last_output_ = nullptr;
  // Embedded in the object and registered with the loop by address, so a pipe object must not be
  // moved after Initialize.
  uv_pipe_t uv_pipe_{};
  uv_write_t write_req_{};
  uv_shutdown_t shutdown_req_{};
  Lifecycle lifecycle_ = kUninitialized;
};

// Holds everything one spawn needs: parsed options, libuv handles and outcome. It serves a single
// Run and lives on the stack of Spawn, and its pipes keep a plain pointer back to it.
class SyncProcessRunner {
  // The order matters, because the close methods check that the state is still below
  // kHandlesClosed.
  enum Lifecycle { kUninitialized, kInitialized, kHandlesClosed };

 public:
  static void Initialize(v8::Local<v8::Object> target,
                         v8::Local<v8::Value> unused,
                         v8::Local<v8::Context> context, void* priv);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);
  static void Spawn(const v8::FunctionCallbackInfo<v8::Value>& args);

  explicit SyncProcessRunner(Environment* env);
  ~SyncProcessRunner();

  // The result object, or empty with an exception pending.
  v8::MaybeLocal<v8::Object> Run(v8::Local<v8::Value> options);

  void OnPipeOutput(size_t nread);
  // The first error wins. After a timeout has recorded UV_ETIMEDOUT, a failing kill cannot
  // overwrite it.
  void SetError(int error) { if (error_ == 0) error_ = error; }
  // Kept apart from error_ because closing pipes early cancels their pending requests, and those
  // cancellations arrive here as errors.
  void SetPipeError(int error) { if (pipe_error_ == 0) pipe_error_ = error; }

 private:
  // Negative: a libuv error recorded for the result. Nothing with an
  // exception pending.
  v8::Maybe<int> ParseOptions(v8::Local<v8::Value> options);
  v8::Maybe<int> ParseStdioOptions(v8::Local<v8::Value> value);
  v8::Maybe<int> ParseStdioOption(int child_fd, v8::Local<v8::Object> entry);
  int AddStdioPipe(int child_fd, bool readable, bool writable,
                   std::string input);
  v8::Maybe<bool> TryInitializeAndRunLoop(v8::Local<v8::Value> options);
  void CloseHandlesAndDeleteLoop();
  void CloseStdioPipes();
  void CloseKillTimer();
  void Kill();
  // A runner error hides a pipe error, so a timeout is reported as such even if writes were
  // cancelled by the kill. Zero means neither occurred.
  int GetError() const { return error_ != 0 ? error_ : pipe_error_; }
  v8::MaybeLocal<v8::Object> BuildResultObject();
  v8::MaybeLocal<v8::Value> BuildOutputArray();

  static void ExitCallback(uv_process_t* handle, int64_t exit_status,
                           int term_signal);
  static void KillTimerCallback(uv_timer_t* handle);

  // In bytes, summed over all output pipes; 0 means unlimited.
  double max_buffer_ = 0;
  // In milliseconds, as uv_timer_start takes it; 0 means no timer is created.
  uint64_t timeout_ = 0;
  int kill_signal_ = SIGTERM;
  std::unique_ptr<uv_loop_t> uv_loop_;
  uint32_t stdio_count_ = 0;
  std::vector<uv_stdio_container_t> stdio_containers_;
  // Indexed by child descriptor, with null where the descriptor is not a pipe.
  std::vector<std::unique_ptr<SyncProcessStdioPipe>> stdio_pipes_;
  bool stdio_pipes_initialized_ = false;
  uv_process_options_t uv_process_options_{};
  std::string file_;
  std::vector<std::string> args_;
  // Points into the strings of args_ and ends with a null, as uv_spawn expects; changing args_
  // makes it stale.
  std::vector<char*> args_ptrs_;
  std::vector<std::string> env_pairs_;
  std::vector<char*> env_pairs_ptrs_;
  std::string cwd_;
  uv_process_t uv_process_{};
  bool killed_ = false;
  size_t buffered_output_size_ = 0;
  // Stays -1 until the child's exit is reported; Kill and the result builder use the sign to tell
  // whether that has happened.
  int64_t exit_status_ = -1;
  int term_signal_ = -1;
  uv_timer_t uv_timer_{};
  bool kill_timer_initialized_ = false;
  int error_ = 0;
  int pipe_error_ = 0;
  Lifecycle lifecycle_ = kUninitialized;
  Environment* env_;
};

}  // namespace vorn

#endif  // SRC_SPAWN_SYNC_H_
