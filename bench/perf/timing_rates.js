'use strict';

// Calls per second of performance.now() and AsyncLocalStorage.run, with
// Date.now() and a plain function call as same-run baselines.
// Usage: vorn bench/perf/timing_rates.js [milliseconds per case]

const { AsyncLocalStorage } = require('async_hooks');
const { performance } = require('perf_hooks');

const budget = Number(process.argv[2] || 500);
const als = new AsyncLocalStorage();
const noop = () => 0;

function rate(fn) {
  let calls = 0;
  const end = Date.now() + budget;
  while (Date.now() < end) {
    for (let i = 0; i < 1000; i++) fn();
    calls += 1000;
  }
  return Math.round(calls / (budget / 1000));
}

const cases = {
  'performance.now': () => performance.now(),
  'Date.now': () => Date.now(),
  'AsyncLocalStorage.run': () => als.run(1, noop),
  'plain call': () => noop(),
};
for (const [name, fn] of Object.entries(cases)) {
  console.log(`${name}: ${rate(fn).toLocaleString()} per second`);
}
