// One HTTP/2 connection: the nghttp2 session stacked on a byte stream, its
// memory accounting, the batched send path and the receive path with its
// flood limits.
#include <algorithm>
#include <cstring>

#include "async_wrap.h"
#include "base_object-inl.h"
#include "debug_utils-inl.h"
#include "env-inl.h"
#include "memory_tracker.h"
#include "util.h"
#include "vorn_buffer.h"
#include "vorn_errors.h"
#include "vorn_http2.h"
#include "vorn_internals.h"
#include "vorn_perf.h"
#include "vorn_realm.h"

namespace vorn {
namespace http2 {

using v8::Array;
using v8::ArrayBuffer;
using v8::BackingStore;
using v8::BackingStoreInitializationMode;
using v8::Boolean;
using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::NewStringType;
using v8::Number;
using v8::Object;
using v8::String;
using v8::Uint8Array;
using v8::Undefined;
using v8::Value;

namespace {

// The size itself needs 8 bytes on a 64-bit platform. The prefix takes 16 so that the address
// nghttp2 gets keeps the 16-byte alignment that malloc gives there.
constexpr size_t kPrefix = 16;
// The flush threshold of the receive loop.
constexpr size_t kEarlyFlushBytes = 4096;
// Streams whose callbacks of one read may wait for one tick pass.
constexpr size_t kMaxBatchedStreams = 32;
// Source of frame padding. Queued writes point straight at it, so it has static storage and
// outlives an asynchronous write.
const uint8_t kPaddingZeros[256] = {};

inline bool HasBit(uint8_t bits, int bit) { return (bits >> bit) & 1; }

// A PUSH_PROMISE frame travels on the parent stream but is about the new one: a promise of stream
// 2 sent on stream 1 has 1 in its header and gives 2 here. For other frames the two are the same.
int32_t GetFrameID(const nghttp2_frame* frame) {
  return frame->hd.type == NGHTTP2_PUSH_PROMISE
             ? frame->push_promise.promised_stream_id
             : frame->hd.stream_id;
}

Http2Session* SessionOf(void* user_data) {
  return static_cast<Http2Session*>(user_data);
}

// The memory functions handed to nghttp2: a 16-byte prefix holds each
// block's full size so the session can count what the library holds.
void* ReallocImpl(void* pointer, size_t size, void* user_data) {
  Http2Session* session = SessionOf(user_data);
  // A first request for 100 bytes allocates 116 and counts 116. Growing it to 200 allocates 216
  // and counts 100 more. Size 0 frees the block, takes its 216 off again and returns null.
  size_t full = size > 0 ? size + kPrefix : 0;
  uint8_t* old_block = nullptr;
  size_t previous = 0;
  if (pointer != nullptr) {
    old_block = static_cast<uint8_t*>(pointer) - kPrefix;
    memcpy(&previous, old_block, sizeof(previous));
    // A prefix of 0 marks a block that was taken off the session's count. It is resized or freed
    // without touching the session, and realloc carries the 0 along, so the block stays uncounted.
    if (previous == 0) {
      // No longer counted.
      if (full == 0) {
        free(old_block);
        return nullptr;
      }
      void* block = realloc(old_block, full);
      if (block == nullptr) {
        LowMemoryNotification();
        block = realloc(old_block, full);
      }
      return block == nullptr ? nullptr : static_cast<uint8_t*>(block) + kPrefix;
    }
  }
  CHECK_GE(session->nghttp2_memory(), previous);
  if (full == 0) {
    free(old_block);
    session->ChangeNghttp2Memory(-static_cast<int64_t>(previous));
    return nullptr;
  }
  void* block = realloc(old_block, full);
  // Asks V8 to release memory and tries once more. A failed realloc leaves the old block as it
  // was, so returning here, before the count changes, keeps both the block and the count correct.
  if (block == nullptr) {
    LowMemoryNotification();
    block = realloc(old_block, full);
    if (block == nullptr) return nullptr;
  }
  // Counted after the allocation has succeeded, and then the new full size goes into the prefix.
  // The next resize or free reads it there to know how much to take off.
  session->ChangeNghttp2Memory(static_cast<int64_t>(full) -
                               static_cast<int64_t>(previous));
  memcpy(block, &full, sizeof(full));
  return static_cast<uint8_t*>(block) + kPrefix;
}

void* MallocImpl(size_t size, void* user_data) {
  return ReallocImpl(nullptr, size, user_data);
}

void* CallocImpl(size_t count, size_t size, void* user_data) {
  size_t total = count * size;
  // Detects a product that wrapped around: dividing it by count then no longer gives size back. A
  // count of 0 is let through without the division, and ReallocImpl answers it with null.
  CHECK(count == 0 || total / count == size);
  void* block = ReallocImpl(nullptr, total, user_data);
  if (block != nullptr) memset(block, 0, total);
  return block;
}

void FreeImpl(void* pointer, void* user_data) {
  if (pointer == nullptr) return;
  Http2Session* session = SessionOf(user_data);
  uint8_t* block = static_cast<uint8_t*>(pointer) - kPrefix;
  size_t size;
  memcpy(&size, block, sizeof(size));
  // Uncounted blocks have 0 here and skip the accounting, so for them the session pointer is not
  // followed at all. Counted ones may not take off more than the session holds.
  if (size != 0) {
    CHECK_GE(session->nghttp2_memory(), size);
    session->ChangeNghttp2Memory(-static_cast<int64_t>(size));
  }
  free(block);
}

// The options buffer, read once when a session is made.
struct Http2Options {
  // Bit n of the flags word says that script filled slot n of the buffer. A slot without its bit
  // is ignored, and the member default below or nghttp2's own default holds.
  Http2Options(Http2State* state, Http2Session::Type type) {
    CHECK_EQ(nghttp2_option_new(&option), 0);
    CHECK_NOT_NULL(option);
    const uint32_t* buffer = state->options_buffer.data();
    uint32_t flags = buffer[IDX_OPTIONS_FLAGS];
    auto has = [flags](size_t bit) { return (flags >> bit) & 1; };
    // nghttp2 then forgets a stream as soon as it is closed, which is why a later lookup of its id
    // finds nothing.
    nghttp2_option_set_no_closed_streams(option, 1);
    // With automatic updates off, the receive windows reopen only through the consume calls the
    // session makes. OnDataChunkReceived gives connection bytes back at once and stream bytes as
    // the reader takes them.
    nghttp2_option_set_no_auto_window_update(option, 1);
    if (type == Http2Session::Type::kClient) {
      // ALTSVC and ORIGIN frames go from server to client, so a server session does not ask
      // nghttp2 to parse them.
      nghttp2_option_set_builtin_recv_extension_type(option, NGHTTP2_ALTSVC);
      nghttp2_option_set_builtin_recv_extension_type(option, NGHTTP2_ORIGIN);
    }
    if (has(IDX_OPTIONS_MAX_DEFLATE_DYNAMIC_TABLE_SIZE)) {
      nghttp2_option_set_max_deflate_dynamic_table_size(
          option, buffer[IDX_OPTIONS_MAX_DEFLATE_DYNAMIC_TABLE_SIZE]);
    }
    if (has(IDX_OPTIONS_MAX_RESERVED_REMOTE_STREAMS)) {
      nghttp2_option_set_max_reserved_remote_streams(
          option, buffer[IDX_OPTIONS_MAX_RESERVED_REMOTE_STREAMS]);
    }
    if (has(IDX_OPTIONS_MAX_SEND_HEADER_BLOCK_LENGTH)) {
      nghttp2_option_set_max_send_header_block_length(
          option, buffer[IDX_OPTIONS_MAX_SEND_HEADER_BLOCK_LENGTH]);
    }
    // Set first as a default; a value from script replaces it just below.
    nghttp2_option_set_peer_max_concurrent_streams(option, 100);
    if (has(IDX_OPTIONS_PEER_MAX_CONCURRENT_STREAMS)) {
      nghttp2_option_set_peer_max_concurrent_streams(
          option, buffer[IDX_OPTIONS_PEER_MAX_CONCURRENT_STREAMS]);
    }
    if (has(IDX_OPTIONS_STRICT_HTTP_FIELD_WHITESPACE_VALIDATION)) {
      nghttp2_option_set_no_rfc9113_leading_and_trailing_ws_validation(
          option, buffer[IDX_OPTIONS_STRICT_HTTP_FIELD_WHITESPACE_VALIDATION]);
    }
    if (has(IDX_OPTIONS_PADDING_STRATEGY))
      padding_strategy = buffer[IDX_OPTIONS_PADDING_STRATEGY];
    if (has(IDX_OPTIONS_MAX_HEADER_LIST_PAIRS))
      max_header_pairs = buffer[IDX_OPTIONS_MAX_HEADER_LIST_PAIRS];
    if (has(IDX_OPTIONS_MAX_OUTSTANDING_PINGS))
      max_outstanding_pings = buffer[IDX_OPTIONS_MAX_OUTSTANDING_PINGS];
    if (has(IDX_OPTIONS_MAX_OUTSTANDING_SETTINGS))
      max_outstanding_settings = buffer[IDX_OPTIONS_MAX_OUTSTANDING_SETTINGS];
    // The value counts millions of bytes: 5 gives 5000000. The cast comes before the
    // multiplication because 5000 times 1000000 is 5000000000, more than 32 bits can hold.
    if (has(IDX_OPTIONS_MAX_SESSION_MEMORY)) {
      max_session_memory =
          static_cast<size_t>(buffer[IDX_OPTIONS_MAX_SESSION_MEMORY]) * 1000000;
    }
    if (has(IDX_OPTIONS_MAX_SETTINGS))
      nghttp2_option_set_max_settings(option, buffer[IDX_OPTIONS_MAX_SETTINGS]);
    // The reset-flood defence is always on: a value the scripts did not
    // give takes the library's own default (burst 1000, rate 33 per second).
    uint64_t burst = 1000;
    uint64_t rate = 33;
    // The two values are overridden separately: a burst of 50 without a rate gives 50 and 33.
    if (has(IDX_OPTIONS_STREAM_RESET_BURST))
      burst = buffer[IDX_OPTIONS_STREAM_RESET_BURST];
    if (has(IDX_OPTIONS_STREAM_RESET_RATE))
      rate = buffer[IDX_OPTIONS_STREAM_RESET_RATE];
    nghttp2_option_set_stream_reset_rate_limit(option, burst, rate);
  }
  // nghttp2 reads the options while the session is created and does not refer to them later, so
  // they are freed when the Http2Session constructor ends.
  ~Http2Options() { nghttp2_option_del(option); }

