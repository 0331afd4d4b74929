'use strict';

// t.assert: the assert module's checks, each counted toward the test's
// plan, plus snapshot checks.

const {
  ObjectKeys,
  ReflectApply,
} = primordials;

const kChecks = [
  'deepEqual', 'deepStrictEqual', 'doesNotMatch', 'doesNotReject', 'doesNotThrow',
  'equal', 'fail', 'ifError', 'match', 'notDeepEqual', 'notDeepStrictEqual',
  'notEqual', 'notStrictEqual', 'ok', 'partialDeepStrictEqual', 'rejects',
  'strictEqual', 'throws',
];

function createAssert(test) {
  const assert = require('assert');
  const object = { __proto__: null };
  for (let i = 0; i < kChecks.length; i++) {
    const name = kChecks[i];
    const check = assert[name];
    if (typeof check !== 'function') continue;
    object[name] = function(...args) {
      test.assertCount++;
      return ReflectApply(check, assert, args);
    };
  }
  object.snapshot = function snapshot(value, options) {
    test.assertCount++;
    require('internal/test_runner/snapshot').check(test, value, options);
  };
  object.fileSnapshot = function fileSnapshot(value, path, options) {
    test.assertCount++;
    require('internal/test_runner/snapshot').checkFile(test, value, path, options);
  };
  return object;
}

module.exports = { createAssert, kChecks, ObjectKeys };
