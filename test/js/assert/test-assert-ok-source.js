// args: --expose-internals
'use strict';

// A falsy assert.ok() / assert() without a message shows the failed call,
// read from its source line; where the call cannot be cut out of that line
// the plain message stays.

const assert = require('assert');
const { findExpressionEnd } = require('internal/errors/error_source');

function messageOf(fn) {
  try {
    fn();
  } catch (err) {
    assert.strictEqual(err.code, 'ERR_ASSERTION');
    assert.strictEqual(err.generatedMessage, true);
    return err.message;
  }
  assert.fail('did not throw');
}

const plain = 'The expression evaluated to a falsy value';
const shown = (code) => `${plain}:\n\n  ${code}\n`;
const zero = 0;
// [call, expected message]
const cases = [
  [() => assert.ok(zero === 1), shown('assert.ok(zero === 1)')],
  [() => assert(typeof zero === 'string'), shown("assert(typeof zero === 'string')")],
  [() => assert.ok([1, 2].includes(')') && zero), shown("assert.ok([1, 2].includes(')') && zero)")],
  [() => assert.ok(/\)/.test('x')), shown("assert.ok(/\\)/.test('x'))")],
  [() => { assert.ok(null); /* trailing ) */ }, shown('assert.ok(null)')],
  [() => assert.ok(`(${zero}`.length > 5), shown('assert.ok(`(${zero}`.length > 5)')],
  [() => assert.ok(zero,
  ), plain],
];
for (const [fn, expected] of cases) assert.strictEqual(messageOf(fn), expected);

// A message given by the caller is kept as it is.
assert.throws(() => assert.ok(false, 'mine'), { message: 'mine' });
assert.throws(() => assert.ok(), { message: 'No value argument passed to `assert.ok()`' });

// The scanner on its own: [line, start, end]
const scans = [
  ['f(a, b); g()', 0, 7],
  ['f("(", \'[\') + 1', 0, 11],
  ['x = a / b; y', 4, 9],
  ['f(a', 0, -1],
  ['f(`a${b}c`)', 0, 11],
  ['f(a) // (', 0, 4],
];
for (const [line, start, end] of scans)
  assert.strictEqual(findExpressionEnd(line, start), end, line);
