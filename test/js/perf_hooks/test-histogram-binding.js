'use strict';
// args: --expose-internals --no-warnings

// The native histograms under perf_hooks: the shared counting object, the
// Map the percentile walk fills, and the two event-loop samplers.
const assert = require('assert');
const { internalBinding } = require('internal/test/binding');
const { Histogram, createELDHistogram } = internalBinding('performance');

// Limits as numbers or BigInts; records out of range are refused with the
// binding's own message.
const h = new Histogram(1n, 1000, 3);
h.record(10);
h.record(20n);
h.record(5000);
assert.strictEqual(h.count(), 2);
assert.strictEqual(h.exceeds(), 1);
assert.strictEqual(h.exceedsBigInt(), 1n);
assert.strictEqual(h.minBigInt(), 10n);
assert.strictEqual(h.percentileBigInt(100), 20n);
for (const bad of [0, -1, 2n ** 64n, NaN, 2 ** 63]) {
  assert.throws(() => h.record(bad), { code: 'ERR_OUT_OF_RANGE', message: 'value is out of range' },
                String(bad));
}

// percentiles overwrites keys it walks and leaves the others alone.
const map = new Map([[100, 'stale'], ['other', 'kept']]);
h.percentiles(map);
assert.strictEqual(map.get(100), 20);
assert.strictEqual(map.get('other'), 'kept');
assert.strictEqual(map.get(0), 10);
const bigMap = new Map();
h.percentilesBigInt(bigMap);
assert.strictEqual(bigMap.get(100), 20n);

// Adding a histogram into itself doubles it without deadlocking.
assert.strictEqual(h.add(h), 0);
assert.strictEqual(h.count(), 4);
assert.strictEqual(h.exceeds(), 2);

// Only `true` picks the per-iteration sampler; both start stopped, take
// start/stop any number of times, and never keep the loop alive.
const interval = createELDHistogram(10, 1);
const iteration = createELDHistogram(10, true);
for (const sampler of [interval, iteration]) {
  assert.strictEqual(typeof sampler.start, 'function');
  assert.strictEqual(sampler.count(), 0);
  assert.strictEqual(sampler.record, undefined);
  sampler.start();
  sampler.start(true);
  assert.strictEqual(sampler.hasRef(), false);
}

function busy(ms) {
  const end = Date.now() + ms;
  while (Date.now() < end);
}

let rounds = 0;
function round() {
  busy(30);
  if (++rounds < 4 || interval.count() < 2 || iteration.count() < 2) {
    // A few loop turns, each blocked for a while.
    setTimeout(round, 15);
    return;
  }
  // A blocked turn shows as a long gap to both samplers.
  assert.ok(interval.max() >= 25e6, `interval max ${interval.max()}`);
  assert.ok(iteration.max() >= 25e6, `iteration max ${iteration.max()}`);
  assert.ok(interval.min() >= 1000);
  // Never zero: the iteration sampler counts at least 1 per turn.
  assert.ok(iteration.min() >= 1);
  iteration.stop();
  const frozen = iteration.count();
  // start(true) on a running sampler does nothing, not even a reset.
  interval.start(true);
  assert.ok(interval.count() >= 2);
  setTimeout(() => {
    assert.strictEqual(iteration.count(), frozen);
    interval.stop();
    iteration.close();
    // Closed: start does nothing.
    iteration.start();
    console.log('ok');
  }, 20);
}
setTimeout(round, 15);
