'use strict';

// Percent-encoding shared by querystring and url: a table of "%XX" strings
// and the UTF-8 encoder that uses it.

const {
  Array,
  Int8Array,
  NumberPrototypeToString,
  StringPrototypeCharCodeAt,
  StringPrototypeSlice,
  StringPrototypeToUpperCase,
} = primordials;

const { codes: { ERR_INVALID_URI } } = require('internal/errors');

const hexTable = new Array(256);
for (let i = 0; i < 256; ++i) {
  hexTable[i] = '%' + StringPrototypeToUpperCase((i < 16 ? '0' : '') + NumberPrototypeToString(i, 16));
}

// 1 where the byte is a hexadecimal digit.
const isHexTable = new Int8Array(256);
for (const c of '0123456789abcdefABCDEF') isHexTable[StringPrototypeCharCodeAt(c, 0)] = 1;

/**
 * Percent-encodes `str` as UTF-8, leaving the ASCII characters marked 1 in
 * `noEscapeTable` as they are. A lone surrogate cannot be encoded.
 */
function encodeStr(str, noEscapeTable, table) {
  const len = str.length;
  if (len === 0) return '';
  let out = '';
  let lastPos = 0;
  for (let i = 0; i < len; i++) {
    let c = StringPrototypeCharCodeAt(str, i);
    if (c < 0x80) {
      if (noEscapeTable[c] === 1) continue;
      if (lastPos < i) out += StringPrototypeSlice(str, lastPos, i);
      lastPos = i + 1;
      out += table[c];
      continue;
    }
    if (lastPos < i) out += StringPrototypeSlice(str, lastPos, i);
    if (c < 0x800) {
      lastPos = i + 1;
      out += table[0xC0 | (c >> 6)] + table[0x80 | (c & 0x3F)];
      continue;
    }
    if (c < 0xD800 || c >= 0xE000) {
      lastPos = i + 1;
      out += table[0xE0 | (c >> 12)] + table[0x80 | ((c >> 6) & 0x3F)] + table[0x80 | (c & 0x3F)];
      continue;
    }
    // A surrogate pair becomes one four-byte sequence.
    ++i;
    if (i >= len || c >= 0xDC00) throw new ERR_INVALID_URI();
    const c2 = StringPrototypeCharCodeAt(str, i) & 0x3FF;
    if ((StringPrototypeCharCodeAt(str, i) & 0xFC00) !== 0xDC00) throw new ERR_INVALID_URI();
    lastPos = i + 1;
    c = 0x10000 + (((c & 0x3FF) << 10) | c2);
    out += table[0xF0 | (c >> 18)] + table[0x80 | ((c >> 12) & 0x3F)] +
      table[0x80 | ((c >> 6) & 0x3F)] + table[0x80 | (c & 0x3F)];
  }
  if (lastPos === 0) return str;
  if (lastPos < len) return out + StringPrototypeSlice(str, lastPos);
  return out;
}

module.exports = { encodeStr, hexTable, isHexTable };
