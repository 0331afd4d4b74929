'use strict';

// TextDecoder's single-byte encodings: the web's tables, ASCII kept as it
// is in every one of them, labels, and undefined bytes (U+FFFD, or an
// error when fatal).

const assert = require('assert');

const cases = [
  // [label, bytes, text]
  ['windows-1252', [0x80, 0x81, 0x9F, 0xE9], '\u20AC\u0081\u0178\u00E9'],
  ['latin1', [0x41, 0x80, 0xFF], 'A\u20AC\u00FF'],
  ['ascii', [0x93, 0x94], '\u201C\u201D'],
  ['ibm866', [0x1A, 0x1C, 0x7F, 0x80, 0xFF], '\u001A\u001C\u007F\u0410\u00A0'],
  ['iso-8859-16', [0x80, 0xA4, 0xAA, 0xDE, 0xFF], '\u0080\u20AC\u0218\u021A\u00FF'],
  ['iso-8859-2', [0xA1, 0xB1], '\u0104\u0105'],
  ['iso-8859-3', [0x41, 0xA5, 0x42], 'A\uFFFDB'],
  ['iso-8859-8-i', [0xE0, 0xFA], '\u05D0\u05EA'],
  ['koi8-u', [0xA4], '\u0454'],
  ['koi8-r', [0xC1], '\u0430'],
  ['macintosh', [0x80, 0xDB], '\u00C4\u20AC'],
  ['x-mac-cyrillic', [0x80, 0xFF], '\u0410\u20AC'],
  ['windows-874', [0xA1], '\u0E01'],
  ['windows-1251', [0xC0, 0xFF], '\u0410\u044F'],
  [' Windows-1250 ', [0x8A], '\u0160'],
  ['iso-8859-6', [0xC7, 0xA1], '\u0627\uFFFD'],
];
for (const [label, bytes, text] of cases) {
  const decoder = new TextDecoder(label);
  assert.strictEqual(decoder.decode(new Uint8Array(bytes)), text, label);
  // Streaming changes nothing: every byte stands alone.
  let streamed = '';
  for (const byte of bytes) streamed += decoder.decode(new Uint8Array([byte]), { stream: true });
  assert.strictEqual(streamed + decoder.decode(), text, `${label} streamed`);
}

// Every single-byte encoding keeps ASCII as it is.
const ascii = new Uint8Array(128).map((_, i) => i);
const asciiText = String.fromCharCode(...ascii);
for (const name of ['ibm866', 'iso-8859-5', 'koi8-r', 'macintosh', 'windows-1258', 'iso-8859-16']) {
  assert.strictEqual(new TextDecoder(name).decode(ascii), asciiText, name);
}

// Undefined bytes fail only a fatal decoder.
assert.throws(() => new TextDecoder('iso-8859-3', { fatal: true }).decode(new Uint8Array([0xA5])),
              { code: 'ERR_ENCODING_INVALID_ENCODED_DATA', name: 'TypeError' });
assert.strictEqual(new TextDecoder('iso-8859-3', { fatal: true }).decode(new Uint8Array([0xA4])), '\u00A4');

const decoder = new TextDecoder('ISO-8859-16');
assert.strictEqual(decoder.encoding, 'iso-8859-16');
// Large input crosses the chunking of the output.
const large = new Uint8Array(20000).fill(0xA4);
assert.strictEqual(decoder.decode(large), '\u20AC'.repeat(20000));
assert.strictEqual(decoder.decode(new Uint8Array(0)), '');
assert.strictEqual(decoder.decode(new Uint16Array([0x4241]).buffer), 'AB');
