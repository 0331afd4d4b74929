'use strict';

// Assertions that throw AssertionError (code ERR_ASSERTION) on failure.

const {
  Error,
  ObjectAssign,
  ObjectIs,
  ObjectKeys,
  ReflectApply,
  RegExp,
  RegExpPrototypeExec,
  String,
} = primordials;

const {
  codes: { ERR_INVALID_ARG_TYPE, ERR_INVALID_ARG_VALUE, ERR_INVALID_RETURN_VALUE, ERR_MISSING_ARGS },
} = require('internal/errors');
const AssertionError = require('internal/assert/assertion_error');
const { isDeepEqual, isDeepStrictEqual, isPartialStrictEqual } = require('internal/util/comparisons');
const { validateFunction } = require('internal/validators');

const { innerFail, innerOk } = require('internal/assert/utils');

/** Throws unless `value` is truthy. */
function ok(...args) {
  innerOk(ok, args.length, ...args);
}

const assert = ok;
module.exports = assert;
assert.ok = ok;
assert.AssertionError = AssertionError;

assert.fail = function fail(message = 'Failed') {
  if (message instanceof Error) throw message;
  const err = new AssertionError({ message, operator: 'fail', stackStartFn: fail });
  err.generatedMessage = message === 'Failed';
  throw err;
};

function checkArgs(fnArgs) {
  if (fnArgs < 2) throw new ERR_MISSING_ARGS('actual', 'expected');
}

assert.equal = function equal(actual, expected, message) {
  checkArgs(arguments.length);
  // eslint-disable-next-line eqeqeq
  if (actual != expected && (!(actual !== actual) || !(expected !== expected))) {
    innerFail({ actual, expected, message, operator: '==', stackStartFn: equal });
  }
};

assert.notEqual = function notEqual(actual, expected, message) {
  checkArgs(arguments.length);
  // eslint-disable-next-line eqeqeq
  if (actual == expected || (actual !== actual && expected !== expected)) {
    innerFail({ actual, expected, message, operator: '!=', stackStartFn: notEqual });
  }
};

assert.strictEqual = function strictEqual(actual, expected, message) {
  checkArgs(arguments.length);
  if (!ObjectIs(actual, expected)) {
    innerFail({ actual, expected, message, operator: 'strictEqual', stackStartFn: strictEqual });
  }
};

assert.notStrictEqual = function notStrictEqual(actual, expected, message) {
  checkArgs(arguments.length);
  if (ObjectIs(actual, expected)) {
    innerFail({ actual, expected, message, operator: 'notStrictEqual', stackStartFn: notStrictEqual });
  }
};

assert.deepEqual = function deepEqual(actual, expected, message) {
  checkArgs(arguments.length);
  if (!isDeepEqual(actual, expected)) {
    innerFail({ actual, expected, message, operator: 'deepEqual', stackStartFn: deepEqual });
  }
};

assert.notDeepEqual = function notDeepEqual(actual, expected, message) {
  checkArgs(arguments.length);
  if (isDeepEqual(actual, expected)) {
    innerFail({ actual, expected, message, operator: 'notDeepEqual', stackStartFn: notDeepEqual });
  }
};

assert.deepStrictEqual = function deepStrictEqual(actual, expected, message) {
  checkArgs(arguments.length);
  if (!isDeepStrictEqual(actual, expected)) {
    innerFail({ actual, expected, message, operator: 'deepStrictEqual', stackStartFn: deepStrictEqual });
  }
};

assert.notDeepStrictEqual = function notDeepStrictEqual(actual, expected, message) {
  checkArgs(arguments.length);
  if (isDeepStrictEqual(actual, expected)) {
    innerFail({ actual, expected, message, operator: 'notDeepStrictEqual',
                stackStartFn: notDeepStrictEqual });
  }
};

/**
 * Throws unless `actual` holds what `expected` has: its own enumerable
 * properties (recursively, compared strictly), Set members, Map entries
 * and array elements in their order. Whatever else `actual` has is ignored.
 */
assert.partialDeepStrictEqual = function partialDeepStrictEqual(actual, expected, message) {
  checkArgs(arguments.length);
  if (!isPartialStrictEqual(actual, expected)) {
    innerFail({ actual, expected, message, operator: 'partialDeepStrictEqual',
                stackStartFn: partialDeepStrictEqual });
  }
};

assert.ifError = function ifError(err) {
  if (err !== null && err !== undefined) {
    if (err instanceof Error) throw err;
    innerFail({ actual: err, expected: null, operator: 'ifError', stackStartFn: ifError,
                message: `ifError got unwanted exception: ${typeof err === 'string' ? err : String(err)}` });
  }
};

const kNoException = {};

function getActual(fn) {
  validateFunction(fn, 'fn');
  try {
    fn();
  } catch (e) {
    return e;
  }
  return kNoException;
}

