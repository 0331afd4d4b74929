'use strict';
// indexOf, lastIndexOf and includes: offsets, negative offsets, empty
// needles and every encoding of the needle.
const { Buffer } = require('buffer');
const assert = require('assert');

const b = Buffer.from('abcdef abcdef');
// [needle, byteOffset, encoding, indexOf, lastIndexOf]
const cases = [
  ['abc', undefined, undefined, 0, 7],
  ['def', 4, undefined, 10, 3],
  ['abc', -6, undefined, 7, 7],
  ['abc', -100, undefined, 0, -1],
  ['abc', 100, undefined, -1, 7],
  ['', undefined, undefined, 0, 13],
  ['', 5, undefined, 5, 5],
  ['', 100, undefined, 13, 13],
  ['zzz', undefined, undefined, -1, -1],
  ['f', undefined, undefined, 5, 12],
  ['f', 0, undefined, 5, -1],
  [Buffer.from('cd'), undefined, undefined, 2, 9],
  [new Uint8Array([0x65, 0x66]), 5, undefined, 11, 4],
  [0x61, undefined, undefined, 0, 7],
  [0x161, undefined, undefined, 0, 7],       // only the low byte counts
  [0x20, -1, undefined, -1, 6],
  ['6162', undefined, 'hex', 0, 7],
  ['YWJj', undefined, 'base64', 0, 7],
  ['YWJj', undefined, 'base64url', 0, 7],
  ['abc', undefined, 'latin1', 0, 7],
  ['abc', undefined, 'binary', 0, 7],
  ['abc', undefined, 'ascii', 0, 7],
  ['abc', 'utf8', undefined, 0, 7],          // encoding in the offset's place
];
for (const [needle, offset, enc, fwd, back] of cases) {
  const what = `${String(needle)} ${offset} ${enc}`;
  assert.strictEqual(b.indexOf(needle, offset, enc), fwd, `indexOf ${what}`);
  assert.strictEqual(b.lastIndexOf(needle, offset, enc), back, `lastIndexOf ${what}`);
  assert.strictEqual(b.includes(needle, offset, enc), fwd !== -1, `includes ${what}`);
}

// UTF-16 needles search whole units.
const u = Buffer.from('abcabc', 'ucs2');
assert.strictEqual(u.indexOf('bc', 0, 'ucs2'), 2);
assert.strictEqual(u.lastIndexOf('bc', undefined, 'ucs2'), 8);
assert.strictEqual(u.indexOf('c', 6, 'utf16le'), 10);
assert.strictEqual(Buffer.from('4141', 'hex').indexOf('A', 0, 'ucs2'), -1);
assert.strictEqual(Buffer.from([0x61, 0, 0x62]).indexOf('b', 0, 'ucs2'), -1); // odd end ignored
assert.strictEqual(u.indexOf(Buffer.from('b', 'ucs2'), 0, 'ucs2'), 2);

// Multi-byte UTF-8 and long needles (the table-driven strategies).
const text = Buffer.from('x€y€z');
assert.strictEqual(text.indexOf('€'), 1);
assert.strictEqual(text.lastIndexOf('€'), 5);
const hay = Buffer.from('a'.repeat(5000) + 'b' + 'a'.repeat(5000) + 'b');
const needle = 'a'.repeat(300) + 'b';
assert.strictEqual(hay.indexOf(needle), 5000 - 300);
assert.strictEqual(hay.lastIndexOf(needle), 10001 - 300);
assert.strictEqual(Buffer.from('aaaa').indexOf('aa'), 0);
assert.strictEqual(Buffer.from('aaaa').lastIndexOf('aa'), 2);

// Bad needles.
assert.throws(() => b.indexOf({}), { code: 'ERR_INVALID_ARG_TYPE' });
assert.throws(() => b.indexOf('a', 0, 'nope'), { code: 'ERR_UNKNOWN_ENCODING' });
assert.strictEqual(Buffer.alloc(0).indexOf('a'), -1);
assert.strictEqual(Buffer.alloc(0).indexOf(''), 0);
