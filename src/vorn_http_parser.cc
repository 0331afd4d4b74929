/*
 * Feeds bytes to a parvel parser and reports message starts, headers, body and ends to functions
 * found at numbered keys on the parser's own object. Initialize prepares a parser and may join it
 * to a ConnectionsList; Execute then runs parvel, whose callbacks go through Callbacks to the
 * matching Parser method and on to CallScript. Names, values and the URL gather in a MessageText
 * block borrowed from BindingData and given back afterwards. Where a failed script call sets
 * callback_failed_, Execute returns empty so that the exception travels on. The list lets scripts
 * ask which connections are idle or overdue.
 */
#include "vorn_http_parser.h"

#include <uv.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "async_context_frame.h"
#include "base_object-inl.h"
#include "env-inl.h"
#include "memory_tracker.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_buffer.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_internals.h"
#include "vorn_options.h"
#include "vorn_realm-inl.h"
#include "vorn_realm.h"

namespace vorn {
namespace http_parser {

using v8::Array;
using v8::Boolean;
using v8::Context;
using v8::EscapableHandleScope;
using v8::Exception;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Int32;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Number;
using v8::Object;
using v8::ObjectTemplate;
using v8::String;
using v8::Uint32;
using v8::Undefined;
using v8::Value;

namespace {

// The array drops the map's numbers, so looking up a name by method number needs the map to run
// from 0 in numeric order without gaps.
const char* const kMethodNames[] = {
#define V(num, name, text) #text,
    PARVEL_METHOD_MAP(V)
#undef V
};

// The methods the HTTP modules offer: every method that HTTP/1.1 carries,
// without PRI and the RTSP ones.
bool IsHttpMethod(int method) {
  return method < HTTP_PRI || method == HTTP_QUERY;
}

}  // namespace

// ---------------------------------------------------------------------------
// BindingData

BindingData::BindingData(Realm* realm, Local<Object> wrap)
    : BaseObject(realm, wrap) {}

BindingData::~BindingData() { free(parser_buffer); }

std::unique_ptr<MessageText> BindingData::TakeText() {
  // Default-initialised: the arena is written before it is read, and a
  // zeroed one would touch all its pages.
  if (spare_texts_.empty())
    return std::unique_ptr<MessageText>(new MessageText);
  std::unique_ptr<MessageText> text = std::move(spare_texts_.back());
  spare_texts_.pop_back();
  return text;
}

void BindingData::GiveBackText(std::unique_ptr<MessageText> text) {
  // Clear comes first in both cases: it frees the heap copies the spans own, and a block beyond
  // kSpareTexts is then destroyed when the pointer leaves scope.
  text->Clear();
  if (spare_texts_.size() < kSpareTexts)
    spare_texts_.push_back(std::move(text));
}

BindingData* BindingData::Get(Realm* realm) {
  return realm == nullptr ? nullptr : realm->GetBindingData<BindingData>();
}

void BindingData::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackFieldWithSize("parser_buffer", parser_buffer_size);
  tracker->TrackFieldWithSize("spare_texts",
                              spare_texts_.size() * sizeof(MessageText));
}

// ---------------------------------------------------------------------------
// TextSpan

void TextSpan::Reset() {
  // A span owns its bytes only when on_heap is set; otherwise data points into the input buffer or
  // the arena, and freeing it would corrupt the heap.
  if (on_heap) free(const_cast<char*>(data));
  data = nullptr;
  size = 0;
  on_heap = false;
}

Local<String> TextSpan::ToString(Isolate* isolate) const {
  if (size == 0) return String::Empty(isolate);
  return OneByteString(isolate, data, static_cast<int>(size));
}

// Shortens the span from the right, so a value of ok, space, tab goes from size 4 to 2 and one of
// blanks alone becomes empty. The data pointer stays the same, so a heap span can still be freed.
Local<String> TextSpan::ToTrimmedString(Isolate* isolate) {
  while (size > 0 && (data[size - 1] == ' ' || data[size - 1] == '\t')) size--;
  return ToString(isolate);
}

// ---------------------------------------------------------------------------
// Connections list

bool ParserComparator::operator()(const Parser* a, const Parser* b) const {
  uint64_t start_a = a->message_start_ns();
  uint64_t start_b = b->message_start_ns();
  // Idle parsers first, then the oldest message first; the address breaks
  // ties so that parsers with the same start are distinct set members.
  return std::make_tuple(start_a != 0, start_a, a) <
         std::make_tuple(start_b != 0, start_b, b);
}

namespace {

// The slot is the parser's own index in the vector. One that is already listed is left where it
// is, so a caller may push without asking first.
void AddAt(std::vector<Parser*>* parsers, size_t* slot, Parser* parser) {
  if (*slot != ListSlots::kNoSlot) return;
  *slot = parsers->size();
  parsers->push_back(parser);
}

// The last parser takes the place of the one that leaves.
template <size_t ListSlots::*kWhich>
void RemoveAt(std::vector<Parser*>* parsers, Parser* parser) {
  // Removal takes constant time because the parser knows its index. With A, B, C listed, taking
  // out A moves C to index 0 and leaves C, B. The slot is cleared last: when the parser is itself
  // the final one, the assignment through last writes the index back into the same slot.
  size_t& slot = parser->list_slots().*kWhich;
  if (slot == ListSlots::kNoSlot) return;
  // The slots belong to the parser, not to a list, so these checks abort if it is removed from a
  // list that does not hold it at that index.
  CHECK_LT(slot, parsers->size());
  CHECK_EQ((*parsers)[slot], parser);
  Parser* last = parsers->back();
  (*parsers)[slot] = last;
  last->list_slots().*kWhich = slot;
  parsers->pop_back();
  slot = ListSlots::kNoSlot;
}

}  // namespace

// The vectors hold raw pointers and own nothing, so a parser has to leave before it is destroyed;
// its destructor sees to that through LeaveList.
void ConnectionsList::Push(Parser* parser) {
  AddAt(&all_, &parser->list_slots().all, parser);
}

void ConnectionsList::Pop(Parser* parser) {
  RemoveAt<&ListSlots::all>(&all_, parser);
}

void ConnectionsList::PushActive(Parser* parser) {
  AddAt(&active_, &parser->list_slots().active, parser);
}

void ConnectionsList::PopActive(Parser* parser) {
  RemoveAt<&ListSlots::active>(&active_, parser);
}

// Works on a copy: sorting the list itself would move parsers away from the indexes in their
// slots. The copy also lets Expired remove parsers while it loops.
std::vector<Parser*> ConnectionsList::Sorted(
    const std::vector<Parser*>& parsers) {
  std::vector<Parser*> sorted(parsers);
  std::sort(sorted.begin(), sorted.end(), ParserComparator());
  return sorted;
}

ConnectionsList::ConnectionsList(Environment* env, Local<Object> object)
    : BaseObject(env, object) {
  MakeWeak();
}

void ConnectionsList::New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (!args.IsConstructCall()) {
    THROW_ERR_CONSTRUCT_CALL_REQUIRED(env, "Class constructor "
                                           "ConnectionsList cannot be invoked "
                                           "without 'new'");
    return;
  }
  new ConnectionsList(env, args.This());
}

namespace {

template <typename Container, typename Filter>
Local<Array> ParsersToArray(Isolate* isolate, const Container& parsers,
                            Filter filter) {
  std::vector<Local<Value>> result;
  result.reserve(parsers.size());
  for (Parser* parser : parsers) {
    if (filter(parser)) result.push_back(parser->object());
  }
  return Array::New(isolate, result.data(), result.size());
}

}  // namespace

