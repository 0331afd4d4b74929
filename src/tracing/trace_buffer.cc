/*
 * Holds trace events in two halves so that recording can go on in one while the other is written
 * out. A thread that finds the current half full signals the tracing loop to flush and moves on to
 * the other half; if that is full too, the event is dropped. Each half is a row of reusable
 * chunks, and a sequence number in every handle tells an event's current chunk from an earlier use
 * of it. Construction and destruction both depend on the tracing loop: its handles are created
 * before the loop runs and closed on its thread.
 */
#include "tracing/trace_buffer.h"

#include "util.h"

namespace vorn {
namespace tracing {

InternalTraceBuffer::InternalTraceBuffer(size_t max_chunks, uint32_t id,
                                         TraceBufferSink* agent)
    : max_chunks_(max_chunks), agent_(agent), chunks_(max_chunks), id_(id) {}

// The caller holds mutex_. A full last chunk is not enough: with 2 chunks allowed and 1 in use,
// the next event simply opens the second.
bool InternalTraceBuffer::IsFullLocked() const {
  const size_t total = total_chunks_.load();
  return total == max_chunks_ && chunks_[total - 1]->IsFull();
}

bool InternalTraceBuffer::IsFull() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return IsFullLocked();
}

TraceObject* InternalTraceBuffer::AddTraceEvent(uint64_t* handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Another thread may have filled the half since the caller looked: no
  // slot is taken past the last chunk, the event is dropped instead.
  if (IsFullLocked()) {
    *handle = 0;
    return nullptr;
  }
  size_t total = total_chunks_.load();
  if (total == 0 || chunks_[total - 1]->IsFull()) {
    // Chunks survive a flush and are reused to save allocations. The fresh sequence number makes
    // handles from the earlier use fail in GetEventByHandle.
    std::unique_ptr<TraceBufferChunk>& slot = chunks_[total];
    if (slot)
      slot->Reset(current_chunk_seq_);
    else
      slot = std::make_unique<TraceBufferChunk>(current_chunk_seq_);
    current_chunk_seq_++;
    total_chunks_.store(++total);
  }
  TraceBufferChunk* chunk = chunks_[total - 1].get();
  size_t event_index;
  TraceObject* event = chunk->AddTraceEvent(&event_index);
  *handle = MakeHandle(total - 1, chunk->seq(), event_index);
  return event;
}

// Zero is the handle of a dropped event. Null is also returned for an event of the other half, or
// one whose chunk has been flushed or reused since.
TraceObject* InternalTraceBuffer::GetEventByHandle(uint64_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (handle == 0) return nullptr;
  uint32_t buffer_id;
  size_t chunk_index, event_index;
  uint32_t chunk_seq;
  ExtractHandle(handle, &buffer_id, &chunk_index, &chunk_seq, &event_index);
  if (buffer_id != id_ || chunk_index >= total_chunks_.load()) return nullptr;
  TraceBufferChunk* chunk = chunks_[chunk_index].get();
  if (chunk->seq() != chunk_seq || event_index >= chunk->size())
    return nullptr;
  return &chunk->GetEventAt(event_index);
}

void InternalTraceBuffer::Flush(bool blocking) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t total = total_chunks_.load();
    if (total > 0) {
      flushing_.store(true);
      for (size_t i = 0; i < total; i++) {
        TraceBufferChunk* chunk = chunks_[i].get();
        for (size_t j = 0; j < chunk->size(); j++) {
          TraceObject& event = chunk->GetEventAt(j);
          // A slot reserved by another thread but not filled in yet has
          // no name.
          if (event.name() != nullptr) agent_->AppendTraceEvent(&event);
        }
      }
      // Empties the half without freeing its chunks. The lock is held until here, so no event can
      // be added between the copy-out and the reset.
      total_chunks_.store(0);
      flushing_.store(false);
    }
  }
  // Called without the lock, so threads can record into this half again while the writers flush.
  // It runs even when the half was empty.
  agent_->Flush(blocking);
}

// The lowest bit is the half, so id_ has to be 0 or 1. With 4 chunks of 10 events, sequence 3,
// chunk 2 and event 5 give 3 * 40 + 2 * 10 + 5 = 145, and in half 1 the handle is 145 * 2 + 1 =
// 291.
uint64_t InternalTraceBuffer::MakeHandle(size_t chunk_index,
                                         uint32_t chunk_seq,
                                         size_t event_index) const {
  const uint64_t capacity = max_chunks_ * TraceBufferChunk::kChunkSize;
  return ((static_cast<uint64_t>(chunk_seq) * capacity +
           chunk_index * TraceBufferChunk::kChunkSize + event_index)
          << 1) +
         id_;
}

