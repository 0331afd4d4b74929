'use strict';

// Web Crypto AES: AES-CTR, AES-CBC, AES-GCM, AES-OCB and AES-KW over the
// cipher module, with raw and JWK key import and export.

const {
  BigInt,
  Error,
  MathCeil,
  Number,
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

const kAesUsages = ['encrypt', 'decrypt', 'wrapKey', 'unwrapKey'];
const kKwUsages = ['wrapKey', 'unwrapKey'];
const kGcmTagLengths = [32, 64, 96, 104, 112, 120, 128];
const kOcbTagLengths = [64, 96, 128];
// The initial value of RFC 3394 key wrapping.
const kKwIv = Buffer.from('a6a6a6a6a6a6a6a6', 'hex');

function keyBytes(key) {
  return key[kKeyObject].export();
}

function keyBits(key) {
  return key[kKeyObject].symmetricKeySize * 8;
}

function run(cipher, input, aad, tagLength) {
  if (aad !== undefined) cipher.setAAD(aad);
  const out = Buffer.concat([cipher.update(input), cipher.final()]);
  return tagLength === undefined ? out : Buffer.concat([out, cipher.getAuthTag()]);
}

function guarded(fn) {
  try {
    return fn();
  } catch (err) {
    throw operationError(err);
  }
}

// AES-CTR counts in the low `length` bits of the counter block and wraps
// there; OpenSSL carries through all 128 bits, so a run that would wrap is
// split in two with the low bits cleared for the second half.
function ctrCipher(key, { counter, length }, data) {
  if (counter.length !== 16) throw operationError(new Error('counter must be 16 bytes'));
  if (length === 0 || length > 128) {
    throw operationError(new Error('length must be between 1 and 128'));
  }
  const name = `aes-${keyBits(key)}-ctr`;
  const secret = keyBytes(key);
  const blocks = BigInt(MathCeil(data.length / 16));
  const span = 1n << BigInt(length);
  if (blocks > span) throw operationError(new Error('counter would repeat'));
  const counterValue = BigInt(`0x${Buffer.from(counter).toString('hex')}`);
  const low = counterValue & (span - 1n);
  const beforeWrap = span - low;
  if (blocks <= beforeWrap) {
    return guarded(() => run(createCipheriv(name, secret, counter), data));
  }
  const split = Number(beforeWrap) * 16;
  const wrapped = counterValue - low;
  const wrappedBlock = Buffer.from(wrapped.toString(16).padStart(32, '0'), 'hex');
  return guarded(() => Buffer.concat([
    run(createCipheriv(name, secret, counter), data.subarray(0, split)),
    run(createCipheriv(name, secret, wrappedBlock), data.subarray(split)),
  ]));
}

function cbcCipher(key, { iv }, data, decrypt) {
  if (iv.length !== 16) throw operationError(new Error('iv must be 16 bytes'));
  const name = `aes-${keyBits(key)}-cbc`;
  const make = decrypt ? createDecipheriv : createCipheriv;
  return guarded(() => run(make(name, keyBytes(key), iv), data));
}

// GCM and OCB: the tag follows the ciphertext.
function aeadCipher(mode, tagLengths, key, params, data, decrypt) {
  const { iv, additionalData } = params;
  const tagLength = params.tagLength ?? 128;
  if (!tagLengths.includes(tagLength)) {
    throw operationError(new Error(`${tagLength} is not a valid tag length`));
  }
  if (iv.length === 0 || (mode === 'ocb' && iv.length > 15)) {
    throw operationError(new Error('invalid iv length'));
  }
  const name = `aes-${keyBits(key)}-${mode}`;
  const tagBytes = tagLength / 8;
  const options = { authTagLength: tagBytes };
  if (!decrypt) {
    return guarded(() =>
      run(createCipheriv(name, keyBytes(key), iv, options), data, additionalData, tagLength));
  }
  if (data.length < tagBytes) throw operationError(new Error('data is shorter than the tag'));
  return guarded(() => {
    const decipher = createDecipheriv(name, keyBytes(key), iv, options);
    decipher.setAuthTag(data.subarray(data.length - tagBytes));
    return run(decipher, data.subarray(0, data.length - tagBytes), additionalData);
  });
}

function kwCipher(key, data, decrypt) {
  if (data.length % 8 !== 0 || data.length < (decrypt ? 24 : 16)) {
    throw operationError(new Error('AES-KW data must be a multiple of 8 bytes'));
  }
  const name = `id-aes${keyBits(key)}-wrap`;
  const make = decrypt ? createDecipheriv : createCipheriv;
  return guarded(() => run(make(name, keyBytes(key), kKwIv), data));
}

function cipherFor(mode) {
  return (decrypt) => async (params, key, data) => {
    let out;
    switch (mode) {
      case 'CTR': out = ctrCipher(key, params, data); break;
      case 'CBC': out = cbcCipher(key, params, data, decrypt); break;
      case 'GCM': out = aeadCipher('gcm', kGcmTagLengths, key, params, data, decrypt); break;
      case 'OCB': out = aeadCipher('ocb', kOcbTagLengths, key, params, data, decrypt); break;
      case 'KW': out = kwCipher(key, data, decrypt); break;
    }
    return toArrayBuffer(out);
  };
}

function checkLength(length, error) {
  if (length !== 128 && length !== 192 && length !== 256) {
    throw error('AES key length must be 128, 192 or 256 bits');
  }
  return length;
}

function lengthError(message) {
  return operationError(new Error(message));
}

function register(mode) {
  const name = `AES-${mode}`;
  const usages = mode === 'KW' ? kKwUsages : kAesUsages;
  const crypt = cipherFor(mode);
  const ops = {
    async generateKey({ length }, extractable, keyUsages) {
      checkUsages(keyUsages, usages, name);
      checkLength(length, lengthError);
      const keyObject = createSecretKey(randomBytes(length / 8));
      return newCryptoKey(keyObject, { name, length }, keyUsages, extractable);
    },
    async importKey(format, keyData, params, extractable, keyUsages) {
      checkUsages(keyUsages, usages, name);
      let bytes;
      if (format === 'raw' || format === 'raw-secret') {
        bytes = keyData;
      } else if (format === 'jwk') {
        bytes = secretFromJwk(keyData, extractable, keyUsages, 'enc');
        checkLength(bytes.length * 8, dataError);
        checkJwkAlg(keyData, `A${bytes.length * 8}${mode}`);
      } else {
        throw unsupportedFormat();
      }
      const length = checkLength(bytes.length * 8, dataError);
      return newCryptoKey(createSecretKey(bytes), { name, length }, keyUsages, extractable);
    },
    async exportKey(format, key) {
      if (format === 'raw' || format === 'raw-secret') return toArrayBuffer(keyBytes(key));
      if (format === 'jwk') return secretToJwk(key, `A${keyBits(key)}${mode}`);
      throw unsupportedFormat();
    },
    getKeyLength({ length }) {
      return checkLength(length, lengthError);
    },
  };
  if (mode === 'KW') {
    ops.wrapKey = crypt(false);
    ops.unwrapKey = crypt(true);
  } else {
    ops.encrypt = crypt(false);
    ops.decrypt = crypt(true);
  }
  registerAlgorithm({ name, ops, params: (op, dict) => aesParams(mode, op, dict) });
}

function aesParams(mode, op, dict) {
  const prefix = 'algorithm';
  if (op === 'generateKey' || op === 'getKeyLength') {
    return { length: toUnsigned(required(dict, 'length', prefix), `${prefix}.length`, 16) };
  }
  if (op === 'encrypt' || op === 'decrypt') {
    switch (mode) {
      case 'CTR':
        return {
          counter: toBytes(required(dict, 'counter', prefix), `${prefix}.counter`),
          length: toUnsigned(required(dict, 'length', prefix), `${prefix}.length`, 8),
        };
      case 'CBC':
        return { iv: toBytes(required(dict, 'iv', prefix), `${prefix}.iv`) };
      default:
        return {
          iv: toBytes(required(dict, 'iv', prefix), `${prefix}.iv`),
          additionalData: dict.additionalData === undefined ? undefined :
            toBytes(dict.additionalData, `${prefix}.additionalData`),
          tagLength: dict.tagLength === undefined ? undefined :
            toUnsigned(dict.tagLength, `${prefix}.tagLength`, 8),
        };
    }
  }
  return {};
}

for (const mode of ['CTR', 'CBC', 'GCM', 'OCB', 'KW']) register(mode);

module.exports = {};
