// The "http2" binding surface: the shared buffers, the constants, the four
// free functions and the class templates. Script calls that reach it with a
// malformed header list, origin list or settings count get coded errors;
// the remaining CHECKs guard contracts only the built-in scripts meet.
#include <cstring>

#include "async_wrap.h"
#include "base_object-inl.h"
#include "env-inl.h"
#include "memory_tracker.h"
#include "string_bytes.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_buffer.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_http2.h"
#include "vorn_realm-inl.h"
#include "vorn_realm.h"

namespace vorn {
namespace http2 {

using v8::Array;
using v8::Context;
using v8::DontDelete;
using v8::DontEnum;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::NewStringType;
using v8::Number;
using v8::Object;
using v8::PropertyAttribute;
using v8::ReadOnly;
using v8::String;
using v8::Uint32;
using v8::Value;

namespace {

// Bytes behind all the shared arrays. The last one, settings_buffer, starts at 296 and so has 120
// bytes. This size and the offsets in the constructor below are written by hand and must change
// together.
constexpr size_t kRootBufferSize = 416;

}  // namespace

// The state arrays are windows onto one block, placed by byte offset. The offsets build on each
// other: stream_stats starts at 120 and its 6 elements have the 48 bytes up to 168, where
// session_stats starts; its 9 elements have the 72 bytes up to 240, where options_buffer starts. A
// changed count or element type moves every later offset. root_buffer has to be declared before
// the windows in the class, since members are initialised in the order of their declaration and
// the windows are built on it.
Http2State::Http2State(Realm* realm, Local<Object> object)
    : BaseObject(realm, object),
      root_buffer(realm->isolate(), kRootBufferSize),
      session_state(realm->isolate(), 0, IDX_SESSION_STATE_COUNT, root_buffer),
      stream_state(realm->isolate(), 72, IDX_STREAM_STATE_COUNT, root_buffer),
      stream_stats(realm->isolate(), 120, 6, root_buffer),
      session_stats(realm->isolate(), 168, 9, root_buffer),
      options_buffer(realm->isolate(), 240, IDX_OPTIONS_COUNT, root_buffer),
      settings_buffer(realm->isolate(), 296, IDX_SETTINGS_COUNT, root_buffer) {
}

// Only the root is reported: the other arrays lie inside it, and naming them too would count the
// same memory again.
void Http2State::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("root_buffer", root_buffer);
}

// Expects an array with the packed text at index 0 and the number of headers, a uint32, at index
// 1. A different shape and a text that the parser rejects end in the same coded error. A
// constructor can't return a result, so whoever builds one has to find out whether ok_ was set
// before using the entries.
NgHeaders::NgHeaders(Environment* env, Local<Value> value) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  Local<Value> text;
  Local<Value> count;
  if (!value->IsArray() ||
      !value.As<Array>()->Get(context, 0).ToLocal(&text) ||
      !value.As<Array>()->Get(context, 1).ToLocal(&count) ||
      !text->IsString() || !count->IsUint32()) {
    THROW_ERR_HTTP2_INVALID_HEADERS(isolate, "Invalid packed header list");
    return;
  }
  Local<String> string = text.As<String>();
  // Length counts UTF-16 units and LATIN1 writes one byte for each, so the buffer fits exactly and
  // the CHECK below holds. An empty string skips the write and still goes to the parser.
  text_.resize(string->Length());
  if (!text_.empty()) {
    size_t written = StringBytes::Write(
        isolate, reinterpret_cast<char*>(text_.data()), text_.size(), string,
        LATIN1);
    CHECK_EQ(written, text_.size());
  }
  PackedHeadersResult result = ParsePackedHeaders(
      text_.data(), text_.size(), count.As<Uint32>()->Value(), &entries_);
  if (result == PackedHeadersResult::kMalformed) {
    THROW_ERR_HTTP2_INVALID_HEADERS(isolate, "Invalid packed header list");
    return;
  }
  // Set as the very last step, so it is reached only when no error was thrown above.
  ok_ = true;
}

