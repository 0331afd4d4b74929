'use strict';

// Web Crypto elliptic curves: ECDSA and ECDH on P-256, P-384 and P-521, and
// the key agreement shared with X25519 and X448.

const {
  Error,
  MathCeil,
  Uint8Array,
} = primordials;

const { Buffer } = require('buffer');
const { diffieHellman } = require('internal/crypto/diffiehellman');
const { generateKeyPair } = require('internal/crypto/keygen');
const { createPublicKey, kKeyObject } = require('internal/crypto/keys');
const { signOneShot, verifyOneShot } = require('internal/crypto/sig');
const { required } = require('internal/crypto/webidl');
const {
  callbackPromise,
  checkJwk,
  checkJwkAlg,
  checkUsages,
  dataError,
  exportAsymmetric,
  filterUsages,
  invalidKeyData,
  kAlgorithm,
  kType,
  newCryptoKey,
  normalizeHash,
  operationError,
  parseAsymmetric,
  registerAlgorithm,
  requireCryptoKey,
  toArrayBuffer,
  unsupportedFormat,
  wrongKeyType,
} = require('internal/crypto/webcrypto_util');
const { lazyDOMException } = require('internal/crypto/util');
const { digestName } = require('internal/crypto/hashnames');

const kCurves = ['P-256', 'P-384', 'P-521'];
const kOpenSSLCurves = { 'prime256v1': 'P-256', 'secp384r1': 'P-384', 'secp521r1': 'P-521' };
const kJwkEcdsaAlg = { 'P-256': 'ES256', 'P-384': 'ES384', 'P-521': 'ES512' };

const kVariants = {
  ECDSA: { public: ['verify'], private: ['sign'], use: 'sig' },
  ECDH: { public: [], private: ['deriveKey', 'deriveBits'], use: 'enc' },
};

function curveOf(keyObject) {
  return kOpenSSLCurves[keyObject.asymmetricKeyDetails.namedCurve];
}

/** The uncompressed point of an EC public key. */
function rawPoint(keyObject) {
  const { x, y } = keyObject.export({ format: 'jwk' });
  return Buffer.concat([Buffer.from([4]), Buffer.from(x, 'base64url'), Buffer.from(y, 'base64url')]);
}

/**
 * The agreed secret of a private CryptoKey and `publicKey` (ECDH, X25519,
 * X448), cut to `length` bits; the full secret when length is null.
 */
async function agreeBits(baseKey, publicKey, length) {
  if (publicKey[kType] !== 'public' ||
      publicKey[kAlgorithm].name !== baseKey[kAlgorithm].name ||
      publicKey[kAlgorithm].namedCurve !== baseKey[kAlgorithm].namedCurve) {
    throw lazyDOMException('The public key is not usable with the base key', 'InvalidAccessError');
  }
  const secret = await callbackPromise((done) => diffieHellman({
    privateKey: baseKey[kKeyObject], publicKey: publicKey[kKeyObject],
  }, done));
  if (length === null || length === undefined) return toArrayBuffer(secret);
  if (length > secret.length * 8) {
    throw operationError(new Error('length is larger than the derived secret'));
  }
  const bytes = new Uint8Array(toArrayBuffer(secret).slice(0, MathCeil(length / 8)));
  if (length % 8) bytes[bytes.length - 1] &= (0xff << (8 - (length % 8))) & 0xff;
  return bytes.buffer;
}

function register(name) {
  const variant = kVariants[name];
  const allUsages = [...variant.public, ...variant.private];
  const ops = {
    async generateKey({ namedCurve }, extractable, usages) {
      checkUsages(usages, allUsages, name);
      const { 0: publicKey, 1: privateKey } = await callbackPromise((done) =>
        generateKeyPair('ec', { namedCurve }, (err, pub, priv) => done(err, [pub, priv])));
      const algorithm = { name, namedCurve };
      return {
        publicKey: newCryptoKey(publicKey, algorithm, filterUsages(usages, variant.public), true),
        privateKey: newCryptoKey(privateKey, { ...algorithm },
                                 filterUsages(usages, variant.private), extractable),
      };
    },
    async importKey(format, keyData, { namedCurve }, extractable, usages) {
      let keyObject;
      if (format === 'raw' || format === 'raw-public') {
        checkUsages(usages, variant.public, name);
        try {
          keyObject = createPublicKey({
            key: Buffer.from(keyData), format: 'raw-public', asymmetricKeyType: 'ec', namedCurve,
          });
        } catch (err) {
          throw invalidKeyData(err);
        }
      } else {
        if (format === 'jwk') {
          checkJwk(keyData, 'EC', extractable, usages, variant.use);
          if (keyData.crv !== namedCurve) throw dataError('JWK "crv" does not match the requested curve');
          if (name === 'ECDSA') checkJwkAlg(keyData, kJwkEcdsaAlg[namedCurve]);
        } else if (format !== 'spki' && format !== 'pkcs8') {
          throw unsupportedFormat();
        }
        keyObject = parseAsymmetric(format, keyData);
        checkUsages(usages, keyObject.type === 'public' ? variant.public : variant.private, name);
      }
      if (keyObject.asymmetricKeyType !== 'ec' || curveOf(keyObject) !== namedCurve) {
        throw dataError('The key is not on the requested curve');
      }
      return newCryptoKey(keyObject, { name, namedCurve }, usages, extractable);
    },
    async exportKey(format, key) {
      if (format === 'raw' || format === 'raw-public') {
        if (key[kType] !== 'public') throw wrongKeyType();
        return toArrayBuffer(rawPoint(key[kKeyObject]));
      }
      const extras = name === 'ECDSA' ? { alg: kJwkEcdsaAlg[key[kAlgorithm].namedCurve] } : undefined;
      return exportAsymmetric(format, key, extras);
    },
  };
  if (name === 'ECDSA') {
    ops.sign = async ({ hash }, key, data) => toArrayBuffer(await callbackPromise((done) =>
      signOneShot(digestName(hash), data, { key: key[kKeyObject], dsaEncoding: 'ieee-p1363' }, done)));
    ops.verify = async ({ hash }, key, signature, data) => {
      try {
        return await callbackPromise((done) =>
          verifyOneShot(digestName(hash), data, { key: key[kKeyObject], dsaEncoding: 'ieee-p1363' },
                        signature, done));
      } catch {
        return false;
      }
    };
  } else {
    ops.deriveBits = ({ public: publicKey }, baseKey, length) => agreeBits(baseKey, publicKey, length);
  }
  registerAlgorithm({ name, ops, params: (op, dict) => ecParams(op, dict) });
}

function ecParams(op, dict) {
  const prefix = 'algorithm';
  switch (op) {
    case 'generateKey':
    case 'importKey': {
      const curve = `${required(dict, 'namedCurve', prefix)}`;
      if (!kCurves.includes(curve)) {
        throw lazyDOMException('Unrecognized namedCurve', 'NotSupportedError');
      }
      return { namedCurve: curve };
    }
    case 'sign':
    case 'verify':
      return { hash: normalizeHash(required(dict, 'hash', prefix)) };
    case 'deriveBits':
      return { public: requireCryptoKey(required(dict, 'public', prefix), `${prefix}.public`) };
  }
  return {};
}

for (const name of ['ECDSA', 'ECDH']) register(name);

module.exports = { agreeBits };
