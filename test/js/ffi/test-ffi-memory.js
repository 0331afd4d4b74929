// args: --experimental-ffi --expose-internals --no-warnings
'use strict';

// Raw memory by address: typed getters and setters, C strings, buffers over
// foreign memory and copies, exports and the addresses of buffers.

const assert = require('assert');
const ffi = require('vorn:ffi');
const { internalBinding } = require('internal/test/binding');
const { exportBytes } = internalBinding('ffi');

const scratch = Buffer.allocUnsafe(256).fill(0);
const base = ffi.getRawPointer(scratch);
const top = 2n ** 64n - 1n;

function throwsCoded(fn, code, message) {
  assert.throws(fn, (error) => {
    assert.strictEqual(error.code, code);
    if (message !== undefined) assert.strictEqual(error.message, message);
    return true;
  });
}

// Every typed accessor round-trips its range ends, little-endian and
// unaligned.
{
  const rows = [
    ['Int8', 1, [-128, 127, 0]],
    ['Uint8', 1, [0, 255]],
    ['Int16', 2, [-32768, 32767]],
    ['Uint16', 2, [0, 65535]],
    ['Int32', 4, [-2147483648, 2147483647]],
    ['Uint32', 4, [0, 4294967295]],
    ['Int64', 8, [-(2n ** 63n), 2n ** 63n - 1n]],
    ['Uint64', 8, [0n, 2n ** 64n - 1n]],
    ['Float32', 4, [1.5, -0.25, Infinity]],
    ['Float64', 8, [Math.PI, -1e300]],
  ];
  for (const [name, width, values] of rows) {
    for (const value of values) {
      ffi[`set${name}`](base, 3, value);
      assert.strictEqual(ffi[`get${name}`](base, 3), value, `${name} ${value}`);
    }
    assert.strictEqual(scratch.length >= 3 + width, true);
  }
  scratch.fill(0xFF, 0, 8);
  assert.strictEqual(ffi.getUint32(base), 4294967295);
  assert.strictEqual(ffi.getInt64(base), -1n);
  assert.strictEqual(ffi.getInt16(base, 1), -1);
  scratch.writeUInt16LE(0x1234, 10);
  assert.strictEqual(ffi.getUint16(base, 10), 0x1234);
  assert.strictEqual(ffi.getUint8(base, 10), 0x34);
  // Numbers within the safe range are taken by the 64-bit setters too.
  ffi.setInt64(base, 0, -5);
  assert.strictEqual(ffi.getInt64(base), -5n);
  ffi.setInt64(base, 0, 2n ** 53n);
  assert.strictEqual(ffi.getInt64(base), 2n ** 53n);
  // The float setters coerce.
  ffi.setFloat64(base, 0, '2.5');
  assert.strictEqual(ffi.getFloat64(base), 2.5);
  ffi.setFloat64(base, 0, { valueOf() { return 7; } });
  assert.strictEqual(ffi.getFloat64(base), 7);
}