void ConnectionsList::All(const FunctionCallbackInfo<Value>& args) {
  ConnectionsList* list;
  ASSIGN_OR_RETURN_UNWRAP(&list, args.This());
  args.GetReturnValue().Set(ParsersToArray(args.GetIsolate(),
                                           Sorted(list->all_),
                                           [](Parser*) { return true; }));
}

void ConnectionsList::Idle(const FunctionCallbackInfo<Value>& args) {
  ConnectionsList* list;
  ASSIGN_OR_RETURN_UNWRAP(&list, args.This());
  args.GetReturnValue().Set(
      ParsersToArray(args.GetIsolate(), Sorted(list->all_), [](Parser* parser) {
        // Two kinds count as idle: a parser whose last message ended, where OnMessageComplete set
        // the start to 0, and a new connection, where Initialize set a start time but no message
        // has begun.
        return parser->message_start_ns() == 0 || !parser->message_begun();
      }));
}

void ConnectionsList::Active(const FunctionCallbackInfo<Value>& args) {
  ConnectionsList* list;
  ASSIGN_OR_RETURN_UNWRAP(&list, args.This());
  args.GetReturnValue().Set(ParsersToArray(args.GetIsolate(),
                                           Sorted(list->active_),
                                           [](Parser*) { return true; }));
}

void ConnectionsList::Expired(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  ConnectionsList* list;
  ASSIGN_OR_RETURN_UNWRAP(&list, args.This());
  if (!args[0]->IsNumber() || !args[1]->IsNumber()) {
    THROW_ERR_INVALID_ARG_TYPE(env,
                               "The timeouts must be numbers of milliseconds");
    return;
  }
  // Widened before the multiplication, because 60000 ms is 60000000000 ns and would not fit in 32
  // bits.
  uint64_t headers_timeout =
      static_cast<uint64_t>(args[0].As<Uint32>()->Value()) * 1000000;
  uint64_t request_timeout =
      static_cast<uint64_t>(args[1].As<Uint32>()->Value()) * 1000000;
  Isolate* isolate = args.GetIsolate();
  if (headers_timeout == 0 && request_timeout == 0) {
    args.GetReturnValue().Set(Array::New(isolate, 0));
    return;
  }
  // The smaller timeout is the one for the header section.
  if (request_timeout > 0 && headers_timeout > request_timeout)
    std::swap(headers_timeout, request_timeout);

  const uint64_t now = uv_hrtime();
  // A start before the deadline is overdue. With a timeout of 60 s and a clock at 100 s the
  // deadline is 40 s, so a message begun at 30 s has expired. Zero means no check, and it also
  // stands for a clock that has not yet passed the timeout, where the subtraction would wrap.
  const uint64_t headers_deadline =
      (headers_timeout > 0 && now > headers_timeout) ? now - headers_timeout
                                                     : 0;
  const uint64_t request_deadline =
      (request_timeout > 0 && now > request_timeout) ? now - request_timeout
                                                     : 0;
  if (headers_deadline == 0 && request_deadline == 0) {
    args.GetReturnValue().Set(Array::New(isolate, 0));
    return;
  }

  std::vector<Local<Value>> expired;
  expired.reserve(list->active_.size());
  for (Parser* parser : Sorted(list->active_)) {
    uint64_t start = parser->message_start_ns();
    // The header limit applies while the header section is still open; the request limit applies
    // to the whole message, headers and body alike.
    if ((headers_deadline > 0 && !parser->headers_done() &&
         start < headers_deadline) ||
        (request_deadline > 0 && start < request_deadline)) {
      expired.push_back(parser->object());
      // Taken off the watched list so that the next call does not report it again. It stays in
      // all_, and OnMessageBegin puts it back under watch when another message starts.
      list->PopActive(parser);
    }
  }
  args.GetReturnValue().Set(
      Array::New(isolate, expired.data(), expired.size()));
}

// ---------------------------------------------------------------------------
// Parser: construction and the parvel bridge

// The static callback table: each entry finds its parser through the state's
// data pointer and does nothing once the parser was removed.
struct Callbacks {
  static Parser* From(parvel_t* state) {
    return static_cast<Parser*>(state->data);
  }

  // A 0 tells parvel to go on, so after remove() the rest of the input is parsed without reaching
  // the script.
  static int OnMessageBegin(parvel_t* s) {
    Parser* p = From(s);
    return p->removed_ ? 0 : p->OnMessageBegin();
  }
  static int OnUrl(parvel_t* s, const char* at, size_t length) {
    Parser* p = From(s);
    return p->removed_ ? 0 : p->OnUrl(at, length);
  }
  static int OnStatus(parvel_t* s, const char* at, size_t length) {
    Parser* p = From(s);
    return p->removed_ ? 0 : p->OnStatus(at, length);
  }
  static int OnHeaderField(parvel_t* s, const char* at, size_t length) {
    Parser* p = From(s);
    return p->removed_ ? 0 : p->OnHeaderField(at, length);
  }
  static int OnHeaderValue(parvel_t* s, const char* at, size_t length) {
    Parser* p = From(s);
    return p->removed_ ? 0 : p->OnHeaderValue(at, length);
  }
  static int OnChunkExtension(parvel_t* s, const char* at, size_t length) {
    Parser* p = From(s);
    return p->removed_ ? 0 : p->OnChunkExtension(length);
  }
  static int OnHeadersComplete(parvel_t* s) {
    Parser* p = From(s);
    return p->removed_ ? 0 : p->OnHeadersComplete();
  }
  static int OnBody(parvel_t* s, const char* at, size_t length) {
    Parser* p = From(s);
    return p->removed_ ? 0 : p->OnBody(at, length);
  }
  static int OnMessageComplete(parvel_t* s) {
    Parser* p = From(s);
    return p->removed_ ? 0 : p->OnMessageComplete();
  }
  // The extension count starts again with each chunk, so its limit holds per chunk and not for the
  // body as a whole. Header bytes restart too, which gives the trailer section a fresh allowance.
  static int OnChunkHeader(parvel_t* s) {
    Parser* p = From(s);
    if (p->removed_) return 0;
    p->header_bytes_ = 0;
    p->chunk_extension_bytes_ = 0;
    return 0;
  }
  static int OnChunkComplete(parvel_t* s) {
    Parser* p = From(s);
    if (p->removed_) return 0;
    p->header_bytes_ = 0;
    return 0;
  }

  static const parvel_settings_t settings;
};

// Entries are matched by position, so their order has to follow parvel_settings_t; a null entry
// means that no notice is wanted. Extension names and values share one function and so count
// towards the same limit.
const parvel_settings_t Callbacks::settings = {
    Callbacks::OnMessageBegin,     // on_message_begin
    nullptr,                       // on_protocol
    Callbacks::OnUrl,              // on_url
    Callbacks::OnStatus,           // on_status
    nullptr,                       // on_method
    nullptr,                       // on_version
    Callbacks::OnHeaderField,      // on_header_field
    Callbacks::OnHeaderValue,      // on_header_value
    Callbacks::OnChunkExtension,   // on_chunk_extension_name
    Callbacks::OnChunkExtension,   // on_chunk_extension_value
    Callbacks::OnHeadersComplete,  // on_headers_complete
    Callbacks::OnBody,             // on_body
    Callbacks::OnMessageComplete,  // on_message_complete
    nullptr,                       // on_protocol_complete
    nullptr,                       // on_url_complete
    nullptr,                       // on_status_complete
    nullptr,                       // on_method_complete
    nullptr,                       // on_version_complete
    nullptr,                       // on_header_field_complete
    nullptr,                       // on_header_value_complete
    nullptr,                       // on_chunk_extension_name_complete
    nullptr,                       // on_chunk_extension_value_complete
    Callbacks::OnChunkHeader,      // on_chunk_header
    Callbacks::OnChunkComplete,    // on_chunk_complete
    nullptr,                       // on_reset
};

