'use strict';

// Parsing and building "a=1&b=2" query strings, with '+' as a space and
// percent-encoded UTF-8.

const {
  ArrayIsArray,
  Int8Array,
  NumberIsFinite,
  ObjectKeys,
  String,
  StringPrototypeCharCodeAt,
  StringPrototypeIndexOf,
  StringPrototypeReplaceAll,
  StringPrototypeSlice,
  StringPrototypeSplit,
  decodeURIComponent,
} = primordials;

const { Buffer } = require('buffer');
const { encodeStr, hexTable, isHexTable } = require('internal/querystring');

// Characters that escape() leaves as they are: A-Z a-z 0-9 - . _ ~ ! ' ( ) *
const noEscape = new Int8Array(128);
for (const c of "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!'()*") {
  noEscape[StringPrototypeCharCodeAt(c, 0)] = 1;
}

function hexValue(code) {
  if (code >= 0x30 && code <= 0x39) return code - 0x30;
  return (code | 0x20) - 0x61 + 10;
}

/**
 * The bytes `s` stands for: "%XX" becomes a byte, a '%' not followed by two
 * hexadecimal digits stays as it is, and with `decodeSpaces` '+' is a space.
 */
function unescapeBuffer(s, decodeSpaces = false) {
  s = `${s}`;
  const source = Buffer.from(s);
  const out = Buffer.allocUnsafe(source.length);
  let outIndex = 0;
  for (let i = 0; i < source.length; i++) {
    const byte = source[i];
    if (byte === 0x25 /* % */ && i + 2 < source.length &&
        isHexTable[source[i + 1]] === 1 && isHexTable[source[i + 2]] === 1) {
      out[outIndex++] = hexValue(source[i + 1]) * 16 + hexValue(source[i + 2]);
      i += 2;
    } else if (byte === 0x2B /* + */ && decodeSpaces) {
      out[outIndex++] = 0x20;
    } else {
      out[outIndex++] = byte;
    }
  }
  return out.subarray(0, outIndex);
}

/** Decodes percent-escapes; malformed UTF-8 falls back to byte decoding. */
function unescape(s, decodeSpaces) {
  try {
    return decodeURIComponent(s);
  } catch {
    return unescapeBuffer(s, decodeSpaces).toString();
  }
}

/** Percent-encodes a string as a query-string component. */
function escape(str) {
  if (typeof str !== 'string') {
    if (typeof str === 'object') str = String(str);
    else str += '';
  }
  return encodeStr(str, noEscape, hexTable);
}

function stringifyPrimitive(v) {
  if (typeof v === 'string') return v;
  if (typeof v === 'number' && NumberIsFinite(v)) return '' + v;
  if (typeof v === 'bigint') return '' + v;
  if (typeof v === 'boolean') return v ? 'true' : 'false';
  return '';
}

/** Builds "k=v&k2=v2" from an object's own enumerable keys; arrays repeat the key. */
function stringify(obj, sep, eq, options) {
  sep ||= '&';
  eq ||= '=';
  let encode = escape;
  if (options && typeof options.encodeURIComponent === 'function') {
    encode = options.encodeURIComponent;
  }
  if (obj === null || typeof obj !== 'object') return '';
  const keys = ObjectKeys(obj);
  let out = '';
  for (let i = 0; i < keys.length; i++) {
    const key = keys[i];
    const value = obj[key];
    const prefix = encode(stringifyPrimitive(key)) + eq;
    if (ArrayIsArray(value)) {
      for (let j = 0; j < value.length; j++) {
        if (out) out += sep;
        out += prefix + encode(stringifyPrimitive(value[j]));
      }
    } else {
      if (out) out += sep;
      out += prefix + encode(stringifyPrimitive(value));
    }
  }
  return out;
}

function decodeComponent(s, decoder) {
  if (StringPrototypeIndexOf(s, '+') !== -1) s = StringPrototypeReplaceAll(s, '+', ' ');
  try {
    return decoder(s);
  } catch {
    return unescape(s, true);
  }
}

/**
 * Parses a query string into an object without a prototype. A key seen
 * twice gets an array. At most `maxKeys` pairs are read (0: no limit).
 */
function parse(qs, sep, eq, options) {
  const obj = { __proto__: null };
  if (typeof qs !== 'string' || qs.length === 0) return obj;
  sep = sep ? `${sep}` : '&';
  eq = eq ? `${eq}` : '=';
  let maxKeys = 1000;
  if (options && typeof options.maxKeys === 'number') maxKeys = options.maxKeys;
  let decoder = unescape;
  if (options && typeof options.decodeURIComponent === 'function') {
    decoder = options.decodeURIComponent;
  }
  const pairs = StringPrototypeSplit(qs, sep);
  let seen = 0;
  for (let i = 0; i < pairs.length; i++) {
    const pair = pairs[i];
    if (pair.length === 0) continue;
    if (maxKeys > 0 && seen >= maxKeys) break;
    seen++;
    const at = StringPrototypeIndexOf(pair, eq);
    const rawKey = at === -1 ? pair : StringPrototypeSlice(pair, 0, at);
    const rawValue = at === -1 ? '' : StringPrototypeSlice(pair, at + eq.length);
    const key = decodeComponent(rawKey, decoder);
    const value = decodeComponent(rawValue, decoder);
    const existing = obj[key];
    if (existing === undefined) obj[key] = value;
    else if (ArrayIsArray(existing)) existing[existing.length] = value;
    else obj[key] = [existing, value];
  }
  return obj;
}

module.exports = {
  decode: parse,
  encode: stringify,
  escape,
  parse,
  stringify,
  unescape,
  unescapeBuffer,
};
