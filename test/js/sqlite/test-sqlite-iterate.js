'use strict';

// Rows and iterator results are made one way for a statement's first row
// and from a kept layout for the rows after it: both must give the same
// objects, for any column names, and a layout must follow the statement
// when its columns change. Errors part-way through an iteration, leaving
// a loop early and reusing the statement afterwards.

const assert = require('assert');
const { DatabaseSync } = require('vorn:sqlite');

const db = new DatabaseSync(':memory:');

// The object a row should be: a null prototype and each column defined in
// order, a later column of the same name replacing the earlier's value.
function expectedRow(names, values) {
  const row = { __proto__: null };
  names.forEach((name, i) => {
    Object.defineProperty(row, name, {
      value: values[i], writable: true, enumerable: true, configurable: true,
    });
  });
  return row;
}

function assertSameObject(actual, expected, label) {
  assert.strictEqual(Object.getPrototypeOf(actual), Object.getPrototypeOf(expected), label);
  assert.deepStrictEqual(Reflect.ownKeys(actual), Reflect.ownKeys(expected), label);
  assert.deepStrictEqual(Object.getOwnPropertyDescriptors(actual),
                         Object.getOwnPropertyDescriptors(expected), label);
}

{
  const many = Array.from({ length: 70 }, (_, i) => `c${i}`);
  const cases = [
    ['plain', ['id', 'name', 'score']],
    ['repeated', ['a', 'b', 'a']],
    ['indices', ['0', 'x', '7']],
    ['large index', ['3000000000', 'y']],
    ['__proto__', ['__proto__', 'k']],
    ['odd', ['', 'ünï', 'a b', '-0', '1.5']],
    ['64 columns', many.slice(0, 64)],
    ['70 columns', many],
  ];
  for (const [label, names] of cases) {
    const columns = names.map((name, i) => `v + ${i} AS "${name}"`).join(', ');
    const sql = `SELECT ${columns} FROM (SELECT 10 AS v UNION ALL SELECT 20 UNION ALL SELECT 30)`;
    const rowValues = [10, 20, 30].map((v) => names.map((_, i) => v + i));
    const expected = rowValues.map((values) => expectedRow(names, values));
    const statement = db.prepare(sql);
    for (const [reader, read] of [
      ['all', () => statement.all()],
      ['iterate', () => [...statement.iterate()]],
      ['get', () => [0, 1, 2].map((k) => db.prepare(`${sql} LIMIT 1 OFFSET ${k}`).get())],
      ['get, one statement', () => {
        const paged = db.prepare(`${sql} LIMIT 1 OFFSET ?`);
        return [0, 1, 2].map((k) => paged.get(k));
      }],
    ]) {
      const rows = read();
      assert.strictEqual(rows.length, 3);
      rows.forEach((row, k) => assertSameObject(row, expected[k], `${label} ${reader} ${k}`));
      // The second pass over the statement makes every row from its layout.
      read().forEach((row, k) => assertSameObject(row, expected[k], `${label} ${reader} again`));
    }
  }
}

// Iterator results, first and later ones, and the final one.
{
  db.exec('CREATE TABLE t(x); INSERT INTO t VALUES (1), (2), (3)');
  const statement = db.prepare('SELECT x FROM t ORDER BY x');
  for (let pass = 0; pass < 2; pass++) {
    const it = statement.iterate();
    for (let x = 1; x <= 3; x++) {
      const result = it.next();
      assertSameObject(result, { __proto__: null, done: false, value: result.value }, `${x}`);
      assertSameObject(result.value, expectedRow(['x'], [x]));
    }
    for (let k = 0; k < 2; k++) {
      assertSameObject(it.next(), { __proto__: null, done: true, value: null });
    }
  }
}

