'use strict';

// Promise work per second with no async hook, with a hook that has only
// before/after callbacks (reaction jobs are reported by the job queue), and
// with a hook that also has init and promiseResolve (promises made and
// settled are reported by a Debugger attached for it), each in a process
// of its own; and after such a hook was disabled again.
// Usage: vorn bench/perf/promise_hooks.js [milliseconds per case]

const { execFileSync } = require('child_process');
const budget = Number(process.argv[2] || 1000);
const mode = process.argv[3];

async function measure() {
  if (mode !== 'none') {
    const { createHook } = require('async_hooks');
    let n = 0;
    const callbacks = { before() { n++; }, after() { n++; } };
    if (mode === 'all' || mode === 'disabled') {
      callbacks.init = () => { n++; };
      callbacks.promiseResolve = () => { n++; };
    }
    const hook = createHook(callbacks).enable();
    if (mode === 'disabled') hook.disable();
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
  // Promises made and resolved, no reaction.
  count = 0;
  end = Date.now() + budget;
  while (Date.now() < end) {
    for (let i = 0; i < 1000; i++) new Promise((resolve) => resolve(i));
    count += 1000;
  }
  results.new = count;
  for (const name of Object.keys(results)) {
    results[name] = Math.round(results[name] / (budget / 1000));
  }
  console.log(JSON.stringify(results));
}

if (mode) {
  measure();
} else {
  const run = (m) => JSON.parse(execFileSync(process.execPath, [__filename, String(budget), m]));
  const none = run('none');
  const modes = [['before/after', run('jobs')], ['init+resolve', run('all')],
                 ['disabled again', run('disabled')]];
  for (const name of Object.keys(none)) {
    const parts = modes.map(([label, r]) =>
      `${label} ${r[name].toLocaleString()} (${(r[name] / none[name]).toFixed(3)})`);
    console.log(`${name}: ${none[name].toLocaleString()} per second without a hook; ${parts.join('; ')}`);
  }
}
