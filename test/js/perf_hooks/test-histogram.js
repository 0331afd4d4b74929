'use strict';

// Recordable histograms: exact count/min/max/mean, percentiles within
// three significant figures, out-of-range samples, add and reset.

const assert = require('assert');
const { createHistogram } = require('perf_hooks');

const h = createHistogram();
assert.strictEqual(h.count, 0);
assert.strictEqual(h.min, 9223372036854776000);
assert.strictEqual(h.max, 0);
assert.ok(Number.isNaN(h.mean));
for (let i = 1; i <= 100; i++) h.record(i);
assert.strictEqual(h.count, 100);
assert.strictEqual(h.countBigInt, 100n);
assert.strictEqual(h.min, 1);
assert.strictEqual(h.max, 100);
assert.strictEqual(h.mean, 50.5);
assert.ok(Math.abs(h.stddev - 28.866) < 0.01, `stddev ${h.stddev}`);

// [percentile, expected] over 1..100, exact below 2048.
const table = [[1e-9, 1], [1, 1], [25, 25], [50, 50], [75, 75], [99, 99], [100, 100]];
for (const [p, want] of table) {
  assert.strictEqual(h.percentile(p), want, `p${p}`);
  assert.strictEqual(h.percentileBigInt(p), BigInt(want));
}
const ps = h.percentiles;
assert.ok(ps instanceof Map);
assert.strictEqual(ps.get(0), 1);
assert.strictEqual(ps.get(50), 50);
assert.strictEqual(ps.get(100), 100);
const keys = [...ps.keys()];
assert.deepStrictEqual(keys, [...keys].sort((a, b) => a - b));

// Large values: within 0.1% (three significant figures), never below the sample.
const big = createHistogram();
const samples = [1e6, 2.5e6, 123456789, 987654321012];
for (const v of samples) big.record(v);
for (let i = 0; i < samples.length; i++) {
  const got = big.percentile(((i + 1) / samples.length) * 100);
  assert.ok(got >= samples[i] && got <= samples[i] * 1.001, `${got} vs ${samples[i]}`);
}
// max answers the end of the largest sample's bucket.
assert.ok(big.max >= 987654321012 && big.max <= 987654321012 * 1.001, `${big.max}`);

// Record arguments: [value, outcome]; 1.9 truncates to 1.
const records = [
  [1.9, 'ok'], [5n, 'ok'], [0, 'ERR_OUT_OF_RANGE'], [-1, 'ERR_OUT_OF_RANGE'],
  [2n ** 64n, 'ERR_OUT_OF_RANGE'], [0n, 'ERR_OUT_OF_RANGE'], [-3n, 'ERR_OUT_OF_RANGE'], [NaN, 'ERR_OUT_OF_RANGE'], [Infinity, 'ERR_OUT_OF_RANGE'],
  ['3', 'ERR_INVALID_ARG_TYPE'],
];
const r = createHistogram();
for (const [value, outcome] of records) {
  if (outcome === 'ok') r.record(value);
  else assert.throws(() => r.record(value), { code: outcome }, String(value));
}
assert.strictEqual(r.count, 2);
assert.strictEqual(r.min, 1);

// Beyond `highest`: counted as exceeding, not recorded.
const narrow = createHistogram({ lowest: 1, highest: 100 });
narrow.record(50);
narrow.record(1000);
assert.strictEqual(narrow.count, 1);
assert.strictEqual(narrow.exceeds, 1);

// add: the narrow one fits into the wide one; the reverse drops what does not fit.
const wide = createHistogram();
wide.record(10);
wide.record(5000);
assert.strictEqual(wide.add(narrow), 0);
assert.strictEqual(wide.count, 3);
assert.strictEqual(wide.exceeds, 1);
const narrow2 = createHistogram({ lowest: 1, highest: 100 });
assert.strictEqual(narrow2.add(wide), 1);
assert.strictEqual(narrow2.count, 2);
// The sample that did not fit counts as exceeding, with the one wide had.
assert.strictEqual(narrow2.exceeds, 2);

// reset clears samples and counters; the next recordDelta records nothing.
wide.recordDelta();
wide.reset();
assert.strictEqual(wide.count, 0);
assert.strictEqual(wide.exceeds, 0);
wide.recordDelta();
assert.strictEqual(wide.count, 0);
wide.recordDelta();
assert.strictEqual(wide.count, 1);

// Options are checked.
const badOptions = [
  [{ lowest: 0 }, 'ERR_OUT_OF_RANGE'], [{ lowest: 10, highest: 15 }, 'ERR_OUT_OF_RANGE'],
  [{ figures: 6 }, 'ERR_OUT_OF_RANGE'], [{ lowest: 'a' }, 'ERR_INVALID_ARG_TYPE'], [5, 'ERR_INVALID_ARG_TYPE'],
];
for (const [options, code] of badOptions) {
  assert.throws(() => createHistogram(options), { code }, JSON.stringify(options));
}
assert.throws(() => h.percentile(0), { code: 'ERR_OUT_OF_RANGE' });
assert.throws(() => h.percentile(101), { code: 'ERR_OUT_OF_RANGE' });
assert.deepStrictEqual(Object.keys(h.toJSON()),
                       ['count', 'min', 'max', 'mean', 'exceeds', 'stddev', 'percentiles']);
console.log('ok');
