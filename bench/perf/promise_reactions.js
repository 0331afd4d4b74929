'use strict';

// Promise reactions per second with no AsyncLocalStorage in use and with
// one in use (then .then binds its handlers to the caller's context), each
// in a process of its own.
// Usage: vorn bench/perf/promise_reactions.js [milliseconds per case]

const { execFileSync } = require('child_process');
const budget = Number(process.argv[2] || 1000);
const mode = process.argv[3];

async function measure() {
  if (mode === 'with-store') {
    const { AsyncLocalStorage } = require('async_hooks');
    new AsyncLocalStorage().enterWith({ request: 1 });
  }
  const results = {};
  // A chain of .then calls on settled promises.
  let count = 0;
  let end = Date.now() + budget;
  while (Date.now() < end) {
    let p = Promise.resolve(0);
    for (let i = 0; i < 1000; i++) p = p.then((v) => v + 1);
    count += await p;
  }
  results.then = count;
  // Awaits in an async function.
  count = 0;
  end = Date.now() + budget;
  while (Date.now() < end) {
    for (let i = 0; i < 1000; i++) count += await i >= 0 ? 1 : 0;
  }
  results.await = count;
  for (const name of Object.keys(results)) {
    results[name] = Math.round(results[name] / (budget / 1000));
  }
  console.log(JSON.stringify(results));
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
