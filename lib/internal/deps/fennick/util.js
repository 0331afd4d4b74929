'use strict';

// What fennick's parts share: the state key of its classes, its errors and
// the byte helpers. Nothing here reaches a prototype that user code can
// change: typed-array and view properties are read through primordials.

const {
  DataViewPrototypeGetBuffer,
  DataViewPrototypeGetByteLength,
  DataViewPrototypeGetByteOffset,
  SafeSet,
  Symbol,
  TypeError,
  TypedArrayPrototypeGetBuffer,
  TypedArrayPrototypeGetByteLength,
  TypedArrayPrototypeGetByteOffset,
  TypedArrayPrototypeSet,
  Uint8Array,
} = primordials;

const { TextEncoder } = require('internal/encoding');
const { isAnyArrayBuffer, isDataView } = require('internal/util/types');

// The state of every fennick object, under one key.
const kState = Symbol('kState');

const encoder = new TextEncoder();

let DOMExceptionCtor;
/** A DOMException named `name`. */
function domException(message, name) {
  DOMExceptionCtor ??= internalBinding('messaging').DOMException;
  return new DOMExceptionCtor(message, name);
}

/** A TypeError with an optional cause, as the fetch standard throws. */
function webTypeError(message, cause) {
  const error = new TypeError(message);
  if (cause !== undefined) error.cause = cause;
  return error;
}

/** A Uint8Array over the bytes of a buffer, a view or a typed array. */
function toBytes(value) {
  if (isAnyArrayBuffer(value)) return new Uint8Array(value);
  if (isDataView(value)) {
    return new Uint8Array(DataViewPrototypeGetBuffer(value),
                          DataViewPrototypeGetByteOffset(value),
                          DataViewPrototypeGetByteLength(value));
  }
  return new Uint8Array(TypedArrayPrototypeGetBuffer(value),
                        TypedArrayPrototypeGetByteOffset(value),
                        TypedArrayPrototypeGetByteLength(value));
}

/** A copy of the bytes of `value` in a buffer of their own. */
function copyBytes(value) {
  const source = toBytes(value);
  const copy = new Uint8Array(TypedArrayPrototypeGetByteLength(source));
  TypedArrayPrototypeSet(copy, source);
  return copy;
}

/** `chunks` (Uint8Arrays of `total` bytes in all) joined in one buffer. */
function concatBytes(chunks, total) {
  const out = new Uint8Array(total);
  let offset = 0;
  for (let i = 0; i < chunks.length; i++) {
    TypedArrayPrototypeSet(out, chunks[i], offset);
    offset += TypedArrayPrototypeGetByteLength(chunks[i]);
  }
  return out;
}

/**
 * A SafeSet of the arguments. A set built from an array literal would
 * iterate it through Array.prototype, which user code may have replaced
 * by the time fennick is first loaded.
 */
function setOf(...values) {
  const set = new SafeSet();
  for (let i = 0; i < values.length; i++) set.add(values[i]);
  return set;
}

module.exports = {
  concatBytes,
  copyBytes,
  domException,
  encoder,
  kState,
  setOf,
  toBytes,
  webTypeError,
};
