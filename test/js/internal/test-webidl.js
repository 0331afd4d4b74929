// args: --expose-internals --no-warnings
'use strict';

// Web argument conversions: integer wrap, clamp and range rules at the
// edges of each width, and the error codes of the failing conversions.

const assert = require('assert');
const {
  converters, convertToInt, createEnumConverter, createInterfaceConverter,
  createSequenceConverter, evenRound, requiredArguments, type,
} = require('internal/webidl');

// [value, bits, options, expected]
const ints = [
  [255, 8, {}, 255],
  [256, 8, {}, 0],
  [-1, 8, {}, 255],
  [128, 8, { signed: true }, -128],
  [-129, 8, { signed: true }, 127],
  [3.9, 32, {}, 3],
  [-3.9, 32, {}, 2 ** 32 - 3],
  [2 ** 32 + 5, 32, {}, 5],
  [2 ** 31, 32, { signed: true }, -(2 ** 31)],
  [NaN, 32, {}, 0],
  [Infinity, 16, {}, 0],
  ['12', 16, {}, 12],
  [-0, 32, {}, 0],
  [300, 8, { clamp: true }, 255],
  [-5, 8, { clamp: true }, 0],
  [2.5, 8, { clamp: true }, 2],
  [3.5, 8, { clamp: true }, 4],
  [-2.5, 8, { signed: true, clamp: true }, -2],
  [NaN, 8, { clamp: true }, 0],
  [2 ** 32, 64, {}, 2 ** 32],
  [-(2 ** 40), 64, { signed: true }, -(2 ** 40)],
  [-1, 64, { signed: true }, -1],
  [255.9, 8, { enforceRange: true }, 255],
  [-0.5, 8, { enforceRange: true }, 0],
];
for (const [value, bits, options, want] of ints) {
  const got = convertToInt('v', value, bits, options);
  assert.ok(Object.is(got, want), `${value} as ${bits} ${JSON.stringify(options)}: ${got}`);
}
for (const [value, bits] of [[256, 8], [-1, 8], [NaN, 32], [Infinity, 32], [2 ** 53, 64]]) {
  assert.throws(() => convertToInt('v', value, bits, { enforceRange: true }),
                { code: 'ERR_INVALID_ARG_VALUE', name: 'TypeError' }, `${value}/${bits}`);
}

for (const [x, want] of [[0.5, 0], [1.5, 2], [2.5, 2], [-0.5, -0], [-1.5, -2], [1.2, 1]]) {
  assert.ok(Object.is(evenRound(x), want), `evenRound(${x})`);
}

assert.deepStrictEqual(
  [null, undefined, 1, 'a', true, Symbol(), 1n, {}, () => {}].map(type),
  ['Null', 'Undefined', 'Number', 'String', 'Boolean', 'Symbol', 'BigInt', 'Object', 'Object']);

assert.strictEqual(converters.DOMString(12), '12');
assert.throws(() => converters.DOMString(Symbol()), { code: 'ERR_INVALID_ARG_TYPE' });
assert.throws(() => converters.object(1), { code: 'ERR_INVALID_ARG_TYPE' });
assert.throws(() => converters.double(NaN), { code: 'ERR_INVALID_ARG_VALUE' });
assert.strictEqual(converters.boolean(''), false);
assert.strictEqual(converters.octet(257), 1);

const mode = createEnumConverter('Mode', ['a', 'b']);
assert.strictEqual(mode('a'), 'a');
assert.throws(() => mode('c'), { code: 'ERR_INVALID_ARG_VALUE' });

const longs = createSequenceConverter(converters.long);
assert.deepStrictEqual(longs(new Set([1, 2 ** 31])), [1, -(2 ** 31)]);
assert.throws(() => longs(5), { code: 'ERR_INVALID_ARG_TYPE' });

class Thing {}
const thing = createInterfaceConverter('Thing', Thing.prototype);
const t = new Thing();
assert.strictEqual(thing(t), t);
assert.throws(() => thing({}), { code: 'ERR_INVALID_ARG_TYPE' });

requiredArguments(2, 2);
assert.throws(() => requiredArguments(0, 2), { code: 'ERR_MISSING_ARGS' });
