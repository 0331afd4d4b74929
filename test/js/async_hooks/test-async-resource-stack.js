'use strict';

// executionAsyncResource() names the resource whose callback runs, at every
// depth: scopes nested in ticks, timers, immediates and native callbacks,
// unwound one by one or all at once by a throw, and callbacks that run
// after a deeper nesting was left.
const assert = require('assert');
const fs = require('fs');
const { AsyncResource, createHook, executionAsyncId, executionAsyncResource } =
  require('async_hooks');

const resources = new Map();
createHook({
  init(id, type, trigger, resource) { resources.set(id, resource); },
}).enable();

const failures = [];
function check(where) {
  const id = executionAsyncId();
  const want = resources.get(id);
  const got = executionAsyncResource();
  if (want === undefined || got !== want) failures.push(`${where}: id ${id}`);
}

// Scopes `depth` deep, each checked on the way in and out.
function nest(where, depth, inner) {
  if (depth === 0) {
    if (inner) inner();
    return;
  }
  const scope = new AsyncResource('NEST');
  scope.runInAsyncScope(() => {
    check(`${where} in ${depth}`);
    nest(where, depth - 1, inner);
    check(`${where} back in ${depth}`);
  });
}

function throwing(where, depth) {
  try {
    nest(where, depth, () => { throw new Error('out'); });
  } catch {
    // Every scope was left by the throw.
  }
}

const shapes = [
  // [name, how the callback is reached]
  ['tick', (cb) => process.nextTick(cb)],
  ['timer', (cb) => setTimeout(cb, 0)],
  ['immediate', (cb) => setImmediate(cb)],
  ['fs callback', (cb) => fs.stat(__filename, () => cb())],
  ['tick from a timer', (cb) => setTimeout(() => process.nextTick(cb), 0)],
  ['tick from an fs callback', (cb) => fs.stat(__filename, () => process.nextTick(cb))],
];

let pending = 0;
for (const [name, reach] of shapes) {
  for (const depth of [0, 1, 3]) {
    pending++;
    reach(() => {
      check(`${name} ${depth} first`);
      nest(name, depth);
      check(`${name} ${depth} after nest`);
      throwing(name, depth);
      check(`${name} ${depth} after throw`);
      // Callbacks of this one, run after its nesting was left.
      process.nextTick(() => {
        check(`${name} ${depth} tick after`);
        fs.stat(__filename, () => {
          check(`${name} ${depth} fs after`);
          nest(`${name} ${depth} fs`, 2);
          setImmediate(() => {
            check(`${name} ${depth} immediate after`);
            pending--;
          });
        });
      });
    });
  }
}

process.on('exit', () => {
  assert.strictEqual(pending, 0);
  assert.deepStrictEqual(failures, []);
  console.log('ok');
});
