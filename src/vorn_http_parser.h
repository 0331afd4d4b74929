// The "http_parser" binding: incremental HTTP/1 parsers for the built-in
// HTTP client and server scripts, and the connections list a server uses to
// find idle and timed-out connections.
#ifndef SRC_VORN_HTTP_PARSER_H_
#define SRC_VORN_HTTP_PARSER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "async_wrap.h"
#include "base_object.h"
#include "parvel.h"
#include "stream_base.h"
#include "v8.h"
#include "vorn_realm.h"

namespace vorn {

class ExternalReferenceRegistry;
class Realm;

namespace http_parser {

constexpr size_t kTextArenaSize = 8192;
// Text blocks a realm keeps for reuse: what parsers in a header section at
// the same moment need, not one per connection.
constexpr size_t kSpareTexts = 8;
constexpr size_t kMaxHeaderFieldsCount = 32;
constexpr uint64_t kMaxChunkExtensionSize = 16384;
constexpr size_t kParserBufferSize = 65536;
// A stream whose reads keep filling the buffer gets larger reads, up to
// this: fewer reads, calls into script and ticks for the same bytes.
constexpr size_t kMaxParserBufferSize = 262144;
// A body piece at least this long, over half of its read buffer, that is
// the whole of its read, is handed to script as the buffer itself; others
// are copied, so that a piece never holds a much larger buffer or shares
// one with its neighbours (what script holds is what the next collection
// waits for, and a piece alone in its buffer can be freed by a sink that
// wrote it; a read size that doubled after a full read often gets half of
// it next).
constexpr size_t kSharedBodyMinimum = 16384;

struct MessageText;

// Per realm: the read buffer (malloc'd) that consuming parsers share, one
// read at a time. A read whose body goes to script as it gives the buffer
// away, and the next read gets a new one.
class BindingData final : public BaseObject {
 public:
  static constexpr BindingDataType binding_type =
      BindingDataType::http_parser_binding_data;

  BindingData(Realm* realm, v8::Local<v8::Object> wrap);
  ~BindingData() override;

  static BindingData* Get(Realm* realm);

  char* parser_buffer = nullptr;
  size_t parser_buffer_size = 0;
  bool parser_buffer_busy = false;

  // Text blocks for parsers in a header section: a spare one if there is
  // one, else a new one. Given back cleared; at most kSpareTexts are kept.
  std::unique_ptr<MessageText> TakeText();
  void GiveBackText(std::unique_ptr<MessageText> text);
  size_t spare_texts() const { return spare_texts_.size(); }

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(BindingData)
  SET_SELF_SIZE(BindingData)

 private:
  std::vector<std::unique_ptr<MessageText>> spare_texts_;
};

// A piece of message text: a view into the input while that lives, or a
// copy in the parser's arena or on the heap.
struct TextSpan {
  const char* data = nullptr;
  bool on_heap = false;
  size_t size = 0;

  TextSpan() = default;
  TextSpan(const TextSpan&) = delete;
  TextSpan& operator=(const TextSpan&) = delete;
  ~TextSpan() { Reset(); }

  void Reset();
  v8::Local<v8::String> ToString(v8::Isolate* isolate) const;
  v8::Local<v8::String> ToTrimmedString(v8::Isolate* isolate);
};

// The text of a message's start line and header lines while they are
// read: views into the input while it lasts, copies in `arena` (or on the
// heap, past it) once it goes. A parser holds one only from the first text
// of a message to the end of its header section, and again while trailers
// are read, so an idle connection's parser holds none: the block is most of
// a parser's size.
struct MessageText {
  char arena[kTextArenaSize];
  size_t arena_used = 0;
  TextSpan fields[kMaxHeaderFieldsCount];
  TextSpan values[kMaxHeaderFieldsCount];
  TextSpan url;
  TextSpan status_message;
  // Fields and values at or past this were never used since the last
  // Clear().
  size_t spans_used = 0;

