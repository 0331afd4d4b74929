'use strict';
// args: --expose-internals --no-warnings

// The advanced channel format: a length-prefixed structured clone whose
// views are records of (kind, byte length, bytes). Malformed records fail
// with coded errors instead of crashing.

const assert = require('assert');
const { internalBinding } = require('internal/test/binding');
const { serialize, deserialize } = internalBinding('ipc_serdes');

function roundTrip(value, ...bufferConstructor) {
  if (bufferConstructor.length === 0) bufferConstructor = [Buffer];
  const message = serialize(value, ...bufferConstructor);
  assert.ok(Buffer.isBuffer(message));
  assert.strictEqual(message.readUInt32BE(0), message.length - 4);
  return deserialize(message.subarray(4));
}

// The frame: four length bytes, then the payload.
{
  const empty = serialize('', Buffer);
  assert.strictEqual(empty.readUInt32BE(0), empty.length - 4);
  assert.strictEqual(deserialize(empty.subarray(4)), '');
}

// Views keep their kind; a Buffer is recognised by its constructor, and a
// view carries only its own bytes.
{
  const cases = [
    [Buffer.from([1, 2, 3]), Buffer],
    [new Uint8Array([1, 2, 3]), Uint8Array],
    [new Int8Array([-1]), Int8Array],
    [new Uint8ClampedArray([255]), Uint8ClampedArray],
    [new Int16Array([-2, 2]), Int16Array],
    [new Uint16Array([65535]), Uint16Array],
    [new Int32Array([-3]), Int32Array],
    [new Uint32Array([4e9]), Uint32Array],
    [new Float32Array([0.5]), Float32Array],
    [new Float64Array([Math.PI]), Float64Array],
    [new BigInt64Array([-5n]), BigInt64Array],
    [new BigUint64Array([5n]), BigUint64Array],
  ];
  for (const [view, kind] of cases) {
    const back = roundTrip(view);
    assert.strictEqual(back.constructor, kind, kind.name);
    assert.deepStrictEqual(back, view);
  }
  const data = new DataView(new Uint8Array([9, 8, 7]).buffer, 1, 2);
  const back = roundTrip(data);
  assert.ok(back instanceof DataView);
  assert.deepStrictEqual([back.getUint8(0), back.getUint8(1)], [8, 7]);

  const slice = Buffer.from('0123456789').subarray(3, 5);
  const sliceBack = roundTrip(slice);
  assert.strictEqual(sliceBack.toString(), '34');

  // Whatever view's constructor equals the second argument is a Buffer.
  const marked = new Uint16Array([1]);
  Object.defineProperty(marked, 'constructor', { value: undefined });
  assert.ok(Buffer.isBuffer(roundTrip(marked, undefined)));
  assert.ok(!Buffer.isBuffer(roundTrip(new Uint16Array([1]), undefined)));
}

// Values nested beside views, and a failure that names the culprit.
{
  const value = { list: [Buffer.from('a'), new Map([[1, new Set([2n])]])], when: new Date(5) };
  const back = roundTrip(value);
  assert.deepStrictEqual(back, value);
  assert.ok(Buffer.isBuffer(back.list[0]));
  assert.throws(() => serialize({ f() {} }, Buffer), Error);
  assert.throws(() => serialize(Symbol('s'), Buffer), Error);
}

// A payload view at an offset: multi-byte views whose bytes are aligned
// share the payload's memory, others are copied.
{
  const message = serialize(new Float64Array([1, 2]), Buffer);
  const payload = message.subarray(4);
  const position = payload.indexOf(Buffer.from(new Float64Array([1]).buffer));
  assert.ok(position > 0);
  const seen = new Set();
  for (let shift = 0; shift < 8; shift++) {
    const room = new ArrayBuffer(payload.length + 16);
    const copy = new Uint8Array(room, shift, payload.length);
    copy.set(payload);
    const back = deserialize(copy);
    assert.deepStrictEqual([...back], [1, 2]);
    const shared = back.buffer === room;
    assert.strictEqual(shared, (shift + position) % 8 === 0);
    seen.add(shared);
    // Changing the payload shows through only when shared.
    const before = back[0];
    copy.fill(0);
    assert.strictEqual(back[0] === before, !shared);
  }
  assert.deepStrictEqual([...seen].sort(), [false, true]);
}

// Malformed view records: the delegate's record starts (tag 0, kind,
// byte length) right before the view's bytes.
{
  const view = new Int32Array([0x11111111, 0x22222222]);
  const message = serialize(view, Buffer);
  const payload = Buffer.from(message.subarray(4));
  const at = payload.indexOf(Buffer.from([0, 5, 8, 0x11, 0x11, 0x11, 0x11]));
  assert.ok(at > 0);

  // A shorter byte length: the element count rounds down.
  const shorter = Buffer.concat([payload.subarray(0, at + 2), Buffer.from([6]),
                                 payload.subarray(at + 3, at + 9),
                                 payload.subarray(at + 11)]);
  const back = deserialize(shorter);
  assert.strictEqual(back.constructor, Int32Array);
  assert.strictEqual(back.length, 1);

  const cases = [
    [at, 2, 'Invalid host object tag'],
    [at + 1, 99, 'Invalid host object type index'],
  ];
  for (const [offset, byte, message] of cases) {
    const broken = Buffer.from(payload);
    broken[offset] = byte;
    assert.throws(() => deserialize(broken), { code: 'ERR_INVALID_STATE', message });
  }
  // A cut payload gives no value (with the engine's exception, if any).
  let cut;
  try {
    cut = deserialize(payload.subarray(0, at + 5));
  } catch {
    cut = 'threw';
  }
  assert.ok(cut === undefined || cut === 'threw');
}
