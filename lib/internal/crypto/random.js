'use strict';

// Random bytes, integers, UUIDs and primes. Asynchronous fills never let
// the pool write into the caller's buffer: the job returns fresh bytes that
// are copied in on the loop thread, after checking the buffer is still
// attached.

const {
  BigInt,
  DateNow,
  FunctionPrototypeCall,
  MathFloor,
  NumberIsSafeInteger,
  StringPrototypePadStart,
  TypedArrayPrototypeSet,
  Uint8Array,
} = primordials;

const {
  binding: {
    CheckPrimeJob,
    RandomBytesJob,
    RandomPrimeJob,
  },
  kCryptoJobAsync,
  kCryptoJobSync,
  lazyDOMException,
  runSync,
} = require('internal/crypto/util');
const { Buffer, kMaxLength } = require('buffer');
const {
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_STATE,
    ERR_OUT_OF_RANGE,
  },
} = require('internal/errors');
const {
  validateBoolean,
  validateFunction,
  validateInt32,
  validateInteger,
  validateNumber,
  validateObject,
  validateUint32,
} = require('internal/validators');
const {
  isAnyArrayBuffer,
  isArrayBufferView,
} = require('internal/util/types');

const kMaxInt32 = 2 ** 31 - 1;
const kMaxPossibleLength = kMaxLength < kMaxInt32 ? kMaxLength : kMaxInt32;

function assertSize(size, elementSize, offset, length) {
  validateNumber(size, 'size');
  size *= elementSize;
  if (size !== size || size < 0) {  // NaN
    throw new ERR_OUT_OF_RANGE('size', `>= 0 && <= ${kMaxPossibleLength}`, size);
  }
  if (size + offset > length) {
    throw new ERR_OUT_OF_RANGE('size + offset', `<= ${length}`, size + offset);
  }
  if (size > kMaxPossibleLength) {
    throw new ERR_OUT_OF_RANGE('size', `<= ${kMaxPossibleLength}`, size);
  }
  return size >>> 0;
}

function assertOffset(offset, elementSize, length) {
  validateNumber(offset, 'offset');
  offset *= elementSize;
  const maxLength = length < kMaxPossibleLength ? length : kMaxPossibleLength;
  if (offset !== offset || offset < 0 || offset > maxLength) {
    throw new ERR_OUT_OF_RANGE('offset', `>= 0 && <= ${maxLength}`, offset);
  }
  return offset >>> 0;
}

function viewOf(buf) {
  if (isAnyArrayBuffer(buf)) return new Uint8Array(buf);
  return new Uint8Array(buf.buffer, buf.byteOffset, buf.byteLength);
}

function randomBytesSync(size) {
  return runSync(new RandomBytesJob(kCryptoJobSync, size));
}

/** randomBytes(size[, callback]) */
function randomBytes(size, callback) {
  size = assertSize(size, 1, 0, Infinity);
  if (callback !== undefined) validateFunction(callback, 'callback');
  if (callback === undefined) return Buffer.from(randomBytesSync(size));
  const job = new RandomBytesJob(kCryptoJobAsync, size);
  job.ondone = (err, bytes) => {
    if (err !== undefined) return FunctionPrototypeCall(callback, job, err);
    FunctionPrototypeCall(callback, job, null, Buffer.from(bytes));
  };
  job.run();
}

function checkFillTarget(buf) {
  if (!isAnyArrayBuffer(buf) && !isArrayBufferView(buf)) {
    throw new ERR_INVALID_ARG_TYPE('buf', ['ArrayBuffer', 'ArrayBufferView'], buf);
  }
  return isArrayBufferView(buf) ? buf.BYTES_PER_ELEMENT ?? 1 : 1;
}

/** randomFillSync(buf[, offset[, size]]) */
function randomFillSync(buf, offset = 0, size) {
  const elementSize = checkFillTarget(buf);
  const view = viewOf(buf);
  offset = assertOffset(offset, elementSize, view.byteLength);
  if (size === undefined) size = view.byteLength - offset;
  else size = assertSize(size, elementSize, offset, view.byteLength);
  if (size === 0) return buf;
  TypedArrayPrototypeSet(view, new Uint8Array(randomBytesSync(size)), offset);
  return buf;
}

