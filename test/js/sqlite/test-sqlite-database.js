'use strict';

// DatabaseSync: options, open and close, exec, location, transactions,
// serialize and deserialize, and the coded errors of each.

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { pathToFileURL } = require('url');
const { DatabaseSync, StatementSync, constants } = require('vorn:sqlite');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-sqlite-db-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));

function code(c, message) {
  return (err) => {
    assert.strictEqual(err.code, c, err.stack);
    if (message !== undefined) assert.strictEqual(err.message, message);
    return true;
  };
}

// Options are checked in order; undefined keeps the default, anything
// else of the wrong type is refused.
const badOptions = [
  [{ open: 1 }, 'The "options.open" argument must be a boolean.'],
  [{ readOnly: null }, 'The "options.readOnly" argument must be a boolean.'],
  [{ enableForeignKeyConstraints: 'no' },
   'The "options.enableForeignKeyConstraints" argument must be a boolean.'],
  [{ enableDoubleQuotedStringLiterals: 0 },
   'The "options.enableDoubleQuotedStringLiterals" argument must be a boolean.'],
  [{ allowExtension: 'x' }, 'The "options.allowExtension" argument must be a boolean.'],
  [{ timeout: 1.5 }, 'The "options.timeout" argument must be an integer.'],
  [{ readBigInts: 1 }, 'The "options.readBigInts" argument must be a boolean.'],
  [{ returnArrays: 1 }, 'The "options.returnArrays" argument must be a boolean.'],
  [{ allowBareNamedParameters: 1 },
   'The "options.allowBareNamedParameters" argument must be a boolean.'],
  [{ allowUnknownNamedParameters: 1 },
   'The "options.allowUnknownNamedParameters" argument must be a boolean.'],
  [{ defensive: 1 }, 'The "options.defensive" argument must be a boolean.'],
  [{ limits: 5 }, 'The "options.limits" argument must be an object.'],
];
for (const [options, message] of badOptions) {
  assert.throws(() => new DatabaseSync(':memory:', options),
                code('ERR_INVALID_ARG_TYPE', message));
}
assert.throws(() => new DatabaseSync(':memory:', undefined),
              code('ERR_INVALID_ARG_TYPE', 'The "options" argument must be an object.'));
assert.throws(() => DatabaseSync(':memory:'),
              code('ERR_CONSTRUCT_CALL_REQUIRED'));
new DatabaseSync(':memory:', { readOnly: undefined }).close();

// Paths: strings, bytes and file URLs, never with a NUL byte.
const nulMessage = 'The "path" argument must be a string, Uint8Array, or URL without null bytes.';
for (const bad of ['a\0b', new Uint8Array([0x61, 0, 0x62]), 42, { href: 7 }, { href: 'not a url' }]) {
  assert.throws(() => new DatabaseSync(bad), code('ERR_INVALID_ARG_TYPE', nulMessage));
}
assert.throws(() => new DatabaseSync(new URL('http://example.com/x.db')),
              code('ERR_INVALID_URL_SCHEME', 'The URL must be of scheme file:'));

const file = path.join(dir, 'a.db');
{
  const db = new DatabaseSync(new TextEncoder().encode(file));
  db.exec('CREATE TABLE t(x); INSERT INTO t VALUES (1), (2);');
  assert.strictEqual(db.location(), file);
  assert.strictEqual(db.location('temp'), null);
  assert.throws(() => db.location(1), code('ERR_INVALID_ARG_TYPE', 'The "dbName" argument must be a string.'));
  db.close();
}
{
  // A file URL's query reaches SQLite: mode=ro opens read-only.
  const url = pathToFileURL(file);
  url.searchParams.set('mode', 'ro');
  const db = new DatabaseSync(url);
  assert.deepStrictEqual(db.prepare('SELECT count(*) AS n FROM t').get(), { __proto__: null, n: 2 });
  assert.throws(() => db.exec('INSERT INTO t VALUES (3)'),
                (err) => err.code === 'ERR_SQLITE_ERROR' && err.errcode === 8);
  db.close();
}

