'use strict';

// The environment's milestones as one performance entry: when the
// process, the engine, the environment, bootstrapping and the loop
// started, in milliseconds since the time origin (-1 while unset).

const {
  ObjectDefineProperties,
  SymbolToStringTag,
} = primordials;

const { PerformanceEntry, kSkipThrow } = require('internal/perf/performance_entry');
const { getMilestoneTimestamp, now } = require('internal/perf/utils');
const eventLoopUtilization = require('internal/perf/event_loop_utilization');

const binding = internalBinding('performance');
const {
  VORN_PERFORMANCE_MILESTONE_VORN_START,
  VORN_PERFORMANCE_MILESTONE_V8_START,
  VORN_PERFORMANCE_MILESTONE_ENVIRONMENT,
  VORN_PERFORMANCE_MILESTONE_BOOTSTRAP_COMPLETE,
  VORN_PERFORMANCE_MILESTONE_LOOP_START,
  VORN_PERFORMANCE_MILESTONE_LOOP_EXIT,
} = binding.constants;

function milestone(index) {
  return { __proto__: null, enumerable: true, configurable: true, get() { return getMilestoneTimestamp(index); } };
}

class PerformanceVornTiming extends PerformanceEntry {
  constructor() {
    super(kSkipThrow, 'vorn', 'vorn', 0, 0);
  }

  get duration() {
    return now();
  }

  get idleTime() {
    return eventLoopUtilization().idle;
  }

  toJSON() {
    return {
      name: 'vorn',
      entryType: 'vorn',
      startTime: 0,
      duration: this.duration,
      vornStart: this.vornStart,
      v8Start: this.v8Start,
      bootstrapComplete: this.bootstrapComplete,
      environment: this.environment,
      loopStart: this.loopStart,
      loopExit: this.loopExit,
      idleTime: this.idleTime,
    };
  }
}

ObjectDefineProperties(PerformanceVornTiming.prototype, {
  vornStart: milestone(VORN_PERFORMANCE_MILESTONE_VORN_START),
  v8Start: milestone(VORN_PERFORMANCE_MILESTONE_V8_START),
  environment: milestone(VORN_PERFORMANCE_MILESTONE_ENVIRONMENT),
  bootstrapComplete: milestone(VORN_PERFORMANCE_MILESTONE_BOOTSTRAP_COMPLETE),
  loopStart: milestone(VORN_PERFORMANCE_MILESTONE_LOOP_START),
  loopExit: milestone(VORN_PERFORMANCE_MILESTONE_LOOP_EXIT),
  [SymbolToStringTag]: { __proto__: null, configurable: true, value: 'PerformanceVornTiming' },
});

module.exports = {
  vornTiming: new PerformanceVornTiming(),
};