/** randomFill(buf[, offset[, size]], callback) */
function randomFill(buf, offset, size, callback) {
  const elementSize = checkFillTarget(buf);
  const length = viewOf(buf).byteLength;
  if (typeof offset === 'function') {
    callback = offset;
    offset = 0;
    size = length;
  } else if (typeof size === 'function') {
    callback = size;
    offset = assertOffset(offset, elementSize, length);
    size = length - offset;
  } else {
    validateFunction(callback, 'callback');
    offset = assertOffset(offset, elementSize, length);
    if (size === undefined) size = length - offset;
    else size = assertSize(size, elementSize, offset, length);
  }
  validateFunction(callback, 'callback');
  const job = new RandomBytesJob(kCryptoJobAsync, size);
  job.ondone = (err, bytes) => {
    if (err !== undefined) return FunctionPrototypeCall(callback, job, err);
    if (size === 0) return FunctionPrototypeCall(callback, job, null, buf);
    // The buffer may have been transferred while the job ran: the caller
    // must not take it as filled. A detached buffer has length 0.
    const backing = isAnyArrayBuffer(buf) ? buf : buf.buffer;
    if (backing.byteLength === 0) {
      return FunctionPrototypeCall(callback, job, new ERR_INVALID_STATE(
        'The buffer was detached while it was being filled'));
    }
    TypedArrayPrototypeSet(viewOf(buf), new Uint8Array(bytes), offset);
    FunctionPrototypeCall(callback, job, null, buf);
  };
  job.run();
}

// Largest range randomInt() accepts: 48 bits, so a draw of six random bytes
// can be reduced without bias by rejection.
const RAND_MAX = 0xFFFF_FFFF_FFFF;

/** randomInt([min, ]max[, callback]) */
function randomInt(min, max, callback) {
  const minNotSpecified = typeof max === 'undefined' || typeof max === 'function';
  if (minNotSpecified) {
    callback = max;
    max = min;
    min = 0;
  }
  const isSync = typeof callback === 'undefined';
  if (!isSync) validateFunction(callback, 'callback');
  if (!NumberIsSafeInteger(min)) {
    throw new ERR_INVALID_ARG_TYPE('min', 'a safe integer', min);
  }
  if (!NumberIsSafeInteger(max)) {
    throw new ERR_INVALID_ARG_TYPE('max', 'a safe integer', max);
  }
  if (max <= min) {
    throw new ERR_OUT_OF_RANGE('max', `greater than the value of "min" (${min})`, max);
  }
  const range = max - min;
  if (!(range <= RAND_MAX)) {
    throw new ERR_OUT_OF_RANGE(`max${minNotSpecified ? '' : ' - min'}`,
                               `<= ${RAND_MAX}`, range);
  }
  // Values at or above this limit would make some results more likely.
  const randLimit = RAND_MAX - (RAND_MAX % range);
  const draw = (bytes) => {
    for (let i = 0; i + 6 <= bytes.length; i += 6) {
      const x = bytes.readUIntBE(i, 6);
      if (x < randLimit) return min + (x % range);
    }
    return undefined;
  };
  if (isSync) {
    for (;;) {
      const n = draw(randomBytes(6 * 16));
      if (n !== undefined) return n;
    }
  }
  const again = () => {
    randomBytes(6 * 16, (err, bytes) => {
      if (err) return callback(err);
      const n = draw(bytes);
      if (n === undefined) return again();
      callback(null, n);
    });
  };
  again();
}

const kHexBytes = [];
for (let i = 0; i < 256; i++) {
  kHexBytes[i] = StringPrototypePadStart(i.toString(16), 2, '0');
}

function validateUUIDOptions(options) {
  if (options !== undefined) validateObject(options, 'options');
  if (options?.disableEntropyCache !== undefined) {
    validateBoolean(options.disableEntropyCache, 'options.disableEntropyCache');
  }
}

function formatUUID(b) {
  const h = kHexBytes;
  return `${h[b[0]]}${h[b[1]]}${h[b[2]]}${h[b[3]]}-${h[b[4]]}${h[b[5]]}-` +
    `${h[b[6]]}${h[b[7]]}-${h[b[8]]}${h[b[9]]}-` +
    `${h[b[10]]}${h[b[11]]}${h[b[12]]}${h[b[13]]}${h[b[14]]}${h[b[15]]}`;
}

