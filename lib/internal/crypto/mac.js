'use strict';

// Web Crypto HMAC (keys bound to one digest, signatures compared in time
// independent of their contents) and KMAC128/KMAC256 (secret keys of any
// length, tags of a caller-chosen length in bits with an optional
// customization string).

const {
  Error,
} = primordials;

const { Buffer } = require('buffer');
const { Hmac } = require('internal/crypto/hash');
const { createSecretKey, kHandle, kKeyObject } = require('internal/crypto/keys');
const { randomBytes } = require('internal/crypto/random');
const { binding } = require('internal/crypto/util');
const { KmacJob, kCryptoJobWebCrypto } = binding;
const { toBytes, toUnsigned, required } = require('internal/crypto/webidl');
const {
  checkJwkAlg,
  checkUsages,
  dataError,
  kAlgorithm,
  newCryptoKey,
  normalizeHash,
  operationError,
  registerAlgorithm,
  secretFromJwk,
  secretToJwk,
  toArrayBuffer,
  unsupportedFormat,
} = require('internal/crypto/webcrypto_util');
const { digestName, digestBlockBits } = require('internal/crypto/hashnames');

const kName = 'HMAC';
const kUsages = ['sign', 'verify'];

function jwkAlg(hash) {
  switch (hash) {
    case 'SHA-1': return 'HS1';
    case 'SHA-256': return 'HS256';
    case 'SHA-384': return 'HS384';
    case 'SHA-512': return 'HS512';
  }
  return undefined;
}

function mac(key, data) {
  const hash = key[kAlgorithm].hash.name;
  try {
    return new Hmac(digestName(hash), key[kKeyObject].export()).update(data).digest();
  } catch (err) {
    throw operationError(err);
  }
}

registerAlgorithm({
  name: kName,
  ops: {
    async generateKey({ hash, length }, extractable, usages) {
      checkUsages(usages, kUsages, kName);
      length ??= digestBlockBits(hash);
      if (length === 0 || length % 8 !== 0) {
        throw operationError(new Error('HMAC key length must be a positive multiple of 8'));
      }
      const keyObject = createSecretKey(randomBytes(length / 8));
      return newCryptoKey(keyObject, { name: kName, length, hash: { name: hash } },
                          usages, extractable);
    },
    async importKey(format, keyData, { hash, length }, extractable, usages) {
      checkUsages(usages, kUsages, kName);
      let bytes;
      if (format === 'raw' || format === 'raw-secret') {
        bytes = keyData;
      } else if (format === 'jwk') {
        bytes = secretFromJwk(keyData, extractable, usages, 'sig');
        const alg = jwkAlg(hash);
        if (keyData.alg !== undefined && alg === undefined) {
          throw dataError('JWK "alg" does not match the requested algorithm');
        }
        checkJwkAlg(keyData, alg);
      } else {
        throw unsupportedFormat();
      }
      const bits = bytes.length * 8;
      if (bits === 0) throw dataError('Zero-length key is not supported');
      if (length !== undefined && (length > bits || length <= bits - 8)) {
        throw dataError('Invalid key length');
      }
      return newCryptoKey(createSecretKey(bytes),
                          { name: kName, length: length ?? bits, hash: { name: hash } },
                          usages, extractable);
    },
    async exportKey(format, key) {
      if (format === 'raw' || format === 'raw-secret') {
        return toArrayBuffer(key[kKeyObject].export());
      }
      if (format === 'jwk') return secretToJwk(key, jwkAlg(key[kAlgorithm].hash.name));
      throw unsupportedFormat();
    },
    getKeyLength({ hash, length }) {
      if (length === undefined) return digestBlockBits(hash);
      if (length === 0) throw operationError(new Error('Invalid key length'));
      return length;
    },
    async sign(params, key, data) {
      return toArrayBuffer(mac(key, data));
    },
    async verify(params, key, signature, data) {
      const expected = mac(key, data);
      return expected.length === signature.length &&
        binding.timingSafeEqual(expected, Buffer.from(signature));
    },
  },
  params(op, dict) {
    if (op === 'generateKey' || op === 'importKey' || op === 'getKeyLength') {
      return {
        hash: normalizeHash(required(dict, 'hash', 'algorithm')),
        length: dict.length === undefined ? undefined :
          toUnsigned(dict.length, 'algorithm.length', 32),
      };
    }
    return {};
  },
});

// ---------------------------------------------------------------------------
// KMAC

const kSign = 0;
const kVerify = 1;

function registerKmac(name, defaultLength, jwkAlg) {
  function run(mode, { outputLength, customization }, key, data, signature) {
    return new KmacJob(kCryptoJobWebCrypto, mode, key[kKeyObject][kHandle], name,
                       customization, key[kAlgorithm].length, outputLength, data,
                       signature).run();
  }

  registerAlgorithm({
    name,
    ops: {
      async generateKey({ length }, extractable, usages) {
        checkUsages(usages, kUsages, name);
        length ??= defaultLength;
        if (length === 0 || length % 8 !== 0) {
          throw operationError(new Error(`${name} key length must be a positive multiple of 8`));
        }
        return newCryptoKey(createSecretKey(randomBytes(length / 8)), { name, length },
                            usages, extractable);
      },
      async importKey(format, keyData, { length }, extractable, usages) {
        checkUsages(usages, kUsages, name);
        let bytes;
        if (format === 'raw-secret') {
          bytes = keyData;
        } else if (format === 'jwk') {
          bytes = secretFromJwk(keyData, extractable, usages, 'sig');
          checkJwkAlg(keyData, jwkAlg);
        } else {
          throw unsupportedFormat();
        }
        const bits = bytes.length * 8;
        if (bits === 0) throw dataError('Zero-length key is not supported');
        if (length !== undefined && (length > bits || length <= bits - 8)) {
          throw dataError('Invalid key length');
        }
        return newCryptoKey(createSecretKey(bytes), { name, length: length ?? bits },
                            usages, extractable);
      },
      async exportKey(format, key) {
        if (format === 'raw-secret') return toArrayBuffer(key[kKeyObject].export());
        if (format === 'jwk') return secretToJwk(key, jwkAlg);
        throw unsupportedFormat();
      },
      getKeyLength({ length }) {
        if (length === undefined) return defaultLength;
        if (length === 0) throw operationError(new Error('Invalid key length'));
        return length;
      },
      sign: (params, key, data) => run(kSign, params, key, data, undefined),
      verify: (params, key, signature, data) => run(kVerify, params, key, data, signature),
    },
    params(op, dict) {
      if (op === 'sign' || op === 'verify') {
        return {
          outputLength: toUnsigned(required(dict, 'outputLength', 'algorithm'),
                                   'algorithm.outputLength', 32),
          customization: dict.customization === undefined ? undefined :
            toBytes(dict.customization, 'algorithm.customization'),
        };
      }
      return {
        length: dict.length === undefined ? undefined :
          toUnsigned(dict.length, 'algorithm.length', 32),
      };
    },
  });
}

registerKmac('KMAC128', 128, 'K128');
registerKmac('KMAC256', 256, 'K256');

module.exports = {};
