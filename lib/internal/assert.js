'use strict';

// Checks of the runtime's own invariants: a failure here is a fault in the
// runtime, reported as ERR_INTERNAL_ASSERTION.

let errorsModule;
function lazyError() {
  errorsModule ??= require('internal/errors');
  return errorsModule.codes.ERR_INTERNAL_ASSERTION;
}

/** Throws ERR_INTERNAL_ASSERTION unless `value` is truthy. */
function assert(value, message) {
  if (!value) {
    const ERR_INTERNAL_ASSERTION = lazyError();
    throw new ERR_INTERNAL_ASSERTION(message);
  }
}

/** Always throws ERR_INTERNAL_ASSERTION. */
function fail(message) {
  const ERR_INTERNAL_ASSERTION = lazyError();
  throw new ERR_INTERNAL_ASSERTION(message);
}

assert.fail = fail;

module.exports = assert;
