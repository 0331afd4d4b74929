'use strict';
// TextEncoder, TextDecoder, atob/btoa, transcode and the validators.
const { Buffer, atob, btoa, transcode, isUtf8, isAscii } = require('buffer');
const util = require('util');
const { TextEncoder, TextDecoder } = util;
const assert = require('assert');

const hex = (u8) => Buffer.from(u8.buffer, u8.byteOffset, u8.byteLength).toString('hex');


// encode: lone surrogates become U+FFFD, short and long strings alike.
const enc = new TextEncoder();
assert.strictEqual(enc.encoding, 'utf-8');
for (const [text, want] of [['', ''], ['€', 'e282ac'], ['\ud800', 'efbfbd'],
                            ['a\ud83d\ude00', '61f09f9880'],
                            ['é'.repeat(40), 'c3a9'.repeat(40)],
                            ['\udc00' + 'x'.repeat(40), 'efbfbd' + '78'.repeat(40)]]) {
  const out = enc.encode(text);
  assert.ok(out instanceof Uint8Array);
  assert.strictEqual(hex(out), want, JSON.stringify(text));
}
assert.strictEqual(hex(enc.encode()), '');

// encodeInto never splits a character.
// [source, destination size, read, written]
const intoCases = [
  ['', 4, 0, 0],
  ['abc', 2, 2, 2],
  ['é'.repeat(40), 5, 2, 4],
  ['é'.repeat(40), 2, 1, 2],
  ['abcd\ud83d\ude00' + 'x'.repeat(34), 6, 4, 4],
  ['abcd\ud83d\ude00', 6, 4, 4],
  ['abcd\ud83d\ude00', 8, 6, 8],
  ['\ud800' + 'y'.repeat(40), 3, 1, 3],
  ['€€', 5, 1, 3],
  ['x'.repeat(100), 1000, 100, 100],
];
for (const [src, size, read, written] of intoCases) {
  const dest = new Uint8Array(size);
  assert.deepStrictEqual({ ...enc.encodeInto(src, dest) }, { read, written },
                         `${JSON.stringify(src.slice(0, 8))} into ${size}`);
}
const partial = new Uint8Array(new ArrayBuffer(10), 4, 3);
enc.encodeInto('xyzw', partial);
assert.strictEqual(hex(new Uint8Array(partial.buffer)), '0000000078797a000000');
assert.throws(() => enc.encodeInto('a', new Uint16Array(2)), { code: 'ERR_INVALID_ARG_TYPE' });
assert.throws(() => enc.encodeInto(1, new Uint8Array(2)), { code: 'ERR_INVALID_ARG_TYPE' });

// decode: BOM handling, fatal and replacement, every route.
const bytes = (h) => Buffer.from(h, 'hex');
// [label, options, bytes as hex, expected text or the error code]
const decodeCases = [
  ['utf-8', {}, 'efbbbf41', 'A'],
  ['utf-8', { ignoreBOM: true }, 'efbbbf41', '\ufeffA'],
  ['utf-8', { ignoreBOM: 1 }, 'efbbbf41', '\ufeffA'],
  ['utf8', {}, 'ff41', '\ufffdA'],
  ['utf-8', { fatal: true }, 'ff', 'ERR_ENCODING_INVALID_ENCODED_DATA'],
  ['utf-8', { fatal: true }, 'c3a9', 'é'],
  ['utf-8', { fatal: true }, '', ''],
  ['unicode-1-1-utf-8', {}, 'e282ac', '€'],
  [' UTF-8\n', {}, '41', 'A'],
  ['utf-16le', {}, 'fffe4100', 'A'],
  ['utf-16le', { ignoreBOM: true }, 'fffe4100', '\ufeffA'],
  ['utf-16le', {}, '410042', 'A\ufffd'],       // odd length
  ['utf-16le', { fatal: true }, '410042', 'ERR_ENCODING_INVALID_ENCODED_DATA'],
  ['utf-16be', {}, '00410042', 'AB'],
  ['latin1', {}, '80e9', '€é'],                 // latin1 means windows-1252
  ['iso-8859-2', {}, 'a1', 'Ą'],
  ['windows-1251', {}, 'c0', 'А'],
  ['shift_jis', {}, '82a0', 'あ'],
  ['gbk', {}, 'c4e3', '你'],
  ['euc-kr', {}, 'b0a1', '가'],
  ['big5', {}, 'a440', '一'],
  ['koi8-r', {}, 'c1', 'а'],
];
for (const [label, options, input, want] of decodeCases) {
  const what = `${label} ${JSON.stringify(options)} ${input}`;
  const decoder = new TextDecoder(label, options);
  if (want.startsWith('ERR_')) {
    assert.throws(() => decoder.decode(bytes(input)), { code: want, name: 'TypeError' }, what);
  } else {
    assert.strictEqual(decoder.decode(bytes(input)), want, what);
  }
}
assert.strictEqual(new TextDecoder('latin1').encoding, 'windows-1252');
assert.strictEqual(new TextDecoder().encoding, 'utf-8');
assert.strictEqual(new TextDecoder('utf-8', { fatal: true }).fatal, true);
assert.throws(() => new TextDecoder('nope'), { code: 'ERR_ENCODING_NOT_SUPPORTED', name: 'RangeError' });
assert.throws(() => new TextDecoder().decode('abc'), { code: 'ERR_INVALID_ARG_TYPE' });
assert.strictEqual(new TextDecoder().decode(), '');
assert.strictEqual(new TextDecoder().decode(new ArrayBuffer(0)), '');
const ab41 = bytes('4142');
assert.strictEqual(new TextDecoder().decode(new DataView(ab41.buffer, ab41.byteOffset, 2)), 'AB');

