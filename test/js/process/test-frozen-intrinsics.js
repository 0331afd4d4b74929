'use strict';
// args: --frozen-intrinsics
// stderr: ExperimentalWarning: The --frozen-intrinsics flag is experimental

// With --frozen-intrinsics the built-ins cannot be changed, while common
// patterns (own toString, subclass names) and the runtime keep working.

const assert = require('assert');

const frozen = [
  Object, Object.prototype, Array.prototype, Function.prototype, Promise, Promise.prototype,
  Map.prototype, JSON, Math, Reflect, Error, Error.prototype, String.prototype,
  Object.getPrototypeOf(Uint8Array).prototype, Object.getPrototypeOf([][Symbol.iterator]()),
  Intl, Array.prototype.push, Object.prototype.toString, Function.prototype.toString,
];
frozen.forEach((value, i) => assert.ok(Object.isFrozen(value), `entry ${i}`));

const blocked = [
  () => { Array.prototype.push = () => {}; },
  () => { Object.prototype.polluted = 1; },
  () => { Math.random = () => 4; },
  () => { JSON.parse = null; },
  () => { delete Promise.prototype.then; },
  () => { Object.prototype.toString = () => 'changed'; },
];
for (const change of blocked) assert.throws(change, TypeError);
assert.strictEqual({}.polluted, undefined);
assert.strictEqual(Object.prototype.toString.call([]), '[object Array]');

// Assigning an inherited name on an ordinary object still works.
const own = {};
own.toString = () => 'mine';
assert.strictEqual(`${own}`, 'mine');
assert.strictEqual({}.toString(), '[object Object]');
class MyError extends Error {}
const err = new MyError('x');
err.name = 'MyError';
assert.strictEqual(String(err), 'MyError: x');
function Legacy() {}
Legacy.prototype.constructor = Legacy;
const thenable = Object.create(Promise.prototype);
thenable.then = () => 'own then';
assert.strictEqual(thenable.then(), 'own then');

// The global object itself stays open, and the runtime still works.
globalThis.extra = 1;
assert.strictEqual(extra, 1);
assert.strictEqual(Buffer.from('hi').toString('hex'), '6869');
assert.ok(require('fs').readFileSync(__filename, 'utf8').includes('frozen'));
setTimeout(() => {
  Promise.resolve(5).then((v) => {
    assert.strictEqual(v, 5);
    console.log('done');
  });
}, 1);
