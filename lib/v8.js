'use strict';

// The value serializer classes, serialize()/deserialize(), heap snapshots,
// the engine's statistics and flags, the GC profiler, object queries, CPU
// and sampling heap profiles of this thread and the coverage files of
// VORN_V8_COVERAGE.
//
// The default serializer classes carry typed arrays, DataViews and Buffers
// as host objects: a kind index, the byte length and the bytes, so that a
// Buffer comes back as a Buffer and views never share memory with the
// input.

const {
  ObjectAssign,
  Error,
  JSONParse,
  SymbolDispose,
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
const {
  codes: { ERR_INVALID_ARG_VALUE },
} = require('internal/errors');
const {
  validateFunction,
  validateObject,
  validateOneOf,
  validateString,
  validateUint32,
} = require('internal/validators');
const { getOptionValue } = require('internal/options');
const { kEmptyObject } = require('internal/util');

let queryWarned = false;
function warnQueryObjects() {
  if (queryWarned) return;
  queryWarned = true;
  process.emitWarning('v8.queryObjects() is experimental', 'ExperimentalWarning');
}

const binding = internalBinding('v8');
const {
  heapStatisticsBuffer,
  heapCodeStatisticsBuffer,
  heapSpaceStatisticsBuffer,
  kHeapSpaces,
  updateHeapStatisticsBuffer,
  updateHeapSpaceStatisticsBuffer,
  updateHeapCodeStatisticsBuffer,
  kTotalHeapSizeIndex,
  kTotalHeapSizeExecutableIndex,
  kTotalPhysicalSizeIndex,
  kTotalAvailableSize,
  kUsedHeapSizeIndex,
  kHeapSizeLimitIndex,
  kMallocedMemoryIndex,
  kPeakMallocedMemoryIndex,
  kDoesZapGarbageIndex,
  kNumberOfNativeContextsIndex,
  kNumberOfDetachedContextsIndex,
  kTotalGlobalHandlesSizeIndex,
  kUsedGlobalHandlesSizeIndex,
  kExternalMemoryIndex,
  kTotalAllocatedBytes,
  kSpaceSizeIndex,
  kSpaceUsedSizeIndex,
  kSpaceAvailableSizeIndex,
  kPhysicalSpaceSizeIndex,
  kCodeAndMetadataSizeIndex,
  kBytecodeAndMetadataSizeIndex,
  kExternalScriptSourceSizeIndex,
  kCPUProfilerMetaDataSizeIndex,
} = binding;

/**
 * The heap's sizes at this moment.
 * @returns {object}
 */
function getHeapStatistics() {
  const buffer = heapStatisticsBuffer;
  updateHeapStatisticsBuffer();
  return {
    total_heap_size: buffer[kTotalHeapSizeIndex],
    total_heap_size_executable: buffer[kTotalHeapSizeExecutableIndex],
    total_physical_size: buffer[kTotalPhysicalSizeIndex],
    total_available_size: buffer[kTotalAvailableSize],
    used_heap_size: buffer[kUsedHeapSizeIndex],
    heap_size_limit: buffer[kHeapSizeLimitIndex],
    malloced_memory: buffer[kMallocedMemoryIndex],
    peak_malloced_memory: buffer[kPeakMallocedMemoryIndex],
    does_zap_garbage: buffer[kDoesZapGarbageIndex],
    number_of_native_contexts: buffer[kNumberOfNativeContextsIndex],
    number_of_detached_contexts: buffer[kNumberOfDetachedContextsIndex],
    total_global_handles_size: buffer[kTotalGlobalHandlesSizeIndex],
    used_global_handles_size: buffer[kUsedGlobalHandlesSizeIndex],
    external_memory: buffer[kExternalMemoryIndex],
    total_allocated_bytes: buffer[kTotalAllocatedBytes],
  };
}

/**
 * One entry per heap space (see docs/profiling.md for their meaning here).
 * @returns {object[]}
 */
function getHeapSpaceStatistics() {
  const spaces = [];
  const buffer = heapSpaceStatisticsBuffer;
  for (let i = 0; i < kHeapSpaces.length; i++) {
    updateHeapSpaceStatisticsBuffer(i);
    spaces.push({
      space_name: kHeapSpaces[i],
      space_size: buffer[kSpaceSizeIndex],
      space_used_size: buffer[kSpaceUsedSizeIndex],
      space_available_size: buffer[kSpaceAvailableSizeIndex],
      physical_space_size: buffer[kPhysicalSpaceSizeIndex],
    });
  }
  return spaces;
}

/** @returns {object} */
function getHeapCodeStatistics() {
  const buffer = heapCodeStatisticsBuffer;
  updateHeapCodeStatisticsBuffer();
  return {
    code_and_metadata_size: buffer[kCodeAndMetadataSizeIndex],
    bytecode_and_metadata_size: buffer[kBytecodeAndMetadataSizeIndex],
    external_script_source_size: buffer[kExternalScriptSourceSizeIndex],
    cpu_profiler_metadata_size: buffer[kCPUProfilerMetaDataSizeIndex],
  };
}

/**
 * The managed C++ heap's statistics; this runtime has none, so all sizes
 * are 0.
 * @param {'brief'|'detailed'} [type]
 * @returns {object}
 */
function getCppHeapStatistics(type = 'detailed') {
  validateOneOf(type, 'type', ['brief', 'detailed']);
  const result = binding.getCppHeapStatistics(
    type === 'detailed' ? binding.detailLevel.DETAILED : binding.detailLevel.BRIEF);
  result.detail_level = type;
  return result;
}

/** @returns {number} */
function cachedDataVersionTag() {
  return binding.cachedDataVersionTag();
}

let flagsWarned = false;
/**
 * Hands flags to the engine. Most V8 flags mean nothing to this engine and
 * are ignored; the first call says so once.
 * @param {string} flags
 */
function setFlagsFromString(flags) {
  validateString(flags, 'flags');
  binding.setFlagsFromString(flags);
  if (!flagsWarned) {
    flagsWarned = true;
    process.emitWarning(
      `v8.setFlagsFromString(): this engine ignores V8 flags it does not know ("${flags}")`);
  }
}

/**
 * @param {string} content
 * @returns {boolean} whether the engine keeps the string one byte per character
 */
function isStringOneByteRepresentation(content) {
  validateString(content, 'content');
  return binding.isStringOneByteRepresentation(content);
}

let nearHeapLimitSet = false;
/**
 * Writes up to `limit` heap snapshots as the heap nears its limit.
 * @param {number} limit
 */
function setHeapSnapshotNearHeapLimit(limit) {
  validateUint32(limit, 'limit', true);
  if (nearHeapLimitSet || getOptionValue('--heapsnapshot-near-heap-limit') > 0) return;
  binding.setHeapSnapshotNearHeapLimit(limit);
  nearHeapLimitSet = true;
}

class GCProfiler {
  #profiler = null;

  start() {
    if (!this.#profiler) {
      this.#profiler = new binding.GCProfiler();
      this.#profiler.start();
    }
  }

  stop() {
    if (this.#profiler) {
      const data = this.#profiler.stop();
      this.#profiler = null;
      return JSONParse(data);
    }
  }

  [SymbolDispose]() {
    this.stop();
  }
}

let inspect;
/**
 * Live objects whose prototype chain holds `ctor.prototype`.
 * @param {Function} ctor
 * @param {{ format?: 'count'|'summary' }} [options]
 * @returns {number|string[]}
 */
function queryObjects(ctor, options = kEmptyObject) {
  validateFunction(ctor, 'constructor');
  if (options !== kEmptyObject) validateObject(options, 'options');
  const format = options.format || 'count';
  if (format !== 'count' && format !== 'summary') {
    throw new ERR_INVALID_ARG_VALUE('options.format', format);
  }
  warnQueryObjects();
  const objects = internalBinding('internal_only_v8').queryObjects(ctor.prototype);
  if (format === 'count') return objects.length;
  inspect ??= require('internal/util/inspect').inspect;
  const summaries = [];
  for (let i = 0; i < objects.length; i++) summaries.push(inspect(objects[i], { depth: 0 }));
  return summaries;
}

module.exports = ObjectAssign(require('internal/util').placeholderModule('v8', [
]), {
  DefaultDeserializer,
  DefaultSerializer,
  Deserializer,
  GCProfiler,
  Serializer,
  cachedDataVersionTag,
  deserialize,
  getCppHeapStatistics,
  getHeapCodeStatistics,
  getHeapSnapshot: heapUtils.getHeapSnapshot,
  getHeapSpaceStatistics,
  getHeapStatistics,
  isStringOneByteRepresentation,
  queryObjects,
  serialize,
  setFlagsFromString,
  setHeapSnapshotNearHeapLimit,
  startCpuProfile: require('internal/v8/cpu_profiler').startCpuProfile,
  startHeapProfile: require('internal/v8/heap_profile').startHeapProfile,
  stopCoverage: internalBinding('profiler').stopCoverage,
  takeCoverage: internalBinding('profiler').takeCoverage,
  startupSnapshot: require('internal/v8/startup_snapshot').namespace,
  writeHeapSnapshot: heapUtils.writeHeapSnapshot,
});