  nghttp2_option* option = nullptr;
  size_t max_session_memory = 10000000;
  uint32_t max_header_pairs = 128;
  uint32_t padding_strategy = PADDING_STRATEGY_NONE;
  size_t max_outstanding_pings = 10;
  size_t max_outstanding_settings = 10;
};

}  // namespace

// --- nghttp2 callbacks.

struct SessionCallbacks {
  // A known stream gets a further header block, such as a response or trailers, and starts
  // collecting anew. An unknown id makes a stream if the concurrency and memory limits allow it;
  // otherwise the stream is refused.
  static int OnBeginHeaders(nghttp2_session* handle,
                            const nghttp2_frame* frame, void* user_data) {
    Http2Session* session = SessionOf(user_data);
    int32_t id = GetFrameID(frame);
    BaseObjectPtr<Http2Stream> stream = session->FindStream(id);
    if (stream) {
      if (!stream->is_destroyed()) stream->StartHeaders(frame->headers.cat);
      return 0;
    }
    Http2Stream* made = nullptr;
    if (session->CanAddStream()) {
      made = Http2Stream::New(session, id, frame->headers.cat, 0);
    }
    if (made != nullptr) {
      // One accepted stream clears the count, so the limit applies to refusals in a row and not to
      // their total.
      session->rejected_stream_count_ = 0;
      return 0;
    }
    // The old value is compared, so with the default limit of 100 the first 101 refusals in a row,
    // counts 0 to 100, reset their stream. The next one, with count 101, fails the whole
    // connection.
    uint32_t count = session->rejected_stream_count_++;
    if (count > session->fields()->max_rejected_streams)
      return NGHTTP2_ERR_CALLBACK_FAILURE;
    // On a temporal failure nghttp2 would reset the stream with INTERNAL_ERROR. Submitting the
    // reset first lets the peer see ENHANCE_YOUR_CALM instead, and the connection goes on.
    nghttp2_submit_rst_stream(handle, NGHTTP2_FLAG_NONE, id,
                              NGHTTP2_ENHANCE_YOUR_CALM);
    return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
  }

  // Collects one field of the current block. Fields for a destroyed stream are accepted and
  // dropped, so the rest of the block still decodes. When AddHeader refuses a field, that stream
  // alone is reset.
  static int OnHeader(nghttp2_session* handle, const nghttp2_frame* frame,
                      nghttp2_rcbuf* name, nghttp2_rcbuf* value,
                      uint8_t flags, void* user_data) {
    Http2Session* session = SessionOf(user_data);
    BaseObjectPtr<Http2Stream> stream = session->FindStream(GetFrameID(frame));
    if (!stream) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    if (stream->is_destroyed()) return 0;
    if (!stream->AddHeader(name, value, flags)) {
      stream->SubmitRstStream(NGHTTP2_ENHANCE_YOUR_CALM);
      return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    }
    return 0;
  }

  // Runs once a frame is complete; the bytes of DATA frames have reached the stream before that,
  // through OnDataChunkReceived. Only the DATA handler's result goes back to nghttp2, because it
  // can end the connection when empty frames flood in.
  static int OnFrameReceive(nghttp2_session* handle,
                            const nghttp2_frame* frame, void* user_data) {
    Http2Session* session = SessionOf(user_data);
    session->statistics_.frames_received++;
    switch (frame->hd.type) {
      case NGHTTP2_DATA:
        return session->HandleDataFrame(frame);
      case NGHTTP2_HEADERS:
      case NGHTTP2_PUSH_PROMISE:
        session->HandleHeadersFrame(frame);
        break;
      case NGHTTP2_PRIORITY:
        session->HandlePriorityFrame(frame);
        break;
      case NGHTTP2_SETTINGS:
        session->HandleSettingsFrame(frame);
        break;
      case NGHTTP2_PING:
        session->HandlePingFrame(frame);
        break;
      case NGHTTP2_GOAWAY:
        session->HandleGoawayFrame(frame);
        break;
      case NGHTTP2_ALTSVC:
        session->HandleAltSvcFrame(frame);
        break;
      case NGHTTP2_ORIGIN:
        session->HandleOriginFrame(frame);
        break;
      default:
        break;
    }
    return 0;
  }

  static int OnDataChunkReceived(nghttp2_session* handle, uint8_t flags,
                                 int32_t id, const uint8_t* data, size_t len,
                                 void* user_data) {
    Http2Session* session = SessionOf(user_data);
    HandleScope scope(session->env()->isolate());
    if (len == 0) return 0;
    // The connection window is given back at once, whether or not the stream is being read, so one
    // paused stream does not use up the window the others share.
    CHECK_EQ(nghttp2_session_consume_connection(handle, len), 0);
    // Comes before the lookup, because it may run queued ticks in which script destroys this very
    // stream. The test after the lookup then sees the current state.
    session->BeforeScriptCallback(id);
    BaseObjectPtr<Http2Stream> stream = session->FindStream(id);
    if (!stream || stream->is_destroyed()) return 0;
    stream->statistics()->bytes_read += len;
    if (stream->statistics()->first_byte_at == 0)
      stream->statistics()->first_byte_at = uv_hrtime();
    // The reader's buffer may be smaller than the chunk, so the chunk is passed on in pieces. With
    // 10000 bytes and buffers of 4096 the reader sees 4096, 4096 and 1808.
    while (len > 0) {
      uv_buf_t buf = stream->EmitAlloc(len);
      size_t avail = std::min<size_t>(buf.len, len);
      // A reader that offers no memory gets nghttp2's own bytes. Those are valid only during this
      // callback.
      if (buf.base == nullptr) {
        buf.base = reinterpret_cast<char*>(const_cast<uint8_t*>(data));
      } else {
        memcpy(buf.base, data, avail);
      }
      buf.len = avail;
      stream->EmitRead(static_cast<ssize_t>(avail), buf);
      // The script may have destroyed the stream while reading.
      if (stream->is_reading()) {
        nghttp2_session_consume_stream(handle, id, avail);
      } else {
        stream->AddConsumedWhilePaused(avail);
      }
      // Sends early once script has queued more than 4096 bytes in answer, so a large read does
      // not pile up its output until the end.
      if (session->outgoing_length_ > kEarlyFlushBytes ||
          stream->available_outbound_length() > kEarlyFlushBytes) {
        session->SendPendingData();
      }
      data += avail;
      len -= avail;
    }
    // The early send may have left a write on the socket, and the session takes no more input
    // until that is done. The pause makes nghttp2 stop after this chunk; ReceiveHTTP2Data keeps
    // the rest, and OnStreamAfterWrite resumes with it.
    if (session->is_write_in_progress()) {
      CHECK(session->is_reading_stopped());
      session->flags_ |= Http2Session::kReceivePaused;
      return NGHTTP2_ERR_PAUSE;
    }
    return 0;
  }

  static int OnStreamClose(nghttp2_session* handle, int32_t id, uint32_t code,
                           void* user_data) {
    Http2Session* session = SessionOf(user_data);
    Environment* env = session->env();
    HandleScope scope(env->isolate());
    Context::Scope context_scope(env->context());
    session->BeforeScriptCallback(id);
    BaseObjectPtr<Http2Stream> stream = session->FindStream(id);
    if (!stream || stream->is_destroyed()) return 0;
    stream->Close(code);
    if (!env->can_call_into_js()) return 0;
    Local<Value> arg = Integer::NewFromUnsigned(env->isolate(), code);
    Local<Value> answer;
    // Script normally finishes the stream itself. If the callback throws, or answers false, the
    // native side destroys the stream here so that it does not linger.
    if (!stream
             ->MakeCallback(env->principal_realm()
                                ->http2session_on_stream_close_function(),
                            1, &arg)
             .ToLocal(&answer) ||
        answer->IsFalse()) {
      stream->Destroy();
    }
    return 0;
  }

  static int OnFrameNotSent(nghttp2_session* handle,
                            const nghttp2_frame* frame, int error_code,
                            void* user_data) {
    Http2Session* session = SessionOf(user_data);
    Environment* env = session->env();
    // These three codes just mean that a stream or session ended before the frame's turn came, so
    // script is not told, except for a GOAWAY. The headers such a frame leaves pending are
    // released.
    if (error_code == NGHTTP2_ERR_SESSION_CLOSING ||
        error_code == NGHTTP2_ERR_STREAM_CLOSED ||
        error_code == NGHTTP2_ERR_STREAM_CLOSING) {
      session->DecrefHeaders(frame);
      if (frame->hd.type != NGHTTP2_GOAWAY) return 0;
    }
    if (!env->can_call_into_js()) return 0;
    HandleScope scope(env->isolate());
    Context::Scope context_scope(env->context());
    Local<Value> argv[] = {
        Integer::New(env->isolate(), frame->hd.stream_id),
        Integer::New(env->isolate(), frame->hd.type),
        Integer::NewFromUnsigned(env->isolate(),
                                 TranslateNghttp2ErrorCode(error_code))};
    session->BeforeScriptCallback(0);
    session->MakeCallback(
        env->principal_realm()->http2session_on_frame_error_function(),
        3, argv);
    return 0;
  }

  static int OnInvalidHeader(nghttp2_session* handle,
                             const nghttp2_frame* frame, nghttp2_rcbuf* name,
                             nghttp2_rcbuf* value, uint8_t flags,
                             void* user_data) {
    // The field is dropped; the stream goes on.
    return 0;
  }

  static int OnNghttpError(nghttp2_session* handle, int lib_error_code,
                           const char* message, size_t len, void* user_data) {
    Http2Session* session = SessionOf(user_data);
    // The peer's first frame was not SETTINGS, so it may not speak HTTP/2 at all. Script gets this
    // one library message as a protocol error; the others are ignored.
    if (lib_error_code == NGHTTP2_ERR_SETTINGS_EXPECTED)
      session->CallOnError(NGHTTP2_ERR_PROTO);
    return 0;
  }

