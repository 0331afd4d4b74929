// One HTTP/2 stream: a duplex stream whose writes become DATA frames and
// whose reads are the peer's DATA, with header blocks, trailers and resets.
#include <algorithm>
#include <cstring>

#include "async_wrap.h"
#include "base_object-inl.h"
#include "env-inl.h"
#include "memory_tracker.h"
#include "string_bytes.h"
#include "util.h"
#include "vorn_buffer.h"
#include "vorn_errors.h"
#include "vorn_http2.h"
#include "vorn_internals.h"
#include "vorn_realm.h"

namespace vorn {
namespace http2 {

using v8::ArrayBuffer;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::String;
using v8::Undefined;
using v8::Value;

// Takes one reference of its own on each buffer, so the header outlives the nghttp2 callback that
// supplied them. Both pointers must be non-null here: AddHeader turns away a null name before it
// constructs one.
NgHeader::NgHeader(nghttp2_rcbuf* name, nghttp2_rcbuf* value, uint8_t flags)
    : name(name), value(value), flags(flags) {
  CHECK_NOT_NULL(value);
  nghttp2_rcbuf_incref(name);
  nghttp2_rcbuf_incref(value);
}

// Takes over the two references without touching the counts. Nulling the source is what keeps its
// destructor from dropping them a second time, for instance when the header vector grows and moves
// its elements.
NgHeader::NgHeader(NgHeader&& other) noexcept
    : name(other.name), value(other.value), flags(other.flags) {
  other.name = nullptr;
  other.value = nullptr;
}

NgHeader::~NgHeader() {
  if (value != nullptr) nghttp2_rcbuf_decref(value);
  if (name != nullptr) nghttp2_rcbuf_decref(name);
}

// Must not be called on a moved-from header, whose buffers are null. Counts only the bytes of name
// and value, without the 32 that AddHeader adds for each entry.
size_t NgHeader::length() const {
  return nghttp2_rcbuf_get_buf(name).len + nghttp2_rcbuf_get_buf(value).len;
}

uv_buf_t Http2StreamListener::OnStreamAlloc(size_t suggested_size) {
  // No memory: the DATA bytes are handed over in place.
  return uv_buf_init(nullptr, static_cast<unsigned>(suggested_size));
}

// Hands a DATA chunk to script as an offset into one ArrayBuffer that spans the session's whole
// receive buffer, so no bytes are copied. A negative nread is an error and goes to the previous
// listener instead.
void Http2StreamListener::OnStreamRead(ssize_t nread, const uv_buf_t& buf) {
  Http2Stream* stream = static_cast<Http2Stream*>(stream_);
  Http2Session* session = stream->session();
  Environment* env = stream->env();
  HandleScope scope(env->isolate());
  Context::Scope context_scope(env->context());
  if (nread < 0) {
    PassReadErrorToPreviousListener(nread);
    return;
  }
  // The stream can outlive its session, and the receive buffer belongs to the session, so there is
  // nothing left to point into.
  if (session == nullptr) return;
  Local<ArrayBuffer> buffer;
  // The ArrayBuffer is made on the first chunk and kept on the session, so later chunks from the
  // same receive buffer, for other streams too, share it.
  if (session->stream_buf_ab_.IsEmpty()) {
    buffer = ArrayBuffer::New(env->isolate(), session->stream_buf_store_);
    session->stream_buf_ab_.Reset(env->isolate(), buffer);
  } else {
    buffer = session->stream_buf_ab_.Get(env->isolate());
  }
  // With a buffer base of 1000 and a chunk at 1009, the offset is 9. The subtraction is unsigned,
  // so a pointer below the base would wrap to a huge value and be stopped by the upper-bound
  // check.
  size_t offset = buf.base - session->stream_buf_.base;
  CHECK_GE(offset, session->stream_buf_offset_);
  CHECK_LE(offset, session->stream_buf_.len);
  CHECK_LE(offset + buf.len, session->stream_buf_.len);
  stream->CallJSOnreadMethod(nread, buffer, offset);
}

// Returns null when the script object can't be created, which leaves an exception pending, so
// callers have to test the result.
Http2Stream* Http2Stream::New(Http2Session* session, int32_t id,
                              nghttp2_headers_category category, int options) {
  Local<Object> object;
  if (!session->env()
           ->isolate_data()
           ->http2stream_constructor_template()
           ->NewInstance(session->env()->context())
           .ToLocal(&object)) {
    return nullptr;
  }
  return new Http2Stream(session, object, id, category, options);
}

// Sets limits, flags and listener before AddStream, so the session never registers a half-prepared
// stream.
Http2Stream::Http2Stream(Http2Session* session, Local<Object> object,
                         int32_t id, nghttp2_headers_category category,
                         int options)
    : AsyncWrap(session->env(), object, AsyncWrap::PROVIDER_HTTP2STREAM),
      StreamBase(session->env()),
      session_(session),
      id_(id),
      category_(category) {
  MakeWeak();
  StreamBase::AttachToObject(GetObject());
  statistics_.stream_id = static_cast<uint64_t>(static_cast<int64_t>(id));
  statistics_.started_at = uv_hrtime();
  max_header_pairs_ = session->max_header_pairs();
  if (max_header_pairs_ == 0) max_header_pairs_ = 128;
  // Reserves room for a typical block without trusting a large limit: a limit of 128 reserves 12
  // entries, a limit of 4 reserves 4.
  current_headers_.reserve(std::min<uint32_t>(max_header_pairs_, 12));
  // Caps the local setting at 2^24 - 1. A setting left unlimited, which nghttp2 reports as
  // 4294967295, becomes 16777215.
  max_header_length_ = std::min<uint32_t>(
      nghttp2_session_get_local_settings(session->session(),
                                         NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE),
      16777215);
  if (options & STREAM_OPTION_GET_TRAILERS) flags_ |= kTrailers;
  PushStreamListener(&stream_listener_);
  // A stream opened without a payload starts out shut, so DoWrite answers UV_EOF and
  // SubmitResponse passes no data provider.
  if (options & STREAM_OPTION_EMPTY_PAYLOAD) flags_ |= kShut;
  session->AddStream(this);
}

Http2Stream::~Http2Stream() {
  current_headers_.clear();
  // The stream's listener goes with it.
  if (listener_ == &stream_listener_) RemoveStreamListener(&stream_listener_);
}

void Http2Stream::MemoryInfo(MemoryTracker* tracker) const {}

// Gives, for stream 1 with async id 12 and no session left, "HttpStream 1 (12) [session already
// destroyed]".
std::string Http2Stream::diagnostic_name() const {
  std::string session_name = session_ ? session_->diagnostic_name()
                                      : "session already destroyed";
  return "HttpStream " + std::to_string(id_) + " (" +
         std::to_string(static_cast<int64_t>(get_async_id())) + ") [" +
         session_name + "]";
}

// Begins a new header block. Headers still pending from an earlier block are dropped and their
// bytes given back to the session, so the limits in AddHeader apply to each block afresh.
void Http2Stream::StartHeaders(nghttp2_headers_category category) {
  CHECK(!is_destroyed());
  ReleasePendingHeaders();
  category_ = category;
}

void Http2Stream::ReleasePendingHeaders() {
  if (session_) session_->DecrementCurrentSessionMemory(pending_header_bytes_);
  pending_header_bytes_ = 0;
  current_headers_.clear();
}

// Unlike ReleasePendingHeaders, this leaves the session's memory count alone: the bytes only move
// from the pending to the delivered total and stay charged to the session.
void Http2Stream::MoveHeadersToDelivered() {
  current_headers_.clear();
  delivered_header_bytes_ += pending_header_bytes_;
  pending_header_bytes_ = 0;
}

// Adds one header to the current block. False means a limit was hit and nothing was stored or
// charged; a header with an empty name is skipped but still answers true, so it doesn't fail the
// block.
bool Http2Stream::AddHeader(nghttp2_rcbuf* name, nghttp2_rcbuf* value,
                            uint8_t flags) {
  CHECK(!is_destroyed());
  if (name == nullptr || nghttp2_rcbuf_get_buf(name).len == 0) return true;
  // The extra 32 bytes are the per-entry overhead HTTP/2 defines for header list size. ":status"
  // with "200" counts as 7 + 3 + 32 = 42.
  size_t length = nghttp2_rcbuf_get_buf(name).len +
                  nghttp2_rcbuf_get_buf(value).len + 32;
  // All three limits are tested before anything changes. Testing the pair count for equality is
  // enough because the vector grows by one at a time.
  if (!session_->has_available_session_memory(length) ||
      current_headers_.size() == max_header_pairs_ ||
      pending_header_bytes_ + length > max_header_length_) {
    return false;
  }
  if (statistics_.first_header_at == 0)
    statistics_.first_header_at = uv_hrtime();
  current_headers_.emplace_back(name, value, flags);
  pending_header_bytes_ += static_cast<uint32_t>(length);
  session_->IncrementCurrentSessionMemory(length);
  return true;
}

int Http2Stream::SubmitResponse(const nghttp2_nv* nva, size_t len,
                                int options) {
  CHECK(!is_destroyed());
  Http2Scope scope(this);
  if (options & STREAM_OPTION_GET_TRAILERS) flags_ |= kTrailers;
  nghttp2_data_provider provider;
  provider.source.ptr = this;
  provider.read_callback = OnRead;
  // With a null provider nghttp2 puts END_STREAM on the HEADERS frame itself, so OnRead is not
  // called for this response. A stream that is already shut is treated the same way even if the
  // option is absent, unless it still has queued data to send through the provider.
  bool empty = (options & STREAM_OPTION_EMPTY_PAYLOAD) || is_shut();
  int ret = nghttp2_submit_response(session_->session(), id_, nva, len,
                                    empty ? nullptr : &provider);
  CHECK_NE(ret, NGHTTP2_ERR_NOMEM);
  if (ret == 0) flags_ |= kHeadersSubmitted;
  return ret;
}

// Sends a HEADERS frame without END_STREAM and without a data provider, so the stream stays open
// for the final response.
int Http2Stream::SubmitInfo(const nghttp2_nv* nva, size_t len) {
  CHECK(!is_destroyed());
  Http2Scope scope(this);
  int ret = nghttp2_submit_headers(session_->session(), NGHTTP2_FLAG_NONE, id_,
                                   nullptr, nva, len, nullptr);
  CHECK_NE(ret, NGHTTP2_ERR_NOMEM);
  return ret;
}

// Ends the stream after its data, in one of three ways: a trailing HEADERS frame when there are
// trailers, an empty DATA frame when there are none, or, when called from inside OnRead with none,
// END_STREAM on the frame being built.
int Http2Stream::SubmitTrailers(const nghttp2_nv* nva, size_t len) {
  CHECK(!is_destroyed());
  Http2Scope scope(this);
  int ret;
  if (len == 0 && in_data_source_) {
    // Asked from within our own data source: nghttp2 still holds the DATA
    // item, so the frame being made carries END_STREAM itself.
    end_in_place_ = true;
    return 0;
  }
  if (len == 0) {
    // By now OnTrailers has cleared kTrailers, so OnRead finds a drained, shut stream and reports
    // the end without asking for trailers again.
    nghttp2_data_provider provider;
    provider.source.ptr = this;
    provider.read_callback = OnRead;
    ret = nghttp2_submit_data(session_->session(), NGHTTP2_FLAG_END_STREAM,
                              id_, &provider);
  } else {
    ret = nghttp2_submit_trailer(session_->session(), id_, nva, len);
  }
  CHECK_NE(ret, NGHTTP2_ERR_NOMEM);
  return ret;
}

// A silent change only updates nghttp2's local priority tree; otherwise a PRIORITY frame is queued
// for the peer.
int Http2Stream::SubmitPriority(const nghttp2_priority_spec* spec,
                                bool silent) {
  CHECK(!is_destroyed());
  Http2Scope scope(this);
  int ret = silent ? nghttp2_session_change_stream_priority(
                         session_->session(), id_, spec)
                   : nghttp2_submit_priority(session_->session(),
                                             NGHTTP2_FLAG_NONE, id_, spec);
  CHECK_NE(ret, NGHTTP2_ERR_NOMEM);
  return ret;
}

Http2Stream* Http2Stream::SubmitPushPromise(const nghttp2_nv* nva, size_t len,
                                            int32_t* ret, int options) {
  CHECK(!is_destroyed());
  Http2Scope scope(this);
  *ret = nghttp2_submit_push_promise(session_->session(), NGHTTP2_FLAG_NONE,
                                     id_, nva, len, nullptr);
  CHECK_NE(*ret, NGHTTP2_ERR_NOMEM);
  // A positive result is the promised stream's id, a negative one an nghttp2 error. Null can also
  // come back with a positive *ret, when New fails to create the object.
  if (*ret <= 0) return nullptr;
  return Http2Stream::New(session_.get(), *ret, NGHTTP2_HCAT_HEADERS, options);
}

// Records the code, then either submits the reset now or parks the id on the session's pending
// list. The code stays in code_, since FlushRstStream reads it from there when the parked reset is
// finally submitted.
void Http2Stream::SubmitRstStream(uint32_t code) {
  CHECK(!is_destroyed());
  code_ = code;
  Http2Session* session = session_.get();
  if (session == nullptr) return;
  // Inside a session scope a cancel is only parked, and a refusal is submitted directly; neither
  // tries to send pending data from here.
  if (session->is_in_scope() && code == NGHTTP2_CANCEL) {
    session->pending_rst_streams()->push_back(id_);
    return;
  }
  if (session->is_in_scope() && code == NGHTTP2_REFUSED_STREAM) {
    FlushRstStream();
    return;
  }
  // Data already queued is pushed out first so that it precedes the reset. If that send can't be
  // done now, the reset waits on the pending list.
  if (session->SendPendingData() != 0) {
    session->pending_rst_streams()->push_back(id_);
  } else {
    FlushRstStream();
  }
}

void Http2Stream::FlushRstStream() {
  if (is_destroyed() || !session_ || session_->is_destroyed()) return;
  Http2Scope scope(this);
  CHECK_EQ(nghttp2_submit_rst_stream(session_->session(), NGHTTP2_FLAG_NONE,
                                     id_, code_),
           0);
}

void Http2Stream::OnTrailers() {
  CHECK(!is_destroyed());
  Environment* env = this->env();
  if (!env->can_call_into_js()) return;
  HandleScope scope(env->isolate());
  Context::Scope context_scope(env->context());
  // Cleared before the callback so that trailers are asked for once: a later pass through OnRead
  // must not call here again.
  flags_ &= ~kTrailers;
  if (session_) session_->BeforeScriptCallback(id_);
  MakeCallback(env->principal_realm()->http2session_on_stream_trailers_function(),
               0, nullptr);
}

void Http2Stream::Close(uint32_t code) {
  CHECK(!is_destroyed());
  flags_ |= kClosed;
  code_ = code;
  // Nothing more of a closed stream goes out.
  ReleaseGoaway();
}

// Works out what this stream still has to send before the session's GOAWAY may leave. True means
// the session must wait, and is matched by one StreamSentBeforeGoaway call from ReleaseGoaway;
// false means there is nothing to wait for or the stream is already holding it.
bool Http2Stream::HoldBackGoaway() {
  if (is_destroyed() || (flags_ & (kClosed | kHoldsBackGoaway))) return false;
  // Counts the bytes queued here plus those script announced through HoldGoawayForBytes: 100
  // queued and 50 announced give 150. The announcement is used up by this call.
  bytes_before_goaway_ = available_outbound_length_ + bytes_above_;
  bytes_above_ = 0;
  if ((flags_ & kHeadersSubmitted) && !(flags_ & kHeadersSent))
    flags_ |= kHeadersBeforeGoaway;
  if ((is_shut() || (flags_ & kEndComing)) && !(flags_ & kEndSent))
    flags_ |= kEndBeforeGoaway;
  flags_ &= ~kEndComing;
  if (has_left_before_goaway()) return false;
  flags_ |= kHoldsBackGoaway;
  return true;
}

void Http2Stream::OnFrameSent(const nghttp2_frame* frame) {
  switch (frame->hd.type) {
    case NGHTTP2_HEADERS:
      flags_ |= kHeadersSent;
      flags_ &= ~kHeadersBeforeGoaway;
      break;
    case NGHTTP2_DATA: {
      // The header length includes padding, which was never counted as queued. A 105-byte frame
      // with 5 bytes of padding takes 100 off, so 150 becomes 50.
      size_t payload = frame->hd.length - frame->data.padlen;
      // The count is unsigned; the min keeps data written after the hold began from wrapping it
      // below zero.
      bytes_before_goaway_ -= std::min(payload, bytes_before_goaway_);
      break;
    }
    default:
      return;
  }
  if (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) {
    flags_ |= kEndSent;
    flags_ &= ~kEndBeforeGoaway;
  }
  if ((flags_ & kHoldsBackGoaway) && has_left_before_goaway()) ReleaseGoaway();
}

// Ends the hold once, whoever gets here first: the last awaited frame, Close or Destroy. The flag
// is cleared before the session is told, so a repeated call does nothing.
void Http2Stream::ReleaseGoaway() {
  if (!(flags_ & kHoldsBackGoaway)) return;
  flags_ &= ~(kHoldsBackGoaway | kHeadersBeforeGoaway | kEndBeforeGoaway);
  bytes_before_goaway_ = 0;
  if (session_) session_->StreamSentBeforeGoaway();
}

// Tears the stream down in two steps: it leaves the session at once, while queued writes are
// cancelled in a later immediate, because operations for it may still be under way on the stack.
void Http2Stream::Destroy() {
  if (is_destroyed()) return;
  ReleaseGoaway();
  Http2Session* session = session_.get();
  if (session != nullptr) {
    // A reset parked by SubmitRstStream has to be submitted before kDestroyed is set, since
    // FlushRstStream does nothing on a destroyed stream.
    std::vector<int32_t>* pending = session->pending_rst_streams();
    if (std::find(pending->begin(), pending->end(), id_) != pending->end())
      FlushRstStream();
  }
  flags_ |= kDestroyed;
  BaseObjectPtr<Http2Stream> strong;
  if (session != nullptr) strong = session->RemoveStream(id_);
  if (strong) {
    // The captured reference keeps the stream alive until the immediate has run.
    env()->SetImmediate([strong](Environment* env) {
      while (!strong->queue_.empty()) {
        NgHttp2StreamWrite& write = strong->queue_.front();
        // Only the last piece of a write carries req, so each request is finished once, with
        // UV_ECANCELED.
        if (write.req != nullptr) write.req->Done(UV_ECANCELED);
        strong->queue_.pop_front();
      }
      Http2Session* session = strong->session();
      // Bytes of this stream may still be part of a socket write in progress; in that case the
      // object isn't detached here.
      if (session == nullptr ||
          !session->HasWritesOnSocketForStream(strong.get())) {
        strong->Detach();
      }
    });
  }
  statistics_.ended_at = uv_hrtime();
  if (session != nullptr) {
    int32_t added = std::max(session->statistics()->streams_added, 1);
    session->statistics()->average_stream_duration_ms =
        static_cast<double>((statistics_.ended_at - statistics_.started_at) /
                            static_cast<uint64_t>(added)) /
        1e6;
  }
  EmitStatistics();
}

int Http2Stream::ReadStart() {
  Http2Scope scope(this);
  if (is_destroyed()) return 0;
  flags_ |= kReadStart;
  flags_ &= ~kReadPaused;
  // Data that arrived while reading was paused was not reported as consumed, which held back the
  // stream's flow-control window. Reporting it now lets the peer send again.
  if (session_ && !session_->is_destroyed() && consumed_while_paused_ > 0) {
    nghttp2_session_consume_stream(session_->session(), id_,
                                   consumed_while_paused_);
  }
  consumed_while_paused_ = 0;
  return 0;
}

int Http2Stream::ReadStop() {
  if (is_destroyed()) return 0;
  // Pausing applies only to a stream that is reading; before the first ReadStart there is nothing
  // to pause.
  if (is_reading()) flags_ |= kReadPaused;
  return 0;
}

// Queues the buffers without copying them and wakes the data source; OnRead later decides how much
// goes into each frame. UV_EOF means nothing was queued.
int Http2Stream::DoWrite(WriteWrap* w, uv_buf_t* bufs, size_t count,
                         uv_stream_t* send_handle) {
  CHECK_EQ(send_handle, nullptr);
  Http2Scope scope(this);
  if (is_shut() || is_destroyed() || !session_ || session_->is_destroyed())
    return UV_EOF;
  for (size_t i = 0; i < count; i++) {
    NgHttp2StreamWrite write;
    write.buf = bufs[i];
    // Every piece keeps the request, which holds the bytes, until the socket
    // write that carries it completes; only the last one finishes it.
    write.req_wrap = BaseObjectPtr<AsyncWrap>(w->GetAsyncWrap());
    if (i == count - 1) write.req = w;
    IncrementAvailableOutboundLength(bufs[i].len);
    queue_.emplace_back(std::move(write));
  }
  // Resuming fails harmlessly when the stream has no deferred data, for example before the
  // response is submitted, so only running out of memory is fatal.
  CHECK_NE(nghttp2_session_resume_data(session_->session(), id_),
           NGHTTP2_ERR_NOMEM);
  return 0;
}

// The last chunk and the end of the stream in one step: the chunk is copied
// into the stream (scripts keep no write request for it) and the stream is
// shut, so the chunk and END_STREAM leave in one DATA frame. Answers 0, or
// UV_EOF when the stream can take no more, as a write would.
void Http2Stream::WriteAndShut(const FunctionCallbackInfo<Value>& args) {
  Http2Stream* stream;
  ASSIGN_OR_RETURN_UNWRAP(&stream, args.This());
  Environment* env = stream->env();
  Isolate* isolate = env->isolate();
  if (!args[0]->IsString() && !args[0]->IsArrayBufferView()) {
    THROW_ERR_INVALID_ARG_TYPE(env, "The chunk must be a string or a byte view");
    return;
  }
  Http2Scope scope(stream);
  if (stream->is_shut() || stream->is_destroyed() || !stream->session_ ||
      stream->session_->is_destroyed()) {
    args.GetReturnValue().Set(UV_EOF);
    return;
  }
  // The queued piece points into this vector, so it must not change while queued. Setting kShut
  // below ensures that, as a second call then stops at UV_EOF.
  std::vector<char>& chunk = stream->last_chunk_;
  if (args[0]->IsString()) {
    Local<String> string = args[0].As<String>();
    size_t size;
    // If the size can't be computed, the call returns with the exception pending and the stream is
    // neither written to nor shut.
    if (!StringBytes::StorageSize(isolate, string, UTF8).To(&size)) return;
    chunk.resize(size);
    size = size == 0 ? 0
                     : StringBytes::Write(isolate, chunk.data(), size, string,
                                          UTF8);
    // StorageSize may overestimate, so the vector is cut to the bytes actually written. Shrinking
    // does not move the storage.
    chunk.resize(size);
  } else {
    ArrayBufferViewContents<char> contents(args[0]);
    chunk.assign(contents.data(), contents.data() + contents.length());
  }
  stream->bytes_written_ += chunk.size();
  // An empty chunk queues nothing; the stream is still shut, and OnRead then ends it with no
  // payload.
  if (!chunk.empty()) {
    NgHttp2StreamWrite write;
    write.buf = uv_buf_init(chunk.data(), static_cast<unsigned>(chunk.size()));
    write.copy = true;
    stream->IncrementAvailableOutboundLength(chunk.size());
    stream->queue_.emplace_back(std::move(write));
  }
  // Set before resuming, so that OnRead sees the chunk and the end together and can mark the last
  // frame as final.
  stream->flags_ |= kShut;
  CHECK_NE(nghttp2_session_resume_data(stream->session_->session(), stream->id_),
           NGHTTP2_ERR_NOMEM);
  args.GetReturnValue().Set(0);
}

// Script reports bytes it still buffers above this stream, which HoldBackGoaway adds to its count.
// Each positive value replaces the last; zero, negative numbers and NaN leave it as it was.
void Http2Stream::HoldGoawayForBytes(const FunctionCallbackInfo<Value>& args) {
  Http2Stream* stream;
  ASSIGN_OR_RETURN_UNWRAP(&stream, args.This());
  double bytes;
  if (!args[0]->NumberValue(stream->env()->context()).To(&bytes)) return;
  if (bytes > 0) stream->bytes_above_ = static_cast<size_t>(bytes);
}

// Announces that the end of the stream is on its way though it isn't shut yet, so HoldBackGoaway
// waits for END_STREAM too.
void Http2Stream::HoldGoawayUntilEnd(const FunctionCallbackInfo<Value>& args) {
  Http2Stream* stream;
  ASSIGN_OR_RETURN_UNWRAP(&stream, args.This());
  stream->flags_ |= kEndComing;
}

// Only marks the stream shut and wakes the data source. Queued data still goes out, and OnRead
// signals the end once it is drained.
int Http2Stream::DoShutdown(ShutdownWrap* req_wrap) {
  if (is_destroyed()) return UV_EPIPE;
  Http2Scope scope(this);
  flags_ |= kShut;
  if (session_ && !session_->is_destroyed()) {
    CHECK_NE(nghttp2_session_resume_data(session_->session(), id_),
             NGHTTP2_ERR_NOMEM);
  }
  return 1;
}

// The stream's count and the session's memory charge move together here and in
// DecrementAvailableOutboundLength; changing one alone would skew the session's limit.
void Http2Stream::IncrementAvailableOutboundLength(size_t amount) {
  available_outbound_length_ += amount;
  if (session_) session_->IncrementCurrentSessionMemory(amount);
}

void Http2Stream::DecrementAvailableOutboundLength(size_t amount) {
  available_outbound_length_ -= amount;
  if (session_) session_->DecrementCurrentSessionMemory(amount);
}

// nghttp2's data source callback, asked for up to length bytes for the next DATA frame. With 20000
// bytes queued on a shut stream and a length of 16384, the first call answers 16384 and leaves
// 3616; the second answers 3616 and reports the end in the same frame.
ssize_t Http2Stream::OnRead(nghttp2_session* handle, int32_t id, uint8_t* buf,
                            size_t length, uint32_t* flags,
                            nghttp2_data_source* source, void* user_data) {
  Http2Session* session = static_cast<Http2Session*>(user_data);
  BaseObjectPtr<Http2Stream> stream = session->FindStream(id);
  if (!stream) return 0;
  if (stream->statistics_.first_byte_sent_at == 0)
    stream->statistics_.first_byte_sent_at = uv_hrtime();
  CHECK_EQ(stream->id(), id);
  size_t amount = 0;
  // Empty writes finish as soon as nghttp2 asks for data.
  while (!stream->queue_.empty() && stream->queue_.front().buf.len == 0) {
    // Moved out and popped before Done runs, because the completion may call back and change the
    // queue.
    NgHttp2StreamWrite write = std::move(stream->queue_.front());
    stream->queue_.pop_front();
    if (write.req != nullptr) write.req->Done(0);
  }
  if (!stream->queue_.empty()) {
    // Only the size is settled here. NO_COPY makes nghttp2 ask for the bytes through its send-data
    // callback, so buf stays unfilled and the pieces remain queued.
    amount = std::min(stream->available_outbound_length_, length);
    if (amount > 0) {
      *flags |= NGHTTP2_DATA_FLAG_NO_COPY;
      stream->DecrementAvailableOutboundLength(amount);
    }
  }
  if (amount == 0 && !stream->is_shut()) {
    // A non-empty queue with nothing available would mean that the byte count and the queue
    // disagree.
    CHECK(stream->queue_.empty());
    stream->EmitWantsWrite(length);
    // The listener may have written or shut the stream during EmitWantsWrite. A resume at that
    // point has no effect, as the data isn't deferred yet, so deferring now could stall the
    // stream; the callback starts over instead.
    if (stream->available_outbound_length_ > 0 || stream->is_shut())
      return OnRead(handle, id, buf, length, flags, source, user_data);
    return NGHTTP2_ERR_DEFERRED;
  }
  if (stream->available_outbound_length_ == 0 && stream->is_shut()) {
    *flags |= NGHTTP2_DATA_FLAG_EOF;
    if (stream->has_trailers()) {
      // Lets SubmitTrailers see that it is called from inside this callback. If script answers
      // with no trailers there, this frame carries END_STREAM; otherwise NO_END_STREAM keeps the
      // stream open for the trailers to end it.
      stream->in_data_source_ = true;
      stream->end_in_place_ = false;
      stream->OnTrailers();
      stream->in_data_source_ = false;
      if (!stream->end_in_place_) *flags |= NGHTTP2_DATA_FLAG_NO_END_STREAM;
    }
  }
  stream->statistics_.bytes_written += amount;
  return static_cast<ssize_t>(amount);
}

}  // namespace http2
}  // namespace vorn
