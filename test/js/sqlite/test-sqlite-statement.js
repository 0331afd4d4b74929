'use strict';

// StatementSync: binding every value type, reading it back, named and
// positional parameters, row shapes, column metadata and the setters.

const assert = require('assert');
const { DatabaseSync } = require('vorn:sqlite');

const db = new DatabaseSync(':memory:');
db.exec('CREATE TABLE v(x)');
const insert = db.prepare('INSERT INTO v VALUES (?)');
const select = db.prepare('SELECT x, typeof(x) AS t FROM v');

// [bound value, stored type, value read back, value read with readBigInts]
const roundTrips = [
  [1, 'real', 1, 1],
  [1.5, 'real', 1.5, 1.5],
  [1n, 'integer', 1, 1n],
  [-(2n ** 63n), 'integer', undefined, -(2n ** 63n)],
  [2n ** 53n - 1n, 'integer', 2 ** 53 - 1, 2n ** 53n - 1n],
  [-(2n ** 53n - 1n), 'integer', -(2 ** 53 - 1), -(2n ** 53n - 1n)],
  ['text é ✓', 'text', 'text é ✓', 'text é ✓'],
  ['x'.repeat(5000), 'text', 'x'.repeat(5000), 'x'.repeat(5000)],
  [null, 'null', null, null],
  [new Uint8Array([1, 2, 255]), 'blob', new Uint8Array([1, 2, 255]),
   new Uint8Array([1, 2, 255])],
  [Buffer.from('ab'), 'blob', new Uint8Array([0x61, 0x62]), new Uint8Array([0x61, 0x62])],
  // An empty view is an empty blob, not NULL; views at an offset and other
  // element types bind their own bytes.
  [new Uint8Array(0), 'blob', new Uint8Array(0), new Uint8Array(0)],
  [new Uint8Array([9, 8, 7, 6]).subarray(1, 3), 'blob', new Uint8Array([8, 7]),
   new Uint8Array([8, 7])],
  [new DataView(new Uint8Array([5, 4, 3]).buffer, 1), 'blob', new Uint8Array([4, 3]),
   new Uint8Array([4, 3])],
  [new Uint16Array([0x0102]), 'blob', new Uint8Array([2, 1]), new Uint8Array([2, 1])],
  [new Uint8Array(200).fill(7), 'blob', new Uint8Array(200).fill(7),
   new Uint8Array(200).fill(7)],
];
for (const [value, type, plain, big] of roundTrips) {
  db.exec('DELETE FROM v');
  const result = insert.run(value);
  assert.strictEqual(result.changes, 1);
  assert.strictEqual(typeof result.lastInsertRowid, 'number');
  select.setReadBigInts(false);
  if (plain === undefined) {
    assert.throws(() => select.get(), {
      code: 'ERR_OUT_OF_RANGE',
      message: `Value is too large to be represented as a JavaScript number: ${value}`,
    });
  } else {
    assert.deepStrictEqual(select.get(), { __proto__: null, x: plain, t: type });
  }
  select.setReadBigInts(true);
  assert.deepStrictEqual(select.get(), { __proto__: null, x: big, t: type });
}
select.setReadBigInts(false);

// 2^53 itself is out of Number's exact range.
assert.throws(() => db.prepare('SELECT 9007199254740992 AS n').get(),
              { code: 'ERR_OUT_OF_RANGE' });

// Values that cannot be bound.
for (const [value, code, message] of [
  [undefined, 'ERR_INVALID_ARG_TYPE', 'Provided value cannot be bound to SQLite parameter 1.'],
  [true, 'ERR_INVALID_ARG_TYPE', 'Provided value cannot be bound to SQLite parameter 1.'],
  [Symbol('s'), 'ERR_INVALID_ARG_TYPE', 'Provided value cannot be bound to SQLite parameter 1.'],
  [2n ** 63n, 'ERR_INVALID_ARG_VALUE', 'BigInt value is too large to bind.'],
]) {
  assert.throws(() => insert.run(value), { code, message });
}

// readBigInts makes run() answer BigInts.
{
  const big = db.prepare('INSERT INTO v VALUES (1)', { readBigInts: true });
  const result = big.run();
  assert.strictEqual(result.changes, 1n);
  assert.strictEqual(typeof result.lastInsertRowid, 'bigint');
}