  static int OnInvalidFrame(nghttp2_session* handle,
                            const nghttp2_frame* frame, int lib_error_code,
                            void* user_data) {
    Http2Session* session = SessionOf(user_data);
    // HandleDataFrame raises the same counter for empty DATA frames, and neither place resets it,
    // so it covers the life of the session. With the default limit of 1000 the frame that finds
    // the count at 1001 ends the connection.
    uint32_t count = session->invalid_frame_count_++;
    if (count > session->fields()->max_invalid_frames) {
      // Any nonzero return makes nghttp2_session_mem_recv fail with a general callback error. This
      // string travels beside it to CallOnParseError, so that script can name the real cause.
      session->custom_recv_error_code_ = "ERR_HTTP2_TOO_MANY_INVALID_FRAMES";
      return 1;
    }
    if (nghttp2_is_fatal(lib_error_code) ||
        lib_error_code == NGHTTP2_ERR_FLOW_CONTROL ||
        lib_error_code == NGHTTP2_ERR_STREAM_CLOSED ||
        lib_error_code == NGHTTP2_ERR_PROTO) {
      session->CallOnError(lib_error_code);
    }
    return 0;
  }

  static int OnFrameSent(nghttp2_session* handle, const nghttp2_frame* frame,
                         void* user_data) {
    Http2Session* session = SessionOf(user_data);
    session->statistics_.frames_sent++;
    // A stream notes its headers and its end leaving (what a graceful
    // GOAWAY may have to wait for), and, while one waits, its bytes.
    if (frame->hd.type == NGHTTP2_HEADERS ||
        (frame->hd.type == NGHTTP2_DATA &&
         (session->goaway_deferred_ ||
          (frame->hd.flags & NGHTTP2_FLAG_END_STREAM)))) {
      BaseObjectPtr<Http2Stream> stream =
          session->FindStream(frame->hd.stream_id);
      if (stream) stream->OnFrameSent(frame);
    }
    // The event is only noted here, since nghttp2 is still in the middle of sending. WritePending
    // reports it to script once the batch with the GOAWAY has been handed to the socket.
    if (frame->hd.type == NGHTTP2_GOAWAY && !session->is_closing() &&
        !session->is_destroyed() && !session->graceful_close_initiated_ &&
        !session->goaway_submitted_) {
      // nghttp2 ended the session itself, for a protocol violation.
      session->terminated_internally_ = true;
    }
    return 0;
  }

  // nghttp2 calls this in place of serialising a DATA frame itself, so that large writes reach the
  // socket without being copied. The pieces join the outgoing batch in wire order: frame header,
  // pad length, payload, padding.
  static int OnSendData(nghttp2_session* handle, nghttp2_frame* frame,
                        const uint8_t* framehd, size_t length,
                        nghttp2_data_source* source, void* user_data) {
    Http2Session* session = SessionOf(user_data);
    BaseObjectPtr<Http2Stream> stream = session->FindStream(frame->hd.stream_id);
    if (!stream) return 0;
    session->CopyDataIntoOutgoing(framehd, 9);
    // padlen includes the pad-length byte itself. A value of 10 puts the byte 9 before the payload
    // and 9 zeros after it; a value of 1 puts the byte 0 and no zeros.
    size_t padding = frame->data.padlen;
    if (padding > 0) {
      CHECK_LE(padding - 1, 255u);
      uint8_t pad_length = static_cast<uint8_t>(padding - 1);
      session->CopyDataIntoOutgoing(&pad_length, 1);
    }
    while (length > 0) {
      CHECK(!stream->queue_.empty());
      NgHttp2StreamWrite& write = stream->queue_.front();
      // With writes of 5 and 10 bytes queued and a frame of 8, the first is taken whole and leaves
      // 3. The second then gives its first 3 bytes and stays in front of the queue with 7, its
      // base moved on by 3.
      if (write.buf.len <= length) {
        length -= write.buf.len;
        if (write.copy) {
          session->CopyDataIntoOutgoing(
              reinterpret_cast<const uint8_t*>(write.buf.base), write.buf.len);
        } else {
          // The write keeps its request while it moves into the batch, so ClearOutgoing can
          // complete that request after the bytes have gone.
          session->PushOutgoingBuffer(std::move(write));
        }
        stream->queue_.pop_front();
        continue;
      }
      if (write.copy) {
        session->CopyDataIntoOutgoing(
            reinterpret_cast<const uint8_t*>(write.buf.base), length);
      } else {
        // The part is given no request of its own to complete. The request stays with the rest in
        // the queue and completes with the last piece; the part only keeps the request's wrapper,
        // and with it the memory, alive.
        NgHttp2StreamWrite part;
        part.buf = uv_buf_init(write.buf.base, static_cast<unsigned>(length));
        // The rest may be cancelled while this part is on the socket.
        part.req_wrap = write.req_wrap;
        session->PushOutgoingBuffer(std::move(part));
      }
      write.buf.base += length;
      write.buf.len -= length;
      break;
    }
    if (padding > 1) {
      NgHttp2StreamWrite zeros;
      zeros.buf = uv_buf_init(
          reinterpret_cast<char*>(const_cast<uint8_t*>(kPaddingZeros)),
          static_cast<unsigned>(padding - 1));
      session->PushOutgoingBuffer(std::move(zeros));
    }
    return 0;
  }

  // Asked for frames of sessions with a padding strategy. The answer is the padded payload length,
  // between the frame's present length and max_payload.
  static ssize_t OnSelectPadding(nghttp2_session* handle,
                                 const nghttp2_frame* frame,
                                 size_t max_payload, void* user_data) {
    Http2Session* session = SessionOf(user_data);
    return static_cast<ssize_t>(SelectPadding(
        session->padding_strategy_, frame->hd.length, max_payload));
  }

  static nghttp2_session_callbacks* Build(bool padding) {
    nghttp2_session_callbacks* callbacks;
    CHECK_EQ(nghttp2_session_callbacks_new(&callbacks), 0);
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks,
                                                            OnBeginHeaders);
    nghttp2_session_callbacks_set_on_header_callback2(callbacks, OnHeader);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks,
                                                         OnFrameReceive);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks,
                                                           OnStreamClose);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(
        callbacks, OnDataChunkReceived);
    nghttp2_session_callbacks_set_on_frame_not_send_callback(callbacks,
                                                             OnFrameNotSent);
    nghttp2_session_callbacks_set_on_invalid_header_callback2(
        callbacks, OnInvalidHeader);
    nghttp2_session_callbacks_set_error_callback2(callbacks, OnNghttpError);
    nghttp2_session_callbacks_set_send_data_callback(callbacks, OnSendData);
    nghttp2_session_callbacks_set_on_invalid_frame_recv_callback(
        callbacks, OnInvalidFrame);
    nghttp2_session_callbacks_set_on_frame_send_callback(callbacks,
                                                         OnFrameSent);
    // Without a padding strategy the callback is left out, so nghttp2 does not ask for a padding
    // size at each frame.
    if (padding) {
      nghttp2_session_callbacks_set_select_padding_callback(callbacks,
                                                            OnSelectPadding);
    }
    return callbacks;
  }
};

nghttp2_session_callbacks* Http2Session::Callbacks(bool padding) {
  // Built once per process and kept to its end.
  static nghttp2_session_callbacks* const tables[] = {
      SessionCallbacks::Build(false), SessionCallbacks::Build(true)};
  // C++ initialises a function-local static once even if several threads arrive together, so
  // sessions on different threads can share the tables, which are not changed afterwards.
  return tables[padding ? 1 : 0];
}

// --- Scope.

Http2Scope::Http2Scope(Http2Stream* stream)
    : Http2Scope(stream != nullptr ? stream->session() : nullptr) {}

// Only the outermost scope holds the session. A nested one, or one opened while a write is already
// scheduled, stays empty and its destructor does nothing, so many submissions in a row cost one
// write.
Http2Scope::Http2Scope(Http2Session* session) {
  if (session == nullptr) return;
  if (session->flags_ & (Http2Session::kInScope | Http2Session::kWriteScheduled))
    return;
  session->flags_ |= Http2Session::kInScope;
  session_.reset(session);
}

// The flag is cleared first, so that a scope opened later works again. A write may have been
// scheduled inside the scope by other means; MaybeScheduleWrite must not be called then, as it
// checks for that.
Http2Scope::~Http2Scope() {
  if (!session_) return;
  session_->flags_ &= ~Http2Session::kInScope;
  if (!session_->is_write_scheduled()) session_->MaybeScheduleWrite();
}

// --- Session.

Http2Session::Http2Session(Http2State* state, Local<Object> object, Type type)
    : AsyncWrap(state->env(), object, AsyncWrap::PROVIDER_HTTP2SESSION),
      type_(type) {
  Isolate* isolate = env()->isolate();
  // These bytes are shared with script through the `fields` array set at the end of the
  // constructor. The two limits are therefore defaults that script can change at any time, and the
  // callbacks read the current value each time.
  fields_store_ = ArrayBuffer::NewBackingStore(isolate, sizeof(SessionJSFields));
  fields_ = static_cast<SessionJSFields*>(fields_store_->Data());
  memset(fields_, 0, sizeof(*fields_));
  fields_->max_invalid_frames = 1000;
  fields_->max_rejected_streams = 100;

  state_.reset(state);
  MakeWeak();
  statistics_.session_type = static_cast<int>(type);
  statistics_.started_at = uv_hrtime();

  Http2Options options(state, type);
  max_session_memory_ = options.max_session_memory;
  uint32_t minimum_pairs = type == Type::kServer ? 4 : 1;
  // Raises a setting that is too low: a server asked for 2 pairs gets 4, and a client asked for 0
  // gets 1.
  max_header_pairs_ = std::max(options.max_header_pairs, minimum_pairs);
  max_outstanding_pings_ = options.max_outstanding_pings;
  max_outstanding_settings_ = options.max_outstanding_settings;
  // Reads the settings buffer as it stands now, so the custom settings to accept from the peer
  // have to be in it before the session is constructed.
  AllowedRemoteCustomSettings(state->settings_buffer.data(),
                              &remote_custom_settings_);
  padding_strategy_ = options.padding_strategy;

  // The session itself is the user data of the memory functions, so each allocation nghttp2 makes
  // for this handle is counted on this session. It follows that the handle has to be freed while
  // the session is still intact.
  mem_ = {this, MallocImpl, FreeImpl, CallocImpl, ReallocImpl};
  nghttp2_session* handle = nullptr;
  nghttp2_session_callbacks* callbacks =
      Callbacks(padding_strategy_ != PADDING_STRATEGY_NONE);
  int ret = type == Type::kServer
                ? nghttp2_session_server_new3(&handle, callbacks, this,
                                              options.option, &mem_)
                : nghttp2_session_client_new3(&handle, callbacks, this,
                                              options.option, &mem_);
  CHECK_EQ(ret, 0);
  session_.reset(handle);

  outgoing_storage_.reserve(1024);
  outgoing_buffers_.reserve(32);

  Local<ArrayBuffer> buffer = ArrayBuffer::New(isolate, fields_store_);
  object
      ->Set(env()->context(), FIXED_ONE_BYTE_STRING(isolate, "fields"),
            Uint8Array::New(buffer, 0, sizeof(SessionJSFields)))
      .Check();
}

