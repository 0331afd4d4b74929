/*
 * Emits the trace events that bracket an async resource's lifetime and each of its callbacks. The
 * resource span opens in EmitTraceAsyncStart and closes in EmitTraceEventDestroy, while the
 * callback span runs from EmitTraceEventBefore to EmitTraceEventAfter. The two ends of a span
 * match by event name and async id, so both must derive these the same way. Each emitter returns
 * early when the shared category flag is off.
 */
#include "async_wrap_trace.h"

#include <atomic>

#include "async_wrap.h"
#include "env-inl.h"
#include "tracing/trace_event.h"

namespace vorn {
namespace tracing {

namespace {
// Phases of the trace-event format.
constexpr char kPhaseNestableAsyncBegin = 'b';
constexpr char kPhaseNestableAsyncEnd = 'e';

// The category object is built on the first call. Callers read the byte behind the pointer at
// every event instead of keeping its value.
const uint8_t* CategoryEnabled() {
  static TraceCategory category("vorn,vorn.async_hooks");
  return category.flag();
}

// Truncation of the double id, passed on as an unsigned 64-bit value: -1
// becomes all bits set.
uint64_t TraceId(double async_id) {
  // The step through a signed integer matters: converting a negative double straight to an
  // unsigned type is undefined.
  return static_cast<uint64_t>(static_cast<int64_t>(async_id));
}

// One static string per provider and suffix, made once.
const char* CallbackName(AsyncWrap::ProviderType type) {
  // The table is never freed, so the returned pointers stay valid until the process ends. The
  // index is not checked here; callers run CheckProvider first.
  static const std::string* names = [] {
    auto* table = new std::string[AsyncWrap::PROVIDERS_LENGTH];
    for (int i = 0; i < AsyncWrap::PROVIDERS_LENGTH; ++i)
      table[i] = std::string(provider_names[i]) + "_CALLBACK";
    return table;
  }();
  return names[type].c_str();
}

// Accepts 0 to PROVIDERS_LENGTH - 1. Emitters call it before testing the category flag, so a bad
// provider fails even with tracing off.
void CheckProvider(AsyncWrap::ProviderType type) {
  if (type < 0 || type >= AsyncWrap::PROVIDERS_LENGTH) UNREACHABLE();
}
}  // namespace

v8::TracingController* GetTracingController() {
  return TraceEventHelper::GetTracingController();
}

void SetTracingController(v8::TracingController* controller) {
  TraceEventHelper::SetTracingController(controller);
}

// Ids 7 and 3 give {"executionAsyncId":7,"triggerAsyncId":3}.
void AsyncWrapArgs::AppendAsTraceFormat(std::string* out) const {
  *out += "{\"executionAsyncId\":" + std::to_string(execution_async_id_) +
          ",\"triggerAsyncId\":" + std::to_string(trigger_async_id_) + "}";
}

}  // namespace tracing

void AsyncWrap::EmitTraceEventBefore() {
  tracing::CheckProvider(provider_type());
  const uint8_t* enabled = tracing::CategoryEnabled();
  if ((*enabled & tracing::kEnabledMask) == 0) return;
  tracing::AddTraceEvent(tracing::kPhaseNestableAsyncBegin, enabled,
                         tracing::CallbackName(provider_type()),
                         tracing::TraceId(get_async_id()),
                         tracing::kFlagHasId);
}

// Static, with type and id passed by value, so the span can be closed without touching the wrapper
// after its callback.
void AsyncWrap::EmitTraceEventAfter(ProviderType type, double async_id) {
  tracing::CheckProvider(type);
  const uint8_t* enabled = tracing::CategoryEnabled();
  if ((*enabled & tracing::kEnabledMask) == 0) return;
  tracing::AddTraceEvent(tracing::kPhaseNestableAsyncEnd, enabled,
                         tracing::CallbackName(type),
                         tracing::TraceId(async_id), tracing::kFlagHasId);
}

// Reads the current async id, so it has to run before that id is forgotten or replaced.
void AsyncWrap::EmitTraceEventDestroy() {
  tracing::CheckProvider(provider_type());
  const uint8_t* enabled = tracing::CategoryEnabled();
  if ((*enabled & tracing::kEnabledMask) == 0) return;
  tracing::AddTraceEvent(tracing::kPhaseNestableAsyncEnd, enabled,
                         provider_names[provider_type()],
                         tracing::TraceId(get_async_id()),
                         tracing::kFlagHasId);
}

void AsyncWrap::EmitTraceAsyncStart() const {
  const uint8_t* enabled = tracing::CategoryEnabled();
  if ((*enabled & tracing::kEnabledMask) == 0) return;
  // Whole 64-bit ids: a 32-bit setter would corrupt ids past 2^31.
  auto data = std::make_unique<tracing::AsyncWrapArgs>(
      static_cast<int64_t>(env()->execution_async_id()),
      static_cast<int64_t>(get_trigger_async_id()));
  v8::TracingController* controller = tracing::GetTracingController();
  if (controller == nullptr) return;
  const char* arg_names[] = {"data"};
  const uint8_t arg_types[] = {8 /* convertable */};
  // The value slot stays 0 because the payload travels in the convertables array.
  const uint64_t arg_values[] = {0};
  std::unique_ptr<v8::ConvertableToTraceFormat> convertables[2] = {
      std::move(data), nullptr};
  controller->AddTraceEvent(tracing::kPhaseNestableAsyncBegin, enabled,
                            provider_names[provider_type()], nullptr,
                            tracing::TraceId(get_async_id()), 0, 1, arg_names,
                            arg_types, arg_values, convertables,
                            tracing::kFlagHasId);
}

}  // namespace vorn
