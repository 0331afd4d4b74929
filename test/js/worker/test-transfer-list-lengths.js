'use strict';

// Transfer lists are read one entry at a time and refused at the first
// entry that cannot be transferred (not an object, or listed twice): a
// list whose length claims 2**32 - 1 entries, or an endless iterable, is
// refused with a DataCloneError at once instead of being copied first.

const assert = require('assert');
const { MessageChannel, Worker, postMessageToThread, threadId } = require('worker_threads');

const holes = [];
holes.length = 2 ** 32 - 1;
const buffer = new ArrayBuffer(8);
// Every index reads the same buffer.
const sameBuffer = new Proxy(holes, {
  get(target, key) {
    return typeof key === 'string' && /^\d+$/.test(key) ? buffer : Reflect.get(target, key);
  },
});
const endless = { *[Symbol.iterator]() { for (;;) yield buffer; } };
const endlessNumbers = { *[Symbol.iterator]() { for (let i = 0; ; i++) yield i; } };

const invalid = { name: 'DataCloneError', message: 'Found invalid value in transferList.' };
const duplicate = { name: 'DataCloneError', message: 'Transfer list contains duplicate ArrayBuffer' };
const rows = [
  ['holes', holes, invalid],
  ['one buffer at every index', sameBuffer, duplicate],
  ['an endless iterable of one buffer', endless, duplicate],
  ['an endless iterable of numbers', endlessNumbers, invalid],
];

const { port1, port2 } = new MessageChannel();
for (const [label, list, error] of rows) {
  assert.throws(() => structuredClone(1, { transfer: list }), error, `structuredClone: ${label}`);
  assert.throws(() => port1.postMessage(1, list), error, `postMessage: ${label}`);
  assert.throws(() => port1.postMessage(1, { transfer: list }), error,
                `postMessage options: ${label}`);
  // Nothing was handed over.
  assert.strictEqual(buffer.byteLength, 8, label);
}
port1.close();
port2.close();

(async () => {
  for (const [label, list, error] of rows.slice(0, 2)) {
    assert.throws(() => new Worker('', { eval: true, transferList: list }), error,
                  `Worker: ${label}`);
    await assert.rejects(postMessageToThread(threadId + 1, 1, list), (e) =>
      e.name === 'DataCloneError' || e.code === 'ERR_WORKER_MESSAGING_FAILED' ||
      e.code === 'ERR_THREAD_MESSAGE_UNDELIVERED', `postMessageToThread: ${label}`);
  }
  console.log('ok');
})();
