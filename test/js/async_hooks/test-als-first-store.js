'use strict';

// Callbacks queued before the program's first store exists run with no
// store, and those queued after it with the store current when they were
// queued, whichever kind of queue holds them; a store entered inside such a
// callback does not leak into the next one.
const assert = require('assert');
const { AsyncLocalStorage } = require('async_hooks');

const seen = [];
const kinds = [
  ['tick', (fn) => process.nextTick(fn)],
  ['immediate', (fn) => setImmediate(fn)],
  ['timeout', (fn) => setTimeout(fn, 1)],
  ['microtask', (fn) => queueMicrotask(fn)],
  ['then', (fn) => Promise.resolve().then(fn)],
];

// Nothing has made a store yet.
let als;
for (const [kind, queue] of kinds) {
  queue(() => {
    seen.push([`${kind} before`, als.getStore()]);
    // Entering here must not reach the callbacks queued elsewhere.
    als.enterWith(`${kind} inside`);
  });
}

als = new AsyncLocalStorage();
als.run('outer', () => {
  for (const [kind, queue] of kinds) {
    queue(() => seen.push([`${kind} after`, als.getStore()]));
  }
});

setTimeout(() => {
  const expected = [];
  for (const [kind] of kinds) {
    expected.push([`${kind} before`, undefined], [`${kind} after`, 'outer']);
  }
  const sort = (list) => list.slice().sort((a, b) => (a[0] < b[0] ? -1 : 1));
  assert.deepStrictEqual(sort(seen), sort(expected));
  console.log('ok');
}, 20);
