'use strict';

// async_hooks sees promises as PROMISE resources: init with the trigger,
// before/after around each reaction job (executionAsyncId() inside a .then
// callback is the id of the promise .then made), promiseResolve when one
// settles; nothing while no hook is enabled, and nothing after disable.

const assert = require('assert');
const { createHook, executionAsyncId, triggerAsyncId } = require('async_hooks');

let events = [];
const types = new Map();
const hook = createHook({
  init(id, type, trigger, resource) {
    types.set(id, type);
    if (type === 'PROMISE') events.push({ e: 'init', id, trigger, resource });
  },
  before(id) { if (types.get(id) === 'PROMISE') events.push({ e: 'before', id }); },
  after(id) { if (types.get(id) === 'PROMISE') events.push({ e: 'after', id }); },
  promiseResolve(id) { events.push({ e: 'resolve', id }); },
});

// Ids of the promises in `list`, as the init events gave them.
function idOf(promise) {
  const init = events.find((ev) => ev.e === 'init' && ev.resource === promise);
  return init && init.id;
}

function pairedBeforeAfter(list) {
  const stack = [];
  for (const ev of list) {
    if (ev.e === 'before') stack.push(ev.id);
    if (ev.e === 'after') assert.strictEqual(stack.pop(), ev.id, 'after matches the last before');
  }
  assert.deepStrictEqual(stack, [], 'every before has its after');
}

// Nothing is reported before the hook is enabled.
Promise.resolve(0).then(() => {});
assert.deepStrictEqual(events, []);

hook.enable();
const top = executionAsyncId();

// Each case makes promises and resolves with what to check once all its
// jobs ran: [name, run(done)].
const cases = [
  ['new Promise', (done) => {
    let resolve;
    const p = new Promise((r) => { resolve = r; });
    const init = events.find((ev) => ev.e === 'init' && ev.resource === p);
    assert.ok(init, 'init at creation');
    assert.strictEqual(init.trigger, top);
    assert.ok(!events.some((ev) => ev.e === 'resolve' && ev.id === init.id));
    resolve(1);
    assert.ok(events.some((ev) => ev.e === 'resolve' && ev.id === init.id), 'resolve when settled');
    done(false);
  }],
  ['then chain', (done) => {
    const here = executionAsyncId();
    const p = Promise.resolve(1);
    let seen;
    const q = p.then((v) => {
      seen = { v, eid: executionAsyncId(), tid: triggerAsyncId() };
      return v + 1;
    });
    const r = q.then(() => {
      const rid = idOf(r);
      assert.strictEqual(executionAsyncId(), rid, 'the second callback runs as r');
      // The callback of q ran as q, triggered from where it was made.
      assert.strictEqual(seen.v, 1);
      assert.strictEqual(seen.eid, idOf(q));
      assert.strictEqual(seen.tid, here);
      // Promises made inside a callback are triggered by the running one.
      const inner = Promise.resolve();
      assert.strictEqual(events.find((ev) => ev.resource === inner).trigger, rid);
      done();
    });
    for (const promise of [p, q, r]) assert.ok(idOf(promise) > 0);
    assert.strictEqual(new Set([idOf(p), idOf(q), idOf(r)]).size, 3);
  }],
  ['async function and await', (done) => {
    async function f() {
      await null;
      return 'x';
    }
    const result = f();
    const rid = idOf(result);
    assert.ok(rid > 0, 'the async function promise has an init');
    result.then((v) => {
      assert.strictEqual(v, 'x');
      assert.ok(events.some((ev) => ev.e === 'resolve' && ev.id === rid), 'resolved on return');
      done();
    });
  }],
  ['rejection', (done) => {
    const p = Promise.reject(new Error('no'));
    const c = p.catch(() => {
      assert.strictEqual(executionAsyncId(), idOf(c));
      assert.ok(events.some((ev) => ev.e === 'resolve' && ev.id === idOf(p)), 'a rejection settles too');
      done();
    });
  }],
];

let index = 0;
function next() {
  if (index === cases.length) return finish();
  const [name, run] = cases[index++];
  events = [];
  run((hasJobs = true) => setImmediate(() => {
    pairedBeforeAfter(events);
    if (hasJobs) assert.ok(events.some((ev) => ev.e === 'before'), `${name}: jobs reported`);
    next();
  }));
}

function finish() {
  hook.disable();
  events = [];
  // Disabled: nothing, also for new promises and their jobs.
  const p = new Promise((resolve) => resolve());
  p.then(() => {}).then(() => {
    assert.deepStrictEqual(events, []);
    // Enabled again, it reports again.
    hook.enable();
    const again = Promise.resolve();
    assert.ok(idOf(again) > 0);
    hook.disable();
    console.log('ok');
  });
}

next();
