'use strict';

// createHook sees the lifecycle of script resources, ticks and timers;
// AsyncResource checks its arguments and runs callbacks under its id.

const assert = require('assert');
const async_hooks = require('async_hooks');
const { AsyncResource, createHook, executionAsyncId, triggerAsyncId } = async_hooks;

const events = [];
const hook = createHook({
  init(id, type, trigger) { if (type === 'TEST' || type === 'TickObject') events.push(['init', type, id, trigger]); },
  before(id) { events.push(['before', id]); },
  after(id) { events.push(['after', id]); },
  destroy(id) { events.push(['destroy', id]); },
});
assert.strictEqual(hook.enable(), hook);
hook.enable();  // twice is once

const top = executionAsyncId();
const res = new AsyncResource('TEST');
assert.strictEqual(res.triggerAsyncId(), top);
let inside;
res.runInAsyncScope(() => {
  inside = [executionAsyncId(), triggerAsyncId()];
});
assert.deepStrictEqual(inside, [res.asyncId(), top]);
assert.strictEqual(executionAsyncId(), top);
res.emitDestroy();

process.nextTick(() => {
  const tickId = executionAsyncId();
  assert.notStrictEqual(tickId, top);
  setImmediate(() => {
    hook.disable();
    const want = [
      ['init', 'TEST', res.asyncId(), top],
      ['before', res.asyncId()],
      ['after', res.asyncId()],
      ['init', 'TickObject', tickId, top],
      ['before', tickId],
    ];
    assert.deepStrictEqual(events.filter((e) => e[0] !== 'destroy').slice(0, want.length), want);
    assert.ok(events.some((e) => e[0] === 'destroy' && e[1] === res.asyncId()));
    console.log('ok');
  });
});

// Argument checks, as a table: [what, thunk, code].
const bad = [
  ['hook not a function', () => createHook({ init: 1 }), 'ERR_ASYNC_CALLBACK'],
  ['type not a string', () => new AsyncResource(1), 'ERR_INVALID_ARG_TYPE'],
  ['trigger id below -1', () => new AsyncResource('X', { triggerAsyncId: -2 }), 'ERR_INVALID_ASYNC_ID'],
  ['trigger id not integer', () => new AsyncResource('X', 1.5), 'ERR_INVALID_ASYNC_ID'],
  ['bind a non-function', () => new AsyncResource('X').bind(3), 'ERR_INVALID_ARG_TYPE'],
];
for (const [what, thunk, code] of bad) {
  assert.throws(thunk, { code }, what);
}

// An explicit trigger id is kept; bound functions keep length and resource.
assert.strictEqual(new AsyncResource('X', { triggerAsyncId: 42 }).triggerAsyncId(), 42);
const fn = AsyncResource.bind(function named(a, b) { return this; });
assert.strictEqual(fn.length, 2);
assert.ok(fn.asyncResource instanceof AsyncResource);
assert.strictEqual(typeof async_hooks.asyncWrapProviders.TCPWRAP, 'number');
assert.ok(Object.isFrozen(async_hooks.asyncWrapProviders));
