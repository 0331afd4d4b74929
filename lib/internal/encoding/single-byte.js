'use strict';

// Decoding the single-byte encodings. Each encoding's upper half (bytes
// 0x80-0xFF) is a table of 128 UTF-16 units, 0xFFFD where a byte has no
// meaning; the lower half is always ASCII. Tables come from ICU's
// converters, except for the one encoding ICU lacks.

const {
  SafeMap,
  StringFromCharCodeApply,
  TypedArrayPrototypeSubarray,
  Uint16Array,
  Uint8Array,
} = primordials;

const {
  codes: { ERR_ENCODING_INVALID_ENCODED_DATA, ERR_ENCODING_NOT_SUPPORTED },
} = require('internal/errors');

const kReplacement = 0xFFFD;
// Output is turned into a string this many units at a time, below the
// engine's limit on call arguments.
const kChunk = 8192;

// ISO-8859-16 (Latin-10), bytes 0xA0-0xFF; 0x80-0x9F are the C1 controls.
const kIso885916High = [
  0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7,
  0x0161, 0x00A9, 0x0218, 0x00AB, 0x0179, 0x00AD, 0x017A, 0x017B,
  0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7,
  0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C,
  0x00C0, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0106, 0x00C6, 0x00C7,
  0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
  0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A,
  0x0170, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0118, 0x021A, 0x00DF,
  0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,
  0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
  0x0111, 0x0144, 0x00F2, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x015B,
  0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
];

const tables = new SafeMap();

function iso885916Table() {
  const table = new Uint16Array(128);
  for (let i = 0; i < 0x20; i++) table[i] = 0x80 + i;
  for (let i = 0; i < kIso885916High.length; i++) table[0x20 + i] = kIso885916High[i];
  return table;
}

// ICU decodes the 128 upper bytes once; its substitutions mark the bytes
// the encoding leaves undefined. Only the upper half is taken: ICU's
// IBM866 moves some ASCII control codes, which the web's does not.
function icuTable(encoding) {
  const icu = internalBinding('icu');
  const handle = icu.getConverter(encoding === 'iso-8859-8-i' ? 'iso-8859-8' : encoding, 0);
  if (handle === undefined) throw new ERR_ENCODING_NOT_SUPPORTED(encoding);
  const upper = new Uint8Array(128);
  for (let i = 0; i < 128; i++) upper[i] = 0x80 + i;
  const text = icu.decode(handle, upper, 1 /* flush */, encoding);
  if (text.length !== 128) throw new ERR_ENCODING_NOT_SUPPORTED(encoding);
  const table = new Uint16Array(128);
  for (let i = 0; i < 128; i++) table[i] = text.charCodeAt(i);
  return table;
}

function tableFor(encoding) {
  let table = tables.get(encoding);
  if (table === undefined) {
    table = encoding === 'iso-8859-16' ? iso885916Table() : icuTable(encoding);
    tables.set(encoding, table);
  }
  return table;
}

/**
 * The text of `bytes` in single-byte `encoding`. A byte the encoding does
 * not define becomes U+FFFD, or with `fatal` a TypeError.
 */
function decodeSingleByte(bytes, encoding, fatal) {
  const table = tableFor(encoding);
  const length = bytes.length;
  const units = new Uint16Array(length);
  for (let i = 0; i < length; i++) {
    const byte = bytes[i];
    if (byte < 0x80) {
      units[i] = byte;
      continue;
    }
    const unit = table[byte - 0x80];
    if (unit === kReplacement && fatal) throw new ERR_ENCODING_INVALID_ENCODED_DATA(encoding);
    units[i] = unit;
  }
  let text = '';
  for (let start = 0; start < length; start += kChunk) {
    text += StringFromCharCodeApply(TypedArrayPrototypeSubarray(units, start, start + kChunk));
  }
  return text;
}

module.exports = { decodeSingleByte };