namespace {

// Finds the shared state through the data value of the function. That works only for functions
// whose template was made with the binding object as its data, as Initialize does for
// refreshDefaultSettings and packSettings. nghttp2ErrorString is made without it and must not call
// this.
Http2State* StateOf(const FunctionCallbackInfo<Value>& args) {
  return BaseObject::FromJSObject<Http2State>(args.Data());
}

// Negative library codes survive the unsigned conversion: -501 arrives as 4294966795 and the cast
// to int makes it -501 again. If the conversion to a number throws, the function returns with that
// exception pending.
void HttpErrorString(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  uint32_t code;
  if (!args[0]->Uint32Value(env->context()).To(&code)) return;
  args.GetReturnValue().Set(
      OneByteString(env->isolate(), nghttp2_strerror(static_cast<int>(code))));
}

// Returns nothing: the defaults land in the shared settings array, where the script reads them
// through its settingsBuffer view.
void RefreshDefaultSettingsJS(const FunctionCallbackInfo<Value>& args) {
  RefreshDefaultSettings(StateOf(args)->settings_buffer.data());
}

// Has three outcomes: a buffer with the payload, undefined when nghttp2 refuses the entries, and
// an empty handle when the buffer can't be made. The caller has to tell the empty handle from
// undefined before using the result.
Local<Value> PackSettings(Environment* env,
                          const nghttp2_settings_entry* entries,
                          size_t count) {
  // On the wire a setting is a 16-bit identifier and a 32-bit value, 6 bytes in all, so three
  // entries take 18. The array has room for the largest number of entries, and no allocation is
  // needed until the result is copied.
  uint8_t packed[kMaxSettingsEntries * 6];
  ssize_t length =
      nghttp2_pack_settings_payload(packed, sizeof(packed), entries, count);
  if (length < 0) return v8::Undefined(env->isolate());
  Local<Object> buffer;
  if (!Buffer::Copy(env, reinterpret_cast<char*>(packed), length)
           .ToLocal(&buffer)) {
    return Local<Value>();
  }
  return buffer;
}

// Takes its input from the shared settings array and not from arguments, so the script has to fill
// settingsBuffer before the call. An empty result leaves the return value unset.
void PackSettingsJS(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  nghttp2_settings_entry entries[kMaxSettingsEntries];
  size_t count =
      SettingsEntriesFromBuffer(StateOf(args)->settings_buffer.data(), entries);
  Local<Value> result = PackSettings(env, entries, count);
  if (!result.IsEmpty()) args.GetReturnValue().Set(result);
}

// Stores the script functions that the native side calls for session and stream events. They are
// kept on the realm, so each realm has a set of its own and a second call replaces the first.
void SetCallbackFunctions(const FunctionCallbackInfo<Value>& args) {
  Realm* realm = Realm::GetCurrent(args);
  Environment* env = realm->env();
  if (args.Length() != 11) {
    THROW_ERR_INVALID_ARG_VALUE(env, "Eleven callback functions are needed");
    return;
  }
  // All arguments are checked before the first is stored, so a bad one leaves the earlier set
  // untouched and never half replaced.
  for (int i = 0; i < 11; i++) {
    if (!args[i]->IsFunction()) {
      THROW_ERR_INVALID_ARG_TYPE(env, "Every callback must be a function");
      return;
    }
  }
  // The order of the SET_FUNCTION lines is the argument order that the script must follow: index 0
  // is the error callback, 4 the headers callback and 10 the stream close callback. A new line
  // also needs the count of 11 changed in the length check and in the loop above.
  int i = 0;
#define SET_FUNCTION(name) \
  realm->set_##name(args[i++].As<Function>());
  SET_FUNCTION(http2session_on_error_function)
  SET_FUNCTION(http2session_on_priority_function)
  SET_FUNCTION(http2session_on_settings_function)
  SET_FUNCTION(http2session_on_ping_function)
  SET_FUNCTION(http2session_on_headers_function)
  SET_FUNCTION(http2session_on_frame_error_function)
  SET_FUNCTION(http2session_on_goaway_data_function)
  SET_FUNCTION(http2session_on_altsvc_function)
  SET_FUNCTION(http2session_on_origin_function)
  SET_FUNCTION(http2session_on_stream_trailers_function)
  SET_FUNCTION(http2session_on_stream_close_function)
#undef SET_FUNCTION
}

// --- Constants.

#define HIDDEN_NUMBER_CONSTANTS(V)    \
  V(NGHTTP2_HCAT_REQUEST, 0)          \
  V(NGHTTP2_HCAT_RESPONSE, 1)         \
  V(NGHTTP2_HCAT_PUSH_RESPONSE, 2)    \
  V(NGHTTP2_HCAT_HEADERS, 3)          \
  V(NGHTTP2_NV_FLAG_NONE, 0)          \
  V(NGHTTP2_NV_FLAG_NO_INDEX, 1)      \
  V(NGHTTP2_ERR_DEFERRED, -508)       \
  V(NGHTTP2_ERR_STREAM_ID_NOT_AVAILABLE, -509) \
  V(NGHTTP2_ERR_INVALID_ARGUMENT, -501) \
  V(NGHTTP2_ERR_STREAM_CLOSED, -510)  \
  V(NGHTTP2_ERR_NOMEM, -901)          \
  V(STREAM_OPTION_EMPTY_PAYLOAD, 1)   \
  V(STREAM_OPTION_GET_TRAILERS, 2)

// These become enumerable properties, unlike the hidden list above. The values are passed to
// Number::New as doubles, which hold 4294967295 exactly although it does not fit an int32. Flags
// may share a value, as END_STREAM and ACK do, because in HTTP/2 the meaning of a flag bit depends
// on the type of the frame.
#define VISIBLE_NUMBER_CONSTANTS(V)                       \
  V(NGHTTP2_ERR_FRAME_SIZE_ERROR, -522)                   \
  V(NGHTTP2_SESSION_SERVER, 0)                            \
  V(NGHTTP2_SESSION_CLIENT, 1)                            \
  V(NGHTTP2_STREAM_STATE_IDLE, 1)                         \
  V(NGHTTP2_STREAM_STATE_OPEN, 2)                         \
  V(NGHTTP2_STREAM_STATE_RESERVED_LOCAL, 3)               \
  V(NGHTTP2_STREAM_STATE_RESERVED_REMOTE, 4)              \
  V(NGHTTP2_STREAM_STATE_HALF_CLOSED_LOCAL, 5)            \
  V(NGHTTP2_STREAM_STATE_HALF_CLOSED_REMOTE, 6)           \
  V(NGHTTP2_STREAM_STATE_CLOSED, 7)                       \
  V(NGHTTP2_FLAG_NONE, 0)                                 \
  V(NGHTTP2_FLAG_END_STREAM, 1)                           \
  V(NGHTTP2_FLAG_END_HEADERS, 4)                          \
  V(NGHTTP2_FLAG_ACK, 1)                                  \
  V(NGHTTP2_FLAG_PADDED, 8)                               \
  V(NGHTTP2_FLAG_PRIORITY, 32)                            \
  V(DEFAULT_SETTINGS_HEADER_TABLE_SIZE, 4096)             \
  V(DEFAULT_SETTINGS_ENABLE_PUSH, 1)                      \
  V(DEFAULT_SETTINGS_MAX_CONCURRENT_STREAMS, 4294967295.0) \
  V(DEFAULT_SETTINGS_INITIAL_WINDOW_SIZE, 65535)          \
  V(DEFAULT_SETTINGS_MAX_FRAME_SIZE, 16384)               \
  V(DEFAULT_SETTINGS_MAX_HEADER_LIST_SIZE, 65535)         \
  V(DEFAULT_SETTINGS_ENABLE_CONNECT_PROTOCOL, 0)          \
  V(MAX_MAX_FRAME_SIZE, 16777215)                         \
  V(MIN_MAX_FRAME_SIZE, 16384)                            \
  V(MAX_INITIAL_WINDOW_SIZE, 2147483647)                  \
  V(NGHTTP2_SETTINGS_HEADER_TABLE_SIZE, 1)                \
  V(NGHTTP2_SETTINGS_ENABLE_PUSH, 2)                      \
  V(NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 3)           \
  V(NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, 4)              \
  V(NGHTTP2_SETTINGS_MAX_FRAME_SIZE, 5)                   \
  V(NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, 6)             \
  V(NGHTTP2_SETTINGS_ENABLE_CONNECT_PROTOCOL, 8)          \
  V(PADDING_STRATEGY_NONE, 0)                             \
  V(PADDING_STRATEGY_ALIGNED, 1)                          \
  V(PADDING_STRATEGY_MAX, 2)                              \
  V(PADDING_STRATEGY_CALLBACK, 1)

// Expanded twice: as constants in MakeConstants and as the name table in ErrorCodeNames. The table
// uses the position as the code, so the values must run from 0 without gaps and in this order, and
// a new entry also needs the count of 14 changed there.
#define ERROR_CODES(V)             \
  V(NGHTTP2_NO_ERROR, 0)           \
  V(NGHTTP2_PROTOCOL_ERROR, 1)     \
  V(NGHTTP2_INTERNAL_ERROR, 2)     \
  V(NGHTTP2_FLOW_CONTROL_ERROR, 3) \
  V(NGHTTP2_SETTINGS_TIMEOUT, 4)   \
  V(NGHTTP2_STREAM_CLOSED, 5)      \
  V(NGHTTP2_FRAME_SIZE_ERROR, 6)   \
  V(NGHTTP2_REFUSED_STREAM, 7)     \
  V(NGHTTP2_CANCEL, 8)             \
  V(NGHTTP2_COMPRESSION_ERROR, 9)  \
  V(NGHTTP2_CONNECT_ERROR, 10)     \
  V(NGHTTP2_ENHANCE_YOUR_CALM, 11) \
  V(NGHTTP2_INADEQUATE_SECURITY, 12) \
  V(NGHTTP2_HTTP_1_1_REQUIRED, 13)

// Each entry serves twice, as the end of a constant's name and as the source of the header name
// itself. The first six are the pseudo-headers, and HeaderNameValue knows them by their index, so
// a new ordinary header must go after them.
constexpr const char* kHeaderNames[] = {
    "STATUS", "METHOD", "AUTHORITY", "SCHEME", "PATH", "PROTOCOL",
    "ACCEPT_ENCODING", "ACCEPT_LANGUAGE", "ACCEPT_RANGES", "ACCEPT",
    "ACCESS_CONTROL_ALLOW_CREDENTIALS", "ACCESS_CONTROL_ALLOW_HEADERS",
    "ACCESS_CONTROL_ALLOW_METHODS", "ACCESS_CONTROL_ALLOW_ORIGIN",
    "ACCESS_CONTROL_EXPOSE_HEADERS", "ACCESS_CONTROL_REQUEST_HEADERS",
    "ACCESS_CONTROL_REQUEST_METHOD", "AGE", "AUTHORIZATION", "CACHE_CONTROL",
    "CONNECTION", "CONTENT_DISPOSITION", "CONTENT_ENCODING", "CONTENT_LENGTH",
    "CONTENT_TYPE", "COOKIE", "DATE", "ETAG", "FORWARDED", "HOST",
    "IF_MODIFIED_SINCE", "IF_NONE_MATCH", "IF_RANGE", "LAST_MODIFIED", "LINK",
    "LOCATION", "RANGE", "REFERER", "SERVER", "SET_COOKIE",
    "STRICT_TRANSPORT_SECURITY", "TRANSFER_ENCODING", "TE",
    "UPGRADE_INSECURE_REQUESTS", "UPGRADE", "USER_AGENT", "VARY",
    "X_CONTENT_TYPE_OPTIONS", "X_FRAME_OPTIONS", "KEEP_ALIVE",
    "PROXY_CONNECTION", "X_XSS_PROTECTION", "ALT_SVC",
    "CONTENT_SECURITY_POLICY", "EARLY_DATA", "EXPECT_CT", "ORIGIN", "PURPOSE",
    "TIMING_ALLOW_ORIGIN", "X_FORWARDED_FOR", "PRIORITY", "ACCEPT_CHARSET",
    "ACCESS_CONTROL_MAX_AGE", "ALLOW", "CONTENT_LANGUAGE", "CONTENT_LOCATION",
    "CONTENT_MD5", "CONTENT_RANGE", "DNT", "EXPECT", "EXPIRES", "FROM",
    "IF_MATCH", "IF_UNMODIFIED_SINCE", "MAX_FORWARDS", "PREFER",
    "PROXY_AUTHENTICATE", "PROXY_AUTHORIZATION", "REFRESH", "RETRY_AFTER",
    "TRAILER", "TK", "VIA", "WARNING", "WWW_AUTHENTICATE", "HTTP2_SETTINGS"};
// The loop in MakeConstants repeats this 86 as a literal; the check forces whoever changes the
// table to look for it.
static_assert(sizeof(kHeaderNames) / sizeof(kHeaderNames[0]) == 86);

// Method names with "_" in place of "-", because they also end the name of a property.
// MakeConstants puts the hyphen back for the value.
constexpr const char* kMethodNames[] = {
    "ACL", "BASELINE_CONTROL", "BIND", "CHECKIN", "CHECKOUT", "CONNECT",
    "COPY", "DELETE", "GET", "HEAD", "LABEL", "LINK", "LOCK", "MERGE",
    "MKACTIVITY", "MKCALENDAR", "MKCOL", "MKREDIRECTREF", "MKWORKSPACE",
    "MOVE", "OPTIONS", "ORDERPATCH", "PATCH", "POST", "PRI", "PROPFIND",
    "PROPPATCH", "PUT", "REBIND", "REPORT", "SEARCH", "TRACE", "UNBIND",
    "UNCHECKOUT", "UNLINK", "UNLOCK", "UPDATE", "UPDATEREDIRECTREF",
    "VERSION_CONTROL"};
static_assert(sizeof(kMethodNames) / sizeof(kMethodNames[0]) == 39);

// One row of the status table below: the name without its HTTP_STATUS_ prefix and the number.
struct StatusCode {
  const char* name;
  int code;
};
constexpr StatusCode kStatusCodes[] = {
    {"CONTINUE", 100}, {"SWITCHING_PROTOCOLS", 101}, {"PROCESSING", 102},
    {"EARLY_HINTS", 103}, {"OK", 200}, {"CREATED", 201}, {"ACCEPTED", 202},
    {"NON_AUTHORITATIVE_INFORMATION", 203}, {"NO_CONTENT", 204},
    {"RESET_CONTENT", 205}, {"PARTIAL_CONTENT", 206}, {"MULTI_STATUS", 207},
    {"ALREADY_REPORTED", 208}, {"IM_USED", 226}, {"MULTIPLE_CHOICES", 300},
    {"MOVED_PERMANENTLY", 301}, {"FOUND", 302}, {"SEE_OTHER", 303},
    {"NOT_MODIFIED", 304}, {"USE_PROXY", 305}, {"TEMPORARY_REDIRECT", 307},
    {"PERMANENT_REDIRECT", 308}, {"BAD_REQUEST", 400}, {"UNAUTHORIZED", 401},
    {"PAYMENT_REQUIRED", 402}, {"FORBIDDEN", 403}, {"NOT_FOUND", 404},
    {"METHOD_NOT_ALLOWED", 405}, {"NOT_ACCEPTABLE", 406},
    {"PROXY_AUTHENTICATION_REQUIRED", 407}, {"REQUEST_TIMEOUT", 408},
    {"CONFLICT", 409}, {"GONE", 410}, {"LENGTH_REQUIRED", 411},
    {"PRECONDITION_FAILED", 412}, {"PAYLOAD_TOO_LARGE", 413},
    {"URI_TOO_LONG", 414}, {"UNSUPPORTED_MEDIA_TYPE", 415},
    {"RANGE_NOT_SATISFIABLE", 416}, {"EXPECTATION_FAILED", 417},
    {"TEAPOT", 418}, {"MISDIRECTED_REQUEST", 421},
    {"UNPROCESSABLE_ENTITY", 422}, {"LOCKED", 423},
    {"FAILED_DEPENDENCY", 424}, {"TOO_EARLY", 425},
    {"UPGRADE_REQUIRED", 426}, {"PRECONDITION_REQUIRED", 428},
    {"TOO_MANY_REQUESTS", 429}, {"REQUEST_HEADER_FIELDS_TOO_LARGE", 431},
    {"UNAVAILABLE_FOR_LEGAL_REASONS", 451}, {"INTERNAL_SERVER_ERROR", 500},
    {"NOT_IMPLEMENTED", 501}, {"BAD_GATEWAY", 502},
    {"SERVICE_UNAVAILABLE", 503}, {"GATEWAY_TIMEOUT", 504},
    {"HTTP_VERSION_NOT_SUPPORTED", 505}, {"VARIANT_ALSO_NEGOTIATES", 506},
    {"INSUFFICIENT_STORAGE", 507}, {"LOOP_DETECTED", 508},
    {"BANDWIDTH_LIMIT_EXCEEDED", 509}, {"NOT_EXTENDED", 510},
    {"NETWORK_AUTHENTICATION_REQUIRED", 511}};
static_assert(sizeof(kStatusCodes) / sizeof(kStatusCodes[0]) == 63);

// Adds a property that scripts can neither overwrite nor delete. The checked calls end the process
// on failure, which is acceptable only because this runs while the binding is being set up with
// fixed names.
void DefineConstant(Local<Context> context, Local<Object> target,
                    const std::string& name, Local<Value> value,
                    bool hidden) {
  Isolate* isolate = context->GetIsolate();
  int attributes = ReadOnly | DontDelete;
  // A hidden constant can still be read by its name, but loops and key listings over the object
  // pass it by.
  if (hidden) attributes |= DontEnum;
  target
      ->DefineOwnProperty(
          context,
          String::NewFromUtf8(isolate, name.c_str(), NewStringType::kInternalized)
              .ToLocalChecked(),
          value, static_cast<PropertyAttribute>(attributes))
      .Check();
}

// "ACCEPT_ENCODING" -> "accept-encoding"; pseudo-headers take a colon.
std::string HeaderNameValue(const char* suffix, size_t index) {
  // Indexes 0 to 5 are the pseudo-headers: "STATUS" at index 0 becomes ":status", while "AGE"
  // further down becomes "age".
  std::string value = index < 6 ? ":" : "";
  for (const char* p = suffix; *p != '\0'; p++) {
    char c = *p;
    // Capital letters move up by 32, from 'A' at 65 to 'a' at 97. Digits pass unchanged, so
    // "HTTP2_SETTINGS" gives "http2-settings".
    value += c == '_' ? '-' : static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  return value;
}

// Builds the object that scripts see as `constants` from the number lists and the three tables. It
// makes a new object on each call, so realms don't share one.
Local<Object> MakeConstants(Local<Context> context) {
  Isolate* isolate = context->GetIsolate();
  Local<Object> constants = Object::New(isolate);
// The lists call whatever V is at that moment. It is defined here with the hidden flag set, and
// again below with the flag cleared for the visible lists.
#define V(name, value) \
  DefineConstant(context, constants, #name, Number::New(isolate, value), true);
  HIDDEN_NUMBER_CONSTANTS(V)
#undef V
#define V(name, value) \
  DefineConstant(context, constants, #name, Number::New(isolate, value), false);
  VISIBLE_NUMBER_CONSTANTS(V)
  ERROR_CODES(V)
  V(NGHTTP2_DEFAULT_WEIGHT, 16)
#undef V
  for (size_t i = 0; i < 86; i++) {
    // The index goes along with the name because it alone decides about the leading colon.
    std::string value = HeaderNameValue(kHeaderNames[i], i);
    DefineConstant(context, constants,
                   std::string("HTTP2_HEADER_") + kHeaderNames[i],
                   OneByteString(isolate, value.c_str()), false);
  }
  for (const char* method : kMethodNames) {
    std::string value = method;
    // Unlike header names, methods keep their capitals: "VERSION_CONTROL" becomes
    // "VERSION-CONTROL".
    for (char& c : value) {
      if (c == '_') c = '-';
    }
    DefineConstant(context, constants, std::string("HTTP2_METHOD_") + method,
                   OneByteString(isolate, value.c_str()), false);
  }
  for (const StatusCode& status : kStatusCodes) {
    DefineConstant(context, constants,
                   std::string("HTTP_STATUS_") + status.name,
                   Number::New(isolate, status.code), false);
  }
  return constants;
}

// Lets a script look up the name by the numeric code: index 8 holds "NGHTTP2_CANCEL".
Local<Array> ErrorCodeNames(Isolate* isolate) {
  static const char* const kNames[] = {
#define V(name, value) #name,
      ERROR_CODES(V)
#undef V
  };
  Local<Array> names = Array::New(isolate, 14);
  Local<Context> context = isolate->GetCurrentContext();
  for (uint32_t i = 0; i < 14; i++) {
    names
        ->Set(context, i,
              String::NewFromUtf8(isolate, kNames[i],
                                  NewStringType::kInternalized)
                  .ToLocalChecked())
        .Check();
  }
  return names;
}

// Describes the script side of a stream. No constructor callback is given, so `new` from a script
// runs no native code, in contrast to the session template below. The methods and the parent have
// to be in place before the first object or function is made from the template, as V8 does not
// support changes to it after that.
Local<FunctionTemplate> StreamTemplate(Environment* env) {
  Isolate* isolate = env->isolate();
  Local<FunctionTemplate> t = NewFunctionTemplate(isolate, nullptr);
  SetProtoMethod(isolate, t, "id", Http2Stream::GetID);
  SetProtoMethod(isolate, t, "destroy", Http2Stream::DestroyJS);
  SetProtoMethod(isolate, t, "priority", Http2Stream::Priority);
  SetProtoMethod(isolate, t, "pushPromise", Http2Stream::PushPromise);
  SetProtoMethod(isolate, t, "info", Http2Stream::Info);
  SetProtoMethod(isolate, t, "trailers", Http2Stream::Trailers);
  SetProtoMethod(isolate, t, "respond", Http2Stream::Respond);
  SetProtoMethod(isolate, t, "writeAndShut", Http2Stream::WriteAndShut);
  SetProtoMethod(isolate, t, "holdGoawayForBytes",
                 Http2Stream::HoldGoawayForBytes);
  SetProtoMethod(isolate, t, "holdGoawayUntilEnd",
                 Http2Stream::HoldGoawayUntilEnd);
  SetProtoMethod(isolate, t, "rstStream", Http2Stream::RstStream);
  SetProtoMethod(isolate, t, "refreshState", Http2Stream::RefreshState);
  t->Inherit(AsyncWrap::GetConstructorTemplate(env));
  StreamBase::AddMethods(env, t);
  // The native object is reached through these fields. The count comes from StreamBase and not
  // from AsyncWrap, as the methods added just above work on objects of that layout.
  t->InstanceTemplate()->SetInternalFieldCount(StreamBase::kInternalFieldCount);
  return t;
}

// The data value ties this template to the binding object of one realm. It is therefore built on
// each Initialize call and not kept in the isolate data like the ping, settings and stream
// templates.
Local<FunctionTemplate> SessionTemplate(Environment* env,
                                        Local<Object> target) {
  Isolate* isolate = env->isolate();
  // The constructor finds the realm's shared buffers through its data.
  Local<FunctionTemplate> t =
      FunctionTemplate::New(isolate, Http2Session::New, target);
  t->InstanceTemplate()->SetInternalFieldCount(AsyncWrap::kInternalFieldCount);
  t->Inherit(AsyncWrap::GetConstructorTemplate(env));
  SetProtoMethod(isolate, t, "origin", Http2Session::Origin);
  SetProtoMethod(isolate, t, "altsvc", Http2Session::AltSvc);
  SetProtoMethod(isolate, t, "ping", Http2Session::PingJS);
  SetProtoMethod(isolate, t, "consume", Http2Session::ConsumeJS);
  SetProtoMethod(isolate, t, "receive", Http2Session::Receive);
  SetProtoMethod(isolate, t, "destroy", Http2Session::DestroyJS);
  SetProtoMethod(isolate, t, "goaway", Http2Session::GoawayJS);
  SetProtoMethod(isolate, t, "goawayAfterQueuedFrames",
                 Http2Session::GoawayAfterQueuedFramesJS);
  SetProtoMethod(isolate, t, "hasPendingData", Http2Session::HasPendingData);
  SetProtoMethod(isolate, t, "settings", Http2Session::SettingsJS);
  SetProtoMethod(isolate, t, "request", Http2Session::Request);
  SetProtoMethod(isolate, t, "setNextStreamID", Http2Session::SetNextStreamID);
  SetProtoMethod(isolate, t, "setLocalWindowSize",
                 Http2Session::SetLocalWindowSize);
  SetProtoMethod(isolate, t, "updateChunksSent",
                 Http2Session::UpdateChunksSent);
  SetProtoMethod(isolate, t, "refreshState", Http2Session::RefreshState);
  // One function template serves both directions; its argument is true for the local settings and
  // false for the remote ones.
  SetProtoMethod(isolate, t, "localSettings",
                 Http2Session::RefreshSettings<true>);
  SetProtoMethod(isolate, t, "remoteSettings",
                 Http2Session::RefreshSettings<false>);
  SetProtoMethod(isolate, t, "setGracefulClose",
                 Http2Session::SetGracefulClose);
  return t;
}

// Makes the template for a small asynchronous request object without script methods of its own.
// `name` may be null, and the class then gets no name; Initialize uses that for the settings
// request.
Local<FunctionTemplate> RequestTemplate(Environment* env, const char* name) {
  Isolate* isolate = env->isolate();
  Local<FunctionTemplate> t = NewFunctionTemplate(isolate, nullptr);
  if (name != nullptr) t->SetClassName(OneByteString(isolate, name));
  t->Inherit(AsyncWrap::GetConstructorTemplate(env));
  t->InstanceTemplate()->SetInternalFieldCount(AsyncWrap::kInternalFieldCount);
  return t;
}

}  // namespace

// Fills the binding object for one realm. The shared state comes first, since both the views and
// the functions made later depend on it; the templates and constants follow.
void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Realm* realm = Realm::GetCurrent(context);
  Isolate* isolate = env->isolate();
  HandleScope handle_scope(isolate);

  // Attaches the state to `target` itself. This is what allows StateOf to get from the function
  // data, which is `target`, back to the arrays.
  Http2State* state = realm->AddBindingData<Http2State>(target);

// Puts the script's view of each array on the binding. Native code and script then work on the
// same memory, so a value written by one side is seen by the other without a call.
#define SET_VIEW(name, member) \
  target->Set(context, FIXED_ONE_BYTE_STRING(isolate, name), \
              state->member.GetJSArray()).Check();
  SET_VIEW("sessionState", session_state)
  SET_VIEW("streamState", stream_state)
  SET_VIEW("settingsBuffer", settings_buffer)
  SET_VIEW("optionsBuffer", options_buffer)
  SET_VIEW("streamStats", stream_stats)
  SET_VIEW("sessionStats", session_stats)
#undef SET_VIEW

  static const struct {
    const char* name;
    int value;
  } kFieldConstants[] = {
      {"kBitfield", 0},
      {"kSessionPriorityListenerCount", 1},
      {"kSessionFrameErrorListenerCount", 2},
      {"kSessionMaxInvalidFrames", 4},
      {"kSessionMaxRejectedStreams", 8},
      {"kSessionUint8FieldCount", 12},
      {"kSessionHasRemoteSettingsListeners", kSessionHasRemoteSettingsListeners},
      {"kSessionRemoteSettingsIsUpToDate", kSessionRemoteSettingsIsUpToDate},
      {"kSessionHasPingListeners", kSessionHasPingListeners},
      {"kSessionHasAltsvcListeners", kSessionHasAltsvcListeners},
  };
  // These go on the binding object itself and not into `constants`, as enumerable properties that
  // can't be changed.
  for (const auto& field : kFieldConstants) {
    DefineConstant(context, target, field.name,
                   Integer::New(isolate, field.value), false);
  }

  Local<FunctionTemplate> fn;
  fn = NewFunctionTemplate(isolate, HttpErrorString);
  target->Set(context, FIXED_ONE_BYTE_STRING(isolate, "nghttp2ErrorString"),
              fn->GetFunction(context).ToLocalChecked()).Check();
  // `target` is passed as the data here and for packSettings, because both callbacks call StateOf.
  // With the plain helper used for nghttp2ErrorString they would have no state to find.
  fn = FunctionTemplate::New(isolate, RefreshDefaultSettingsJS, target);
  target->Set(context, FIXED_ONE_BYTE_STRING(isolate, "refreshDefaultSettings"),
              fn->GetFunction(context).ToLocalChecked()).Check();
  fn = FunctionTemplate::New(isolate, PackSettingsJS, target);
  target->Set(context, FIXED_ONE_BYTE_STRING(isolate, "packSettings"),
              fn->GetFunction(context).ToLocalChecked()).Check();
  SetMethod(context, target, "setCallbackFunctions", SetCallbackFunctions);

  // A second realm of the same isolate reuses the templates.
  IsolateData* isolate_data = env->isolate_data();
  // The ping and settings templates are stored together, so testing one of them is enough. The
  // instance templates are kept, not the functions, since objects of these kinds are created by
  // native code.
  if (isolate_data->http2ping_constructor_template().IsEmpty()) {
    isolate_data->set_http2ping_constructor_template(
        RequestTemplate(env, "Http2Ping")->InstanceTemplate());
    isolate_data->set_http2settings_constructor_template(
        RequestTemplate(env, nullptr)->InstanceTemplate());
  }
  Local<FunctionTemplate> stream = StreamTemplate(env);
  if (isolate_data->http2stream_constructor_template().IsEmpty()) {
    isolate_data->set_http2stream_constructor_template(
        stream->InstanceTemplate());
  }
  SetConstructorFunction(context, target, "Http2Stream", stream);
  SetConstructorFunction(context, target, "Http2Session",
                         SessionTemplate(env, target));

  target->Set(context, FIXED_ONE_BYTE_STRING(isolate, "nameForErrorCode"),
              ErrorCodeNames(isolate)).Check();
  target->Set(context, FIXED_ONE_BYTE_STRING(isolate, "constants"),
              MakeConstants(context)).Check();
}

namespace {

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(HttpErrorString);
  registry->Register(RefreshDefaultSettingsJS);
  registry->Register(PackSettingsJS);
  registry->Register(SetCallbackFunctions);
  registry->Register(Http2Session::New);
}

}  // namespace

}  // namespace http2

VORN_BINDING_CONTEXT_AWARE_INTERNAL(http2, http2::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(http2, http2::RegisterExternalReferences)

}  // namespace vorn
