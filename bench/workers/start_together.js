'use strict';

// Starts N workers at once (default 100); each answers one message from this
// thread and ends. The peer is start_processes.py: N whole processes started
// together, each answering one line. With VERBOSE set it prints how long
// this thread spent inside `new Worker()` and when the 'online' events came.
// vorn bench/workers/start_together.js [workers]

const { Worker } = require('worker_threads');

const count = +(process.argv[2] ?? 100);
const start = process.hrtime.bigint();
const since = (t) => Number(process.hrtime.bigint() - t) / 1e6;
const source = `
  const { parentPort } = require('worker_threads');
  parentPort.once('message', (n) => {
    parentPort.postMessage(n + 1);
    parentPort.close();
  });`;
const online = [];
let inConstructor = 0;
let answered = 0;
let exited = 0;
for (let i = 0; i < count; i++) {
  const t = process.hrtime.bigint();
  const worker = new Worker(source, { eval: true });
  inConstructor += since(t);
  worker.once('online', () => online.push(since(start)));
  worker.once('message', (n) => {
    if (n === i + 1) answered++;
  });
  worker.once('exit', () => {
    if (++exited < count) return;
    if (answered !== count) process.exit(1);
    if (process.env.VERBOSE) {
      console.log(`${count} workers: ${since(start).toFixed(0)} ms, ` +
                  `${inConstructor.toFixed(0)} ms in new Worker(), online ` +
                  `first ${online[0].toFixed(0)} median ` +
                  `${online[count >> 1].toFixed(0)} last ` +
                  `${online[count - 1].toFixed(0)} ms`);
    }
  });
  worker.postMessage(i);
}
