'use strict';

// Web Locks across threads: a lock held here blocks a worker's request
// until released; a shared lock is held by several threads at once; a
// steal from a worker rejects the holder here; a worker that ends while
// holding a lock releases it and wakes whoever waits; query() reports
// only the asking thread's own locks.

const assert = require('assert');
const { Worker } = require('worker_threads');

const { locks } = navigator;
const once = (emitter, event) => new Promise((resolve) => emitter.once(event, resolve));
const tick = () => new Promise((resolve) => setTimeout(resolve, 20));

// A worker's 'exit' may come before its last message is read: listen for
// it from the start.
function worker(code) {
  const w = new Worker(`
    const { parentPort } = require('worker_threads');
    const { locks } = navigator;
    ${code}`, { eval: true });
  w.exited = once(w, 'exit');
  return w;
}

async function main() {
  // Exclusive across threads.
  {
    let release;
    const held = locks.request('x', () => new Promise((r) => { release = r; }));
    const w = worker(`
      parentPort.postMessage('asking');
      locks.request('x', async () => { parentPort.postMessage('granted'); });`);
    const messages = [];
    let asked;
    const asking = new Promise((resolve) => { asked = resolve; });
    const granted = new Promise((resolve) => w.on('message', (m) => {
      messages.push(m);
      if (m === 'asking') asked();
      if (m === 'granted') resolve();
    }));
    await asking;
    await tick();
    assert.deepStrictEqual(messages, ['asking']);
    assert.deepStrictEqual((await locks.query()).pending, []);
    release();
    await held;
    await granted;
    await w.exited;
    assert.deepStrictEqual(messages, ['asking', 'granted']);
  }

  // Shared across threads, and ifAvailable seeing another thread's lock.
  {
    let release;
    const held = locks.request('sh', { mode: 'shared' }, () => new Promise((r) => { release = r; }));
    const w = worker(`
      (async () => {
        const shared = await locks.request('sh', { mode: 'shared' }, (l) => l.mode);
        const exclusive = await locks.request('sh', { ifAvailable: true }, (l) => l);
        parentPort.postMessage([shared, exclusive]);
      })();`);
    assert.deepStrictEqual(await once(w, 'message'), ['shared', null]);
    await w.exited;
    release();
    await held;
  }

  // A worker steals a lock held here.
  {
    const held = assert.rejects(
      locks.request('steal-me', () => new Promise(() => {})), { name: 'AbortError' });
    await tick();
    const w = worker(`
      locks.request('steal-me', { steal: true }, () => parentPort.postMessage('stole'));`);
    assert.strictEqual(await once(w, 'message'), 'stole');
    await held;
    await w.exited;
    // The name is free again here.
    assert.strictEqual(await locks.request('steal-me', { ifAvailable: true }, (l) => !!l), true);
  }

  // A worker ending while it holds a lock releases it; the waiter here
  // is woken.
  {
    const w = worker(`
      locks.request('orphan', () => {
        parentPort.postMessage('holding');
        return new Promise(() => {});
      });`);
    assert.strictEqual(await once(w, 'message'), 'holding');
    const waiting = locks.request('orphan', (l) => `got ${l.name}`);
    await tick();
    await w.terminate();
    assert.strictEqual(await waiting, 'got orphan');
  }

  // Many workers take turns on one exclusive lock around a shared counter
  // that is not updated atomically: no increment is lost.
  {
    const shared = new SharedArrayBuffer(4);
    const workers = [];
    for (let i = 0; i < 4; i++) {
      workers.push(new Worker(`
        const { workerData } = require('worker_threads');
        const cell = new Int32Array(workerData);
        (async () => {
          for (let i = 0; i < 50; i++) {
            await navigator.locks.request('counter', async () => {
              const v = cell[0];
              await new Promise((r) => setImmediate(r));
              cell[0] = v + 1;
            });
          }
        })();`, { eval: true, workerData: shared }));
    }
    await Promise.all(workers.map((w) => once(w, 'exit')));
    assert.strictEqual(new Int32Array(shared)[0], 200);
  }
}

main().then(() => console.log('ok'));
