'use strict';

// Web Crypto on the curves of RFC 7748 and RFC 8032: Ed25519 and Ed448
// signatures, X25519 and X448 key agreement.

const { Buffer } = require('buffer');
const { generateKeyPair } = require('internal/crypto/keygen');
const { createPublicKey, kKeyObject } = require('internal/crypto/keys');
const { signOneShot, verifyOneShot } = require('internal/crypto/sig');
const { toBytes, required } = require('internal/crypto/webidl');
const { lazyDOMException } = require('internal/crypto/util');
const {
  callbackPromise,
  checkJwk,
  checkJwkAlg,
  checkUsages,
  dataError,
  exportAsymmetric,
  filterUsages,
  invalidKeyData,
  kType,
  newCryptoKey,
  parseAsymmetric,
  registerAlgorithm,
  requireCryptoKey,
  toArrayBuffer,
  unsupportedFormat,
  wrongKeyType,
} = require('internal/crypto/webcrypto_util');
const { agreeBits } = require('internal/crypto/ec');

const kSigning = { public: ['verify'], private: ['sign'], use: 'sig' };
const kAgreement = { public: [], private: ['deriveKey', 'deriveBits'], use: 'enc' };

function register(name, variant) {
  const type = name.toLowerCase();
  const allUsages = [...variant.public, ...variant.private];
  const ops = {
    async generateKey(params, extractable, usages) {
      checkUsages(usages, allUsages, name);
      const { 0: publicKey, 1: privateKey } = await callbackPromise((done) =>
        generateKeyPair(type, {}, (err, pub, priv) => done(err, [pub, priv])));
      return {
        publicKey: newCryptoKey(publicKey, { name }, filterUsages(usages, variant.public), true),
        privateKey: newCryptoKey(privateKey, { name }, filterUsages(usages, variant.private),
                                 extractable),
      };
    },
    async importKey(format, keyData, params, extractable, usages) {
      let keyObject;
      if (format === 'raw' || format === 'raw-public') {
        checkUsages(usages, variant.public, name);
        try {
          keyObject = createPublicKey({
            key: Buffer.from(keyData), format: 'raw-public', asymmetricKeyType: type,
          });
        } catch (err) {
          throw invalidKeyData(err);
        }
      } else {
        if (format === 'jwk') {
          checkJwk(keyData, 'OKP', extractable, usages, variant.use);
          if (keyData.crv !== name) throw dataError('JWK "crv" does not match the algorithm');
          if (variant === kSigning && keyData.alg !== undefined && keyData.alg !== 'EdDSA') {
            checkJwkAlg(keyData, name);
          }
        } else if (format !== 'spki' && format !== 'pkcs8') {
          throw unsupportedFormat();
        }
        keyObject = parseAsymmetric(format, keyData);
        checkUsages(usages, keyObject.type === 'public' ? variant.public : variant.private, name);
      }
      if (keyObject.asymmetricKeyType !== type) throw dataError('Invalid key type');
      return newCryptoKey(keyObject, { name }, usages, extractable);
    },
    async exportKey(format, key) {
      if (format === 'raw' || format === 'raw-public') {
        if (key[kType] !== 'public') throw wrongKeyType();
        return toArrayBuffer(Buffer.from(key[kKeyObject].export({ format: 'jwk' }).x, 'base64url'));
      }
      return exportAsymmetric(format, key, variant === kSigning ? { alg: 'EdDSA' } : undefined);
    },
  };
  if (variant === kSigning) {
    ops.sign = async ({ context }, key, data) => {
      checkContext(context);
      return toArrayBuffer(await callbackPromise((done) =>
        signOneShot(null, data, key[kKeyObject], done)));
    };
    ops.verify = async ({ context }, key, signature, data) => {
      checkContext(context);
      try {
        return await callbackPromise((done) =>
          verifyOneShot(null, data, key[kKeyObject], signature, done));
      } catch {
        return false;
      }
    };
  } else {
    ops.deriveBits = ({ public: publicKey }, baseKey, length) => agreeBits(baseKey, publicKey, length);
  }
  registerAlgorithm({
    name,
    ops,
    params(op, dict) {
      if (op === 'deriveBits') {
        return { public: requireCryptoKey(required(dict, 'public', 'algorithm'), 'algorithm.public') };
      }
      if ((op === 'sign' || op === 'verify') && dict.context !== undefined) {
        return { context: toBytes(dict.context, 'algorithm.context') };
      }
      return {};
    },
  });
}

// OpenSSL 3.0 signs Ed448 without a context string even when one is given;
// a signature that silently drops the context would verify elsewhere as a
// different message, so a non-empty context is refused.
function checkContext(context) {
  if (context !== undefined && context.length > 0) {
    throw lazyDOMException('Non zero-length context is not yet supported', 'NotSupportedError');
  }
}

register('Ed25519', kSigning);
register('Ed448', kSigning);
register('X25519', kAgreement);
register('X448', kAgreement);

module.exports = {};