Parser::Parser(BindingData* binding_data, Local<Object> wrap)
    : AsyncWrap(binding_data->env(), wrap),
      binding_(binding_data) {
  parvel_init(&parvel_state_, HTTP_REQUEST, &Callbacks::settings);
  parvel_state_.data = this;
}

Parser::~Parser() {
  // A parser closed without remove() must not stay in its list.
  LeaveList();
  // ReleaseText hands the block back through binding_, so it has to run before the reset below.
  ReleaseText();
  binding_.reset();
  free(gathered_);
}

// The weak pointer yields null when no list was given or the list is gone. Both removals are
// harmless for a parser that is not listed, for instance after Expired dropped it from the active
// ones.
void Parser::LeaveList() {
  if (ConnectionsList* list = connections_.get()) {
    list->Pop(this);
    list->PopActive(this);
  }
}

void Parser::Init(parvel_type_t type, uint64_t max_header_bytes,
                  uint32_t lenient_flags) {
  parvel_init(&parvel_state_, type, &Callbacks::settings);
  parvel_state_.data = this;
  // The position in the table is the bit number, so the order must agree with the kLenient
  // constants given to scripts. Flags of 5, bits 0 and 2, turn on lenient headers and lenient
  // keep-alive; bits beyond the table are ignored.
  static void (*const kSetters[])(parvel_t*, int) = {
      parvel_set_lenient_headers,
      parvel_set_lenient_chunked_length,
      parvel_set_lenient_keep_alive,
      parvel_set_lenient_transfer_encoding,
      parvel_set_lenient_version,
      parvel_set_lenient_data_after_close,
      parvel_set_lenient_optional_lf_after_cr,
      parvel_set_lenient_optional_crlf_after_chunk,
      parvel_set_lenient_optional_cr_before_lf,
      parvel_set_lenient_spaces_after_chunk_size,
      parvel_set_lenient_header_value_relaxed,
  };
  for (size_t bit = 0; bit < sizeof(kSetters) / sizeof(kSetters[0]); bit++) {
    if (lenient_flags & (1u << bit)) kSetters[bit](&parvel_state_, 1);
  }
  header_bytes_ = 0;
  ReleaseText();
  headers_done_ = false;
  headers_flushed_ = false;
  callback_failed_ = false;
  message_done_in_script_ = false;
  removed_ = false;
  max_header_bytes_ = max_header_bytes;
  header_entries_ = 0;
  header_entries_limit_ = -1;
}

void Parser::New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (!args.IsConstructCall()) {
    THROW_ERR_CONSTRUCT_CALL_REQUIRED(
        env, "Class constructor HTTPParser cannot be invoked without 'new'");
    return;
  }
  BindingData* binding_data = BindingData::Get(Realm::GetCurrent(args));
  if (binding_data == nullptr) {
    THROW_ERR_INVALID_STATE(env, "The http_parser binding is not loaded");
    return;
  }
  new Parser(binding_data, args.This());
}

// ---------------------------------------------------------------------------
// Text spans

void MessageText::Append(TextSpan* span, const char* at, size_t length) {
  // The first piece is not copied: the span points into the input, which holds until Save runs at
  // the end of Execute. A later piece that follows directly in memory costs just a larger size.
  // Others force a joined copy, in the arena while it has room and on the heap after that.
  if (span->data == nullptr) {
    span->data = at;
  } else if (span->on_heap) {
    char* joined = static_cast<char*>(malloc(span->size + length));
    CHECK_NOT_NULL(joined);
    memcpy(joined, span->data, span->size);
    memcpy(joined + span->size, at, length);
    free(const_cast<char*>(span->data));
    span->data = joined;
  } else {
    bool in_arena = span->data >= arena && span->data < arena + kTextArenaSize;
    if (!in_arena && span->data + span->size == at) {
      // The same input buffer goes on.
    } else if (arena_used + span->size + length <= kTextArenaSize) {
      // The joined text goes to the arena's free end and the old copy is abandoned until Clear.
      // With Ho at offset 0 and 2 bytes used, adding st writes Host at offset 2 and leaves 6 used.
      char* target = arena + arena_used;
      memmove(target, span->data, span->size);
      memcpy(target + span->size, at, length);
      arena_used += span->size + length;
      span->data = target;
    } else {
      char* joined = static_cast<char*>(malloc(span->size + length));
      CHECK_NOT_NULL(joined);
      memcpy(joined, span->data, span->size);
      memcpy(joined + span->size, at, length);
      span->data = joined;
      span->on_heap = true;
    }
  }
  span->size += length;
}

// Turns a span that still points into the input into one that survives it. Spans in the arena or
// on the heap already do, so they are left as they are and repeated calls are harmless.
void MessageText::Keep(TextSpan* span) {
  if (span->data == nullptr || span->on_heap) return;
  if (span->data >= arena && span->data < arena + kTextArenaSize) return;
  if (arena_used + span->size <= kTextArenaSize) {
    char* target = arena + arena_used;
    memcpy(target, span->data, span->size);
    arena_used += span->size;
    span->data = target;
  } else {
    char* copy = static_cast<char*>(malloc(span->size == 0 ? 1 : span->size));
    CHECK_NOT_NULL(copy);
    memcpy(copy, span->data, span->size);
    span->data = copy;
    span->on_heap = true;
  }
}

void MessageText::Clear() {
  url.Reset();
  status_message.Reset();
  // The bound is the highest number of fields held at once, not the current count, so spans left
  // over from before a Flush are freed as well. Resetting arena_used makes the arena's bytes
  // available again without wiping them.
  for (size_t i = 0; i < spans_used; i++) {
    fields[i].Reset();
    values[i].Reset();
  }
  spans_used = 0;
  arena_used = 0;
}

MessageText* Parser::Text() {
  if (text_ == nullptr) text_ = binding_->TakeText();
  return text_.get();
}

void Parser::ReleaseText() {
  // The counts index into the block, so they go to zero with it; otherwise they would refer to
  // spans of the next block, which holds none yet.
  num_fields_ = num_values_ = 0;
  if (text_ != nullptr) binding_->GiveBackText(std::move(text_));
}

// Runs after parvel_execute, while the input is still valid. Fields and values have separate loops
// because an input may end after a name, when there is one more field than values.
void Parser::Save() {
  MessageText* text = text_.get();
  if (text == nullptr) return;
  text->Keep(&text->url);
  text->Keep(&text->status_message);
  for (size_t i = 0; i < num_fields_; i++) text->Keep(&text->fields[i]);
  for (size_t i = 0; i < num_values_; i++) text->Keep(&text->values[i]);
}

