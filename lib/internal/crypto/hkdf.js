'use strict';

// HKDF (RFC 5869) in callback and synchronous forms; both return an
// ArrayBuffer.

const { FunctionPrototypeCall } = primordials;

const {
  binding: { HKDFJob },
  getArrayBufferOrView,
  kCryptoJobAsync,
  kCryptoJobSync,
  runSync,
} = require('internal/crypto/util');
const { prepareSecretKey } = require('internal/crypto/hash');
const {
  codes: { ERR_OUT_OF_RANGE },
} = require('internal/errors');
const {
  validateFunction,
  validateInteger,
  validateString,
} = require('internal/validators');

function check(digest, key, salt, info, length) {
  validateString(digest, 'digest');
  key = prepareSecretKey(key, 'utf8');
  salt = getArrayBufferOrView(salt, 'salt');
  info = getArrayBufferOrView(info, 'info');
  validateInteger(length, 'length', 0, 0x7fffffff);
  if (info.byteLength > 1024) {
    throw new ERR_OUT_OF_RANGE('info', 'must not contain more than 1024 bytes',
                               info.byteLength);
  }
  return [digest, key, salt, info, length];
}

/** hkdf(digest, ikm, salt, info, keylen, callback) */
function hkdf(digest, key, salt, info, length, callback) {
  const args = check(digest, key, salt, info, length);
  validateFunction(callback, 'callback');
  const job = new HKDFJob(kCryptoJobAsync, ...args);
  job.ondone = (err, result) => {
    if (err !== undefined) return FunctionPrototypeCall(callback, job, err);
    FunctionPrototypeCall(callback, job, null, result);
  };
  job.run();
}

/** hkdfSync(digest, ikm, salt, info, keylen) */
function hkdfSync(digest, key, salt, info, length) {
  return runSync(new HKDFJob(kCryptoJobSync, ...check(digest, key, salt, info, length)));
}

module.exports = { hkdf, hkdfSync };
