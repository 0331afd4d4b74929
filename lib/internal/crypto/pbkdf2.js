'use strict';

// PBKDF2 key derivation in callback, synchronous and promise forms.

const { FunctionPrototypeCall } = primordials;

const {
  binding: { PBKDF2Job },
  getArrayBufferOrView,
  kCryptoJobAsync,
  kCryptoJobSync,
  runSync,
} = require('internal/crypto/util');
const { Buffer } = require('buffer');
const {
  validateFunction,
  validateInt32,
  validateString,
} = require('internal/validators');

function check(password, salt, iterations, keylen, digest) {
  validateString(digest, 'digest');
  password = getArrayBufferOrView(password, 'password');
  salt = getArrayBufferOrView(salt, 'salt');
  validateInt32(iterations, 'iterations', 1);
  validateInt32(keylen, 'keylen', 0);
  return [password, salt, iterations, keylen, digest];
}

/** pbkdf2(password, salt, iterations, keylen, digest, callback) */
function pbkdf2(password, salt, iterations, keylen, digest, callback) {
  if (typeof digest === 'function') {
    callback = digest;
    digest = undefined;
  }
  const args = check(password, salt, iterations, keylen, digest);
  validateFunction(callback, 'callback');
  const job = new PBKDF2Job(kCryptoJobAsync, ...args);
  job.ondone = (err, result) => {
    if (err !== undefined) return FunctionPrototypeCall(callback, job, err);
    FunctionPrototypeCall(callback, job, null, Buffer.from(result));
  };
  job.run();
}

/** pbkdf2Sync(password, salt, iterations, keylen, digest) */
function pbkdf2Sync(password, salt, iterations, keylen, digest) {
  const args = check(password, salt, iterations, keylen, digest);
  return Buffer.from(runSync(new PBKDF2Job(kCryptoJobSync, ...args)));
}

module.exports = { pbkdf2, pbkdf2Sync };
