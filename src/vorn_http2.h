// The "http2" binding: HTTP/2 sessions over nghttp2, stacked as listener on
// a TCP or TLS stream, and their streams, pings and settings requests.
// vorn_http2.cc holds the binding surface, vorn_http2_session.cc the
// session with its send and receive paths, vorn_http2_stream.cc the stream.
#ifndef SRC_VORN_HTTP2_H_
#define SRC_VORN_HTTP2_H_

#include <nghttp2/nghttp2.h>
#include <uv.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "aliased_buffer.h"
#include "async_wrap.h"
#include "base_object.h"
#include "stream_base.h"
#include "vorn_http2_util.h"
#include "vorn_internals.h"
#include "vorn_realm.h"

namespace vorn {
namespace http2 {

class Http2Session;
class Http2Stream;

// The realm's shared typed arrays: one 416-byte root and six views.
class Http2State : public BaseObject {
 public:
  static constexpr BindingDataType binding_type =
      BindingDataType::http2_binding_data;

  Http2State(Realm* realm, v8::Local<v8::Object> object);

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(Http2State)
  SET_SELF_SIZE(Http2State)

  AliasedUint8Array root_buffer;
  AliasedFloat64Array session_state;
  AliasedFloat64Array stream_state;
  AliasedFloat64Array stream_stats;
  AliasedFloat64Array session_stats;
  AliasedUint32Array options_buffer;
  AliasedUint32Array settings_buffer;

  // One string per static nghttp2 name, so a name received twice is the
  // same string.
  std::unordered_map<const uint8_t*, v8::Global<v8::String>> static_names;
};

// The 12-byte record each session shares with scripts as "fields".
struct SessionJSFields {
  uint8_t bitfield;
  uint8_t priority_listener_count;
  uint8_t frame_error_listener_count;
  uint8_t padding;
  uint32_t max_invalid_frames;
  uint32_t max_rejected_streams;
};
static_assert(sizeof(SessionJSFields) == 12);

enum SessionFieldBits : uint8_t {
  kSessionHasRemoteSettingsListeners,
  kSessionRemoteSettingsIsUpToDate,
  kSessionHasPingListeners,
  kSessionHasAltsvcListeners,
};

enum StreamOptions : int32_t {
  STREAM_OPTION_EMPTY_PAYLOAD = 0x1,
  STREAM_OPTION_GET_TRAILERS = 0x2,
};

// One outgoing buffer; `req` is the script write it finishes, if any.
struct NgHttp2StreamWrite {
  BaseObjectPtr<AsyncWrap> req_wrap;
  WriteWrap* req = nullptr;
  uv_buf_t buf;
  // The bytes belong to the stream (its last chunk): they are copied out
  // when framed, so the stream may go before the socket write completes.
  bool copy = false;
};

struct SessionStats {
  uint64_t started_at = 0;
  uint64_t ended_at = 0;
  uint64_t last_ping_rtt = 0;
  uint64_t bytes_written = 0;
  uint64_t bytes_read = 0;
  uint32_t frames_received = 0;
  uint32_t frames_sent = 0;
  int32_t streams_added = 0;
  size_t peak_open_streams = 0;
  double average_stream_duration_ms = 0;
  int session_type = 0;
};

struct StreamStats {
  uint64_t started_at = 0;
  uint64_t ended_at = 0;
  uint64_t first_header_at = 0;
  uint64_t first_byte_at = 0;
  uint64_t first_byte_sent_at = 0;
  uint64_t bytes_written = 0;
  uint64_t bytes_read = 0;
  uint64_t stream_id = 0;
};

// A received header field, held as nghttp2's reference-counted buffers
// until its block is handed to scripts.
struct NgHeader {
  NgHeader(nghttp2_rcbuf* name, nghttp2_rcbuf* value, uint8_t flags);
  NgHeader(NgHeader&& other) noexcept;
  NgHeader(const NgHeader&) = delete;
  ~NgHeader();
  size_t length() const;

  nghttp2_rcbuf* name;
  nghttp2_rcbuf* value;
  uint8_t flags;
};

// Reports a stream's DATA to its script without copying.
class Http2StreamListener : public StreamListener {
 public:
  uv_buf_t OnStreamAlloc(size_t suggested_size) override;
  void OnStreamRead(ssize_t nread, const uv_buf_t& buf) override;
};

class Http2Ping : public AsyncWrap {
 public:
  Http2Ping(Http2Session* session, v8::Local<v8::Object> object,
            v8::Local<v8::Function> callback);
  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(Http2Ping)
  SET_SELF_SIZE(Http2Ping)

