'use strict';

// Shared pieces of Web Crypto: CryptoKey creation over key objects, usage
// checks, algorithm-name normalisation and the DOMException errors.

const {
  ArrayBufferPrototypeSlice,
  ArrayIsArray,
  ArrayPrototypeIncludes,
  ArrayPrototypeIndexOf,
  ObjectKeys,
  Promise,
  SafeSet,
  StringPrototypeToUpperCase,
  Symbol,
} = primordials;

const { Buffer } = require('buffer');
const { lazyDOMException } = require('internal/crypto/util');
const {
  CryptoKey,
  checkCryptoKey,
  createCryptoKey,
  isCryptoKey,
  kAlgorithm,
  kExtractable,
  kKeyObject,
  kType,
  kUsageNames,
  kUsages,
} = require('internal/crypto/keys');
const {
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
  },
} = require('internal/errors');
const { required } = require('internal/crypto/webidl');

function requireCryptoKey(value, name) {
  if (!isCryptoKey(value)) throw new ERR_INVALID_ARG_TYPE(name, 'CryptoKey', value);
  return value;
}

/** Usages in canonical order without repeats, each one checked. */
function normalizeUsages(usages) {
  if (usages == null || typeof usages[Symbol.iterator] !== 'function') {
    throw new ERR_INVALID_ARG_TYPE('keyUsages', 'Array', usages);
  }
  const seen = new SafeSet();
  for (const usage of usages) {
    const name = `${usage}`;
    if (!ArrayPrototypeIncludes(kUsageNames, name)) {
      throw new ERR_INVALID_ARG_VALUE('keyUsages', name, 'is not a key usage');
    }
    seen.add(name);
  }
  const out = [];
  for (let i = 0; i < kUsageNames.length; i++) {
    if (seen.has(kUsageNames[i])) out.push(kUsageNames[i]);
  }
  return out;
}

/** Refuses usages the algorithm does not allow for this kind of key. */
function checkUsages(usages, allowed, algorithmName) {
  for (let i = 0; i < usages.length; i++) {
    if (ArrayPrototypeIndexOf(allowed, usages[i]) === -1) {
      throw lazyDOMException(
        `Unsupported key usage for a ${algorithmName} key`, 'SyntaxError');
    }
  }
}

function filterUsages(usages, allowed) {
  const out = [];
  for (let i = 0; i < usages.length; i++) {
    if (ArrayPrototypeIncludes(allowed, usages[i])) out.push(usages[i]);
  }
  return out;
}

function newCryptoKey(keyObject, algorithm, usages, extractable) {
  const type = keyObject.type;
  if ((type === 'secret' || type === 'private') && usages.length === 0) {
    throw lazyDOMException('Usages cannot be empty when creating a key.', 'SyntaxError');
  }
  return createCryptoKey(keyObject, algorithm, usages, extractable);
}

/** The key must be for `algorithmName` and allow `usage`. */
function checkKeyFor(key, algorithmName, usage) {
  if (key[kAlgorithm].name !== algorithmName) {
    throw lazyDOMException(
      `The requested operation is not valid for the provided key`, 'InvalidAccessError');
  }
  if (usage !== undefined && !ArrayPrototypeIncludes(key[kUsages], usage)) {
    throw lazyDOMException(
      `The requested operation is not valid for the provided key`, 'InvalidAccessError');
  }
}

// ---------------------------------------------------------------------------
// Algorithm names

const registry = { __proto__: null };  // upper-case name -> descriptor

/**
 * Registers an algorithm: { name, ops: { op: handler }, params(op, dict) }.
 */
function registerAlgorithm(descriptor) {
  registry[StringPrototypeToUpperCase(descriptor.name)] = descriptor;
}

/**
 * The descriptor and normalised parameters for `algorithm` (a name or a
 * dictionary with a name) and an operation; NotSupportedError when the
 * name is unknown or has no such operation.
 */
function normalizeAlgorithm(algorithm, op) {
  let dict = algorithm;
  if (typeof algorithm === 'string') {
    dict = { name: algorithm };
  } else if (algorithm === null || typeof algorithm !== 'object') {
    throw new ERR_INVALID_ARG_TYPE('algorithm', ['string', 'object'], algorithm);
  }
  const name = `${required(dict, 'name', 'algorithm')}`;
  const descriptor = registry[StringPrototypeToUpperCase(name)];
  if (descriptor === undefined || descriptor.ops[op] === undefined) {
    throw lazyDOMException('Unrecognized algorithm name', 'NotSupportedError');
  }
  const params = descriptor.params ? descriptor.params(op, dict) : {};
  params.name = descriptor.name;
  return { descriptor, params };
}

/** The normalised name of a digest member ({ name } or a string). */
function normalizeHash(hash) {
  const { params } = normalizeAlgorithm(hash, 'digest');
  return params.name;
}

function operationError(cause) {
  const error = lazyDOMException(
    'The operation failed for an operation-specific reason', 'OperationError');
  if (cause !== undefined) error.cause = cause;
  return error;
}

function unsupportedFormat() {
  return lazyDOMException('Unsupported key format', 'NotSupportedError');
}

function dataError(message) {
  return lazyDOMException(message, 'DataError');
}

/** The DataError for key bytes the key parser refused, keeping its reason. */
function invalidKeyData(cause) {
  const error = dataError('Invalid keyData');
  error.cause = cause;
  return error;
}

/** Runs a callback-style operation and maps its failure to OperationError. */
function callbackPromise(start) {
  return new Promise((resolve, reject) => {
    start((err, value) => {
      if (err) reject(operationError(err));
      else resolve(value);
    });
  });
}

/** Copies the public members of an algorithm record for a key. */
function keyAlgorithm(record) {
  const out = {};
  const keys = ObjectKeys(record);
  for (let i = 0; i < keys.length; i++) out[keys[i]] = record[keys[i]];
  return out;
}