// Refusals, each with its code and message, and nothing written.
{
  const V = 'ERR_INVALID_ARG_VALUE';
  scratch.fill(0x11, 0, 16);
  const rows = [
    [() => ffi.getInt8(0n), 'ERR_FFI_INVALID_POINTER', 'Cannot dereference a null pointer'],
    [() => ffi.getInt8(base, -1), V, 'The offset must be a non-negative integer'],
    [() => ffi.getInt8(base, 1.5), V, 'The offset must be a non-negative integer'],
    [() => ffi.getInt8(base, NaN), V, 'The offset must be a non-negative integer'],
    [() => ffi.getInt8(base, 1n), V, 'The offset must be a number'],
    [() => ffi.getInt8(base, 2 ** 64), 'ERR_OUT_OF_RANGE', 'The offset is too large'],
    [() => ffi.getInt8(5), V, 'The pointer must be a bigint'],
    [() => ffi.getInt8(-1n), V, 'The pointer must be a non-negative bigint'],
    [() => ffi.getInt8(2n ** 64n), V, 'The pointer must be a non-negative bigint'],
    [() => ffi.getInt64(top - 3n), V, 'The accessed range exceeds the platform address range'],
    [() => ffi.getInt8(top, 1), V, 'The pointer and offset exceed the platform address range'],
    [() => ffi.setInt8(base, 0, 128), V, 'Value must be an int8'],
    [() => ffi.setInt8(base, 0, 1.5), V, 'Value must be an int8'],
    [() => ffi.setInt8(base, 0, true), V, 'Value must be an int8'],
    [() => ffi.setUint8(base, 0, -1), V, 'Value must be a uint8'],
    [() => ffi.setInt32(base, 0, 2 ** 31), V, 'Value must be an int32'],
    [() => ffi.setUint32(base, 0, '1'), V, 'Value must be a uint32'],
    [() => ffi.setUint64(base, 0, -1n), V, 'Value must be a uint64'],
    [() => ffi.setInt64(base, 0, 2 ** 53), V, 'Value must be an int64'],
    [() => ffi.setInt64(base, 0, '1'), V, 'Value must be a bigint or a number'],
    [() => ffi.setFloat64(base, 0, 1n), V, 'Value must be a number'],
    [() => ffi.setFloat32(base, 0, Symbol('x')), V, 'Value must be a number'],
    [() => ffi.setInt8(base), V, 'Expected an offset argument'],
    [() => ffi.setInt8(base, 0), V, 'Expected a value argument'],
    [() => ffi.setInt8(0n, 0, 1), 'ERR_FFI_INVALID_POINTER', 'Cannot dereference a null pointer'],
  ];
  for (const [fn, code, message] of rows) throwsCoded(fn, code, message);
  assert.deepStrictEqual([...scratch.subarray(0, 16)], new Array(16).fill(0x11));
  // The last 4 bytes of the address space are in range for a 4-byte read;
  // the check is arithmetic only, so it is not performed here.
  assert.strictEqual(ffi.getInt8(), undefined);
  assert.strictEqual(ffi.setInt8(), undefined);
}

// C strings and buffers over foreign memory.
{
  scratch.write('h\u00e9llo\0rest', 32, 'utf8');
  assert.strictEqual(ffi.toString(base + 32n), 'h\u00e9llo');
  assert.strictEqual(ffi.toString(0n), null);
  throwsCoded(() => ffi.toString(5), 'ERR_INVALID_ARG_TYPE', 'The first argument must be a bigint');
  throwsCoded(() => ffi.toString(-1n), 'ERR_INVALID_ARG_VALUE',
              'The first argument must be a non-negative bigint');

  const view = ffi.toBuffer(base + 64n, 8, false);
  view[0] = 0xAB;
  assert.strictEqual(ffi.getUint8(base, 64), 0xAB);
  const copy = ffi.toBuffer(base + 64n, 8);
  copy[0] = 1;
  assert.strictEqual(ffi.getUint8(base, 64), 0xAB);
  assert.strictEqual(ffi.toBuffer(0n, 0).length, 0);
  assert.strictEqual(ffi.toBuffer(base), undefined);
  throwsCoded(() => ffi.toBuffer(0n, 1), 'ERR_FFI_INVALID_POINTER',
              'Cannot create a buffer from a null pointer');
  throwsCoded(() => ffi.toBuffer(base, 2 ** 53), 'ERR_BUFFER_TOO_LARGE', 'Buffer is too large');
  // Views without a copy past what the engine can hold: an error, not the
  // end of the process (nothing is read, so any address will do).
  for (const length of [2 ** 34, 2 ** 40, 2 ** 53 - 1]) {
    throwsCoded(() => ffi.toBuffer(base, length, false), 'ERR_BUFFER_TOO_LARGE',
                'Buffer is too large');
    throwsCoded(() => ffi.toArrayBuffer(base, length, false), 'ERR_BUFFER_TOO_LARGE',
                'Buffer is too large');
  }
  throwsCoded(() => ffi.toBuffer(top, 2), 'ERR_INVALID_ARG_VALUE',
              'The pointer and length exceed the platform address range');

  const ab = ffi.toArrayBuffer(base + 64n, 4, false);
  new Uint8Array(ab)[1] = 0xCD;
  assert.strictEqual(ffi.getUint8(base, 65), 0xCD);
  assert.strictEqual(ffi.toArrayBuffer(base + 64n, 4).byteLength, 4);
  throwsCoded(() => ffi.toArrayBuffer(0n, 1), 'ERR_FFI_INVALID_POINTER',
              'Cannot create an ArrayBuffer from a null pointer');
}

