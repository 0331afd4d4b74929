'use strict';

// The crypto module: digests, HMAC, ciphers, key derivation, random
// numbers and primes, key objects, signatures, key generation and key
// agreement over OpenSSL, and Web Crypto (`webcrypto`, `subtle`).

const {
  Number,
  ObjectDefineProperty,
} = primordials;

const {
  binding,
  getCiphers,
  getHashes,
} = require('internal/crypto/util');
const Certificate = require('internal/crypto/certificate');
const { X509Certificate } = require('internal/crypto/x509');
const {
  Hash,
  Hmac,
  hash,
} = require('internal/crypto/hash');
const {
  Cipheriv,
  Decipheriv,
  createCipheriv,
  createDecipheriv,
  getCipherInfo,
  privateDecrypt,
  privateEncrypt,
  publicDecrypt,
  publicEncrypt,
} = require('internal/crypto/cipher');
const {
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
} = require('internal/crypto/random');
const { decapsulate, encapsulate } = require('internal/crypto/kem');
const {
  KeyObject,
  createPrivateKey,
  createPublicKey,
  createSecretKey,
} = require('internal/crypto/keys');
const {
  Sign,
  Verify,
  createSign,
  createVerify,
  signOneShot,
  verifyOneShot,
} = require('internal/crypto/sig');
const {
  generateKey,
  generateKeyPair,
  generateKeyPairSync,
  generateKeySync,
} = require('internal/crypto/keygen');
const {
  DiffieHellman,
  DiffieHellmanGroup,
  ECDH,
  createDiffieHellman,
  createDiffieHellmanGroup,
  createECDH,
  diffieHellman,
  getCurves,
  getDiffieHellman,
} = require('internal/crypto/diffiehellman');
const { pbkdf2, pbkdf2Sync } = require('internal/crypto/pbkdf2');
const { hkdf, hkdfSync } = require('internal/crypto/hkdf');
const { scrypt, scryptSync } = require('internal/crypto/scrypt');
const { argon2, argon2Sync } = require('internal/crypto/argon2');
const {
  codes: {
    ERR_CRYPTO_TIMING_SAFE_EQUAL_LENGTH,
    ERR_INVALID_ARG_TYPE,
  },
} = require('internal/errors');
const { isAnyArrayBuffer, isArrayBufferView } = require('internal/util/types');
const { validateString, validateNumber } = require('internal/validators');

function createHash(algorithm, options) {
  return new Hash(algorithm, options);
}

function createHmac(hmac, key, options) {
  return new Hmac(hmac, key, options);
}

/** timingSafeEqual(a, b): compares in time independent of the contents. */
function timingSafeEqual(a, b) {
  for (const [name, value] of [['buf1', a], ['buf2', b]]) {
    if (!isAnyArrayBuffer(value) && !isArrayBufferView(value)) {
      throw new ERR_INVALID_ARG_TYPE(
        name, ['ArrayBuffer', 'Buffer', 'TypedArray', 'DataView'], value);
    }
  }
  if (a.byteLength !== b.byteLength) {
    throw new ERR_CRYPTO_TIMING_SAFE_EQUAL_LENGTH();
  }
  return binding.timingSafeEqual(a, b);
}

function getFips() {
  return binding.getFipsCrypto();
}

function setFips(value) {
  binding.setFipsCrypto(value);
}

function setEngine(id, flags = 0xFFFF) {
  validateString(id, 'id');
  validateNumber(flags, 'flags');
  return binding.setEngine(id, flags >>> 0);
}

/** The secure heap's size (--secure-heap), smallest block, bytes in use and their share. */
function secureHeapUsed() {
  const used = Number(binding.secureHeapUsed());
  const { getOptionValue } = require('internal/options');
  const total = getOptionValue('--secure-heap');
  const min = getOptionValue('--secure-heap-min');
  return { total, min, used, utilization: total > 0 ? used / total : 0 };
}

module.exports = {
  Certificate,
  X509Certificate,
  Cipheriv,
  Decipheriv,
  DiffieHellman,
  DiffieHellmanGroup,
  ECDH,
  Hash,
  Hmac,
  KeyObject,
  Sign,
  Verify,
  argon2,
  argon2Sync,
  checkPrime,
  checkPrimeSync,
  createCipheriv,
  createDecipheriv,
  createDiffieHellman,
  createDiffieHellmanGroup,
  createECDH,
  createHash,
  createHmac,
  createPrivateKey,
  createPublicKey,
  createSecretKey,
  createSign,
  createVerify,
  constants: internalBinding('constants').crypto,
  decapsulate,
  diffieHellman,
  encapsulate,
  generateKey,
  generateKeyPair,
  generateKeyPairSync,
  generateKeySync,
  generatePrime,
  generatePrimeSync,
  getCipherInfo,
  getCiphers,
  getCurves,
  getDiffieHellman,
  getFips,
  getHashes,
  getRandomValues,
  hash,
  hkdf,
  hkdfSync,
  pbkdf2,
  pbkdf2Sync,
  privateDecrypt,
  privateEncrypt,
  publicDecrypt,
  publicEncrypt,
  randomBytes,
  randomFill,
  randomFillSync,
  randomInt,
  randomUUID,
  randomUUIDv7,
  scrypt,
  scryptSync,
  secureHeapUsed,
  setEngine,
  setFips,
  sign: signOneShot,
  timingSafeEqual,
  verify: verifyOneShot,
};

// Old names of randomBytes(), deprecated, so not listed among the module's
// keys; the three share one warning.
const { deprecate } = require('internal/util');
const pseudoRandomBytes = deprecate(
  randomBytes,
  'crypto.pseudoRandomBytes(), crypto.prng() and crypto.rng() are deprecated. ' +
  'Use crypto.randomBytes() instead.',
  'DEP0194');
function defineOldName(name) {
  ObjectDefineProperty(module.exports, name, {
    __proto__: null,
    value: pseudoRandomBytes,
    writable: true,
    enumerable: false,
    configurable: true,
  });
}
defineOldName('pseudoRandomBytes');
defineOldName('prng');
defineOldName('rng');

let webcrypto;
function lazyWebCrypto() {
  webcrypto ??= require('internal/crypto/webcrypto');
  return webcrypto;
}

ObjectDefineProperty(module.exports, 'webcrypto', {
  __proto__: null,
  enumerable: false,
  configurable: false,
  get() { return lazyWebCrypto().crypto; },
});

ObjectDefineProperty(module.exports, 'subtle', {
  __proto__: null,
  enumerable: false,
  configurable: false,
  get() { return lazyWebCrypto().crypto.subtle; },
});

ObjectDefineProperty(module.exports, 'fips', {
  __proto__: null,
  enumerable: false,
  configurable: true,
  get: getFips,
  set: setFips,
});