Http2Session::~Http2Session() {
  CHECK(!is_in_scope());
  // Streams may outlive the session: they give nghttp2's buffers back now,
  // while the library still exists.
  for (auto& entry : streams_) {
    entry.second->current_headers_.clear();
    entry.second->session_.reset();
  }
  streams_.clear();
  // Freed by hand rather than by member destruction, because freeing calls back into FreeImpl,
  // which uses the counter. A count other than 0 afterwards means some counted block is still
  // held, and the process stops rather than let it be freed later through a dead session.
  session_.reset();
  CHECK_EQ(current_nghttp2_memory_, 0);
  if (stream_ != nullptr) stream_->RemoveStreamListener(this);
}

void Http2Session::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackFieldWithSize("stream_buf", stream_buf_.len);
  tracker->TrackFieldWithSize("outgoing_storage", outgoing_storage_.size());
  tracker->TrackFieldWithSize("pending_rst_streams",
                              pending_rst_streams_.size() * sizeof(int32_t));
  tracker->TrackFieldWithSize("nghttp2_memory", current_nghttp2_memory_);
}

const char* Http2Session::TypeName() const {
  return type_ == Type::kServer ? "server" : "client";
}

std::string Http2Session::diagnostic_name() const {
  return std::string("Http2Session ") + TypeName() + " (" +
         std::to_string(static_cast<int64_t>(get_async_id())) + ")";
}

// Also tells V8 about the change, so that memory held by nghttp2 adds to the pressure for a
// garbage collection that may free unused sessions.
void Http2Session::ChangeNghttp2Memory(int64_t delta) {
  current_nghttp2_memory_ += delta;
  env()->isolate()->AdjustAmountOfExternalAllocatedMemory(delta);
}

// Adds up what the session is charged for. The limit itself is still allowed: with 10000000
// permitted and 9999000 in use, 1000 more bytes fit and 1001 do not.
bool Http2Session::has_available_session_memory(size_t amount) const {
  size_t in_use = sizeof(*this) + current_session_memory_ +
                  current_nghttp2_memory_ + outgoing_storage_.size();
  return in_use + amount <= max_session_memory_;
}

// Puts the session on top of the stream's listeners, so reads come here first. The listener below
// stays in place and still gets read errors and the end of the data.
void Http2Session::Consume(StreamBase* stream) {
  CHECK_EQ(stream_, nullptr);
  stream->PushStreamListener(this);
}

BaseObjectPtr<Http2Stream> Http2Session::FindStream(int32_t id) {
  auto it = streams_.find(id);
  return it == streams_.end() ? BaseObjectPtr<Http2Stream>() : it->second;
}

// The map's strong reference keeps the stream alive until RemoveStream. The stream's size is
// charged to the session's memory here and given back there.
void Http2Session::AddStream(Http2Stream* stream) {
  CHECK_GE(++statistics_.streams_added, 0);
  streams_[stream->id()] = BaseObjectPtr<Http2Stream>(stream);
  statistics_.peak_open_streams =
      std::max(statistics_.peak_open_streams, streams_.size());
  IncrementCurrentSessionMemory(sizeof(Http2Stream));
}

// Gives the caller the map's reference, so the stream outlives the removal for as long as the
// result is kept. The memory returned covers the stream and the header bytes charged for it, both
// still pending and already delivered. An unknown id gives an empty pointer.
BaseObjectPtr<Http2Stream> Http2Session::RemoveStream(int32_t id) {
  auto it = streams_.find(id);
  if (it == streams_.end()) return BaseObjectPtr<Http2Stream>();
  BaseObjectPtr<Http2Stream> stream = std::move(it->second);
  streams_.erase(it);
  DecrementCurrentSessionMemory(stream->pending_header_bytes_ +
                                stream->delivered_header_bytes_ +
                                sizeof(Http2Stream));
  return stream;
}

// The limit is the one the peer has acknowledged, and the new stream has to stay within it: with a
// maximum of 100 and 99 open streams one more fits, with 100 none does.
bool Http2Session::CanAddStream() {
  uint32_t maximum = nghttp2_session_get_local_settings(
      session_.get(), NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS);
  return streams_.size() < maximum &&
         has_available_session_memory(sizeof(Http2Stream));
}

// Finds writes by their request, so frame headers, copied bytes and padding, which carry none, do
// not count.
bool Http2Session::HasWritesOnSocketForStream(Http2Stream* stream) {
  for (const NgHttp2StreamWrite& write : outgoing_buffers_) {
    if (write.req != nullptr && write.req->stream() == stream) return true;
  }
  return false;
}

// Puts the send off to an immediate, so that the frames submitted in this turn of the loop leave
// in one batch. Must not be called while a write is already scheduled.
void Http2Session::MaybeScheduleWrite() {
  CHECK(!is_write_scheduled());
  if (!session_ || nghttp2_session_want_write(session_.get()) == 0) return;
  flags_ |= kWriteScheduled;
  BaseObjectPtr<Http2Session> strong(this);
  env()->SetImmediate([strong](Environment* env) {
    // A direct SendPendingData may have run in the meantime and cleared the scheduled flag; the
    // work is then done and this run has nothing to do.
    if (!strong->session_ || !strong->is_write_scheduled() ||
        !env->can_call_into_js()) {
      return;
    }
    HandleScope scope(env->isolate());
    InternalCallbackScope callback_scope(strong.get());
    strong->SendPendingData();
  });
}

void Http2Session::StopReadingStream() {
  flags_ |= kReadingStopped;
  if (stream_ != nullptr) stream_->ReadStop();
}

void Http2Session::StartReadingStream() {
  flags_ &= ~kReadingStopped;
  if (stream_ != nullptr) stream_->ReadStart();
}

// Stops taking input while a write is on the socket, so a peer that does not read its answers
// cannot make them pile up. OnStreamAfterWrite starts the reading again. A closing session manages
// its reading itself.
void Http2Session::MaybeStopReading() {
  if (is_reading_stopped() || is_closing()) return;
  int want = nghttp2_session_want_read(session_.get());
  if (want == 0 || is_write_in_progress()) StopReadingStream();
}

void Http2Session::CallOnDone() {
  Isolate* isolate = env()->isolate();
  HandleScope scope(isolate);
  Local<Context> context = env()->context();
  Context::Scope context_scope(context);
  Local<Value> ondone;
  // The handler is looked up at the time of the call, so script can set or replace `ondone` until
  // then. Without a function there nothing is called.
  if (!object()
           ->Get(context, FIXED_ONE_BYTE_STRING(isolate, "ondone"))
           .ToLocal(&ondone) ||
      !ondone->IsFunction()) {
    return;
  }
  BeforeScriptCallback(0);
  MakeCallback(ondone.As<Function>(), 0, nullptr);
}

// Ends the session in a fixed order: stop reading, say GOAWAY if the socket still works, mark as
// closed, tell script, then settle the requests that still wait for an answer.
void Http2Session::Close(uint32_t code, bool socket_closed) {
  if (is_closing()) return;
  // Set before anything that can reach script, so a close called from inside one of those
  // callbacks returns at once.
  flags_ |= kClosing;
  if (stream_ != nullptr) StopReadingStream();
  if (socket_closed) {
    if (stream_ != nullptr) stream_->RemoveStreamListener(this);
  } else {
    CHECK_EQ(nghttp2_session_terminate_session(session_.get(), code), 0);
    SendPendingData();
  }
  // Set after the final send, since SendPendingData does nothing for a destroyed session.
  flags_ |= kClosed;
  bool write_in_progress = is_write_in_progress();
  // With a write still on the socket, OnStreamAfterWrite makes this call later, once the bytes are
  // out. Reading is turned on again because the socket goes back to its previous listener, which
  // has to see its end.
  if (!(write_in_progress && stream_ != nullptr)) {
    CallOnDone();
    if (stream_ != nullptr) StartReadingStream();
  }
  while (!outstanding_pings_.empty()) {
    BaseObjectPtr<Http2Ping> ping = PopPing();
    // The callback runs after this method has returned, and with no session attached, so it
    // neither enters a half-closed session nor changes its statistics.
    ping->DetachFromSession();
    env()->SetImmediate(
        [ping](Environment* env) { ping->Done(false); });
  }
  // A SETTINGS frame the peer never acknowledged is dropped without a
  // callback: its callback reaches this session's script object, so a kept
  // request would keep the whole closed session alive.
  while (!outstanding_settings_.empty()) PopSettings();
  statistics_.ended_at = uv_hrtime();
  EmitStatistics();
}

void Http2Session::MaybeNotifyGracefulCloseComplete() {
  if (!graceful_close_initiated_ || !session_) return;
  // Complete means that nghttp2 has nothing left in either direction. This is tested after writes,
  // since the last frame leaving is what usually brings the state about.
  if (nghttp2_session_want_write(session_.get()) != 0 ||
      nghttp2_session_want_read(session_.get()) != 0) {
    return;
  }
  Isolate* isolate = env()->isolate();
  HandleScope scope(isolate);
  Local<Context> context = env()->context();
  Context::Scope context_scope(context);
  Local<Value> callback;
  if (!object()
           ->Get(context,
                 FIXED_ONE_BYTE_STRING(isolate, "ongracefulclosecomplete"))
           .ToLocal(&callback) ||
      !callback->IsFunction()) {
    return;
  }
  BeforeScriptCallback(0);
  MakeCallback(callback.As<Function>(), 0, nullptr);
}

