'use strict';

// Histograms of positive integer samples (mostly nanosecond durations).
// Samples are counted in buckets exact to three significant figures, as a
// high-dynamic-range histogram does: values below 2048 exactly, larger
// ones in buckets of 1/1024 of their power of two. Count, min, max and
// mean are exact; percentiles answer the highest value of their bucket.

const {
  ArrayPrototypeSort,
  MapPrototypeSet,
  MathFloor,
  MathLog2,
  MathMax,
  MathMin,
  MathSqrt,
  Map,
  MathTrunc,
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

const kState = Symbol('kState');
const kConstructing = Symbol('kConstructing');
const kSubBucketBits = 10;

function bucketOf(value) {
  if (value < 2048) return { low: value, width: 1 };
  const width = 2 ** (MathFloor(MathLog2(value)) - kSubBucketBits);
  return { low: MathFloor(value / width) * width, width };
}

class HistogramState {
  constructor(lowest, highest) {
    this.lowest = lowest;
    this.highest = highest;
    this.reset();
  }

  reset() {
    this.counts = new SafeMap();
    this.sorted = null;
    this.count = 0;
    this.exceeds = 0;
    this.min = 9223372036854776000;
    this.max = 0;
    this.mean = 0;
    this.m2 = 0;
    this.prev = 0;
  }

  record(value) {
    if (value < this.lowest || value > this.highest) {
      this.exceeds++;
      return;
    }
    const { low } = bucketOf(value);
    const key = low;
    this.counts.set(key, (this.counts.get(key) ?? 0) + 1);
    this.sorted = null;
    this.count++;
    if (value < this.min) this.min = value;
    if (value > this.max) this.max = value;
    // Welford's running mean and variance.
    const delta = value - this.mean;
    this.mean += delta / this.count;
    this.m2 += delta * (value - this.mean);
  }

  keys() {
    if (this.sorted === null) {
      const keys = [];
      for (const key of this.counts.keys()) keys.push(key);
      this.sorted = ArrayPrototypeSort(keys, (a, b) => a - b);
    }
    return this.sorted;
  }

  percentile(p) {
    if (this.count === 0) return 0;
    const target = MathMax(1, MathTrunc((p / 100) * this.count + 0.5));
    const keys = this.keys();
    let seen = 0;
    for (let i = 0; i < keys.length; i++) {
      seen += this.counts.get(keys[i]);
      if (seen >= target) {
        const { low, width } = bucketOf(keys[i]);
        return MathMin(low + width - 1, this.max);
      }
    }
    return this.max;
  }

  stddev() {
    return this.count === 0 ? NaN : MathSqrt(this.m2 / this.count);
  }
}

function stateOf(self) {
  const state = self?.[kState];
  if (state === undefined) throw new ERR_INVALID_THIS('Histogram');
  return state;
}

class Histogram {
  constructor(key) {
    if (key !== kConstructing) throw new ERR_ILLEGAL_CONSTRUCTOR();
  }

  get count() { return stateOf(this).count; }
  get countBigInt() { return BigInt(stateOf(this).count); }
  get min() {
    const state = stateOf(this);
    return state.count === 0 ? 9223372036854776000 : state.min;
  }

  get minBigInt() {
    const state = stateOf(this);
    return state.count === 0 ? 9223372036854775807n : BigInt(state.min);
  }

  get max() { return stateOf(this).max; }
  get maxBigInt() { return BigInt(stateOf(this).max); }
  get mean() {
    const state = stateOf(this);
    return state.count === 0 ? NaN : state.mean;
  }

  get exceeds() { return stateOf(this).exceeds; }
  get exceedsBigInt() { return BigInt(stateOf(this).exceeds); }
  get stddev() { return stateOf(this).stddev(); }

  /** @param {number} percentile in (0, 100] */
  percentile(percentile) {
    validateNumber(percentile, 'percentile');
    if (!(percentile > 0 && percentile <= 100)) {
      throw new ERR_OUT_OF_RANGE('percentile', '> 0 && <= 100', percentile);
    }
    return stateOf(this).percentile(percentile);
  }

  percentileBigInt(percentile) {
    return BigInt(this.percentile(percentile));
  }

  /** Percentile → value, halving the distance to 100 at each step. */
  get percentiles() {
    return fillPercentiles(stateOf(this), new Map(), (v) => v);
  }

  get percentilesBigInt() {
    return fillPercentiles(stateOf(this), new Map(), BigInt);
  }

  reset() {
    stateOf(this).reset();
  }

  toJSON() {
    const state = stateOf(this);
    const percentiles = {};
    for (const { 0: p, 1: v } of this.percentiles) percentiles[p] = v;
    return {
      count: state.count,
      min: this.min,
      max: this.max,
      mean: this.mean,
      exceeds: state.exceeds,
      stddev: this.stddev,
      percentiles,
    };
  }

  [kInspect](depth, options, inspect) {
    if (depth < 0) return this;
    return `Histogram ${inspect(this.toJSON(), { ...options, depth: options.depth == null ? null : options.depth - 1 })}`;
  }
}

function fillPercentiles(state, map, convert) {
  if (state.count === 0) {
    MapPrototypeSet(map, 100, convert(0));
    return map;
  }
  let p = 0;
  for (let step = 0; step < 64; step++) {
    const value = state.percentile(p === 0 ? 1e-9 : p);
    MapPrototypeSet(map, p, convert(value));
    if (value >= state.max) break;
    p = 100 - 100 / 2 ** (step + 1);
  }
  MapPrototypeSet(map, 100, convert(state.max));
  return map;
}

class RecordableHistogram extends Histogram {
  constructor(key) {
    super(key);
  }

  /** @param {number|bigint} value a positive integer */
  record(value) {
    const state = stateOf(this);
    if (typeof value === 'bigint') {
      if (value < 1n || value > 9223372036854775807n) {
        throw new ERR_OUT_OF_RANGE('value', '>= 1 && <= 2^63-1', value);
      }
      value = Number(value);
    } else if (typeof value === 'number') {
      value = MathTrunc(value);
      if (!(value >= 1 && value < 2 ** 63)) {
        throw new ERR_OUT_OF_RANGE('value', '>= 1 && <= 2^63-1', value);
      }
    } else {
      throw new ERR_INVALID_ARG_TYPE('value', ['number', 'bigint'], value);
    }
    state.record(value);
  }

  /** Records the time since the previous call; the first call records nothing. */
  recordDelta() {
    const state = stateOf(this);
    const now = Number(process.hrtime.bigint());
    if (state.prev !== 0) state.record(MathMax(1, now - state.prev));
    state.prev = now;
  }

  /** Adds another histogram's samples; returns how many did not fit. */
  add(other) {
    const state = stateOf(this);
    if (!(other instanceof RecordableHistogram)) {
      throw new ERR_INVALID_ARG_TYPE('other', 'RecordableHistogram', other);
    }
    const from = stateOf(other);
    if (from === state) return 0;
    let dropped = 0;
    for (const { 0: key, 1: n } of from.counts) {
      if (key < state.lowest || key > state.highest) {
        dropped += n;
        continue;
      }
      for (let i = 0; i < n; i++) state.record(key);
    }
    // The other's min and max are exact; the bucket keys may be lower.
    if (from.count > 0) {
      if (from.min >= state.lowest && from.min < state.min) state.min = from.min;
      if (from.max <= state.highest && from.max > state.max) state.max = from.max;
    }
    state.exceeds += from.exceeds;
    if (from.prev > state.prev) state.prev = from.prev;
    return dropped;
  }
}

function makeHistogram(Ctor, lowest, highest) {
  const histogram = new Ctor(kConstructing);
  histogram[kState] = new HistogramState(lowest, highest);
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
  return makeHistogram(RecordableHistogram, low, high);
}

ObjectSetPrototypeOf(RecordableHistogram.prototype, Histogram.prototype);

module.exports = {
  Histogram,
  RecordableHistogram,
  createHistogram,
  kState,
  makeHistogram,
  isSafeSample: NumberIsSafeInteger,
};
