'use strict';

// Objects whose properties a native store answers (process.env, web
// storage, a database's limits) are used as prototypes: a write through
// an object that inherits from one defines the inheriting object's own
// property and leaves the store alone, while reads, `in` and listings of
// the store itself behave as before.

const assert = require('assert');
const { DatabaseSync } = require('vorn:sqlite');

const db = new DatabaseSync(':memory:');
process.env.RECEIVER_KNOWN = 'env';
sessionStorage.setItem('RECEIVER_KNOWN', 'session');

// [name, store object, the store's own reading of a key, the value a read
// of RECEIVER_KNOWN (or, for limits, `length`) gives]
const stores = [
  ['process.env', process.env, (key) => process.env[key], 'env'],
  ['sessionStorage', sessionStorage, (key) => sessionStorage.getItem(key) ?? undefined,
   'session'],
  ['db.limits', db.limits, (key) => db.limits[key], undefined],
];

// Ways a write reaches the store from another receiver.
const writes = [
  ['assignment', (child) => { child.RECEIVER_NEW = '1'; }, 'RECEIVER_NEW'],
  ['strict assignment', (child) => { 'use strict'; child.RECEIVER_STRICT = '1'; },
   'RECEIVER_STRICT'],
  ['index', (child) => { child[7] = '1'; }, '7'],
  ['a key the store has', (child) => { child.RECEIVER_KNOWN = '1'; }, 'RECEIVER_KNOWN'],
  // (Storage's `length` is an accessor of its prototype, without setter.)
  ['a limit', (child) => { child.length = 1; }, 'length', 'db.limits'],
  ['Reflect.set with a receiver', (child, store) => {
    assert.strictEqual(Reflect.set(store, 'RECEIVER_REFLECT', '1', child), true);
  }, 'RECEIVER_REFLECT'],
];

for (const [name, store, read, known] of stores) {
  for (const [how, write, key, only = name] of writes) {
    if (only !== name) continue;
    const where = `${name}, ${how}`;
    const child = Object.create(store);
    const before = read(key);
    write(child, store);
    assert.deepStrictEqual(Object.getOwnPropertyDescriptor(child, key),
                           { value: key === 'length' ? 1 : '1', writable: true,
                             enumerable: true, configurable: true }, where);
    assert.deepStrictEqual(Object.keys(child), [key], where);
    assert.strictEqual(read(key), before, `${where}: the store changed`);
    assert.strictEqual(Object.keys(store).includes(key), before !== undefined &&
                       Object.keys(store).includes(key), where);
    // Deleting the own property shows the store's value again.
    delete child[key];
    assert.strictEqual(child[key], store[key], where);
    assert.strictEqual(read(key), before, `${where}: the delete reached the store`);
  }
  // Reads and `in` through the inheriting object still ask the store.
  const child = Object.create(store);
  if (known !== undefined) {
    assert.strictEqual(child.RECEIVER_KNOWN, known, name);
    assert.ok('RECEIVER_KNOWN' in child, name);
  }
  // Defining on the inheriting object never reaches the store.
  Object.defineProperty(child, 'RECEIVER_DEFINED', { value: 2, enumerable: true });
  assert.strictEqual(read('RECEIVER_DEFINED'), undefined, name);
}

// Writes on the store itself still reach it.
process.env.RECEIVER_NEW = 'direct';
assert.strictEqual(process.env.RECEIVER_NEW, 'direct');
sessionStorage.RECEIVER_NEW = 'direct';
assert.strictEqual(sessionStorage.getItem('RECEIVER_NEW'), 'direct');
db.limits.length = 1000;
assert.strictEqual(db.limits.length, 1000);

// The variable a child would inherit stays out of the process.
const inherited = Object.create(process.env);
inherited.RECEIVER_CHILD = 'leak';
const { execFileSync } = require('child_process');
assert.doesNotMatch(execFileSync('/usr/bin/env', { env: process.env }).toString(),
                    /RECEIVER_CHILD/);
