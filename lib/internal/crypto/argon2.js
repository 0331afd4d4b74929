'use strict';

// Argon2 (RFC 9106): argon2d, argon2i and argon2id in callback and
// synchronous forms.

const { FunctionPrototypeCall } = primordials;

const {
  binding: { Argon2Job },
  getArrayBufferOrView,
  kCryptoJobAsync,
  kCryptoJobSync,
  runSync,
} = require('internal/crypto/util');
const { Buffer } = require('buffer');
const {
  codes: { ERR_INVALID_ARG_VALUE },
} = require('internal/errors');
const {
  validateFunction,
  validateInteger,
  validateObject,
  validateOneOf,
} = require('internal/validators');

const kMaxUint32 = 2 ** 32 - 1;

function check(algorithm, parameters) {
  validateOneOf(algorithm, 'algorithm', ['argon2d', 'argon2i', 'argon2id']);
  validateObject(parameters, 'parameters');
  const message = getArrayBufferOrView(parameters.message, 'parameters.message');
  const nonce = getArrayBufferOrView(parameters.nonce, 'parameters.nonce');
  if (nonce.byteLength < 8) {
    throw new ERR_INVALID_ARG_VALUE('parameters.nonce', parameters.nonce,
                                    'must be at least 8 bytes long');
  }
  const { parallelism, tagLength, memory, passes } = parameters;
  validateInteger(parallelism, 'parameters.parallelism', 1, 2 ** 24 - 1);
  validateInteger(tagLength, 'parameters.tagLength', 4, kMaxUint32);
  validateInteger(memory, 'parameters.memory', 8 * parallelism, kMaxUint32);
  validateInteger(passes, 'parameters.passes', 1, kMaxUint32);
  const secret = parameters.secret === undefined ? undefined :
    getArrayBufferOrView(parameters.secret, 'parameters.secret');
  const associatedData = parameters.associatedData === undefined ? undefined :
    getArrayBufferOrView(parameters.associatedData, 'parameters.associatedData');
  return [algorithm, message, nonce, parallelism, tagLength, memory, passes,
          secret, associatedData];
}

/** argon2(algorithm, parameters, callback) */
function argon2(algorithm, parameters, callback) {
  const args = check(algorithm, parameters);
  validateFunction(callback, 'callback');
  const job = new Argon2Job(kCryptoJobAsync, ...args);
  job.ondone = (err, result) => {
    if (err !== undefined) return FunctionPrototypeCall(callback, job, err);
    FunctionPrototypeCall(callback, job, null, Buffer.from(result));
  };
  job.run();
}

/** argon2Sync(algorithm, parameters) */
function argon2Sync(algorithm, parameters) {
  return Buffer.from(runSync(new Argon2Job(kCryptoJobSync, ...check(algorithm, parameters))));
}

module.exports = { argon2, argon2Sync };
