'use strict';

// assert.partialDeepStrictEqual: the actual value must hold what the
// expected one has, compared strictly; whatever else it has is ignored.
// Also reachable as t.assert.partialDeepStrictEqual in tests, counted
// toward the plan.

const assert = require('assert');
const { test } = require('vorn:test');

class Point { constructor(x, y) { this.x = x; this.y = y; } }
const sym = Symbol('s');
const cyclicActual = { name: 'a', extra: 1 };
cyclicActual.self = cyclicActual;
const cyclicExpected = { name: 'a' };
cyclicExpected.self = cyclicExpected;

const holds = [
  [1, 1],
  [NaN, NaN],
  ['a', 'a'],
  [{ a: 1, b: 2 }, { a: 1 }],
  [{ a: { b: { c: 1, d: 2 }, e: 3 } }, { a: { b: { c: 1 } } }],
  [{ a: 1 }, {}],
  [[1, 2, 3, 4], [2, 4]],
  [[{ id: 1, x: 1 }, { id: 2, x: 2 }], [{ id: 2 }]],
  [[1, 2, 3], []],
  [new Set([1, 2, { k: 1, j: 2 }]), new Set([2, { k: 1 }])],
  [new Map([['a', { v: 1, w: 2 }], ['b', 2]]), new Map([['a', { v: 1 }]])],
  [new Point(1, 2), new Point(1, 2)],
  [{ [sym]: 1, other: 2 }, { [sym]: 1 }],
  [new Date(5), new Date(5)],
  [/a/g, /a/g],
  [Buffer.from('ab'), Buffer.from('ab')],
  [new TypeError('x'), new TypeError('x')],
  [cyclicActual, cyclicExpected],
];
for (const [actual, expected] of holds) {
  assert.partialDeepStrictEqual(actual, expected);
}

const lacks = [
  [1, '1'],
  [0, -0],
  [{ a: 1 }, { a: '1' }],
  [{ a: 1 }, { b: undefined }],
  [{ a: { b: 1 } }, { a: { b: 1, c: 2 } }],
  [[1, 2, 3], [3, 1]],
  [[1, 2], [1, 2, 3]],
  [[1], { 0: 1 }],
  [{ 0: 1, length: 1 }, [1]],
  [new Set([1, 2]), new Set([3])],
  [new Map([['a', 1]]), new Map([['a', 2]])],
  [new Map([['a', 1]]), new Map([['b', 1]])],
  [{ x: 1, y: 2 }, new Point(1, 2)],
  [new Date(5), new Date(6)],
  [Buffer.from('ab'), Buffer.from('a')],
  [new TypeError('x'), new TypeError('y')],
  [new TypeError('x'), new RangeError('x')],
  [Object.create({ a: 1 }), { a: 1 }],
  [null, {}],
];
for (const [actual, expected] of lacks) {
  assert.throws(() => assert.partialDeepStrictEqual(actual, expected), (err) => {
    assert.strictEqual(err.code, 'ERR_ASSERTION');
    assert.strictEqual(err.operator, 'partialDeepStrictEqual');
    assert.strictEqual(err.actual, actual);
    assert.strictEqual(err.expected, expected);
    return true;
  }, require("util").inspect([actual, expected]));
}

assert.throws(() => assert.partialDeepStrictEqual({ a: 1 }, { a: 2 }, 'custom'), { message: 'custom' });
assert.throws(() => assert.partialDeepStrictEqual({ a: 1 }), { code: 'ERR_MISSING_ARGS' });
assert.strictEqual(require('assert/strict').partialDeepStrictEqual, assert.partialDeepStrictEqual);

test('through the test context', { plan: 1 }, (t) => {
  t.assert.partialDeepStrictEqual({ a: 1, b: 2 }, { b: 2 });
});