// Whether `actual` matches `expected`: a RegExp against its text, a class by
// instanceof, a validation function by its result, an object by its keys.
function expectedException(actual, expected, message, fn) {
  if (typeof expected === 'function') {
    if (expected.prototype !== undefined && actual instanceof expected) return;
    if (Error.isPrototypeOf(expected) || expected === Error) {
      innerFail({ actual, expected, message: message ||
        `The error is expected to be an instance of "${expected.name}". Received "${actual?.constructor?.name}"`,
                  operator: fn.name, stackStartFn: fn });
    }
    const res = ReflectApply(expected, {}, [actual]);
    if (res !== true) {
      innerFail({ actual, expected, message: message ||
        `The ${expected.name ? `"${expected.name}" ` : ''}validation function is expected to return "true". Received ${String(res)}`,
                  operator: fn.name, stackStartFn: fn });
    }
    return;
  }
  if (expected instanceof RegExp) {
    if (RegExpPrototypeExec(expected, String(actual)) !== null) return;
    innerFail({ actual, expected, message: message ||
      `The input did not match the regular expression ${expected}. Input:\n\n'${String(actual)}'\n`,
                operator: fn.name, stackStartFn: fn });
  }
  if (expected === null || typeof expected !== 'object') {
    throw new ERR_INVALID_ARG_TYPE('expected', ['Function', 'RegExp', 'Object', 'Error'], expected);
  }
  const keys = ObjectKeys(expected);
  if (expected instanceof Error) keys.push('name', 'message');
  else if (keys.length === 0) throw new ERR_INVALID_ARG_VALUE('error', expected, 'may not be an empty object');
  for (const key of keys) {
    const want = expected[key];
    const got = actual?.[key];
    const same = want instanceof RegExp && typeof got === 'string' ?
      RegExpPrototypeExec(want, got) !== null : isDeepStrictEqual(got, want);
    if (!same) {
      innerFail({ actual, expected, message: message ||
        `Expected values to be strictly deep-equal for property "${key}"`,
                  operator: fn.name, stackStartFn: fn });
    }
  }
}

function expectsError(fn, actual, error, message) {
  if (typeof error === 'string') {
    message = error;
    error = undefined;
  }
  if (actual === kNoException) {
    let details = '';
    if (error?.name) details += ` (${error.name})`;
    details += message ? `: ${message}` : '.';
    const fnType = fn === assert.rejects ? 'rejection' : 'exception';
    innerFail({ actual: undefined, expected: error, operator: fn.name,
                message: `Missing expected ${fnType}${details}`, stackStartFn: fn });
  }
  if (error !== undefined) expectedException(actual, error, message, fn);
}

/** Throws unless `fn()` throws (matching `error` when given). */
assert.throws = function throws(fn, error, message) {
  expectsError(throws, getActual(fn), error, message);
};

assert.doesNotThrow = function doesNotThrow(fn, error, message) {
  const actual = getActual(fn);
  if (actual === kNoException) return;
  if (typeof error === 'string') message = error;
  innerFail({ actual, expected: error, operator: 'doesNotThrow', stackStartFn: doesNotThrow,
              message: `Got unwanted exception${message ? `: ${message}` : '.'}\nActual message: "${actual?.message}"` });
};

async function waitForActual(promiseFn) {
  let resultPromise;
  if (typeof promiseFn === 'function') {
    resultPromise = promiseFn();
    if (resultPromise === null || typeof resultPromise?.then !== 'function') {
      throw new ERR_INVALID_RETURN_VALUE('instance of Promise', 'promiseFn', resultPromise);
    }
  } else if (promiseFn !== null && typeof promiseFn?.then === 'function') {
    resultPromise = promiseFn;
  } else {
    throw new ERR_INVALID_ARG_TYPE('promiseFn', ['Function', 'Promise'], promiseFn);
  }
  try {
    await resultPromise;
  } catch (e) {
    return e;
  }
  return kNoException;
}

/** Resolves once the promise (or the one `fn()` returns) rejects as expected. */
assert.rejects = async function rejects(promiseFn, error, message) {
  expectsError(rejects, await waitForActual(promiseFn), error, message);
};

assert.doesNotReject = async function doesNotReject(promiseFn, error, message) {
  const actual = await waitForActual(promiseFn);
  if (actual === kNoException) return;
  innerFail({ actual, expected: error, operator: 'doesNotReject', stackStartFn: doesNotReject,
              message: `Got unwanted rejection.\nActual message: "${actual?.message}"` });
};

// A failed match or doesNotMatch; a message of our own is marked generated.
function failMatch(fn, string, regexp, message, wanted) {
  if (message instanceof Error) throw message;
  const generated = typeof string !== 'string' ?
    `The "string" argument must be of type string. Received type ${typeof string}` :
    `The input ${wanted ? 'did not match' : 'was expected to not match'} the regular ` +
    `expression ${regexp}. Input:\n\n'${string}'\n`;
  const err = new AssertionError({ actual: string, expected: regexp, operator: fn.name,
                                   message: message || generated, stackStartFn: fn });
  err.generatedMessage = !message;
  throw err;
}

assert.match = function match(string, regexp, message) {
  if (!(regexp instanceof RegExp)) throw new ERR_INVALID_ARG_TYPE('regexp', 'RegExp', regexp);
  if (typeof string !== 'string' || RegExpPrototypeExec(regexp, string) === null) {
    failMatch(match, string, regexp, message, true);
  }
};

assert.doesNotMatch = function doesNotMatch(string, regexp, message) {
  if (!(regexp instanceof RegExp)) throw new ERR_INVALID_ARG_TYPE('regexp', 'RegExp', regexp);
  if (typeof string !== 'string' || RegExpPrototypeExec(regexp, string) !== null) {
    failMatch(doesNotMatch, string, regexp, message, false);
  }
};

// assert/strict: the same checks, with the loose comparisons replaced by
// the strict ones.
function strict(...args) {
  innerOk(strict, args.length, ...args);
}
ObjectAssign(strict, assert, {
  equal: assert.strictEqual,
  deepEqual: assert.deepStrictEqual,
  notEqual: assert.notStrictEqual,
  notDeepEqual: assert.notDeepStrictEqual,
});
strict.strict = strict;
assert.strict = strict;
