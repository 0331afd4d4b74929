// args: --expose-gc
'use strict';

// Unsafe buffers (and stream chunks) take memory nobody cleared. Once such
// memory is dropped and reused, every allocation that promises zeroed bytes
// must still give zeros: Buffer.alloc, typed arrays, ArrayBuffers, and the
// zero-filled forms of each size class (inline, pooled, engine-owned,
// large).

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');

const sizes = [1, 100, 4095, 4096, 8192, 65536, 65537, 1 << 20];

const zeroed = [
  ['Buffer.alloc', (n) => Buffer.alloc(n)],
  ['Buffer.alloc(n, 0)', (n) => Buffer.alloc(n, 0)],
  ['new Uint8Array', (n) => new Uint8Array(n)],
  ['new Float64Array', (n) => new Uint8Array(new Float64Array(Math.ceil(n / 8)).buffer)],
  ['new ArrayBuffer', (n) => new Uint8Array(new ArrayBuffer(n))],
  ['new SharedArrayBuffer', (n) => new Uint8Array(new SharedArrayBuffer(n))],
  ['Buffer.concat total past the parts', (n) => Buffer.concat([Buffer.from([0])], n + 1)],
];

function dirty(rounds) {
  const keep = [];
  for (let r = 0; r < rounds; r++) {
    for (const n of sizes) {
      for (const make of [Buffer.allocUnsafe, Buffer.allocUnsafeSlow]) {
        const b = make(n);
        b.fill(0xa5);
        keep.push(b);
      }
    }
  }
  return keep.length;
}

function checkZeroed(when) {
  for (const n of sizes) {
    for (const [name, make] of zeroed) {
      const got = make(n);
      const nonZero = got.findIndex((x) => x !== 0);
      assert.strictEqual(nonZero, -1, `${name}(${n}) ${when}: byte ${nonZero} is not zero`);
    }
  }
}

// Memory filled with a pattern and freed, then allocated again by every
// zeroed form, many times over so that freed blocks are reused.
for (let i = 0; i < 20; i++) {
  dirty(4);
  globalThis.gc();
  checkZeroed(`after round ${i}`);
}

// Stream chunks are unsafe memory too: after a stream of a patterned file,
// the memory its chunks held comes back zeroed.
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-zeroed-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
const file = path.join(dir, 'pattern');
fs.writeFileSync(file, Buffer.alloc(4 << 20, 0x5a));
let seen = 0;
fs.createReadStream(file)
  .on('data', (chunk) => {
    assert.strictEqual(chunk.indexOf(0), -1, 'a chunk holds only file bytes');
    seen += chunk.length;
  })
  .on('end', () => {
    assert.strictEqual(seen, 4 << 20);
    globalThis.gc();
    checkZeroed('after a stream');
  });
