'use strict';

// Buffer.from(string) and buf.toString() in every encoding at sizes on both
// sides of where short results are built on the stack and long ones are
// written straight into the string's own memory (a kilobyte), and past a
// megabyte, against codecs written here by hand.

const assert = require('assert');

const B64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';

function base64(bytes, url) {
  let out = '';
  let i = 0;
  const abc = url ? B64.slice(0, 62) + '-_' : B64;
  for (; i + 2 < bytes.length; i += 3) {
    const n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += abc[n >> 18] + abc[(n >> 12) & 63] + abc[(n >> 6) & 63] + abc[n & 63];
  }
  if (i < bytes.length) {
    const two = i + 1 < bytes.length;
    const n = (bytes[i] << 16) | (two ? bytes[i + 1] << 8 : 0);
    out += abc[n >> 18] + abc[(n >> 12) & 63];
    if (two) out += abc[(n >> 6) & 63];
    if (!url) out += two ? '=' : '==';
  }
  return out;
}

function hex(bytes) {
  let out = '';
  for (const b of bytes) out += (b < 16 ? '0' : '') + b.toString(16);
  return out;
}

function latin1(bytes, mask = 0xff) {
  let out = '';
  for (const b of bytes) out += String.fromCharCode(b & mask);
  return out;
}

function ucs2(bytes) {
  let out = '';
  for (let i = 0; i + 1 < bytes.length; i += 2)
    out += String.fromCharCode(bytes[i] | (bytes[i + 1] << 8));
  return out;
}

// UTF-8 of a string whose surrogates are all paired.
function utf8(text) {
  const out = [];
  for (const ch of text) {
    const c = ch.codePointAt(0);
    if (c < 0x80) out.push(c);
    else if (c < 0x800) out.push(0xc0 | (c >> 6), 0x80 | (c & 63));
    else if (c < 0x10000) out.push(0xe0 | (c >> 12), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
    else out.push(0xf0 | (c >> 18), 0x80 | ((c >> 12) & 63), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
  }
  return Uint8Array.from(out);
}

function bytesOf(size, seed) {
  const bytes = new Uint8Array(size);
  let x = seed;
  for (let i = 0; i < size; i++) {
    x = (x * 1103515245 + 12345) >>> 0;
    bytes[i] = x >>> 24;
  }
  return bytes;
}

// The low byte of each code unit.
function lowBytes(text) {
  const out = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) out[i] = text.charCodeAt(i);
  return out;
}

function textOf(length, unit) {
  return unit.repeat(Math.ceil(length / unit.length)).slice(0, length);
}

const sizes = [1, 511, 512, 513, 1023, 1024, 1025, 4097, 65536, (1 << 20) + 3];

// [encoding, reference decoder of bytes to the string toString gives]
const byteCodecs = [
  ['hex', hex],
  ['base64', (b) => base64(b, false)],
  ['base64url', (b) => base64(b, true)],
  ['latin1', (b) => latin1(b)],
  ['ascii', (b) => latin1(b, 0x7f)],
  ['ucs2', ucs2],
];
for (const size of sizes) {
  const bytes = bytesOf(size, size);
  const buf = Buffer.from(bytes);
  for (const [encoding, reference] of byteCodecs) {
    const want = reference(bytes);
    const text = buf.toString(encoding);
    assert.strictEqual(text.length, want.length, `${encoding} ${size} length`);
    assert.ok(text === want, `${encoding} ${size} toString`);
    if (encoding === 'ascii') continue;  // the top bits are gone
    const back = Buffer.from(text, encoding);
    const whole = encoding === 'ucs2' ? size & ~1 : size;
    assert.ok(back.equals(buf.subarray(0, whole)), `${encoding} ${size} from`);
  }
}

// [name, text unit]: one-byte text, text of code points up to U+00FF (its
// UTF-8 narrows back to one-byte), two-byte text and pairs.
const texts = [
  ['ascii', 'plain text, '],
  ['latin1 range', 'caf\u00e9 \u00ff\u00c0 '],
  ['two-byte', 'a\u20ac\u0100 '],
  ['pairs', 'x\ud83d\ude00'],
];
for (const size of sizes) {
  for (const [name, unit] of texts) {
    let text = textOf(size, unit);
    if (/[\ud800-\udbff]$/.test(text)) text = text.slice(0, -1);
    const want = utf8(text);
    const buf = Buffer.from(text, 'utf8');
    assert.ok(buf.equals(want), `utf8 ${name} ${size} from`);
    assert.strictEqual(Buffer.byteLength(text), want.length, `utf8 ${name} ${size} byteLength`);
    assert.ok(buf.toString('utf8') === text, `utf8 ${name} ${size} toString`);
    const low = lowBytes(text);
    assert.ok(Buffer.from(text, 'latin1').equals(low), `latin1 ${name} ${size} from`);
    const units = new Uint16Array(text.length);
    for (let i = 0; i < text.length; i++) units[i] = text.charCodeAt(i);
    assert.ok(Buffer.from(text, 'ucs2').equals(new Uint8Array(units.buffer)),
              `ucs2 ${name} ${size} from`);
  }
}

// Malformed UTF-8 at every size: each bad byte is one U+FFFD.
for (const size of sizes) {
  const bytes = new Uint8Array(size);
  let want = '';
  for (let i = 0; i < size; i++) {
    const bad = i % 7 === 3;
    bytes[i] = bad ? 0xff : 0x61 + (i % 26);
    want += bad ? '\ufffd' : String.fromCharCode(0x61 + (i % 26));
  }
  assert.ok(Buffer.from(bytes).toString() === want, `lossy utf8 ${size}`);
  assert.ok(new TextDecoder().decode(bytes) === want, `TextDecoder ${size}`);
}

// Strings built from pieces (not yet flat) encode like flat ones.
for (const [name, unit] of texts) {
  const middle = textOf(3000, unit).replace(/[\ud800-\udbff]$/, '');
  const rope = 'x' + middle + 'y';
  assert.ok(Buffer.from(rope).equals(utf8(rope)), `rope utf8 ${name}`);
  assert.ok(Buffer.from(rope, 'latin1').equals(lowBytes(rope)),
            `rope latin1 ${name}`);
}
const hexRope = hex(bytesOf(2000, 7)) + hex(bytesOf(2000, 9));
assert.ok(Buffer.from(hexRope, 'hex').toString('hex') === hexRope);
const b64Rope = base64(bytesOf(3000, 5)) + base64(bytesOf(3000, 6));
assert.ok(Buffer.from(b64Rope, 'base64').toString('base64') === b64Rope);

// Encoding names in any case, and what is not one.
for (const [names, bytes] of [
  [['latin1', 'LATIN1', 'binary', 'Binary'], [0xe9]],
  [['utf8', 'UTF8', 'utf-8', 'Utf-8', '', undefined, null], [0xc3, 0xa9]],
  [['ucs2', 'UCS-2', 'utf16le', 'UTF-16LE'], [0xe9, 0]],
]) {
  for (const name of names) {
    assert.deepStrictEqual([...Buffer.from('\u00e9', name)], bytes, String(name));
    assert.strictEqual(Buffer.byteLength('\u00e9', name), bytes.length, String(name));
  }
}
for (const name of ['latin-1', 'utf 8', 'buffer', 0, {}]) {
  assert.strictEqual(Buffer.isEncoding(name), false, String(name));
}
assert.strictEqual(Buffer.isEncoding({ toString: () => 'HEX' }), false);
assert.strictEqual(Buffer.isEncoding('HEX'), true);
console.log('ok');
