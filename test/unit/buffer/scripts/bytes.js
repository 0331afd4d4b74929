'use strict';
// Factories, fill, compare, copy, concat, swaps, slices and writes.
const { Buffer, SlowBuffer, constants, kMaxLength, kStringMaxLength } = require('buffer');
const assert = require('assert');

const hex = (b) => b.toString('hex');

// Factories.
assert.strictEqual(hex(Buffer.from([1, 2, 256, -1])), '010200ff');
assert.strictEqual(hex(Buffer.from({ length: 2, 0: 7, 1: 8 })), '0708');
assert.strictEqual(hex(Buffer.from({ type: 'Buffer', data: [1, 2] })), '0102');
assert.strictEqual(hex(Buffer.from(new String('ab'))), '6162');
const ab = new ArrayBuffer(4);
const shared = Buffer.from(ab, 1, 2);
shared[0] = 9;
assert.strictEqual(new Uint8Array(ab)[1], 9);          // memory is shared
assert.throws(() => Buffer.from(ab, 5), { code: 'ERR_BUFFER_OUT_OF_BOUNDS' });
assert.throws(() => Buffer.from(ab, 1, 4), { code: 'ERR_BUFFER_OUT_OF_BOUNDS' });
assert.throws(() => Buffer.from(5), { code: 'ERR_INVALID_ARG_TYPE' });
assert.throws(() => Buffer.from(null), { code: 'ERR_INVALID_ARG_TYPE' });
assert.strictEqual(hex(Buffer.alloc(4, 'ab')), '61626162');
assert.strictEqual(hex(Buffer.alloc(3, 'YQ==', 'base64')), '616161');
assert.strictEqual(hex(Buffer.alloc(2, 0x101)), '0101');
assert.strictEqual(Buffer.allocUnsafe(10).length, 10);
assert.strictEqual(Buffer.allocUnsafeSlow(10).length, 10);
assert.strictEqual(SlowBuffer(3).length, 3);
for (const size of [-1, NaN, 'a', kMaxLength + 1]) {
  assert.throws(() => Buffer.alloc(size), { code: /ERR_OUT_OF_RANGE|ERR_INVALID_ARG_TYPE/ });
}
assert.strictEqual(hex(Buffer.of(1, 2, 3)), '010203');
assert.strictEqual(hex(Buffer.copyBytesFrom(new Uint16Array([1, 2]), 1)), '0200');
assert.strictEqual(constants.MAX_LENGTH, kMaxLength);
assert.strictEqual(constants.MAX_STRING_LENGTH, kStringMaxLength);
assert.ok(Buffer.from('x') instanceof Uint8Array);
assert.ok(Buffer.isBuffer(Buffer.from('x').subarray(0)));
assert.ok(!Buffer.isBuffer(new Uint8Array(1)));

// fill: patterns repeat and are cut at the end, in every encoding.
const fills = [
  [7, ['abc'], '61626361626361'],
  [4, [0], '00000000'],
  [4, [''], '00000000'],
  [4, ['€'], 'e282ace2'],
  [4, ['ab', 'ucs2'], '61006200'],
  [5, ['0102', 'hex'], '0102010201'],
  [3, ['AQ', 'base64'], '010101'],
  [4, [Buffer.from('xy')], '78797879'],
  [4, [0x1234], '34343434'],
  [4, ['a', 1, 3], '00616100'],
  [4, ['b', 2], '00006262'],
  [4, ['é', 'latin1'], 'e9e9e9e9'],
  [4, [1, 2, 2], '00000000'],
];
for (const [size, args, want] of fills) {
  const buf = Buffer.alloc(size);
  assert.strictEqual(hex(buf.fill(...args)), want, JSON.stringify(args));
}
assert.throws(() => Buffer.alloc(4).fill('zz', 'hex'), { code: 'ERR_INVALID_ARG_VALUE' });
assert.throws(() => Buffer.alloc(4).fill(Buffer.alloc(0)), { code: 'ERR_INVALID_ARG_VALUE' });
assert.throws(() => Buffer.alloc(4).fill('a', 0, 5), { code: 'ERR_OUT_OF_RANGE' });
assert.throws(() => Buffer.alloc(4).fill('a', -1), { code: 'ERR_OUT_OF_RANGE' });
assert.throws(() => Buffer.alloc(4).fill('a', 'nope'), { code: 'ERR_UNKNOWN_ENCODING' });

