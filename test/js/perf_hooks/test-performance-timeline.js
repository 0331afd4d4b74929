'use strict';

// performance: the clock, marks and measures in the timeline, observers
// with and without buffering, timerify, loop utilization and delay.

const assert = require('assert');
const {
  performance, PerformanceObserver, PerformanceMark, PerformanceEntry,
  createHistogram, monitorEventLoopDelay,
} = require('perf_hooks');

assert.strictEqual(globalThis.performance, performance);
const before = Date.now();
const t0 = performance.now();
const after = Date.now();
assert.ok(t0 > 0 && t0 < 60000, `now ${t0}`);
assert.ok(performance.now() >= t0);
// Within the wall clock read around it; the slack is for the two clocks
// the origin was taken from.
const wall = performance.timeOrigin + t0;
assert.ok(wall >= before - 1000 && wall <= after + 1000, `${before} ${wall} ${after}`);
assert.ok(performance.vornTiming.bootstrapComplete > 0);
assert.throws(() => new PerformanceEntry(), { code: 'ERR_ILLEGAL_CONSTRUCTOR' });

// Marks and measures: [measure arguments, expected start, expected duration].
const a = performance.mark('a', { startTime: 10, detail: { x: 1 } });
performance.mark('b', { startTime: 25 });
assert.ok(a instanceof PerformanceMark);
assert.deepStrictEqual(a.detail, { x: 1 });
assert.strictEqual(a.entryType, 'mark');
const measures = [
  [['a', 'b'], 10, 15],
  [[{ start: 'a', end: 'b' }], 10, 15],
  [[{ start: 'a', duration: 5 }], 10, 5],
  [[{ end: 'b', duration: 5 }], 20, 5],
  [[{ start: 12, end: 'b' }], 12, 13],
];
for (const [args, start, duration] of measures) {
  const m = performance.measure('m', ...args);
  assert.strictEqual(m.startTime, start, JSON.stringify(args));
  assert.strictEqual(m.duration, duration, JSON.stringify(args));
}
const badMeasures = [
  [['nope'], 'SyntaxError'],
  [[{ start: 'a' }, 'b'], 'ERR_PERFORMANCE_MEASURE_INVALID_OPTIONS'],
  [[{ start: 'a', end: 'b', duration: 1 }], 'ERR_PERFORMANCE_MEASURE_INVALID_OPTIONS'],
  [[{ start: -1, end: 'b' }], 'ERR_PERFORMANCE_INVALID_TIMESTAMP'],
];
for (const [args, code] of badMeasures) {
  assert.throws(() => performance.measure('bad', ...args),
                (err) => err.code === code || err.name === code, JSON.stringify(args));
}
assert.throws(() => performance.mark('neg', { startTime: -1 }), { code: 'ERR_PERFORMANCE_INVALID_TIMESTAMP' });

assert.deepStrictEqual(performance.getEntriesByType('mark').map((e) => e.name), ['a', 'b']);
assert.strictEqual(performance.getEntriesByName('m').length, measures.length);
const all = performance.getEntries();
assert.deepStrictEqual(all.map((e) => e.startTime), all.map((e) => e.startTime).sort((x, y) => x - y));
performance.clearMarks('a');
assert.deepStrictEqual(performance.getEntriesByType('mark').map((e) => e.name), ['b']);
performance.clearMarks();
performance.clearMeasures();
assert.strictEqual(performance.getEntries().length, 0);

const done = [];
function finish(what) {
  done.push(what);
  if (done.length === 3) console.log('ok', done.sort().join(','));
}

// A buffered observer first gets what the timeline already holds, in one batch.
performance.mark('early');
const buffered = new PerformanceObserver((list, observer) => {
  // 'before' is made in the same task, so it joins the batch.
  assert.deepStrictEqual(list.getEntries().map((e) => e.name), ['early', 'late', 'before']);
  assert.strictEqual(list.getEntriesByName('late', 'mark').length, 1);
  observer.disconnect();
  finish('buffered');
});
buffered.observe({ type: 'mark', buffered: true });
performance.mark('late');

// An unbuffered observer of several types sees only what comes after;
// 'function' entries come from timerify, with the histogram filled too.
performance.mark('before');
const histogram = createHistogram();
const seen = [];
const multi = new PerformanceObserver((list, observer) => {
  for (const e of list.getEntries()) seen.push(`${e.entryType}:${e.name}`);
  if (seen.length >= 2) {
    observer.disconnect();
    assert.deepStrictEqual(seen.sort(), ['function:add', 'measure:after']);
    assert.strictEqual(histogram.count, 1);
    finish('multi');
  }
});
multi.observe({ entryTypes: ['measure', 'function'] });
assert.throws(() => multi.observe({ type: 'mark' }), { name: 'InvalidModificationError' });
function add(x, y) { return x + y; }
const timed = performance.timerify(add, { histogram });
assert.strictEqual(performance.timerify(add), timed);
assert.strictEqual(timed.name, 'timerified add');
assert.strictEqual(timed(2, 3), 5);
performance.measure('after');

// Utilization and loop delay need the loop running for a while.
setTimeout(() => {
  const elu = performance.eventLoopUtilization();
  assert.ok(elu.idle >= 0 && elu.active > 0 && elu.utilization > 0 && elu.utilization <= 1, JSON.stringify(elu));
  const delta = performance.eventLoopUtilization(performance.eventLoopUtilization(), elu);
  assert.ok(delta.active >= 0);
  const eld = monitorEventLoopDelay({ resolution: 5 });
  assert.strictEqual(eld.enable(), true);
  assert.strictEqual(eld.enable(), false);
  const keep = setInterval(() => {
    if (eld.count < 3) return;
    clearInterval(keep);
    assert.strictEqual(eld.disable(), true);
    assert.ok(eld.min >= 1e6, `min ${eld.min}`);
    finish('eld');
  }, 5);
}, 20);
assert.throws(() => monitorEventLoopDelay({ resolution: 0 }), { code: 'ERR_OUT_OF_RANGE' });
