// args: --expose-internals
'use strict';

// Timers and immediates are async resources: their callbacks run under an
// id of their own, triggered by the code that made them.

const assert = require('assert');
const { executionAsyncId, triggerAsyncId } = require('internal/async_hooks');

const topId = executionAsyncId();
const ids = [];
setTimeout(() => {
  const id = executionAsyncId();
  assert.notStrictEqual(id, 0);
  assert.notStrictEqual(id, topId);
  assert.strictEqual(triggerAsyncId(), topId);
  ids.push(id);
  // Made inside the timer: triggered by it.
  setImmediate(() => {
    const inner = executionAsyncId();
    assert.notStrictEqual(inner, 0);
    assert.strictEqual(triggerAsyncId(), id);
    ids.push(inner);
  });
}, 1);
let ticks = 0;
const interval = setInterval(() => {
  ids.push(executionAsyncId());
  if (++ticks === 2) clearInterval(interval);
}, 1);
// A callback that throws leaves no id behind for the code after it.
process.once('uncaughtException', () => {
  setImmediate(() => assert.notStrictEqual(executionAsyncId(), ids[0]));
});
setTimeout(() => { throw new Error('caught by the listener'); }, 2);

process.on('exit', () => {
  assert.strictEqual(ids.length, 4);
  // An interval keeps its id from one run to the next.
  assert.strictEqual(new Set(ids).size, 3);
  console.log('ok');
});