void InternalTraceBuffer::ExtractHandle(uint64_t handle, uint32_t* buffer_id,
                                        size_t* chunk_index,
                                        uint32_t* chunk_seq,
                                        size_t* event_index) const {
  const uint64_t capacity = max_chunks_ * TraceBufferChunk::kChunkSize;
  *buffer_id = static_cast<uint32_t>(handle & 1);
  // Undoes MakeHandle: 291 has low bit 1 and leaves 145, which is sequence 3 with 25 over, so
  // chunk 2 and event 5.
  handle >>= 1;
  *chunk_seq = static_cast<uint32_t>(handle / capacity);
  const uint64_t rest = handle % capacity;
  *chunk_index = rest / TraceBufferChunk::kChunkSize;
  *event_index = rest % TraceBufferChunk::kChunkSize;
}

// uv_async_init may not be called while another thread runs the loop, so the buffer must be built
// before the tracing thread starts.
VornTraceBuffer::VornTraceBuffer(size_t max_chunks, TraceBufferSink* agent,
                                 uv_loop_t* tracing_loop)
    : tracing_loop_(tracing_loop),
      current_buf_(&buffer1_),
      buffer1_(max_chunks, 0, agent),
      buffer2_(max_chunks, 1, agent) {
  flush_signal_.data = this;
  int err = uv_async_init(tracing_loop_, &flush_signal_,
                          NonBlockingFlushSignalCb);
  CHECK_EQ(err, 0);
  exit_signal_.data = this;
  err = uv_async_init(tracing_loop_, &exit_signal_, ExitSignalCb);
  CHECK_EQ(err, 0);
}

VornTraceBuffer::~VornTraceBuffer() {
  // The handles are members, so their memory must last until the loop has closed them. The loop
  // has to be running on another thread, or this wait never ends.
  uv_async_send(&exit_signal_);
  std::unique_lock<std::mutex> lock(exit_mutex_);
  exit_cond_.wait(lock, [this] { return exited_; });
}

TraceObject* VornTraceBuffer::AddTraceEvent(uint64_t* handle) {
  // One lock per event: the half is only looked at again once it turned
  // out full.
  if (TraceObject* event = current_buf_.load()->AddTraceEvent(handle))
    return event;
  if (!TryLoadAvailableBuffer()) {
    *handle = 0;
    return nullptr;
  }
  // Other threads may have filled the new half already, in which case this too returns null with a
  // zero handle.
  return current_buf_.load()->AddTraceEvent(handle);
}

TraceObject* VornTraceBuffer::GetEventByHandle(uint64_t handle) {
  return current_buf_.load()->GetEventByHandle(handle);
}

bool VornTraceBuffer::Flush() {
  buffer1_.Flush(true);
  buffer2_.Flush(true);
  return true;
}

bool VornTraceBuffer::TryLoadAvailableBuffer() {
  InternalTraceBuffer* previous = current_buf_.load();
  if (previous->IsFull()) {
    // uv_async_send may be called from any thread, unlike most of libuv. It is sent even if the
    // other half turns out full, so that space is made for later events.
    uv_async_send(&flush_signal_);
    InternalTraceBuffer* other =
        previous == &buffer1_ ? &buffer2_ : &buffer1_;
    if (other->IsFull()) return false;
    current_buf_.store(other);
  }
  return true;
}

// Runs on the tracing thread. Signals can be merged and do not say which half is full, so both are
// tested.
void VornTraceBuffer::NonBlockingFlushSignalCb(uv_async_t* signal) {
  auto* buffer = static_cast<VornTraceBuffer*>(signal->data);
  if (buffer->buffer1_.IsFull() && !buffer->buffer1_.IsFlushing())
    buffer->buffer1_.Flush(false);
  if (buffer->buffer2_.IsFull() && !buffer->buffer2_.IsFlushing())
    buffer->buffer2_.Flush(false);
}

void VornTraceBuffer::ExitSignalCb(uv_async_t* signal) {
  auto* buffer = static_cast<VornTraceBuffer*>(signal->data);
  // The closes are chained: the second handle is closed from the callback of the first, so exited_
  // is set only when libuv is done with both.
  uv_close(reinterpret_cast<uv_handle_t*>(&buffer->flush_signal_),
           [](uv_handle_t* handle) {
             auto* buffer = static_cast<VornTraceBuffer*>(handle->data);
             uv_close(reinterpret_cast<uv_handle_t*>(&buffer->exit_signal_),
                      [](uv_handle_t* handle) {
                        auto* buffer =
                            static_cast<VornTraceBuffer*>(handle->data);
                        // Held across the notify, so the destructor cannot wake and destroy
                        // exit_cond_ while it is being signalled.
                        std::lock_guard<std::mutex> lock(buffer->exit_mutex_);
                        buffer->exited_ = true;
                        buffer->exit_cond_.notify_one();
                      });
           });
}

}  // namespace tracing
}  // namespace vorn
