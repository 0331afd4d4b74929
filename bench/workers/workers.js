'use strict';

// Worker thread costs: starting and ending 100 workers (one after the
// other, then all at once), the time to a worker's first message, and
// small-message round trips between two threads.
// vorn bench/workers/workers.js [workers] [round-trips]

const { Worker } = require('worker_threads');

const count = +(process.argv[2] ?? 100);
const roundTrips = +(process.argv[3] ?? 100000);
const once = (emitter, event) => new Promise((resolve) => emitter.once(event, resolve));
const ms = (start) => Number(process.hrtime.bigint() - start) / 1e6;

async function sequential() {
  const start = process.hrtime.bigint();
  let online = 0;
  for (let i = 0; i < count; i++) {
    const t = process.hrtime.bigint();
    const w = new Worker('require("worker_threads").parentPort.postMessage(0)', { eval: true });
    const exited = once(w, 'exit');
    await once(w, 'message');
    online += ms(t);
    await exited;
  }
  return { total: ms(start), firstMessage: online / count };
}

async function concurrent() {
  const start = process.hrtime.bigint();
  const workers = [];
  for (let i = 0; i < count; i++) workers.push(new Worker('0', { eval: true }));
  await Promise.all(workers.map((w) => once(w, 'exit')));
  return ms(start);
}

async function pingPong() {
  const w = new Worker(`
    const { parentPort } = require('worker_threads');
    parentPort.on('message', (n) => {
      if (n < 0) return parentPort.close();
      parentPort.postMessage(n + 1);
    });`, { eval: true });
  const exited = once(w, 'exit');
  await new Promise((resolve) => {
    const start = process.hrtime.bigint();
    let received = 0;
    w.on('message', (n) => {
      if (++received === roundTrips) {
        const elapsed = ms(start);
        console.log(`round trips: ${roundTrips} in ${elapsed.toFixed(0)} ms, ` +
                    `${Math.round(roundTrips / elapsed * 1000)} per second`);
        w.postMessage(-1);
        resolve();
        return;
      }
      w.postMessage(n);
    });
    w.postMessage(0);
  });
  await exited;
}

(async () => {
  const seq = await sequential();
  console.log(`${count} workers one after the other: ${seq.total.toFixed(0)} ms ` +
              `(${(seq.total / count).toFixed(2)} ms each; first message after ` +
              `${seq.firstMessage.toFixed(2)} ms)`);
  const all = await concurrent();
  console.log(`${count} workers at once: ${all.toFixed(0)} ms`);
  await pingPong();
})();
