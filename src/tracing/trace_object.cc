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
  name_.store(nullptr, std::memory_order_relaxed);
  copies_.clear();
  // Reserved up front: the pointers below point into these strings.
  copies_.reserve(2 + 2 * kMaxTraceArgs);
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
  num_args_ = num_args < 0 ? 0 : (num_args > kMaxTraceArgs ? kMaxTraceArgs
                                                           : num_args);
  for (int i = 0; i < num_args_; i++) {
    arg_names_[i] = copy_all ? copy(arg_names[i]) : arg_names[i];
    arg_types_[i] = arg_types[i];
    std::memcpy(&arg_values_[i], &arg_values[i], sizeof(ArgValue));
    if (arg_types[i] == kTypeConvertable) {
      convertables_[i] = std::move(convertables[i]);
    } else {
      convertables_[i].reset();
      if (arg_types[i] == kTypeCopyString ||
          (copy_all && arg_types[i] == kTypeString)) {
        arg_values_[i].as_string = copy(arg_values_[i].as_string);
      }
    }
  }
  for (int i = num_args_; i < kMaxTraceArgs; i++) convertables_[i].reset();
  flags_ = flags;
  ts_ = timestamp;
  tts_ = cpu_timestamp;
  duration_ = 0;
  cpu_duration_ = 0;
  name_.store(stored_name, std::memory_order_release);
}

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

void TraceBufferChunk::Reset(uint32_t new_seq) {
  for (size_t i = 0; i < next_free_; i++) chunk_[i].Reset();
  next_free_ = 0;
  seq_ = new_seq;
}

TraceObject* TraceBufferChunk::AddTraceEvent(size_t* event_index) {
  *event_index = next_free_++;
  return &chunk_[*event_index];
}

void TraceConfig::AddIncludedCategory(const std::string& category) {
  included_.push_back(category);
}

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

// Each event is built in a string and written to the stream in one piece:
// per-character stream insertion is what made tracing slow.
void AppendJsonString(std::string* out, const char* text) {
  out->push_back('"');
  const char* run = text;
  for (const char* p = text;; p++) {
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

void AppendHex(std::string* out, uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof(text), "\"0x%llx\"",
                static_cast<unsigned long long>(value));
  *out += text;
}

void AppendDouble(std::string* out, double value) {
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

class JSONTraceWriter : public TraceWriter {
 public:
  JSONTraceWriter(std::ostream& stream, const std::string& tag)
      : stream_(stream) {
    std::string head = "{";
    AppendJsonString(&head, tag.c_str());
    head += ":[";
    stream_ << head;
  }
  ~JSONTraceWriter() override { stream_ << "]}"; }

  void AppendTraceEvent(TraceObject* event) override {
    std::string& out = buffer_;
    out.clear();
    if (append_comma_) out += ',';
    append_comma_ = true;
    out += "{\"pid\":";
    AppendNumber(&out, event->pid());
    out += ",\"tid\":";
    AppendNumber(&out, event->tid());
    out += ",\"ts\":";
    AppendNumber(&out, event->ts());
    out += ",\"tts\":";
    AppendNumber(&out, event->tts());
    out += ",\"ph\":\"";
    out += event->phase();
    out += "\",\"cat\":";
    AppendJsonString(&out,
                     GetCategoryGroupName(event->category_enabled_flag()));
    out += ",\"name\":";
    AppendJsonString(&out, event->name());
    out += ",\"dur\":";
    AppendNumber(&out, event->duration());
    out += ",\"tdur\":";
    AppendNumber(&out, event->cpu_duration());
    const unsigned int flags = event->flags();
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
    out += ",\"args\":{";
    for (int i = 0; i < event->num_args(); i++) {
      if (i > 0) out += ',';
      AppendJsonString(&out, event->arg_names()[i]);
      out += ':';
      AppendValue(&out, event->arg_types()[i], event->arg_values()[i],
                  event->arg_convertables()[i].get());
    }
    out += "}}";
    stream_.write(out.data(), static_cast<std::streamsize>(out.size()));
  }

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

  std::ostream& stream_;
  std::string buffer_;
  bool append_comma_ = false;
};

}  // namespace

std::unique_ptr<TraceWriter> TraceWriter::CreateJSONTraceWriter(
    std::ostream& stream, const std::string& tag) {
  return std::make_unique<JSONTraceWriter>(stream, tag);
}

}  // namespace tracing
}  // namespace vorn
