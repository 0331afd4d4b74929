'use strict';

// timerify: a wrapper that reports each call's duration as a 'function'
// entry, and optionally records it in a histogram (in nanoseconds).

const {
  MathCeil,
  ObjectDefineProperties,
  PromisePrototypeFinally,
  ReflectApply,
  ReflectConstruct,
  Symbol,
} = primordials;

const {
  codes: { ERR_INVALID_ARG_TYPE },
} = require('internal/errors');
const { validateFunction, validateObject } = require('internal/validators');
const { isPromise } = require('internal/util/types');
const { RecordableHistogram } = require('internal/histogram');
const { createPerformanceVornEntry } = require('internal/perf/performance_entry');
const {
  now,
  traceCategory,
  kTracePhaseAsyncBegin,
  kTracePhaseAsyncEnd,
} = require('internal/perf/utils');
const { enqueue, hasObserver } = require('internal/perf/observe');

const kTimerified = Symbol('kTimerified');

let timerifyTracing;
let timerifyTraceId = 0;

function processComplete(name, start, args, histogram) {
  const duration = now() - start;
  timerifyTracing ??= traceCategory('vorn,vorn.perf,vorn.perf.timerify');
  if (timerifyTracing.enabled()) {
    const id = ++timerifyTraceId;
    timerifyTracing.trace(kTracePhaseAsyncBegin, name, id, start);
    timerifyTracing.trace(kTracePhaseAsyncEnd, name, id, start + duration);
  }
  if (histogram !== undefined) histogram.record(MathCeil(duration * 1e6) || 1);
  if (!hasObserver('function')) return;
  enqueue(createPerformanceVornEntry(name, 'function', start, duration, args));
}

function timerify(fn, options = { __proto__: null }) {
  validateFunction(fn, 'fn');
  validateObject(options, 'options');
  const { histogram } = options;
  if (histogram !== undefined && !(histogram instanceof RecordableHistogram)) {
    throw new ERR_INVALID_ARG_TYPE('options.histogram', 'RecordableHistogram', histogram);
  }
  if (fn[kTimerified] !== undefined) return fn[kTimerified];

  function timerified(...args) {
    const isConstructorCall = new.target !== undefined;
    const start = now();
    const result = isConstructorCall ?
      ReflectConstruct(fn, args, fn) :
      ReflectApply(fn, this, args);
    if (!isConstructorCall && isPromise(result)) {
      return PromisePrototypeFinally(result, () => processComplete(fn.name, start, args, histogram));
    }
    processComplete(fn.name, start, args, histogram);
    return result;
  }

  ObjectDefineProperties(timerified, {
    length: { __proto__: null, configurable: false, enumerable: true, value: fn.length },
    name: { __proto__: null, configurable: false, enumerable: true, value: `timerified ${fn.name}` },
  });
  ObjectDefineProperties(fn, {
    [kTimerified]: { __proto__: null, configurable: false, enumerable: false, value: timerified },
  });
  return timerified;
}

module.exports = timerify;