/** randomUUID([options]): a version 4 UUID. */
function randomUUID(options) {
  validateUUIDOptions(options);
  const b = new Uint8Array(randomBytesSync(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  return formatUUID(b);
}

// Version 7 UUIDs of this thread sort in the order they were made: within
// one millisecond the 12 bits after the version count up from a random
// start below 0x800; when they run out, or the clock steps back, the
// timestamp moves on from the last one used.
let v7LastMs = 0;
let v7Sequence = 0;

/** randomUUIDv7([options]): a version 7 UUID (Unix milliseconds, then random bits). */
function randomUUIDv7(options) {
  validateUUIDOptions(options);
  const b = new Uint8Array(randomBytesSync(16));
  const now = DateNow();
  if (now > v7LastMs) {
    v7LastMs = now;
    v7Sequence = ((b[6] & 0x07) << 8) | b[7];
  } else if (++v7Sequence > 0xfff) {
    v7LastMs++;
    v7Sequence = ((b[6] & 0x07) << 8) | b[7];
  }
  const ms = v7LastMs;
  const high = MathFloor(ms / 0x1000000);  // the top 24 of 48 bits
  b[0] = (high >>> 16) & 0xff;
  b[1] = (high >>> 8) & 0xff;
  b[2] = high & 0xff;
  b[3] = (ms >>> 16) & 0xff;
  b[4] = (ms >>> 8) & 0xff;
  b[5] = ms & 0xff;
  b[6] = 0x70 | (v7Sequence >>> 8);
  b[7] = v7Sequence & 0xff;
  b[8] = (b[8] & 0x3f) | 0x80;
  return formatUUID(b);
}

/** getRandomValues(typedArray): the Web Crypto form. */
function getRandomValues(data) {
  if (!isArrayBufferView(data) ||
      data.constructor?.name === 'Float32Array' ||
      data.constructor?.name === 'Float64Array' ||
      data.constructor?.name === 'DataView') {
    throw lazyDOMException(
      "The data argument must be an integer-type TypedArray",
      'TypeMismatchError');
  }
  if (data.byteLength > 65536) {
    throw lazyDOMException(
      `The ArrayBufferView's byte length (${data.byteLength}) exceeds the ` +
      'number of bytes of entropy available via this API (65536)',
      'QuotaExceededError');
  }
  randomFillSync(data, 0);
  return data;
}

function toBigIntBytes(value, name) {
  if (value === undefined) return undefined;
  if (typeof value === 'bigint') {
    if (value < 0n) throw new ERR_OUT_OF_RANGE(name, '>= 0', value);
    let hex = value.toString(16);
    if (hex.length % 2) hex = `0${hex}`;
    return Buffer.from(hex, 'hex');
  }
  if (isAnyArrayBuffer(value) || isArrayBufferView(value)) return value;
  throw new ERR_INVALID_ARG_TYPE(
    name, ['ArrayBuffer', 'TypedArray', 'Buffer', 'DataView', 'bigint'], value);
}

function primeArgs(size, options = {}) {
  validateInt32(size, 'size', 1);
  validateObject(options, 'options');
  const { safe = false, bigint = false } = options;
  validateBoolean(safe, 'options.safe');
  validateBoolean(bigint, 'options.bigint');
  const add = toBigIntBytes(options.add, 'options.add');
  const rem = toBigIntBytes(options.rem, 'options.rem');
  return { args: [size, safe, add, rem], bigint };
}

function primeResult(bytes, bigint) {
  if (!bigint) return bytes;
  const hex = Buffer.from(bytes).toString('hex');
  return hex.length === 0 ? 0n : BigInt(`0x${hex}`);
}

/** generatePrime(size[, options], callback) */
function generatePrime(size, options, callback) {
  if (typeof options === 'function') {
    callback = options;
    options = {};
  }
  validateFunction(callback, 'callback');
  const { args, bigint } = primeArgs(size, options);
  const job = new RandomPrimeJob(kCryptoJobAsync, ...args);
  job.ondone = (err, prime) => {
    if (err !== undefined) return callback(err);
    callback(null, primeResult(prime, bigint));
  };
  job.run();
}

/** generatePrimeSync(size[, options]) */
function generatePrimeSync(size, options) {
  const { args, bigint } = primeArgs(size, options);
  return primeResult(runSync(new RandomPrimeJob(kCryptoJobSync, ...args)), bigint);
}

function checkPrimeArgs(candidate, options = {}) {
  // Unlike the optional add and rem, the candidate must be given.
  if (candidate === undefined) {
    throw new ERR_INVALID_ARG_TYPE(
      'candidate', ['ArrayBuffer', 'TypedArray', 'Buffer', 'DataView', 'bigint'], candidate);
  }
  candidate = toBigIntBytes(candidate, 'candidate');
  validateObject(options, 'options');
  const { checks = 0 } = options;
  validateInt32(checks, 'options.checks', 0);
  return [candidate, checks];
}

/** checkPrime(candidate[, options], callback) */
function checkPrime(candidate, options, callback) {
  if (typeof options === 'function') {
    callback = options;
    options = {};
  }
  validateFunction(callback, 'callback');
  const job = new CheckPrimeJob(kCryptoJobAsync, ...checkPrimeArgs(candidate, options));
  job.ondone = (err, result) => {
    if (err !== undefined) return callback(err);
    callback(null, result);
  };
  job.run();
}

/** checkPrimeSync(candidate[, options]) */
function checkPrimeSync(candidate, options) {
  return runSync(new CheckPrimeJob(kCryptoJobSync, ...checkPrimeArgs(candidate, options)));
}

module.exports = {
  checkPrime,
  checkPrimeSync,
  generatePrime,
  generatePrimeSync,
  getRandomValues,
  randomBytes,
  randomFill,
  randomFillSync,
  randomInt,
  randomUUID,
  randomUUIDv7,
};
