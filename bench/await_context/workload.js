'use strict';

// One measurement, printed as JSON; run.js starts one process per
// measurement. Usage: vorn workload.js NAME [ARG...]
//   await MS STORE         awaits of settled values in a loop, per CPU second
//   await-try MS STORE     the same awaits inside a try block
//   pending MS STORE       awaits of promises another async function
//                          settles later, per second
//   run-await MS STORE     `await als.run(i, async () => { await null; })`
//                          in a loop, per CPU second
//   bundle FILE            CPU milliseconds to require FILE
//   tree FILE              CPU milliseconds to import FILE (and what it imports)
//   parse FILE             CPU milliseconds of one pass of the runtime's native
//                          parser (the type stripper) over FILE's text
// STORE is 1 to enter an AsyncLocalStorage store first, 0 for none.

const [name, arg, store] = process.argv.slice(2);

// CPU milliseconds of this process: on a shared, loaded machine they move
// far less than wall time.
const cpu = () => {
  const { user, system } = process.cpuUsage();
  return (user + system) / 1000;
};

if (store === '1') {
  const { AsyncLocalStorage } = require('async_hooks');
  new AsyncLocalStorage().enterWith({ request: 1 });
}

// With AWAIT_ROUNDS=N set, a loop runs N rounds of 1,000 instead (for
// counting instructions under callgrind).
function limit(budget) {
  let rounds = Number(process.env.AWAIT_ROUNDS);
  if (rounds > 0) return () => rounds-- > 0;
  const end = cpu() + budget;
  return () => cpu() < end;
}

async function awaits(budget) {
  let count = 0;
  const more = limit(budget);
  while (more()) {
    for (let i = 0; i < 1000; i++) count += await i >= 0 ? 1 : 0;
  }
  return count;
}

async function awaitsInTry(budget) {
  let count = 0;
  const more = limit(budget);
  while (more()) {
    for (let i = 0; i < 1000; i++) {
      try { count += await i >= 0 ? 1 : 0; } catch { count = -1; }
    }
  }
  return count;
}

async function pending(budget) {
  // Two async functions taking turns: each awaits a promise the other
  // settles later.
  let count = 0;
  const more = limit(budget);
  let wake = null;
  const next = () => new Promise((resolve) => { wake = resolve; });
  while (more()) {
    for (let i = 0; i < 1000; i++) {
      const p = next();
      const w = wake;
      queueMicrotask(() => w(i));
      count += (await p) >= 0 ? 1 : 0;
    }
  }
  return count;
}

async function runAwait(budget) {
  // A new store for each await, as a server that runs each request in one.
  const { AsyncLocalStorage } = require('async_hooks');
  const als = new AsyncLocalStorage();
  let count = 0;
  const more = limit(budget);
  while (more()) {
    for (let i = 0; i < 1000; i++) count += await als.run(i, async () => { await null; return 1; });
  }
  return count;
}

const rates = { await: awaits, 'await-try': awaitsInTry, pending, 'run-await': runAwait };

async function main() {
  if (name in rates) {
    const budget = Number(arg);
    await rates[name](100);  // warm up
    const start = cpu();
    const count = await rates[name](budget);
    return Math.round(count / ((cpu() - start) / 1000));
  }
  const start = cpu();
  if (name === 'bundle') require(arg);
  else if (name === 'tree') await import(require('url').pathToFileURL(arg).href);
  else if (name === 'parse') {
    const text = require('fs').readFileSync(arg, 'utf8');
    const { transformSync } = require('internal/deps/sabrel/dist/index');
    const t0 = cpu();
    transformSync(text, { mode: 'strip-only' });
    return cpu() - t0;
  }
  return cpu() - start;
}

main().then((value) => console.log(JSON.stringify(value)));
