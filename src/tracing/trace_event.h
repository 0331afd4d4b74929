// What a trace point in the runtime uses: a category flag looked up once
// per call site and then read from a cached pointer, so a disabled trace
// point costs one load and one byte test.
#ifndef SRC_TRACING_TRACE_EVENT_H_
#define SRC_TRACING_TRACE_EVENT_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "tracing/agent.h"
#include "tracing/trace_object.h"

namespace vorn {
namespace tracing {

// Declare one per call site as a function-local static.
class TraceCategory {
 public:
  // Constant-initialised: a function-local static needs no guard.
  constexpr explicit TraceCategory(const char* group) : group_(group) {}

  // The fast path is two cached loads and a compare against the current
  // controller (tests install their own controllers one after another).
  const uint8_t* flag() {
    const uint8_t* flag = flag_.load(std::memory_order_relaxed);
    if (flag != nullptr && controller_.load(std::memory_order_relaxed) ==
                               TraceEventHelper::GetTracingController())
      return flag;
    return LookUp();
  }
  bool enabled() { return (*flag() & kEnabledMask) != 0; }

 private:
  const uint8_t* LookUp();

  const char* group_;
  std::atomic<v8::TracingController*> controller_{nullptr};
  std::atomic<const uint8_t*> flag_{nullptr};
};

// Up to two arguments of one event.
struct TraceArgs {
  int count = 0;
  const char* names[kMaxTraceArgs] = {};
  uint8_t types[kMaxTraceArgs] = {};
  uint64_t values[kMaxTraceArgs] = {};
  std::unique_ptr<v8::ConvertableToTraceFormat> convertables[kMaxTraceArgs];

  TraceArgs& Int(const char* name, int64_t value);
  TraceArgs& String(const char* name, const char* value, bool copy = true);
  TraceArgs& Convertable(const char* name,
                         std::unique_ptr<v8::ConvertableToTraceFormat> value);
};

// Records one event when its category is on; the handle, or 0. Events of
// async, flow and object phases always carry their id.
uint64_t AddTraceEvent(char phase, const uint8_t* flag, const char* name,
                       uint64_t id = 0, unsigned int flags = 0,
                       TraceArgs* args = nullptr);
uint64_t AddTraceEventWithTimestamp(char phase, const uint8_t* flag,
                                    const char* name, uint64_t id,
                                    unsigned int flags, TraceArgs* args,
                                    int64_t timestamp_us);

// A complete event ('X') whose duration is set when the scope ends.
class ScopedTraceEvent {
 public:
  ScopedTraceEvent(TraceCategory* category, const char* name)
      : flag_(category->flag()), name_(name) {
    if ((*flag_ & kEnabledMask) != 0)
      handle_ = AddTraceEvent('X', flag_, name_);
  }
  ~ScopedTraceEvent();
  ScopedTraceEvent(const ScopedTraceEvent&) = delete;
  ScopedTraceEvent& operator=(const ScopedTraceEvent&) = delete;

 private:
  const uint8_t* flag_;
  const char* name_;
  uint64_t handle_ = 0;
};

// Names the calling thread in trace files (a "thread_name" metadata
// event), when recording.
void AddThreadNameMetadata(const std::string& name);

// Work on the libuv thread pool, named by its kind ("zlib", "crypto",
// "vorn_api", ...): an async span on the loop thread from queueing to
// completion, identified by the work item, and a span on the pool thread
// around the work itself.
void TraceThreadPoolWorkQueued(const char* type, const void* work);
void TraceThreadPoolWorkDone(const char* type, const void* work, int status);
class ThreadPoolWorkScope {
 public:
  explicit ThreadPoolWorkScope(const char* type);
  ~ThreadPoolWorkScope();
  ThreadPoolWorkScope(const ThreadPoolWorkScope&) = delete;
  ThreadPoolWorkScope& operator=(const ThreadPoolWorkScope&) = delete;

 private:
  const char* type_;
  bool traced_;
};

}  // namespace tracing
}  // namespace vorn

#endif  // SRC_TRACING_TRACE_EVENT_H_
