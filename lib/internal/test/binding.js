'use strict';

// Reaches internal bindings from tests run with --expose-internals.
process.emitWarning(
  'These APIs are for internal testing only. Do not use them.',
  'internal/test/binding');

module.exports = { internalBinding, primordials };
