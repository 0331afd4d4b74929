'use strict';

// Promise work per second with no async hook, with a hook that has only
// before/after callbacks (reaction jobs are reported by the job queue), and
// with a hook that also has init and promiseResolve (promises made and
// settled are reported by a Debugger attached for it), each in a process
// of its own; and after such a hook was disabled again.
// Usage: vorn bench/perf/promise_hooks.js [milliseconds per case]

const { execFileSync } = require('child_process');
const { thenChains, awaits, newPromises, report } = require('./promise_work');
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
  await report(budget, { then: thenChains, await: awaits, new: newPromises });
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
