// The double trace buffer: two halves of up to 1024 chunks of 64 events.
// Events go into the current half; when it is full, recording moves to the
// other half and the trace thread empties the full one into the writers.
#ifndef SRC_TRACING_TRACE_BUFFER_H_
#define SRC_TRACING_TRACE_BUFFER_H_

#include <uv.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "tracing/trace_object.h"

namespace vorn {
namespace tracing {

class LegacyTracingAgent;

// Where a half sends its events when it is flushed: the agent, or a test.
class TraceBufferSink {
 public:
  virtual ~TraceBufferSink() = default;
  virtual void AppendTraceEvent(TraceObject* event) = 0;
  virtual void Flush(bool blocking) = 0;
};

class InternalTraceBuffer {
 public:
  InternalTraceBuffer(size_t max_chunks, uint32_t id, TraceBufferSink* agent);

  TraceObject* AddTraceEvent(uint64_t* handle);
  TraceObject* GetEventByHandle(uint64_t handle);
  void Flush(bool blocking);
  bool IsFull() const;
  bool IsFlushing() const { return flushing_.load(); }

  uint64_t MakeHandle(size_t chunk_index, uint32_t chunk_seq,
                      size_t event_index) const;
  void ExtractHandle(uint64_t handle, uint32_t* buffer_id, size_t* chunk_index,
                     uint32_t* chunk_seq, size_t* event_index) const;

 private:
  bool IsFullLocked() const;

  mutable std::mutex mutex_;
  std::atomic<bool> flushing_{false};
  const size_t max_chunks_;
  TraceBufferSink* const agent_;
  std::vector<std::unique_ptr<TraceBufferChunk>> chunks_;
  std::atomic<size_t> total_chunks_{0};
  uint32_t current_chunk_seq_ = 1;
  const uint32_t id_;
};

class VornTraceBuffer : public TraceBuffer {
 public:
  static constexpr size_t kBufferChunks = 1024;

  VornTraceBuffer(size_t max_chunks, TraceBufferSink* agent,
                  uv_loop_t* tracing_loop);
  ~VornTraceBuffer() override;

  TraceObject* AddTraceEvent(uint64_t* handle) override;
  TraceObject* GetEventByHandle(uint64_t handle) override;
  bool Flush() override;

 private:
  bool TryLoadAvailableBuffer();
  static void NonBlockingFlushSignalCb(uv_async_t* signal);
  static void ExitSignalCb(uv_async_t* signal);

  uv_loop_t* tracing_loop_;
  uv_async_t flush_signal_;
  uv_async_t exit_signal_;
  bool exited_ = false;
  std::mutex exit_mutex_;
  std::condition_variable exit_cond_;
  std::atomic<InternalTraceBuffer*> current_buf_;
  InternalTraceBuffer buffer1_;
  InternalTraceBuffer buffer2_;
};

}  // namespace tracing
}  // namespace vorn

#endif  // SRC_TRACING_TRACE_BUFFER_H_
