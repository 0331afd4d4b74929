// args: --expose-internals
'use strict';
// Only the modules of features this build does not have yet are
// placeholders; a module whose feature exists elsewhere must not be one.
const assert = require('assert');
const { internalBinding } = require('internal/test/binding');
const { builtinIds, isPlaceholder } = internalBinding('builtins');

const allowed = new Set([
  'internal/debugger/inspect_probe',
  'internal/quic/diagnostics',
  'internal/quic/quic',
  'internal/quic/state',
  'internal/quic/stats',
  'internal/quic/symbols',
  'quic',
]);
const placeholders = builtinIds.filter((id) => isPlaceholder(id));
assert.deepStrictEqual(placeholders.filter((id) => !allowed.has(id)), []);
assert.ok(builtinIds.includes('internal/watchdog'));
assert.ok(builtinIds.includes('internal/inspector/network_resources'));
