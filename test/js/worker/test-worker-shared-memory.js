'use strict';

// Shared memory across threads: four workers add to one counter with
// Atomics.add, a SharedArrayBuffer sent later is the same memory, and
// Atomics.wait blocks in workers and on the main thread alike.

const assert = require('assert');
const { Worker } = require('worker_threads');

const once = (emitter, event) => new Promise((resolve) => emitter.once(event, resolve));

async function main() {
  // Four workers, each adding 1 a hundred thousand times.
  {
    const shared = new SharedArrayBuffer(8);
    const counter = new Int32Array(shared);
    const perWorker = 100000;
    const workers = [];
    for (let i = 0; i < 4; i++) {
      workers.push(new Worker(`
        const { workerData: { shared, n } } = require('worker_threads');
        const counter = new Int32Array(shared);
        for (let i = 0; i < n; i++) Atomics.add(counter, 0, 1);
        Atomics.add(counter, 1, 1);`,
      { eval: true, workerData: { shared, n: perWorker } }));
    }
    const codes = await Promise.all(workers.map((w) => once(w, 'exit')));
    assert.deepStrictEqual(codes, [0, 0, 0, 0]);
    assert.strictEqual(Atomics.load(counter, 0), 4 * perWorker);
    assert.strictEqual(Atomics.load(counter, 1), 4);
  }

  // A buffer posted to a running worker is shared both ways, and the worker
  // can sleep in Atomics.wait until this thread notifies it.
  {
    const worker = new Worker(`
      const { parentPort } = require('worker_threads');
      parentPort.once('message', (shared) => {
        const cells = new Int32Array(shared);
        cells[1] = 7;
        Atomics.store(cells, 0, 1);
        Atomics.notify(cells, 0);
        const outcome = Atomics.wait(cells, 2, 0, 120000);
        parentPort.postMessage([outcome, cells[3]]);
      });`, { eval: true });
    const exited = once(worker, 'exit');
    const shared = new SharedArrayBuffer(16);
    const cells = new Int32Array(shared);
    worker.postMessage(shared);
    while (Atomics.load(cells, 0) === 0) await new Promise((r) => setTimeout(r, 1));
    assert.strictEqual(cells[1], 7);
    cells[3] = 99;
    // Wake the worker once it sleeps.
    let woken = 0;
    while (woken === 0) {
      woken = Atomics.notify(cells, 2);
      if (woken === 0) await new Promise((r) => setTimeout(r, 1));
    }
    assert.deepStrictEqual(await once(worker, 'message'), ['ok', 99]);
    await exited;
  }

  // The main thread may block too: a value that differs does not wait, a
  // timeout ends the wait, and a worker's notify wakes it.
  {
    const cells = new Int32Array(new SharedArrayBuffer(8));
    assert.strictEqual(Atomics.wait(cells, 0, 1), 'not-equal');
    assert.strictEqual(Atomics.wait(cells, 0, 0, 1), 'timed-out');
    const worker = new Worker(`
      const { workerData: cells } = require('worker_threads');
      // Notify until the main thread is asleep on the cell.
      while (Atomics.notify(cells, 0) === 0) Atomics.wait(cells, 1, 0, 1);`,
    { eval: true, workerData: cells });
    assert.strictEqual(Atomics.wait(cells, 0, 0), 'ok');
    assert.strictEqual(await once(worker, 'exit'), 0);
  }
}

main().then(() => console.log('ok'));
