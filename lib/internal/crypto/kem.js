'use strict';

// Key encapsulation and the post-quantum key table. OpenSSL 3.0 has no key
// type that encapsulates without parameters (ML-KEM arrived in 3.5), so
// after the key is read every encapsulation and decapsulation fails the
// way the OpenSSL call itself would: "Encapsulation failed" or
// "Decapsulation failed", code ERR_CRYPTO_OPERATION_FAILED.

const {
  ArrayPrototypeConcat,
  ArrayPrototypeSlice,
  FunctionPrototypeCall,
  StringPrototypeToLowerCase,
} = primordials;

const { getArrayBufferOrView } = require('internal/crypto/util');
const {
  createPrivateKey,
  createPublicKey,
  isCryptoKeyLike,
  isKeyObject,
  preparePrivateKey,
  preparePublicOrPrivateKey,
} = require('internal/crypto/keys');
const {
  codes: { ERR_CRYPTO_OPERATION_FAILED },
} = require('internal/errors');
const { validateFunction } = require('internal/validators');
const { kMlKemAlgorithms } = require('internal/crypto/ml_kem');
const { kSignatureAlgorithms } = require('internal/crypto/ml_dsa');

const kPqcAlgorithms = ArrayPrototypeConcat(
  ArrayPrototypeSlice(kSignatureAlgorithms, 0, 3), kMlKemAlgorithms,
  ArrayPrototypeSlice(kSignatureAlgorithms, 3));

function rowOfId(id) {
  for (let i = 0; i < kPqcAlgorithms.length; i++) {
    if (kPqcAlgorithms[i].nid === id) return kPqcAlgorithms[i];
  }
  return undefined;
}

const isPqcKeyId = (id) => id >= 1454 && id < 1472;
const isPqcSeedKeyId = (id) => rowOfId(id)?.seed === true;
const isPqcRawPrivateKeyId = (id) => rowOfId(id)?.rawPrivate === true;
const isPqcSignatureKeyId = (id) => rowOfId(id)?.signs === true;

/** The identifier for a name in any letter case, or 0. */
function getPqcNidFromName(name) {
  const lower = StringPrototypeToLowerCase(`${name}`);
  for (let i = 0; i < kPqcAlgorithms.length; i++) {
    if (StringPrototypeToLowerCase(kPqcAlgorithms[i].name) === lower) return kPqcAlgorithms[i].nid;
  }
  return 0;
}

/** The key type ("ml-dsa-44", ...) of an identifier, or undefined. */
function getPqcAsymmetricKeyType(id) {
  return rowOfId(id)?.type;
}

// Reads the key as the job would: key objects are checked for their type,
// anything else is parsed.
function readKey(key, prepare, create) {
  prepare(key);
  if (!isKeyObject(key) && !isCryptoKeyLike(key)) create(key);
}

function finish(error, callback) {
  if (callback === undefined) throw error;
  process.nextTick(() => FunctionPrototypeCall(callback, undefined, error));
}

/** encapsulate(key[, callback]): [sharedKey, ciphertext] where supported. */
function encapsulate(key, callback) {
  if (callback !== undefined) validateFunction(callback, 'callback');
  readKey(key, preparePublicOrPrivateKey, createPublicKey);
  finish(new ERR_CRYPTO_OPERATION_FAILED('Encapsulation failed'), callback);
}

/** decapsulate(key, ciphertext[, callback]): the shared key where supported. */
function decapsulate(key, ciphertext, callback) {
  if (callback !== undefined) validateFunction(callback, 'callback');
  readKey(key, preparePrivateKey, createPrivateKey);
  getArrayBufferOrView(ciphertext, 'ciphertext');
  finish(new ERR_CRYPTO_OPERATION_FAILED('Decapsulation failed'), callback);
}

module.exports = {
  decapsulate,
  encapsulate,
  getPqcAsymmetricKeyType,
  getPqcNidFromName,
  isPqcKeyId,
  isPqcRawPrivateKeyId,
  isPqcSeedKeyId,
  isPqcSignatureKeyId,
  kPqcAlgorithms,
};
