'use strict';

// Event loop utilization: how much of the time since the loop started it
// spent running rather than waiting for I/O, optionally as a difference
// between two earlier readings.

const binding = internalBinding('performance');
const { now, getMilestoneTimestamp } = require('internal/perf/utils');

const kLoopStart = binding.constants.VORN_PERFORMANCE_MILESTONE_LOOP_START;

function eventLoopUtilization(util1, util2) {
  const loopStart = getMilestoneTimestamp(kLoopStart);
  // Before the loop runs there is nothing to measure.
  if (loopStart <= 0) return { idle: 0, active: 0, utilization: 0 };

  if (util2) {
    const idle = util1.idle - util2.idle;
    const active = util1.active - util2.active;
    return { idle, active, utilization: active / (idle + active) };
  }

  const idle = binding.loopIdleTime();
  const active = now() - loopStart - idle;
  if (!util1) return { idle, active, utilization: active / (idle + active) };

  const idleDelta = idle - util1.idle;
  const activeDelta = active - util1.active;
  return { idle: idleDelta, active: activeDelta, utilization: activeDelta / (idleDelta + activeDelta) };
}

module.exports = eventLoopUtilization;
