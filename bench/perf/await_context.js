'use strict';

// Promise workloads and a plain allocation loop, each in a process of its
// own, with no AsyncLocalStorage in use and with a store entered, once with
// the environment as it is and once more for each NAME=value given (to
// compare a build's switches in the same run). Rates are per second; the
// ratios are to the same workload and mode in the first column.
// Usage: vorn bench/perf/await_context.js [ms per case] [NAME=value...]

const { execFileSync } = require('child_process');
const { thenChains, awaits, report } = require('./promise_work');
const budget = Number(process.argv[2] || 1000);

async function pendingAwaits(budget) {
  // Two async functions taking turns: each awaits a promise the other
  // settles later.
  let count = 0;
  const end = Date.now() + budget;
  let wake = null;
  const next = () => new Promise((resolve) => { wake = resolve; });
  async function side() {
    for (;;) {
      const turn = next();
      const resume = wake;
      await null;
      if (Date.now() >= end) return;
      for (let i = 0; i < 1000; i++) {
        const p = next();
        const w = wake;
        queueMicrotask(() => w(i));
        count += (await p) >= 0 ? 1 : 0;
      }
      resume();
      await turn;
    }
  }
  await side();
  return count;
}

function allocations(budget) {
  // Small objects made and dropped: no promise at all.
  let count = 0;
  const end = Date.now() + budget;
  let keep;
  while (Date.now() < end) {
    for (let i = 0; i < 100000; i++) keep = { a: i, b: keep === undefined ? 0 : 1 };
    count += 100000;
  }
  return count;
}

const workloads = { then: thenChains, await: awaits, 'pending await': pendingAwaits,
                    allocation: allocations };

const [mode, workload] = [process.argv[3], process.argv[4]];
if (mode === 'plain' || mode === 'with-store') {
  if (mode === 'with-store') {
    const { AsyncLocalStorage } = require('async_hooks');
    new AsyncLocalStorage().enterWith({ request: 1 });
  }
  report(budget, { [workload]: workloads[workload] });
} else {
  const settings = [null, ...process.argv.slice(3)];
  const run = (setting, mode, workload) => {
    const env = { ...process.env };
    if (setting !== null) {
      const at = setting.indexOf('=');
      env[setting.slice(0, at)] = setting.slice(at + 1);
    }
    const args = [__filename, String(budget), mode, workload];
    return JSON.parse(execFileSync(process.execPath, args, { env }))[workload];
  };
  for (const workload of Object.keys(workloads)) {
    for (const mode of ['plain', 'with-store']) {
      const rates = settings.map((setting) => run(setting, mode, workload));
      const cells = rates.map((rate, i) =>
        `${settings[i] ?? 'as is'}: ${rate.toLocaleString()}` +
        (i ? ` (${(rate / rates[0]).toFixed(3)})` : ''));
      console.log(`${workload}, ${mode}: ${cells.join(', ')}`);
    }
  }
}
