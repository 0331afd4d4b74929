/*
 * Stores trace events in reusable slots, decides which category groups are recorded, and
 * serialises events as JSON. A chunk hands out a slot, Initialize fills it and publishes its name
 * last, and UpdateDuration may complete it before a writer reads it. Resetting a chunk releases
 * what its events own and makes the slots available again. The JSON writer opens its document on
 * construction, appends one object per event and closes the document on destruction, so its output
 * is complete only once the writer is gone.
 */
#include "tracing/trace_object.h"

#include <sys/syscall.h>
#include <unistd.h>
#include <uv.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tracing/tracing_controller.h"

namespace vorn {
namespace tracing {

namespace {

// The system call runs once per thread; later events on that thread reuse the cached id.
int CurrentThreadId() {
  thread_local const int tid = static_cast<int>(syscall(SYS_gettid));
  return tid;
}

}  // namespace

void TraceObject::Initialize(
    char phase, const uint8_t* category_enabled_flag, const char* name,
    const char* scope, uint64_t id, uint64_t bind_id, int num_args,
    const char** arg_names, const uint8_t* arg_types,
    const uint64_t* arg_values,
    std::unique_ptr<v8::ConvertableToTraceFormat>* convertables,
    unsigned int flags, int64_t timestamp, int64_t cpu_timestamp) {
  // Clearing the name first marks the slot as incomplete while the other fields change; the
  // release store at the end pairs with the acquire load in name().
  name_.store(nullptr, std::memory_order_relaxed);
  copies_.clear();
  // Reserved up front: the pointers below point into these strings.
  copies_.reserve(2 + 2 * kMaxTraceArgs);
  // The reserve covers the worst case of 6 strings: name, scope, two argument names and two
  // values. A reallocation would move the strings, and short ones keep their characters inside the
  // string object, so pointers returned earlier would dangle. Any further copied text must raise
  // the reserve.
  auto copy = [this](const char* text) -> const char* {
    if (text == nullptr) return nullptr;
    copies_.emplace_back(text);
    return copies_.back().c_str();
  };
  static const int pid = uv_os_getpid();
  pid_ = pid;
  tid_ = CurrentThreadId();
  phase_ = phase;
  category_ = category_enabled_flag;
  const bool copy_all = (flags & kFlagCopy) != 0;
  const char* stored_name = copy_all ? copy(name) : name;
  scope_ = copy_all ? copy(scope) : scope;
  id_ = id;
  bind_id_ = bind_id;
  // Clamps the count to the slot's arrays: -1 becomes 0 and 5 becomes 2.
  num_args_ = num_args < 0 ? 0 : (num_args > kMaxTraceArgs ? kMaxTraceArgs
                                                           : num_args);
  for (int i = 0; i < num_args_; i++) {
    arg_names_[i] = copy_all ? copy(arg_names[i]) : arg_names[i];
    arg_types_[i] = arg_types[i];
    std::memcpy(&arg_values_[i], &arg_values[i], sizeof(ArgValue));
    if (arg_types[i] == kTypeConvertable) {
      // Ownership moves out of the caller's array, leaving that entry null.
      convertables_[i] = std::move(convertables[i]);
    } else {
      convertables_[i].reset();
      // kTypeCopyString is duplicated regardless of flags, kTypeString only under kFlagCopy. A
      // null string stays null and is written as JSON null.
      if (arg_types[i] == kTypeCopyString ||
          (copy_all && arg_types[i] == kTypeString)) {
        arg_values_[i].as_string = copy(arg_values_[i].as_string);
      }
    }
  }
  // A reused slot may still own objects from its previous event beyond the new argument count.
  for (int i = num_args_; i < kMaxTraceArgs; i++) convertables_[i].reset();
  flags_ = flags;
  ts_ = timestamp;
  tts_ = cpu_timestamp;
  duration_ = 0;
  cpu_duration_ = 0;
  name_.store(stored_name, std::memory_order_release);
}

// Subtracts the start times stored by Initialize, so it must run after it: a start of 1000 and an
// end of 1250 give a duration of 250.
void TraceObject::UpdateDuration(int64_t timestamp, int64_t cpu_timestamp) {
  duration_ = timestamp - ts_;
  cpu_duration_ = cpu_timestamp - tts_;
}

void TraceObject::Reset() {
  name_.store(nullptr, std::memory_order_relaxed);
  for (auto& convertable : convertables_) convertable.reset();
  copies_.clear();
  num_args_ = 0;
}

// Only the slots handed out since the last reset need clearing. The new sequence number
// distinguishes this use of the chunk from the previous one.
void TraceBufferChunk::Reset(uint32_t new_seq) {
  for (size_t i = 0; i < next_free_; i++) chunk_[i].Reset();
  next_free_ = 0;
  seq_ = new_seq;
}

// Has no bounds check: the caller must make sure IsFull() is false. The slot is not filled here;
// Initialize does that.
TraceObject* TraceBufferChunk::AddTraceEvent(size_t* event_index) {
  *event_index = next_free_++;
  return &chunk_[*event_index];
}

void TraceConfig::AddIncludedCategory(const std::string& category) {
  included_.push_back(category);
}

// Names are compared exactly, without trimming spaces. For "a,b" the first pass takes "a" from 0
// up to the comma at 1, and the second starts at 2 and takes "b" to the end.
bool TraceConfig::IsCategoryGroupEnabled(
    const std::string& category_group) const {
  size_t start = 0;
  for (;;) {
    const size_t comma = category_group.find(',', start);
    const std::string name = category_group.substr(
        start, comma == std::string::npos ? std::string::npos : comma - start);
    for (const std::string& included : included_)
      if (included == name) return true;
    if (comma == std::string::npos) return false;
    start = comma + 1;
  }
}

namespace {

// Copies unescaped stretches in one piece, with `run` marking the start of the pending stretch.
// For a"b, the quote at index 1 flushes a, writes the escaped quote and moves `run` to 2; the
// final append adds b. `text` must not be null.
void AppendJsonString(std::string* out, const char* text) {
  out->push_back('"');
  const char* run = text;
  for (const char* p = text;; p++) {
    // As unsigned values, UTF-8 bytes from 0x80 up pass the test below and are copied as they are;
    // a signed char would make them look like control characters.
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\0') break;
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out->append(run, p - run);
    run = p + 1;
    switch (c) {
      case '"': *out += "\\\""; break;
      case '\\': *out += "\\\\"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      case '\t': *out += "\\t"; break;
      case '\b': *out += "\\b"; break;
      case '\f': *out += "\\f"; break;
      default: {
        char escape[8];
        std::snprintf(escape, sizeof(escape), "\\u%04x", c);
        *out += escape;
      }
    }
  }
  out->append(run);
  out->push_back('"');
}

template <typename T>
void AppendNumber(std::string* out, T value) {
  char text[24];
  auto result = std::to_chars(text, text + sizeof(text), value);
  out->append(text, result.ptr - text);
}

// Writes a quoted string, so 255 becomes "0xff". JSON has no hexadecimal numbers, and readers that
// parse numbers as doubles would lose precision above 2^53.
void AppendHex(std::string* out, uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof(text), "\"0x%llx\"",
                static_cast<unsigned long long>(value));
  *out += text;
}

void AppendDouble(std::string* out, double value) {
  // JSON has no literals for NaN or the infinities, so they are written as strings. Other values
  // use 17 significant digits, enough to read back the same double.
  if (std::isnan(value)) {
    *out += "\"NaN\"";
  } else if (std::isinf(value)) {
    *out += value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
  } else {
    char text[32];
    std::snprintf(text, sizeof(text), "%.17g", value);
    *out += text;
    // A whole number keeps a decimal point, so readers see a double.
    if (std::strpbrk(text, ".eE") == nullptr) *out += ".0";
  }
}

// N counts the terminating zero, which is left out of the output.
template <size_t N>
void AppendLiteral(std::string* out, const char (&literal)[N]) {
  out->append(literal, N - 1);
}

// Room for the fixed-width fields of one event: literals and numbers.
class StackText {
 public:
  template <size_t N>
  void Put(const char (&literal)[N]) {
    std::memcpy(end_, literal, N - 1);
    end_ += N - 1;
  }
  void Put(char c) { *end_++ = c; }
  template <typename T>
  void Number(T value) {
    // The buffer is not zero-terminated; readers must use data() together with size().
    end_ = std::to_chars(end_, text_ + sizeof(text_), value).ptr;
  }
  const char* data() const { return text_; }
  size_t size() const { return end_ - text_; }

