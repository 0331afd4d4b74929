'use strict';

// util.inspect shows what only the engine can tell: a promise's state and
// value, a proxy's target (without running its traps), the entries an
// iterator has left, arguments objects as lists, and detached buffers.

const assert = require('assert');
const util = require('util');

assert.strictEqual(util.inspect(new Promise(() => {})), 'Promise { <pending> }');
assert.strictEqual(util.inspect(Promise.resolve(42)), 'Promise { 42 }');
const rejected = Promise.reject(new Error('no'));
rejected.catch(() => {});
assert.match(util.inspect(rejected), /^Promise \{\n {2}<rejected> Error: no\n/);
assert.strictEqual(util.inspect(Promise.resolve({ a: [1] })), 'Promise { { a: [ 1 ] } }');

let trapped = 0;
const handler = { get() { trapped++; return 'trap'; }, ownKeys() { trapped++; return []; } };
const proxy = new Proxy({ a: 1 }, handler);
assert.strictEqual(util.inspect(proxy), '{ a: 1 }');
assert.strictEqual(util.inspect(new Proxy([1, 2], {})), '[ 1, 2 ]');
assert.strictEqual(util.inspect(proxy, { showProxy: true }),
                   'Proxy [ { a: 1 }, { get: [Function: get], ownKeys: [Function: ownKeys] } ]');
assert.strictEqual(trapped, 0);
const { proxy: revocable, revoke } = Proxy.revocable({}, {});
revoke();
assert.strictEqual(util.inspect(revocable), '<Revoked Proxy>');

const map = new Map([['a', 1], ['b', 2]]);
assert.strictEqual(util.inspect(map.keys()), "[Map Iterator] { 'a', 'b' }");
assert.strictEqual(util.inspect(map.values()), '[Map Iterator] { 1, 2 }');
assert.strictEqual(util.inspect(map.entries()), "[Map Entries] { [ 'a', 1 ], [ 'b', 2 ] }");
const set = new Set([1, 2, 3]);
const setValues = set.values();
setValues.next();
// What is left, and looking does not advance it.
assert.strictEqual(util.inspect(setValues), '[Set Iterator] { 2, 3 }');
assert.strictEqual(setValues.next().value, 2);
assert.strictEqual(util.inspect(set.entries()), '[Set Entries] { [ 1, 1 ], [ 2, 2 ], [ 3, 3 ] }');

(function() {
  assert.strictEqual(util.inspect(arguments), '[Arguments] [ 1, 2 ]');
})(1, 2);
(function() {
  assert.strictEqual(util.inspect(arguments), '[Arguments] []');
})();
(function() {
  assert.strictEqual(util.inspect(arguments), "[Arguments] [ 'x', { y: 1 } ]");
})('x', { y: 1 });

// A detached buffer has no bytes left to show, however it was detached;
// an attached one still shows its contents.
const transferred = new ArrayBuffer(4);
transferred.transfer();
const memory = new WebAssembly.Memory({ initial: 1 });
const grown = memory.buffer;
memory.grow(1);
for (const detached of [transferred, grown]) {
  assert.strictEqual(util.inspect(detached), 'ArrayBuffer { (detached), byteLength: 0 }');
  assert.strictEqual(util.inspect({ detached }),
                     '{ detached: ArrayBuffer { (detached), byteLength: 0 } }');
}
assert.strictEqual(util.inspect(new Uint8Array([1, 2]).buffer),
                   'ArrayBuffer { [Uint8Contents]: <01 02>, byteLength: 2 }');

console.log('ok');
