// Trace events of async resources: a span per resource ("TCPWRAP") and a
// span per callback ("TCPWRAP_CALLBACK"), nestable-async phases with the
// async id as span id, in the category group "vorn,vorn.async_hooks".
#ifndef SRC_ASYNC_WRAP_TRACE_H_
#define SRC_ASYNC_WRAP_TRACE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "v8.h"

namespace vorn {
namespace tracing {

// The process's tracing controller, or null when nothing records.
v8::TracingController* GetTracingController();
void SetTracingController(v8::TracingController* controller);

// The "data" argument of a resource's begin event. Async ids are kept as
// 64-bit integers: they outgrow 32 bits in long-running processes.
class AsyncWrapArgs : public v8::ConvertableToTraceFormat {
 public:
  AsyncWrapArgs(int64_t execution_async_id, int64_t trigger_async_id)
      : execution_async_id_(execution_async_id),
        trigger_async_id_(trigger_async_id) {}
  void AppendAsTraceFormat(std::string* out) const override;

 private:
  int64_t execution_async_id_;
  int64_t trigger_async_id_;
};

}  // namespace tracing
}  // namespace vorn

#endif  // SRC_ASYNC_WRAP_TRACE_H_
