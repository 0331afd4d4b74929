// The script methods of Http2Session and Http2Stream. A receiver whose
// native object is gone answers with undefined. Malformed header and origin
// lists, a ping payload of the wrong size and a bad ALTSVC shape throw coded
// errors instead of ending the process.
#include <cstring>

#include "async_wrap.h"
#include "base_object-inl.h"
#include "env-inl.h"
#include "string_bytes.h"
#include "util.h"
#include "vorn_buffer.h"
#include "vorn_errors.h"
#include "vorn_http2.h"
#include "vorn_realm.h"

namespace vorn {
namespace http2 {

using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::String;
using v8::Value;

namespace {

// Latin-1 bytes of a string, one per character.
std::vector<uint8_t> Latin1Bytes(Isolate* isolate, Local<String> string) {
  // String::Length counts UTF-16 units and LATIN1 writes one byte for each, so the vector has
  // exactly the size the write fills. An empty string skips the write, because data() of an empty
  // vector may be null.
  std::vector<uint8_t> bytes(string->Length());
  if (!bytes.empty()) {
    StringBytes::Write(isolate, reinterpret_cast<char*>(bytes.data()),
                       bytes.size(), string, LATIN1);
  }
  return bytes;
}

// Builds the priority spec that requests and priority changes hand to nghttp2. If converting the
// parent or the weight fails, the caller still gets an initialised spec, with parent 0, weight 0
// and no exclusive flag, while the exception of the conversion stays pending.
nghttp2_priority_spec PriorityFrom(Local<Context> context, Local<Value> parent,
                                   Local<Value> weight, Local<Value> exclusive) {
  nghttp2_priority_spec spec;
  int32_t parent_id;
  int32_t weight_value;
  if (!parent->Int32Value(context).To(&parent_id) ||
      !weight->Int32Value(context).To(&weight_value)) {
    nghttp2_priority_spec_init(&spec, 0, 0, 0);
    return spec;
  }
  // IsTrue does no coercion: the literal true sets the exclusive flag, while 1 or "yes" leaves it
  // clear.
  nghttp2_priority_spec_init(&spec, parent_id, weight_value,
                             exclusive->IsTrue() ? 1 : 0);
  return spec;
}

}  // namespace

// Backs `new Http2Session(type)` in script. The native object is not stored here: it ties itself
// to args.This() through its base class, and its constructor makes that tie weak, so it lives and
// dies with the script object.
void Http2Session::New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (!args.IsConstructCall()) {
    THROW_ERR_CONSTRUCT_CALL_REQUIRED(env, "Class constructor Http2Session cannot be invoked without 'new'");
    return;
  }
  // The per-realm state travels in the data slot of the constructor function, so a session finds
  // its shared buffers without any lookup.
  Http2State* state = BaseObject::FromJSObject<Http2State>(args.Data());
  int32_t type;
  if (!args[0]->Int32Value(env->context()).To(&type)) return;
  // 0 makes a server and 1 a client. Other numbers are refused before the cast, since the
  // constructor takes whatever is not a server for a client.
  if (type != 0 && type != 1) {
    THROW_ERR_INVALID_ARG_VALUE(env, "The session type must be 0 or 1");
    return;
  }
  new Http2Session(state, args.This(), static_cast<Type>(type));
}

// Stacks the session on a native byte stream, from which it then reads and to which it writes its
// frames. The handle has to unwrap to a StreamBase; a plain object or a non-object throws.
void Http2Session::ConsumeJS(const FunctionCallbackInfo<Value>& args) {
  Http2Session* session;
  ASSIGN_OR_RETURN_UNWRAP(&session, args.This());
  Environment* env = session->env();
  StreamBase* stream = args[0]->IsObject()
                           ? StreamBase::FromObject(args[0].As<Object>())
                           : nullptr;
  if (stream == nullptr) {
    THROW_ERR_INVALID_ARG_TYPE(env, "The handle is not a native stream");
    return;
  }
  // Consume ends the process if a stream is already attached, so a second call from script is
  // turned into an exception here.
  if (session->stream_ != nullptr) {
    THROW_ERR_INVALID_STATE(env, "The session already consumes a stream");
    return;
  }
  session->Consume(stream);
}

// Feeds bytes that script already holds into the session as if the socket had just delivered them,
// for example data read before the session took the socket over. They take the same way as real
// reads, through OnStreamAlloc and OnStreamRead.
void Http2Session::Receive(const FunctionCallbackInfo<Value>& args) {
  Http2Session* session;
  ASSIGN_OR_RETURN_UNWRAP(&session, args.This());
  if (!args[0]->IsArrayBufferView()) {
    THROW_ERR_INVALID_ARG_TYPE(session->env(), "The data must be a byte view");
    return;
  }
  // OnStreamRead insists on an attached stream, so without one the bytes are ignored and script
  // gets undefined.
  if (session->stream_ == nullptr) return;
  ArrayBufferViewContents<char> contents(args[0]);
  const char* data = contents.data();
  size_t remaining = contents.length();
  // The data is copied because OnStreamRead takes over the buffer it is given and must not take
  // over script's memory. One buffer may be smaller than what remains: with 100000 bytes and a
  // buffer of 65536, the first round passes 65536 and the second the last 34464.
  while (remaining > 0) {
    uv_buf_t buf = session->OnStreamAlloc(remaining);
    size_t length = std::min<size_t>(buf.len, remaining);
    memcpy(buf.base, data, length);
    buf.len = length;
    data += length;
    remaining -= length;
    session->OnStreamRead(static_cast<ssize_t>(length), buf);
  }
}

// Closes the session with an error code. A second argument of true says the socket is already
// gone, in which case Close sends no GOAWAY. Repeated calls have no effect, since Close returns at
// once when closing has begun.
void Http2Session::DestroyJS(const FunctionCallbackInfo<Value>& args) {
  Http2Session* session;
  ASSIGN_OR_RETURN_UNWRAP(&session, args.This());
  uint32_t code;
  if (!args[0]->Uint32Value(session->env()->context()).To(&code)) return;
  session->Close(code, args[1]->IsTrue());
}

// Takes the error code, the last stream id and optional debug bytes. An id of 0 or less is passed
// on as it is, and Goaway then puts the last processed stream in its place.
void Http2Session::GoawayJS(const FunctionCallbackInfo<Value>& args) {
  Http2Session* session;
  ASSIGN_OR_RETURN_UNWRAP(&session, args.This());
  Local<Context> context = session->env()->context();
  uint32_t code;
  int32_t last_stream_id;
  if (!args[0]->Uint32Value(context).To(&code) ||
      !args[1]->Int32Value(context).To(&last_stream_id)) {
    return;
  }
  if (args[2]->IsArrayBufferView()) {
    // The view has to outlive the call that reads it; nghttp2 copies the debug bytes when the
    // frame is submitted, so nothing needs to be kept afterwards.
    ArrayBufferViewContents<uint8_t> data(args[2]);
    session->Goaway(code, last_stream_id, data.data(), data.length());
  } else {
    session->Goaway(code, last_stream_id, nullptr, 0);
  }
}

// Unlike GoawayJS this may submit the frame later: GoawayAfterQueuedFrames waits for the streams
// that still hold it back. Script gets no sign of which of the two happened.
void Http2Session::GoawayAfterQueuedFramesJS(
    const FunctionCallbackInfo<Value>& args) {
  Http2Session* session;
  ASSIGN_OR_RETURN_UNWRAP(&session, args.This());
  uint32_t code;
  if (!args[0]->Uint32Value(session->env()->context()).To(&code)) return;
  session->GoawayAfterQueuedFrames(code);
}

// Tells whether nghttp2 still has anything to do, not whether bytes are queued: an idle open
// connection still wants to read and so answers true. It is the opposite of the condition under
// which MaybeNotifyGracefulCloseComplete calls script, apart from a missing handle, which answers
// false.
void Http2Session::HasPendingData(const FunctionCallbackInfo<Value>& args) {
  Http2Session* session;
  ASSIGN_OR_RETURN_UNWRAP(&session, args.This());
  nghttp2_session* handle = session->session();
  args.GetReturnValue().Set(handle != nullptr &&
                            (nghttp2_session_want_write(handle) != 0 ||
                             nghttp2_session_want_read(handle) != 0));
}

// The values to send are not arguments: Http2Settings copies them from the shared settings buffer,
// so script has to fill that buffer before this call. The result is false when too many SETTINGS
// frames are already waiting for their acknowledgement.
void Http2Session::SettingsJS(const FunctionCallbackInfo<Value>& args) {
  Http2Session* session;
  ASSIGN_OR_RETURN_UNWRAP(&session, args.This());
  if (session->is_destroyed()) return;
  if (!args[0]->IsFunction()) {
    THROW_ERR_INVALID_ARG_TYPE(session->env(), "The callback must be a function");
    return;
  }
  args.GetReturnValue().Set(session->AddSettings(args[0].As<Function>()));
}

// Opens a stream with a request. Script gets the new stream object on success and a number when no
// stream object was made, so it tells the cases apart by type.
void Http2Session::Request(const FunctionCallbackInfo<Value>& args) {
  Http2Session* session;
  ASSIGN_OR_RETURN_UNWRAP(&session, args.This());
  Environment* env = session->env();
  if (session->is_destroyed()) return;
  int32_t options;
  if (!args[1]->Int32Value(env->context()).To(&options)) return;
  nghttp2_priority_spec spec =
      PriorityFrom(env->context(), args[2], args[3], args[4]);
  NgHeaders headers(env, args[0]);
  if (!headers.ok()) return;
  // Opened once the arguments are converted, so it covers just the submission. When it ends, it
  // schedules one write for the frames queued inside it.
  Http2Scope scope(session);
  nghttp2_data_provider provider;
  provider.source.ptr = nullptr;
  provider.read_callback = Http2Stream::OnRead;
  // Returns the new stream id or a negative error code. Without a data provider nghttp2 puts
  // END_STREAM on the HEADERS frame, so a request with an empty payload is finished by its headers
  // alone; otherwise OnRead supplies the body later.
  int32_t ret = nghttp2_submit_request(
      session->session(), &spec, headers.data(), headers.length(),
      (options & STREAM_OPTION_EMPTY_PAYLOAD) ? nullptr : &provider, nullptr);
  CHECK_NE(ret, NGHTTP2_ERR_NOMEM);
  Http2Stream* stream = nullptr;
  if (ret > 0)
    stream = Http2Stream::New(session, ret, NGHTTP2_HCAT_HEADERS, options);
  if (stream == nullptr) {
    args.GetReturnValue().Set(ret);
    return;
  }
  // Records that this stream's opening headers are already with nghttp2, since they went out
  // through the session and not through one of the stream's own submit methods.
  stream->flags_ |= Http2Stream::kHeadersSubmitted;
  args.GetReturnValue().Set(stream->object());
}

// Answers true if nghttp2 accepts the id and false if it refuses, as it does for ids below the
// next one it would use. After requests on streams 1 and 3 the next id is 5, so 3 is refused.
void Http2Session::SetNextStreamID(const FunctionCallbackInfo<Value>& args) {
  Http2Session* session;
  ASSIGN_OR_RETURN_UNWRAP(&session, args.This());
  int32_t id;
  if (!args[0]->Int32Value(session->env()->context()).To(&id)) return;
  // Tested after the conversion, because Int32Value can run a script valueOf that destroys the
  // session.
  if (session->is_destroyed()) return;
  args.GetReturnValue().Set(
      nghttp2_session_set_next_stream_id(session->session(), id) >= 0);
}

void Http2Session::SetLocalWindowSize(const FunctionCallbackInfo<Value>& args) {
  Http2Session* session;
  ASSIGN_OR_RETURN_UNWRAP(&session, args.This());
  int32_t size;
  if (!args[0]->Int32Value(session->env()->context()).To(&size)) return;
  if (session->is_destroyed()) return;
  // Stream id 0 stands for the window of the whole connection. The return value is nghttp2's own,
  // 0 or a negative error code.
  args.GetReturnValue().Set(nghttp2_session_set_local_window_size(
      session->session(), NGHTTP2_FLAG_NONE, 0, size));
}

// Hands script the number of batches written so far, both as a property of the session object and
// as the return value. The counter grows by one for each batch in WritePending and is not reset
// here.
void Http2Session::UpdateChunksSent(const FunctionCallbackInfo<Value>& args) {
  Http2Session* session;
  ASSIGN_OR_RETURN_UNWRAP(&session, args.This());
  Isolate* isolate = session->env()->isolate();
  uint32_t count = session->chunks_sent_since_last_write_;
  if (session->object()
          ->Set(session->env()->context(),
                FIXED_ONE_BYTE_STRING(isolate, "chunksSentSinceLastWrite"),
                Integer::NewFromUnsigned(isolate, count))
          .IsNothing()) {
    return;
  }
  args.GetReturnValue().Set(count);
}

// Copies nghttp2's connection figures into an array shared with script instead of building an
// object. The array belongs to Http2State, not to the session, so script has to read it before
// another session refreshes it. Without a native handle the array keeps its old contents.
void Http2Session::RefreshState(const FunctionCallbackInfo<Value>& args) {
  Http2Session* session;
  ASSIGN_OR_RETURN_UNWRAP(&session, args.This());
  nghttp2_session* s = session->session();
  if (s == nullptr) return;
  double* state = session->state()->session_state.data();
  state[IDX_SESSION_STATE_EFFECTIVE_LOCAL_WINDOW_SIZE] =
      nghttp2_session_get_effective_local_window_size(s);
  state[IDX_SESSION_STATE_EFFECTIVE_RECV_DATA_LENGTH] =
      nghttp2_session_get_effective_recv_data_length(s);
  state[IDX_SESSION_STATE_NEXT_STREAM_ID] =
      nghttp2_session_get_next_stream_id(s);
  state[IDX_SESSION_STATE_LOCAL_WINDOW_SIZE] =
      nghttp2_session_get_local_window_size(s);
  state[IDX_SESSION_STATE_LAST_PROC_STREAM_ID] =
      nghttp2_session_get_last_proc_stream_id(s);
  state[IDX_SESSION_STATE_REMOTE_WINDOW_SIZE] =
      nghttp2_session_get_remote_window_size(s);
  state[IDX_SESSION_STATE_OUTBOUND_QUEUE_SIZE] =
      static_cast<double>(nghttp2_session_get_outbound_queue_size(s));
  state[IDX_SESSION_STATE_HD_DEFLATE_DYNAMIC_TABLE_SIZE] =
      static_cast<double>(nghttp2_session_get_hd_deflate_dynamic_table_size(s));
  state[IDX_SESSION_STATE_HD_INFLATE_DYNAMIC_TABLE_SIZE] =
      static_cast<double>(nghttp2_session_get_hd_inflate_dynamic_table_size(s));
}

// Writes the settings of one side into the shared settings buffer, for script to read there.
// Http2Settings takes its outgoing values from the same buffer, so a refresh between filling it
// and sending would replace what script had prepared.
template <bool local>
void Http2Session::RefreshSettings(const FunctionCallbackInfo<Value>& args) {
  Http2Session* session;
  ASSIGN_OR_RETURN_UNWRAP(&session, args.This());
  nghttp2_session* s = session->session();
  if (s == nullptr) return;
  // The local values are those the peer has acknowledged, so a SETTINGS frame that is still under
  // way does not show yet.
  auto get = local ? nghttp2_session_get_local_settings
                   : nghttp2_session_get_remote_settings;
  uint32_t* buffer = session->state()->settings_buffer.data();
  buffer[IDX_SETTINGS_HEADER_TABLE_SIZE] =
      get(s, NGHTTP2_SETTINGS_HEADER_TABLE_SIZE);
  buffer[IDX_SETTINGS_ENABLE_PUSH] = get(s, NGHTTP2_SETTINGS_ENABLE_PUSH);
  buffer[IDX_SETTINGS_MAX_CONCURRENT_STREAMS] =
      get(s, NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS);
  buffer[IDX_SETTINGS_INITIAL_WINDOW_SIZE] =
      get(s, NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE);
  buffer[IDX_SETTINGS_MAX_FRAME_SIZE] = get(s, NGHTTP2_SETTINGS_MAX_FRAME_SIZE);
  buffer[IDX_SETTINGS_MAX_HEADER_LIST_SIZE] =
      get(s, NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE);
  buffer[IDX_SETTINGS_ENABLE_CONNECT_PROTOCOL] =
      get(s, NGHTTP2_SETTINGS_ENABLE_CONNECT_PROTOCOL);
  // Custom settings are kept in the session's own lists and are added to the buffer after the
  // standard ones.
  WriteCustomSettings(local ? session->local_custom_settings_
                            : session->remote_custom_settings_,
                      buffer);
}

// The template body is visible in this translation unit alone, so both variants are instantiated
// here for code elsewhere that refers to them.
template void Http2Session::RefreshSettings<true>(
    const FunctionCallbackInfo<Value>& args);
template void Http2Session::RefreshSettings<false>(
    const FunctionCallbackInfo<Value>& args);

void Http2Session::SetGracefulClose(const FunctionCallbackInfo<Value>& args) {
  Http2Session* session;
  ASSIGN_OR_RETURN_UNWRAP(&session, args.This());
  session->set_graceful_close();
}

// Sends a ping with an optional payload. Without one, Http2Ping::Send fills in its start time. The
// result is false when the limit of outstanding pings is reached, and the callback has then
// already run with false.
void Http2Session::PingJS(const FunctionCallbackInfo<Value>& args) {
  Http2Session* session;
  ASSIGN_OR_RETURN_UNWRAP(&session, args.This());
  Environment* env = session->env();
  if (session->is_destroyed()) return;
  uint8_t payload[8];
  bool has_payload = false;
  if (args[0]->IsArrayBufferView()) {
    ArrayBufferViewContents<uint8_t> contents(args[0]);
    // A PING frame carries exactly 8 bytes. They are copied to the local array because the view's
    // contents go out of scope at the end of this block, while AddPing runs after it.
    if (contents.length() != 8) {
      THROW_ERR_HTTP2_PING_LENGTH(env, "HTTP2 ping payload must be 8 bytes");
      return;
    }
    memcpy(payload, contents.data(), 8);
    has_payload = true;
  }
  if (!args[1]->IsFunction()) {
    THROW_ERR_INVALID_ARG_TYPE(env, "The callback must be a function");
    return;
  }
  args.GetReturnValue().Set(session->AddPing(
      has_payload ? payload : nullptr, args[1].As<Function>()));
}

// Sends an ORIGIN frame from one packed string and the number of origins in it. The parser checks
// the count against the text, and a mismatch or a bad list throws before anything is submitted.
void Http2Session::Origin(const FunctionCallbackInfo<Value>& args) {
  Http2Session* session;
  ASSIGN_OR_RETURN_UNWRAP(&session, args.This());
  Environment* env = session->env();
  int32_t count;
  if (!args[1]->Int32Value(env->context()).To(&count)) return;
  Local<String> text;
  if (!args[0]->ToString(env->context()).ToLocal(&text)) return;
  if (session->is_destroyed()) return;
  // The entries are plain pointers with lengths and own no text, so the bytes they are parsed from
  // live in this scope until the submission is done.
  std::vector<uint8_t> bytes = Latin1Bytes(env->isolate(), text);
  std::vector<nghttp2_origin_entry> entries;
  // The negative count is tested first, so the cast never sees it: -1 would become 4294967295.
  if (count < 0 ||
      ParsePackedOrigins(bytes.data(), bytes.size(),
                         static_cast<uint32_t>(count), &entries) ==
          PackedOriginsResult::kMalformed) {
    THROW_ERR_HTTP2_INVALID_ORIGIN(env, "Invalid packed origin list");
    return;
  }
  Http2Scope scope(session);
  CHECK_EQ(nghttp2_submit_origin(session->session(), NGHTTP2_FLAG_NONE,
                                 entries.data(), entries.size()),
           0);
}

// Sends an ALTSVC frame for a stream or for an origin. The session is tested after the
// conversions, since those can run script that destroys it.
void Http2Session::AltSvc(const FunctionCallbackInfo<Value>& args) {
  Http2Session* session;
  ASSIGN_OR_RETURN_UNWRAP(&session, args.This());
  Environment* env = session->env();
  Local<Context> context = env->context();
  int32_t id;
  Local<String> origin;
  Local<String> value;
  if (!args[0]->Int32Value(context).To(&id) ||
      !args[1]->ToString(context).ToLocal(&origin) ||
      !args[2]->ToString(context).ToLocal(&value)) {
    return;
  }
  if (session->is_destroyed()) return;
  // An ALTSVC payload starts with a two-byte origin length, which leaves 16382 of the 16384 bytes
  // a frame may carry by default. An origin of 382 and a value of 16000 characters just fit; one
  // more character throws.
  if (origin->Length() + value->Length() > 16382) {
    THROW_ERR_HTTP2_ALTSVC_LENGTH(env, "HTTP/2 ALTSVC frames are limited to 16382 bytes");
    return;
  }
  // Exactly one of the two has to name the target: an origin with stream 0, or a stream with an
  // empty origin. Stream 0 without an origin gives false == false and throws; stream 3 without one
  // gives false == true and passes.
  if ((origin->Length() > 0) == (id != 0)) {
    THROW_ERR_HTTP2_ALTSVC_INVALID_ORIGIN(
        env, "HTTP/2 ALTSVC frames require a valid origin");
    return;
  }
  std::vector<uint8_t> origin_bytes = Latin1Bytes(env->isolate(), origin);
  std::vector<uint8_t> value_bytes = Latin1Bytes(env->isolate(), value);
  Http2Scope scope(session);
  CHECK_EQ(nghttp2_submit_altsvc(session->session(), NGHTTP2_FLAG_NONE, id,
                                 origin_bytes.data(), origin_bytes.size(),
                                 value_bytes.data(), value_bytes.size()),
           0);
}

// --- Stream methods.

namespace {

// The stream behind the receiver, usable for submissions.
Http2Stream* LiveStream(const FunctionCallbackInfo<Value>& args) {
  // Gives null when the native object is gone, when the stream or its session is destroyed, or
  // when it has no session. The submitting methods then return undefined and leave nghttp2 alone.
  Http2Stream* stream;
  ASSIGN_OR_RETURN_UNWRAP(&stream, args.This(), nullptr);
  if (stream->is_destroyed() || stream->session() == nullptr ||
      stream->session()->is_destroyed()) {
    return nullptr;
  }
  return stream;
}

}  // namespace

void Http2Stream::GetID(const FunctionCallbackInfo<Value>& args) {
  Http2Stream* stream;
  ASSIGN_OR_RETURN_UNWRAP(&stream, args.This());
  args.GetReturnValue().Set(stream->id());
}

// Unwraps the receiver directly and not through LiveStream, so that a stream whose session has
// already gone can still be destroyed.
void Http2Stream::DestroyJS(const FunctionCallbackInfo<Value>& args) {
  Http2Stream* stream;
  ASSIGN_OR_RETURN_UNWRAP(&stream, args.This());
  stream->Destroy();
}

void Http2Stream::Priority(const FunctionCallbackInfo<Value>& args) {
  Http2Stream* stream = LiveStream(args);
  if (stream == nullptr) return;
  Environment* env = stream->env();
  nghttp2_priority_spec spec =
      PriorityFrom(env->context(), args[0], args[1], args[2]);
  // nghttp2 1.52 ignores priority changes the peer cannot see; a refusal
  // is reported rather than fatal.
  args.GetReturnValue().Set(stream->SubmitPriority(&spec, args[3]->IsTrue()));
}

// Promises a stream on top of this one. Script gets the pushed stream's object, or the number left
// in ret when none could be made.
void Http2Stream::PushPromise(const FunctionCallbackInfo<Value>& args) {
  Http2Stream* stream = LiveStream(args);
  if (stream == nullptr) return;
  Environment* env = stream->env();
  int32_t options;
  if (!args[1]->Int32Value(env->context()).To(&options)) return;
  NgHeaders headers(env, args[0]);
  if (!headers.ok()) return;
  int32_t ret = 0;
  Http2Stream* pushed =
      stream->SubmitPushPromise(headers.data(), headers.length(), &ret, options);
  if (pushed == nullptr) {
    args.GetReturnValue().Set(ret);
    return;
  }
  args.GetReturnValue().Set(pushed->object());
}

// Passes the header list to SubmitInfo and returns its result code. If the list is malformed,
// NgHeaders has failed and nothing is submitted.
void Http2Stream::Info(const FunctionCallbackInfo<Value>& args) {
  Http2Stream* stream = LiveStream(args);
  if (stream == nullptr) return;
  NgHeaders headers(stream->env(), args[0]);
  if (!headers.ok()) return;
  args.GetReturnValue().Set(
      stream->SubmitInfo(headers.data(), headers.length()));
}

void Http2Stream::Trailers(const FunctionCallbackInfo<Value>& args) {
  Http2Stream* stream = LiveStream(args);
  if (stream == nullptr) return;
  NgHeaders headers(stream->env(), args[0]);
  if (!headers.ok()) return;
  args.GetReturnValue().Set(
      stream->SubmitTrailers(headers.data(), headers.length()));
}

// Starts the answer on this stream. The options are converted before the header list is built, so
// a failed conversion leaves with no headers allocated.
void Http2Stream::Respond(const FunctionCallbackInfo<Value>& args) {
  Http2Stream* stream = LiveStream(args);
  if (stream == nullptr) return;
  Environment* env = stream->env();
  int32_t options;
  if (!args[1]->Int32Value(env->context()).To(&options)) return;
  NgHeaders headers(env, args[0]);
  if (!headers.ok()) return;
  args.GetReturnValue().Set(
      stream->SubmitResponse(headers.data(), headers.length(), options));
}

// Returns undefined in each case; script learns of the end of the stream from the close callback,
// not from here.
void Http2Stream::RstStream(const FunctionCallbackInfo<Value>& args) {
  Http2Stream* stream = LiveStream(args);
  if (stream == nullptr) return;
  uint32_t code;
  if (!args[0]->Uint32Value(stream->env()->context()).To(&code)) return;
  stream->SubmitRstStream(code);
}

// Reports also on a destroyed stream, as long as its session still has a native handle, and so
// does not use LiveStream. The array is shared by the streams of the state and has to be read
// before the next refresh.
void Http2Stream::RefreshState(const FunctionCallbackInfo<Value>& args) {
  Http2Stream* stream;
  ASSIGN_OR_RETURN_UNWRAP(&stream, args.This());
  Http2Session* session = stream->session();
  if (session == nullptr || session->session() == nullptr) return;
  double* state = session->state()->stream_state.data();
  nghttp2_session* s = session->session();
  nghttp2_stream* handle = nghttp2_session_find_stream(s, stream->id());
  // The session tells nghttp2 not to keep closed streams, so a finished one is not found. It reads
  // as idle with the other figures 0; the loop starts at 1 and counts on IDX_STREAM_STATE being
  // slot 0.
  if (handle == nullptr) {
    state[IDX_STREAM_STATE] = NGHTTP2_STREAM_STATE_IDLE;
    for (size_t i = 1; i < IDX_STREAM_STATE_COUNT; i++) state[i] = 0;
    return;
  }
  state[IDX_STREAM_STATE] = nghttp2_stream_get_state(handle);
  state[IDX_STREAM_STATE_WEIGHT] = nghttp2_stream_get_weight(handle);
  state[IDX_STREAM_STATE_SUM_DEPENDENCY_WEIGHT] =
      nghttp2_stream_get_sum_dependency_weight(handle);
  state[IDX_STREAM_STATE_LOCAL_CLOSE] =
      nghttp2_session_get_stream_local_close(s, stream->id());
  state[IDX_STREAM_STATE_REMOTE_CLOSE] =
      nghttp2_session_get_stream_remote_close(s, stream->id());
  state[IDX_STREAM_STATE_LOCAL_WINDOW_SIZE] =
      nghttp2_session_get_stream_local_window_size(s, stream->id());
}

}  // namespace http2
}  // namespace vorn