// Reports a library error code alone. CallOnParseError calls the same script function with a
// second argument, a code string or null.
void Http2Session::CallOnError(int lib_error_code) {
  Environment* env = this->env();
  if (!env->can_call_into_js()) return;
  Isolate* isolate = env->isolate();
  HandleScope scope(isolate);
  Context::Scope context_scope(env->context());
  Local<Value> argv[] = {Integer::New(isolate, lib_error_code)};
  BeforeScriptCallback(0);
  MakeCallback(env->principal_realm()->http2session_on_error_function(),
               arraysize(argv), argv);
}

void Http2Session::CallOnParseError(int lib_error_code,
                                    const char* custom_code) {
  Environment* env = this->env();
  if (!env->can_call_into_js()) return;
  Isolate* isolate = env->isolate();
  HandleScope scope(isolate);
  Context::Scope context_scope(env->context());
  Local<Value> argv[] = {
      Integer::New(isolate, lib_error_code),
      custom_code != nullptr
          ? String::NewFromUtf8(isolate, custom_code,
                                NewStringType::kInternalized)
                .ToLocalChecked()
                .As<Value>()
          : v8::Null(isolate).As<Value>()};
  BeforeScriptCallback(0);
  MakeCallback(env->principal_realm()->http2session_on_error_function(),
               arraysize(argv), argv);
}

// --- Send path.

void Http2Session::CopyDataIntoOutgoing(const uint8_t* src, size_t length) {
  // The bytes go into one growing vector, whose storage may move with the next insert. So the
  // entry gets a null base and a length instead of a pointer, and WritePending works out the
  // address when the vector has stopped growing.
  outgoing_storage_.insert(outgoing_storage_.end(), src, src + length);
  NgHttp2StreamWrite write;
  write.buf = uv_buf_init(nullptr, static_cast<unsigned>(length));
  PushOutgoingBuffer(std::move(write));
}

void Http2Session::PushOutgoingBuffer(NgHttp2StreamWrite&& write) {
  outgoing_length_ += write.buf.len;
  outgoing_buffers_.emplace_back(std::move(write));
}

uint8_t Http2Session::SendPendingData() {
  if (is_destroyed()) return 0;
  return WritePending();
}

uint8_t Http2Session::WritePending() {
  flags_ &= ~kWriteScheduled;
  // A batch is being built or is still on the socket. Its buffers may not be touched, so the call
  // gives up with 1, and what is queued goes out with a later batch.
  if (is_sending()) return 1;
  flags_ |= kSending;
  CHECK(outgoing_buffers_.empty());
  CHECK(outgoing_storage_.empty());

  const uint8_t* data;
  ssize_t n;
  // The memory nghttp2 returns is valid only until the next call, so it is copied. DATA frames
  // built by OnSendData come in during these calls and add to the same batch, which keeps the
  // frames in order.
  while ((n = nghttp2_session_mem_send(session_.get(), &data)) > 0) {
    CopyDataIntoOutgoing(data, static_cast<size_t>(n));
  }
  CHECK_NE(n, NGHTTP2_ERR_NOMEM);

  // Nothing to write, or nowhere to write it. ClearOutgoing still has to run, because it leaves
  // the sending state and handles the waiting stream resets.
  if (stream_ == nullptr || outgoing_buffers_.empty()) {
    ClearOutgoing(0);
    return 0;
  }

  std::vector<uv_buf_t> bufs(outgoing_buffers_.size());
  size_t offset = 0;
  for (size_t i = 0; i < outgoing_buffers_.size(); i++) {
    NgHttp2StreamWrite& write = outgoing_buffers_[i];
    statistics_.bytes_written += write.buf.len;
    // Null marks bytes in the shared storage, which are laid end to end. For a batch of 9 stored,
    // 100 external and 20 stored bytes, the buffers are storage at 0, the external memory, and
    // storage at 9.
    if (write.buf.base == nullptr) {
      bufs[i] = uv_buf_init(
          reinterpret_cast<char*>(outgoing_storage_.data() + offset),
          write.buf.len);
      offset += write.buf.len;
    } else {
      bufs[i] = write.buf;
    }
  }
  chunks_sent_since_last_write_++;
  CHECK(!is_write_in_progress());
  flags_ |= kWriteInProgress;
  StreamWriteResult result =
      static_cast<StreamBase*>(stream_)->Write(bufs.data(), bufs.size());
  // The write finished at once, so its completion is handled here. Otherwise the batch stays
  // untouched, since the socket still reads from it, until OnStreamAfterWrite clears it.
  if (!result.async) {
    flags_ &= ~kWriteInProgress;
    ClearOutgoing(result.err);
    MaybeNotifyGracefulCloseComplete();
  }
  MaybeStopReading();
  // Reported after the write, so the GOAWAY is on its way before script reacts to the error, most
  // likely by closing the session.
  if (terminated_internally_) {
    terminated_internally_ = false;
    if (!is_closing() && !is_destroyed()) CallOnError(NGHTTP2_ERR_PROTO);
  }
  return 0;
}

void Http2Session::ClearOutgoing(int status) {
  CHECK(is_sending());
  flags_ &= ~kSending;
  if (!outgoing_buffers_.empty()) {
    outgoing_storage_.clear();
    outgoing_length_ = 0;
    // Taken out of the member first, because completing a request can run script that sends again,
    // and WritePending requires empty buffers.
    std::vector<NgHttp2StreamWrite> batch = std::move(outgoing_buffers_);
    outgoing_buffers_.clear();
    for (NgHttp2StreamWrite& write : batch) {
      if (write.req != nullptr) write.req->Done(0);
    }
  }
  // These streams asked for a reset while a batch was being sent. What nghttp2 still has queued is
  // sent first and the resets follow, so they do not overtake data. The list is moved out because
  // sending can add to it.
  if (!pending_rst_streams_.empty()) {
    std::vector<int32_t> ids = std::move(pending_rst_streams_);
    pending_rst_streams_.clear();
    SendPendingData();
    for (int32_t id : ids) {
      BaseObjectPtr<Http2Stream> stream = FindStream(id);
      if (stream) stream->FlushRstStream();
    }
  }
}

// The socket has finished an asynchronous write. The batch is released first, then reading, a
// delayed close, paused input and new output are taken up again in that order.
void Http2Session::OnStreamAfterWrite(WriteWrap* w, int status) {
  MaybeNotifyGracefulCloseComplete();
  CHECK(is_write_in_progress());
  flags_ &= ~kWriteInProgress;
  ClearOutgoing(status);
  // ClearOutgoing may already have started another write for the stream resets. Reading then stays
  // stopped until that one completes.
  if (is_reading_stopped() && !is_write_in_progress() && session_ &&
      nghttp2_session_want_read(session_.get()) != 0) {
    StartReadingStream();
  }
  if (is_destroyed()) {
    // A close that came while a write was out left its GOAWAY queued in
    // nghttp2: send it once before giving the socket back.
    if (!(flags_ & kFinalFlush) && session_ && stream_ != nullptr &&
        nghttp2_session_want_write(session_.get()) != 0) {
      flags_ |= kFinalFlush;
      // Calls WritePending directly because SendPendingData refuses a destroyed session. The
      // kFinalFlush flag allows this one time; if the write is asynchronous, its completion comes
      // back here and goes on to CallOnDone.
      WritePending();
      if (is_write_in_progress()) return;
    }
    CallOnDone();
    if (stream_ != nullptr) StartReadingStream();
    return;
  }
  // A nonzero offset means the last read was paused in the middle. Its remaining bytes are
  // processed now, without waiting for the socket to deliver more.
  if (stream_buf_offset_ > 0) {
    HandleScope scope(env()->isolate());
    ConsumeHTTP2Data();
  }
  if (!is_write_scheduled() && !is_destroyed()) MaybeScheduleWrite();
}

// --- Receive path.

uv_buf_t Http2Session::OnStreamAlloc(size_t suggested_size) {
  return env()->allocate_managed_buffer(suggested_size);
}

void Http2Session::OnStreamRead(ssize_t nread, const uv_buf_t& buf_) {
  Isolate* isolate = env()->isolate();
  HandleScope handle_scope(isolate);
  Context::Scope context_scope(env()->context());
  Http2Scope h2scope(this);
  CHECK_NOT_NULL(stream_);
  // Takes the buffer back before the length is looked at, so it is also released when the read
  // brought an error, the end or nothing.
  std::unique_ptr<BackingStore> store = env()->release_managed_buffer(buf_);
  if (nread <= 0) {
    // The session does not interpret read errors or the end of the data; the listener below it
    // does. A length of 0 is no event at all.
    if (nread < 0) PassReadErrorToPreviousListener(nread);
    return;
  }
  size_t length = static_cast<size_t>(nread);
  CHECK_LE(length, store ? store->ByteLength() : length);
  statistics_.bytes_read += length;

  std::shared_ptr<BackingStore> next;
  if (stream_buf_offset_ == 0) {
    next = ArrayBuffer::NewBackingStore(
        isolate, length, BackingStoreInitializationMode::kUninitialized);
    memcpy(next->Data(), buf_.base, length);
  } else {
    // A paused read left bytes behind, and the new ones have to follow them directly. With 1000
    // bytes buffered, 600 processed and 200 new, the next buffer holds 400 + 200 = 600. The charge
    // for the old 1000 is taken off and 600 is charged instead.
    size_t rest = stream_buf_.len - stream_buf_offset_;
    next = ArrayBuffer::NewBackingStore(
        isolate, rest + length, BackingStoreInitializationMode::kUninitialized);
    memcpy(next->Data(), stream_buf_.base + stream_buf_offset_, rest);
    memcpy(static_cast<char*>(next->Data()) + rest, buf_.base, length);
    stream_buf_offset_ = 0;
    stream_buf_ab_.Reset();
    DecrementCurrentSessionMemory(stream_buf_.len);
    length += rest;
  }
  IncrementCurrentSessionMemory(length);
  stream_buf_ = uv_buf_init(static_cast<char*>(next->Data()),
                            static_cast<unsigned>(length));
  stream_buf_store_ = std::move(next);
  ConsumeHTTP2Data();
  // Script may have closed the session during the call, and its handle may be gone.
  if (session_) MaybeStopReading();
}

