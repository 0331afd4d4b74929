// args: --experimental-ffi --expose-internals --expose-gc --no-warnings
'use strict';

// Typed arrays, array buffers and data views the engine made, whose bytes a
// collection may move, as call arguments: C works on a stable copy for the
// call, and the array holds C's bytes afterwards, on the fast trampoline
// and on libffi alike, with collections forced while callbacks run script.

const assert = require('assert');
const path = require('path');
const { internalBinding } = require('internal/test/binding');
const binding = internalBinding('ffi');
const rawGetFunction = binding.DynamicLibrary.prototype.getFunction;
const ffi = require('vorn:ffi');

const libPath = path.join(path.dirname(process.execPath), 'libvornffitest.so');
const lib = new ffi.DynamicLibrary(libPath);

function throwsCoded(fn, code, message) {
  assert.throws(fn, (error) => {
    assert.strictEqual(error.code, code);
    if (message !== undefined) assert.strictEqual(error.message, message);
    return true;
  });
}

// The module's function (a one-buffer-argument function enters the
// trampoline with the object) and the binding's own (which hands memory
// objects to libffi).
function both(name, ret, args) {
  const signature = { return: ret, arguments: args };
  return [['module', lib.getFunction(name, signature)],
          ['binding', rawGetFunction.call(lib, name, signature)]];
}

// The argument, the bytes it stands for, and the whole buffer around them.
function regionOf(value) {
  const buffer = value instanceof ArrayBuffer ? value : value.buffer;
  const offset = value instanceof ArrayBuffer ? 0 : value.byteOffset;
  return {
    bytes: new Uint8Array(buffer, offset, value.byteLength),
    whole: new Uint8Array(buffer),
    offset,
  };
}

const arrays = [
  ['Uint8Array(0)', () => new Uint8Array(0)],
  ['Uint8Array(1)', () => new Uint8Array(1)],
  ['Uint8Array(16)', () => new Uint8Array(16)],
  ['Int32Array [5, -3, 9]', () => new Int32Array([5, -3, 9])],
  ['BigUint64Array(1)', () => new BigUint64Array(1)],
  ['Float64Array(2)', () => new Float64Array(2)],
  ['Uint8Array(96)', () => new Uint8Array(96)],
  ['Uint8Array(97)', () => new Uint8Array(97)],
  ['ArrayBuffer(16)', () => new ArrayBuffer(16)],
  ['ArrayBuffer(1)', () => new ArrayBuffer(1)],
  ['subarray 8..24 of 32', () => new Uint8Array(32).subarray(8, 24)],
  ['Uint16Array at 2 of 16', () => new Uint16Array(new ArrayBuffer(16), 2, 5)],
  ['DataView at 4 of 24', () => new DataView(new ArrayBuffer(24), 4, 16)],
  ['DataView at 95 of 96', () => new DataView(new ArrayBuffer(96), 95)],
  ['Buffer.alloc(16)', () => Buffer.alloc(16)],
];

// C writes and reads the bytes; nothing around them changes.
{
  const fills = [...both('buf_fill', 'void', ['buffer', 'u64', 'u8']),
                 ...both('buf_fill', 'void', ['pointer', 'u64', 'u8'])];
  const sums = both('buf_sum', 'u64', ['buffer', 'u64']);
  const firsts = [...both('first_byte', 'i32', ['buffer']),
                  ...both('first_byte', 'i32', ['arraybuffer'])];
  for (const [label, make] of arrays) {
    for (const [way, fill] of fills) {
      const value = make();
      const { bytes, whole } = regionOf(value);
      whole.fill(0xEE);
      fill(value, BigInt(bytes.length), 0x5A);
      globalThis.gc();
      assert.deepStrictEqual([...bytes], new Array(bytes.length).fill(0x5A),
                             `${label} filled (${way})`);
      const outside = [...whole].filter((byte, i) => {
        const at = i - regionOf(value).offset;
        return at < 0 || at >= bytes.length;
      });
      assert.ok(outside.every((byte) => byte === 0xEE), `${label} outside (${way})`);
    }
    for (const [way, sum] of sums) {
      const value = make();
      const { bytes } = regionOf(value);
      bytes.forEach((_, i) => { bytes[i] = i + 1; });
      const want = (bytes.length * (bytes.length + 1)) / 2;
      assert.strictEqual(sum(value, BigInt(bytes.length)), BigInt(want),
                         `${label} summed (${way})`);
    }
    for (const [way, first] of firsts) {
      const value = make();
      const { bytes } = regionOf(value);
      if (bytes.length === 0) continue;
      bytes[0] = 77;
      assert.strictEqual(first(value), 77, `${label} first byte (${way})`);
    }
  }
}

// Two views of one small buffer reach C as overlapping memory, as they are:
// libc's memmove over them gives what copyWithin gives in place.
{
  const libc = ffi.dlopen('libc.so.6', {
    memmove: { return: 'pointer', arguments: ['buffer', 'buffer', 'u64'] },
  });
  for (const [target, source, length] of [[0, 2, 6], [2, 0, 6], [5, 1, 3]]) {
    const buffer = new ArrayBuffer(16);
    const bytes = new Uint8Array(buffer);
    bytes.forEach((_, i) => { bytes[i] = i; });
    const want = new Uint8Array(16).map((_, i) => i).copyWithin(target, source, source + length);
    libc.functions.memmove(new Uint8Array(buffer, target), new DataView(buffer, source),
                           BigInt(length));
    assert.deepStrictEqual([...bytes], [...want], `memmove ${target} ${source} ${length}`);
  }
  libc.lib.close();
}

