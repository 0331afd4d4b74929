'use strict';

// Web Crypto KMAC128 and KMAC256: secret keys of any length, tags of a
// caller-chosen length in bits with an optional customization string.

const {
  binding: { KmacJob, kCryptoJobWebCrypto },
} = require('internal/crypto/util');
const { createSecretKey, kHandle, kKeyObject } = require('internal/crypto/keys');
const { randomBytes } = require('internal/crypto/random');
const { toBytes, toUnsigned, required } = require('internal/crypto/webidl');
const {
  checkJwkAlg,
  checkUsages,
  dataError,
  kAlgorithm,
  newCryptoKey,
  operationError,
  registerAlgorithm,
  secretFromJwk,
  secretToJwk,
  toArrayBuffer,
  unsupportedFormat,
} = require('internal/crypto/webcrypto_util');

const kUsages = ['sign', 'verify'];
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
