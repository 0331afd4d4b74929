#include "tracing/trace_object.h"

#include <sys/syscall.h>
#include <unistd.h>
#include <uv.h>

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

void AppendJsonString(std::ostream& out, const char* text) {
  out << '"';
  for (const char* p = text; *p != '\0'; p++) {
    const unsigned char c = static_cast<unsigned char>(*p);
    switch (c) {
      case '"': out << "\\\""; break;
      case '\\': out << "\\\\"; break;
      case '\n': out << "\\n"; break;
      case '\r': out << "\\r"; break;
      case '\t': out << "\\t"; break;
      case '\b': out << "\\b"; break;
      case '\f': out << "\\f"; break;
      default:
        if (c < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof(escape), "\\u%04x", c);
          out << escape;
        } else {
          out << *p;
        }
    }
  }
  out << '"';
}

void AppendHex(std::ostream& out, uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof(text), "\"0x%llx\"",
                static_cast<unsigned long long>(value));
  out << text;
}

void AppendDouble(std::ostream& out, double value) {
  if (std::isnan(value)) {
    out << "\"NaN\"";
  } else if (std::isinf(value)) {
    out << (value > 0 ? "\"Infinity\"" : "\"-Infinity\"");
  } else {
    char text[32];
    std::snprintf(text, sizeof(text), "%.17g", value);
    out << text;
    // A whole number keeps a decimal point, so readers see a double.
    if (std::strpbrk(text, ".eE") == nullptr) out << ".0";
  }
}

class JSONTraceWriter : public TraceWriter {
 public:
  explicit JSONTraceWriter(std::ostream& stream) : stream_(stream) {
    stream_ << "{\"traceEvents\":[";
  }
  ~JSONTraceWriter() override { stream_ << "]}"; }

  void AppendTraceEvent(TraceObject* event) override {
    if (append_comma_) stream_ << ',';
    append_comma_ = true;
    stream_ << "{\"pid\":" << event->pid() << ",\"tid\":" << event->tid()
            << ",\"ts\":" << event->ts() << ",\"tts\":" << event->tts()
            << ",\"ph\":\"" << event->phase() << "\",\"cat\":";
    AppendJsonString(stream_,
                     GetCategoryGroupName(event->category_enabled_flag()));
    stream_ << ",\"name\":";
    AppendJsonString(stream_, event->name());
    stream_ << ",\"dur\":" << event->duration()
            << ",\"tdur\":" << event->cpu_duration();
    const unsigned int flags = event->flags();
    if (flags & (kFlagFlowIn | kFlagFlowOut)) {
      stream_ << ",\"bind_id\":";
      AppendHex(stream_, event->bind_id());
      if (flags & kFlagFlowIn) stream_ << ",\"flow_in\":true";
      if (flags & kFlagFlowOut) stream_ << ",\"flow_out\":true";
    }
    if (flags & kFlagHasId) {
      if (event->scope() != nullptr) {
        stream_ << ",\"scope\":";
        AppendJsonString(stream_, event->scope());
      }
      stream_ << ",\"id\":";
      AppendHex(stream_, event->id());
    }
    stream_ << ",\"args\":{";
    for (int i = 0; i < event->num_args(); i++) {
      if (i > 0) stream_ << ',';
      AppendJsonString(stream_, event->arg_names()[i]);
      stream_ << ':';
      AppendValue(event->arg_types()[i], event->arg_values()[i],
                  event->arg_convertables()[i].get());
    }
    stream_ << "}}";
  }

  void Flush() override {}

 private:
  void AppendValue(uint8_t type, const TraceObject::ArgValue& value,
                   const v8::ConvertableToTraceFormat* convertable) {
    switch (type) {
      case kTypeBool:
        stream_ << (value.as_bool ? "true" : "false");
        break;
      case kTypeUint:
        stream_ << value.as_uint;
        break;
      case kTypeInt:
        stream_ << value.as_int;
        break;
      case kTypeDouble:
        AppendDouble(stream_, value.as_double);
        break;
      case kTypePointer:
        AppendHex(stream_, reinterpret_cast<uintptr_t>(value.as_pointer));
        break;
      case kTypeString:
      case kTypeCopyString:
        if (value.as_string == nullptr)
          stream_ << "null";
        else
          AppendJsonString(stream_, value.as_string);
        break;
      case kTypeConvertable: {
        if (convertable == nullptr) {
          stream_ << "null";
          break;
        }
        std::string text;
        convertable->AppendAsTraceFormat(&text);
        stream_ << text;
        break;
      }
      default:
        stream_ << "null";
    }
  }

  std::ostream& stream_;
  bool append_comma_ = false;
};

}  // namespace

std::unique_ptr<TraceWriter> TraceWriter::CreateJSONTraceWriter(
    std::ostream& stream) {
  return std::make_unique<JSONTraceWriter>(stream);
}

}  // namespace tracing
}  // namespace vorn
