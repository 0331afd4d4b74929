'use strict';

// Promise reactions per second with no AsyncLocalStorage in use and with
// one in use (then .then binds its handlers to the caller's context), each
// in a process of its own.
// Usage: vorn bench/perf/promise_reactions.js [milliseconds per case]

const { execFileSync } = require('child_process');
const { thenChains, awaits, report } = require('./promise_work');
const budget = Number(process.argv[2] || 1000);
const mode = process.argv[3];

async function measure() {
  if (mode === 'with-store') {
    const { AsyncLocalStorage } = require('async_hooks');
    new AsyncLocalStorage().enterWith({ request: 1 });
  }
  await report(budget, { then: thenChains, await: awaits });
}

if (mode) {
  measure();
} else {
  const run = (m) => JSON.parse(execFileSync(process.execPath, [__filename, String(budget), m]));
  const plain = run('plain');
  const withStore = run('with-store');
  for (const name of Object.keys(plain)) {
    console.log(`${name}: ${plain[name].toLocaleString()} per second without a store, ` +
                `${withStore[name].toLocaleString()} with one ` +
                `(${(withStore[name] / plain[name]).toFixed(3)})`);
  }
}