// Open and close states.
{
  const db = new DatabaseSync(':memory:', { open: false });
  assert.strictEqual(db.isOpen, false);
  assert.throws(() => db.isTransaction, code('ERR_INVALID_STATE', 'database is not open'));
  for (const call of [() => db.exec('SELECT 1'), () => db.prepare('SELECT 1'),
                      () => db.close(), () => db.serialize(), () => db.location()]) {
    assert.throws(call, code('ERR_INVALID_STATE', 'database is not open'));
  }
  db.open();
  assert.strictEqual(db.isOpen, true);
  assert.throws(() => db.open(), code('ERR_INVALID_STATE', 'database is already open'));
  assert.strictEqual(db.location(), null);
  db.exec('BEGIN');
  assert.strictEqual(db.isTransaction, true);
  db.exec('COMMIT');
  assert.strictEqual(db.isTransaction, false);
  const stmt = db.prepare('SELECT 1');
  db.close();
  assert.throws(() => db.close(), code('ERR_INVALID_STATE', 'database is not open'));
  db[Symbol.dispose]();
  db[Symbol.dispose]();
  db.open();
  assert.throws(() => stmt.get(), code('ERR_INVALID_STATE', 'statement has been finalized'));
  db.close();
}

// SQLite errors carry the extended code and SQLite's own texts.
{
  const db = new DatabaseSync(':memory:');
  assert.throws(() => db.prepare('SELEC 1'), (err) => {
    assert.strictEqual(err.code, 'ERR_SQLITE_ERROR');
    assert.strictEqual(err.errcode, 1);
    assert.strictEqual(err.errstr, 'SQL logic error');
    assert.match(err.message, /syntax error/);
    return true;
  });
  db.exec('CREATE TABLE u(k UNIQUE)');
  db.exec('INSERT INTO u VALUES (1)');
  assert.throws(() => db.exec('INSERT INTO u VALUES (1)'),
                (err) => err.errcode === 2067 && err.errstr === 'constraint failed');
  assert.throws(() => db.exec(5), code('ERR_INVALID_ARG_TYPE', 'The "sql" argument must be a string.'));
  // Foreign keys are on by default; double-quoted strings are off.
  db.exec('CREATE TABLE p(id PRIMARY KEY); CREATE TABLE c(p REFERENCES p(id))');
  assert.throws(() => db.exec('INSERT INTO c VALUES (9)'), (err) => err.errcode === 787);
  assert.throws(() => db.exec('SELECT "nope"'), code('ERR_SQLITE_ERROR'));
  db.close();
  const lax = new DatabaseSync(':memory:', {
    enableForeignKeyConstraints: false, enableDoubleQuotedStringLiterals: true,
  });
  lax.exec('CREATE TABLE p(id PRIMARY KEY); CREATE TABLE c(p REFERENCES p(id))');
  lax.exec('INSERT INTO c VALUES (9)');
  assert.strictEqual(lax.prepare('SELECT "yes" AS v').get().v, 'yes');
  lax.close();
}

// serialize and deserialize round-trip a database image.
{
  const db = new DatabaseSync(':memory:');
  db.exec("CREATE TABLE t(v); INSERT INTO t VALUES ('kept')");
  const image = db.serialize();
  assert.ok(image instanceof Uint8Array);
  assert.strictEqual(Buffer.from(image.subarray(0, 15)).toString(), 'SQLite format 3');
  assert.strictEqual(new DatabaseSync(':memory:').serialize().length, 0);
  const stmt = db.prepare('SELECT 1');
  const other = new DatabaseSync(':memory:');
  const otherStmt = other.prepare('SELECT 1');
  other.deserialize(image);
  assert.throws(() => otherStmt.get(), code('ERR_INVALID_STATE', 'statement has been finalized'));
  assert.strictEqual(other.prepare('SELECT v FROM t').get().v, 'kept');
  assert.throws(() => other.deserialize(new Uint8Array(0)),
                code('ERR_INVALID_ARG_VALUE', 'The "buffer" argument must not be empty.'));
  assert.throws(() => other.deserialize('x'), code('ERR_INVALID_ARG_TYPE'));
  assert.throws(() => other.deserialize(image, { dbName: 1 }),
                code('ERR_INVALID_ARG_TYPE', 'The "options.dbName" argument must be a string.'));
  stmt.get();
  db.close();
  other.close();
}

// The binding's surface.
{
  assert.throws(() => new StatementSync(), code('ERR_ILLEGAL_CONSTRUCTOR', 'Illegal constructor'));
  const db = new DatabaseSync(':memory:');
  assert.strictEqual(db[Symbol.for('sqlite-type')], 'vorn:sqlite');
  assert.strictEqual(constants.SQLITE_CHANGESET_REPLACE, 1);
  assert.throws(() => { 'use strict'; constants.SQLITE_CHANGESET_REPLACE = 5; }, TypeError);
  assert.strictEqual(Object.keys(constants).length, 45);
  assert.strictEqual(constants.SQLITE_RECURSIVE, 33);
  db.close();
}
assert.throws(() => require('sqlite'), { code: 'MODULE_NOT_FOUND' });
