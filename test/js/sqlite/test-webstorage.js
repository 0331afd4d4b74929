'use strict';

// localStorage and sessionStorage: items, property access, symbols, the
// 10 MiB quota at its exact edge, and the state row the triggers keep.

// args: --localstorage-file=webstorage-test.db
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { DatabaseSync } = require('vorn:sqlite');

const file = path.resolve('webstorage-test.db');
process.on('exit', () => {
  for (const suffix of ['', '-wal', '-shm']) fs.rmSync(file + suffix, { force: true });
});

assert.strictEqual(typeof Storage, 'function');
assert.ok(localStorage instanceof Storage);
assert.throws(() => new Storage(), { code: 'ERR_ILLEGAL_CONSTRUCTOR', message: 'Illegal constructor' });

function state() {
  const db = new DatabaseSync(file, { readOnly: true });
  const row = db.prepare('SELECT * FROM vidoze_webstorage_state').get();
  db.close();
  return row;
}

for (const storage of [localStorage, sessionStorage]) {
  storage.clear();
  storage.setItem('a', 'bcd');
  assert.strictEqual(storage.getItem('a'), 'bcd');
  assert.strictEqual(storage.getItem('none'), null);
  assert.strictEqual(storage.none, undefined);
  assert.strictEqual('none' in storage, false);
  assert.strictEqual('a' in storage, true);
  storage.length = 5;
  assert.strictEqual(storage.getItem('length'), '5');
  assert.strictEqual(storage.length, 2);
  storage[0] = 'zero';
  assert.strictEqual(storage.getItem('0'), 'zero');
  assert.strictEqual(storage[3000000000], undefined);
  storage.setItem('u', undefined);
  storage.setItem('o', {});
  assert.deepStrictEqual([storage.u, storage.o], ['undefined', '[object Object]']);
  const sym = Symbol('s');
  storage[sym] = 42;
  assert.strictEqual(storage[sym], 42);
  assert.strictEqual(storage.length, 5);
  // 'length' is stored, but the prototype's accessor hides it as a property.
  assert.deepStrictEqual(Object.keys(storage).sort(), ['0', 'a', 'o', 'u']);
  Object.defineProperty(storage, 'acc', { get() { return 1; } });
  assert.strictEqual(storage.getItem('acc'), null);
  Object.defineProperty(storage, 'val', { value: 7 });
  assert.strictEqual(storage.getItem('val'), '7');
  delete storage.val;
  assert.strictEqual(storage.getItem('val'), null);
  assert.strictEqual(storage.key(-1), null);
  assert.strictEqual(storage.key(storage.length), null);
  assert.strictEqual(typeof storage.key(0), 'string');
  const keyed = storage.key(1.5);
  assert.strictEqual(keyed, storage.key(1));
  for (const [method, args, count] of [
    ['getItem', [], 1], ['key', [], 1], ['removeItem', [], 1], ['setItem', ['k'], 2],
  ]) {
    assert.throws(() => storage[method](...args), {
      code: 'ERR_MISSING_ARGS',
      message: `Failed to execute '${method}' on 'Storage': ${count} argument${count === 1 ? '' : 's'} required`,
    });
  }
  storage.clear();
  assert.strictEqual(storage.length, 0);
}

// The state row counts UTF-16 bytes.
localStorage.setItem('a', 'bcd');
assert.deepStrictEqual({ ...state() }, {
  max_size: 10485760, total_size: 8, schema_version: 1, single_row_: 1,
});
localStorage.setItem('a', 'b');
assert.strictEqual(state().total_size, 4);
localStorage.removeItem('a');
assert.strictEqual(state().total_size, 0);

// Exactly 10 MiB fits; one byte more (half a code unit cannot be stored,
// so a one-character key whose value fills the rest plus one unit) does not.
{
  const edge = 'x'.repeat((10485760 - 2) / 2);
  localStorage.setItem('k', edge);
  assert.strictEqual(state().total_size, 10485760);
  assert.throws(() => localStorage.setItem('k', edge + 'y'), (err) => {
    assert.strictEqual(err.name, 'QuotaExceededError');
    assert.strictEqual(err.message, 'Setting the value exceeded the quota');
    return true;
  });
  assert.throws(() => localStorage.setItem('other', ''), { name: 'QuotaExceededError' });
  assert.strictEqual(localStorage.getItem('k').length, edge.length);
  assert.strictEqual(state().total_size, 10485760);
  localStorage.clear();
  assert.strictEqual(state().total_size, 0);
}

// Lone surrogates survive the round trip.
localStorage.setItem('\ud800', 'v\udc00');
assert.strictEqual(localStorage.getItem('\ud800'), 'v\udc00');
localStorage.clear();
