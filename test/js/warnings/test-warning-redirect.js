'use strict';
// args: --redirect-warnings=/tmp/vorn-test-warning-redirect.log

// --redirect-warnings appends the printed warning to the file instead of
// standard error.

const assert = require('assert');
const fs = require('fs');

const file = '/tmp/vorn-test-warning-redirect.log';
fs.rmSync(file, { force: true });
process.on('warning', () => {
  // The default printer is registered first, so the line is there now.
  const text = fs.readFileSync(file, 'utf8');
  fs.unlinkSync(file);
  assert.match(text, /^\(vorn:\d+\) \[W1\] Warning: to the file\n/);
});
process.emitWarning('to the file', 'Warning', 'W1');