// Memory objects the call cannot use are refused on every path.
{
  const detached = new Uint8Array(8);
  structuredClone(detached.buffer, { transfer: [detached.buffer] });
  const calls = [
    ...both('first_byte', 'i32', ['buffer']).map(([way, fn]) => [way, () => fn(detached)]),
    ...both('buf_sum', 'u64', ['buffer', 'u64']).map(([way, fn]) => [way, () => fn(detached, 0n)]),
  ];
  for (const [, call] of calls) {
    throwsCoded(call, 'ERR_INVALID_ARG_VALUE',
                'Invalid ArrayBufferView backing store for argument 0');
  }
}

// Script that a callback runs during the call sees in the array what C has
// written so far; what it writes there, and what it writes through the
// address it was handed, C reads after the callback; nested calls with the
// same array and collections in between change none of that.
{
  const [, markAround] = both('mark_around_cb', 'u64', ['buffer', 'u64', 'function'])[0];
  const storePtr = lib.getFunction('store_ptr_cb', { arguments: ['function'] });
  const [, fastMarkAround] = both('mark_around_stored', 'i32', ['buffer'])[0];
  const [, fill] = both('buf_fill', 'void', ['buffer', 'u64', 'u8'])[0];
  const makers = [
    ['Uint8Array(4)', () => new Uint8Array([1, 2, 3, 4])],
    ['subarray 4..8 of 16', () => {
      const view = new Uint8Array(16).fill(9).subarray(4, 8);
      view.set([1, 2, 3, 4]);
      return view;
    }],
    ['DataView at 1 of 8', () => {
      const view = new DataView(new ArrayBuffer(8), 1, 4);
      for (let i = 0; i < 4; i++) view.setUint8(i, i + 1);
      return view;
    }],
    ['Buffer.alloc(4)', () => Buffer.from([1, 2, 3, 4])],
  ];
  for (const [label, make] of makers) {
    const value = make();
    const { bytes } = regionOf(value);
    let seen;
    const cb = lib.registerCallback({ arguments: ['pointer'] }, (p) => {
      globalThis.gc();
      seen = [...bytes];
      bytes[1] = 20;
      ffi.setUint8(p, 2, 30);
      globalThis.gc();
    });
    assert.strictEqual(markAround(value, 4n, cb), BigInt(0xC1 + 20 + 30 + 4), label);
    assert.deepStrictEqual(seen, [0xC1, 2, 3, 4], label);
    assert.deepStrictEqual([...bytes], [0xC1, 20, 30, 0xC2], label);
    lib.unregisterCallback(cb);

    // A call inside the callback with the same array.
    const again = make();
    const inner = regionOf(again).bytes;
    const nested = lib.registerCallback({ arguments: ['pointer'] }, () => {
      fill(again, 2n, 7);
      globalThis.gc();
      seen = [...inner];
      inner[2] = 40;
    });
    assert.strictEqual(markAround(again, 4n, nested), BigInt(7 + 7 + 40 + 4), label);
    assert.deepStrictEqual(seen, [7, 7, 3, 4], label);
    assert.deepStrictEqual([...inner], [7, 7, 40, 0xC2], label);
    lib.unregisterCallback(nested);

    // The one-argument function takes the trampoline.
    const third = make();
    const fast = regionOf(third).bytes;
    const stored = lib.registerCallback({ arguments: ['pointer'] }, () => {
      globalThis.gc();
      seen = [...fast];
      fast[1] = 50;
    });
    storePtr(stored);
    assert.strictEqual(fastMarkAround(third), 50, label);
    assert.deepStrictEqual(seen, [0xC1, 2, 3, 4], label);
    assert.deepStrictEqual([...fast], [0xC1, 50, 3, 0xC2], label);
    lib.unregisterCallback(stored);
  }

  // A callback that detaches the array: C goes on with its copy, and the
  // detached array gets nothing.
  const value = new Uint8Array([1, 2, 3, 4]);
  const detach = lib.registerCallback({ arguments: ['pointer'] }, () => {
    structuredClone(value.buffer, { transfer: [value.buffer] });
    globalThis.gc();
  });
  assert.strictEqual(markAround(value, 4n, detach), BigInt(0xC1 + 2 + 3 + 4));
  assert.strictEqual(value.byteLength, 0);
  lib.unregisterCallback(detach);
}

// An address that must outlive the call is not given: getRawPointer
// refuses bytes that can move. A call that C keeps the address of gets the
// copy, which is gone after the call (C must not keep it).
{
  for (const value of [new Uint8Array(16), new ArrayBuffer(8), new Int32Array(2),
                       new DataView(new ArrayBuffer(16))]) {
    throwsCoded(() => ffi.getRawPointer(value), 'ERR_INVALID_ARG_VALUE',
                'Cannot take the address of a small buffer whose memory the garbage ' +
                'collector can move; allocate it with Buffer.alloc() or make it larger ' +
                'than 96 bytes');
  }
  assert.strictEqual(typeof ffi.getRawPointer(new Uint8Array(97)), 'bigint');
  assert.strictEqual(typeof ffi.getRawPointer(new Uint8Array(0)), 'bigint');
}
