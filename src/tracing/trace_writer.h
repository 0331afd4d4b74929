// Trace clients' writers, and the file writer: JSON trace files written on
// the trace thread's loop, a new file ("rotation") after every 524,288
// events.
#ifndef SRC_TRACING_TRACE_WRITER_H_
#define SRC_TRACING_TRACE_WRITER_H_

#include <uv.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "tracing/trace_object.h"

namespace vorn {
namespace tracing {

// What every trace client's writer does. InitializeOnThread runs once on
// the trace thread before the writer receives events; the other two run on
// the trace thread or on the thread that stops tracing.
class AsyncTraceWriter {
 public:
  virtual ~AsyncTraceWriter() = default;
  virtual void AppendTraceEvent(TraceObject* trace_event) = 0;
  virtual void Flush(bool blocking) = 0;
  virtual void InitializeOnThread(uv_loop_t* loop) {}
};

// The pattern with every "${pid}" and then every "${rotation}" replaced.
std::string GetTraceFilePath(const std::string& pattern, int rotation);

class VornTraceWriter : public AsyncTraceWriter {
 public:
  static constexpr int kFileEventLimit = 1 << 19;

  // The limit is for tests; files rotate at kFileEventLimit events.
  explicit VornTraceWriter(const std::string& log_file_pattern,
                           int file_event_limit = kFileEventLimit);
  ~VornTraceWriter() override;

  void InitializeOnThread(uv_loop_t* loop) override;
  void AppendTraceEvent(TraceObject* trace_event) override;
  void Flush(bool blocking) override;

 private:
  struct WriteRequest {
    std::string text;
    int request_id;
    int fd;           // -1: the file did not open, the text is dropped
    bool close_after;  // the text completes its file
    size_t written = 0;
    int file_number = 0;  // the rotation the text belongs to
  };

  void OpenNewFileForStreaming();
  void FlushPrivate();
  void WriteSuffix();
  // Trace thread: completes queued entries that need no write and starts
  // the next write when none is in flight.
  void ProcessQueue();
  void StartWrite();
  static void AfterWrite(uv_fs_t* req);
  static void ExitSignalCb(uv_async_t* signal);

  uv_loop_t* tracing_loop_ = nullptr;
  uv_async_t flush_signal_;
  uv_async_t exit_signal_;
  std::mutex stream_mutex_;
  std::mutex request_mutex_;
  std::condition_variable request_cond_;
  std::condition_variable exit_cond_;
  int fd_ = -1;
  uv_fs_t write_req_;
  bool write_in_flight_ = false;
  std::deque<WriteRequest> write_queue_;
  int requests_made_ = 0;
  int requests_done_ = 0;
  int events_in_file_ = 0;
  int file_number_ = 0;
  // A failed write was reported (once per writer: a full disk fails every
  // write after it).
  bool write_failure_reported_ = false;
  const std::string file_pattern_;
  const int file_event_limit_;
  // The current file's text not yet handed to a write (stream_mutex_),
  // and the storage of the last completed write, kept for the next text so
  // its pages are not faulted in again (request_mutex_).
  std::string text_;
  std::string spare_text_;
  std::unique_ptr<TraceWriter> json_writer_;
  bool exited_ = false;
};

}  // namespace tracing
}  // namespace vorn

#endif  // SRC_TRACING_TRACE_WRITER_H_