// Streaming: partial sequences wait for the next call; flushing resets.
const stream = new TextDecoder('utf-8');
assert.strictEqual(stream.decode(bytes('e282'), { stream: true }), '');
assert.strictEqual(stream.decode(bytes('ac41'), { stream: true }), '€A');
assert.strictEqual(stream.decode(bytes('e2')), '\ufffd');
assert.strictEqual(stream.decode(bytes('efbbbf42')), 'B');   // new stream, BOM dropped
const u16 = new TextDecoder('utf-16le');
assert.strictEqual(u16.decode(bytes('fffe'), { stream: true }), '');
assert.strictEqual(u16.decode(bytes('4100'), { stream: true }), 'A');
assert.strictEqual(u16.decode(bytes('fffe4200')), '\ufeffB');  // BOM only at the start
assert.strictEqual(u16.decode(bytes('fffe4300')), 'C');

// atob and btoa follow the web's forgiving base64.
assert.strictEqual(btoa('abc'), 'YWJj');
assert.strictEqual(btoa('\u00ff'), '/w==');
assert.strictEqual(btoa(''), '');
assert.strictEqual(atob('YQ'), 'a');
assert.strictEqual(atob(' Y Q = = '), 'a');
assert.strictEqual(atob('/w=='), '\u00ff');
assert.throws(() => btoa('\u0100'), { name: 'InvalidCharacterError' });
assert.throws(() => atob('Y'), { name: 'InvalidCharacterError' });
assert.throws(() => atob('YQ*'), { name: 'InvalidCharacterError' });
assert.throws(() => atob(), { code: 'ERR_MISSING_ARGS' });

// transcode.
const tc = [
  ['€', 'utf8', 'ucs2', 'ac20'],
  ['€', 'utf8', 'latin1', '3f'],
  ['é', 'latin1', 'utf8', 'c3a9'],
  ['é', 'ascii', 'ucs2', 'e900'],
  ['ab', 'ucs2', 'utf8', '6162'],
  ['€', 'ucs2', 'latin1', '3f'],
  ['€', 'ucs2', 'ascii', '3f'],
];
for (const [text, from, to, want] of tc) {
  assert.strictEqual(transcode(Buffer.from(text, from === 'ascii' ? 'latin1' : from), from, to)
    .toString('hex'), want, `${from}->${to}`);
}
assert.strictEqual(transcode(Buffer.from('610062', 'hex'), 'ucs2', 'utf8').toString(), 'a');
assert.strictEqual(transcode(Buffer.alloc(0), 'hex', 'utf8').length, 0);
assert.throws(() => transcode(Buffer.from('a'), 'hex', 'utf8'),
              { code: 'U_ILLEGAL_ARGUMENT_ERROR', errno: 1,
                message: 'Unable to transcode Buffer [U_ILLEGAL_ARGUMENT_ERROR]' });
assert.throws(() => transcode(Buffer.from('ff', 'hex'), 'utf8', 'ucs2'),
              { code: 'U_INVALID_CHAR_FOUND', errno: 10 });
assert.throws(() => transcode('a', 'utf8', 'ucs2'), { code: 'ERR_INVALID_ARG_TYPE' });

// isUtf8 and isAscii.
for (const [input, utf8, ascii] of [['', true, true], ['41', true, true], ['c3a9', true, false],
                                     ['ff', false, false], ['eda080', false, false],
                                     ['f09f9880', true, false], ['c3', false, false]]) {
  assert.strictEqual(isUtf8(bytes(input)), utf8, `isUtf8 ${input}`);
  assert.strictEqual(isAscii(bytes(input)), ascii, `isAscii ${input}`);
}
assert.strictEqual(isUtf8(new ArrayBuffer(2)), true);
assert.throws(() => isUtf8('a'), { code: 'ERR_INVALID_ARG_TYPE' });

// Options are a dictionary: any object, or nothing.
assert.strictEqual(new TextDecoder('utf-8', null).fatal, false);
assert.strictEqual(new TextDecoder('utf-8', () => {}).fatal, false);
assert.throws(() => new TextDecoder('utf-8', 5), { code: 'ERR_INVALID_ARG_TYPE' });
assert.throws(() => TextDecoder.prototype.decode.call({}), { code: 'ERR_INVALID_THIS' });
assert.throws(() => TextEncoder.prototype.encode.call({}), { code: 'ERR_INVALID_THIS' });
assert.strictEqual(Object.prototype.toString.call(new TextEncoder()), '[object TextEncoder]');