  void Send(const uint8_t* payload);
  void Done(bool ack, const uint8_t* payload = nullptr);
  void DetachFromSession();

 private:
  BaseObjectWeakPtr<Http2Session> session_;
  v8::Global<v8::Function> callback_;
  uint64_t start_time_;
};

class Http2Settings : public AsyncWrap {
 public:
  Http2Settings(Http2Session* session, v8::Local<v8::Object> object,
                v8::Local<v8::Function> callback, uint64_t start_time);
  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(Http2Settings)
  SET_SELF_SIZE(Http2Settings)

  void Send();
  void Done(bool ack);

 private:
  BaseObjectWeakPtr<Http2Session> session_;
  v8::Global<v8::Function> callback_;
  uint64_t start_time_;
  size_t count_ = 0;
  nghttp2_settings_entry entries_[kMaxSettingsEntries];
};

// Batches nghttp2's output: the outermost scope schedules one write.
class Http2Scope {
 public:
  explicit Http2Scope(Http2Session* session);
  explicit Http2Scope(Http2Stream* stream);
  ~Http2Scope();

 private:
  BaseObjectPtr<Http2Session> session_;
};

class Http2Session : public AsyncWrap, public StreamListener {
 public:
  enum class Type { kServer = 0, kClient = 1 };

  Http2Session(Http2State* state, v8::Local<v8::Object> object, Type type);
  ~Http2Session() override;

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(Http2Session)
  SET_SELF_SIZE(Http2Session)
  std::string diagnostic_name() const override;

  // The stream listener side.
  uv_buf_t OnStreamAlloc(size_t suggested_size) override;
  void OnStreamRead(ssize_t nread, const uv_buf_t& buf) override;
  void OnStreamAfterWrite(WriteWrap* w, int status) override;

  nghttp2_session* session() const { return session_.get(); }
  Http2State* state() const { return state_.get(); }
  Type type() const { return type_; }
  const char* TypeName() const;
  SessionJSFields* fields() const { return fields_; }

  bool is_destroyed() const { return (flags_ & kClosed) || !session_; }
  bool is_in_scope() const { return flags_ & kInScope; }
  bool is_write_scheduled() const { return flags_ & kWriteScheduled; }
  bool is_write_in_progress() const { return flags_ & kWriteInProgress; }
  bool is_reading_stopped() const { return flags_ & kReadingStopped; }
  bool is_sending() const { return flags_ & kSending; }
  bool is_closing() const { return flags_ & kClosing; }

  void Close(uint32_t code, bool socket_closed);
  void Consume(StreamBase* stream);
  void MaybeScheduleWrite();
  uint8_t SendPendingData();
  void MaybeStopReading();
  void MaybeNotifyGracefulCloseComplete();

  BaseObjectPtr<Http2Stream> FindStream(int32_t id);
  void AddStream(Http2Stream* stream);
  BaseObjectPtr<Http2Stream> RemoveStream(int32_t id);
  bool CanAddStream();
  bool HasWritesOnSocketForStream(Http2Stream* stream);

  bool has_available_session_memory(size_t amount) const;
  void IncrementCurrentSessionMemory(size_t amount) {
    current_session_memory_ += amount;
  }
  void DecrementCurrentSessionMemory(size_t amount) {
    current_session_memory_ -= std::min(amount, current_session_memory_);
  }
  uint32_t max_header_pairs() const { return max_header_pairs_; }
  std::vector<int32_t>* pending_rst_streams() { return &pending_rst_streams_; }
  SessionStats* statistics() { return &statistics_; }
  StreamResource* underlying_stream() const { return stream_; }

  // nghttp2's memory, counted against the session.
  uint64_t nghttp2_memory() const { return current_nghttp2_memory_; }
  void ChangeNghttp2Memory(int64_t delta);

  bool AddPing(const uint8_t* payload, v8::Local<v8::Function> callback);
  BaseObjectPtr<Http2Ping> PopPing();
  bool AddSettings(v8::Local<v8::Function> callback);
  BaseObjectPtr<Http2Settings> PopSettings();
  CustomSettings* local_custom_settings() { return &local_custom_settings_; }
  CustomSettings* remote_custom_settings() { return &remote_custom_settings_; }

