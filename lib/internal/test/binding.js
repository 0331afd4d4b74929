'use strict';

// With --expose-internals, tests reach the internal bindings through here.

process.emitWarning(
  'These APIs are for internal testing only. Do not use them.',
  'internal/test/binding');

module.exports = { internalBinding, primordials };
