'use strict';
// Every encoding both ways, with malformed input.
const { Buffer } = require('buffer');
const assert = require('assert');

const hex = (b) => b.toString('hex');

// [string, encoding, bytes as hex]
const encodeCases = [
  ['€', 'utf8', 'e282ac'],
  ['€', 'utf-8', 'e282ac'],
  ['aé', 'UTF8', '61c3a9'],
  ['\ud83d\ude00', 'utf8', 'f09f9880'],
  ['\ud800', 'utf8', 'efbfbd'],            // lone surrogate
  ['a\udc00b', 'utf8', '61efbfbd62'],
  ['ab', 'ucs2', '61006200'],
  ['€', 'utf16le', 'ac20'],
  ['€', 'utf-16le', 'ac20'],
  ['é', 'latin1', 'e9'],
  ['é', 'binary', 'e9'],
  ['Ā', 'latin1', '00'],                   // only the low byte is kept
  ['é', 'ascii', 'e9'],
  ['AQID', 'base64', '010203'],
  ['AQI', 'base64', '0102'],               // missing padding
  ['AQ==', 'base64', '01'],
  ['A Q\nI D', 'base64', '010203'],        // whitespace skipped
  ['_-8', 'base64', 'ffef'],               // url alphabet accepted too
  ['_-8', 'base64url', 'ffef'],
  ['+/8=', 'base64url', 'fbff'],
  ['0aFf', 'hex', '0aff'],
  ['abc', 'hex', 'ab'],                    // odd digit dropped
  ['zz', 'hex', ''],                       // nothing decodable
  ['1g23', 'hex', ''],                     // stops at the first bad pair
  ['', 'utf8', ''],
];
for (const [text, enc, want] of encodeCases) {
  assert.strictEqual(hex(Buffer.from(text, enc)), want, `${enc} ${JSON.stringify(text)}`);
  assert.strictEqual(Buffer.byteLength(text, enc) >= want.length / 2, true, `byteLength ${enc}`);
}

// [bytes as hex, encoding, string]
const decodeCases = [
  ['e282ac', 'utf8', '€'],
  ['ff', 'utf8', '\ufffd'],
  ['c3', 'utf8', '\ufffd'],                // truncated sequence
  ['e282', 'utf8', '\ufffd'],
  ['c0af', 'utf8', '\ufffd\ufffd'],        // overlong
  ['eda080', 'utf8', '\ufffd\ufffd\ufffd'], // encoded surrogate
  ['6100620063', 'ucs2', 'ab\ufffd'.slice(0, 2)], // odd last byte ignored
  ['ac20', 'utf16le', '€'],
  ['e9', 'latin1', 'é'],
  ['e9', 'ascii', 'i'],                    // top bit cleared
  ['010203', 'base64', 'AQID'],
  ['0102', 'base64', 'AQI='],
  ['ffef', 'base64url', '_-8'],
  ['fbff', 'base64url', '-_8'],
  ['0aff', 'hex', '0aff'],
  ['', 'hex', ''],
];
for (const [bytes, enc, want] of decodeCases) {
  assert.strictEqual(Buffer.from(bytes, 'hex').toString(enc), want, `${enc} ${bytes}`);
}

// Round trips of all byte values through the byte-faithful encodings.
const all = Buffer.alloc(256);
for (let i = 0; i < 256; i++) all[i] = i;
for (const enc of ['hex', 'base64', 'base64url', 'latin1', 'binary']) {
  assert.ok(Buffer.from(all.toString(enc), enc).equals(all), enc);
}

// Exact byte lengths.
assert.strictEqual(Buffer.byteLength('€'), 3);
assert.strictEqual(Buffer.byteLength('\ud800'), 3);
assert.strictEqual(Buffer.byteLength('\ud83d\ude00'), 4);
assert.strictEqual(Buffer.byteLength('aGVsbG8=', 'base64'), 5);
assert.strictEqual(Buffer.byteLength('aGVsbG8', 'base64url'), 5);
assert.strictEqual(Buffer.byteLength('abcd', 'hex'), 2);
assert.strictEqual(Buffer.byteLength('ab', 'ucs2'), 4);
assert.strictEqual(Buffer.byteLength('x'.repeat(600) + '\u0100'), 602);
assert.strictEqual(Buffer.byteLength(new Uint16Array(3)), 6);
assert.throws(() => Buffer.byteLength(5), { code: 'ERR_INVALID_ARG_TYPE' });

// Encoding names.
for (const name of ['utf8', 'UTF-8', 'ucs2', 'ucs-2', 'utf16le', 'utf-16le', 'latin1',
                    'binary', 'base64', 'base64url', 'hex', 'ascii', 'Hex']) {
  assert.strictEqual(Buffer.isEncoding(name), true, name);
}
for (const name of ['utf-16', 'utf7', '', 'buffer', 1, null, undefined]) {
  assert.strictEqual(Buffer.isEncoding(name), false, String(name));
}
assert.throws(() => Buffer.from('a', 'nope'), { code: 'ERR_UNKNOWN_ENCODING' });
assert.throws(() => Buffer.alloc(2).toString('nope'), { code: 'ERR_UNKNOWN_ENCODING' });

// toString ranges are clamped, not errors.
const abc = Buffer.from('abcdef');
assert.strictEqual(abc.toString('utf8', 1, 3), 'bc');
assert.strictEqual(abc.toString('utf8', -5, 100), 'abcdef');
assert.strictEqual(abc.toString('utf8', 4, 2), '');
assert.strictEqual(abc.toString('utf8', 10), '');
assert.strictEqual(abc.toString(undefined, 1.9, 3.2), 'bc');

// Large inputs survive both ways.
const big = 'ab€'.repeat(100000);
assert.strictEqual(Buffer.from(big).toString(), big);
assert.strictEqual(Buffer.from(Buffer.from(big).toString('base64'), 'base64').toString(), big);
