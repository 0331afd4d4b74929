'use strict';
// Fixed-width reads and writes at the range limits, with the coded errors.
const { Buffer } = require('buffer');
const assert = require('assert');

const b = Buffer.alloc(8);

// [method, value, byteLength argument, bytes as hex]
const writes = [
  ['writeUInt8', 255, undefined, 'ff'],
  ['writeInt8', -128, undefined, '80'],
  ['writeUInt16LE', 0xfffe, undefined, 'feff'],
  ['writeUInt16BE', 0xfffe, undefined, 'fffe'],
  ['writeInt16LE', -2, undefined, 'feff'],
  ['writeInt16BE', -32768, undefined, '8000'],
  ['writeUInt32LE', 0xdeadbeef, undefined, 'efbeadde'],
  ['writeUInt32BE', 0xdeadbeef, undefined, 'deadbeef'],
  ['writeInt32LE', -1, undefined, 'ffffffff'],
  ['writeInt32BE', -2147483648, undefined, '80000000'],
  ['writeUIntLE', 0x123456, 3, '563412'],
  ['writeUIntBE', 0x123456789a, 5, '123456789a'],
  ['writeIntLE', -0x800000000000, 6, '000000000080'],
  ['writeIntBE', -1, 6, 'ffffffffffff'],
  ['writeBigUInt64LE', 0x0102030405060708n, undefined, '0807060504030201'],
  ['writeBigUInt64BE', 0xffffffffffffffffn, undefined, 'ffffffffffffffff'],
  ['writeBigInt64LE', -0x8000000000000000n, undefined, '0000000000000080'],
  ['writeBigInt64BE', -2n, undefined, 'fffffffffffffffe'],
  ['writeFloatLE', 1.5, undefined, '0000c03f'],
  ['writeFloatBE', -2, undefined, 'c0000000'],
  ['writeDoubleLE', 1, undefined, '000000000000f03f'],
  ['writeDoubleBE', -0, undefined, '8000000000000000'],
];
for (const [method, value, byteLength, want] of writes) {
  b.fill(0);
  const end = byteLength === undefined ? b[method](value, 0) : b[method](value, 0, byteLength);
  assert.strictEqual(end, want.length / 2, `${method} end`);
  assert.strictEqual(b.toString('hex', 0, want.length / 2), want, method);
  const read = method.replace('write', 'read');
  const back = byteLength === undefined ? b[read](0) : b[read](0, byteLength);
  if (method.startsWith('writeFloat') || method.startsWith('writeDouble')) {
    assert.ok(Object.is(back, value), `${read} gave ${back}`);
  } else {
    assert.strictEqual(back, value, `${read}`);
  }
}

// Lower-case aliases read the same bytes.
b.writeUInt32LE(7, 0);
assert.strictEqual(b.readUint32LE(0), 7);
assert.strictEqual(b.readBigUint64LE(0), 7n);

// Values out of range: ERR_OUT_OF_RANGE, nothing written.
const outOfRange = [
  ['writeUInt8', 256], ['writeUInt8', -1], ['writeInt8', 128], ['writeInt8', -129],
  ['writeUInt16LE', 65536], ['writeInt16BE', 32768], ['writeUInt32LE', 2 ** 32],
  ['writeInt32LE', 2 ** 31], ['writeInt32BE', -(2 ** 31) - 1],
  ['writeBigUInt64LE', -1n], ['writeBigUInt64BE', 2n ** 64n],
  ['writeBigInt64LE', 2n ** 63n], ['writeBigInt64BE', -(2n ** 63n) - 1n],
];
for (const [method, value] of outOfRange) {
  b.fill(0);
  assert.throws(() => b[method](value, 0), { code: 'ERR_OUT_OF_RANGE', name: 'RangeError' },
                `${method}(${value})`);
  assert.strictEqual(b.toString('hex'), '0000000000000000', `${method} wrote`);
}
assert.throws(() => b.writeUIntLE(2 ** 24, 0, 3), { code: 'ERR_OUT_OF_RANGE' });
assert.throws(() => b.writeIntBE(-(2 ** 39) - 1, 0, 5), { code: 'ERR_OUT_OF_RANGE' });

// Offsets outside the buffer, fractional or of the wrong type.
const badOffsets = [
  ['readUInt8', 8, 'ERR_OUT_OF_RANGE'], ['readUInt16LE', 7, 'ERR_OUT_OF_RANGE'],
  ['readUInt32BE', 5, 'ERR_OUT_OF_RANGE'], ['readInt32LE', -1, 'ERR_OUT_OF_RANGE'],
  ['readDoubleLE', 1, 'ERR_OUT_OF_RANGE'], ['readFloatBE', 5, 'ERR_OUT_OF_RANGE'],
  ['readBigInt64LE', 1, 'ERR_OUT_OF_RANGE'], ['readUInt8', 1.5, 'ERR_OUT_OF_RANGE'],
  ['readUInt8', '1', 'ERR_INVALID_ARG_TYPE'], ['readInt16BE', NaN, 'ERR_OUT_OF_RANGE'],
];
for (const [method, offset, code] of badOffsets) {
  assert.throws(() => b[method](offset), { code }, `${method}(${offset})`);
}
assert.throws(() => b.writeUInt32LE(1, 5), { code: 'ERR_OUT_OF_RANGE' });
assert.throws(() => b.writeDoubleBE(1, 1), { code: 'ERR_OUT_OF_RANGE' });
assert.throws(() => b.readUIntLE(0, 7), { code: 'ERR_OUT_OF_RANGE' });
assert.throws(() => b.readIntBE(0), { code: 'ERR_INVALID_ARG_TYPE' });
assert.throws(() => Buffer.alloc(2).readUInt32LE(0),
              { code: 'ERR_BUFFER_OUT_OF_BOUNDS' });

// Reads on a view read the view's own bytes.
const whole = Buffer.from('00112233445566778899', 'hex');
const view = whole.subarray(2, 6);
assert.strictEqual(view.readUInt32BE(0), 0x22334455);
assert.throws(() => view.readUInt32BE(1), { code: 'ERR_OUT_OF_RANGE' });