 private:
  // Put does not check for space. The event head needs at most 44 characters of fixed text and 62
  // of numbers (11 for each int, 20 for each int64_t), 106 in all; recount before adding a field.
  char text_[192];  // the longest head: about 120 characters
  char* end_ = text_;
};

// Writes into a stream, each event built in a string and written in one
// piece (per-character stream insertion is what made tracing slow), or
// straight into a text its owner takes away.
class JSONTraceWriter : public TraceWriter {
 public:
  // Exactly one of `stream` and `text` is non-null, and that choice selects the output mode for
  // the writer's lifetime.
  JSONTraceWriter(std::ostream* stream, std::string* text,
                  const std::string& tag)
      : stream_(stream), text_(text) {
    std::string head = "{";
    AppendJsonString(&head, tag.c_str());
    head += ":[";
    Emit(head);
  }
  // Writes to the target, which must therefore still exist when the writer is destroyed.
  ~JSONTraceWriter() override { Emit("]}"); }

  void AppendTraceEvent(TraceObject* event) override {
    // In stream mode the event is built in buffer_, whose capacity is reused from event to event;
    // in text mode it goes directly to the owner's string, which must not be cleared here.
    std::string& out = text_ != nullptr ? *text_ : buffer_;
    if (text_ == nullptr) out.clear();
    // The fixed-width part of the event is put together on the stack and
    // appended in one piece.
    StackText head;
    if (append_comma_) head.Put(',');
    append_comma_ = true;
    head.Put("{\"pid\":");
    head.Number(event->pid());
    head.Put(",\"tid\":");
    head.Number(event->tid());
    head.Put(",\"ts\":");
    head.Number(event->ts());
    head.Put(",\"tts\":");
    head.Number(event->tts());
    head.Put(",\"ph\":\"");
    head.Put(event->phase());
    head.Put("\",\"cat\":");
    out.append(head.data(), head.size());
    // Events come in runs of one group: its name is looked up (under the
    // registry's lock) and escaped once per run.
    if (event->category_enabled_flag() != last_category_) {
      last_category_ = event->category_enabled_flag();
      last_category_json_.clear();
      AppendJsonString(&last_category_json_,
                       GetCategoryGroupName(last_category_));
    }
    out += last_category_json_;
    AppendLiteral(&out, ",\"name\":");
    AppendJsonString(&out, event->name());
    StackText middle;
    middle.Put(",\"dur\":");
    middle.Number(event->duration());
    middle.Put(",\"tdur\":");
    middle.Number(event->cpu_duration());
    out.append(middle.data(), middle.size());
    const unsigned int flags = event->flags();
    // bind_id is written only for flow events, and scope and id only under kFlagHasId; an id
    // stored without its flag does not reach the output.
    if (flags & (kFlagFlowIn | kFlagFlowOut)) {
      out += ",\"bind_id\":";
      AppendHex(&out, event->bind_id());
      if (flags & kFlagFlowIn) out += ",\"flow_in\":true";
      if (flags & kFlagFlowOut) out += ",\"flow_out\":true";
    }
    if (flags & kFlagHasId) {
      if (event->scope() != nullptr) {
        out += ",\"scope\":";
        AppendJsonString(&out, event->scope());
      }
      out += ",\"id\":";
      AppendHex(&out, event->id());
    }
    AppendLiteral(&out, ",\"args\":{");
    for (int i = 0; i < event->num_args(); i++) {
      if (i > 0) out += ',';
      AppendJsonString(&out, event->arg_names()[i]);
      out += ':';
      AppendValue(&out, event->arg_types()[i], event->arg_values()[i],
                  event->arg_convertables()[i].get());
    }
    AppendLiteral(&out, "}}");
    if (text_ == nullptr)
      stream_->write(out.data(), static_cast<std::streamsize>(out.size()));
  }

