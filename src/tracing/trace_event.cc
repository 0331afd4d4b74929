#include "tracing/trace_event.h"

#include <cstring>

namespace vorn {
namespace tracing {

const uint8_t* TraceCategory::LookUp() {
  static const uint8_t disabled = 0;
  v8::TracingController* controller = TraceEventHelper::GetTracingController();
  if (controller == nullptr) return &disabled;
  const uint8_t* flag = controller->GetCategoryGroupEnabled(group_);
  controller_.store(controller, std::memory_order_relaxed);
  flag_.store(flag, std::memory_order_relaxed);
  return flag;
}

TraceArgs& TraceArgs::Int(const char* name, int64_t value) {
  if (count == kMaxTraceArgs) return *this;
  names[count] = name;
  types[count] = kTypeInt;
  std::memcpy(&values[count], &value, sizeof(value));
  count++;
  return *this;
}

TraceArgs& TraceArgs::String(const char* name, const char* value, bool copy) {
  if (count == kMaxTraceArgs) return *this;
  names[count] = name;
  types[count] = copy ? kTypeCopyString : kTypeString;
  std::memcpy(&values[count], &value, sizeof(value));
  count++;
  return *this;
}

TraceArgs& TraceArgs::Convertable(
    const char* name, std::unique_ptr<v8::ConvertableToTraceFormat> value) {
  if (count == kMaxTraceArgs) return *this;
  names[count] = name;
  types[count] = kTypeConvertable;
  convertables[count] = std::move(value);
  count++;
  return *this;
}

uint64_t AddTraceEvent(char phase, const uint8_t* flag, const char* name,
                       uint64_t id, unsigned int flags, TraceArgs* args) {
  if ((*flag & kEnabledMask) == 0) return 0;
  v8::TracingController* controller = TraceEventHelper::GetTracingController();
  if (controller == nullptr) return 0;
  TraceArgs none;
  if (args == nullptr) args = &none;
  return controller->AddTraceEvent(phase, flag, name, nullptr, id, 0,
                                   args->count, args->names, args->types,
                                   args->values, args->convertables, flags);
}

uint64_t AddTraceEventWithTimestamp(char phase, const uint8_t* flag,
                                    const char* name, uint64_t id,
                                    unsigned int flags, TraceArgs* args,
                                    int64_t timestamp_us) {
  if ((*flag & kEnabledMask) == 0) return 0;
  v8::TracingController* controller = TraceEventHelper::GetTracingController();
  if (controller == nullptr) return 0;
  TraceArgs none;
  if (args == nullptr) args = &none;
  return controller->AddTraceEventWithTimestamp(
      phase, flag, name, nullptr, id, 0, args->count, args->names,
      args->types, args->values, args->convertables, flags, timestamp_us);
}

ScopedTraceEvent::~ScopedTraceEvent() {
  if (handle_ == 0) return;
  if (v8::TracingController* controller =
          TraceEventHelper::GetTracingController())
    controller->UpdateTraceEventDuration(flag_, name_, handle_);
}

}  // namespace tracing
}  // namespace vorn