// compare and equals.
const cmp = [
  ['abc', 'abd', -1], ['abd', 'abc', 1], ['abc', 'abc', 0],
  ['ab', 'abc', -1], ['abc', 'ab', 1], ['', '', 0], ['\u00ff', 'a', 1],
];
for (const [a, c, want] of cmp) {
  assert.strictEqual(Buffer.compare(Buffer.from(a, 'latin1'), Buffer.from(c, 'latin1')), want, `${a} ${c}`);
  assert.strictEqual(Buffer.from(a, 'latin1').equals(Buffer.from(c, 'latin1')), want === 0);
}
const src = Buffer.from('abcdef');
assert.strictEqual(src.compare(Buffer.from('cd'), 0, 2, 2, 4), 0);
assert.strictEqual(src.compare(Buffer.from('cd'), 0, 2, 2, 5), 1);
assert.strictEqual(src.compare(Buffer.from('cd'), 0, 2, 3, 3), -1);
assert.throws(() => src.compare(Buffer.from('cd'), 0, 3), { code: 'ERR_OUT_OF_RANGE' });
assert.throws(() => src.compare('x'), { code: 'ERR_INVALID_ARG_TYPE' });
assert.throws(() => Buffer.compare(src, 'x'), { code: 'ERR_INVALID_ARG_TYPE' });

// copy: clamped to both buffers; overlapping ranges behave as through a copy.
const target = Buffer.alloc(4);
assert.strictEqual(src.copy(target), 4);
assert.strictEqual(target.toString(), 'abcd');
assert.strictEqual(src.copy(target, 2, 4), 2);
assert.strictEqual(target.toString(), 'abef');
assert.strictEqual(src.copy(target, 10), 0);
assert.throws(() => src.copy(target, -1), { code: 'ERR_OUT_OF_RANGE' });
assert.throws(() => src.copy(target, 0, 7), { code: 'ERR_OUT_OF_RANGE' });
const overlap = Buffer.from('0123456789');
overlap.copy(overlap, 2, 0, 6);
assert.strictEqual(overlap.toString(), '0101234589');

// concat.
assert.strictEqual(Buffer.concat([Buffer.from('ab'), new Uint8Array([0x63])]).toString(), 'abc');
assert.strictEqual(hex(Buffer.concat([Buffer.from('ab')], 4)), '61620000');
assert.strictEqual(hex(Buffer.concat([Buffer.from('abc')], 2)), '6162');
assert.strictEqual(Buffer.concat([]).length, 0);
assert.throws(() => Buffer.concat([Buffer.from('a'), 'b']), { code: 'ERR_INVALID_ARG_TYPE' });
assert.throws(() => Buffer.concat('ab'), { code: 'ERR_INVALID_ARG_TYPE' });

// Byte-order swaps, in script and native sizes.
for (const size of [8, 256]) {
  const s = Buffer.alloc(size);
  for (let i = 0; i < size; i++) s[i] = i;
  assert.strictEqual(hex(Buffer.from(s).swap16().subarray(0, 4)), '01000302');
  assert.strictEqual(hex(Buffer.from(s).swap32().subarray(0, 4)), '03020100');
  assert.strictEqual(hex(Buffer.from(s).swap64().subarray(0, 8)), '0706050403020100');
}
assert.throws(() => Buffer.alloc(3).swap16(), { code: 'ERR_INVALID_BUFFER_SIZE' });
assert.throws(() => Buffer.alloc(6).swap32(), { code: 'ERR_INVALID_BUFFER_SIZE' });
assert.throws(() => Buffer.alloc(12).swap64(), { code: 'ERR_INVALID_BUFFER_SIZE' });

