'use strict';

// The messages of failed equality assertions: short values on one line,
// others as a line diff with "+ actual - expected", long unchanged runs
// cut to their ends, and values that display alike but differ.

const assert = require('assert');

function messageOf(fn) {
  try {
    fn();
  } catch (err) {
    assert.strictEqual(err.code, 'ERR_ASSERTION');
    assert.strictEqual(err.generatedMessage, true);
    return err.message;
  }
  throw new Error('did not throw');
}

const big = { a: 1, b: 2, c: 3, d: 4, e: 5, f: 6, g: 7, h: 8, i: 9, j: 10 };
const cases = [
  [() => assert.strictEqual(1, 2),
   'Expected values to be strictly equal:\n\n1 !== 2\n'],
  [() => assert.strictEqual(1, '1'),
   "Expected values to be strictly equal:\n\n1 !== '1'\n"],
  [() => assert.equal(1, 2), '1 == 2'],
  [() => assert.strictEqual('a long string', 'another long string'),
   "Expected values to be strictly equal:\n+ actual - expected\n\n+ 'a long string'\n- 'another long string'\n"],
  [() => assert.strictEqual('one\ntwo\nthree', 'one\n2\nthree'),
   'Expected values to be strictly equal:\n+ actual - expected\n\n  one\n+ two\n- 2\n  three\n'],
  [() => assert.deepStrictEqual({ a: 1, b: [1, 2] }, { a: 1, b: [1, 3] }),
   'Expected values to be strictly deep-equal:\n+ actual - expected\n\n' +
   '  {\n    a: 1,\n    b: [\n      1,\n+     2\n-     3\n    ]\n  }\n'],
  [() => assert.deepEqual([1, 2, 3], [1, 2]),
   'Expected values to be loosely deep-equal:\n+ actual - expected\n\n' +
   '  [\n    1,\n+   2,\n+   3\n-   2\n  ]\n'],
  [() => assert.deepStrictEqual({ ...big, z: 1 }, { ...big, z: 2 }),
   'Expected values to be strictly deep-equal:\n+ actual - expected\n\n' +
   '  {\n...\n    h: 8,\n    i: 9,\n    j: 10,\n' +
   '+   z: 1\n-   z: 2\n  }\n'],
  [() => assert.strictEqual({}, {}),
   'Values have same structure but are not reference-equal:\n\n{}\n'],
  [() => assert.deepStrictEqual(Object.create(null), {}),
   'Expected values to be strictly deep-equal:\n+ actual - expected\n\n+ [Object: null prototype] {}\n- {}\n'],
  [() => assert.notStrictEqual(5, 5),
   'Expected "actual" to be strictly unequal to: 5'],
  [() => assert.notDeepStrictEqual({ a: 1 }, { a: 1 }),
   'Expected "actual" not to be strictly deep-equal to:\n\n{\n  a: 1\n}\n'],
];
for (const [fn, expected] of cases) {
  assert.strictEqual(messageOf(fn), expected);
}

// Values the display cannot tell apart still fail, with a header saying so.
const message = messageOf(() => assert.deepStrictEqual([1], Object.assign(Object.create(Array.prototype), { 0: 1, length: 1 })));
assert.ok(message.startsWith('Expected values to be strictly deep-equal:') ||
          message.startsWith('Values are not strictly deep-equal, though they display alike:'), message);

// A message given by the caller is used as it stands.
assert.throws(() => assert.deepStrictEqual(1, 2, 'custom'), { message: 'custom', generatedMessage: false });
