'use strict';

// A falsy assert.ok() / assert() without a message shows the failed call,
// parsed from the script's text: a call over several lines comes out whole,
// its later lines without the indentation of the first.

const assert = require('assert');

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
  ), shown('assert.ok(zero,\n  )')],
  [() => {
    assert(
      zero === 1 &&
        zero,
      // a comment inside
    );
  }, shown('assert(\n    zero === 1 &&\n      zero,\n    // a comment inside\n  )')],
  [() => assert(zero), shown('assert(zero)')],
  [() => assert((zero)), shown('assert((zero))')],
  [() => assert(zero) || zero, shown('assert(zero)')],
  [() => [assert.ok(zero), zero], shown('assert.ok(zero)')],
  // Callees the position does not start: the call around it is found.
  [() => assert (zero), shown('assert (zero)')],
  [() => (0, assert)(zero), shown('(0, assert)(zero)')],
  [() => assert['ok'](zero), shown("assert['ok'](zero)")],
];
for (const [fn, expected] of cases) assert.strictEqual(messageOf(fn), expected);

// A message given by the caller is kept as it is.
assert.throws(() => assert.ok(false, 'mine'), { message: 'mine' });
assert.throws(() => assert.ok(), { message: 'No value argument passed to `assert.ok()`' });
