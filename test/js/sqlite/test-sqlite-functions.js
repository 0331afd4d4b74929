'use strict';

// User-defined functions and aggregates: argument and result conversion,
// exceptions that reach the caller, window aggregates, and callbacks that
// try to close the connection or reuse the running statement.

const assert = require('assert');
const { DatabaseSync } = require('vorn:sqlite');

const db = new DatabaseSync(':memory:');
const one = (sql, ...args) => db.prepare(sql).get(...args);

// [returned value, expected SQL value and type, or expected error text]
db.function('echo', { varargs: true }, (x) => x);
const results = [
  [1, 1, 'real'],
  [1n, 1, 'integer'],
  ['s', 's', 'text'],
  [null, null, 'null'],
  [undefined, null, 'null'],
  [new Uint8Array([7]), new Uint8Array([7]), 'blob'],
];
let current;
db.function('give', () => current);
for (const [value, expected, type] of results) {
  current = value;
  assert.deepStrictEqual(one('SELECT give() AS v, typeof(give()) AS t'),
                         { __proto__: null, v: expected, t: type });
}
for (const [value, message] of [
  [2n ** 64n, 'BigInt value is too large for SQLite'],
  [true, 'Returned JavaScript value cannot be converted to a SQLite value'],
  [{}, 'Returned JavaScript value cannot be converted to a SQLite value'],
  [Promise.resolve(1), 'Asynchronous user-defined functions are not supported'],
]) {
  current = value;
  assert.throws(() => one('SELECT give()'), { code: 'ERR_SQLITE_ERROR', message });
}

// Arguments come in as script values.
db.function('types', { varargs: true }, (...args) => args.map((a) => {
  if (a instanceof Uint8Array) return 'blob';
  return a === null ? 'null' : typeof a;
}).join());
assert.strictEqual(one("SELECT types(1, 1.5, 'x', x'00', NULL) AS v").v,
                   'number,number,string,blob,null');
assert.throws(() => one('SELECT types(9007199254740992)'), { code: 'ERR_OUT_OF_RANGE' });
db.function('bigtype', { useBigIntArguments: true }, (a) => typeof a);
assert.strictEqual(one('SELECT bigtype(9007199254740992) AS v').v, 'bigint');

// A throwing function surfaces its own error; the next SQLite error is
// reported normally afterwards.
const boom = new Error('boom');
db.function('boom', () => { throw boom; });
assert.throws(() => one('SELECT boom()'), (err) => err === boom);
assert.throws(() => one('SELEC'), { code: 'ERR_SQLITE_ERROR' });

// Argument count follows length unless varargs.
db.function('two', (a, b) => a + b);
assert.strictEqual(one('SELECT two(1, 2) AS v').v, 3);
assert.throws(() => one('SELECT two(1)'), { code: 'ERR_SQLITE_ERROR' });

for (const [args, message] of [
  [[1, () => {}], 'The "name" argument must be a string.'],
  [['f', 1, () => {}], 'The "options" argument must be an object.'],
  [['f', { varargs: 1 }, () => {}], 'The "options.varargs" argument must be a boolean.'],
  [['f', 5], 'The "function" argument must be a function.'],
]) {
  assert.throws(() => db.function(...args), { code: 'ERR_INVALID_ARG_TYPE', message });
}

// Aggregates.
db.exec('CREATE TABLE n(g, v); INSERT INTO n VALUES (1, 1), (1, 2), (2, 10), (2, 20), (2, 30)');
db.aggregate('total', { start: 0, step: (acc, v) => acc + v });
assert.deepStrictEqual(db.prepare('SELECT g, total(v) AS s FROM n GROUP BY g').all().map((r) => r.s),
                       [3, 60]);
db.aggregate('collect', {
  start: () => [], step: (acc, v) => { acc.push(v); return acc; }, result: (acc) => acc.join('+'),
});
assert.deepStrictEqual(db.prepare('SELECT collect(v) AS c FROM n GROUP BY g').all().map((r) => r.c),
                       ['1+2', '10+20+30']);
assert.throws(() => one('SELECT total(v) OVER (ORDER BY v) FROM n'), { code: 'ERR_SQLITE_ERROR' });
db.aggregate('wsum', { start: 0, step: (a, v) => a + v, inverse: (a, v) => a - v });
assert.deepStrictEqual(
  db.prepare('SELECT wsum(v) OVER (ORDER BY v ROWS BETWEEN 1 PRECEDING AND CURRENT ROW) AS w FROM n')
    .all().map((r) => r.w),
  [1, 3, 12, 30, 50]);
const stepError = new Error('step');
db.aggregate('bad', { start: 0, step: (acc, v) => { throw stepError; } });
assert.throws(() => one('SELECT bad(v) FROM n'), (err) => err === stepError);
for (const [options, message] of [
  [{ step: () => {} }, 'The "options.start" argument must be a function or a primitive value.'],
  [{ start: 0 }, 'The "options.step" argument must be a function.'],
  [{ start: 0, step: () => {}, inverse: 1 }, 'The "options.inverse" argument must be a function.'],
  [5, 'The "options" argument must be an object.'],
]) {
  assert.throws(() => db.aggregate('x', options), { code: 'ERR_INVALID_ARG_TYPE', message });
}

// Callbacks may not pull the connection or the running statement away.
{
  let action;
  db.function('meddle', () => { action(); return 1; });
  const stmt = db.prepare('SELECT meddle() AS v');
  for (const [name, fn, message] of [
    ['close', () => db.close(),
     'database cannot be closed while a statement or callback is running'],
    ['deserialize', () => db.deserialize(db.serialize()),
     'database cannot be replaced while a statement or callback is running'],
    ['rerun', () => stmt.get(), 'statement cannot be used while it is running'],
    ['iterate', () => stmt.iterate(), 'statement cannot be used while it is running'],
  ]) {
    action = fn;
    assert.throws(() => stmt.get(), { code: 'ERR_INVALID_STATE', message }, name);
    assert.strictEqual(db.isOpen, true);
  }
  // Other statements and nested queries still work inside a callback.
  action = () => assert.strictEqual(db.prepare('SELECT 2 AS v').get().v, 2);
  assert.strictEqual(stmt.get().v, 1);
  const it = db.prepare('SELECT meddle() AS v FROM n').iterate();
  action = () => it.next();
  assert.throws(() => it.next(), { code: 'ERR_INVALID_STATE' });
}
db.close();
