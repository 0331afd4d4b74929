'use strict';

// A worker that runs out of heap ends with ERR_WORKER_OUT_OF_MEMORY and
// exit code 1; this thread and other workers carry on.

const assert = require('assert');
const { Worker } = require('worker_threads');

const once = (emitter, event) => new Promise((resolve) => emitter.once(event, resolve));

// Small objects fill the collected heap; large arrays keep their elements
// outside it, and count all the same.
const hogs = [
  "for (;;) keep.push({ a: [1, 2, 3], s: 'x'.repeat(64) + keep.length });",
  'for (;;) keep.push(new Array(1 << 20).fill(1.5));',
  'for (;;) { const a = []; for (let i = 0; i < 1e6; i++) a.push(i + 0.5); keep.push(a); }',
];

async function main() {
  for (const hog of hogs) {
    const worker = new Worker(`const keep = []; ${hog}`,
                              { eval: true, resourceLimits: { maxOldGenerationSizeMb: 32 } });
    const errors = [];
    worker.on('error', (e) => errors.push(e));
    assert.strictEqual(await once(worker, 'exit'), 1, hog);
    // The engine's own "out of memory" exception may reach the parent first;
    // the worker's end is reported last.
    const last = errors[errors.length - 1];
    assert.strictEqual(last.code, 'ERR_WORKER_OUT_OF_MEMORY', hog);
    assert.match(last.message, /JS heap out of memory/);
  }

  // Still able to start another worker and allocate here.
  const next = new Worker('require("worker_threads").parentPort.postMessage([1].concat(new Array(1e5).fill(2)).length)',
                          { eval: true });
  const exited = once(next, 'exit');
  assert.strictEqual(await once(next, 'message'), 100001);
  await exited;
}

main().then(() => console.log('ok'));
