'use strict';

// Sessions and changesets with conflicts, and online backups with progress.

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { DatabaseSync, Session, backup, constants } = require('vorn:sqlite');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-sqlite-sb-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));

function pair() {
  const a = new DatabaseSync(':memory:');
  const b = new DatabaseSync(':memory:');
  for (const db of [a, b]) db.exec('CREATE TABLE t(k PRIMARY KEY, v); CREATE TABLE u(k PRIMARY KEY)');
  return [a, b];
}

{
  const [a, b] = pair();
  const all = a.createSession();
  const onlyT = a.createSession({ table: 't' });
  assert.strictEqual(all.changeset().length, 0);
  a.exec("INSERT INTO t VALUES (1, 'a'); INSERT INTO u VALUES (1)");
  assert.ok(all.changeset().length > onlyT.changeset().length);
  assert.ok(all.patchset().length > 0);

  // Without a conflict handler a conflicting change aborts.
  b.exec("INSERT INTO t VALUES (1, 'b')");
  const changes = onlyT.changeset();
  assert.strictEqual(b.applyChangeset(changes), false);
  assert.strictEqual(b.prepare('SELECT v FROM t').get().v, 'b');
  // [handler result, applied?, value afterwards]
  for (const [result, applied, value] of [
    [constants.SQLITE_CHANGESET_OMIT, true, 'b'],
    [constants.SQLITE_CHANGESET_ABORT, false, 'b'],
    [constants.SQLITE_CHANGESET_REPLACE, true, 'a'],
  ]) {
    const kinds = [];
    assert.strictEqual(b.applyChangeset(changes, {
      onConflict: (kind) => { kinds.push(kind); return result; },
    }), applied);
    assert.deepStrictEqual(kinds, [constants.SQLITE_CHANGESET_CONFLICT]);
    assert.strictEqual(b.prepare('SELECT v FROM t').get().v, value);
  }
  b.exec("UPDATE t SET v = 'b'");
  assert.throws(() => b.applyChangeset(changes, { onConflict: () => 'x' }),
                { code: 'ERR_SQLITE_ERROR' });
  const thrown = new Error('conflict');
  assert.throws(() => b.applyChangeset(changes, { onConflict: () => { throw thrown; } }),
                (err) => err === thrown);
  // A conflict handler cannot close the database mid-apply.
  assert.throws(() => b.applyChangeset(changes, { onConflict: () => { b.close(); return 0; } }),
                { code: 'ERR_INVALID_STATE' });
  assert.strictEqual(b.isOpen, true);

  // Filters choose tables.
  const c = new DatabaseSync(':memory:');
  c.exec('CREATE TABLE t(k PRIMARY KEY, v); CREATE TABLE u(k PRIMARY KEY)');
  const seen = [];
  assert.strictEqual(c.applyChangeset(all.changeset(), { filter: (t) => { seen.push(t); return false; } }), true);
  assert.deepStrictEqual(seen.sort(), ['t', 'u']);
  assert.strictEqual(c.prepare('SELECT count(*) AS n FROM t').get().n, 0);
  assert.strictEqual(c.applyChangeset(all.changeset(), { filter: (t) => t === 'u' }), true);
  assert.deepStrictEqual([c.prepare('SELECT count(*) AS n FROM t').get().n,
                          c.prepare('SELECT count(*) AS n FROM u').get().n], [0, 1]);
  const filterError = new Error('filter');
  assert.throws(() => c.applyChangeset(all.changeset(), { filter: () => { throw filterError; } }),
                (err) => err === filterError);
  assert.throws(() => c.applyChangeset(all.changeset(), { filter: undefined }), {
    code: 'ERR_INVALID_ARG_TYPE', message: 'The "options.filter" argument must be a function.',
  });
  assert.throws(() => c.applyChangeset('x'), {
    code: 'ERR_INVALID_ARG_TYPE', message: 'The "changeset" argument must be a Uint8Array.',
  });

  onlyT.close();
  assert.throws(() => onlyT.changeset(), { code: 'ERR_INVALID_STATE', message: 'session is not open' });
  onlyT[Symbol.dispose]();
  a.close();
  assert.throws(() => all.changeset(), { code: 'ERR_INVALID_STATE', message: 'database is not open' });
  assert.throws(() => a.createSession(), { code: 'ERR_INVALID_STATE', message: 'database is not open' });
  assert.throws(() => a.createSession(5), { code: 'ERR_INVALID_ARG_TYPE' });
  assert.throws(() => new Session(), { code: 'ERR_ILLEGAL_CONSTRUCTOR' });
  b.close();
  c.close();
}

async function backups() {
  // 250 pages of 4096 bytes: one page of schema, the rest table data.
  const source = new DatabaseSync(':memory:');
  source.exec('PRAGMA page_size = 4096; CREATE TABLE big(b)');
  const insert = source.prepare('INSERT INTO big VALUES (zeroblob(3000))');
  while (source.prepare('PRAGMA page_count').get().page_count < 250) insert.run();
  assert.strictEqual(source.prepare('PRAGMA page_count').get().page_count, 250);

  const progress = [];
  const target = path.join(dir, 'copy.db');
  const total = await backup(source, target, {
    rate: 100, progress: (p) => progress.push(p),
  });
  assert.strictEqual(total, 250);
  assert.deepStrictEqual(progress, [
    { totalPages: 250, remainingPages: 150 }, { totalPages: 250, remainingPages: 50 },
  ]);
  const copy = new DatabaseSync(target, { readOnly: true });
  assert.strictEqual(copy.prepare('SELECT count(*) AS n FROM big').get().n,
                     source.prepare('SELECT count(*) AS n FROM big').get().n);
  copy.close();

  const calls = [];
  assert.strictEqual(await backup(source, path.join(dir, 'all.db'), {
    rate: -1, progress: () => calls.push(1),
  }), 250);
  assert.strictEqual(calls.length, 0);

  await assert.rejects(backup(source, path.join(dir, 'missing', 'x.db')),
                       { code: 'ERR_SQLITE_ERROR' });
  await assert.rejects(backup(source, path.join(dir, 'y.db'), { source: 'nope' }),
                       { code: 'ERR_SQLITE_ERROR' });
  const stop = new Error('stop');
  await assert.rejects(backup(source, path.join(dir, 'z.db'), {
    rate: 10, progress: () => { throw stop; },
  }), (err) => err === stop);
  assert.throws(() => backup(source, path.join(dir, 'w.db'), { rate: 1.5 }), {
    code: 'ERR_INVALID_ARG_TYPE', message: 'The "options.rate" argument must be an integer.',
  });
  assert.throws(() => backup('db', 'x'), {
    code: 'ERR_INVALID_ARG_TYPE', message: 'The "sourceDb" argument must be an object.',
  });
  assert.throws(() => backup({}, 'x'), { code: 'ERR_INVALID_ARG_TYPE' });
  assert.strictEqual(backup.length, 2);
  source.close();
  assert.throws(() => backup(source, 'x'), { code: 'ERR_INVALID_STATE', message: 'database is not open' });
}
backups().then(() => console.log("ok"), (e) => { console.error(e); process.exit(1); });
