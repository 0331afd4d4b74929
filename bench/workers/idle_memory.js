'use strict';

// Resident memory per idle worker: starts N workers (default 50) that each
// answer one message and then wait on their port, and prints the growth of
// this process's resident set over the count, after a collection on this
// thread. vorn --expose-gc bench/workers/idle_memory.js [workers]

const { Worker } = require('worker_threads');
const fs = require('fs');

const count = +(process.argv[2] ?? 50);
const rss = () => {
  const status = fs.readFileSync('/proc/self/status', 'latin1');
  return +/VmRSS:\s+(\d+)/.exec(status)[1] * 1024;
};
const source = `
  const { parentPort } = require('worker_threads');
  parentPort.on('message', (n) => parentPort.postMessage(n));`;

globalThis.gc?.();
const before = rss();
const workers = [];
let answered = 0;
for (let i = 0; i < count; i++) {
  const worker = new Worker(source, { eval: true });
  worker.once('message', () => {
    if (++answered < count) return;
    // Let the workers settle into their loops before measuring.
    setTimeout(() => {
      globalThis.gc?.();
      const grown = rss() - before;
      console.log(`${count} idle workers: ${(grown / 2 ** 20).toFixed(1)} MiB, ` +
                  `${(grown / count / 2 ** 20).toFixed(2)} MiB each`);
      for (const w of workers) w.terminate();
    }, 500);
  });
  worker.postMessage(i);
  workers.push(worker);
}
