'use strict';

// Web Crypto RSA: RSASSA-PKCS1-v1_5, RSA-PSS and RSA-OAEP keys bound to one
// digest, over the key objects, one-shot signatures and RSA encryption.

const {
  BigInt,
  Error,
  Number,
  Uint8Array,
} = primordials;

const { Buffer } = require('buffer');
const { privateDecrypt, publicEncrypt } = require('internal/crypto/cipher');
const { generateKeyPair } = require('internal/crypto/keygen');
const { kKeyObject } = require('internal/crypto/keys');
const { signOneShot, verifyOneShot } = require('internal/crypto/sig');
const { toBytes, toUnsigned, required } = require('internal/crypto/webidl');
const {
  callbackPromise,
  checkJwk,
  checkJwkAlg,
  checkUsages,
  dataError,
  exportAsymmetric,
  filterUsages,
  kAlgorithm,
  newCryptoKey,
  normalizeHash,
  operationError,
  parseAsymmetric,
  registerAlgorithm,
  toArrayBuffer,
  unsupportedFormat,
} = require('internal/crypto/webcrypto_util');
const { digestName, jwkDigestSuffix } = require('internal/crypto/hashnames');

const RSA_PKCS1_PADDING = 1;
const RSA_PKCS1_OAEP_PADDING = 4;
const RSA_PKCS1_PSS_PADDING = 6;

const kVariants = {
  'RSASSA-PKCS1-v1_5': {
    public: ['verify'], private: ['sign'], use: 'sig',
    jwkAlg: (hash) => `RS${jwkDigestSuffix(hash)}`,
  },
  'RSA-PSS': {
    public: ['verify'], private: ['sign'], use: 'sig',
    jwkAlg: (hash) => `PS${jwkDigestSuffix(hash)}`,
  },
  'RSA-OAEP': {
    public: ['encrypt', 'wrapKey'], private: ['decrypt', 'unwrapKey'], use: 'enc',
    jwkAlg: (hash) => (hash === 'SHA-1' ? 'RSA-OAEP' : `RSA-OAEP-${jwkDigestSuffix(hash)}`),
  },
};

function exponentBytes(value) {
  let hex = value.toString(16);
  if (hex.length % 2) hex = `0${hex}`;
  return new Uint8Array(Buffer.from(hex, 'hex'));
}

function keyAlgorithmOf(name, keyObject, hash) {
  const { modulusLength, publicExponent } = keyObject.asymmetricKeyDetails;
  return { name, modulusLength, publicExponent: exponentBytes(publicExponent), hash: { name: hash } };
}

function exponentValue(bytes) {
  let value = 0n;
  for (let i = 0; i < bytes.length; i++) value = (value << 8n) | BigInt(bytes[i]);
  return value;
}

function register(name) {
  const variant = kVariants[name];
  const allUsages = [...variant.public, ...variant.private];
  const ops = {
    async generateKey({ modulusLength, publicExponent, hash }, extractable, usages) {
      checkUsages(usages, allUsages, name);
      const exponent = exponentValue(publicExponent);
      if (exponent < 3n || exponent > 0xffffffffn || (exponent & 1n) === 0n) {
        throw operationError(new Error('Invalid public exponent'));
      }
      const { 0: publicKey, 1: privateKey } = await callbackPromise((done) =>
        generateKeyPair('rsa', { modulusLength, publicExponent: Number(exponent) },
                        (err, pub, priv) => done(err, [pub, priv])));
      const algorithm = keyAlgorithmOf(name, publicKey, hash);
      const privateUsages = filterUsages(usages, variant.private);
      return {
        publicKey: newCryptoKey(publicKey, algorithm, filterUsages(usages, variant.public), true),
        privateKey: newCryptoKey(privateKey, { ...algorithm }, privateUsages, extractable),
      };
    },
    async importKey(format, keyData, { hash }, extractable, usages) {
      if (format === 'jwk') {
        checkJwk(keyData, 'RSA', extractable, usages, variant.use);
        checkJwkAlg(keyData, variant.jwkAlg(hash));
      } else if (format !== 'spki' && format !== 'pkcs8') {
        throw unsupportedFormat();
      }
      const keyObject = parseAsymmetric(format, keyData);
      checkUsages(usages, keyObject.type === 'public' ? variant.public : variant.private, name);
      if (keyObject.asymmetricKeyType !== 'rsa') throw dataError('Invalid key type');
      return newCryptoKey(keyObject, keyAlgorithmOf(name, keyObject, hash), usages, extractable);
    },
    async exportKey(format, key) {
      return exportAsymmetric(format, key, { alg: variant.jwkAlg(key[kAlgorithm].hash.name) });
    },
  };
  if (name === 'RSA-OAEP') {
    ops.encrypt = async ({ label }, key, data) => oaep(publicEncrypt, key, label, data);
    ops.decrypt = async ({ label }, key, data) => oaep(privateDecrypt, key, label, data);
  } else {
    ops.sign = async (params, key, data) => toArrayBuffer(await callbackPromise((done) =>
      signOneShot(digestName(key[kAlgorithm].hash.name), data,
                  signOptions(name, params, key), done)));
    ops.verify = async (params, key, signature, data) => {
      try {
        return await callbackPromise((done) =>
          verifyOneShot(digestName(key[kAlgorithm].hash.name), data,
                        signOptions(name, params, key), signature, done));
      } catch {
        return false;
      }
    };
  }
  registerAlgorithm({ name, ops, params: (op, dict) => rsaParams(name, op, dict) });
}

function signOptions(name, { saltLength }, key) {
  if (name === 'RSA-PSS') {
    return { key: key[kKeyObject], padding: RSA_PKCS1_PSS_PADDING, saltLength };
  }
  return { key: key[kKeyObject], padding: RSA_PKCS1_PADDING };
}

function oaep(fn, key, label, data) {
  try {
    const options = {
      key: key[kKeyObject],
      padding: RSA_PKCS1_OAEP_PADDING,
      oaepHash: digestName(key[kAlgorithm].hash.name),
    };
    if (label !== undefined && label.length > 0) options.oaepLabel = label;
    return toArrayBuffer(fn(options, data));
  } catch (err) {
    throw operationError(err);
  }
}

function rsaParams(name, op, dict) {
  const prefix = 'algorithm';
  switch (op) {
    case 'generateKey':
      return {
        modulusLength: toUnsigned(required(dict, 'modulusLength', prefix), `${prefix}.modulusLength`, 32),
        publicExponent: toBytes(required(dict, 'publicExponent', prefix), `${prefix}.publicExponent`),
        hash: normalizeHash(required(dict, 'hash', prefix)),
      };
    case 'importKey':
      return { hash: normalizeHash(required(dict, 'hash', prefix)) };
    case 'sign':
    case 'verify':
      if (name !== 'RSA-PSS') return {};
      return { saltLength: toUnsigned(required(dict, 'saltLength', prefix), `${prefix}.saltLength`, 32) };
    case 'encrypt':
    case 'decrypt':
      return { label: dict.label === undefined ? undefined : toBytes(dict.label, `${prefix}.label`) };
  }
  return {};
}

for (const name of ['RSASSA-PKCS1-v1_5', 'RSA-PSS', 'RSA-OAEP']) register(name);

module.exports = {};