// slice and subarray share memory and clamp their ends.
const base = Buffer.from('abcdef');
const sliceCases = [[1, 3, 'bc'], [-2, undefined, 'ef'], [4, 2, ''], [0, 100, 'abcdef'],
                    [-100, 2, 'ab'], ['1', '3', 'bc'], [NaN, 2, 'ab']];
for (const [start, end, want] of sliceCases) {
  assert.strictEqual(base.slice(start, end).toString(), want, `${start} ${end}`);
  assert.strictEqual(base.subarray(start, end).toString(), want);
}
base.subarray(1, 2)[0] = 0x42;
assert.strictEqual(base.toString(), 'aBcdef');

// write: offsets, lengths, encodings; never past the end.
const w = Buffer.alloc(6);
assert.strictEqual(w.write('abc'), 3);
assert.strictEqual(w.write('€€', 4), 0);                   // a character never splits
assert.strictEqual(w.write('xyz', 4), 2);
assert.strictEqual(w.toString(), 'abc\0xy');
assert.strictEqual(w.write('ffee', 1, 'hex'), 2);
assert.strictEqual(hex(w), '61ffee007879');
assert.strictEqual(w.write('abcdef', 0, 2, 'latin1'), 2);
assert.strictEqual(w.write('ab', 'ucs2'), 4);
assert.strictEqual(w.write('abc', 5, 'ucs2'), 0);           // whole units only
assert.strictEqual(w.write('AQID', 3, 'base64'), 3);
assert.strictEqual(w.write('ÿ', 0, 'ascii'), 1);
assert.strictEqual(w[0], 0xff);
assert.throws(() => w.write('a', 7), { code: 'ERR_OUT_OF_RANGE' });
assert.throws(() => w.write('a', -1), { code: 'ERR_OUT_OF_RANGE' });
assert.throws(() => w.write('a', 0, 7), { code: 'ERR_OUT_OF_RANGE' });
assert.throws(() => w.write('a', 0, 1, 'nope'), { code: 'ERR_UNKNOWN_ENCODING' });
assert.throws(() => w.write(5), { code: 'ERR_INVALID_ARG_TYPE' });
assert.throws(() => w.utf8Write('a', 7), { code: 'ERR_BUFFER_OUT_OF_BOUNDS' });
assert.throws(() => w.hexWrite('aa', 7), { code: 'ERR_BUFFER_OUT_OF_BOUNDS' });
assert.strictEqual(w.hexWrite('aabb', 6), 0);

// toJSON and inspect.
assert.deepStrictEqual(Buffer.from('ab').toJSON(), { type: 'Buffer', data: [97, 98] });
assert.strictEqual(JSON.stringify(Buffer.alloc(0)), '{"type":"Buffer","data":[]}');
const { inspect } = require('util');
assert.strictEqual(inspect(Buffer.from('ab')), '<Buffer 61 62>');
assert.match(inspect(Buffer.alloc(60)), /^<Buffer 00( 00){49} \.\.\. 10 more bytes>$/);

// Views on shared memory decode a snapshot that reads like a copy.
const sab = new SharedArrayBuffer(4);
const onShared = Buffer.from(sab);
onShared.write('ab€', 'latin1');
assert.strictEqual(onShared.toString('latin1'), Buffer.from(onShared).toString('latin1'));
assert.strictEqual(onShared.toString('hex'), '6162ac00');

// The legacy constructor still works, with or without new.
assert.strictEqual(hex(new Buffer(2)), '0000');
assert.strictEqual(Buffer('ab', 'latin1').toString(), 'ab');
assert.throws(() => Buffer(2, 'utf8'), { code: 'ERR_INVALID_ARG_TYPE' });