void Http2Session::ConsumeHTTP2Data() {
  // A callback may drop the last reference to the session, which has to last until this method
  // returns.
  BaseObjectPtr<Http2Session> keep(this);
  // Reached when script feeds in more data from within a callback of the current read. The outer
  // call's scope and its send at the end cover these frames as well.
  if (receive_scope_ && !sending_answers_) {
    ReceiveHTTP2Data();
    return;
  }
  // The frames of one read reach script under one scope, so the ticks and
  // microtasks their callbacks queue run once after the last frame, not
  // once per frame; what they answer then leaves in the one send below.
  // Only a second callback for the same stream (or one for the session)
  // runs the queues first, so each stream sees its events in the same
  // order as before. At most kMaxBatchedStreams streams wait at a time.
  // The scope emits no hook events of its own.
  receive_scope_.emplace(this, InternalCallbackScope::kSkipHookEvents);
  receive_scope_depth_ = env()->callback_scope_depth();
  bool received = ReceiveHTTP2Data();
  receive_keys_.clear();
  CloseReceiveScope();
  // Nothing is sent when the input was paused, since a write is still out, or when it failed to
  // parse, since the error has been reported.
  if (!received || is_destroyed()) return;
  // The answers leave in one batch; the streams it closes reach script
  // under one scope too, the same way.
  receive_scope_.emplace(this, InternalCallbackScope::kSkipHookEvents);
  receive_scope_depth_ = env()->callback_scope_depth();
  sending_answers_ = true;
  SendPendingData();
  sending_answers_ = false;
  receive_keys_.clear();
  CloseReceiveScope();
}

// Closing the scope runs the ticks its callbacks queued. What they throw
// is reported here as any tick's uncaught exception; left pending, it
// would be thrown into whichever script runs next (the next frame's
// callback) and taken for that script's own failure.
void Http2Session::CloseReceiveScope() {
  v8::TryCatch try_catch(env()->isolate());
  receive_scope_.reset();
  if (try_catch.HasCaught() && !try_catch.HasTerminated())
    errors::TriggerUncaughtException(env()->isolate(), try_catch);
}

// To be called before each script callback of a read, with the stream's id or 0 for the session.
// For streams 1, 3 and 1 again, the first two calls only note their key. The third finds 1 in the
// list, runs the queues, clears the list and notes 1 anew.
void Http2Session::BeforeScriptCallback(int32_t key, bool header_block) {
  if (!receive_scope_) return;
  // Collected header blocks come from earlier frames than the callback about to run, so they go
  // first. Another header block just joins them.
  if (!header_block) FlushHeaderBlocks();
  // A session callback runs the queues if anything at all is waiting, since its order matters to
  // all streams. A stream's callback does so for a repeated key, after a session callback, or when
  // 32 keys are waiting.
  bool run_queues = key == 0 ? !receive_keys_.empty()
                             : receive_keys_.size() >= kMaxBatchedStreams;
  for (size_t i = 0; !run_queues && i < receive_keys_.size(); i++)
    run_queues = receive_keys_[i] == key || receive_keys_[i] == 0;
  // Only while the read's scope is the innermost one: a callback that
  // script caused from inside another callback leaves the queues alone,
  // as it always did.
  if (run_queues && env()->callback_scope_depth() == receive_scope_depth_) {
    FlushHeaderBlocks();
    CloseReceiveScope();
    receive_keys_.clear();
    receive_scope_.emplace(this, InternalCallbackScope::kSkipHookEvents);
  }
  if (receive_keys_.size() < kMaxBatchedStreams) receive_keys_.push_back(key);
}

// Hands the buffered bytes to nghttp2, whose callbacks run during the call. Returns true when the
// whole buffer was processed, and false for a pause or an error.
bool Http2Session::ReceiveHTTP2Data() {
  CHECK_NOT_NULL(stream_buf_.base);
  CHECK_LE(stream_buf_offset_, stream_buf_.len);
  size_t read_len = stream_buf_.len - stream_buf_offset_;
  flags_ &= ~kReceivePaused;
  custom_recv_error_code_ = nullptr;
  ssize_t ret = nghttp2_session_mem_recv(
      session_.get(),
      reinterpret_cast<const uint8_t*>(stream_buf_.base) + stream_buf_offset_,
      read_len);
  CHECK_NE(ret, NGHTTP2_ERR_NOMEM);
  // Blocks collected in this read reach script before an error is reported and before the method
  // returns.
  FlushHeaderBlocks();
  CHECK(custom_recv_error_code_ == nullptr || ret < 0);
  // Only the offset moves on; the buffer and its memory charge stay. With 1000 bytes and 600
  // processed, the offset becomes 600 and the next call passes on the remaining 400.
  if (flags_ & kReceivePaused) {
    CHECK(is_reading_stopped());
    CHECK_GT(ret, 0);
    CHECK_LE(static_cast<size_t>(ret), read_len);
    stream_buf_offset_ += ret;
    return false;
  }
  // The buffer is given up before the error callback, so that script does not run while the
  // session still holds input it will not use.
  DecrementCurrentSessionMemory(stream_buf_.len);
  stream_buf_offset_ = 0;
  stream_buf_ab_.Reset();
  stream_buf_store_.reset();
  stream_buf_ = uv_buf_init(nullptr, 0);
  if (ret < 0) {
    CallOnParseError(static_cast<int>(ret), custom_recv_error_code_);
    return false;
  }
  return true;
}

int Http2Session::HandleDataFrame(const nghttp2_frame* frame) {
  int32_t id = GetFrameID(frame);
  // Runs the queues only when script will really be called, and before the lookup, since script
  // may destroy the stream in them.
  if (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) BeforeScriptCallback(id);
  BaseObjectPtr<Http2Stream> stream = FindStream(id);
  if (stream && !stream->is_destroyed() &&
      (frame->hd.flags & NGHTTP2_FLAG_END_STREAM)) {
    stream->EmitRead(UV_EOF);
    return 0;
  }
  // An empty DATA frame that does not end its stream carries nothing but costs work. It is counted
  // with the invalid frames, and too many end the connection.
  if (frame->hd.length == 0) {
    uint32_t count = invalid_frame_count_++;
    if (count > fields_->max_invalid_frames) {
      custom_recv_error_code_ = "ERR_HTTP2_TOO_MANY_INVALID_FRAMES";
      return 1;
    }
  }
  return 0;
}

namespace {

// A received name or value as a script string. Names of nghttp2's static
// table come from the realm's cache, so one name is always one string.
MaybeLocal<String> RcbufString(Http2State* state, Isolate* isolate,
                               nghttp2_rcbuf* buf, bool is_name) {
  nghttp2_vec vec = nghttp2_rcbuf_get_buf(buf);
  if (vec.len == 0) return String::Empty(isolate);
  if (is_name && nghttp2_rcbuf_is_static(buf)) {
    // The cache is keyed by address: the names of the static table sit at fixed places for the
    // life of the process, so the same pointer means the same name.
    auto it = state->static_names.find(vec.base);
    if (it != state->static_names.end()) return it->second.Get(isolate);
    Local<String> name;
    if (!String::NewFromOneByte(isolate, vec.base, NewStringType::kInternalized,
                                static_cast<int>(vec.len))
             .ToLocal(&name)) {
      return {};
    }
    state->static_names[vec.base].Reset(isolate, name);
    return name;
  }
  // Names repeat from message to message, so short ones are internalised and shared in memory.
  // Values, and names of 64 bytes or more, become ordinary strings.
  return String::NewFromOneByte(
      isolate, vec.base,
      is_name && vec.len < 64 ? NewStringType::kInternalized
                              : NewStringType::kNormal,
      static_cast<int>(vec.len));
}

}  // namespace

void Http2Session::FlushHeaderBlocks() {
  if (header_blocks_.empty()) return;
  // Taken first: script may cause another flush.
  std::vector<HeaderBlock> blocks = std::move(header_blocks_);
  header_blocks_.clear();
  Isolate* isolate = env()->isolate();
  HandleScope scope(isolate);
  Context::Scope context_scope(env()->context());
  if (!env()->can_call_into_js()) return;
  // Six entries a block: the stream, its id, the category, the frame's
  // flags, the fields and the never-indexed names. Each array is made in
  // one step from its elements.
  std::vector<Local<Value>> entries;
  entries.reserve(blocks.size() * 6);
  std::vector<Local<Value>> fields;
  std::vector<Local<Value>> sensitive_names;
  for (HeaderBlock& block : blocks) {
    // Script may have destroyed the stream after its block was collected; that block is dropped
    // without a callback.
    if (block.stream->is_destroyed()) continue;
    fields.clear();
    sensitive_names.clear();
    fields.reserve(block.headers.size() * 2);
    for (const NgHeader& header : block.headers) {
      Local<String> name;
      Local<String> value;
      if (!RcbufString(state(), isolate, header.name, true).ToLocal(&name) ||
          !RcbufString(state(), isolate, header.value, false).ToLocal(&value)) {
        return;
      }
      // Names and values alternate. The fields a: 1 and b: 2, with b marked never to be indexed,
      // give [a, 1, b, 2] and the separate list [b]. Two blocks make a list of twelve entries.
      fields.push_back(name);
      fields.push_back(value);
      if (header.flags & NGHTTP2_NV_FLAG_NO_INDEX)
        sensitive_names.push_back(name);
    }
    entries.push_back(block.stream->object());
    entries.push_back(Integer::New(isolate, block.id));
    entries.push_back(Integer::New(isolate, block.category));
    entries.push_back(Integer::New(isolate, block.flags));
    entries.push_back(Array::New(isolate, fields.data(), fields.size()));
    entries.push_back(
        Array::New(isolate, sensitive_names.data(), sensitive_names.size()));
  }
  if (entries.empty()) return;
  Local<Value> list = Array::New(isolate, entries.data(), entries.size());
  MakeCallback(env()->principal_realm()->http2session_on_headers_function(), 1,
               &list);
}