// Adds up URL, status, name and value bytes as they arrive. Reaching the limit is already an
// error: with 16384, a total of 16383 passes and 16384 fails. The reason text has the form
// CODE:message, which Execute splits at the colon.
int Parser::CountHeaderBytes(size_t length) {
  header_bytes_ += length;
  if (header_bytes_ >= max_header_bytes_) {
    parvel_set_error_reason(&parvel_state_,
                            "HPE_HEADER_OVERFLOW:Header overflow");
    return HPE_USER;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Script calls

MaybeLocal<Value> Parser::CallbackAt(ScriptCallback key) {
  // The result is empty when the property lookup threw. A key without a handler gives a value that
  // is not a function, which callers test for separately.
  Local<Value> cb;
  if (!object()->Get(env()->context(), key).ToLocal(&cb)) return {};
  return cb;
}

MaybeLocal<Value> Parser::CallScript(Local<Function> cb, int argc,
                                     Local<Value>* argv, bool own_scope) {
  Environment* env = this->env();
  // Any script call cancels the quiet state, so OnHeadersComplete has to set it after its call has
  // returned.
  quiet_read_ = false;
  AsyncHooks* hooks = env->async_hooks();
  // The short path needs an open read scope and no async hooks that want before, after or resource
  // information; otherwise the call goes through a callback scope.
  if (read_scope_open_ && env->can_call_into_js() &&
      hooks->fields()[AsyncHooks::kBefore] == 0 &&
      hooks->fields()[AsyncHooks::kAfter] == 0 &&
      hooks->fields()[AsyncHooks::kUsesExecutionAsyncResource] == 0) {
    // A scope of its own would push the same async context again and emit
    // nothing; it would only put the context frame back afterwards, which
    // this does too (a handler's enterWith stays with that handler).
    Isolate* isolate = env->isolate();
    Local<Value> frame = async_context_frame::current(isolate);
    MaybeLocal<Value> r = cb->Call(env->context(), object(), argc, argv);
    Local<Value> now = async_context_frame::current(isolate);
    if (now.IsEmpty() != frame.IsEmpty() ||
        (!now.IsEmpty() && !now->StrictEquals(frame))) {
      async_context_frame::set(isolate, frame);
    }
    return r;
  }
  if (!own_scope) return MakeCallback(cb, argc, argv);
  MaybeLocal<Value> r;
  InternalCallbackScope callback_scope(this,
                                       InternalCallbackScope::kSkipQueueDrain);
  r = cb->Call(env->context(), object(), argc, argv);
  if (r.IsEmpty()) callback_scope.MarkAsFailed();
  return r;
}

Local<Array> Parser::CreateHeaders() {
  Isolate* isolate = env()->isolate();
  MessageText* text = text_.get();
  if (text == nullptr) return Array::New(isolate, 0);
  // One flat array of name, value, name, value: two pairs give four elements. Its length follows
  // num_values_, so a name still without a value is left out.
  std::vector<Local<Value>> headers(num_values_ * 2);
  for (size_t i = 0; i < num_values_; i++) {
    headers[i * 2] = text->fields[i].ToString(isolate);
    headers[i * 2 + 1] = text->values[i].ToTrimmedString(isolate);
  }
  return Array::New(isolate, headers.data(), headers.size());
}

// Hands the held pairs to the script before the header section ends, or as trailers. The caller
// resets the counts, since the spans of names and values are not released here.
void Parser::Flush() {
  HandleScope scope(env()->isolate());
  Local<Value> cb;
  if (!CallbackAt(kOnHeaders).ToLocal(&cb) || !cb->IsFunction()) return;
  MessageText* text = text_.get();
  Local<Value> argv[2] = {
      CreateHeaders(), text == nullptr ? String::Empty(env()->isolate())
                                       : text->url.ToString(env()->isolate())};
  // The URL goes out with the first batch; later batches carry an empty string.
  if (text != nullptr) text->url.Reset();
  MaybeLocal<Value> r = CallScript(cb.As<Function>(), 2, argv, false);
  if (r.IsEmpty()) callback_failed_ = true;
  // From here on OnHeadersComplete sends the remaining pairs through Flush as well and leaves its
  // own header and URL arguments undefined.
  headers_flushed_ = true;
}

int Parser::TrackHeaderPair() {
  if (parvel_state_.type == HTTP_RESPONSE) return 0;
  // A pair counts as two entries, name and value, so a limit of 2000 admits 1000 pairs and the
  // next one makes 2002 and fails. Responses are not counted.
  header_entries_ += 2;
  if (header_entries_limit_ < 0) {
    HandleScope scope(env()->isolate());
    Local<Value> max_pairs;
    if (!object()
             ->Get(env()->context(),
                   FIXED_ONE_BYTE_STRING(env()->isolate(), "maxHeaderPairs"))
             .ToLocal(&max_pairs)) {
      callback_failed_ = true;
      return -1;
    }
    // Zero, or anything but a positive number, sets no limit.
    header_entries_limit_ =
        max_pairs->IsNumber() && max_pairs.As<Number>()->Value() > 0
            ? max_pairs.As<Number>()->Value()
            : 0;
  }
  if (header_entries_limit_ > 0 &&
      static_cast<double>(header_entries_) > header_entries_limit_) {
    parvel_set_error_reason(&parvel_state_,
                            "HPE_HEADER_OVERFLOW:Header overflow");
    return HPE_USER;
  }
  return 0;
}

int Parser::OnMessageBegin() {
  ConnectionsList* list = connections_.get();
  // Drops what an earlier message gathered but did not deliver, so its bytes cannot end up in this
  // body.
  DropGathered();
  body_delivered_ = 0;
  headers_done_ = false;
  message_done_in_script_ = false;
  chunk_extension_bytes_ = 0;
  num_fields_ = num_values_ = 0;
  header_entries_limit_ = -1;
  message_begun_ = true;
  message_start_ns_ = uv_hrtime();
  ReleaseText();
  // The parser left the active list when its previous message ended and rejoins it here with a new
  // start time. If it is still listed from Initialize, the pushes change nothing.
  if (list != nullptr) {
    list->Push(this);
    list->PushActive(this);
  }

  HandleScope scope(env()->isolate());
  Local<Value> cb;
  if (!CallbackAt(kOnMessageBegin).ToLocal(&cb)) return 0;
  if (cb->IsFunction()) CallScript(cb.As<Function>(), 0, nullptr, true);
  return 0;
}

int Parser::OnUrl(const char* at, size_t length) {
  int err = CountHeaderBytes(length);
  if (err != 0) return err;
  MessageText* text = Text();
  text->Append(&text->url, at, length);
  return 0;
}

int Parser::OnStatus(const char* at, size_t length) {
  int err = CountHeaderBytes(length);
  if (err != 0) return err;
  MessageText* text = Text();
  text->Append(&text->status_message, at, length);
  return 0;
}

int Parser::OnHeaderField(const char* at, size_t length) {
  int err = CountHeaderBytes(length);
  if (err != 0) return err;
  MessageText* text = Text();
  // Equal counts mean that the last pair is complete, so this is a new name; with one more field
  // than values it is a further piece of the current name.
  if (num_fields_ == num_values_) {
    // A new name begins.
    err = TrackHeaderPair();
    if (err != 0) return err;
    num_fields_++;
    if (num_fields_ == kMaxHeaderFieldsCount) {
      // The held pairs are full: hand them to the script.
      num_fields_--;
      Flush();
      num_fields_ = 1;
      num_values_ = 0;
    }
    // After a flush the slot still holds the span of an earlier name, which Append would otherwise
    // extend.
    text->fields[num_fields_ - 1].Reset();
    text->spans_used = std::max(text->spans_used, num_fields_);
  }
  CHECK_LT(num_fields_, kMaxHeaderFieldsCount);
  CHECK_EQ(num_fields_, num_values_ + 1);
  text->Append(&text->fields[num_fields_ - 1], at, length);
  return 0;
}

int Parser::OnHeaderValue(const char* at, size_t length) {
  int err = CountHeaderBytes(length);
  if (err != 0) return err;
  MessageText* text = Text();
  // The first piece of a value raises the count to that of the fields; later pieces find them
  // equal and extend the same span.
  if (num_values_ != num_fields_) {
    num_values_++;
    text->values[num_values_ - 1].Reset();
  }
  CHECK_LT(num_values_, kMaxHeaderFieldsCount);
  CHECK_EQ(num_values_, num_fields_);
  text->Append(&text->values[num_values_ - 1], at, length);
  return 0;
}

int Parser::OnChunkExtension(size_t length) {
  chunk_extension_bytes_ += length;
  if (chunk_extension_bytes_ > kMaxChunkExtensionSize) {
    parvel_set_error_reason(
        &parvel_state_,
        "HPE_CHUNK_EXTENSIONS_OVERFLOW:Chunk extensions overflow");
    return HPE_USER;
  }
  return 0;
}

int Parser::OnHeadersComplete() {
  headers_done_ = true;
  header_bytes_ = 0;

  Isolate* isolate = env()->isolate();
  HandleScope scope(isolate);
  Local<Value> cb;
  if (!CallbackAt(kOnHeadersComplete).ToLocal(&cb)) {
    callback_failed_ = true;
    return -1;
  }
  if (!cb->IsFunction()) return 0;

  // These positions are the order of the arguments the script function receives, so changing one
  // means changing the script as well.
  enum {
    kVersionMajor = 0,
    kVersionMinor,
    kHeaders,
    kMethod,
    kUrl,
    kStatusCode,
    kStatusMessage,
    kUpgrade,
    kShouldKeepAlive,
    kMessageEnds,
    kArgc,
  };
  Local<Value> argv[kArgc];
  for (Local<Value>& arg : argv) arg = Undefined(isolate);

  if (headers_flushed_) {
    // Some pairs went out already: the rest follow the same way.
    Flush();
  } else {
    argv[kHeaders] = CreateHeaders();
    if (parvel_state_.type == HTTP_REQUEST) {
      argv[kUrl] = text_ == nullptr ? String::Empty(isolate)
                                    : text_->url.ToString(isolate);
    }
  }
  header_entries_ = 0;

  if (parvel_state_.type == HTTP_REQUEST) {
    argv[kMethod] = Uint32::NewFromUnsigned(isolate, parvel_state_.method);
  } else {
    argv[kStatusCode] = Integer::New(isolate, parvel_state_.status_code);
    argv[kStatusMessage] = text_ == nullptr
                               ? String::Empty(isolate)
                               : text_->status_message.ToString(isolate);
  }
  // Everything the block held is in script values now; trailers, if any,
  // take a block again.
  ReleaseText();
  argv[kVersionMajor] = Integer::New(isolate, parvel_state_.http_major);
  argv[kVersionMinor] = Integer::New(isolate, parvel_state_.http_minor);
  argv[kShouldKeepAlive] =
      Boolean::New(isolate, parvel_should_keep_alive(&parvel_state_));
  argv[kUpgrade] = Boolean::New(isolate, parvel_state_.upgrade);
  // A request with neither a length above zero nor a transfer coding goes
  // on to its end at once (unless the script answers 2, an upgrade).
  const uint16_t flags = parvel_state_.flags;
  // A GET without a length gives true, as does a request with Content-Length 0; Content-Length 5
  // or chunked coding gives false, because there is a body to read.
  const bool message_ends =
      parvel_state_.type == HTTP_REQUEST && !parvel_state_.upgrade &&
      (flags & (F_CHUNKED | F_TRANSFER_ENCODING)) == 0 &&
      ((flags & F_CONTENT_LENGTH) == 0 || parvel_state_.content_length == 0);
  argv[kMessageEnds] = Boolean::New(isolate, message_ends);
  message_done_in_script_ = false;

  MaybeLocal<Value> head_response =
      CallScript(cb.As<Function>(), kArgc, argv, true);
  Local<Value> result;
  int64_t value;
  if (!head_response.ToLocal(&result) ||
      !result->IntegerValue(env()->context()).To(&value)) {
    callback_failed_ = true;
    return -1;
  }
  // The script may say that it dealt with the end of the message too. That is accepted just where
  // no body is to follow; OnMessageComplete then skips its own script call.
  if ((value == kMessageDone || value == kMessageDoneQuiet) && message_ends) {
    message_done_in_script_ = true;
    quiet_read_ = value == kMessageDoneQuiet;
    return 0;
  }
  // Other numbers go to parvel as the result of its callback, such as 2 for an upgrade.
  return static_cast<int32_t>(value);
}

void Parser::DropGathered() {
  free(gathered_);
  gathered_ = nullptr;
  gathered_length_ = gathered_capacity_ = gathered_prefix_ = 0;
  gather_body_ = false;
}

bool Parser::Gather(const char* at, size_t length) {
  if (gathered_length_ + length > gathered_capacity_) {
    // The floor of 64 KiB keeps the doubling from starting at zero, where it would loop for ever.
    // With 60000 bytes in 65536, adding 10000 doubles the capacity once to 131072.
    size_t capacity = std::max(gathered_capacity_ * 2, size_t{65536});
    while (capacity < gathered_length_ + length) capacity *= 2;
    char* grown = static_cast<char*>(realloc(gathered_, capacity));
    if (grown == nullptr) return false;
    gathered_ = grown;
    gathered_capacity_ = capacity;
  }
  memcpy(gathered_ + gathered_length_, at, length);
  gathered_length_ += length;
  return true;
}

namespace {
void FreeGathered(void* data, size_t, void*) { free(data); }
}  // namespace

int Parser::FlushGathered() {
  gather_body_ = false;
  if (gathered_length_ == gathered_prefix_) {
    DropGathered();
    return 0;
  }
  const size_t prefix = gathered_prefix_;
  gathered_prefix_ = 0;
  char* data = gathered_;
  if (gathered_length_ < gathered_capacity_) {
    // The buffer script gets is exactly the body.
    char* exact = static_cast<char*>(realloc(data, gathered_length_));
    if (exact != nullptr) data = exact;
  }
  size_t length = gathered_length_;
  // The members let go before the script runs, so a callback or a later DropGathered cannot free
  // the block a second time.
  gathered_ = nullptr;
  gathered_length_ = gathered_capacity_ = 0;
  Environment* env = this->env();
  HandleScope scope(env->isolate());
  Local<Value> cb;
  if (!CallbackAt(kOnBody).ToLocal(&cb)) {
    free(data);
    callback_failed_ = true;
    return -1;
  }
  if (!cb->IsFunction()) {
    free(data);
    return 0;
  }
  // From here the backing store owns the block and frees it through FreeGathered, so the error
  // paths below must not.
  std::unique_ptr<v8::BackingStore> store =
      v8::ArrayBuffer::NewBackingStore(data, length, FreeGathered, nullptr);
  Local<v8::ArrayBuffer> ab =
      v8::ArrayBuffer::New(env->isolate(), std::move(store));
  Local<Object> buffer;
  // The view skips the prefix. With 1000 bytes delivered before gathering and 5000 after, the
  // ArrayBuffer has 6000 bytes and the buffer starts at 1000 with length 5000, which leaves the
  // script room in front for the earlier pieces.
  if (!Buffer::New(env, ab, prefix, length - prefix).ToLocal(&buffer)) {
    callback_failed_ = true;
    return -1;
  }
  Local<Value> argv[1] = {buffer};
  if (CallScript(cb.As<Function>(), 1, argv, false).IsEmpty()) {
    callback_failed_ = true;
    return -1;
  }
  return 0;
}

void Parser::GatherBody(const FunctionCallbackInfo<Value>& args) {
  Parser* parser;
  ASSIGN_OR_RETURN_UNWRAP(&parser, args.This());
  if (parser->gather_body_) return;
  // A length announced by the peer sizes the buffer, up to 1 GiB: pages
  // that no byte reaches are never touched, so a peer that announces more
  // than it sends only reserves address space.
  double expected = args[0]->IsNumber() ? args[0].As<v8::Number>()->Value() : 0;
  constexpr double kMaxReserve = 1024.0 * 1024 * 1024;
  // Body bytes that were already handed out in pieces; the gathered bytes are placed after that
  // much room.
  const size_t prefix = parser->body_delivered_;
  size_t reserve = prefix + 65536;
  // With 1000 bytes delivered, an expected 5000 still reserves 66536, the floor; 3 GiB reserves 1
  // GiB and Gather grows it from there. A NaN fails the comparison and leaves the floor.
  if (expected > static_cast<double>(prefix)) {
    reserve = static_cast<size_t>(std::max(std::min(expected, kMaxReserve),
                                           static_cast<double>(reserve)));
  }
  parser->gathered_ = static_cast<char*>(malloc(reserve));
  // Without memory the body keeps arriving in pieces, as gather_body_ is still false.
  if (parser->gathered_ == nullptr) return;
  // Zeros in front: the room is part of the buffer script gets.
  memset(parser->gathered_, 0, prefix);
  parser->gathered_capacity_ = reserve;
  parser->gathered_length_ = parser->gathered_prefix_ = prefix;
  parser->gather_body_ = true;
}

int Parser::OnBody(const char* at, size_t length) {
  if (length == 0) return 0;
  if (gather_body_) {
    if (Gather(at, length)) return 0;
    // The throw leaves an exception for the script, and callback_failed_ makes Execute return
    // empty instead of building a parse error.
    DropGathered();
    parvel_set_error_reason(&parvel_state_, "HPE_JS_EXCEPTION:JS Exception");
    THROW_ERR_MEMORY_ALLOCATION_FAILED(env()->isolate());
    callback_failed_ = true;
    return HPE_USER;
  }
  // Counted before the script runs, so a gatherBody() call made from within the handler includes
  // this piece in its prefix.
  body_delivered_ += length;
  Environment* env = this->env();
  HandleScope scope(env->isolate());
  Local<Value> cb;
  if (!CallbackAt(kOnBody).ToLocal(&cb)) {
    callback_failed_ = true;
    parvel_set_error_reason(&parvel_state_, "HPE_JS_EXCEPTION:JS Exception");
    return HPE_USER;
  }
  if (!cb->IsFunction()) return 0;
  Local<Object> buffer;
  if (!BodyPiece(at, length).ToLocal(&buffer)) {
    callback_failed_ = true;
    parvel_set_error_reason(&parvel_state_, "HPE_JS_EXCEPTION:JS Exception");
    return HPE_USER;
  }
  Local<Value> argv[1] = {buffer};
  if (CallScript(cb.As<Function>(), 1, argv, false).IsEmpty()) {
    callback_failed_ = true;
    parvel_set_error_reason(&parvel_state_, "HPE_JS_EXCEPTION:JS Exception");
    return HPE_USER;
  }
  return 0;
}

int Parser::OnMessageComplete() {
  ConnectionsList* list = connections_.get();
  message_start_ns_ = 0;
  if (list != nullptr) {
    // Idle now: listed among all connections, no longer watched.
    list->PopActive(this);
    list->Push(this);
  }
  // Trailers were read.
  if (num_fields_ != 0) Flush();
  ReleaseText();
  header_entries_ = 0;
  // The gathered body has to reach the script before the end of the message is reported.
  if (gather_body_ && FlushGathered() != 0) return -1;
  // The script took care of the end while it handled the headers, so it is not called twice.
  if (message_done_in_script_) {
    message_done_in_script_ = false;
    return 0;
  }

  HandleScope scope(env()->isolate());
  Local<Value> cb;
  if (!CallbackAt(kOnMessageComplete).ToLocal(&cb)) {
    callback_failed_ = true;
    return -1;
  }
  if (!cb->IsFunction()) return 0;
  MaybeLocal<Value> r = CallScript(cb.As<Function>(), 0, nullptr, true);
  if (r.IsEmpty()) {
    callback_failed_ = true;
    return -1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Execute

MaybeLocal<Value> Parser::Execute(const char* data, size_t len) {
  Isolate* isolate = env()->isolate();
  EscapableHandleScope scope(isolate);

  current_len_ = len;
  current_data_ = data;
  callback_failed_ = false;
  // Blocks close, initialize and a nested execute or finish, which would change the parvel state
  // under the running call.
  executing_ = true;

  parvel_errno_t err;
  // Null data stands for the end of the input. No span borrows from an input then, so Save is not
  // needed.
  if (data == nullptr) {
    err = parvel_finish(&parvel_state_);
  } else {
    err = parvel_execute(&parvel_state_, data, len);
    Save();
  }

  size_t nread = len;
  if (err != HPE_OK) {
    // parvel reports where it stopped, and the distance from the start is the number of bytes
    // used: an upgrade at byte 80 of 100 returns 80, and the script deals with the other 20.
    nread = data == nullptr
                ? 0
                : static_cast<size_t>(parvel_get_error_pos(&parvel_state_) -
                                      data);
    if (err == HPE_PAUSED_UPGRADE) {
      // The bytes from here on belong to the upgraded protocol.
      parvel_resume_after_upgrade(&parvel_state_);
      err = HPE_OK;
    }
  }

  current_len_ = 0;
  current_data_ = nullptr;
  executing_ = false;

  // The exception from the handler is still pending; an empty result lets it reach the caller of
  // execute().
  if (callback_failed_) return {};

  Local<Integer> count = Integer::New(isolate, static_cast<int32_t>(nread));
  if (err != HPE_OK && !parvel_state_.upgrade) {
    Local<Object> error =
        Exception::Error(FIXED_ONE_BYTE_STRING(isolate, "Parse Error"))
            .As<Object>();
    Local<Context> context = env()->context();
    const char* reason = parvel_get_error_reason(&parvel_state_);
    if (reason == nullptr) reason = "";
    Local<String> code;
    Local<String> reason_string;
    const char* colon = strchr(reason, ':');
    // Errors raised by this class carry both parts in one string: HPE_HEADER_OVERFLOW:Header
    // overflow gives the code before the colon and the reason after it. For parvel's own errors
    // the code comes from the error number.
    if (err == HPE_USER && colon != nullptr) {
      code = OneByteString(isolate, reason, static_cast<int>(colon - reason));
      reason_string = OneByteString(isolate, colon + 1);
    } else {
      code = OneByteString(isolate, parvel_errno_name(err));
      reason_string = OneByteString(isolate, reason);
    }
    if (error->Set(context, FIXED_ONE_BYTE_STRING(isolate, "bytesParsed"),
                   count)
            .IsNothing() ||
        error->Set(context, FIXED_ONE_BYTE_STRING(isolate, "code"), code)
            .IsNothing() ||
        error->Set(context, FIXED_ONE_BYTE_STRING(isolate, "reason"),
                   reason_string)
            .IsNothing()) {
      return {};
    }
    return scope.Escape(error);
  }
  if (data == nullptr) return scope.Escape(Undefined(isolate));
  return scope.Escape(count);
}

// ---------------------------------------------------------------------------
// Script methods

void Parser::Close(const FunctionCallbackInfo<Value>& args) {
  Parser* parser;
  ASSIGN_OR_RETURN_UNWRAP(&parser, args.This());
  // Deleting the parser in a handler would free the state that parvel or the stream read is still
  // using.
  if (parser->executing_ || parser->in_stream_read_) {
    THROW_ERR_INVALID_STATE(Environment::GetCurrent(args),
                            "The parser cannot be closed while it parses");
    return;
  }
  delete parser;
}

void Parser::Free(const FunctionCallbackInfo<Value>& args) {
  // Ends the async resource but keeps the C++ object, which Initialize can start again with
  // AsyncReset.
  Parser* parser;
  ASSIGN_OR_RETURN_UNWRAP(&parser, args.This());
  // The async life of this use ends; the object goes back to the free list.
  parser->EmitTraceEventDestroy();
  parser->EmitDestroy();
}

void Parser::Remove(const FunctionCallbackInfo<Value>& args) {
  Parser* parser;
  ASSIGN_OR_RETURN_UNWRAP(&parser, args.This());
  // May be called from a handler in the middle of a parse: parvel goes on, but the callbacks see
  // the flag and return. Init clears it on the next use.
  parser->removed_ = true;
  parser->LeaveList();
}

void Parser::ExecuteMethod(const FunctionCallbackInfo<Value>& args) {
  Parser* parser;
  ASSIGN_OR_RETURN_UNWRAP(&parser, args.This());
  if (!args[0]->IsArrayBufferView() && !args[0]->IsArrayBuffer() &&
      !args[0]->IsSharedArrayBuffer()) {
    THROW_ERR_INVALID_ARG_TYPE(
        Environment::GetCurrent(args),
        "The \"buffer\" argument must be an instance of Buffer, TypedArray, "
        "DataView or ArrayBuffer");
    return;
  }
  if (parser->executing_) {
    THROW_ERR_INVALID_STATE(Environment::GetCurrent(args),
                            "The parser is already parsing");
    return;
  }
  // The span pointers refer to this memory until Save copies the bytes, so it has to stay valid
  // through the whole Execute call.
  ArrayBufferViewContents<char> buffer(args[0]);
  Local<Value> result;
  if (parser->Execute(buffer.data(), buffer.length()).ToLocal(&result))
    args.GetReturnValue().Set(result);
}

void Parser::Finish(const FunctionCallbackInfo<Value>& args) {
  Parser* parser;
  ASSIGN_OR_RETURN_UNWRAP(&parser, args.This());
  if (parser->executing_) {
    THROW_ERR_INVALID_STATE(Environment::GetCurrent(args),
                            "The parser is already parsing");
    return;
  }
  Local<Value> result;
  if (parser->Execute(nullptr, 0).ToLocal(&result) && !result->IsUndefined())
    args.GetReturnValue().Set(result);
}

// Prepares a parser for use from the arguments type, resource and, optionally, maximum header
// size, lenient flags and connections list. The arguments are checked before the parser is
// touched, so a bad call leaves it as it was.
void Parser::Initialize(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  // Bad arguments from a script are coded errors, not aborts.
  if (!args[0]->IsInt32()) {
    THROW_ERR_INVALID_ARG_TYPE(env, "The parser type must be an integer");
    return;
  }
  if (!args[1]->IsObject()) {
    THROW_ERR_INVALID_ARG_TYPE(env, "The resource must be an object");
    return;
  }
  if (args.Length() > 2 && !args[2]->IsNumber()) {
    THROW_ERR_INVALID_ARG_TYPE(env, "The maximum header size must be a number");
    return;
  }
  if (args.Length() > 3 && !args[3]->IsInt32()) {
    THROW_ERR_INVALID_ARG_TYPE(env, "The lenient flags must be an integer");
    return;
  }
  if (args.Length() > 4 && !args[4]->IsNullOrUndefined() &&
      !args[4]->IsObject()) {
    THROW_ERR_INVALID_ARG_TYPE(env,
                               "The connections list must be an object");
    return;
  }

  // A limit of 0 or 0.5 leaves this at 0, which selects the environment's option. Converting a
  // double outside the 64-bit range would be undefined behaviour, hence the upper bound.
  uint64_t max_header_bytes = 0;
  if (args.Length() > 2) {
    double limit = args[2].As<Number>()->Value();
    // Negative, NaN and huge values fall back to the default.
    if (limit >= 1 && limit < 18446744073709551616.0)
      max_header_bytes = static_cast<uint64_t>(limit);
  }
  if (max_header_bytes == 0)
    max_header_bytes = env->options()->max_http_header_size;

  uint32_t lenient_flags = 0;
  if (args.Length() > 3) lenient_flags = args[3].As<Int32>()->Value();

  ConnectionsList* connections = nullptr;
  if (args.Length() > 4 && args[4]->IsObject()) {
    connections = BaseObject::FromJSObject<ConnectionsList>(args[4]);
    if (connections == nullptr) return;
  }

  int32_t type = args[0].As<Int32>()->Value();
  if (type != HTTP_REQUEST && type != HTTP_RESPONSE) {
    THROW_ERR_INVALID_ARG_VALUE(env,
                                "The parser type must be REQUEST or RESPONSE");
    return;
  }

  Parser* parser;
  ASSIGN_OR_RETURN_UNWRAP(&parser, args.This());
  CHECK_EQ(parser->env(), env);
  if (parser->executing_) {
    THROW_ERR_INVALID_STATE(env, "The parser is already parsing");
    return;
  }

  // A parser reused without remove() leaves its old list first.
  parser->LeaveList();
  // Cleared even when no new list is given, so callbacks do not push the parser into the old one.
  parser->connections_ = nullptr;

  // Set before AsyncReset, so that the new async resource starts under this type: an incoming
  // message for a parser of requests, a client request for one that reads responses.
  parser->set_provider_type(type == HTTP_REQUEST
                                ? AsyncWrap::PROVIDER_HTTPINCOMINGMESSAGE
                                : AsyncWrap::PROVIDER_HTTPCLIENTREQUEST);
  parser->AsyncReset(args[1].As<Object>());
  parser->Init(static_cast<parvel_type_t>(type), max_header_bytes,
               lenient_flags);

  if (connections != nullptr) {
    parser->connections_ = BaseObjectWeakPtr<ConnectionsList>(connections);
    // No message has begun, yet the clock starts, so a peer that connects and sends nothing still
    // runs into the header limit in Expired. Idle lists such a parser as idle because of
    // message_begun_.
    parser->message_begun_ = false;
    parser->message_start_ns_ = uv_hrtime();
    connections->Push(parser);
    connections->PushActive(parser);
  }
}

void Parser::Pause(const FunctionCallbackInfo<Value>& args) {
  Parser* parser;
  ASSIGN_OR_RETURN_UNWRAP(&parser, args.This());
  CHECK_EQ(parser->env(), Environment::GetCurrent(args));
  // Acts on parvel's state alone; the start time and the lists are left as they are, so a paused
  // message can still expire.
  parvel_pause(&parser->parvel_state_);
}

void Parser::Resume(const FunctionCallbackInfo<Value>& args) {
  Parser* parser;
  ASSIGN_OR_RETURN_UNWRAP(&parser, args.This());
  CHECK_EQ(parser->env(), Environment::GetCurrent(args));
  parvel_resume(&parser->parvel_state_);
}

void Parser::GetCurrentBuffer(const FunctionCallbackInfo<Value>& args) {
  Parser* parser;
  ASSIGN_OR_RETURN_UNWRAP(&parser, args.This());
  Local<Object> buffer;
  // The bytes are copied, because the input need not outlive the Execute call. Outside a parse the
  // length is 0 and the result is an empty buffer.
  const char* data = parser->current_data_ != nullptr ? parser->current_data_
                                                      : "";
  if (Buffer::Copy(parser->env(), data, parser->current_len_).ToLocal(&buffer))
    args.GetReturnValue().Set(buffer);
}

// ---------------------------------------------------------------------------
// Registration

void CreatePerIsolateProperties(IsolateData* isolate_data,
                                Local<ObjectTemplate> target) {
  Isolate* isolate = isolate_data->isolate();

  Local<FunctionTemplate> t = NewFunctionTemplate(isolate, Parser::New);
  t->InstanceTemplate()->SetInternalFieldCount(Parser::kInternalFieldCount);
  t->Inherit(AsyncWrap::GetConstructorTemplate(isolate_data));

  auto set_static = [&](const char* name, uint32_t value) {
    t->Set(OneByteString(isolate, name), Integer::NewFromUnsigned(isolate, value));
  };
  set_static("REQUEST", HTTP_REQUEST);
  set_static("RESPONSE", HTTP_RESPONSE);
  // Scripts store their handlers under these numbers on the parser object, where CallbackAt looks
  // them up.
  set_static("kOnMessageBegin", Parser::kOnMessageBegin);
  set_static("kOnHeaders", Parser::kOnHeaders);
  set_static("kOnHeadersComplete", Parser::kOnHeadersComplete);
  set_static("kOnBody", Parser::kOnBody);
  set_static("kOnMessageComplete", Parser::kOnMessageComplete);
  set_static("kOnExecute", Parser::kOnExecute);
  set_static("kOnTimeout", Parser::kOnTimeout);
  set_static("kMessageDone", Parser::kMessageDone);
  set_static("kMessageDoneQuiet", Parser::kMessageDoneQuiet);
  set_static("kLenientNone", Parser::kLenientNone);
  set_static("kLenientHeaders", Parser::kLenientHeaders);
  set_static("kLenientChunkedLength", Parser::kLenientChunkedLength);
  set_static("kLenientKeepAlive", Parser::kLenientKeepAlive);
  set_static("kLenientTransferEncoding", Parser::kLenientTransferEncoding);
  set_static("kLenientVersion", Parser::kLenientVersion);
  set_static("kLenientDataAfterClose", Parser::kLenientDataAfterClose);
  set_static("kLenientOptionalLFAfterCR", Parser::kLenientOptionalLFAfterCR);
  set_static("kLenientOptionalCRLFAfterChunk",
             Parser::kLenientOptionalCRLFAfterChunk);
  set_static("kLenientOptionalCRBeforeLF", Parser::kLenientOptionalCRBeforeLF);
  set_static("kLenientSpacesAfterChunkSize",
             Parser::kLenientSpacesAfterChunkSize);
  set_static("kLenientHeaderValueRelaxed", Parser::kLenientHeaderValueRelaxed);
  set_static("kLenientAll", Parser::kLenientAll);

  // A method added here also needs an entry in RegisterExternalReferences.
  SetProtoMethod(isolate, t, "close", Parser::Close);
  SetProtoMethod(isolate, t, "free", Parser::Free);
  SetProtoMethod(isolate, t, "remove", Parser::Remove);
  SetProtoMethod(isolate, t, "execute", Parser::ExecuteMethod);
  SetProtoMethod(isolate, t, "finish", Parser::Finish);
  SetProtoMethod(isolate, t, "initialize", Parser::Initialize);
  SetProtoMethod(isolate, t, "pause", Parser::Pause);
  SetProtoMethod(isolate, t, "resume", Parser::Resume);
  SetProtoMethod(isolate, t, "getCurrentBuffer", Parser::GetCurrentBuffer);
  SetProtoMethod(isolate, t, "consume", Parser::Consume);
  SetProtoMethod(isolate, t, "unconsume", Parser::Unconsume);
  SetProtoMethod(isolate, t, "gatherBody", Parser::GatherBody);
  SetConstructorFunction(isolate, target, "HTTPParser", t);

  Local<FunctionTemplate> c = NewFunctionTemplate(isolate, ConnectionsList::New);
  c->InstanceTemplate()->SetInternalFieldCount(
      ConnectionsList::kInternalFieldCount);
  SetProtoMethod(isolate, c, "all", ConnectionsList::All);
  SetProtoMethod(isolate, c, "idle", ConnectionsList::Idle);
  SetProtoMethod(isolate, c, "active", ConnectionsList::Active);
  SetProtoMethod(isolate, c, "expired", ConnectionsList::Expired);
  SetConstructorFunction(isolate, target, "ConnectionsList", c);
}

void CreatePerContextProperties(Local<Object> target, Local<Value> unused,
                                Local<Context> context, void* priv) {
  Realm* realm = Realm::GetCurrent(context);
  Isolate* isolate = realm->isolate();
  // Has to be in place before a script constructs a parser, since Parser::New refuses to work
  // without binding data.
  realm->AddBindingData<BindingData>(target);

  std::vector<Local<Value>> methods;
  std::vector<Local<Value>> all_methods;
  // The loop index is the parvel method number, so allMethods can be indexed by the method that
  // OnHeadersComplete passes, while methods leaves out some names and cannot.
  for (int i = 0; i < PARVEL_METHOD_COUNT; i++) {
    Local<String> name = OneByteString(isolate, kMethodNames[i]);
    all_methods.push_back(name);
    if (IsHttpMethod(i)) methods.push_back(name);
  }
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "methods"),
            Array::New(isolate, methods.data(), methods.size()))
      .Check();
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "allMethods"),
            Array::New(isolate, all_methods.data(), all_methods.size()))
      .Check();
}

