// The store each case sees after an await, against the store the awaiting
// code had; prints one line per case and "N passed, N failed" at the end.
// Usage: vorn [--expose-internals --require bench/await_context/rewrite.js] bench/await_context/cases.mjs
import { AsyncLocalStorage } from 'async_hooks';
import { Worker } from 'worker_threads';

const als = new AsyncLocalStorage();
const results = [];
const check = (name, got, want) => results.push({ name, got: JSON.stringify(got), want: JSON.stringify(want) });

// A promise settled later by code running with store 'B'.
function later(value, reject = false) {
  let settle;
  const p = new Promise((res, rej) => { settle = reject ? rej : res; });
  setTimeout(() => als.run('B', () => settle(value)), 1);
  return p;
}

// Top-level await, with a store entered in this module.
als.enterWith('T');
await later(1);
check('top-level await', als.getStore(), 'T');
als.enterWith(undefined);

const cases = {
  async 'later settlement'() {
    await later(1);
    return als.getStore();
  },
  async 'rejection caught'() {
    try { await later(new Error('x'), true); } catch { return als.getStore(); }
  },
  async 'rejection caught, finally'() {
    let seen;
    try { await later(new Error('x'), true); } catch {} finally { seen = als.getStore(); }
    return seen;
  },
  async 'rejection uncaught, caller catches'() {
    const inner = async () => { await later(new Error('x'), true); };
    try { await inner(); } catch { return als.getStore(); }
  },
  async 'nested awaits'() {
    const inner = async () => { await later(1); return als.getStore(); };
    const a = await inner();
    return [a, als.getStore()];
  },
  async 'Promise.all'() {
    await Promise.all([later(1), later(2)]);
    return als.getStore();
  },
  async 'async generator body and for await'() {
    const seen = [];
    async function* gen() {
      await later(1); seen.push(als.getStore());
      yield 1;
      await later(2); seen.push(als.getStore());
      yield 2;
    }
    for await (const v of gen()) seen.push(als.getStore());
    seen.push(als.getStore());
    return seen;
  },
  async 'for await over pending promises'() {
    const seen = [];
    for await (const v of [later(1), later(2)]) seen.push(als.getStore());
    return seen;
  },
  async 'thenable settled later'() {
    const thenable = { then(resolve) { setTimeout(() => als.run('C', () => resolve(1)), 1); } };
    await thenable;
    return als.getStore();
  },
  async 'enterWith before await'() {
    als.enterWith('E');
    await later(1);
    return als.getStore();
  },
  async 'exit'() {
    return als.exit(async () => { await later(1); return als.getStore(); });
  },
  async 'worker'() {
    const code = `
      const { AsyncLocalStorage } = require('async_hooks');
      const { parentPort } = require('worker_threads');
      const als = new AsyncLocalStorage();
      let settle;
      const p = new Promise((r) => { settle = r; });
      setTimeout(() => als.run('B', () => settle()), 1);
      als.run('W', async () => { await p; parentPort.postMessage(als.getStore()); });`;
    const { writeFileSync } = await import('fs');
    const { tmpdir } = await import('os');
    const file = `${tmpdir()}/await-context-worker-${process.pid}.js`;
    writeFileSync(file, code);
    const worker = new Worker(file);
    const got = await new Promise((res) => worker.once('message', res));
    await worker.terminate();
    return got;
  },
};
const wants = {
  'nested awaits': ['A', 'A'],
  'async generator body and for await': ['A', 'A', 'A', 'A', 'A'],
  'for await over pending promises': ['A', 'A'],
  'enterWith before await': 'E',
  'exit': undefined,
  'worker': 'W',
};

for (const [name, fn] of Object.entries(cases)) {
  const got = await als.run('A', fn);
  check(name, got, name in wants ? wants[name] : 'A');
}

let passed = 0;
for (const { name, got, want } of results) {
  const ok = got === want;
  if (ok) passed++;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}: ${got}${ok ? '' : ` (want ${want})`}`);
}
console.log(`${passed} passed, ${results.length - passed} failed`);
