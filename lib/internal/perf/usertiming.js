'use strict';

// User timing: marks at points in time and measures between them.

const {
  ObjectDefineProperties,
  ObjectKeys,
  SafeMap,
  SymbolToStringTag,
} = primordials;

const {
  codes: {
    ERR_ILLEGAL_CONSTRUCTOR,
    ERR_MISSING_ARGS,
    ERR_PERFORMANCE_INVALID_TIMESTAMP,
    ERR_PERFORMANCE_MEASURE_INVALID_OPTIONS,
  },
} = require('internal/errors');
const { kEnumerableProperty } = require('internal/util');
const { validateNumber, validateObject } = require('internal/validators');
const { PerformanceEntry, kSkipThrow, kDetail } = require('internal/perf/performance_entry');
const {
  now,
  getMilestoneTimestamp,
  traceCategory,
  kTracePhaseMark,
  kTracePhaseAsyncBegin,
  kTracePhaseAsyncEnd,
} = require('internal/perf/utils');
const {
  bufferUserTiming,
  clearEntriesFromBuffer,
  enqueue,
} = require('internal/perf/observe');

const markTimings = new SafeMap();

let userTiming;
function userTimingTrace() {
  userTiming ??= traceCategory('vorn,vorn.perf,vorn.perf.usertiming');
  return userTiming;
}
let measureTraceId = 0;

// The environment's milestones can be named where a mark is expected.
const milestoneNames = new SafeMap([
  ['vornStart', 3], ['v8Start', 4], ['environment', 2],
  ['loopStart', 5], ['loopExit', 6], ['bootstrapComplete', 7],
]);

let DOMException;
function lazyDOMException(message, name) {
  DOMException ??= internalBinding('messaging').DOMException;
  return new DOMException(message, name);
}

let structuredClone;
function cloneDetail(detail) {
  if (detail == null) return null;
  structuredClone ??= require('internal/worker/js_transferable').structuredClone;
  try {
    return structuredClone(detail);
  } catch (err) {
    // Until structured cloning is written the caller's object is kept.
    if (err?.code === 'ERR_NOT_SUPPORTED_YET') return detail;
    throw err;
  }
}

function getMark(name) {
  if (name === undefined) return undefined;
  if (typeof name === 'number') {
    if (name < 0) throw new ERR_PERFORMANCE_INVALID_TIMESTAMP(name);
    return name;
  }
  name = `${name}`;
  const milestone = milestoneNames.get(name);
  if (milestone !== undefined) return getMilestoneTimestamp(milestone);
  const ts = markTimings.get(name);
  if (ts === undefined) {
    throw lazyDOMException(`The "${name}" performance mark has not been set`, 'SyntaxError');
  }
  return ts;
}

class PerformanceMark extends PerformanceEntry {
  constructor(name, options = undefined) {
    if (arguments.length === 0) throw new ERR_MISSING_ARGS('name');
    name = `${name}`;
    if (options != null) validateObject(options, 'options');
    const startTime = options?.startTime ?? now();
    validateNumber(startTime, 'startTime');
    if (startTime < 0) throw new ERR_PERFORMANCE_INVALID_TIMESTAMP(startTime);
    const detail = cloneDetail(options?.detail);
    super(kSkipThrow, name, 'mark', startTime, 0);
    this[kDetail] = detail;
    markTimings.set(name, startTime);
  }

  get detail() {
    return this[kDetail];
  }

  toJSON() {
    return { ...super.toJSON(), detail: this[kDetail] };
  }
}

ObjectDefineProperties(PerformanceMark.prototype, {
  detail: kEnumerableProperty,
  [SymbolToStringTag]: { __proto__: null, configurable: true, value: 'PerformanceMark' },
});

class PerformanceMeasure extends PerformanceEntry {
  constructor(skipThrowSymbol = undefined, name = undefined, type = undefined,
              start = undefined, duration = undefined) {
    if (skipThrowSymbol !== kSkipThrow) throw new ERR_ILLEGAL_CONSTRUCTOR();
    super(skipThrowSymbol, name, type, start, duration);
  }

  get detail() {
    return this[kDetail];
  }

  toJSON() {
    return { ...super.toJSON(), detail: this[kDetail] };
  }
}

ObjectDefineProperties(PerformanceMeasure.prototype, {
  detail: kEnumerableProperty,
  [SymbolToStringTag]: { __proto__: null, configurable: true, value: 'PerformanceMeasure' },
});

function calculateStartDuration(startOrMeasureOptions, endMark) {
  if (startOrMeasureOptions === null ||
      (typeof startOrMeasureOptions === 'object' && ObjectKeys(startOrMeasureOptions).length === 0)) {
    startOrMeasureOptions = undefined;
  }
  let start;
  let end;
  let duration;
  let optionsValid = false;
  if (typeof startOrMeasureOptions === 'object') {
    ({ start, end, duration } = startOrMeasureOptions);
    optionsValid = start !== undefined || end !== undefined;
  }
  if (optionsValid) {
    if (endMark !== undefined) {
      throw new ERR_PERFORMANCE_MEASURE_INVALID_OPTIONS('endMark must not be specified');
    }
    if (start !== undefined && end !== undefined && duration !== undefined) {
      throw new ERR_PERFORMANCE_MEASURE_INVALID_OPTIONS(
        'Must not have options.start, options.end, and options.duration specified');
    }
  }

  if (endMark !== undefined) {
    end = getMark(endMark);
  } else if (optionsValid && end !== undefined) {
    end = getMark(end);
  } else if (optionsValid && start !== undefined && duration !== undefined) {
    end = getMark(start) + getMark(duration);
  } else {
    end = now();
  }

  if (typeof startOrMeasureOptions === 'string') {
    start = getMark(startOrMeasureOptions);
  } else if (optionsValid && start !== undefined) {
    start = getMark(start);
  } else if (optionsValid && duration !== undefined && end !== undefined) {
    start = end - getMark(duration);
  } else {
    start = 0;
  }
  return { start, duration: end - start };
}

function mark(name, options) {
  const entry = new PerformanceMark(name, options);
  const tracing = userTimingTrace();
  if (tracing.enabled())
    tracing.trace(kTracePhaseMark, entry.name, undefined, entry.startTime);
  enqueue(entry);
  bufferUserTiming(entry);
  return entry;
}

function measure(name, startOrMeasureOptions, endMark) {
  name = `${name}`;
  const { start, duration } = calculateStartDuration(startOrMeasureOptions, endMark);
  let detail = startOrMeasureOptions?.detail;
  detail = cloneDetail(detail);
  const entry = new PerformanceMeasure(kSkipThrow, name, 'measure', start, duration);
  entry[kDetail] = detail;
  const tracing = userTimingTrace();
  if (tracing.enabled()) {
    const id = ++measureTraceId;
    tracing.trace(kTracePhaseAsyncBegin, name, id, start);
    tracing.trace(kTracePhaseAsyncEnd, name, id, start + duration);
  }
  enqueue(entry);
  bufferUserTiming(entry);
  return entry;
}

function clearMarkTimings(name) {
  if (name !== undefined) {
    name = `${name}`;
    markTimings.delete(name);
    clearEntriesFromBuffer('mark', name);
    return;
  }
  markTimings.clear();
  clearEntriesFromBuffer('mark');
}

module.exports = {
  PerformanceMark,
  PerformanceMeasure,
  clearMarkTimings,
  mark,
  measure,
};
