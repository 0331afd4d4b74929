'use strict';

// The failure paths shared by the assert functions.

const {
  Error,
} = primordials;

const AssertionError = require('internal/assert/assertion_error');

/** Throws `obj.message` when it is an Error, else an AssertionError built from `obj`. */
function innerFail(obj) {
  if (obj.message instanceof Error) throw obj.message;
  throw new AssertionError(obj);
}

/** Throws an AssertionError for a falsy `value`; `fn` is where its stack starts. */
function innerOk(fn, argLen, value, message) {
  if (!value) {
    let generatedMessage = false;
    if (argLen === 0) {
      generatedMessage = true;
      message = 'No value argument passed to `assert.ok()`';
    } else if (message == null) {
      generatedMessage = true;
      message = 'The expression evaluated to a falsy value';
    } else if (message instanceof Error) {
      throw message;
    }
    let err = new AssertionError({
      actual: value, expected: true, message, operator: '==', stackStartFn: fn,
    });
    if (generatedMessage && argLen !== 0) {
      // Show the failed call itself when its source line can be read.
      const { getErrorSourceExpression } = require('internal/errors/error_source');
      const code = getErrorSourceExpression(err);
      if (code !== undefined) {
        err = new AssertionError({
          actual: value, expected: true, operator: '==', stackStartFn: fn,
          message: `${message}:\n\n  ${code}\n`,
        });
      }
    }
    err.generatedMessage = generatedMessage;
    throw err;
  }
}

module.exports = { innerFail, innerOk };
