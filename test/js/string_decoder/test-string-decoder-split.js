'use strict';

// A character split across chunks comes out whole, in every encoding the
// decoder keeps partial characters for; end() flushes what is left.

const { StringDecoder } = require('string_decoder');

const cases = [
  ['utf8', [[0xe2], [0x82, 0xac]]],                // euro sign, 3 bytes
  ['utf8', [[0xf0, 0x9f], [0x98], [0x80, 0x7a]]],  // emoji in 3 chunks
  ['utf8', [[0xe2, 0x82], [0x41]]],                // cut short: U+FFFD
  ['utf16le', [[0x3d, 0xd8], [0x00, 0xde]]],       // surrogate pair
  ['utf16le', [[0x41], [0x00, 0x42]]],             // odd byte left at end
  ['base64', [[0x61], [0x62, 0x63, 0x64]]],
  ['base64url', [[0x61, 0x62, 0x63, 0x64]]],
  ['hex', [[0xab], [0xcd]]],
  ['latin1', [[0xe9], [0x41]]],
  ['ascii', [[0x68, 0x69]]],
];

for (const [encoding, chunks] of cases) {
  const decoder = new StringDecoder(encoding);
  const parts = chunks.map((bytes) => decoder.write(Buffer.from(bytes)));
  parts.push(decoder.end());
  console.log(encoding, JSON.stringify(parts));
}
