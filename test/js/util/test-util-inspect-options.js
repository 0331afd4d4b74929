'use strict';

// util.inspect options over a table of values: sorting, depth, lengths,
// numeric separators, getters, compact forms, line breaking and colours.

const assert = require('assert');
const { inspect } = require('util');

const accessors = {
  get plain() { return 1; },
  set onlySet(v) {},
  get both() { return { a: 1 }; },
  set both(v) {},
};
const throwing = { get bad() { throw new Error('boom'); } };

const cases = [
  // [value, options, expected]
  [{ b: 1, a: { d: 2, c: 3 } }, { sorted: true }, '{ a: { c: 3, d: 2 }, b: 1 }'],
  [{ a: 1, b: 2 }, { sorted: (x, y) => (x < y ? 1 : -1) }, '{ b: 2, a: 1 }'],
  [new Map([['z', 1], ['a', 2]]), { sorted: true }, "Map(2) { 'a' => 2, 'z' => 1 }"],
  [new Set([3, 1, 2]), { sorted: true }, 'Set(3) { 1, 2, 3 }'],
  [Object.assign([3, 1], { y: 1, x: 2 }), { sorted: true }, '[ 3, 1, x: 2, y: 1 ]'],
  [{ a: { b: { c: {} } } }, { depth: 0 }, '{ a: [Object] }'],
  // Three inner levels share a line; the fourth breaks, however long lines may be.
  [{ a: { b: { c: { d: { e: 1 } } } } }, { depth: null, breakLength: Infinity },
   '{\n  a: {\n    b: { c: { d: { e: 1 } } }\n  }\n}'],
  [[[[[1]]]], { depth: 1 }, '[ [ [Array] ] ]'],
  [Array.from({ length: 5 }, (_, i) => i), { maxArrayLength: 2 }, '[ 0, 1, ... 3 more items ]'],
  [[1, 2], { maxArrayLength: 0 }, '[ ... 2 more items ]'],
  [new Set([1, 2, 3]), { maxArrayLength: 1 }, 'Set(3) { 1, ... 2 more items }'],
  [new Uint8Array(4), { maxArrayLength: 1 }, 'Uint8Array(4) [ 0, ... 3 more items ]'],
  ['abcdefgh', { maxStringLength: 3 }, "'abc'... 5 more characters"],
  ['ab', { maxStringLength: null }, "'ab'"],
  [1234567, { numericSeparator: true }, '1_234_567'],
  [-1234.5678, { numericSeparator: true }, '-1_234.567_8'],
  [123, { numericSeparator: true }, '123'],
  [1e21, { numericSeparator: true }, '1e+21'],
  [123456789n, { numericSeparator: true }, '123_456_789n'],
  [accessors, {}, '{ plain: [Getter], onlySet: [Setter], both: [Getter/Setter] }'],
  [accessors, { getters: true }, '{ plain: [Getter: 1], onlySet: [Setter], both: [Getter/Setter] { a: 1 } }'],
  [accessors, { getters: 'get' }, '{ plain: [Getter: 1], onlySet: [Setter], both: [Getter/Setter] }'],
  [accessors, { getters: 'set' }, '{ plain: [Getter], onlySet: [Setter], both: [Getter/Setter] { a: 1 } }'],
  [throwing, { getters: true }, '{ bad: [Getter: <Inspection threw (boom)>] }'],
  [{ a: 1, b: [1, 2] }, { compact: false }, '{\n  a: 1,\n  b: [\n    1,\n    2\n  ]\n}'],
  [{ a: { b: 1 } }, { compact: true }, '{ a: { b: 1 } }'],
  [{ a: 'x'.repeat(20), b: 'y'.repeat(20) }, { breakLength: 40 },
   `{\n  a: '${'x'.repeat(20)}',\n  b: '${'y'.repeat(20)}'\n}`],
  [{ a: 'x'.repeat(20), b: 'y'.repeat(20) }, { breakLength: Infinity },
   `{ a: '${'x'.repeat(20)}', b: '${'y'.repeat(20)}' }`],
  [[1, 'a', null, undefined], { colors: true },
   "[ \u001b[33m1\u001b[39m, \u001b[32m'a'\u001b[39m, \u001b[1mnull\u001b[22m, \u001b[90mundefined\u001b[39m ]"],
];
for (const [value, options, expected] of cases) {
  assert.strictEqual(inspect(value, options), expected, JSON.stringify(options));
}

// The colour table offers the full set of styles, aliases included.
for (const name of ['bold', 'dim', 'italic', 'underline', 'strikethrough', 'bgRed', 'redBright', 'gray', 'grey']) {
  assert.ok(Array.isArray(inspect.colors[name]), name);
}
assert.deepStrictEqual(inspect.colors.grey, inspect.colors.gray);
assert.ok(!Object.keys(inspect.colors).includes('grey'));
