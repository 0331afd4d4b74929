// args: --experimental-stream-iter
'use strict';
// A queued chunk whose buffer user code detaches while it waits (transfer
// by structuredClone, ArrayBuffer.prototype.transfer, postMessage) must not
// break the queue's byte count: the stream still drains and finishes. Every
// way a writable queues chunks is tried: behind a write in progress, corked
// into _writev, corked into single writes, a file stream, and a stream/iter
// push writer.
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { Writable } = require('stream');
const { push } = require('stream/iter');

const detachers = {
  structuredClone: (u8) => structuredClone(u8.buffer, { transfer: [u8.buffer] }),
  transfer: (u8) => u8.buffer.transfer(),
  postMessage: (u8) => {
    const { port1 } = new MessageChannel();
    port1.postMessage(u8.buffer, [u8.buffer]);
    port1.close();
  },
};

const later = (cb) => setImmediate(cb);

// Each makes a writable, queues a chunk behind something so it waits in
// the buffer, and answers [stream, chunk that waits, then()] where then()
// lets the queue move on.
const writables = {
  'behind a write': () => {
    const w = new Writable({ highWaterMark: 64, write(chunk, enc, cb) { later(cb); } });
    w.write(new Uint8Array(10));
    const u8 = new Uint8Array(100);
    w.write(u8);
    return [w, u8, () => {}];
  },
  'corked into _writev': () => {
    const w = new Writable({ highWaterMark: 64, writev(chunks, cb) { later(cb); } });
    w.cork();
    w.write(new Uint8Array(10));
    const u8 = new Uint8Array(100);
    w.write(u8);
    return [w, u8, () => w.uncork()];
  },
  'corked into single writes': () => {
    const w = new Writable({ highWaterMark: 64, write(chunk, enc, cb) { cb(); } });
    w.cork();
    const u8 = new Uint8Array(100);
    w.write(u8);
    w.write(new Uint8Array(3));
    return [w, u8, () => w.uncork()];
  },
  'file stream': () => {
    const file = path.join(os.tmpdir(), `vorn-detached-${process.pid}-${Math.random()}`);
    const w = fs.createWriteStream(file, { highWaterMark: 64 });
    w.on('close', () => fs.rmSync(file, { force: true }));
    w.write(new Uint8Array(10));
    const u8 = new Uint8Array(100);
    w.write(u8);
    return [w, u8, () => {}];
  },
};

async function checkWritable(kind, how) {
  const [w, u8, then] = writables[kind]();
  assert.strictEqual(w.writableLength, 110 - (kind === 'corked into single writes' ? 7 : 0));
  detachers[how](u8);
  assert.strictEqual(u8.byteLength, 0);
  then();
  const finished = new Promise((resolve, reject) => {
    w.on('finish', resolve);
    w.on('error', reject);
  });
  w.end();
  await finished;
  assert.strictEqual(w.writableLength, 0, `${kind} / ${how}`);
  assert.ok(w.writableFinished);
}

async function checkPush(how) {
  const { writer, readable } = push({ highWaterMark: 4 });
  const u8 = new Uint8Array(8);
  const written = writer.write(u8);
  detachers[how](u8);
  const it = readable[Symbol.asyncIterator]();
  await it.next();
  // The writer is let go once the reader took the chunk, and has its room back.
  await written;
  assert.strictEqual(writer.desiredSize, 4, `push / ${how}`);
  const ended = writer.end();
  assert.strictEqual((await it.next()).done, true);
  await ended;
}

// A stream that never finishes leaves the loop empty: the process would
// end quietly with the case unfinished.
let current = 'start';
process.on('exit', () => assert.strictEqual(current, 'done', `stuck at ${current}`));
(async () => {
  for (const how of Object.keys(detachers)) {
    for (const kind of Object.keys(writables)) {
      current = `${kind} / ${how}`;
      await checkWritable(kind, how);
    }
    current = `push / ${how}`;
    await checkPush(how);
  }
  current = 'done';
})();
