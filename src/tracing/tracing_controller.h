// The process's trace controller: it hands out one flag byte per category
// group (valid for the life of the process), records events into the trace
// buffer while recording is on, and tells observers when recording starts
// and stops. Timestamps are microseconds of uv_hrtime().
#ifndef SRC_TRACING_TRACING_CONTROLLER_H_
#define SRC_TRACING_TRACING_CONTROLLER_H_

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "tracing/trace_object.h"
#include "v8-platform.h"

namespace vorn {
namespace tracing {

// The group name behind a flag byte handed out by any controller (or
// "" for a byte that is not one of them).
const char* GetCategoryGroupName(const uint8_t* category_enabled_flag);

class TracingController : public v8::TracingController {
 public:
  TracingController();
  ~TracingController() override;

  // Installs the buffer (owned from now on); null removes it.
  void Initialize(TraceBuffer* trace_buffer);

  const uint8_t* GetCategoryGroupEnabled(const char* category_group) override;
  uint64_t AddTraceEvent(
      char phase, const uint8_t* category_enabled_flag, const char* name,
      const char* scope, uint64_t id, uint64_t bind_id, int32_t num_args,
      const char** arg_names, const uint8_t* arg_types,
      const uint64_t* arg_values,
      std::unique_ptr<v8::ConvertableToTraceFormat>* arg_convertables,
      unsigned int flags) override;
  uint64_t AddTraceEventWithTimestamp(
      char phase, const uint8_t* category_enabled_flag, const char* name,
      const char* scope, uint64_t id, uint64_t bind_id, int32_t num_args,
      const char** arg_names, const uint8_t* arg_types,
      const uint64_t* arg_values,
      std::unique_ptr<v8::ConvertableToTraceFormat>* arg_convertables,
      unsigned int flags, int64_t timestamp) override;
  void UpdateTraceEventDuration(const uint8_t* category_enabled_flag,
                                const char* name, uint64_t handle) override;
  void AddTraceStateObserver(TraceStateObserver* observer) override;
  void RemoveTraceStateObserver(TraceStateObserver* observer) override;

  // Starts recording the config's categories (owned from now on).
  void StartTracing(TraceConfig* trace_config);
  // Stops recording, tells the observers, then flushes the buffer on the
  // calling thread.
  void StopTracing();
  bool recording() const { return recording_.load(); }

  virtual int64_t CurrentTimestampMicroseconds();
  virtual int64_t CurrentCpuTimestampMicroseconds();

  // A '__metadata' event ('M') kept by the agent and written into every
  // trace file; dropped when there is no agent.
  void AddMetadataEvent(
      const unsigned char* category_group_enabled, const char* name,
      int num_args, const char** arg_names, const unsigned char* arg_types,
      const uint64_t* arg_values,
      std::unique_ptr<v8::ConvertableToTraceFormat>* convertable_values,
      unsigned int flags);

 private:
  void UpdateCategoryGroupFlags();

  std::mutex mutex_;  // guards the buffer pointer and the observers
  std::unique_ptr<TraceBuffer> trace_buffer_;
  std::unique_ptr<TraceConfig> trace_config_;
  std::unordered_set<TraceStateObserver*> observers_;
  std::atomic<bool> recording_{false};
};

}  // namespace tracing
}  // namespace vorn

#endif  // SRC_TRACING_TRACING_CONTROLLER_H_
