'use strict';

// process.debugPort accepts 0 and 1024 to 65535; anything else is refused
// with ERR_OUT_OF_RANGE and leaves the port as it was.

const assert = require('assert');

for (const port of [0, 1024, 65535]) {
  process.debugPort = port;
  assert.strictEqual(process.debugPort, port);
}
process.debugPort = 4000;
for (const port of [1, 1023, 65536, -1]) {
  assert.throws(() => { process.debugPort = port; }, {
    code: 'ERR_OUT_OF_RANGE',
    name: 'RangeError',
    message: 'process.debugPort must be 0 or in range 1024 to 65535',
  });
  assert.strictEqual(process.debugPort, 4000);
}
process.debugPort = 'abc';
assert.strictEqual(process.debugPort, 0);
