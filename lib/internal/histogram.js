'use strict';

// Histograms of positive integer samples (mostly nanosecond durations),
// counted natively to three significant figures by default: exact below
// 2048, larger values in buckets of about a thousandth of their size.
// min answers the start of the smallest sample's bucket, max and the
// percentiles the end of theirs. The native counts can be shared with
// other threads.

const {
  Map,
  MathTrunc,
  Number,
  NumberIsSafeInteger,
  NumberMAX_SAFE_INTEGER,
  ObjectSetPrototypeOf,
  SafeMap,
  Symbol,
} = primordials;

const {
  codes: { ERR_ILLEGAL_CONSTRUCTOR, ERR_INVALID_ARG_TYPE, ERR_INVALID_THIS, ERR_OUT_OF_RANGE },
} = require('internal/errors');
const { customInspectSymbol: kInspect } = require('internal/util');
const { validateInteger, validateNumber, validateObject } = require('internal/validators');

const { Histogram: NativeHistogram } = internalBinding('performance');
const {
  markTransferMode,
  kClone,
  kDeserialize,
} = require('internal/worker/js_transferable');

const kHandle = Symbol('kHandle');
const kConstructing = Symbol('kConstructing');

function handleOf(self) {
  const handle = self?.[kHandle];
  if (handle === undefined) throw new ERR_INVALID_THIS('Histogram');
  return handle;
}

class Histogram {
  constructor(key) {
    if (key !== kConstructing) throw new ERR_ILLEGAL_CONSTRUCTOR();
    markTransferMode(this, true, false);
  }

  // A clone shares the counts. A sampling histogram arrives as a plain
  // one: its sampler stays here.
  [kClone]() {
    const recordable = this instanceof RecordableHistogram;
    return {
      data: { handle: handleOf(this) },
      deserializeInfo: recordable ? 'internal/histogram:ClonedRecordableHistogram' :
        'internal/histogram:ClonedHistogram',
    };
  }

  [kDeserialize]({ handle }) {
    this[kHandle] = handle;
  }

  get count() { return handleOf(this).count(); }
  get countBigInt() { return handleOf(this).countBigInt(); }
  get min() { return handleOf(this).min(); }
  get minBigInt() { return handleOf(this).minBigInt(); }
  get max() { return handleOf(this).max(); }
  get maxBigInt() { return handleOf(this).maxBigInt(); }
  get mean() { return handleOf(this).mean(); }
  get exceeds() { return handleOf(this).exceeds(); }
  get exceedsBigInt() { return handleOf(this).exceedsBigInt(); }
  get stddev() { return handleOf(this).stddev(); }

  /** @param {number} percentile in (0, 100] */
  percentile(percentile) {
    const handle = handleOf(this);
    validatePercentile(percentile);
    return handle.percentile(percentile);
  }

  percentileBigInt(percentile) {
    const handle = handleOf(this);
    validatePercentile(percentile);
    return handle.percentileBigInt(percentile);
  }

  /** Percentile → value, halving the distance to 100 at each step. */
  get percentiles() {
    const map = new Map();
    handleOf(this).percentiles(map);
    return map;
  }

  get percentilesBigInt() {
    const map = new Map();
    handleOf(this).percentilesBigInt(map);
    return map;
  }

  reset() {
    handleOf(this).reset();
  }

  toJSON() {
    const handle = handleOf(this);
    const percentiles = {};
    const map = new SafeMap();
    handle.percentiles(map);
    for (const { 0: p, 1: v } of map) percentiles[p] = v;
    return {
      count: handle.count(),
      min: handle.min(),
      max: handle.max(),
      mean: handle.mean(),
      exceeds: handle.exceeds(),
      stddev: handle.stddev(),
      percentiles,
    };
  }

  [kInspect](depth, options, inspect) {
    if (depth < 0) return this;
    return `Histogram ${inspect(this.toJSON(), { ...options, depth: options.depth == null ? null : options.depth - 1 })}`;
  }
}

function validatePercentile(percentile) {
  validateNumber(percentile, 'percentile');
  if (!(percentile > 0 && percentile <= 100)) {
    throw new ERR_OUT_OF_RANGE('percentile', '> 0 && <= 100', percentile);
  }
}

class RecordableHistogram extends Histogram {
  constructor(key) {
    super(key);
  }

  /** @param {number|bigint} value a positive integer */
  record(value) {
    const handle = handleOf(this);
    if (typeof value === 'number') {
      // The native side truncates too; check here for the clearer message.
      const truncated = MathTrunc(value);
      if (!(truncated >= 1 && truncated < 2 ** 63)) {
        throw new ERR_OUT_OF_RANGE('value', '>= 1 && <= 2^63-1', value);
      }
    } else if (typeof value !== 'bigint') {
      throw new ERR_INVALID_ARG_TYPE('value', ['number', 'bigint'], value);
    }
    handle.record(value);
  }

  /** Records the time since the previous call; the first call records nothing. */
  recordDelta() {
    handleOf(this).recordDelta();
  }

  /** Adds another histogram's samples; returns how many did not fit. */
  add(other) {
    const handle = handleOf(this);
    if (!(other instanceof RecordableHistogram)) {
      throw new ERR_INVALID_ARG_TYPE('other', 'RecordableHistogram', other);
    }
    return handle.add(handleOf(other));
  }
}

/** Wraps a native histogram object in the script class `Ctor`. */
function wrapHistogram(Ctor, handle) {
  const histogram = new Ctor(kConstructing);
  histogram[kHandle] = handle;
  return histogram;
}

function toLimit(value, name, min) {
  if (typeof value === 'bigint') value = Number(value);
  validateInteger(value, name, min, NumberMAX_SAFE_INTEGER);
  return value;
}

/**
 * @param {{ lowest?: number|bigint, highest?: number|bigint, figures?: number }} [options]
 */
function createHistogram(options = { __proto__: null }) {
  validateObject(options, 'options');
  const { lowest = 1, highest = NumberMAX_SAFE_INTEGER, figures = 3 } = options;
  const low = toLimit(lowest, 'options.lowest', 1);
  const high = toLimit(highest, 'options.highest', 2 * low);
  validateInteger(figures, 'options.figures', 1, 5);
  return wrapHistogram(RecordableHistogram, new NativeHistogram(low, high, figures));
}

ObjectSetPrototypeOf(RecordableHistogram.prototype, Histogram.prototype);

// The empty histograms clones arrive in; the handle comes through
// kDeserialize.
function ClonedHistogram() {
  markTransferMode(this, true, false);
}
ClonedHistogram.prototype = Histogram.prototype;

function ClonedRecordableHistogram() {
  markTransferMode(this, true, false);
}
ClonedRecordableHistogram.prototype = RecordableHistogram.prototype;

module.exports = {
  ClonedHistogram,
  ClonedRecordableHistogram,
  Histogram,
  RecordableHistogram,
  createHistogram,
  kHandle,
  wrapHistogram,
  isSafeSample: NumberIsSafeInteger,
};
