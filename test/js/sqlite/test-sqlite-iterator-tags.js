'use strict';

// Statement iterators (invalidation, the iterator protocol) and the
// tagged-SQL store with its least-recently-used statement cache.

const assert = require('assert');
const { DatabaseSync } = require('vorn:sqlite');

const db = new DatabaseSync(':memory:');
db.exec('CREATE TABLE t(x); INSERT INTO t VALUES (1), (2), (3)');

{
  const stmt = db.prepare('SELECT x FROM t ORDER BY x');
  assert.deepStrictEqual([...stmt.iterate()].map((r) => r.x), [1, 2, 3]);
  const seen = [];
  for (const row of stmt.iterate()) seen.push(row.x);
  assert.deepStrictEqual(seen, [1, 2, 3]);

  const it = stmt.iterate();
  assert.strictEqual(it.next().value.x, 1);
  stmt.run();
  assert.throws(() => it.next(), { code: 'ERR_INVALID_STATE', message: 'iterator was invalidated' });

  const it2 = stmt.iterate();
  it2.next(); it2.next(); it2.next();
  assert.deepStrictEqual(it2.next(), { __proto__: null, done: true, value: null });
  assert.deepStrictEqual(it2.next(), { __proto__: null, done: true, value: null });
  const it3 = stmt.iterate();
  it3.next();
  assert.deepStrictEqual(it3.return(), { __proto__: null, done: true, value: null });
  assert.strictEqual(stmt.iterate().next().value.x, 1);

  // Inherited iterator methods where the engine has them.
  const it4 = stmt.iterate();
  assert.strictEqual(typeof it4[Symbol.iterator], 'function');
  assert.strictEqual(it4[Symbol.iterator](), it4);

  const Ctor = Object.getPrototypeOf(it4).constructor;
  assert.throws(() => new Ctor(), { code: 'ERR_ILLEGAL_CONSTRUCTOR' });
  const it5 = stmt.iterate();
  db.close();
  assert.throws(() => it5.next(), { code: 'ERR_INVALID_STATE', message: 'statement has been finalized' });
  db.open();
  db.exec('CREATE TABLE t(x); INSERT INTO t VALUES (1), (2), (3)');
}

// The tag store.
{
  const sql = db.createTagStore();
  assert.strictEqual(sql.capacity, 1000);
  assert.strictEqual(sql.db, db);
  assert.strictEqual(sql.get`SELECT x FROM t WHERE x = ${2}`.x, 2);
  assert.deepStrictEqual(sql.all`SELECT x FROM t WHERE x > ${1} ORDER BY x`.map((r) => r.x), [2, 3]);
  assert.deepStrictEqual([...sql.iterate`SELECT x FROM t WHERE x < ${3}`].length, 2);
  assert.strictEqual(sql.run`INSERT INTO t VALUES (${4})`.changes, 1);
  assert.strictEqual(sql.size, 4);
  for (let i = 0; i < 3; i++) sql.get`SELECT x FROM t WHERE x = ${i}`;
  assert.strictEqual(sql.size, 4);
  sql.clear();
  assert.strictEqual(sql.size, 0);
  assert.strictEqual(sql.get(['SELECT ', ''], 7)['?'], 7);

  assert.throws(() => sql.get('SELECT 1'), {
    code: 'ERR_INVALID_ARG_TYPE', message: 'First argument must be an array of strings (template literal).',
  });
  assert.throws(() => sql.get(['SELECT ', 1], 2), {
    code: 'ERR_INVALID_ARG_TYPE', message: 'Template literal parts must be strings.',
  });

  const none = db.createTagStore(0);
  none.get`SELECT ${1}`;
  assert.strictEqual(none.size, 0);
  const one = db.createTagStore(1);
  one.get`SELECT ${1} AS a`;
  one.get`SELECT ${1} AS b`;
  assert.strictEqual(one.size, 1);
  assert.strictEqual(db.createTagStore(-1).capacity, 2 ** 64);

  // Closing finalizes cached statements; they are prepared again after.
  sql.get`SELECT x FROM t WHERE x = ${1}`;
  db.close();
  assert.throws(() => sql.get`SELECT x FROM t WHERE x = ${1}`, { code: 'ERR_INVALID_STATE' });
  db.open();
  db.exec('CREATE TABLE t(x); INSERT INTO t VALUES (1)');
  assert.strictEqual(sql.get`SELECT x FROM t WHERE x = ${1}`.x, 1);
  assert.throws(() => db.createTagStore.call({}), TypeError);
}
db.close();
