'use strict';

// util.styleText (codes, nesting of formats, stream checks) and util.diff
// (edit scripts over strings and arrays).

const assert = require('assert');
const util = require('util');

const styled = [
  // [format, expected]
  ['red', '\u001b[31mhi\u001b[39m'],
  [['bold', 'underline'], '\u001b[1m\u001b[4mhi\u001b[24m\u001b[22m'],
  ['bgBlueBright', '\u001b[104mhi\u001b[49m'],
  ['grey', '\u001b[90mhi\u001b[39m'],
  ['none', 'hi'],
];
for (const [format, expected] of styled) {
  assert.strictEqual(util.styleText(format, 'hi', { validateStream: false }), expected);
}
// A stream that is not a terminal gets the text unstyled.
const plainStream = { isTTY: false, write() {} };
assert.strictEqual(util.styleText('red', 'hi', { stream: plainStream }), 'hi');
assert.throws(() => util.styleText('nope', 'hi'), { code: 'ERR_INVALID_ARG_VALUE' });
assert.throws(() => util.styleText(['red', 'nope'], 'hi'), { code: 'ERR_INVALID_ARG_VALUE' });
assert.throws(() => util.styleText('red', 42), { code: 'ERR_INVALID_ARG_TYPE' });
assert.throws(() => util.styleText('red', 'hi', { stream: {} }), { code: 'ERR_INVALID_ARG_TYPE' });

const diffs = [
  // [actual, expected, script]
  ['abc', 'abc', []],
  [[], [], []],
  ['12345678', '12!!5!7!', [
    [0, '1'], [0, '2'], [1, '3'], [1, '4'], [-1, '!'], [-1, '!'], [0, '5'], [1, '6'],
    [-1, '!'], [0, '7'], [1, '8'], [-1, '!'],
  ]],
  ['', 'ab', [[-1, 'a'], [-1, 'b']]],
  ['ab', '', [[1, 'a'], [1, 'b']]],
  [['x', 'y', 'z'], ['x', 'z'], [[0, 'x'], [1, 'y'], [0, 'z']]],
  [['1', '2'], ['0', '1', '2', '3'], [[-1, '0'], [0, '1'], [0, '2'], [-1, '3']]],
];
for (const [actual, expected, script] of diffs) {
  assert.deepStrictEqual(util.diff(actual, expected), script, `${actual} vs ${expected}`);
}
// Long inputs that differ everywhere still finish and rebuild both sides.
const left = 'a'.repeat(3000);
const right = 'b'.repeat(3000);
const script = util.diff(left, right);
assert.strictEqual(script.filter(([op]) => op !== -1).map(([, c]) => c).join(''), left);
assert.strictEqual(script.filter(([op]) => op !== 1).map(([, c]) => c).join(''), right);
// A long side against a short one: the search's memory grows with the
// square of the edits, so past a bound the middle is replaced whole.
for (const [long, short] of [['q'.repeat(8000), ''], ['q'.repeat(8000), 'z']]) {
  const edits = util.diff(long, short);
  assert.strictEqual(edits.length, long.length + short.length);
  assert.strictEqual(edits.filter(([op]) => op === 1).length, long.length);
}
assert.throws(() => util.diff(1, 'a'), { code: 'ERR_INVALID_ARG_TYPE' });
assert.throws(() => util.diff('a', null), { code: 'ERR_INVALID_ARG_TYPE' });

// getCallSites starts at its caller, with 1-based positions.
function where() { return util.getCallSites(2); }
const sites = where();
assert.strictEqual(sites.length, 2);
assert.strictEqual(sites[0].functionName, 'where');
assert.ok(sites[0].scriptName.endsWith('test-util-style-text-and-diff.js'));
assert.strictEqual(sites[0].lineNumber, 61);
assert.throws(() => util.getCallSites(0), { code: 'ERR_OUT_OF_RANGE' });
assert.throws(() => util.getCallSites(201), { code: 'ERR_OUT_OF_RANGE' });

// deprecate checks its arguments and warns once per code.
assert.throws(() => util.deprecate('nope', 'msg'), { code: 'ERR_INVALID_ARG_TYPE' });
assert.throws(() => util.deprecate(() => {}, 'msg', 42), { code: 'ERR_INVALID_ARG_TYPE' });
const warnings = [];
process.on('warning', (w) => warnings.push(w));
const first = util.deprecate(() => 1, 'first is old', 'DEP_VORN_TEST');
const second = util.deprecate(() => 2, 'second is old', 'DEP_VORN_TEST');
assert.strictEqual(first() + first() + second(), 4);
setImmediate(() => {
  assert.strictEqual(warnings.length, 1);
  assert.strictEqual(warnings[0].code, 'DEP_VORN_TEST');
  assert.strictEqual(warnings[0].name, 'DeprecationWarning');
});
