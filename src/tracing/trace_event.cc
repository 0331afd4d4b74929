/*
 * Turns trace points into calls on the current V8 tracing controller. A category's flag byte
 * decides whether an event goes any further, and LookUp finds and caches the address of that byte.
 * Arguments collected in a TraceArgs travel as parallel arrays, with owned objects in a separate
 * array. A nonzero handle lets ScopedTraceEvent fill in the duration when its scope ends. Thread
 * pool work takes the same path twice: as an async pair tied together by the work item's address,
 * and as a begin/end pair around the work itself.
 */
#include "tracing/trace_event.h"

#include <cstring>

#include "tracing/tracing_controller.h"

namespace vorn {
namespace tracing {

const uint8_t* TraceCategory::LookUp() {
  static const uint8_t disabled = 0;
  v8::TracingController* controller = TraceEventHelper::GetTracingController();
  // The static zero byte gives callers a valid address that reads as disabled. It is not cached,
  // so the next call asks for a controller again.
  if (controller == nullptr) return &disabled;
  const uint8_t* flag = controller->GetCategoryGroupEnabled(group_);
  controller_.store(controller, std::memory_order_relaxed);
  flag_.store(flag, std::memory_order_relaxed);
  return flag;
}

// An argument beyond kMaxTraceArgs is dropped silently. The value's bytes are copied unchanged
// into the 64-bit slot, so -1 comes back as -1 when read through ArgValue::as_int.
TraceArgs& TraceArgs::Int(const char* name, int64_t value) {
  if (count == kMaxTraceArgs) return *this;
  names[count] = name;
  types[count] = kTypeInt;
  std::memcpy(&values[count], &value, sizeof(value));
  count++;
  return *this;
}

// Stores only the pointer; `copy` merely selects the type tag that makes TraceObject::Initialize
// duplicate the text. With `copy` false the text must stay alive until the event has been written.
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
  // When the arrays are full, `value` still owns the object and destroys it on return.
  if (count == kMaxTraceArgs) return *this;
  names[count] = name;
  types[count] = kTypeConvertable;
  convertables[count] = std::move(value);
  count++;
  return *this;
}

namespace {
// Async and flow phases pair events by id: an event of these phases
// written without its id cannot be matched by any viewer.
unsigned int WithImpliedId(char phase, unsigned int flags) {
  // The JSON writer emits an id only under kFlagHasId, so 'b' with flags 0 becomes 2 here, while
  // 'X' passes through unchanged.
  switch (phase) {
    case 'b': case 'e': case 'n':  // nestable async
    case 'S': case 'T': case 'p': case 'F':  // async
    case 's': case 't': case 'f':  // flow
    case 'N': case 'O': case 'D':  // object
      return flags | kFlagHasId;
    default:
      return flags;
  }
}
}  // namespace

uint64_t AddTraceEvent(char phase, const uint8_t* flag, const char* name,
                       uint64_t id, unsigned int flags, TraceArgs* args) {
  if ((*flag & kEnabledMask) == 0) return 0;
  flags = WithImpliedId(phase, flags);
  v8::TracingController* controller = TraceEventHelper::GetTracingController();
  if (controller == nullptr) return 0;
  TraceArgs none;
  // An empty TraceArgs stands in for null, so the call below can read its count and arrays without
  // a special case.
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
  flags = WithImpliedId(phase, flags);
  v8::TracingController* controller = TraceEventHelper::GetTracingController();
  if (controller == nullptr) return 0;
  TraceArgs none;
  if (args == nullptr) args = &none;
  return controller->AddTraceEventWithTimestamp(
      phase, flag, name, nullptr, id, 0, args->count, args->names,
      args->types, args->values, args->convertables, flags, timestamp_us);
}

ScopedTraceEvent::~ScopedTraceEvent() {
  // Handle 0 covers both a category that was off at construction and an event that got no handle,
  // so there is no duration to set.
  if (handle_ == 0) return;
  if (v8::TracingController* controller =
          TraceEventHelper::GetTracingController())
    controller->UpdateTraceEventDuration(flag_, name_, handle_);
}

void AddThreadNameMetadata(const std::string& name) {
  static TraceCategory metadata("__metadata");
  if (!metadata.enabled() || Agent::GetInstance() == nullptr) return;
  auto* controller = static_cast<TracingController*>(
      Agent::GetInstance()->GetTracingController());
  const char* arg_names[] = {"name"};
  // The text belongs to the caller's string, so the event needs its own copy.
  const uint8_t arg_types[] = {kTypeCopyString};
  const char* value = name.c_str();
  uint64_t arg_values[1];
  std::memcpy(&arg_values[0], &value, sizeof(value));
  std::unique_ptr<v8::ConvertableToTraceFormat> convertables[kMaxTraceArgs];
  controller->AddMetadataEvent(metadata.flag(), "thread_name", 1, arg_names,
                               arg_types, arg_values, convertables, 0);
}

namespace {
TraceCategory threadpool_async("vorn,vorn.threadpoolwork,vorn.threadpoolwork.async");
TraceCategory threadpool_sync("vorn,vorn.threadpoolwork,vorn.threadpoolwork.sync");
}  // namespace

// The address serves only as an id and is not dereferenced; the 'e' event must pass the same
// `work` and `type` to match. `type` is passed without kFlagCopy, so it should be a string that
// lives on, such as a literal.
void TraceThreadPoolWorkQueued(const char* type, const void* work) {
  if (!threadpool_async.enabled()) return;
  AddTraceEvent('b', threadpool_async.flag(), type,
                reinterpret_cast<uintptr_t>(work), kFlagHasId);
}

void TraceThreadPoolWorkDone(const char* type, const void* work,
                             int status) {
  if (!threadpool_async.enabled()) return;
  TraceArgs args;
  args.Int("result", status);
  AddTraceEvent('e', threadpool_async.flag(), type,
                reinterpret_cast<uintptr_t>(work), kFlagHasId, &args);
}

// The category is sampled once, so turning it on during the work does not produce an 'E' without
// its 'B'.
ThreadPoolWorkScope::ThreadPoolWorkScope(const char* type)
    : type_(type), traced_(threadpool_sync.enabled()) {
  if (traced_) AddTraceEvent('B', threadpool_sync.flag(), type_);
}

ThreadPoolWorkScope::~ThreadPoolWorkScope() {
  if (traced_) AddTraceEvent('E', threadpool_sync.flag(), type_);
}

}  // namespace tracing
}  // namespace vorn
