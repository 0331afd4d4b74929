// Per-environment performance state: milestone times and observer counts
// shared with the performance scripts without calls.
#ifndef SRC_VORN_PERF_H_
#define SRC_VORN_PERF_H_

#include <cstdint>
#include <initializer_list>

#include "aliased_buffer.h"
#include "v8.h"

namespace vorn {

class Environment;

namespace performance {

enum PerformanceMilestone {
  VORN_PERFORMANCE_MILESTONE_TIME_ORIGIN_TIMESTAMP,
  VORN_PERFORMANCE_MILESTONE_TIME_ORIGIN,
  VORN_PERFORMANCE_MILESTONE_ENVIRONMENT,
  VORN_PERFORMANCE_MILESTONE_VORN_START,
  VORN_PERFORMANCE_MILESTONE_V8_START,
  VORN_PERFORMANCE_MILESTONE_LOOP_START,
  VORN_PERFORMANCE_MILESTONE_LOOP_EXIT,
  VORN_PERFORMANCE_MILESTONE_BOOTSTRAP_COMPLETE,
  VORN_PERFORMANCE_MILESTONE_COUNT
};

enum PerformanceEntryType {
  VORN_PERFORMANCE_ENTRY_TYPE_GC,
  VORN_PERFORMANCE_ENTRY_TYPE_HTTP,
  VORN_PERFORMANCE_ENTRY_TYPE_HTTP2,
  VORN_PERFORMANCE_ENTRY_TYPE_NET,
  VORN_PERFORMANCE_ENTRY_TYPE_DNS,
  VORN_PERFORMANCE_ENTRY_TYPE_QUIC,
  VORN_PERFORMANCE_ENTRY_TYPE_COUNT
};

// Written once before main runs.
extern const uint64_t performance_process_start;
extern const double performance_process_start_timestamp;
// Set when the engine has been initialised; 0 before.
extern uint64_t performance_v8_start;

const char* GetPerformanceMilestoneName(PerformanceMilestone milestone);

class PerformanceState {
 public:
  PerformanceState(v8::Isolate* isolate, uint64_t time_origin,
                   double time_origin_timestamp);
  PerformanceState(const PerformanceState&) = delete;
  PerformanceState& operator=(const PerformanceState&) = delete;

  void Mark(PerformanceMilestone milestone, uint64_t ts);

  AliasedUint8Array root;
  AliasedFloat64Array milestones;
  AliasedUint32Array observers;
  uint64_t gc_start_time = 0;
  uint16_t gc_type_in_progress = 0;
};

// The environment's state, made on first use and freed with the
// environment. Creation marks "environment", "vornStart" and, once the
// engine runs, "v8Start".
PerformanceState* GetPerformanceState(Environment* env);
// Marks with the current high-resolution time.
void MarkMilestone(Environment* env, PerformanceMilestone milestone);

// One field of a natively made entry's details: a number, or a string when
// `text` is set.
struct EntryDetail {
  const char* name;
  double number;
  const char* text = nullptr;
};

bool HasObservers(Environment* env, PerformanceEntryType type);

// Hands an entry to the observers of its type through the principal realm's
// performance-entry callback. Nothing happens when the type has lost its
// last observer or no callback is set. Scripts run, so call it where they
// may (an immediate), never from inside a collection; a throw stays pending.
void DeliverEntry(Environment* env, PerformanceEntryType type, const char* name,
                  double start, double duration,
                  std::initializer_list<EntryDetail> details);

}  // namespace performance
}  // namespace vorn

#endif  // SRC_VORN_PERF_H_
