'use strict';

// Key encapsulation and the post-quantum key table. OpenSSL 3.0 can
// encapsulate with RSA keys (RSASVE: a random number below the modulus,
// encrypted without padding, is the shared secret); every other key type
// fails with "Encapsulation failed" or "Decapsulation failed", code
// ERR_CRYPTO_OPERATION_FAILED.

const {
  ArrayPrototypeConcat,
  ArrayPrototypeSlice,
  FunctionPrototypeCall,
  StringPrototypeToLowerCase,
} = primordials;

const {
  binding: {
    KEMDecapsulateJob,
    KEMEncapsulateJob,
  },
  getArrayBufferOrView,
  kCryptoJobAsync,
  kCryptoJobSync,
  runSync,
} = require('internal/crypto/util');
const {
  preparePrivateKey,
  preparePublicOrPrivateKey,
} = require('internal/crypto/keys');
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

function keyArguments(input) {
  return [input.data, input.format ?? null, input.type ?? null,
          input.passphrase ?? null, input.namedCurve ?? null];
}

function run(job, callback, shape) {
  if (callback === undefined) return shape(runSync(job));
  job.ondone = (err, result) => {
    if (err) return FunctionPrototypeCall(callback, job, err);
    FunctionPrototypeCall(callback, job, null, shape(result));
  };
  job.run();
}

const encapsulated = (pair) => ({ sharedKey: pair[0], ciphertext: pair[1] });
const same = (value) => value;

/** encapsulate(key[, callback]): { sharedKey, ciphertext }. */
function encapsulate(key, callback) {
  if (callback !== undefined) validateFunction(callback, 'callback');
  const mode = callback === undefined ? kCryptoJobSync : kCryptoJobAsync;
  const job = new KEMEncapsulateJob(mode, ...keyArguments(preparePublicOrPrivateKey(key)));
  return run(job, callback, encapsulated);
}

/** decapsulate(key, ciphertext[, callback]): the shared key. */
function decapsulate(key, ciphertext, callback) {
  if (callback !== undefined) validateFunction(callback, 'callback');
  const input = preparePrivateKey(key);
  ciphertext = getArrayBufferOrView(ciphertext, 'ciphertext');
  const mode = callback === undefined ? kCryptoJobSync : kCryptoJobAsync;
  const job = new KEMDecapsulateJob(mode, ...keyArguments(input), ciphertext);
  return run(job, callback, same);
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
