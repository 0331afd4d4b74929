'use strict';

// The Performance interface and the global `performance` object.

const {
  ObjectDefineProperties,
  ObjectDefineProperty,
  ObjectKeys,
  Symbol,
  SymbolToStringTag,
} = primordials;

const {
  codes: { ERR_ILLEGAL_CONSTRUCTOR, ERR_MISSING_ARGS },
} = require('internal/errors');
const { customInspectSymbol: kInspect } = require('internal/util');
const { validateInteger } = require('internal/validators');
const { now, getTimeOriginTimestamp } = require('internal/perf/utils');
const {
  clearEntriesFromBuffer,
  filterBufferMapByNameAndType,
  setResourceTimingBufferSize,
} = require('internal/perf/observe');
const { mark, measure, clearMarkTimings } = require('internal/perf/usertiming');
const eventLoopUtilization = require('internal/perf/event_loop_utilization');
const timerify = require('internal/perf/timerify');
const { EventTarget, initEventTarget } = require('internal/event_target');
const { vornTiming } = require('internal/perf/vorntiming');

const kPerformanceBrand = Symbol('performance');

class Performance extends EventTarget {
  constructor() {
    throw new ERR_ILLEGAL_CONSTRUCTOR();
  }

  [kInspect](depth, options, inspect) {
    if (depth < 0) return this;
    return `Performance ${inspect({
      vornTiming: this.vornTiming,
      timeOrigin: this.timeOrigin,
      eventLoopUtilization: this.eventLoopUtilization,
    }, options)}`;
  }
}

function clearMarks(name = undefined) {
  clearMarkTimings(name);
}

function clearMeasures(name = undefined) {
  clearEntriesFromBuffer('measure', name === undefined ? undefined : `${name}`);
}

function clearResourceTimings(name = undefined) {
  clearEntriesFromBuffer('resource', name === undefined ? undefined : `${name}`);
}

function getEntries() {
  return filterBufferMapByNameAndType();
}

function getEntriesByName(name) {
  if (arguments.length === 0) throw new ERR_MISSING_ARGS('name');
  return filterBufferMapByNameAndType(`${name}`, undefined);
}

function getEntriesByType(type) {
  if (arguments.length === 0) throw new ERR_MISSING_ARGS('type');
  return filterBufferMapByNameAndType(undefined, `${type}`);
}

function setResourceTimingBufferSizeChecked(maxSize) {
  validateInteger(maxSize, 'maxSize', 0);
  setResourceTimingBufferSize(maxSize);
}

function toJSON() {
  return {
    vornTiming: this.vornTiming,
    timeOrigin: this.timeOrigin,
    eventLoopUtilization: this.eventLoopUtilization(),
  };
}

const methods = {
  clearMarks, clearMeasures, clearResourceTimings, getEntries, getEntriesByName,
  getEntriesByType, mark, measure, now,
  setResourceTimingBufferSize: setResourceTimingBufferSizeChecked, toJSON,
};
const descriptors = {};
for (const name of ObjectKeys(methods)) {
  descriptors[name] = {
    __proto__: null, configurable: true, enumerable: true, writable: true, value: methods[name],
  };
}
ObjectDefineProperties(Performance.prototype, {
  ...descriptors,
  timeOrigin: {
    __proto__: null, configurable: true, enumerable: true,
    get: getTimeOriginTimestamp,
  },
  [SymbolToStringTag]: { __proto__: null, configurable: true, value: 'Performance' },
});

function createPerformance() {
  const performance = { __proto__: Performance.prototype };
  initEventTarget(performance);
  performance[kPerformanceBrand] = true;
  // Extensions of this runtime: own properties, as the interface lacks them.
  ObjectDefineProperty(performance, 'eventLoopUtilization', {
    __proto__: null, configurable: true, enumerable: true, writable: true, value: eventLoopUtilization,
  });
  ObjectDefineProperty(performance, 'timerify', {
    __proto__: null, configurable: true, enumerable: true, writable: true, value: timerify,
  });
  ObjectDefineProperty(performance, 'vornTiming', {
    __proto__: null, configurable: true, enumerable: true, writable: false, value: vornTiming,
  });
  return performance;
}

const performance = createPerformance();

module.exports = {
  Performance,
  performance,
};
