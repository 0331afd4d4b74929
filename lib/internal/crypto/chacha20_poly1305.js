'use strict';

// Web Crypto ChaCha20-Poly1305: a 256-bit key, a 96-bit nonce and a
// 128-bit tag after the ciphertext.

const {
  Error,
} = primordials;

const { Buffer } = require('buffer');
const { createCipheriv, createDecipheriv } = require('internal/crypto/cipher');
const { createSecretKey, kKeyObject } = require('internal/crypto/keys');
const { randomBytes } = require('internal/crypto/random');
const { toBytes, toUnsigned, required } = require('internal/crypto/webidl');
const {
  checkJwkAlg,
  checkUsages,
  dataError,
  newCryptoKey,
  operationError,
  registerAlgorithm,
  secretFromJwk,
  secretToJwk,
  toArrayBuffer,
  unsupportedFormat,
} = require('internal/crypto/webcrypto_util');

const kName = 'ChaCha20-Poly1305';
const kUsages = ['encrypt', 'decrypt', 'wrapKey', 'unwrapKey'];
const kTagBytes = 16;

function crypt(decrypt) {
  return async ({ iv, additionalData, tagLength }, key, data) => {
    if (iv.length !== 12) throw operationError(new Error('nonce must be 12 bytes'));
    if (tagLength !== undefined && tagLength !== 128) {
      throw operationError(new Error(`${tagLength} is not a valid tag length`));
    }
    const secret = key[kKeyObject].export();
    const options = { authTagLength: kTagBytes };
    try {
      if (!decrypt) {
        const cipher = createCipheriv('chacha20-poly1305', secret, iv, options);
        if (additionalData !== undefined) cipher.setAAD(additionalData);
        return toArrayBuffer(Buffer.concat([cipher.update(data), cipher.final(), cipher.getAuthTag()]));
      }
      if (data.length < kTagBytes) throw new Error('data is shorter than the tag');
      const decipher = createDecipheriv('chacha20-poly1305', secret, iv, options);
      decipher.setAuthTag(data.subarray(data.length - kTagBytes));
      if (additionalData !== undefined) decipher.setAAD(additionalData);
      return toArrayBuffer(Buffer.concat([
        decipher.update(data.subarray(0, data.length - kTagBytes)), decipher.final()]));
    } catch (err) {
      throw operationError(err);
    }
  };
}

function checkSize(bytes) {
  if (bytes.length !== 32) throw dataError('ChaCha20-Poly1305 keys are 256 bits');
}

registerAlgorithm({
  name: kName,
  ops: {
    async generateKey(params, extractable, usages) {
      checkUsages(usages, kUsages, kName);
      return newCryptoKey(createSecretKey(randomBytes(32)), { name: kName }, usages, extractable);
    },
    async importKey(format, keyData, params, extractable, usages) {
      checkUsages(usages, kUsages, kName);
      let bytes;
      if (format === 'raw-secret') {
        bytes = keyData;
      } else if (format === 'jwk') {
        bytes = secretFromJwk(keyData, extractable, usages, 'enc');
        checkJwkAlg(keyData, 'C20P');
      } else {
        throw unsupportedFormat();
      }
      checkSize(bytes);
      return newCryptoKey(createSecretKey(bytes), { name: kName }, usages, extractable);
    },
    async exportKey(format, key) {
      if (format === 'raw-secret') return toArrayBuffer(key[kKeyObject].export());
      if (format === 'jwk') return secretToJwk(key, 'C20P');
      throw unsupportedFormat();
    },
    getKeyLength() {
      return 256;
    },
    encrypt: crypt(false),
    decrypt: crypt(true),
  },
  params(op, dict) {
    if (op !== 'encrypt' && op !== 'decrypt') return {};
    return {
      iv: toBytes(required(dict, 'iv', 'algorithm'), 'algorithm.iv'),
      additionalData: dict.additionalData === undefined ? undefined :
        toBytes(dict.additionalData, 'algorithm.additionalData'),
      tagLength: dict.tagLength === undefined ? undefined :
        toUnsigned(dict.tagLength, 'algorithm.tagLength', 8),
    };
  },
});

module.exports = {};
