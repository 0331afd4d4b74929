'use strict';
// stderr: [MY_CODE] CustomWarning: first
// stderr: Use `vorn --trace-warnings ...` to show where the warning was created
// stderr: DeprecationWarning: old way

// Warnings are 'warning' events printed by the default listener with their
// code, each once; the trace hint is shown once.

const assert = require('assert');

const seen = [];
process.on('warning', (warning) => seen.push(warning.name));
process.emitWarning('first', 'CustomWarning', 'MY_CODE');
process.emitWarning('old way', { type: 'DeprecationWarning', code: 'DEP0999' });
assert.deepStrictEqual(seen, [], 'warnings are emitted on a later tick');
assert.throws(() => process.emitWarning(42), { code: 'ERR_INVALID_ARG_TYPE' });
assert.throws(() => process.emitWarning('x', 1), { code: 'ERR_INVALID_ARG_TYPE' });
process.on('exit', () => {
  assert.deepStrictEqual(seen, ['CustomWarning', 'DeprecationWarning']);
});
