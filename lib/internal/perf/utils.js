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

module.exports = {
  now,
  getMilestoneTimestamp,
  getTimeOriginTimestamp,
};
