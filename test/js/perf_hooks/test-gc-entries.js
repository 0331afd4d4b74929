'use strict';
// args: --expose-gc

// Garbage collections reach 'gc' observers as entries with the kind of
// collection and the callback flags, one entry per collection: full ones
// as major, nursery ones as minor.
const assert = require('assert');
const { PerformanceObserver, constants } = require('perf_hooks');

// Pending entries never keep the loop alive: this timer does, until done.
let waits = 0;
const keepAlive = setInterval(() => {
  assert.ok(++waits < 500, 'no gc entries arrived');
}, 20);

let seen = 0;
let minor = 0;
const observer = new PerformanceObserver((list, self) => {
  const entries = list.getEntries();
  assert.ok(entries.length >= 1);
  let major = 0;
  for (const entry of entries) {
    assert.strictEqual(entry.name, 'gc');
    assert.strictEqual(entry.entryType, 'gc');
    assert.ok(entry.startTime > 0);
    assert.ok(entry.duration >= 0 && entry.duration < 60e3);
    assert.deepStrictEqual(Object.keys(entry.detail), ['kind', 'flags']);
    assert.ok('detail' in entry.toJSON());
    if (entry.detail.kind === constants.VORN_PERFORMANCE_GC_MINOR) {
      minor++;
      continue;
    }
    assert.strictEqual(entry.detail.kind, constants.VORN_PERFORMANCE_GC_MAJOR);
    // A collection asked for by the script is a forced one.
    assert.strictEqual(entry.detail.flags & constants.VORN_PERFORMANCE_GC_FLAGS_FORCED,
                       constants.VORN_PERFORMANCE_GC_FLAGS_FORCED);
    major++;
  }
  if (major === 0) return;
  seen += major;
  if (seen === 1) {
    // Short-lived objects: nursery collections, reported as minor ones.
    let last;
    for (let i = 0; i < 1e6; i++) last = { i, text: `item ${i}` };
    assert.ok(last);
    // Observing again after a disconnect installs tracking afresh.
    self.disconnect();
    self.observe({ entryTypes: ['gc'] });
    globalThis.gc();
    return;
  }
  self.disconnect();
  assert.ok(minor > 0, 'no minor gc entries');
  // Without observers nothing is reported; the process still exits.
  globalThis.gc();
  clearInterval(keepAlive);
  console.log('ok');
});
observer.observe({ type: 'gc' });
globalThis.gc();