// exportBytes copies exactly the source; the export helpers check sizes.
{
  scratch.fill(0, 0, 32);
  const source = Buffer.from([1, 2, 3, 4]);
  throwsCoded(() => ffi.exportBuffer(source, base, 3), 'ERR_OUT_OF_RANGE');
  throwsCoded(() => ffi.exportBuffer('abc', base, 3), 'ERR_INVALID_ARG_TYPE');
  ffi.exportBuffer(source, base, 8);
  assert.deepStrictEqual([...scratch.subarray(0, 6)], [1, 2, 3, 4, 0, 0]);
  ffi.exportArrayBuffer(new Uint8Array([9, 9]).buffer, base + 8n, 2);
  ffi.exportArrayBufferView(new Uint16Array([0x0102]), base + 10n, 2);
  assert.deepStrictEqual([...scratch.subarray(8, 12)], [9, 9, 2, 1]);
  throwsCoded(() => ffi.exportArrayBuffer(source, base, 8), 'ERR_INVALID_ARG_TYPE');

  // Two characters, three UTF-8 bytes, one terminator.
  scratch.fill(0xEE, 0, 16);
  ffi.exportString('h\u00e9', base, 4);
  assert.deepStrictEqual([...scratch.subarray(0, 5)], [0x68, 0xC3, 0xA9, 0, 0xEE]);
  throwsCoded(() => ffi.exportString('h\u00e9', base, 3), 'ERR_OUT_OF_RANGE');
  ffi.exportString('ab', base, 6, 'ucs2');
  assert.deepStrictEqual([...scratch.subarray(0, 6)], [0x61, 0, 0x62, 0, 0, 0]);
  throwsCoded(() => ffi.exportString('ab', base, 5, 'ucs2'), 'ERR_OUT_OF_RANGE');

  throwsCoded(() => exportBytes('abc', base, 3), 'ERR_INVALID_ARG_TYPE',
              'The first argument must be a Buffer, ArrayBuffer, or ArrayBufferView');
  throwsCoded(() => exportBytes(source, base, 3), 'ERR_OUT_OF_RANGE',
              'The length must be >= source byte length');
  throwsCoded(() => exportBytes(source, 0n, 4), 'ERR_FFI_INVALID_POINTER');
}

// getRawPointer: view offsets count; bytes the collector can move have no
// stable address and are refused.
{
  const big = new ArrayBuffer(4096);
  const view = new Uint8Array(big, 16, 8);
  assert.strictEqual(ffi.getRawPointer(view), ffi.getRawPointer(big) + 16n);
  const shared = new SharedArrayBuffer(16);
  assert.strictEqual(typeof ffi.getRawPointer(shared), 'bigint');
  throwsCoded(() => ffi.getRawPointer('x'), 'ERR_INVALID_ARG_TYPE',
              'The first argument must be a Buffer, ArrayBuffer, or ArrayBufferView');
  throwsCoded(() => ffi.getRawPointer(new Uint8Array(8)), 'ERR_INVALID_ARG_VALUE');
  throwsCoded(() => ffi.getRawPointer(new ArrayBuffer(8)), 'ERR_INVALID_ARG_VALUE');
  // A pooled Buffer lives in a large buffer and has a stable address.
  const pooled = Buffer.from('abc');
  assert.strictEqual(ffi.toString(ffi.getRawPointer(Buffer.concat([pooled, Buffer.from([0])]))), 'abc');
}

// The module surface.
{
  assert.strictEqual(ffi.suffix, 'so');
  assert.ok(Object.isFrozen(ffi.types));
  assert.strictEqual(ffi.types.UINT_64, 'uint64');
  assert.strictEqual(ffi.types.ARRAY_BUFFER, 'arraybuffer');
  assert.strictEqual(typeof ffi.getCurrentEventLoop(), 'bigint');
}