// Named parameters, bare and prefixed; positional values fill the
// nameless ones.
{
  const stmt = db.prepare('SELECT :a AS a, @b AS b, $c AS c, ? AS d');
  assert.deepStrictEqual(stmt.get({ a: 1, b: 'two', $c: null }, 4),
                         { __proto__: null, a: 1, b: 'two', c: null, d: 4 });
  stmt.setAllowBareNamedParameters(false);
  assert.throws(() => stmt.get({ a: 1 }),
                { code: 'ERR_INVALID_STATE', message: "Unknown named parameter 'a'" });
  stmt.setAllowUnknownNamedParameters(true);
  assert.deepStrictEqual(stmt.get({ a: 1, ':a': 2 }).a, 2);
  const conflict = db.prepare('SELECT :x, $x');
  assert.throws(() => conflict.get({ x: 1 }), {
    code: 'ERR_INVALID_STATE',
    message: "Cannot create bare named parameter 'x' because of conflicting names ':x' and '$x'.",
  });
  const numbered = db.prepare('SELECT ?2 AS second, ?1 AS first');
  assert.deepStrictEqual(numbered.get('a', 'b'), { __proto__: null, second: 'b', first: 'a' });
}

// Row shapes.
{
  db.exec('DELETE FROM v; INSERT INTO v VALUES (1), (2), (3)');
  const all = db.prepare('SELECT x FROM v ORDER BY x');
  assert.deepStrictEqual(all.all().map((r) => r.x), [1, 2, 3]);
  assert.strictEqual(Object.getPrototypeOf(all.get()), null);
  all.setReturnArrays(true);
  assert.deepStrictEqual(all.all(), [[1], [2], [3]]);
  assert.deepStrictEqual(all.get(), [1]);
  const none = db.prepare('SELECT x FROM v WHERE x > 10');
  assert.strictEqual(none.get(), undefined);
  assert.deepStrictEqual(none.all(), []);
  const arrays = db.prepare('SELECT 1 AS a', { returnArrays: true });
  assert.deepStrictEqual(arrays.get(), [1]);
}

// Metadata.
{
  db.exec('CREATE TABLE meta(id INTEGER PRIMARY KEY, name TEXT)');
  const stmt = db.prepare('SELECT id, name AS n, 1 + 1 AS e FROM meta WHERE id = ?');
  const columns = stmt.columns();
  assert.deepStrictEqual(columns[0], {
    __proto__: null, column: 'id', database: 'main', name: 'id', table: 'meta', type: 'INTEGER',
  });
  assert.deepStrictEqual(columns[2], {
    __proto__: null, column: null, database: null, name: 'e', table: null, type: null,
  });
  assert.deepStrictEqual(db.prepare('INSERT INTO meta VALUES (1, 2)').columns(), []);
  assert.strictEqual(stmt.sourceSQL, 'SELECT id, name AS n, 1 + 1 AS e FROM meta WHERE id = ?');
  stmt.get(42);
  assert.strictEqual(stmt.expandedSQL, 'SELECT id, name AS n, 1 + 1 AS e FROM meta WHERE id = 42.0');
}

// Setters and an empty statement.
{
  const stmt = db.prepare('SELECT 1');
  for (const [method, message] of [
    ['setAllowBareNamedParameters', 'The "allowBareNamedParameters" argument must be a boolean.'],
    ['setAllowUnknownNamedParameters', 'The "enabled" argument must be a boolean.'],
    ['setReadBigInts', 'The "readBigInts" argument must be a boolean.'],
    ['setReturnArrays', 'The "returnArrays" argument must be a boolean.'],
  ]) {
    assert.throws(() => stmt[method]('yes'), { code: 'ERR_INVALID_ARG_TYPE', message });
  }
  const empty = db.prepare('  -- nothing');
  for (const call of [() => empty.run(), () => empty.all(), () => empty.columns(),
                      () => empty.sourceSQL, () => empty.setReadBigInts(true)]) {
    assert.throws(call, { code: 'ERR_INVALID_STATE', message: 'statement has been finalized' });
  }
  assert.throws(() => db.prepare('SELECT 1', { readBigInts: 1 }), {
    code: 'ERR_INVALID_ARG_TYPE', message: 'The "options.readBigInts" argument must be a boolean.',
  });
}
db.close();
