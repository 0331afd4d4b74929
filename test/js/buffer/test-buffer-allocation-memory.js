'use strict';

// Buffers dropped in an allocation loop are collected soon enough that the
// process stays far below what the loop made in total, whichever way the
// bytes come to be: script-made, pooled, or made by native code.

const assert = require('assert');

const MiB = 1 << 20;
const made = 1024 * MiB;   // per case
const bound = 480 * MiB;   // growth allowed over the start, generous

const text = 'x'.repeat(16 * 1024 - 1) + '\u00e9';
const encoder = new TextEncoder();
// [name, bytes per call, make one]
const cases = [
  ['allocUnsafeSlow', 64 * 1024, () => Buffer.allocUnsafeSlow(64 * 1024)],
  ['allocUnsafe', 8 * 1024, () => Buffer.allocUnsafe(8 * 1024)],
  ['allocUnsafe pooled', 1024, () => Buffer.allocUnsafe(1024)],
  ['alloc', 64 * 1024, () => Buffer.alloc(64 * 1024)],
  ['from string', text.length + 1, () => Buffer.from(text)],
  ['TextEncoder', text.length + 1, () => encoder.encode(text)],
  ['toString', 2 * text.length, () => Buffer.from(text, 'latin1').toString('hex')],
];

const start = process.memoryUsage();
for (const [name, size, make] of cases) {
  let peakRss = 0;
  let peakBuffers = 0;
  let sink;
  const calls = Math.ceil(made / size);
  for (let i = 0; i < calls; i++) {
    sink = make();
    if ((i & 255) === 0) {
      const now = process.memoryUsage();
      peakRss = Math.max(peakRss, now.rss);
      peakBuffers = Math.max(peakBuffers, now.arrayBuffers);
    }
  }
  assert.ok(sink.length > 0);
  const grew = peakRss - start.rss;
  assert.ok(grew < bound,
            `${name}: resident memory grew by ${(grew / MiB).toFixed(0)} MiB`);
  assert.ok(peakBuffers - start.arrayBuffers < bound,
            `${name}: array buffer memory reached ${(peakBuffers / MiB).toFixed(0)} MiB`);
}
console.log('ok');
