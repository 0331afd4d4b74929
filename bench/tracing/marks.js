'use strict';

// N performance.mark calls (default 1,000,000), timed from inside. Run it
// with and without --trace-event-categories vorn.perf.usertiming to see
// what recording the marks costs; bench/tools/paired.py times both as
// whole processes, trace file writing included.
// Usage: vorn [--trace-event-categories vorn.perf.usertiming] marks.js [N]

const { performance } = require('perf_hooks');

const count = Number(process.argv[2] || 1e6);
const start = process.hrtime.bigint();
for (let i = 0; i < count; i++) {
  performance.mark('m');
  // The timeline buffer is not what is measured: keep it small.
  if (i % 1000 === 999) performance.clearMarks();
}
const ms = Number(process.hrtime.bigint() - start) / 1e6;
console.log(`${count} marks: ${ms.toFixed(0)} ms`);
