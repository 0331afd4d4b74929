'use strict';

// The clock of the performance scripts: milliseconds since this
// environment's time origin, read from the shared milestone array.

const binding = internalBinding('performance');
const {
  milestones,
  now: processNow,
  constants: {
    VORN_PERFORMANCE_MILESTONE_TIME_ORIGIN,
    VORN_PERFORMANCE_MILESTONE_TIME_ORIGIN_TIMESTAMP,
    VORN_PERFORMANCE_MILESTONE_VORN_START,
  },
} = binding;

// binding.now counts from process start; the environment starts later.
function originOffset() {
  return (milestones[VORN_PERFORMANCE_MILESTONE_TIME_ORIGIN] -
          milestones[VORN_PERFORMANCE_MILESTONE_VORN_START]) / 1e6;
}

function now() {
  return processNow() - originOffset();
}

/** A milestone (nanoseconds) as milliseconds since the time origin; -1 if unset. */
function getMilestoneTimestamp(index) {
  const ns = milestones[index];
  if (ns === -1) return ns;
  return (ns - milestones[VORN_PERFORMANCE_MILESTONE_TIME_ORIGIN]) / 1e6;
}

/** The time origin in milliseconds since the epoch. */
function getTimeOriginTimestamp() {
  return milestones[VORN_PERFORMANCE_MILESTONE_TIME_ORIGIN_TIMESTAMP] / 1e3;
}

// A trace point of the performance scripts: the group's live flag byte is
// read first, so a disabled trace point costs one array read.
let traceBinding;
function traceCategory(group) {
  traceBinding ??= internalBinding('trace_events');
  const flag = traceBinding.getCategoryEnabledBuffer(group);
  const { trace } = traceBinding;
  return {
    enabled: () => flag[0] > 0,
    // [phase, name, id, timestamp in milliseconds of now()]
    trace: (phase, name, id, timestamp) =>
      trace(phase, flag, name, id, undefined, timestamp),
  };
}

// Phases of the trace-event format, as character codes.
const kTracePhaseMark = 0x52;  // 'R'
const kTracePhaseAsyncBegin = 0x62;  // 'b'
const kTracePhaseAsyncEnd = 0x65;  // 'e'

module.exports = {
  now,
  traceCategory,
  kTracePhaseMark,
  kTracePhaseAsyncBegin,
  kTracePhaseAsyncEnd,
  getMilestoneTimestamp,
  getTimeOriginTimestamp,
};