  // There is nothing to push out, because AppendTraceEvent hands over each event whole before it
  // returns.
  void Flush() override {}

 private:
  static void AppendValue(std::string* out, uint8_t type,
                          const TraceObject::ArgValue& value,
                          const v8::ConvertableToTraceFormat* convertable) {
    switch (type) {
      case kTypeBool:
        *out += value.as_bool ? "true" : "false";
        break;
      case kTypeUint:
        AppendNumber(out, value.as_uint);
        break;
      case kTypeInt:
        AppendNumber(out, value.as_int);
        break;
      case kTypeDouble:
        AppendDouble(out, value.as_double);
        break;
      case kTypePointer:
        AppendHex(out, reinterpret_cast<uintptr_t>(value.as_pointer));
        break;
      case kTypeString:
      case kTypeCopyString:
        if (value.as_string == nullptr)
          *out += "null";
        else
          AppendJsonString(out, value.as_string);
        break;
      case kTypeConvertable:
        if (convertable == nullptr)
          *out += "null";
        else
          convertable->AppendAsTraceFormat(out);
        break;
      default:
        *out += "null";
    }
  }

  void Emit(const std::string& piece) {
    if (text_ != nullptr)
      *text_ += piece;
    else
      *stream_ << piece;
  }

  std::ostream* stream_;
  std::string* text_;
  std::string buffer_;
  const uint8_t* last_category_ = nullptr;
  std::string last_category_json_;
  // Kept as a flag rather than derived from the text, because the owner may have emptied the text
  // between events and the comma is still needed.
  bool append_comma_ = false;
};

}  // namespace

std::unique_ptr<TraceWriter> TraceWriter::CreateJSONTraceWriter(
    std::ostream& stream, const std::string& tag) {
  return std::make_unique<JSONTraceWriter>(&stream, nullptr, tag);
}

std::unique_ptr<TraceWriter> TraceWriter::CreateJSONTraceWriter(
    std::string* text, const std::string& tag) {
  return std::make_unique<JSONTraceWriter>(nullptr, text, tag);
}

}  // namespace tracing
}  // namespace vorn
