'use strict';

// process.env reads and writes the process environment; values are always
// strings, symbols are never variables, and only plain data descriptors
// may be defined.

const assert = require('assert');

const env = process.env;
delete env.VORN_T_A;
delete env.VORN_T_B;

// [assigned value, text read back]
const coercions = [
  ['text', 'text'],
  [1, '1'],
  [true, 'true'],
  [undefined, 'undefined'],
  [null, 'null'],
  [{ toString() { return 'object'; } }, 'object'],
  ['', ''],
];
for (const [value, text] of coercions) {
  env.VORN_T_A = value;
  assert.strictEqual(env.VORN_T_A, text, `assigned ${String(value)}`);
  assert.ok('VORN_T_A' in env);
}

assert.ok(Object.keys(env).includes('VORN_T_A'));
assert.strictEqual(JSON.parse(JSON.stringify(env)).VORN_T_A, '');
assert.strictEqual(delete env.VORN_T_A, true);
assert.strictEqual('VORN_T_A' in env, false);
assert.strictEqual(env.VORN_T_A, undefined);
assert.strictEqual(delete env.VORN_T_NEVER_SET, true);

env[0] = 'index';
assert.strictEqual(env['0'], 'index');
delete env[0];

const sym = Symbol('s');
assert.strictEqual(env[sym], undefined);
assert.strictEqual(sym in env, false);
assert.throws(() => { env[sym] = 1; }, TypeError);
assert.throws(() => { env.VORN_T_B = Symbol('v'); }, TypeError);
assert.strictEqual('VORN_T_B' in env, false);

Object.defineProperty(env, 'VORN_T_B', {
  value: 'defined', writable: true, enumerable: true, configurable: true,
});
assert.strictEqual(env.VORN_T_B, 'defined');
for (const descriptor of [
  { value: 'x', writable: true, enumerable: true },
  { value: 'x', writable: true, enumerable: false, configurable: true },
  {},
]) {
  assert.throws(() => Object.defineProperty(env, 'VORN_T_B', descriptor), {
    code: 'ERR_INVALID_OBJECT_DEFINE_PROPERTY',
    message: "'process.env' only accepts a configurable, writable, and " +
      'enumerable data descriptor',
  });
}
assert.throws(() => Object.defineProperty(env, 'VORN_T_B', { get() {} }), {
  code: 'ERR_INVALID_OBJECT_DEFINE_PROPERTY',
  message: "'process.env' does not accept an accessor(getter/setter) descriptor",
});
assert.strictEqual(env.VORN_T_B, 'defined');
delete env.VORN_T_B;

// TZ takes effect for dates at once; the lower-case name does not.
const offset = () => new Date(2020, 0, 1).getTimezoneOffset();
env.TZ = 'UTC';
assert.strictEqual(offset(), 0);
env.TZ = 'Asia/Tokyo';
assert.strictEqual(offset(), -540);
env.tz = 'UTC';
assert.strictEqual(offset(), -540);
delete env.tz;
