'use strict';

// buffer.constants.MAX_STRING_LENGTH is the longest string the runtime
// makes: one unit more is refused with ERR_STRING_TOO_LONG, in every
// encoding, before any text is made.

const assert = require('assert');
const { constants } = require('buffer');

const max = constants.MAX_STRING_LENGTH;
assert.strictEqual(max, 0x1fffffe8);
// Left uninitialised: the check comes before the bytes are read.
const bytes = Buffer.allocUnsafeSlow(max + 1);
const message = `Cannot create a string longer than 0x${max.toString(16)} characters`;
for (const encoding of ['latin1', 'ascii', 'utf8', 'hex', 'base64', 'utf16le']) {
  const input = encoding === 'utf16le' ? Buffer.allocUnsafeSlow(2 * (max + 1)) : bytes;
  if (encoding === 'hex' || encoding === 'base64') {
    // These grow the text: half (hex) or three quarters (base64) of the
    // limit in bytes is already too much.
    const size = encoding === 'hex' ? max / 2 + 1 : (max / 4) * 3 + 3;
    assert.throws(() => bytes.toString(encoding, 0, size),
                  { code: 'ERR_STRING_TOO_LONG', message }, encoding);
    continue;
  }
  assert.throws(() => input.toString(encoding), { code: 'ERR_STRING_TOO_LONG', message }, encoding);
}
console.log('ok');
