// args: --expose-gc
'use strict';

// process.memoryUsage() counts the contents of array buffers in
// arrayBuffers and external, however the buffer was made, gives them back
// once the buffers are collected, and each worker counts its own.

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { Worker } = require('worker_threads');

const MiB = 1 << 20;
const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-mem-')), 'f');
fs.writeFileSync(file, Buffer.alloc(3 * MiB, 1));

function settled() {
  gc();
  return process.memoryUsage();
}

// [what, bytes it holds at least, make it]
const cases = [
  ['Buffer.alloc', 8 * MiB, () => Buffer.alloc(8 * MiB)],
  ['Buffer.allocUnsafeSlow', 6 * MiB, () => Buffer.allocUnsafeSlow(6 * MiB)],
  ['new ArrayBuffer', 4 * MiB, () => new ArrayBuffer(4 * MiB)],
  ['new Float64Array', 2 * MiB, () => new Float64Array(2 * MiB / 8)],
  ['new DataView', 2 * MiB, () => new DataView(new ArrayBuffer(2 * MiB))],
  ['new SharedArrayBuffer', 2 * MiB, () => new SharedArrayBuffer(2 * MiB)],
  ['Buffer.from(string)', 5 * MiB, () => Buffer.from('x'.repeat(5 * MiB))],
  ['fs.readFileSync', 3 * MiB, () => fs.readFileSync(file)],
  ['structuredClone', 4 * MiB, () => structuredClone(new ArrayBuffer(4 * MiB))],
  ['many small', 4 * MiB, () => Array.from({ length: 1024 }, () => new ArrayBuffer(4096))],
];

for (const [what, bytes, make] of cases) {
  const before = settled();
  let kept = make();
  const held = settled();
  const grew = held.arrayBuffers - before.arrayBuffers;
  assert.ok(grew >= bytes,
            `${what}: arrayBuffers grew by ${grew}, expected at least ${bytes}`);
  assert.ok(held.external - before.external >= bytes,
            `${what}: external grew by ${held.external - before.external}`);
  assert.ok(held.external >= held.arrayBuffers, `${what}: external < arrayBuffers`);
  kept = null;
  const released = settled();
  assert.ok(held.arrayBuffers - released.arrayBuffers >= bytes / 2,
            `${what}: arrayBuffers went from ${held.arrayBuffers} to ` +
            `${released.arrayBuffers} after release`);
  assert.strictEqual(kept, null);
}

fs.rmSync(path.dirname(file), { recursive: true });

// A worker's buffers are its own: it sees them, the main thread does not.
const mainBefore = settled().arrayBuffers;
const worker = new Worker(`
  const { parentPort } = require('worker_threads');
  gc();
  const before = process.memoryUsage().arrayBuffers;
  globalThis.kept = new ArrayBuffer(${16 * MiB});
  gc();
  parentPort.postMessage([before, process.memoryUsage().arrayBuffers]);
  parentPort.once('message', () => process.exit(0));
`, { eval: true });
worker.once('message', ([before, after]) => {
  assert.ok(after - before >= 16 * MiB, `worker grew by ${after - before}`);
  const mainNow = settled().arrayBuffers;
  assert.ok(mainNow - mainBefore < 16 * MiB,
            `main thread grew by ${mainNow - mainBefore} from the worker's buffer`);
  worker.postMessage('done');
});
worker.once('exit', (code) => {
  assert.strictEqual(code, 0);
  console.log('ok');
});
