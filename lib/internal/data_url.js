'use strict';

// data: URLs taken apart: the MIME type before the comma and the bytes
// after it, percent-decoded and, with ";base64", base64-decoded.

const {
  RegExpPrototypeExec,
  StringFromCharCode,
  StringPrototypeCharCodeAt,
  StringPrototypeIndexOf,
  StringPrototypeSlice,
  StringPrototypeToLowerCase,
  TypedArrayPrototypeSubarray,
  Uint8Array,
} = primordials;

const { Buffer } = require('buffer');

const kFailure = 'failure';

function isAsciiWhitespace(code) {
  return code === 0x09 || code === 0x0a || code === 0x0c || code === 0x0d || code === 0x20;
}

function trimAsciiWhitespace(text) {
  let start = 0;
  let end = text.length;
  while (start < end && isAsciiWhitespace(StringPrototypeCharCodeAt(text, start))) start++;
  while (end > start && isAsciiWhitespace(StringPrototypeCharCodeAt(text, end - 1))) end--;
  return StringPrototypeSlice(text, start, end);
}

function hexValue(code) {
  if (code >= 0x30 && code <= 0x39) return code - 0x30;
  code |= 0x20;
  if (code >= 0x61 && code <= 0x66) return code - 0x61 + 10;
  return -1;
}

/** The bytes of `text` with valid %XX escapes decoded; others kept. */
function percentDecode(text) {
  const input = Buffer.from(text, 'utf8');
  const out = new Uint8Array(input.length);
  let length = 0;
  for (let i = 0; i < input.length; i++) {
    const byte = input[i];
    if (byte === 0x25 && i + 2 < input.length) {
      const high = hexValue(input[i + 1]);
      const low = hexValue(input[i + 2]);
      if (high >= 0 && low >= 0) {
        out[length++] = (high << 4) | low;
        i += 2;
        continue;
      }
    }
    out[length++] = byte;
  }
  return TypedArrayPrototypeSubarray(out, 0, length);
}

// Whitespace is dropped; anything else outside the alphabet, a misplaced
// '=' or a length that cannot come from padding fails.
function forgivingBase64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i++) {
    if (!isAsciiWhitespace(bytes[i])) text += StringFromCharCode(bytes[i]);
  }
  if (text.length % 4 === 0) {
    if (StringPrototypeSlice(text, -2) === '==') text = StringPrototypeSlice(text, 0, -2);
    else if (StringPrototypeSlice(text, -1) === '=') text = StringPrototypeSlice(text, 0, -1);
  }
  if (text.length % 4 === 1) return kFailure;
  if (RegExpPrototypeExec(/[^A-Za-z0-9+/]/, text) !== null) return kFailure;
  const decoded = Buffer.from(text, 'base64');
  return new Uint8Array(decoded.buffer, decoded.byteOffset, decoded.length);
}

// A MIME type written the way it was given, when it is one; the default
// when it is not.
function parseMimeType(text) {
  const { MIMEType } = require('internal/mime');
  try {
    return `${new MIMEType(text)}`;
  } catch {
    return 'text/plain;charset=US-ASCII';
  }
}

/**
 * Splits a data: URL (a URL object or string) into { mimeType, body }, or
 * returns 'failure'.
 */
function dataURLProcessor(url) {
  let input = typeof url === 'string' ? url : url.href;
  if (StringPrototypeToLowerCase(StringPrototypeSlice(input, 0, 5)) !== 'data:') return kFailure;
  const hash = StringPrototypeIndexOf(input, '#');
  if (hash !== -1) input = StringPrototypeSlice(input, 0, hash);
  input = StringPrototypeSlice(input, 5);

  const comma = StringPrototypeIndexOf(input, ',');
  if (comma === -1) return kFailure;
  let mimeType = trimAsciiWhitespace(StringPrototypeSlice(input, 0, comma));
  let body = percentDecode(StringPrototypeSlice(input, comma + 1));

  const base64 = RegExpPrototypeExec(/;(\u0020*)base64$/i, mimeType);
  if (base64 !== null) {
    body = forgivingBase64(body);
    if (body === kFailure) return kFailure;
    mimeType = trimAsciiWhitespace(StringPrototypeSlice(mimeType, 0, base64.index));
  }
  if (mimeType[0] === ';') mimeType = `text/plain${mimeType}`;
  return { mimeType: parseMimeType(mimeType), body };
}

module.exports = {
  dataURLProcessor,
  kFailure,
};
