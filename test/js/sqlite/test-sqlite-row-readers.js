// args: --expose-gc
'use strict';

// all(), iterate() and get() read the same rows the same way, for every
// column type, with and without arrays and big integers, over tables large
// enough that collections run while the result is being built; rows are
// defined on the result, so an index setter on Array.prototype sees none.

const assert = require('assert');
const { DatabaseSync } = require('vorn:sqlite');

const db = new DatabaseSync(':memory:');
db.exec('CREATE TABLE t(i INTEGER, r REAL, s TEXT, b BLOB, n)');
const insert = db.prepare('INSERT INTO t VALUES (?, ?, ?, ?, ?)');
const count = 20000;
db.exec('BEGIN');
for (let k = 0; k < count; k++) {
  insert.run(k * 3 - 7, k / 8, k % 3 === 0 ? `ünï-${k}` : `name-${k}`,
             new Uint8Array([k & 255, k >> 8]), k % 5 === 0 ? null : k);
}
db.exec('COMMIT');


const cases = [
  { returnArrays: false, readBigInts: false },
  { returnArrays: true, readBigInts: false },
  { returnArrays: false, readBigInts: true },
  { returnArrays: true, readBigInts: true },
];
for (const options of cases) {
  const sql = 'SELECT i, r, s, b, n FROM t ORDER BY rowid';
  const statement = db.prepare(sql, options);
  const all = statement.all();
  globalThis.gc();
  const iterated = [...statement.iterate()];
  assert.strictEqual(all.length, count);
  assert.deepStrictEqual(iterated, all, JSON.stringify(options));
  const paged = db.prepare(`${sql} LIMIT 1 OFFSET ?`, options);
  const sample = [0, 1, 2, 4999, count - 1];
  for (const k of sample) assert.deepStrictEqual(paged.get(k), all[k]);
  const first = all[3];
  if (options.returnArrays) {
    assert.ok(Array.isArray(first));
    assert.deepStrictEqual(first.slice(0, 3),
                           options.readBigInts ? [2n, 0.375, 'ünï-3'] : [2, 0.375, 'ünï-3']);
  } else {
    assert.strictEqual(Object.getPrototypeOf(first), null);
    assert.deepStrictEqual(Object.keys(first), ['i', 'r', 's', 'b', 'n']);
    assert.strictEqual(first.i, options.readBigInts ? 2n : 2);
    assert.strictEqual(first.s, 'ünï-3');
  }
  const column = (row, name) =>
    (options.returnArrays ? row[['i', 'r', 's', 'b', 'n'].indexOf(name)] : row[name]);
  assert.deepStrictEqual(column(all[5], 'b'), new Uint8Array([5, 0]));
  assert.strictEqual(column(all[5], 'n'), null);
  // Numbers bind as reals; a column without affinity keeps them so.
  assert.strictEqual(column(all[6], 'n'), 6);
}

// An empty result is an empty array; an error half-way through throws.
assert.deepStrictEqual(db.prepare('SELECT * FROM t WHERE 0').all(), []);
db.exec('CREATE TABLE u(x)');
db.exec(`INSERT INTO u VALUES (1), (2), (${2 ** 60}), (4)`);
assert.throws(() => db.prepare('SELECT x FROM u').all(),
              { code: 'ERR_OUT_OF_RANGE' });
assert.throws(() => db.prepare('SELECT abs(-9223372036854775807 - x) FROM u').all(),
              { code: 'ERR_SQLITE_ERROR', message: /integer overflow/ });

// Rows are defined on the result, not set through the prototype chain.
Object.defineProperty(Array.prototype, '1', {
  configurable: true,
  set() { throw new Error('setter reached'); },
});
try {
  const rows = db.prepare('SELECT x FROM u WHERE x < 10').all();
  assert.deepStrictEqual(rows.map((row) => row.x), [1, 2, 4]);
} finally {
  delete Array.prototype[1];
}
