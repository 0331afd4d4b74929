#include "tracing/trace_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "util.h"
#include "uv_errors.h"

namespace vorn {
namespace tracing {

namespace {

void ReplaceAll(std::string* text, const std::string& placeholder,
                const std::string& value) {
  size_t position = 0;
  while ((position = text->find(placeholder, position)) != std::string::npos) {
    text->replace(position, placeholder.size(), value);
    // Resume behind the inserted text: it is never scanned again.
    position += value.size();
  }
}

}  // namespace

std::string GetTraceFilePath(const std::string& pattern, int rotation) {
  std::string path = pattern;
  ReplaceAll(&path, "${pid}", std::to_string(uv_os_getpid()));
  ReplaceAll(&path, "${rotation}", std::to_string(rotation));
  return path;
}

VornTraceWriter::VornTraceWriter(const std::string& log_file_pattern,
                                 int file_event_limit)
    : file_pattern_(log_file_pattern), file_event_limit_(file_event_limit) {}

void VornTraceWriter::InitializeOnThread(uv_loop_t* loop) {
  CHECK_EQ(tracing_loop_, nullptr);
  tracing_loop_ = loop;
  flush_signal_.data = this;
  int err = uv_async_init(tracing_loop_, &flush_signal_, [](uv_async_t* s) {
    static_cast<VornTraceWriter*>(s->data)->FlushPrivate();
  });
  CHECK_EQ(err, 0);
  exit_signal_.data = this;
  err = uv_async_init(tracing_loop_, &exit_signal_, ExitSignalCb);
  CHECK_EQ(err, 0);
}

void VornTraceWriter::AppendTraceEvent(TraceObject* trace_event) {
  std::lock_guard<std::mutex> lock(stream_mutex_);
  if (events_in_file_ == 0) {
    OpenNewFileForStreaming();
    json_writer_ = TraceWriter::CreateJSONTraceWriter(&text_);
  }
  ++events_in_file_;
  json_writer_->AppendTraceEvent(trace_event);
}

// Under stream_mutex_. The previous file's descriptor was handed to the
// write queue when that file was completed: it is closed there, after its
// last pending write, not here.
void VornTraceWriter::OpenNewFileForStreaming() {
  ++file_number_;
  const std::string path = GetTraceFilePath(file_pattern_, file_number_);
  uv_fs_t req;
  fd_ = uv_fs_open(nullptr, &req, path.c_str(),
                   O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644, nullptr);
  uv_fs_req_cleanup(&req);
  if (fd_ < 0) {
    fprintf(stderr, "Could not open trace file %s: %s\n", path.c_str(),
            uv::ErrorMessage(fd_).c_str());
    fd_ = -1;
  }
}

void VornTraceWriter::Flush(bool blocking) {
  std::unique_lock<std::mutex> lock(request_mutex_);
  {
    std::lock_guard<std::mutex> stream_lock(stream_mutex_);
    if (!json_writer_) return;
  }
  const int request_id = ++requests_made_;
  CHECK_EQ(uv_async_send(&flush_signal_), 0);
  if (blocking) {
    request_cond_.wait(lock,
                       [&] { return requests_done_ >= request_id; });
  }
}

void VornTraceWriter::FlushPrivate() {
  // The id is read before the text is taken: every flush counted by then
  // appended its events before it asked, so they are in this text.
  int request_id;
  std::string next_text;
  {
    std::lock_guard<std::mutex> lock(request_mutex_);
    request_id = requests_made_;
    next_text = std::move(spare_text_);
    spare_text_.clear();
  }
  next_text.clear();
  WriteRequest request;
  size_t last_size;
  {
    std::lock_guard<std::mutex> lock(stream_mutex_);
    request.close_after = false;
    if (events_in_file_ >= file_event_limit_) {
      events_in_file_ = 0;
      json_writer_.reset();  // appends the closing text
      request.close_after = true;
    }
    // The text moves to the write queue whole: no copy.
    request.text = std::move(text_);
    text_ = std::move(next_text);
    last_size = request.text.size();
    request.fd = fd_;
    request.file_number = file_number_;
    if (request.close_after) fd_ = -1;
  }
  request.request_id = request_id;
  // The next text is about as long: room for it up front, where no event
  // waits, instead of growing it step by step (a copy each time).
  {
    std::lock_guard<std::mutex> lock(stream_mutex_);
    if (text_.capacity() < last_size) text_.reserve(last_size);
  }
  std::lock_guard<std::mutex> lock(request_mutex_);
  write_queue_.push_back(std::move(request));
  ProcessQueue();
}

// Trace thread, under request_mutex_.
void VornTraceWriter::ProcessQueue() {
  while (!write_in_flight_ && !write_queue_.empty()) {
    WriteRequest& front = write_queue_.front();
    if (front.fd != -1 && front.written < front.text.size()) {
      StartWrite();
      return;
    }
    // Written, or dropped because its file did not open or a write
    // failed: either way waiting flushes must go on.
    if (front.close_after && front.fd != -1) CHECK_EQ(close(front.fd), 0);
    requests_done_ = std::max(requests_done_, front.request_id);
    if (front.text.capacity() > spare_text_.capacity())
      spare_text_ = std::move(front.text);
    write_queue_.pop_front();
    request_cond_.notify_all();
  }
}

void VornTraceWriter::StartWrite() {
  WriteRequest& front = write_queue_.front();
  uv_buf_t buf = uv_buf_init(front.text.data() + front.written,
                             front.text.size() - front.written);
  write_req_.data = this;
  write_in_flight_ = true;
  const int err = uv_fs_write(tracing_loop_, &write_req_, front.fd, &buf, 1,
                              -1, AfterWrite);
  CHECK_EQ(err, 0);
}

void VornTraceWriter::AfterWrite(uv_fs_t* req) {
  auto* writer = static_cast<VornTraceWriter*>(req->data);
  const ssize_t result = req->result;
  uv_fs_req_cleanup(req);
  std::lock_guard<std::mutex> lock(writer->request_mutex_);
  writer->write_in_flight_ = false;
  WriteRequest& front = writer->write_queue_.front();
  // A failed write loses this text (the file is cut short); the rest goes
  // on. Said once, so that a cut trace is never taken for a whole one.
  if (result <= 0) {
    front.written = front.text.size();
    if (!writer->write_failure_reported_) {
      writer->write_failure_reported_ = true;
      const std::string path =
          GetTraceFilePath(writer->file_pattern_, front.file_number);
      fprintf(stderr, "Could not write trace file %s: %s\n", path.c_str(),
              result == 0 ? "nothing was written"
                          : uv::ErrorMessage(static_cast<int>(result)).c_str());
    }
  } else {
    front.written += static_cast<size_t>(result);
  }
  writer->ProcessQueue();
}

void VornTraceWriter::WriteSuffix() {
  {
    std::lock_guard<std::mutex> lock(stream_mutex_);
    // Counts as full, so the flush completes the file.
    if (events_in_file_ > 0) events_in_file_ = file_event_limit_;
  }
  Flush(true);
}

VornTraceWriter::~VornTraceWriter() {
  if (tracing_loop_ == nullptr) return;
  WriteSuffix();
  {
    std::lock_guard<std::mutex> lock(stream_mutex_);
    if (fd_ != -1) CHECK_EQ(close(fd_), 0);
    fd_ = -1;
  }
  uv_async_send(&exit_signal_);
  std::unique_lock<std::mutex> lock(request_mutex_);
  exit_cond_.wait(lock, [this] { return exited_; });
}

void VornTraceWriter::ExitSignalCb(uv_async_t* signal) {
  auto* writer = static_cast<VornTraceWriter*>(signal->data);
  uv_close(reinterpret_cast<uv_handle_t*>(&writer->flush_signal_),
           [](uv_handle_t* handle) {
             auto* writer = static_cast<VornTraceWriter*>(handle->data);
             uv_close(reinterpret_cast<uv_handle_t*>(&writer->exit_signal_),
                      [](uv_handle_t* handle) {
                        auto* writer =
                            static_cast<VornTraceWriter*>(handle->data);
                        std::lock_guard<std::mutex> lock(
                            writer->request_mutex_);
                        writer->exited_ = true;
                        writer->exit_cond_.notify_one();
                      });
           });
}

}  // namespace tracing
}  // namespace vorn
