// args: --expose-internals
'use strict';

// Every check t.assert offers is an export of assert and of assert/strict;
// assert/strict compares strictly; doesNotMatch refuses a matching string.

const assert = require('assert');
const strict = require('assert/strict');
const { kChecks } = require('internal/test_runner/assert');

for (const name of kChecks) {
  assert.strictEqual(typeof assert[name], 'function', `assert.${name}`);
  assert.strictEqual(typeof strict[name], 'function', `assert/strict ${name}`);
}
assert.strictEqual(assert.strict, strict);
assert.strictEqual(strict.strict, strict);
assert.strictEqual(strict.AssertionError, assert.AssertionError);

// The loose names are the strict checks in assert/strict.
const pairs = [
  ['equal', 'strictEqual', 1, '1'],
  ['notEqual', 'notStrictEqual', 1, 1],
  ['deepEqual', 'deepStrictEqual', { a: 1 }, { a: '1' }],
  ['notDeepEqual', 'notDeepStrictEqual', { a: 1 }, { a: 1 }],
];
for (const [loose, strictName, actual, expected] of pairs) {
  assert.strictEqual(strict[loose], assert[strictName], loose);
  assert.throws(() => strict[loose](actual, expected), { code: 'ERR_ASSERTION' }, loose);
}
assert.doesNotThrow(() => assert.equal(1, '1'));
assert.throws(() => strict(0), { code: 'ERR_ASSERTION', generatedMessage: true });
strict(1);

// doesNotMatch, and match beside it.
assert.doesNotMatch('abc', /x/);
assert.throws(() => assert.match('abc', /x/), { operator: 'match', generatedMessage: true });
assert.throws(() => assert.doesNotMatch('abc', /b/), {
  code: 'ERR_ASSERTION',
  operator: 'doesNotMatch',
  generatedMessage: true,
  message: "The input was expected to not match the regular expression /b/. Input:\n\n'abc'\n",
});
assert.throws(() => strict.doesNotMatch('abc', /b/, 'mine'), { message: 'mine', generatedMessage: false });
assert.throws(() => assert.doesNotMatch(1, /b/), {
  code: 'ERR_ASSERTION',
  message: 'The "string" argument must be of type string. Received type number',
});
assert.throws(() => assert.doesNotMatch('abc', 'b'), { code: 'ERR_INVALID_ARG_TYPE' });
console.log('ok');
