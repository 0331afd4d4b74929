'use strict';

// What the iterator streams carry and accept: every chunk is a Uint8Array;
// strings become their UTF-8 bytes and other binary views are viewed as
// bytes without copying.

const {
  ArrayBufferIsView,
  DataViewPrototypeGetBuffer,
  DataViewPrototypeGetByteLength,
  DataViewPrototypeGetByteOffset,
  ObjectPrototypeHasOwnProperty,
  Symbol,
  SymbolAsyncIterator,
  SymbolIterator,
  TypedArrayPrototypeGetBuffer,
  TypedArrayPrototypeGetByteLength,
  TypedArrayPrototypeGetByteOffset,
  Uint8Array,
} = primordials;

const { Buffer } = require('buffer');
const {
  codes: { ERR_INVALID_ARG_TYPE },
} = require('internal/errors');
const {
  isAnyArrayBuffer,
  isDataView,
  isUint8Array,
} = require('internal/util/types');

// Marks the streams this family makes, so from() hands them back unwrapped.
const kIterStream = Symbol('kIterStream');

const kChunkTypes = ['string', 'ArrayBuffer', 'ArrayBufferView'];

function isChunkLike(value) {
  return typeof value === 'string' || ArrayBufferIsView(value) || isAnyArrayBuffer(value);
}

/** `value` as a Uint8Array, or a TypeError naming `name` for anything else. */
function toChunk(value, name = 'chunk') {
  if (isUint8Array(value)) return value;
  if (typeof value === 'string') return Buffer.from(value, 'utf8');
  if (isDataView(value)) {
    return new Uint8Array(DataViewPrototypeGetBuffer(value),
                          DataViewPrototypeGetByteOffset(value),
                          DataViewPrototypeGetByteLength(value));
  }
  if (ArrayBufferIsView(value)) {
    return new Uint8Array(TypedArrayPrototypeGetBuffer(value),
                          TypedArrayPrototypeGetByteOffset(value),
                          TypedArrayPrototypeGetByteLength(value));
  }
  if (isAnyArrayBuffer(value)) return new Uint8Array(value);
  throw new ERR_INVALID_ARG_TYPE(name, kChunkTypes, value);
}

function isAsyncIterable(value) {
  return value != null && typeof value[SymbolAsyncIterator] === 'function';
}

function isSyncIterable(value) {
  return value != null && typeof value[SymbolIterator] === 'function';
}

function isIterStream(value) {
  return value != null && typeof value === 'object' &&
         ObjectPrototypeHasOwnProperty(value, kIterStream);
}

/** An object with the writer methods this family's writers have. */
function isIterWriter(value) {
  return value != null && typeof value === 'object' &&
         typeof value.write === 'function' && typeof value.end === 'function' &&
         typeof value.abort === 'function';
}

module.exports = {
  isAsyncIterable,
  isChunkLike,
  isIterStream,
  isIterWriter,
  isSyncIterable,
  kChunkTypes,
  kIterStream,
  toChunk,
};
