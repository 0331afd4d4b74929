// args: --expose-internals --no-warnings
'use strict';

// Thrown values through bytes and back: class, message, stack, code,
// cause chains and own properties survive; non-error values take the
// structured serializer; what nothing can carry arrives as text.

const assert = require('assert');
const { serializeError, deserializeError } = require('internal/error_serdes');

const roundTrip = (value) => deserializeError(serializeError(value));

class MyError extends RangeError {}
const coded = Object.assign(new TypeError('bad'), { code: 'ERR_X', extra: { n: 1 } });
const aggregate = new AggregateError([new Error('inner')], 'many');
const cases = [
  [new Error('plain'), Error],
  [coded, TypeError],
  [new MyError('sub'), RangeError],
  [new Error('outer', { cause: new SyntaxError('inner') }), Error],
  [aggregate, AggregateError],
];
for (const [error, ctor] of cases) {
  const copy = roundTrip(error);
  assert.ok(copy instanceof ctor, `${error.message}: ${Object.getPrototypeOf(copy)}`);
  assert.strictEqual(copy.message, error.message);
  assert.strictEqual(copy.stack, error.stack);
  assert.deepStrictEqual(Object.keys(copy), Object.keys(error));
  assert.strictEqual(Object.getOwnPropertyDescriptor(copy, 'message').enumerable, false);
}
assert.strictEqual(roundTrip(coded).code, 'ERR_X');
assert.deepStrictEqual(roundTrip(coded).extra, { n: 1 });
const chained = roundTrip(cases[3][0]);
assert.ok(chained.cause instanceof SyntaxError);
assert.strictEqual(chained.cause.message, 'inner');
assert.strictEqual(roundTrip(aggregate).errors[0].message, 'inner');

// A cause that refers to itself ends instead of recursing forever.
const loop = new Error('loop');
loop.cause = loop;
const loopCopy = roundTrip(loop);
assert.strictEqual(loopCopy.message, 'loop');
assert.deepStrictEqual(Object.keys(loopCopy), ['cause']);

// A property whose getter throws does not stop the rest.
const trap = new Error('trap');
Object.defineProperty(trap, 'boom', { enumerable: true, get() { throw new Error('no'); } });
assert.strictEqual(roundTrip(trap).message, 'trap');

for (const value of [42, 'text', null, undefined, [1, { a: 2 }], new Map([[1, 2]])]) {
  assert.deepStrictEqual(roundTrip(value), value);
}
assert.strictEqual(roundTrip(Symbol('s')), 'Symbol(s)');
assert.strictEqual(typeof roundTrip(() => 1), 'string');
