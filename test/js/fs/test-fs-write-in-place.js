// args: --expose-internals --expose-gc
'use strict';

// Large background writes read the script's buffer in place; small ones,
// views of shared memory and buffers whose bytes live in the object are
// copied first. Whichever way a write goes, the file gets the view's bytes:
// for each kind of view, at sizes on both sides of the threshold, by
// fs.write, fs.writeFile, fs.promises.writeFile and FileHandle.writeFile,
// with the loop thread's at-once write and without it. A buffer detached or
// transferred (by transfer(), structuredClone and a port) or collected while
// its write is under way (fs.write has started it when it returns) still
// has its bytes written, and the script keeps its own buffer: nothing is
// detached for it. A WebAssembly memory that grows, and is then dropped and
// collected, while a write from it is under way still gives its bytes.

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { MessageChannel } = require('worker_threads');
const { internalBinding } = require('internal/test/binding');

const binding = internalBinding('fs');
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-write-in-place-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
const file = path.join(dir, 'out');

function fill(bytes, seed) {
  let x = seed;
  for (let i = 0; i < bytes.length; i++) {
    x = (x * 1103515245 + 12345) >>> 0;
    bytes[i] = x >>> 24;
  }
}

// Each kind makes a view of `size` bytes (with some bytes around it where
// the kind has an offset) and fills it.
const kinds = {
  'Buffer.alloc': (size) => Buffer.alloc(size),
  'Buffer.allocUnsafeSlow': (size) => Buffer.allocUnsafeSlow(size),
  'Uint8Array': (size) => new Uint8Array(size),
  'offset Uint8Array': (size) => new Uint8Array(new ArrayBuffer(size + 24), 16, size),
  'Float64Array': (size) => new Float64Array(new ArrayBuffer(size + 8), 8, size / 8),
  'DataView': (size) => new DataView(new ArrayBuffer(size + 3), 3, size),
  'shared Uint8Array': (size) => new Uint8Array(new SharedArrayBuffer(size)),
  'WebAssembly memory': (size) =>
    new Uint8Array(new WebAssembly.Memory({ initial: 17 }).buffer, 8, size),
};
const bytesOf = (view) => new Uint8Array(view.buffer, view.byteOffset, view.byteLength);

const writers = {
  'fs.write': (view) => new Promise((resolve, reject) => {
    const fd = fs.openSync(file, 'w');
    const length = view.byteLength;
    const step = (offset) => fs.write(fd, view, offset, length - offset, null, (err, n) => {
      if (err) return reject(err);
      if (offset + n < length) return step(offset + n);
      fs.closeSync(fd);
      resolve();
    });
    step(0);
  }),
  'fs.writeFile': (view) => new Promise((resolve, reject) => {
    fs.writeFile(file, view, (err) => (err ? reject(err) : resolve()));
  }),
  'fs.promises.writeFile': (view) => fs.promises.writeFile(file, view),
  'FileHandle.writeFile': async (view) => {
    const handle = await fs.promises.open(file, 'w');
    try {
      await handle.writeFile(view);
    } finally {
      await handle.close();
    }
  },
};

async function main() {
  const sizes = [1000, 64 * 1024 - 8, 64 * 1024, (1 << 20) + 8];
  for (const atOnce of [true, false]) {
    binding.setPageCacheReads(atOnce);
    for (const [kind, make] of Object.entries(kinds)) {
      for (const size of sizes) {
        for (const [name, write] of Object.entries(writers)) {
          const view = make(size);
          fill(bytesOf(view), size + kind.length);
          const expected = Buffer.from(bytesOf(view));
          await write(view);
          const label = `${kind}, ${size} bytes, ${name}, at once: ${atOnce}`;
          assert.ok(fs.readFileSync(file).equals(expected), label);
          assert.ok(Buffer.from(bytesOf(view)).equals(expected), label);
        }
      }
    }
  }
  binding.setPageCacheReads(true);

  // The buffer goes away while its write is under way.
  const { port1, port2 } = new MessageChannel();
  port2.on('message', () => {});
  const takeAways = {
    'transfer()': (buffer) => buffer.transfer(),
    'structuredClone': (buffer) => structuredClone(buffer, { transfer: [buffer] }),
    'a port': (buffer) => port1.postMessage(buffer, [buffer]),
    'a collection': () => globalThis.gc(),
  };
  for (const atOnce of [true, false]) {
    binding.setPageCacheReads(atOnce);
    for (const [how, takeAway] of Object.entries(takeAways)) {
      for (const kind of ['Buffer.allocUnsafeSlow', 'Uint8Array', 'offset Uint8Array']) {
        for (const name of ['fs.write']) {
          const write = writers[name];
          const view = kinds[kind](4 << 20);
          fill(view, 7);
          const expected = Buffer.from(view);
          const written = write(view);
          takeAway(view.buffer);
          await written;
          globalThis.gc();
          const label = `${kind}, ${name}, taken away by ${how}, at once: ${atOnce}`;
          assert.ok(fs.readFileSync(file).equals(expected), label);
        }
      }
    }
  }
  for (const atOnce of [true, false]) {
    binding.setPageCacheReads(atOnce);
    let memory = new WebAssembly.Memory({ initial: 64 });
    const view = new Uint8Array(memory.buffer);
    fill(view, 11);
    const expected = Buffer.from(view);
    // One write: growing detaches every view of the old buffer, so a short
    // write could not go on from the same view.
    const fd = fs.openSync(file, 'w');
    const written = new Promise((resolve, reject) => {
      fs.write(fd, view, 0, view.byteLength, null, (err, n) => (err ? reject(err) : resolve(n)));
    });
    memory.grow(1);
    memory = null;
    globalThis.gc();
    const n = await written;
    fs.closeSync(fd);
    assert.ok(n > 0);
    assert.ok(fs.readFileSync(file).equals(expected.subarray(0, n)),
              `growing memory, at once: ${atOnce}`);
  }
  binding.setPageCacheReads(true);
  port1.close();
}

main();