// ---------------------------------------------------------------------------
// JSON Web Keys

/** The checks every imported JWK passes: kty, use, key_ops and ext. */
function checkJwk(jwk, kty, extractable, usages, use) {
  if (jwk === null || typeof jwk !== 'object') {
    throw new ERR_INVALID_ARG_TYPE('keyData', 'JsonWebKey', jwk);
  }
  if (jwk.kty !== kty) throw dataError('Invalid JWK "kty" Parameter');
  if (usages.length > 0 && jwk.use !== undefined && jwk.use !== use) {
    throw dataError('Invalid JWK "use" Parameter');
  }
  if (jwk.key_ops !== undefined) {
    const ops = jwk.key_ops;
    if (!ArrayIsArray(ops)) throw dataError('Invalid JWK "key_ops" Parameter');
    const seen = new SafeSet();
    for (let i = 0; i < ops.length; i++) {
      if (typeof ops[i] !== 'string' || seen.has(ops[i])) {
        throw dataError('Invalid JWK "key_ops" Parameter');
      }
      seen.add(ops[i]);
    }
    for (let i = 0; i < usages.length; i++) {
      if (!seen.has(usages[i])) {
        throw dataError('Key operations and usage mismatch');
      }
    }
  }
  if (jwk.ext === false && extractable) {
    throw dataError('JWK "ext" Parameter and extractable mismatch');
  }
}

/** An optional "alg" member must name what the caller expects. */
function checkJwkAlg(jwk, expected) {
  if (jwk.alg !== undefined && jwk.alg !== expected) {
    throw dataError('JWK "alg" does not match the requested algorithm');
  }
}

function decodeBase64url(text, member) {
  if (typeof text !== 'string') throw dataError(`Invalid JWK "${member}" Parameter`);
  return Buffer.from(text, 'base64url');
}

/** The secret bytes of an "oct" JWK after the common checks. */
function secretFromJwk(jwk, extractable, usages, use) {
  checkJwk(jwk, 'oct', extractable, usages, use);
  return decodeBase64url(jwk.k, 'k');
}

function secretToJwk(key, alg) {
  const jwk = key[kKeyObject].export({ format: 'jwk' });
  if (alg !== undefined) jwk.alg = alg;
  jwk.key_ops = [...key[kUsages]];
  jwk.ext = key[kExtractable];
  return jwk;
}

/** Adds the members every exported JWK carries. */
function finishJwk(key, jwk) {
  jwk.key_ops = [...key[kUsages]];
  jwk.ext = key[kExtractable];
  return jwk;
}

/**
 * A key object from SPKI or PKCS#8 bytes or a JWK (already checked); a
 * parse failure is a DataError.
 */
function parseAsymmetric(format, keyData) {
  lazyKeys ??= require('internal/crypto/keys');
  try {
    switch (format) {
      case 'spki':
        return lazyKeys.createPublicKey({ key: Buffer.from(keyData), format: 'der', type: 'spki' });
      case 'pkcs8':
        return lazyKeys.createPrivateKey({ key: Buffer.from(keyData), format: 'der', type: 'pkcs8' });
      case 'jwk':
        return keyData.d !== undefined ?
          lazyKeys.createPrivateKey({ key: keyData, format: 'jwk' }) :
          lazyKeys.createPublicKey({ key: keyData, format: 'jwk' });
    }
  } catch (err) {
    throw invalidKeyData(err);
  }
  throw unsupportedFormat();
}
let lazyKeys;

/** SPKI, PKCS#8 or JWK of an asymmetric CryptoKey. */
function exportAsymmetric(format, key, jwkExtras) {
  const keyObject = key[kKeyObject];
  const type = keyObject.type;
  if ((format === 'spki' || format === 'raw') && type !== 'public') throw wrongKeyType();
  if (format === 'pkcs8' && type !== 'private') throw wrongKeyType();
  switch (format) {
    case 'spki':
      return toArrayBuffer(keyObject.export({ format: 'der', type: 'spki' }));
    case 'pkcs8':
      return toArrayBuffer(keyObject.export({ format: 'der', type: 'pkcs8' }));
    case 'jwk': {
      const jwk = keyObject.export({ format: 'jwk' });
      if (jwkExtras !== undefined) {
        const keys = ObjectKeys(jwkExtras);
        for (let i = 0; i < keys.length; i++) jwk[keys[i]] = jwkExtras[keys[i]];
      }
      return finishJwk(key, jwk);
    }
  }
  throw unsupportedFormat();
}

function wrongKeyType() {
  return lazyDOMException('The key is not of the expected type', 'InvalidAccessError');
}

/** An ArrayBuffer holding the bytes of a Buffer. */
function toArrayBuffer(buffer) {
  return ArrayBufferPrototypeSlice(buffer.buffer, buffer.byteOffset,
                                   buffer.byteOffset + buffer.byteLength);
}

module.exports = {
  CryptoKey,
  checkJwk,
  checkJwkAlg,
  exportAsymmetric,
  parseAsymmetric,
  wrongKeyType,
  decodeBase64url,
  finishJwk,
  secretFromJwk,
  secretToJwk,
  toArrayBuffer,
  unsupportedFormat,
  callbackPromise,
  checkCryptoKey,
  checkKeyFor,
  checkUsages,
  dataError,
  filterUsages,
  invalidKeyData,
  isCryptoKey,
  kAlgorithm,
  kExtractable,
  kType,
  kUsages,
  keyAlgorithm,
  newCryptoKey,
  normalizeAlgorithm,
  normalizeHash,
  normalizeUsages,
  operationError,
  registerAlgorithm,
  registry,
  requireCryptoKey,
};