  void Append(TextSpan* span, const char* at, size_t length);
  void Keep(TextSpan* span);
  // Empties every span, the arena with them, for the next message.
  void Clear();
};

class Parser;
class ConnectionsList;

// The order in which the list hands out parsers: those without a message
// in progress (start 0) first, by address; then by start time, equal start
// times by address.
struct ParserComparator {
  bool operator()(const Parser* a, const Parser* b) const;
};

// Where a parser sits in each of its list's two sets (none: kNoSlot).
struct ListSlots {
  static constexpr size_t kNoSlot = static_cast<size_t>(-1);
  size_t all = kNoSlot;
  size_t active = kNoSlot;
};

class ConnectionsList final : public BaseObject {
 public:
  ConnectionsList(Environment* env, v8::Local<v8::Object> object);

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void All(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Idle(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Active(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Expired(const v8::FunctionCallbackInfo<v8::Value>& args);

  // Every message moves its parser in and out of these: each parser knows
  // its slot, so that costs no search and no allocation. The order is made
  // only when a script asks for a list.
  void Push(Parser* parser);
  void Pop(Parser* parser);
  void PushActive(Parser* parser);
  void PopActive(Parser* parser);

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(ConnectionsList)
  SET_SELF_SIZE(ConnectionsList)

 private:
  // A copy of `parsers` in the list's order.
  static std::vector<Parser*> Sorted(const std::vector<Parser*>& parsers);

  std::vector<Parser*> all_;
  std::vector<Parser*> active_;
};

class Parser final : public AsyncWrap, public StreamListener {
 public:
  enum ScriptCallback : uint32_t {
    kOnMessageBegin = 0,
    kOnHeaders = 1,
    kOnHeadersComplete = 2,
    kOnBody = 3,
    kOnMessageComplete = 4,
    kOnExecute = 5,
    kOnTimeout = 6,
  };

  // What kOnHeadersComplete may return besides parvel's 0, 1 and 2: told
  // that the message ends with its header section, the script finished it
  // in the same call.
  static constexpr int32_t kMessageDone = 3;
  // The same, and the report of the read (kOnExecute) would find nothing to
  // do: unless another callback follows in the same read, it is not made.
  static constexpr int32_t kMessageDoneQuiet = 4;

  enum LenientFlags : uint32_t {
    kLenientNone = 0,
    kLenientHeaders = 1 << 0,
    kLenientChunkedLength = 1 << 1,
    kLenientKeepAlive = 1 << 2,
    kLenientTransferEncoding = 1 << 3,
    kLenientVersion = 1 << 4,
    kLenientDataAfterClose = 1 << 5,
    kLenientOptionalLFAfterCR = 1 << 6,
    kLenientOptionalCRLFAfterChunk = 1 << 7,
    kLenientOptionalCRBeforeLF = 1 << 8,
    kLenientSpacesAfterChunkSize = 1 << 9,
    kLenientHeaderValueRelaxed = 1 << 10,
    kLenientAll = 0x3FF,
  };

  Parser(BindingData* binding_data, v8::Local<v8::Object> wrap);
  ~Parser() override;

  void Init(parvel_type_t type, uint64_t max_header_bytes,
            uint32_t lenient_flags);
  // Parses `len` bytes, or signals the end of input when `data` is null.
  // Empty when a script callback threw.
  v8::MaybeLocal<v8::Value> Execute(const char* data, size_t len);

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Close(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Free(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Remove(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void ExecuteMethod(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Finish(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Initialize(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Pause(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Resume(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetCurrentBuffer(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Consume(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Unconsume(const v8::FunctionCallbackInfo<v8::Value>& args);
  // gatherBody(expected): the rest of the current message's body is
  // gathered here, natively, and reaches script as one piece just before
  // the message completes. `expected` (0 when unknown) sizes the buffer.
  // The piece is a view over a buffer of the whole body: room of zeros in
  // front stands for the body bytes script was given before, so that a
  // reader of the whole body can put them there instead of copying it.
  static void GatherBody(const v8::FunctionCallbackInfo<v8::Value>& args);

  // Reads of a consumed stream land in the realm's shared buffer and are
  // parsed where they landed.
  uv_buf_t OnStreamAlloc(size_t suggested_size) override;
  void OnStreamRead(ssize_t nread, const uv_buf_t& buf) override;

  // Read by the connections list.
  bool headers_done() const { return headers_done_; }
  ListSlots& list_slots() { return list_slots_; }
  bool message_begun() const { return message_begun_; }
  uint64_t message_start_ns() const { return message_start_ns_; }

  void MemoryInfo(MemoryTracker* tracker) const override {}
  SET_MEMORY_INFO_NAME(Parser)
  SET_SELF_SIZE(Parser)
  bool IsNotIndicativeOfMemoryLeakAtExit() const override { return true; }
  bool holds_text() const { return text_ != nullptr; }

 private:
  friend struct Callbacks;
  friend class ParserTestPeer;

  // parvel callbacks.
  int OnMessageBegin();
  int OnUrl(const char* at, size_t length);
  int OnStatus(const char* at, size_t length);
  int OnHeaderField(const char* at, size_t length);
  int OnHeaderValue(const char* at, size_t length);
  int OnHeadersComplete();
  int OnBody(const char* at, size_t length);
  v8::MaybeLocal<v8::Object> BodyPiece(const char* at, size_t length);
  int OnMessageComplete();
  int OnChunkExtension(size_t length);

  // Parses one consumed read and reports it through kOnExecute.
  void ParseRead(const char* bytes, size_t length);
  int CountHeaderBytes(size_t length);
  int TrackHeaderPair();
  // The message's text block, taken from the realm's spares on first use.
  MessageText* Text();
  // Gives the text block back once nothing refers to its spans.
  void ReleaseText();
  void Save();
  void Flush();
  v8::Local<v8::Array> CreateHeaders();
  v8::MaybeLocal<v8::Value> CallbackAt(ScriptCallback key);
  // Calls a script callback of this parser with the parser as receiver.
  // Within a consumed read, with no hook watching, it runs under the read's
  // scope (see OnStreamRead); else in a scope of its own, as a
  // callback from native code (`own_scope`: a plain scope that leaves the
  // queues alone) or through MakeCallback.
  v8::MaybeLocal<v8::Value> CallScript(v8::Local<v8::Function> cb, int argc,
                                       v8::Local<v8::Value>* argv,
                                       bool own_scope);
  // Takes the parser out of its list's sets.
  void LeaveList();

  parvel_t parvel_state_;
  // Null while no message text is held (num_fields_ and num_values_ are 0
  // then).
  std::unique_ptr<MessageText> text_;
  size_t num_fields_ = 0;
  size_t num_values_ = 0;
  bool headers_flushed_ = false;
  bool callback_failed_ = false;
  // A body being gathered (see GatherBody): malloc'd, the runtime's alone
  // until it goes to script whole.
  bool gather_body_ = false;
  // Body bytes of the current message handed to script piece by piece.
  size_t body_delivered_ = 0;
  size_t gathered_prefix_ = 0;
  char* gathered_ = nullptr;
  size_t gathered_length_ = 0;
  size_t gathered_capacity_ = 0;
  // Appends a body piece to the gathered body; false when out of memory.
  bool Gather(const char* at, size_t length);
  // Hands the gathered body to script as one piece; 0 or a parser error.
  int FlushGathered();
  void DropGathered();
  // The script finished the current message when its header section ended
  // (a request without a body): its end is not reported a second time.
  bool message_done_in_script_ = false;
  // The last script callback of the current read answered
  // kMessageDoneQuiet.
  bool quiet_read_ = false;
  bool removed_ = false;
  size_t current_len_ = 0;
  const char* current_data_ = nullptr;
  // During a read into the realm's shared buffer: the buffer, its size, and
  // the end of the bytes read.
  char* lent_buffer_ = nullptr;
  size_t lent_buffer_size_ = 0;
  const char* lent_end_ = nullptr;
  // How much the next read of a consumed stream asks for.
  size_t read_size_ = kParserBufferSize;
  bool headers_done_ = false;
  uint64_t header_entries_ = 0;
  // The script's maxHeaderPairs, read at a message's first header line
  // (negative until then): one property read per message, not per line.
  double header_entries_limit_ = -1;
  bool message_begun_ = false;
  uint64_t header_bytes_ = 0;
  uint64_t chunk_extension_bytes_ = 0;
  uint64_t max_header_bytes_ = 0;
  uint64_t message_start_ns_ = 0;
  // Weak: a list that goes away first must not leave a dangling pointer.
  BaseObjectWeakPtr<ConnectionsList> connections_;
  ListSlots list_slots_;
  // close() from inside a callback would free the parser under execute.
  bool executing_ = false;
  // Likewise while a consumed read is being handed to scripts.
  bool in_stream_read_ = false;
  // The read's callback scope is open and carries this parser's async
  // context: the callbacks of the read may run under it.
  bool read_scope_open_ = false;
  BaseObjectPtr<BindingData> binding_;
};

void CreatePerIsolateProperties(IsolateData* isolate_data,
                                v8::Local<v8::ObjectTemplate> target);
void CreatePerContextProperties(v8::Local<v8::Object> target,
                                v8::Local<v8::Value> unused,
                                v8::Local<v8::Context> context, void* priv);
void RegisterExternalReferences(ExternalReferenceRegistry* registry);

}  // namespace http_parser
}  // namespace vorn

#endif  // SRC_VORN_HTTP_PARSER_H_
