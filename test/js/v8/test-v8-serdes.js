'use strict';

// v8.serialize/deserialize and the Serializer/Deserializer classes: the
// wire bytes of simple values, Buffers and typed arrays revived with their
// kind, the raw-value methods, delegate hooks and argument errors.

const assert = require('assert');
const v8 = require('v8');

// Bytes other implementations of the format agree on.
const bytes = [
  [1, 'ff0f4902'],
  ['abc', 'ff0f2203616263'],
  [{ a: 1 }, 'ff0f6f220161490 27b01'.replace(/ /g, '')],
  [[true, null], 'ff0f41025430240002'],
];
for (const [value, hex] of bytes) {
  assert.strictEqual(v8.serialize(value).toString('hex'), hex);
  assert.deepStrictEqual(v8.deserialize(Buffer.from(hex, 'hex')), value);
}

// Views come back as the same kind, owning their bytes.
const views = {
  buf: Buffer.from('hello'),
  u8: new Uint8Array([1, 2]),
  i32: new Int32Array([-1, 7]),
  f64: new Float64Array([0.5]),
  big: new BigUint64Array([2n ** 64n - 1n]),
  dv: new DataView(new Uint8Array([9, 8, 7]).buffer, 1),
};
const revived = v8.deserialize(v8.serialize(views));
assert.ok(Buffer.isBuffer(revived.buf));
assert.strictEqual(revived.buf.toString(), 'hello');
assert.ok(revived.i32 instanceof Int32Array);
assert.deepStrictEqual([...revived.i32], [-1, 7]);
assert.strictEqual(revived.f64[0], 0.5);
assert.strictEqual(revived.big[0], 2n ** 64n - 1n);
assert.ok(revived.dv instanceof DataView);
assert.strictEqual(revived.dv.getUint8(0), 8);
assert.strictEqual(revived.dv.byteLength, 2);

// Raw values, and offsets counted from the start of the given view.
{
  const ser = new v8.Serializer();
  ser.writeUint64(1, 2);
  ser.writeUint32(300);
  ser.writeDouble(-1.25);
  ser.writeRawBytes(Buffer.from('xyz'));
  const out = ser.releaseBuffer();
  const padded = Buffer.concat([Buffer.alloc(16), out]);
  const der = new v8.Deserializer(padded.subarray(16));
  assert.deepStrictEqual(der.readUint64(), [1, 2]);
  assert.strictEqual(der.readUint32(), 300);
  assert.strictEqual(der.readDouble(), -1.25);
  assert.strictEqual(der.readRawBytes(3).toString(), 'xyz');
  assert.throws(() => der.readUint32(), { message: 'ReadUint32() failed' });
}

// Detaching the caller's buffer does not disturb a deserializer.
{
  const source = v8.serialize({ kept: 'yes' });
  const copy = new Uint8Array(source);
  const der = new v8.DefaultDeserializer(copy);
  structuredClone(copy.buffer, { transfer: [copy.buffer] });
  der.readHeader();
  assert.deepStrictEqual(der.readValue(), { kept: 'yes' });
}

// Delegate hooks.
{
  class HostSerializer extends v8.Serializer {
    _writeHostObject(object) { this.writeUint32(object.id); }
    _getSharedArrayBufferId() { return 3; }
  }
  class HostDeserializer extends v8.Deserializer {
    _readHostObject() { return { revived: this.readUint32() }; }
  }
  const ser = new HostSerializer();
  ser.writeHeader();
  // A plain object is not a host object; a native-backed one would be.
  ser.writeValue({ plain: true });
  const der = new HostDeserializer(ser.releaseBuffer());
  der.readHeader();
  assert.deepStrictEqual(der.readValue(), { plain: true });
  assert.strictEqual(der.getWireFormatVersion(), 15);

  const custom = new v8.Serializer();
  custom._getDataCloneError = (message) => new RangeError(`custom: ${message}`);
  assert.throws(() => custom.writeValue(Symbol('q')),
                { name: 'RangeError', message: 'custom: Symbol(q) could not be cloned.' });
  const plain = new v8.Serializer();
  plain._getDataCloneError = 1;
  assert.throws(() => plain.writeValue(() => {}),
                (err) => err.constructor === Error && /could not be cloned/.test(err.message));
}

// Errors.
assert.throws(() => v8.Serializer(), {
  code: 'ERR_CONSTRUCT_CALL_REQUIRED',
  message: "Class constructor Serializer cannot be invoked without 'new'",
});
assert.throws(() => new v8.Deserializer(new ArrayBuffer(8)), {
  code: 'ERR_INVALID_ARG_TYPE', message: 'buffer must be a TypedArray or a DataView',
});
new v8.Deserializer(new DataView(new ArrayBuffer(8)));
assert.throws(() => new v8.Serializer().writeRawBytes('x'), { code: 'ERR_INVALID_ARG_TYPE' });
assert.throws(() => new v8.Serializer().transferArrayBuffer(0, {}),
              { message: 'arrayBuffer must be an ArrayBuffer' });
assert.throws(() => v8.Serializer.prototype.writeHeader.call({}), TypeError);
assert.throws(() => v8.deserialize(Buffer.from('ff0f2205', 'hex')),
              { message: 'Unable to deserialize cloned data.' });
assert.throws(() => v8.deserialize(Buffer.from('ff4e', 'hex')),
              { message: /unsupported version/ });
