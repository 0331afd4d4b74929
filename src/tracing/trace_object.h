// The pieces a trace controller works with: one recorded event, a chunk of
// 64 events, the set of categories to record, and the interfaces of the
// buffer that stores events and of the writer that serialises them.
#ifndef SRC_TRACING_TRACE_OBJECT_H_
#define SRC_TRACING_TRACE_OBJECT_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "v8-platform.h"

namespace vorn {
namespace tracing {

// Argument value types, as trace-event call sites pass them.
enum TraceValueType : uint8_t {
  kTypeBool = 1,
  kTypeUint = 2,
  kTypeInt = 3,
  kTypeDouble = 4,
  kTypePointer = 5,
  kTypeString = 6,       // kept by pointer: a string that lives on
  kTypeCopyString = 7,   // copied into the event
  kTypeConvertable = 8,  // a ConvertableToTraceFormat, owned by the event
};

// Event flags.
constexpr unsigned int kFlagCopy = 1 << 0;  // copy name and scope
constexpr unsigned int kFlagHasId = 1 << 1;
constexpr unsigned int kFlagFlowIn = 1 << 8;
constexpr unsigned int kFlagFlowOut = 1 << 9;

// Flag byte bits: recording (1) and event callback (4, never set here).
constexpr uint8_t kEnabledForRecording = 1;
constexpr uint8_t kEnabledMask = 1 | 4;

constexpr int kMaxTraceArgs = 2;

class TraceObject {
 public:
  union ArgValue {
    bool as_bool;
    uint64_t as_uint;
    int64_t as_int;
    double as_double;
    const void* as_pointer;
    const char* as_string;
  };

  TraceObject() = default;
  TraceObject(const TraceObject&) = delete;
  TraceObject& operator=(const TraceObject&) = delete;

  // Fills the slot; the name is stored last, so a reader that sees it sees
  // a complete event.
  void Initialize(char phase, const uint8_t* category_enabled_flag,
                  const char* name, const char* scope, uint64_t id,
                  uint64_t bind_id, int num_args, const char** arg_names,
                  const uint8_t* arg_types, const uint64_t* arg_values,
                  std::unique_ptr<v8::ConvertableToTraceFormat>* convertables,
                  unsigned int flags, int64_t timestamp,
                  int64_t cpu_timestamp);
  void UpdateDuration(int64_t timestamp, int64_t cpu_timestamp);
  // Empties the slot for reuse (drops owned arguments).
  void Reset();

  int pid() const { return pid_; }
  int tid() const { return tid_; }
  char phase() const { return phase_; }
  const uint8_t* category_enabled_flag() const { return category_; }
  const char* name() const { return name_.load(std::memory_order_acquire); }
  const char* scope() const { return scope_; }
  uint64_t id() const { return id_; }
  uint64_t bind_id() const { return bind_id_; }
  int num_args() const { return num_args_; }
  const char* const* arg_names() const { return arg_names_; }
  const uint8_t* arg_types() const { return arg_types_; }
  const ArgValue* arg_values() const { return arg_values_; }
  const std::unique_ptr<v8::ConvertableToTraceFormat>* arg_convertables()
      const {
    return convertables_;
  }
  unsigned int flags() const { return flags_; }
  int64_t ts() const { return ts_; }
  int64_t tts() const { return tts_; }
  uint64_t duration() const { return duration_; }
  uint64_t cpu_duration() const { return cpu_duration_; }

 private:
  int pid_ = 0;
  int tid_ = 0;
  char phase_ = 0;
  std::atomic<const char*> name_{nullptr};
  const char* scope_ = nullptr;
  const uint8_t* category_ = nullptr;
  uint64_t id_ = 0;
  uint64_t bind_id_ = 0;
  int num_args_ = 0;
  const char* arg_names_[kMaxTraceArgs] = {};
  uint8_t arg_types_[kMaxTraceArgs] = {};
  ArgValue arg_values_[kMaxTraceArgs] = {};
  std::unique_ptr<v8::ConvertableToTraceFormat> convertables_[kMaxTraceArgs];
  // Copied texts (name, scope, argument names and string values).
  std::vector<std::string> copies_;
  unsigned int flags_ = 0;
  int64_t ts_ = 0;
  int64_t tts_ = 0;
  uint64_t duration_ = 0;
  uint64_t cpu_duration_ = 0;
};

class TraceBufferChunk {
 public:
  static constexpr size_t kChunkSize = 64;

  explicit TraceBufferChunk(uint32_t seq) : seq_(seq) {}

  void Reset(uint32_t new_seq);
  bool IsFull() const { return next_free_ == kChunkSize; }
  TraceObject* AddTraceEvent(size_t* event_index);
  TraceObject& GetEventAt(size_t index) { return chunk_[index]; }
  uint32_t seq() const { return seq_; }
  size_t size() const { return next_free_; }

 private:
  size_t next_free_ = 0;
  TraceObject chunk_[kChunkSize];
  uint32_t seq_;
};

// Where recorded events are stored until they are written.
class TraceBuffer {
 public:
  virtual ~TraceBuffer() = default;
  // A slot for a new event and its handle, or null (handle 0) when full.
  virtual TraceObject* AddTraceEvent(uint64_t* handle) = 0;
  virtual TraceObject* GetEventByHandle(uint64_t handle) = 0;
  virtual bool Flush() = 0;
};

// Serialises events into one trace document.
class TraceWriter {
 public:
  virtual ~TraceWriter() = default;
  virtual void AppendTraceEvent(TraceObject* trace_event) = 0;
  virtual void Flush() = 0;

  // Writes {"traceEvents":[ at once (or the given member name), the events
  // as they come, and ]} when destroyed.
  static std::unique_ptr<TraceWriter> CreateJSONTraceWriter(
      std::ostream& stream, const std::string& tag = "traceEvents");
  // The same, appending to `text`, which must outlive the writer; its
  // owner may take the text out between events.
  static std::unique_ptr<TraceWriter> CreateJSONTraceWriter(
      std::string* text, const std::string& tag = "traceEvents");
};

// The categories to record.
class TraceConfig {
 public:
  void AddIncludedCategory(const std::string& category);
  // Whether any name of a comma-separated group is included.
  bool IsCategoryGroupEnabled(const std::string& category_group) const;
  const std::vector<std::string>& included_categories() const {
    return included_;
  }

 private:
  std::vector<std::string> included_;
};

}  // namespace tracing
}  // namespace vorn

#endif  // SRC_TRACING_TRACE_OBJECT_H_
