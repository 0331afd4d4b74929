'use strict';

// The value serializer classes and serialize()/deserialize() are built;
// the engine statistics, heap snapshots and flags are not yet: they load,
// and calling one throws ERR_NOT_SUPPORTED_YET.
//
// The default serializer classes carry typed arrays, DataViews and Buffers
// as host objects: a kind index, the byte length and the bytes, so that a
// Buffer comes back as a Buffer and views never share memory with the
// input.

const {
  ObjectAssign,
  Error,
  ObjectPrototypeToString,
  TypedArrayPrototypeGetSymbolToStringTag,
  DataView,
  Int8Array,
  Uint8Array,
  Uint8ClampedArray,
  Int16Array,
  Uint16Array,
  Int32Array,
  Uint32Array,
  Float32Array,
  Float64Array,
  BigInt64Array,
  BigUint64Array,
  DataViewPrototypeGetBuffer,
  DataViewPrototypeGetByteLength,
  DataViewPrototypeGetByteOffset,
  TypedArrayPrototypeGetBuffer,
  TypedArrayPrototypeGetByteLength,
  TypedArrayPrototypeGetByteOffset,
} = primordials;

const { Serializer, Deserializer } = internalBinding('serdes');
const { FastBuffer } = require('internal/buffer');
const { isArrayBufferView } = require('internal/util/types');

Serializer.prototype._getDataCloneError = Error;

/**
 * Reads a serialized value's bytes into a Buffer of their own.
 * @param {number} length
 * @returns {Buffer}
 */
Deserializer.prototype.readRawBytes = function readRawBytes(length) {
  const offset = this._readRawBytes(length);
  // The copy in `buffer` starts at the caller's view offset.
  const { buffer } = this;
  const start = buffer.byteOffset + offset;
  return new FastBuffer(buffer.buffer, start, length);
};

// Kinds of views in host-object records, by index. FastBuffer last, so a
// Buffer revives as a Buffer.
const viewKinds = [
  Int8Array, Uint8Array, Uint8ClampedArray, Int16Array, Uint16Array,
  Int32Array, Uint32Array, Float32Array, Float64Array, DataView,
  BigInt64Array, BigUint64Array, FastBuffer,
];
const kDataViewIndex = 9;
const kBufferIndex = 12;

function viewKindIndex(view) {
  if (ObjectPrototypeToString(view) === '[object DataView]') return kDataViewIndex;
  if (view instanceof FastBuffer) return kBufferIndex;
  const tag = TypedArrayPrototypeGetSymbolToStringTag(view);
  for (let i = 0; i < viewKinds.length; i++) {
    if (viewKinds[i].name === tag) return i;
  }
  return -1;
}

class DefaultSerializer extends Serializer {
  constructor() {
    super();
    this._setTreatArrayBufferViewsAsHostObjects(true);
  }

  /**
   * Writes a typed array, DataView or Buffer met in the value.
   * @param {object} abView
   */
  _writeHostObject(abView) {
    if (!isArrayBufferView(abView)) {
      throw new Error(`Unserializable host object: ${abView}`);
    }
    const index = viewKindIndex(abView);
    const isDataView = index === kDataViewIndex;
    const buffer = isDataView ? DataViewPrototypeGetBuffer(abView) :
      TypedArrayPrototypeGetBuffer(abView);
    const offset = isDataView ? DataViewPrototypeGetByteOffset(abView) :
      TypedArrayPrototypeGetByteOffset(abView);
    const length = isDataView ? DataViewPrototypeGetByteLength(abView) :
      TypedArrayPrototypeGetByteLength(abView);
    this.writeUint32(index);
    this.writeUint32(length);
    this.writeRawBytes(new Uint8Array(buffer, offset, length));
  }
}

class DefaultDeserializer extends Deserializer {
  /**
   * Reads back what DefaultSerializer#_writeHostObject wrote.
   * @returns {ArrayBufferView}
   */
  _readHostObject() {
    const index = this.readUint32();
    const length = this.readUint32();
    const Kind = viewKinds[index];
    if (Kind === undefined) {
      throw new Error('Unable to deserialize cloned data.');
    }
    const offset = this._readRawBytes(length);
    const { buffer } = this;
    const start = buffer.byteOffset + offset;
    const elementSize = Kind === DataView ? 1 : Kind.BYTES_PER_ELEMENT;
    if (length % elementSize !== 0) {
      throw new Error('Unable to deserialize cloned data.');
    }
    if (start % elementSize === 0 && Kind !== FastBuffer) {
      // Aligned: a copy of just these bytes, so the view owns its memory.
      const copy = new Uint8Array(length);
      copy.set(new Uint8Array(buffer.buffer, start, length));
      return Kind === DataView ? new DataView(copy.buffer) :
        new Kind(copy.buffer, 0, length / elementSize);
    }
    const copy = new FastBuffer(length);
    copy.set(new Uint8Array(buffer.buffer, start, length));
    if (Kind === FastBuffer) return copy;
    return Kind === DataView ? new DataView(copy.buffer, copy.byteOffset, length) :
      new Kind(copy.buffer, copy.byteOffset, length / elementSize);
  }
}

/**
 * Serializes a value with the default serializer.
 * @param {any} value
 * @returns {Buffer}
 */
function serialize(value) {
  const ser = new DefaultSerializer();
  ser.writeHeader();
  ser.writeValue(value);
  return ser.releaseBuffer();
}

/**
 * Deserializes bytes written by serialize().
 * @param {Buffer|TypedArray|DataView} buffer
 * @returns {any}
 */
function deserialize(buffer) {
  const der = new DefaultDeserializer(buffer);
  der.readHeader();
  return der.readValue();
}

const heapUtils = require('internal/heap_utils');

module.exports = ObjectAssign(require('internal/util').placeholderModule('v8', [
  'cachedDataVersionTag', 'getHeapCodeStatistics',
  'getHeapSpaceStatistics', 'getHeapStatistics',
  'queryObjects', 'setFlagsFromString',
  'setHeapSnapshotNearHeapLimit', 'stopCoverage', 'takeCoverage',
]), {
  DefaultDeserializer,
  DefaultSerializer,
  Deserializer,
  Serializer,
  deserialize,
  getHeapSnapshot: heapUtils.getHeapSnapshot,
  serialize,
  startupSnapshot: require('internal/v8/startup_snapshot').namespace,
  writeHeapSnapshot: heapUtils.writeHeapSnapshot,
});