void Http2Session::HandleHeadersFrame(const nghttp2_frame* frame) {
  int32_t id = GetFrameID(frame);
  // The second argument keeps blocks already collected from being delivered just because another
  // one arrived. A second block for the same stream still causes delivery.
  BeforeScriptCallback(id, true);
  BaseObjectPtr<Http2Stream> stream = FindStream(id);
  if (!stream || stream->is_destroyed()) return;
  // The blocks of one read reach script together, after the read or before
  // any other callback (see BeforeScriptCallback).
  header_blocks_.emplace_back(stream, id, stream->headers_category(),
                              frame->hd.flags,
                              std::move(*stream->current_headers()));
  // The fields have been moved into the block, but their bytes stay charged to the session, now as
  // delivered, until they are released or RemoveStream gives them back.
  stream->MoveHeadersToDelivered();
  // Outside a read no one would deliver the block later, so it goes to script at once.
  if (!receive_scope_) FlushHeaderBlocks();
}

void Http2Session::HandlePriorityFrame(const nghttp2_frame* frame) {
  // Script keeps this count in the shared fields, so without listeners the frame costs no call
  // into script.
  if (fields_->priority_listener_count == 0) return;
  Isolate* isolate = env()->isolate();
  HandleScope scope(isolate);
  Context::Scope context_scope(env()->context());
  const nghttp2_priority_spec& spec = frame->priority.pri_spec;
  Local<Value> argv[] = {Integer::New(isolate, GetFrameID(frame)),
                         Integer::New(isolate, spec.stream_id),
                         Integer::New(isolate, spec.weight),
                         Boolean::New(isolate, spec.exclusive != 0)};
  BeforeScriptCallback(0);
  MakeCallback(env()->principal_realm()->http2session_on_priority_function(),
               arraysize(argv), argv);
}

void Http2Session::HandleSettingsFrame(const nghttp2_frame* frame) {
  if (frame->hd.flags & NGHTTP2_FLAG_ACK) {
    // Acknowledgements come back in the order the frames were sent, so this one belongs to the
    // oldest outstanding request. One that nobody waits for is a protocol error.
    BaseObjectPtr<Http2Settings> settings = PopSettings();
    if (settings) {
      settings->Done(true);
    } else {
      CallOnError(NGHTTP2_ERR_PROTO);
    }
    return;
  }
  // Tells script that its copy of the peer's settings is out of date. Like the custom settings
  // recorded next, this happens even if nobody listens, because script may ask for the values
  // later.
  fields_->bitfield &= ~(1 << kSessionRemoteSettingsIsUpToDate);
  for (size_t i = 0; i < frame->settings.niv; i++)
    RecordRemoteCustomSetting(&remote_custom_settings_, frame->settings.iv[i]);
  if (!HasBit(fields_->bitfield, kSessionHasRemoteSettingsListeners)) return;
  if (!env()->can_call_into_js()) return;
  HandleScope scope(env()->isolate());
  Context::Scope context_scope(env()->context());
  BeforeScriptCallback(0);
  MakeCallback(env()->principal_realm()->http2session_on_settings_function(),
               0, nullptr);
}

void Http2Session::HandlePingFrame(const nghttp2_frame* frame) {
  Isolate* isolate = env()->isolate();
  HandleScope scope(isolate);
  Context::Scope context_scope(env()->context());
  if (frame->hd.flags & NGHTTP2_FLAG_ACK) {
    // Matched by order like the settings; the payload is not compared but passed to the callback.
    // nghttp2 answers the peer's own pings itself, so the rest of this method only informs script
    // of them.
    BaseObjectPtr<Http2Ping> ping = PopPing();
    if (ping) {
      ping->Done(true, frame->ping.opaque_data);
    } else {
      CallOnError(NGHTTP2_ERR_PROTO);
    }
    return;
  }
  if (!HasBit(fields_->bitfield, kSessionHasPingListeners)) return;
  Local<Object> payload;
  if (!Buffer::Copy(env(), reinterpret_cast<const char*>(frame->ping.opaque_data), 8)
           .ToLocal(&payload)) {
    return;
  }
  Local<Value> arg = payload;
  BeforeScriptCallback(0);
  MakeCallback(env()->principal_realm()->http2session_on_ping_function(), 1,
               &arg);
}

void Http2Session::HandleGoawayFrame(const nghttp2_frame* frame) {
  Isolate* isolate = env()->isolate();
  HandleScope scope(isolate);
  Context::Scope context_scope(env()->context());
  const nghttp2_goaway& goaway = frame->goaway;
  Local<Value> argv[3] = {
      Integer::NewFromUnsigned(isolate, goaway.error_code),
      Integer::New(isolate, goaway.last_stream_id), Undefined(isolate)};
  // The debug bytes are copied, since the frame's memory belongs to nghttp2 and lasts only for
  // this callback. Without any, the third argument stays undefined.
  if (goaway.opaque_data_len > 0) {
    Local<Object> data;
    if (!Buffer::Copy(env(), reinterpret_cast<const char*>(goaway.opaque_data),
                      goaway.opaque_data_len)
             .ToLocal(&data)) {
      return;
    }
    argv[2] = data;
  }
  BeforeScriptCallback(0);
  MakeCallback(env()->principal_realm()->http2session_on_goaway_data_function(),
               arraysize(argv), argv);
}

void Http2Session::HandleAltSvcFrame(const nghttp2_frame* frame) {
  if (!HasBit(fields_->bitfield, kSessionHasAltsvcListeners)) return;
  Isolate* isolate = env()->isolate();
  HandleScope scope(isolate);
  Context::Scope context_scope(env()->context());
  auto* altsvc = static_cast<const nghttp2_ext_altsvc*>(frame->ext.payload);
  Local<Value> argv[] = {
      Integer::New(isolate, GetFrameID(frame)),
      String::NewFromOneByte(isolate, altsvc->origin, NewStringType::kNormal,
                             static_cast<int>(altsvc->origin_len))
          .ToLocalChecked(),
      String::NewFromOneByte(isolate, altsvc->field_value,
                             NewStringType::kNormal,
                             static_cast<int>(altsvc->field_value_len))
          .ToLocalChecked()};
  BeforeScriptCallback(0);
  MakeCallback(env()->principal_realm()->http2session_on_altsvc_function(),
               arraysize(argv), argv);
}

void Http2Session::HandleOriginFrame(const nghttp2_frame* frame) {
  Isolate* isolate = env()->isolate();
  HandleScope scope(isolate);
  Local<Context> context = env()->context();
  Context::Scope context_scope(context);
  auto* origin = static_cast<const nghttp2_ext_origin*>(frame->ext.payload);
  // A frame without origins still reaches script, with an empty array.
  Local<Array> list = Array::New(isolate, static_cast<int>(origin->nov));
  for (size_t i = 0; i < origin->nov; i++) {
    Local<String> text;
    if (!String::NewFromOneByte(isolate, origin->ov[i].origin,
                                NewStringType::kNormal,
                                static_cast<int>(origin->ov[i].origin_len))
             .ToLocal(&text) ||
        list->Set(context, static_cast<uint32_t>(i), text).IsNothing()) {
      return;
    }
  }
  Local<Value> arg = list;
  BeforeScriptCallback(0);
  MakeCallback(env()->principal_realm()->http2session_on_origin_function(), 1,
               &arg);
}

void Http2Session::DecrefHeaders(const nghttp2_frame* frame) {
  BaseObjectPtr<Http2Stream> stream = FindStream(GetFrameID(frame));
  if (stream && !stream->is_destroyed()) stream->ReleasePendingHeaders();
}

void Http2Session::Goaway(uint32_t code, int32_t last_stream_id,
                          const uint8_t* data, size_t length) {
  if (is_destroyed()) return;
  // Noted before the frame can leave, so that OnFrameSent does not take it for a GOAWAY with which
  // nghttp2 ended the session itself.
  goaway_submitted_ = true;
  Http2Scope scope(this);
  // The peer learns from this id which of its streams were handled and which it may retry
  // elsewhere.
  if (last_stream_id <= 0)
    last_stream_id = nghttp2_session_get_last_proc_stream_id(session_.get());
  nghttp2_submit_goaway(session_.get(), NGHTTP2_FLAG_NONE, last_stream_id,
                        code, data, length);
}

void Http2Session::GoawayAfterQueuedFrames(uint32_t code) {
  if (is_destroyed() || goaway_deferred_) return;
  // Fixed now and not when the frame leaves, so streams that arrive while it waits are not covered
  // by it.
  int32_t last_stream_id =
      nghttp2_session_get_last_proc_stream_id(session_.get());
  size_t holding = 0;
  for (auto& entry : streams_) {
    // Asks each stream whether it still has frames that must leave first. With three streams of
    // which two say yes, the count is 2, and the GOAWAY goes out when both have called
    // StreamSentBeforeGoaway. Further requests in the meantime are ignored.
    if (entry.second->HoldBackGoaway()) holding++;
  }
  if (holding == 0) {
    Goaway(code, last_stream_id, nullptr, 0);
    return;
  }
  goaway_deferred_ = true;
  goaway_submitted_ = true;
  deferred_goaway_code_ = code;
  deferred_goaway_last_stream_id_ = last_stream_id;
  streams_before_goaway_ = holding;
}

void Http2Session::StreamSentBeforeGoaway() {
  CHECK_GT(streams_before_goaway_, 0u);
  if (--streams_before_goaway_ > 0 || !goaway_deferred_) return;
  // Cleared before submitting, so the frame goes out once. If the session was destroyed while
  // waiting, it is dropped.
  goaway_deferred_ = false;
  if (is_destroyed()) return;
  // Often called from nghttp2's frame-sent callback: the send under way
  // picks the GOAWAY up next, after the frame that released it.
  Http2Scope scope(this);
  nghttp2_submit_goaway(session_.get(), NGHTTP2_FLAG_NONE,
                        deferred_goaway_last_stream_id_, deferred_goaway_code_,
                        nullptr, 0);
}

// --- Pings and settings requests.