// V8 snapshots refer to native callbacks through a table of known addresses, so each function
// given to a template above has to be listed here.
void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(Parser::New);
  registry->Register(Parser::Close);
  registry->Register(Parser::Free);
  registry->Register(Parser::Remove);
  registry->Register(Parser::ExecuteMethod);
  registry->Register(Parser::Finish);
  registry->Register(Parser::Initialize);
  registry->Register(Parser::Pause);
  registry->Register(Parser::Resume);
  registry->Register(Parser::GetCurrentBuffer);
  registry->Register(Parser::Consume);
  registry->Register(Parser::Unconsume);
  registry->Register(Parser::GatherBody);
  registry->Register(ConnectionsList::New);
  registry->Register(ConnectionsList::All);
  registry->Register(ConnectionsList::Idle);
  registry->Register(ConnectionsList::Active);
  registry->Register(ConnectionsList::Expired);
}

}  // namespace http_parser

VORN_BINDING_CONTEXT_AWARE_INTERNAL(http_parser,
                                    http_parser::CreatePerContextProperties)
VORN_BINDING_PER_ISOLATE_INIT(http_parser,
                              http_parser::CreatePerIsolateProperties)
VORN_BINDING_EXTERNAL_REFERENCE(http_parser,
                                http_parser::RegisterExternalReferences)

}  // namespace vorn