  void EmitStatistics();
  // Called before each call into script while a read is delivered: keeps
  // every stream's events in the order a tick pass after each callback
  // gives (see ConsumeHTTP2Data). `key` is the stream's id, 0 for the
  // session itself. Any callback but a header block's first hands script
  // the header blocks gathered so far.
  void BeforeScriptCallback(int32_t key, bool header_block = false);
  void CloseReceiveScope();
  // Hands script the header blocks gathered since the last call, in one
  // callback.
  void FlushHeaderBlocks();
  void Goaway(uint32_t code, int32_t last_stream_id, const uint8_t* data,
              size_t length);
  // The GOAWAY of a graceful close. nghttp2 sends control frames ahead of
  // DATA and ahead of the HEADERS that open streams, so a GOAWAY submitted
  // at once would overtake what the streams were given before the close,
  // and a peer that stops reading at GOAWAY would lose it. It is submitted
  // once every stream has sent what it held when this was called (or has
  // closed); the last stream id is the one processed now, since a closing
  // session refuses the streams that come after.
  void GoawayAfterQueuedFrames(uint32_t code);
  // A stream's part of what the deferred GOAWAY waits for has left.
  void StreamSentBeforeGoaway();
  void set_graceful_close() { graceful_close_initiated_ = true; }

  // Script methods.
  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void ConsumeJS(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Receive(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void DestroyJS(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GoawayJS(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GoawayAfterQueuedFramesJS(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void HasPendingData(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SettingsJS(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Request(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetNextStreamID(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetLocalWindowSize(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void UpdateChunksSent(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void RefreshState(const v8::FunctionCallbackInfo<v8::Value>& args);
  template <bool local>
  static void RefreshSettings(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetGracefulClose(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void PingJS(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Origin(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void AltSvc(const v8::FunctionCallbackInfo<v8::Value>& args);

  // The nghttp2 callback tables, one per padding choice.
  static nghttp2_session_callbacks* Callbacks(bool padding);

 private:
  enum Flags : uint32_t {
    kInScope = 0x01,
    kWriteScheduled = 0x02,
    kClosed = 0x04,
    kClosing = 0x08,
    kSending = 0x10,
    kWriteInProgress = 0x20,
    kReadingStopped = 0x40,
    kReceivePaused = 0x80,
    kFinalFlush = 0x100,
  };

  friend class Http2Scope;
  friend class Http2Stream;
  friend class Http2StreamListener;
  friend struct SessionCallbacks;

  void ConsumeHTTP2Data();
  // nghttp2's pass over the held bytes; false when it paused or failed.
  bool ReceiveHTTP2Data();
  uint8_t WritePending();
  void CopyDataIntoOutgoing(const uint8_t* src, size_t length);
  void PushOutgoingBuffer(NgHttp2StreamWrite&& write);
  void ClearOutgoing(int status);
  void StopReadingStream();
  void StartReadingStream();
  // A failed parse run passes (code, custom code or null); a frame or
  // protocol problem found along the way passes the code alone.
  void CallOnError(int lib_error_code);
  void CallOnParseError(int lib_error_code, const char* custom_code);
  void CallOnDone();

  // Frame handlers.
  int HandleDataFrame(const nghttp2_frame* frame);
  void HandleHeadersFrame(const nghttp2_frame* frame);
  void HandlePriorityFrame(const nghttp2_frame* frame);
  void HandleSettingsFrame(const nghttp2_frame* frame);
  void HandlePingFrame(const nghttp2_frame* frame);
  void HandleGoawayFrame(const nghttp2_frame* frame);
  void HandleAltSvcFrame(const nghttp2_frame* frame);
  void HandleOriginFrame(const nghttp2_frame* frame);
  void DecrefHeaders(const nghttp2_frame* frame);

  SessionStats statistics_;
  struct SessionDeleter {
    void operator()(nghttp2_session* s) const { nghttp2_session_del(s); }
  };
  std::unique_ptr<nghttp2_session, SessionDeleter> session_;
  std::shared_ptr<v8::BackingStore> fields_store_;
  SessionJSFields* fields_ = nullptr;
  Type type_;
  uint32_t max_header_pairs_ = 128;
  size_t max_session_memory_ = 10000000;
  size_t current_session_memory_ = 0;
  uint64_t current_nghttp2_memory_ = 0;
  std::unordered_map<int32_t, BaseObjectPtr<Http2Stream>> streams_;
  uint32_t flags_ = 0;
  uint32_t padding_strategy_ = PADDING_STRATEGY_NONE;
  uint32_t chunks_sent_since_last_write_ = 0;
  uv_buf_t stream_buf_ = uv_buf_init(nullptr, 0);
  std::shared_ptr<v8::BackingStore> stream_buf_store_;
  v8::Global<v8::ArrayBuffer> stream_buf_ab_;
  size_t stream_buf_offset_ = 0;
  const char* custom_recv_error_code_ = nullptr;
  size_t max_outstanding_pings_ = 10;
  std::deque<BaseObjectPtr<Http2Ping>> outstanding_pings_;
  size_t max_outstanding_settings_ = 10;
  std::deque<BaseObjectPtr<Http2Settings>> outstanding_settings_;
  CustomSettings local_custom_settings_;
  CustomSettings remote_custom_settings_;
  std::vector<NgHttp2StreamWrite> outgoing_buffers_;
  std::vector<uint8_t> outgoing_storage_;
  size_t outgoing_length_ = 0;
  std::vector<int32_t> pending_rst_streams_;
  uint32_t rejected_stream_count_ = 0;
  uint32_t invalid_frame_count_ = 0;
  BaseObjectPtr<Http2State> state_;
  // The scope over the frames of one read, its depth, and the streams (0:
  // the session) that got a callback since its queues last ran.
  std::optional<InternalCallbackScope> receive_scope_;
  uint64_t receive_scope_depth_ = 0;
  std::vector<int32_t> receive_keys_;
  // The header blocks of one read that script has not seen yet.
  struct HeaderBlock {
    HeaderBlock(BaseObjectPtr<Http2Stream> stream, int32_t id,
                nghttp2_headers_category category, uint8_t flags,
                std::vector<NgHeader>&& headers)
        : stream(std::move(stream)),
          id(id),
          category(category),
          flags(flags),
          headers(std::move(headers)) {}
    HeaderBlock(HeaderBlock&&) noexcept = default;
    HeaderBlock& operator=(HeaderBlock&&) noexcept = default;
    HeaderBlock(const HeaderBlock&) = delete;
    BaseObjectPtr<Http2Stream> stream;
    int32_t id;
    nghttp2_headers_category category;
    uint8_t flags;
    std::vector<NgHeader> headers;
  };
  std::vector<HeaderBlock> header_blocks_;
  // Set while the scope covers the send that answers a read.
  bool sending_answers_ = false;
  bool graceful_close_initiated_ = false;
  bool goaway_submitted_ = false;
  bool terminated_internally_ = false;
  // The graceful GOAWAY waiting for the streams below to send their part.
  bool goaway_deferred_ = false;
  uint32_t deferred_goaway_code_ = 0;
  int32_t deferred_goaway_last_stream_id_ = 0;
  size_t streams_before_goaway_ = 0;
  nghttp2_mem mem_;
};

class Http2Stream : public AsyncWrap, public StreamBase {
 public:
  static Http2Stream* New(Http2Session* session, int32_t id,
                          nghttp2_headers_category category, int options);
  Http2Stream(Http2Session* session, v8::Local<v8::Object> object, int32_t id,
              nghttp2_headers_category category, int options);
  ~Http2Stream() override;

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(Http2Stream)
  SET_SELF_SIZE(Http2Stream)
  std::string diagnostic_name() const override;

  // The stream interface.
  int ReadStart() override;
  int ReadStop() override;
  ShutdownWrap* CreateShutdownWrap(v8::Local<v8::Object> object) override {
    return nullptr;
  }
  int DoShutdown(ShutdownWrap* req_wrap) override;
  bool HasWantsWrite() const override { return true; }
  bool IsAlive() override { return true; }
  bool IsClosing() override { return false; }
  AsyncWrap* GetAsyncWrap() override { return this; }
  int DoWrite(WriteWrap* w, uv_buf_t* bufs, size_t count,
              uv_stream_t* send_handle) override;

  Http2Session* session() const { return session_.get(); }
  int32_t id() const { return id_; }
  bool is_destroyed() const { return flags_ & kDestroyed; }
  bool is_shut() const { return flags_ & kShut; }
  bool is_reading() const {
    return (flags_ & kReadStart) && !(flags_ & kReadPaused);
  }
  bool has_trailers() const { return flags_ & kTrailers; }
  StreamStats* statistics() { return &statistics_; }

  void StartHeaders(nghttp2_headers_category category);
  bool AddHeader(nghttp2_rcbuf* name, nghttp2_rcbuf* value, uint8_t flags);
  std::vector<NgHeader>* current_headers() { return &current_headers_; }
  nghttp2_headers_category headers_category() const { return category_; }
  void MoveHeadersToDelivered();
  void ReleasePendingHeaders();

  int SubmitResponse(const nghttp2_nv* nva, size_t len, int options);
  int SubmitInfo(const nghttp2_nv* nva, size_t len);
  int SubmitTrailers(const nghttp2_nv* nva, size_t len);
  int SubmitPriority(const nghttp2_priority_spec* spec, bool silent);
  Http2Stream* SubmitPushPromise(const nghttp2_nv* nva, size_t len,
                                 int32_t* ret, int options);
  void SubmitRstStream(uint32_t code);
  void FlushRstStream();
  void OnTrailers();
  void Close(uint32_t code);
  void Destroy();
  void EmitStatistics();

  // Notes what this stream holds that has not left yet (queued bytes, its
  // opening headers, its END_STREAM); answers whether there is any, in
  // which case the session's deferred GOAWAY waits for this stream.
  bool HoldBackGoaway();
  // A frame of this stream left: counts it against what the GOAWAY waits for.
  void OnFrameSent(const nghttp2_frame* frame);

  void IncrementAvailableOutboundLength(size_t amount);
  void DecrementAvailableOutboundLength(size_t amount);
  void AddConsumedWhilePaused(size_t amount) {
    consumed_while_paused_ += amount;
  }
  size_t available_outbound_length() const {
    return available_outbound_length_;
  }

  // nghttp2's data source for this stream.
  static ssize_t OnRead(nghttp2_session* session, int32_t id, uint8_t* buf,
                        size_t length, uint32_t* flags,
                        nghttp2_data_source* source, void* user_data);

  // Script methods.
  static void GetID(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void DestroyJS(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Priority(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void PushPromise(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Info(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Trailers(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Respond(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void RstStream(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void RefreshState(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void WriteAndShut(const v8::FunctionCallbackInfo<v8::Value>& args);
  // What script still holds above this stream when its session closes:
  // bytes not handed down yet, or an end still to come (after which
  // nothing more is written). Read by the next HoldBackGoaway.
  static void HoldGoawayForBytes(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void HoldGoawayUntilEnd(
      const v8::FunctionCallbackInfo<v8::Value>& args);

 private:
  enum Flags : uint32_t {
    kShut = 0x01,
    kReadStart = 0x02,
    kReadPaused = 0x04,
    kClosed = 0x08,
    kDestroyed = 0x10,
    kTrailers = 0x20,
    kHeadersSubmitted = 0x40,
    kHeadersSent = 0x80,
    kEndSent = 0x100,
    // What the session's deferred GOAWAY waits for, besides the bytes.
    kHeadersBeforeGoaway = 0x200,
    kEndBeforeGoaway = 0x400,
    kHoldsBackGoaway = 0x800,
    kEndComing = 0x1000,
  };

  bool has_left_before_goaway() const {
    return bytes_before_goaway_ == 0 &&
           !(flags_ & (kHeadersBeforeGoaway | kEndBeforeGoaway));
  }
  // This stream no longer holds back the session's GOAWAY.
  void ReleaseGoaway();

  friend class Http2Session;
  friend struct SessionCallbacks;

  StreamStats statistics_;
  BaseObjectWeakPtr<Http2Session> session_;
  int32_t id_;
  uint32_t code_ = NGHTTP2_NO_ERROR;
  uint32_t flags_ = 0;
  uint32_t max_header_pairs_ = 128;
  uint32_t max_header_length_ = 65535;
  nghttp2_headers_category category_;
  uint32_t pending_header_bytes_ = 0;
  size_t delivered_header_bytes_ = 0;
  std::vector<NgHeader> current_headers_;
  size_t consumed_while_paused_ = 0;
  std::deque<NgHttp2StreamWrite> queue_;
  size_t available_outbound_length_ = 0;
  // The bytes queued before the graceful GOAWAY was asked for, not sent yet.
  size_t bytes_before_goaway_ = 0;
  // Bytes script holds above this stream, told before the GOAWAY snapshot.
  size_t bytes_above_ = 0;
  // Set while the trailers callback runs inside the data source.
  bool in_data_source_ = false;
  bool end_in_place_ = false;
  // The last chunk, queued together with the end of the stream.
  std::vector<char> last_chunk_;
  Http2StreamListener stream_listener_;
};

// A packed header list from scripts, ready for nghttp2.
class NgHeaders {
 public:
  // Throws ERR_HTTP2_INVALID_HEADERS for a malformed list; check ok().
  NgHeaders(Environment* env, v8::Local<v8::Value> value);
  bool ok() const { return ok_; }
  const nghttp2_nv* data() const { return entries_.data(); }
  size_t length() const { return entries_.size(); }

 private:
  std::vector<uint8_t> text_;
  std::vector<nghttp2_nv> entries_;
  bool ok_ = false;
};

// The binding's initializer.
void Initialize(v8::Local<v8::Object> target, v8::Local<v8::Value> unused,
                v8::Local<v8::Context> context, void* priv);

}  // namespace http2
}  // namespace vorn

#endif  // SRC_VORN_HTTP2_H_