bool Http2Session::AddPing(const uint8_t* payload, Local<Function> callback) {
  Local<Object> object;
  if (!env()
           ->isolate_data()
           ->http2ping_constructor_template()
           ->NewInstance(env()->context())
           .ToLocal(&object)) {
    return false;
  }
  BaseObjectPtr<Http2Ping> ping =
      MakeDetachedBaseObject<Http2Ping>(this, object, callback);
  if (!ping) return false;
  // The callback runs with false before this method returns, so script hears of the refusal twice,
  // from the callback and from the result.
  if (outstanding_pings_.size() == max_outstanding_pings_) {
    ping->Done(false);
    return false;
  }
  IncrementCurrentSessionMemory(sizeof(*ping));
  ping->Send(payload);
  // Joins the end of the queue and is taken from the front, which is how an acknowledgement finds
  // its ping. The queue's pointer is what keeps the ping alive.
  outstanding_pings_.emplace_back(std::move(ping));
  return true;
}

BaseObjectPtr<Http2Ping> Http2Session::PopPing() {
  BaseObjectPtr<Http2Ping> ping;
  if (!outstanding_pings_.empty()) {
    ping = std::move(outstanding_pings_.front());
    outstanding_pings_.pop_front();
    DecrementCurrentSessionMemory(sizeof(*ping));
  }
  return ping;
}

bool Http2Session::AddSettings(Local<Function> callback) {
  Local<Object> object;
  if (!env()
           ->isolate_data()
           ->http2settings_constructor_template()
           ->NewInstance(env()->context())
           .ToLocal(&object)) {
    return false;
  }
  BaseObjectPtr<Http2Settings> settings = MakeDetachedBaseObject<Http2Settings>(
      this, object, callback, uv_hrtime());
  if (!settings) return false;
  // The memory charge comes after this test, so a refused request never has to be taken off again.
  if (outstanding_settings_.size() == max_outstanding_settings_) {
    settings->Done(false);
    return false;
  }
  IncrementCurrentSessionMemory(sizeof(*settings));
  settings->Send();
  outstanding_settings_.emplace_back(std::move(settings));
  return true;
}

BaseObjectPtr<Http2Settings> Http2Session::PopSettings() {
  BaseObjectPtr<Http2Settings> settings;
  if (!outstanding_settings_.empty()) {
    settings = std::move(outstanding_settings_.front());
    outstanding_settings_.pop_front();
    DecrementCurrentSessionMemory(sizeof(*settings));
  }
  return settings;
}

Http2Ping::Http2Ping(Http2Session* session, Local<Object> object,
                     Local<Function> callback)
    : AsyncWrap(session->env(), object, AsyncWrap::PROVIDER_HTTP2PING),
      session_(session),
      callback_(session->env()->isolate(), callback),
      start_time_(uv_hrtime()) {}

void Http2Ping::MemoryInfo(MemoryTracker* tracker) const {}

void Http2Ping::Send(const uint8_t* payload) {
  CHECK(session_);
  uint8_t data[8];
  if (payload == nullptr) {
    // The start time is a 64-bit number and so fills the 8 payload bytes exactly. The peer only
    // echoes it; the round trip is measured from the member.
    memcpy(data, &start_time_, sizeof(data));
    payload = data;
  }
  Http2Scope scope(session_.get());
  CHECK_EQ(nghttp2_submit_ping(session_->session(), NGHTTP2_FLAG_NONE, payload),
           0);
}

void Http2Ping::Done(bool ack, const uint8_t* payload) {
  // Kept in nanoseconds for the statistics and given to script in milliseconds: 2500000 becomes
  // 2.5. A ping detached by Close has no session and leaves the statistics alone.
  uint64_t rtt = uv_hrtime() - start_time_;
  if (session_) session_->statistics()->last_ping_rtt = rtt;
  Isolate* isolate = env()->isolate();
  HandleScope scope(isolate);
  Context::Scope context_scope(env()->context());
  Local<Value> buffer = Undefined(isolate);
  if (payload != nullptr) {
    Local<Object> copy;
    if (!Buffer::Copy(env(), reinterpret_cast<const char*>(payload), 8)
             .ToLocal(&copy)) {
      return;
    }
    buffer = copy;
  }
  Local<Value> argv[] = {Boolean::New(isolate, ack),
                         Number::New(isolate, static_cast<double>(rtt) / 1e6),
                         buffer};
  if (session_) session_->BeforeScriptCallback(0);
  MakeCallback(callback_.Get(isolate), arraysize(argv), argv);
}

void Http2Ping::DetachFromSession() { session_.reset(); }

Http2Settings::Http2Settings(Http2Session* session, Local<Object> object,
                             Local<Function> callback, uint64_t start_time)
    : AsyncWrap(session->env(), object, AsyncWrap::PROVIDER_HTTP2SETTINGS),
      session_(session),
      start_time_(start_time) {
  if (!callback.IsEmpty()) callback_.Reset(env()->isolate(), callback);
  // Takes a copy of the values, so script may reuse the shared buffer for something else as soon
  // as the object exists.
  count_ = SettingsEntriesFromBuffer(
      session->state()->settings_buffer.data(), entries_);
}

void Http2Settings::MemoryInfo(MemoryTracker* tracker) const {}

void Http2Settings::Send() {
  Http2Scope scope(session_.get());
  UpdateLocalCustomSettings(session_->local_custom_settings(), entries_,
                            count_);
  CHECK_EQ(nghttp2_submit_settings(session_->session(), NGHTTP2_FLAG_NONE,
                                   entries_, count_),
           0);
  // A server's first SETTINGS is its connection preface: it leaves now, not
  // a loop turn later, so that a client opening many streams at once learns
  // the server's limits before it exceeds them.
  Http2Session* session = session_.get();
  // No byte written yet means this is the first batch; WritePending counts the bytes as it builds
  // one, so later SETTINGS wait for the scheduled write. A write in progress would make the direct
  // send useless, as it cannot start a second one.
  if (session->type() == Http2Session::Type::kServer &&
      session->statistics()->bytes_written == 0 &&
      session->underlying_stream() != nullptr && !session->is_destroyed() &&
      !session->is_write_in_progress()) {
    session->SendPendingData();
  }
}

void Http2Settings::Done(bool ack) {
  double duration = static_cast<double>(uv_hrtime() - start_time_) / 1e6;
  // A request may be made without a callback, and its acknowledgement then just ends it.
  if (callback_.IsEmpty()) return;
  Isolate* isolate = env()->isolate();
  HandleScope scope(isolate);
  Context::Scope context_scope(env()->context());
  Local<Value> argv[] = {Boolean::New(isolate, ack),
                         Number::New(isolate, duration)};
  if (session_) session_->BeforeScriptCallback(0);
  MakeCallback(callback_.Get(isolate), arraysize(argv), argv);
}

// --- Statistics.

namespace {

// The start (from the time origin) and duration, in milliseconds, of an
// "http2" entry for statistics begun at `started_at`; false when no one
// observes such entries.
bool EntryTimes(Environment* env, uint64_t started_at, double* start,
                double* duration) {
  // Asked first, so that sessions and streams cost no entry when nobody is listening. With a start
  // at 5000000 ns, a time origin of 2000000 and the clock at 9000000, the entry starts at 3 ms and
  // lasts 4.
  if (!performance::HasObservers(
          env, performance::VORN_PERFORMANCE_ENTRY_TYPE_HTTP2)) {
    return false;
  }
  *duration = static_cast<double>(uv_hrtime()) / 1e6 -
              static_cast<double>(started_at) / 1e6;
  *start = static_cast<double>(started_at) / 1e6 -
           static_cast<double>(env->time_origin()) / 1e6;
  return true;
}

}  // namespace

void Http2Session::EmitStatistics() {
  Environment* env = this->env();
  double start;
  double duration;
  if (!EntryTimes(env, statistics_.started_at, &start, &duration)) return;
  // The immediate works on a copy and holds no reference to the session, which may be gone by the
  // time it runs. Later changes to the counters do not show in the entry.
  SessionStats stats = statistics_;
  env->SetImmediate([stats, start, duration](Environment* env) {
    performance::DeliverEntry(
        env, performance::VORN_PERFORMANCE_ENTRY_TYPE_HTTP2, "Http2Session",
        start, duration,
        {
            {"bytesWritten", static_cast<double>(stats.bytes_written)},
            {"bytesRead", static_cast<double>(stats.bytes_read)},
            {"framesReceived", static_cast<double>(stats.frames_received)},
            {"framesSent", static_cast<double>(stats.frames_sent)},
            {"maxConcurrentStreams",
             static_cast<double>(stats.peak_open_streams)},
            {"pingRTT", static_cast<double>(stats.last_ping_rtt)},
            {"streamAverageDuration", stats.average_stream_duration_ms},
            {"streamCount", static_cast<double>(stats.streams_added)},
            {"type", 0, stats.session_type == 0 ? "server" : "client"},
        });
  });
}

void Http2Stream::EmitStatistics() {
  Http2Session* session = this->session();
  // A stream already cut off from its session reports nothing.
  if (session == nullptr) return;
  Environment* env = this->env();
  double start;
  double duration;
  if (!EntryTimes(env, statistics_.started_at, &start, &duration)) return;
  // Copied for the same reason as in the session's entry: the stream may be collected before the
  // immediate runs.
  StreamStats stats = statistics_;
  env->SetImmediate([stats, start, duration](Environment* env) {
    performance::DeliverEntry(
        env, performance::VORN_PERFORMANCE_ENTRY_TYPE_HTTP2, "Http2Stream",
        start, duration,
        {
            {"bytesRead", static_cast<double>(stats.bytes_read)},
            {"bytesWritten", static_cast<double>(stats.bytes_written)},
            {"id", static_cast<double>(static_cast<int64_t>(stats.stream_id))},
            // An event that never happened reports 0, not a difference from
            // 0.
            {"timeToFirstByte",
             MillisecondsSince(stats.started_at, stats.first_byte_at)},
            {"timeToFirstByteSent",
             MillisecondsSince(stats.started_at, stats.first_byte_sent_at)},
            {"timeToFirstHeader",
             MillisecondsSince(stats.started_at, stats.first_header_at)},
        });
  });
}

}  // namespace http2
}  // namespace vorn
