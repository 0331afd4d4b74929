'use strict';

// The authorizer, extension switches, defensive mode and connection
// limits.

const assert = require('assert');
const { DatabaseSync, constants } = require('vorn:sqlite');

const db = new DatabaseSync(':memory:');
db.exec('CREATE TABLE t(x)');

// The authorizer sees each action with its texts; denial fails prepare.
{
  const calls = [];
  db.setAuthorizer((action, a, b, c, d) => {
    calls.push([action, a, b, c, d]);
    return action === constants.SQLITE_INSERT ? constants.SQLITE_DENY : constants.SQLITE_OK;
  });
  assert.throws(() => db.prepare('INSERT INTO t VALUES (1)'), (err) => {
    assert.strictEqual(err.code, 'ERR_SQLITE_ERROR');
    assert.strictEqual(err.errcode, 23);
    assert.match(err.message, /not authorized/);
    return true;
  });
  assert.deepStrictEqual(calls[0], [constants.SQLITE_INSERT, 't', null, 'main', null]);
  db.prepare('SELECT x FROM t').all();

  // [callback result, expected error class and message]
  for (const [result, Type, message] of [
    [3, RangeError, 'Authorizer callback returned a invalid authorization code'],
    [-1, RangeError, 'Authorizer callback returned a invalid authorization code'],
    ['0', TypeError, 'Authorizer callback must return an integer authorization code'],
    [1.5, TypeError, 'Authorizer callback must return an integer authorization code'],
  ]) {
    db.setAuthorizer(() => result);
    assert.throws(() => db.prepare('SELECT 1'), (err) => {
      assert.ok(err instanceof Type);
      assert.strictEqual(err.message, message);
      assert.strictEqual(err.code, undefined);
      return true;
    });
  }
  const mine = new Error('mine');
  db.setAuthorizer(() => { throw mine; });
  assert.throws(() => db.exec('SELECT 1'), (err) => err === mine);
  // The authorizer cannot close the connection it is compiling for.
  db.setAuthorizer(() => { db.close(); return 0; });
  assert.throws(() => db.prepare('SELECT 1'), {
    code: 'ERR_INVALID_STATE',
    message: 'database cannot be closed while a statement or callback is running',
  });
  assert.strictEqual(db.isOpen, true);
  db.setAuthorizer(null);
  db.prepare('INSERT INTO t VALUES (1)').run();
  assert.throws(() => db.setAuthorizer(42), {
    code: 'ERR_INVALID_ARG_TYPE', message: 'The "callback" argument must be a function or null.',
  });
}

// Extensions stay off unless allowed at creation.
{
  assert.throws(() => db.enableLoadExtension(true), {
    code: 'ERR_INVALID_STATE',
    message: 'Cannot enable extension loading because it was disabled at database creation.',
  });
  db.enableLoadExtension(false);
  assert.throws(() => db.loadExtension('/nonexistent.so'), {
    code: 'ERR_INVALID_STATE', message: 'extension loading is not allowed',
  });
  assert.throws(() => db.enableLoadExtension('yes'), { code: 'ERR_INVALID_ARG_TYPE' });
  const ext = new DatabaseSync(':memory:', { allowExtension: true });
  assert.throws(() => ext.loadExtension('/nonexistent/ext.so'), { code: 'ERR_LOAD_SQLITE_EXTENSION' });
  ext.enableLoadExtension(false);
  assert.throws(() => ext.loadExtension('/nonexistent/ext.so'), {
    code: 'ERR_INVALID_STATE', message: 'extension loading is not allowed',
  });
  ext.close();
}

// Defensive mode (on by default) refuses writes to the schema table.
{
  db.exec('PRAGMA writable_schema = ON');
  assert.throws(() => db.exec("UPDATE sqlite_schema SET sql = sql WHERE name = 't'"),
                { code: 'ERR_SQLITE_ERROR' });
  db.enableDefensive(false);
  db.exec("UPDATE sqlite_schema SET sql = sql WHERE name = 't'");
  db.enableDefensive(true);
  db.exec('PRAGMA writable_schema = OFF');
  assert.throws(() => db.enableDefensive('yes'), {
    code: 'ERR_INVALID_ARG_TYPE', message: 'The "active" argument must be a boolean.',
  });
}

// Limits.
{
  const limits = db.limits;
  assert.strictEqual(db.limits, limits);
  assert.deepStrictEqual(Object.keys(limits), [
    'length', 'sqlLength', 'column', 'exprDepth', 'compoundSelect', 'vdbeOp',
    'functionArg', 'attach', 'likePatternLength', 'variableNumber', 'triggerDepth',
  ]);
  assert.strictEqual(limits.length, 1000000000);
  limits.column = 5;
  assert.strictEqual(limits.column, 5);
  assert.throws(() => db.exec('CREATE TABLE wide(a, b, c, d, e, f)'), { code: 'ERR_SQLITE_ERROR' });
  limits.column = Infinity;
  assert.strictEqual(limits.column, 2000);
  for (const [value, code, message] of [
    [-1, 'ERR_OUT_OF_RANGE', 'Limit value must be non-negative.'],
    [1.5, 'ERR_INVALID_ARG_TYPE', 'Limit value must be a non-negative integer or Infinity.'],
    ['10', 'ERR_INVALID_ARG_TYPE', 'Limit value must be a non-negative integer or Infinity.'],
    [NaN, 'ERR_INVALID_ARG_TYPE', 'Limit value must be a non-negative integer or Infinity.'],
  ]) {
    assert.throws(() => { limits.sqlLength = value; }, { code, message });
  }
  delete limits.length;
  assert.strictEqual(limits.length, 1000000000);
  limits.foo = 1;
  assert.strictEqual(limits.foo, 1);

  const small = new DatabaseSync(':memory:', { limits: { column: 10 } });
  assert.throws(() => small.exec(`CREATE TABLE w(${Array.from({ length: 11 }, (_, i) => `c${i}`)})`),
                { code: 'ERR_SQLITE_ERROR' });
  const smallLimits = small.limits;
  small.close();
  assert.throws(() => smallLimits.column, { code: 'ERR_INVALID_STATE', message: 'database is not open' });
  assert.throws(() => new DatabaseSync(':memory:', { limits: { length: -1 } }), {
    code: 'ERR_OUT_OF_RANGE', message: 'The "options.limits.length" argument must be non-negative.',
  });
  assert.throws(() => new DatabaseSync(':memory:', { limits: { vdbeOp: 2.5 } }), {
    code: 'ERR_INVALID_ARG_TYPE', message: 'The "options.limits.vdbeOp" argument must be an integer.',
  });
}
db.close();