// A failure part-way through: the rows before it arrive, then next()
// throws; the statement runs again afterwards from the start.
{
  db.exec('CREATE TABLE u(x)');
  db.exec(`INSERT INTO u VALUES (1), (2), (${2 ** 60}), (4)`);
  db.function('checked', { useBigIntArguments: true }, (x) => {
    if (x > 100n) throw new Error('too large');
    return Number(x);
  });
  const cases = [
    ['SELECT x FROM u ORDER BY rowid', { code: 'ERR_OUT_OF_RANGE' }],
    ['SELECT CASE WHEN x > 100 THEN abs(-9223372036854775807 - 1) ELSE x END AS x ' +
     'FROM u ORDER BY rowid', { code: 'ERR_SQLITE_ERROR', message: /integer overflow/ }],
    ['SELECT checked(x) AS x FROM u ORDER BY rowid', { message: 'too large' }],
  ];
  for (const [sql, error] of cases) {
    const before = [1, 2];
    const statement = db.prepare(sql);
    for (let pass = 0; pass < 3; pass++) {
      const seen = [];
      assert.throws(() => { for (const row of statement.iterate()) seen.push(row.x); }, error);
      assert.deepStrictEqual(seen, before, `${sql} ${pass}`);
    }
    assert.throws(() => statement.all(), error);
    const it = statement.iterate();
    assert.strictEqual(it.next().value.x, before[0]);
    assert.strictEqual(it.next().value.x, before[1]);
    assert.throws(() => it.next(), error);
    // With the cause gone, the same statement reads every row.
    db.exec('UPDATE u SET x = 3 WHERE x > 100');
    assert.deepStrictEqual([...statement.iterate()].map((row) => row.x), [1, 2, 3, 4]);
    db.exec(`UPDATE u SET x = ${2 ** 60} WHERE x = 3`);
  }
}

// Leaving a loop early (break, a throw) resets the statement: it can run
// again at once, and the left iterator is finished.
{
  const statement = db.prepare('SELECT x FROM t ORDER BY x');
  let left;
  for (const how of ['break', 'throw', 'return']) {
    const seen = [];
    const it = statement.iterate();
    left = it;
    try {
      for (const row of it) {
        seen.push(row.x);
        if (how === 'break') break;
        if (how === 'throw') throw new Error('leave');
        if (how === 'return') { it.return(); break; }
      }
    } catch (err) {
      assert.strictEqual(err.message, 'leave');
    }
    assert.deepStrictEqual(seen, [1], how);
    assert.deepStrictEqual(left.next(), { __proto__: null, done: true, value: null });
    assert.deepStrictEqual(statement.all().map((r) => r.x), [1, 2, 3]);
  }
}

// One statement across changes of its columns: SQLite prepares it again
// and the rows take the new names.
{
  db.exec('CREATE TABLE w(a, b); INSERT INTO w VALUES (1, 2), (3, 4)');
  const statement = db.prepare('SELECT * FROM w');
  const read = () => [...statement.iterate()];
  assertSameObject(read()[1], expectedRow(['a', 'b'], [3, 4]));
  db.exec('ALTER TABLE w ADD COLUMN c DEFAULT 9');
  read().forEach((row, k) =>
    assertSameObject(row, expectedRow(['a', 'b', 'c'], [[1, 2, 9], [3, 4, 9]][k])));
  db.exec('ALTER TABLE w RENAME COLUMN a TO z');
  assertSameObject(statement.all()[1], expectedRow(['z', 'b', 'c'], [3, 4, 9]));
  assertSameObject(read()[1], expectedRow(['z', 'b', 'c'], [3, 4, 9]));
  db.exec('ALTER TABLE w DROP COLUMN b');
  assertSameObject(read()[1], expectedRow(['z', 'c'], [3, 9]));
  // Arrays and objects by turns from the same statement.
  statement.setReturnArrays(true);
  assert.deepStrictEqual(read(), [[1, 9], [3, 9]]);
  statement.setReturnArrays(false);
  assertSameObject(read()[0], expectedRow(['z', 'c'], [1, 9]));
}

db.close();
