'use strict';

// Argument conversions of the Web Crypto interface: dictionary members,
// bounded integers, byte sources (always copied, so later changes to the
// caller's memory cannot reach a running operation) and enumerations.

const {
  ArrayBufferPrototypeSlice,
  NumberIsFinite,
  MathTrunc,
  TypedArrayPrototypeGetBuffer,
  TypedArrayPrototypeGetByteLength,
  TypedArrayPrototypeGetByteOffset,
  Uint8Array,
} = primordials;

const {
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
    ERR_MISSING_OPTION,
    ERR_OUT_OF_RANGE,
  },
} = require('internal/errors');
const {
  isAnyArrayBuffer,
  isArrayBufferView,
  isDataView,
} = require('internal/util/types');

/** A required dictionary member; a TypeError when it is absent. */
function required(dict, member, prefix) {
  const value = dict[member];
  if (value === undefined) throw new ERR_MISSING_OPTION(`${prefix}.${member}`);
  return value;
}

/** An integer in [0, 2^bits - 1], refusing non-finite and out-of-range values. */
function toUnsigned(value, name, bits) {
  const number = +value;
  const max = 2 ** bits - 1;
  if (!NumberIsFinite(number)) throw new ERR_INVALID_ARG_TYPE(name, 'finite number', value);
  const integer = MathTrunc(number);
  if (integer < 0 || integer > max) throw new ERR_OUT_OF_RANGE(name, `>= 0 && <= ${max}`, value);
  return integer;
}

/** A private copy of a BufferSource as a Uint8Array. */
function toBytes(value, name) {
  if (isAnyArrayBuffer(value)) {
    return new Uint8Array(ArrayBufferPrototypeSlice(value, 0));
  }
  if (isArrayBufferView(value)) {
    if (isDataView(value)) {
      return new Uint8Array(ArrayBufferPrototypeSlice(
        value.buffer, value.byteOffset, value.byteOffset + value.byteLength));
    }
    const offset = TypedArrayPrototypeGetByteOffset(value);
    return new Uint8Array(ArrayBufferPrototypeSlice(
      TypedArrayPrototypeGetBuffer(value), offset,
      offset + TypedArrayPrototypeGetByteLength(value)));
  }
  throw new ERR_INVALID_ARG_TYPE(name, ['ArrayBuffer', 'TypedArray', 'DataView'], value);
}

/** A value that must be one of the strings of an enumeration. */
function toEnum(value, name, allowed) {
  const string = `${value}`;
  for (let i = 0; i < allowed.length; i++) {
    if (allowed[i] === string) return string;
  }
  throw new ERR_INVALID_ARG_VALUE(name, value, `must be one of: ${allowed.join(', ')}`);
}

module.exports = {
  required,
  toBytes,
  toEnum,
  toUnsigned,
};
