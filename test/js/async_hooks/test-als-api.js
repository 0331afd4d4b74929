'use strict';

// AsyncLocalStorage: run, exit, enterWith, snapshot, bind, disable,
// defaultValue, name, nested stores and withScope.

const assert = require('assert');
const { AsyncLocalStorage, AsyncResource } = require('async_hooks');

const a = new AsyncLocalStorage();
const b = new AsyncLocalStorage({ defaultValue: 'dflt', name: 'b' });
assert.strictEqual(b.name, 'b');
assert.strictEqual(a.name, '');
assert.strictEqual(b.getStore(), 'dflt');

// run returns the function's result, passes arguments, restores on throw.
assert.strictEqual(a.run(1, (x, y) => x + y + a.getStore(), 2, 3), 6);
assert.throws(() => a.run(1, () => { throw new Error('boom'); }), /boom/);
assert.strictEqual(a.getStore(), undefined);

// Two stores are independent; nested runs shadow and restore.
a.run('outer', () => {
  b.run('bee', () => {
    assert.strictEqual(a.getStore(), 'outer');
    a.run('inner', () => {
      assert.strictEqual(a.getStore(), 'inner');
      assert.strictEqual(b.getStore(), 'bee');
    });
    assert.strictEqual(a.getStore(), 'outer');
    a.exit(() => {
      assert.strictEqual(a.getStore(), undefined);
      assert.strictEqual(b.getStore(), 'bee');
    });
  });
  assert.strictEqual(b.getStore(), 'dflt');
});

// snapshot and bind capture the context at their call.
const snap = a.run('snapped', () => AsyncLocalStorage.snapshot());
const bound = a.run('bound', () => AsyncLocalStorage.bind(() => a.getStore()));
a.run('other', () => {
  assert.strictEqual(snap(() => a.getStore()), 'snapped');
  assert.strictEqual(bound(), 'bound');
  assert.strictEqual(a.getStore(), 'other');
});

// A resource keeps the context of its creation.
const resource = a.run('res', () => new AsyncResource('TEST'));
assert.strictEqual(resource.runInAsyncScope(function(x) { return [this, x, a.getStore()]; },
                                             'self', 7).join(), 'self,7,res');
assert.strictEqual(resource.bind(() => a.getStore())(), 'res');

// enterWith lasts for the rest of the synchronous run and what it schedules.
setImmediate(() => {
  a.enterWith('entered');
  assert.strictEqual(a.getStore(), 'entered');
  setTimeout(() => {
    assert.strictEqual(a.getStore(), 'entered');
    // disable forgets the store from here on.
    a.disable();
    assert.strictEqual(a.getStore(), undefined);
    console.log('done');
  }, 1);
});
setImmediate(() => assert.strictEqual(a.getStore(), undefined));

// withScope restores on dispose.
{
  const scope = a.withScope('scoped');
  assert.strictEqual(a.getStore(), 'scoped');
  scope[Symbol.dispose]();
  assert.strictEqual(a.getStore(), undefined);
}

assert.throws(() => new AsyncLocalStorage(5), { code: 'ERR_INVALID_ARG_TYPE' });
