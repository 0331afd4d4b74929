'use strict';

// Deep equality of typed arrays, Buffers, DataViews and array buffers,
// strict and loose: the bytes are compared whole, but every rule of the
// element comparison holds (-0 and +0, NaN payloads, kinds), and own
// properties beside the elements still count.

const assert = require('assert');
const util = require('util');

function loose(a, b) {
  try {
    assert.deepEqual(a, b);
    return true;
  } catch (error) {
    assert.strictEqual(error.code, 'ERR_ASSERTION');
    return false;
  }
}

function detached(view) {
  structuredClone(view.buffer, { transfer: [view.buffer] });
  return view;
}

function withProps(view, props) {
  return Object.assign(view, props);
}

function nanWithPayload(Type, bits) {
  const array = new Type(1);
  (Type === Float32Array ? new Uint32Array(array.buffer) : new BigUint64Array(array.buffer))[0] = bits;
  return array;
}

const big = Buffer.alloc(188 * 1024, 0x5a);
const bigChanged = Buffer.from(big);
bigChanged[bigChanged.length - 1] ^= 1;
const sym = Symbol('extra');
const tagged = new Int16Array([-1]);
Object.defineProperty(tagged, Symbol.toStringTag, { value: 'Uint16Array' });

// [name, a, b, strictly equal, loosely equal]
const cases = [
  ['equal large Buffers', big, Buffer.from(big), true, true],
  ['large Buffers, last byte differs', big, bigChanged, false, false],
  ['lengths differ', new Uint8Array([1, 2]), new Uint8Array([1, 2, 0]), false, false],
  ['Uint8Array and Int8Array with the same bytes', new Uint8Array([1]), new Int8Array([1]), false, false],
  ['Buffer and Uint8Array with the same bytes', Buffer.from([1, 2]), new Uint8Array([1, 2]), false, true],
  ['views at different offsets', Buffer.from('xabc').subarray(1), Buffer.from('abc'), true, true],
  ['-0 and +0 (Float64Array)', new Float64Array([1, -0]), new Float64Array([1, 0]), false, true],
  ['-0 and +0 (Float32Array)', new Float32Array([-0]), new Float32Array([0]), false, true],
  ['NaN and NaN', new Float64Array([NaN]), new Float64Array([NaN]), true, true],
  ['NaN with other payloads (Float32Array)', nanWithPayload(Float32Array, 0x7fc00001),
   new Float32Array([NaN]), true, true],
  ['NaN with other payloads (Float64Array)', nanWithPayload(Float64Array, 0x7ff8000000000001n),
   new Float64Array([NaN]), true, true],
  ['NaN and 0', new Float64Array([NaN]), new Float64Array([0]), false, false],
  ['BigInt64Array equal', new BigInt64Array([1n, -2n]), new BigInt64Array([1n, -2n]), true, true],
  ['BigInt64Array differ', new BigInt64Array([1n]), new BigInt64Array([2n]), false, false],
  ['an extra own property on one', withProps(new Uint8Array([1]), { x: 1 }), new Uint8Array([1]), false, false],
  ['the same extra properties', withProps(new Uint8Array([1]), { x: 1 }),
   withProps(new Uint8Array([1]), { x: 1 }), true, true],
  ['extra properties that differ', withProps(new Uint8Array([1]), { x: 1 }),
   withProps(new Uint8Array([1]), { x: 2 }), false, false],
  ['an extra property on equal large Buffers', withProps(Buffer.from(big), { x: 1 }),
   withProps(Buffer.from(big), { x: '1' }), false, true],
  ['an extra symbol on one', withProps(new Uint8Array([1]), { [sym]: 1 }), new Uint8Array([1]), false, true],
  ['an extra non-enumerable property', Object.defineProperty(new Uint8Array([1]), 'x', { value: 1 }),
   new Uint8Array([1]), true, true],
  ['an own enumerable length', Object.defineProperty(new Uint8Array([1, 2]), 'length',
                                                     { value: 2, enumerable: true }),
   new Uint8Array([1, 2]), false, false],
  ['a kind faked by Symbol.toStringTag', tagged, new Uint16Array([0xffff]), false, false],
  ['a detached array and an empty one', detached(new Uint8Array(4)), new Uint8Array(0), true, true],
  ['ArrayBuffers equal', new Uint8Array([1, 2]).buffer, new Uint8Array([1, 2]).buffer, true, true],
  ['ArrayBuffers differ', new Uint8Array([1, 2]).buffer, new Uint8Array([1, 3]).buffer, false, false],
  ['ArrayBuffers of other lengths', new ArrayBuffer(1), new ArrayBuffer(2), false, false],
  ['a detached ArrayBuffer and an empty one', detached(new Uint8Array(4)).buffer, new ArrayBuffer(0),
   true, true],
  ['an ArrayBuffer and a SharedArrayBuffer', new ArrayBuffer(1), new SharedArrayBuffer(1), false, false],
  ['SharedArrayBuffers differ', new SharedArrayBuffer(1), (() => {
    const s = new SharedArrayBuffer(1);
    new Uint8Array(s)[0] = 1;
    return s;
  })(), false, false],
  ['DataViews equal at other offsets', new DataView(new Uint8Array([0x78, 0x61, 0x62]).buffer, 1, 2),
   new DataView(new Uint8Array([0x61, 0x62]).buffer), true, true],
  ['DataViews differ', new DataView(new Uint8Array([1]).buffer), new DataView(new Uint8Array([2]).buffer),
   false, false],
  ['DataViews of other lengths', new DataView(new ArrayBuffer(1)), new DataView(new ArrayBuffer(2)),
   false, false],
];

for (const [name, a, b, strict, isLoose] of cases) {
  assert.strictEqual(util.isDeepStrictEqual(a, b), strict, `${name} (strict)`);
  assert.strictEqual(util.isDeepStrictEqual(b, a), strict, `${name} (strict, swapped)`);
  assert.strictEqual(loose(a, b), isLoose, `${name} (loose)`);
  assert.strictEqual(loose(b, a), isLoose, `${name} (loose, swapped)`);
}

// Nested, and as whole values under partial comparison.
assert.deepStrictEqual({ data: [Buffer.from(big)] }, { data: [Buffer.from(big)] });
assert.throws(() => assert.deepStrictEqual({ data: big }, { data: bigChanged }), { code: 'ERR_ASSERTION' });
assert.partialDeepStrictEqual({ a: new Uint8Array([1, 2]), b: 1 }, { a: new Uint8Array([1, 2]) });
assert.throws(() => assert.partialDeepStrictEqual({ a: new Uint8Array([1, 2]) }, { a: new Uint8Array([1]) }),
              { code: 'ERR_ASSERTION' });
assert.throws(() => assert.partialDeepStrictEqual({ a: new ArrayBuffer(1) }, { a: new Uint8Array([1]).buffer }),
              { code: 'ERR_ASSERTION' });
console.log('binary deep equality ok');
