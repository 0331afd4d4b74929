'use strict';

// The Web Crypto interface: the Crypto object behind globalThis.crypto,
// SubtleCrypto with its operations, and the digest (fixed and chosen
// length) and password-based derivation algorithms. The other algorithms
// register themselves from their own modules.

const {
  ArrayBuffer,
  ArrayPrototypeIncludes,
  Error,
  JSONParse,
  JSONStringify,
  MathCeil,
  ObjectDefineProperties,
  ObjectDefineProperty,
  ReflectApply,
  StringPrototypeToLowerCase,
  Symbol,
  SymbolToStringTag,
  Uint8Array,
} = primordials;

const { Buffer } = require('buffer');
const {
  binding: {
    Argon2Job, CShakeJob, HashJob, KangarooTwelveJob, TurboShakeJob, kCryptoJobWebCrypto,
  },
  lazyDOMException,
} = require('internal/crypto/util');
const { createSecretKey, kKeyObject } = require('internal/crypto/keys');
const { hkdf } = require('internal/crypto/hkdf');
const { pbkdf2 } = require('internal/crypto/pbkdf2');
const { getRandomValues, randomUUID } = require('internal/crypto/random');
const {
  codes: {
    ERR_ILLEGAL_CONSTRUCTOR,
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_THIS,
    ERR_MISSING_ARGS,
  },
} = require('internal/errors');
const { toBytes, toEnum, toUnsigned, required } = require('internal/crypto/webidl');
const {
  CryptoKey,
  callbackPromise,
  checkKeyFor,
  checkUsages,
  kAlgorithm,
  kExtractable,
  normalizeAlgorithm,
  normalizeHash,
  normalizeUsages,
  operationError,
  registerAlgorithm,
  registry,
  requireCryptoKey,
  unsupportedFormat,
} = require('internal/crypto/webcrypto_util');
const { digestName, kDigestNames } = require('internal/crypto/hashnames');

// The algorithm modules register themselves when loaded.
require('internal/crypto/aes');
require('internal/crypto/chacha20_poly1305');
require('internal/crypto/mac');
require('internal/crypto/rsa');
require('internal/crypto/ec');
require('internal/crypto/cfrg');
require('internal/crypto/ml_dsa');

const kFormats = [
  'raw', 'spki', 'pkcs8', 'jwk', 'raw-public', 'raw-private', 'raw-seed', 'raw-secret',
];

// ---------------------------------------------------------------------------
// Digests

function hashJob(name, data, length) {
  return new HashJob(kCryptoJobWebCrypto, name, data, length).run();
}

for (const name of kDigestNames) {
  registerAlgorithm({
    name,
    ops: { digest: (params, data) => hashJob(digestName(name), data) },
  });
}

// Digests of a chosen length: cSHAKE, TurboSHAKE and KangarooTwelve.

const kMaxCustomization = 512;

function optionalBytes(dict, member) {
  return dict[member] === undefined ? undefined : toBytes(dict[member], `algorithm.${member}`);
}

// cSHAKE without a function name or customization is SHAKE; the output is
// asked for in whole bytes and the surplus bits are cleared here.
async function shake(name, data, length) {
  if (length === 0) return new ArrayBuffer(0);
  const out = await hashJob(name, data, MathCeil(length / 8));
  if (length % 8) {
    const bytes = new Uint8Array(out);
    bytes[bytes.length - 1] &= (0xff << (8 - (length % 8))) & 0xff;
  }
  return out;
}

for (const [name, shakeName] of [['cSHAKE128', 'shake128'], ['cSHAKE256', 'shake256']]) {
  registerAlgorithm({
    name,
    ops: {
      async digest({ length, functionName, customization }, data) {
        if (!functionName?.length && !customization?.length) {
          return shake(shakeName, data, length);
        }
        if (customization !== undefined && customization.length > kMaxCustomization) {
          throw operationError(new Error('customization is longer than 512 bytes'));
        }
        return new CShakeJob(kCryptoJobWebCrypto, name, data, functionName, customization,
                             length).run();
      },
    },
    params: (op, dict) => ({
      length: toUnsigned(required(dict, 'length', 'algorithm'), 'algorithm.length', 32),
      functionName: optionalBytes(dict, 'functionName'),
      customization: optionalBytes(dict, 'customization'),
    }),
  });
}

function checkOutputLength(length, paramsName) {
  if (length === 0 || length % 8 !== 0) {
    throw lazyDOMException(`Invalid ${paramsName} outputLength`, 'OperationError');
  }
}

for (const name of ['TurboSHAKE128', 'TurboSHAKE256']) {
  registerAlgorithm({
    name,
    ops: {
      async digest({ outputLength, domainSeparation }, data) {
        checkOutputLength(outputLength, 'TurboShakeParams');
        if (domainSeparation < 0x01 || domainSeparation > 0x7f) {
          throw lazyDOMException('TurboShakeParams.domainSeparation must be in range 0x01-0x7f',
                                 'OperationError');
        }
        return new TurboShakeJob(kCryptoJobWebCrypto, name, domainSeparation, outputLength / 8,
                                 data).run();
      },
    },
    params: (op, dict) => ({
      outputLength: toUnsigned(required(dict, 'outputLength', 'algorithm'),
                               'algorithm.outputLength', 32),
      domainSeparation: dict.domainSeparation === undefined ? 0x1f :
        toUnsigned(dict.domainSeparation, 'algorithm.domainSeparation', 8),
    }),
  });
}

for (const name of ['KT128', 'KT256']) {
  registerAlgorithm({
    name,
    ops: {
      async digest({ outputLength, customization }, data) {
        checkOutputLength(outputLength, 'KangarooTwelveParams');
        if (customization !== undefined && customization.length > kMaxCustomization) {
          throw lazyDOMException('KangarooTwelveParams.customization must be at most 512 bytes',
                                 'OperationError');
        }
        return new KangarooTwelveJob(kCryptoJobWebCrypto, name, customization, outputLength / 8,
                                     data).run();
      },
    },
    params: (op, dict) => ({
      outputLength: toUnsigned(required(dict, 'outputLength', 'algorithm'),
                               'algorithm.outputLength', 32),
      customization: optionalBytes(dict, 'customization'),
    }),
  });
}

// ---------------------------------------------------------------------------
// HKDF and PBKDF2: raw secrets that only derive, never leave.

function registerDerivation(name, deriveBits, params, formats = ['raw', 'raw-secret']) {
  const usages = ['deriveKey', 'deriveBits'];
  registerAlgorithm({
    name,
    ops: {
      async importKey(format, keyData, p, extractable, keyUsages) {
        if (!ArrayPrototypeIncludes(formats, format)) throw unsupportedFormat();
        checkUsages(keyUsages, usages, name);
        if (extractable) {
          throw lazyDOMException(`${name} keys are not extractable`, 'SyntaxError');
        }
        const { newCryptoKey } = require('internal/crypto/webcrypto_util');
        return newCryptoKey(createSecretKey(keyData), { name }, keyUsages, false);
      },
      getKeyLength: () => null,
      deriveBits,
    },
    params(op, dict) {
      return op === 'deriveBits' ? params(dict) : {};
    },
  });
}

function checkDerivedLength(length) {
  if (length === null || length === undefined || length % 8 !== 0) {
    throw operationError(new Error('length must be a multiple of 8'));
  }
}

registerDerivation('HKDF', async ({ hash, salt, info }, key, length) => {
  checkDerivedLength(length);
  return callbackPromise((done) => hkdf(digestName(hash), key[kKeyObject].export(),
                                        salt, info, length / 8, done));
}, (dict) => ({
  hash: normalizeHash(required(dict, 'hash', 'algorithm')),
  salt: toBytes(required(dict, 'salt', 'algorithm'), 'algorithm.salt'),
  info: toBytes(required(dict, 'info', 'algorithm'), 'algorithm.info'),
}));

registerDerivation('PBKDF2', async ({ hash, salt, iterations }, key, length) => {
  checkDerivedLength(length);
  if (iterations === 0) throw operationError(new Error('iterations must be positive'));
  const bits = await callbackPromise((done) => pbkdf2(key[kKeyObject].export(), salt, iterations,
                                                      length / 8, digestName(hash), done));
  return bits.buffer.slice(bits.byteOffset, bits.byteOffset + bits.byteLength);
}, (dict) => ({
  hash: normalizeHash(required(dict, 'hash', 'algorithm')),
  salt: toBytes(required(dict, 'salt', 'algorithm'), 'algorithm.salt'),
  iterations: toUnsigned(required(dict, 'iterations', 'algorithm'), 'algorithm.iterations', 32),
}));

// Argon2: the tag length is the derived length; the nonce, costs and the
// optional secret and associated data come with the algorithm.
const kArgon2Version = 0x13;

for (const name of ['Argon2d', 'Argon2i', 'Argon2id']) {
  registerDerivation(name, async (p, key, length) => {
    checkDerivedLength(length);
    if (length < 32 || p.nonce.length < 8 || p.parallelism < 1 || p.parallelism > 2 ** 24 - 1 ||
        p.memory < 8 * p.parallelism || p.passes < 1 || p.version !== kArgon2Version) {
      throw operationError(new Error('Invalid Argon2 parameters'));
    }
    return new Argon2Job(kCryptoJobWebCrypto, StringPrototypeToLowerCase(name),
                         key[kKeyObject].export(), p.nonce, p.parallelism, length / 8,
                         p.memory, p.passes, p.secretValue, p.associatedData).run();
  }, (dict) => ({
    nonce: toBytes(required(dict, 'nonce', 'algorithm'), 'algorithm.nonce'),
    parallelism: toUnsigned(required(dict, 'parallelism', 'algorithm'), 'algorithm.parallelism', 32),
    memory: toUnsigned(required(dict, 'memory', 'algorithm'), 'algorithm.memory', 32),
    passes: toUnsigned(required(dict, 'passes', 'algorithm'), 'algorithm.passes', 32),
    version: dict.version === undefined ? kArgon2Version :
      toUnsigned(dict.version, 'algorithm.version', 8),
    secretValue: dict.secretValue === undefined ? undefined :
      toBytes(dict.secretValue, 'algorithm.secretValue'),
    associatedData: dict.associatedData === undefined ? undefined :
      toBytes(dict.associatedData, 'algorithm.associatedData'),
  }), ['raw-secret']);
}

// ---------------------------------------------------------------------------
// SubtleCrypto

const kBrand = Symbol('kBrand');

function checkThis(self) {
  if (self === null || typeof self !== 'object' || self[kBrand] !== true) {
    throw new ERR_INVALID_THIS('SubtleCrypto');
  }
}

function checkArgs(count, needed) {
  if (count < needed) throw new ERR_MISSING_ARGS(`${needed} arguments`);
}

function descriptorOf(key) {
  return registry[key[kAlgorithm].name.toUpperCase()];
}

async function exportKeyData(format, key) {
  if (!key[kExtractable]) {
    throw lazyDOMException('key is not extractable', 'InvalidAccessError');
  }
  return descriptorOf(key).ops.exportKey(format, key);
}

async function importKeyData(format, keyData, algorithm, extractable, usages) {
  const { descriptor, params } = normalizeAlgorithm(algorithm, 'importKey');
  return descriptor.ops.importKey(format, keyData, params, !!extractable, usages);
}

function keyDataFor(format, keyData) {
  if (format === 'jwk') {
    if (keyData === null || typeof keyData !== 'object') {
      throw new ERR_INVALID_ARG_TYPE('keyData', 'JsonWebKey', keyData);
    }
    return keyData;
  }
  return toBytes(keyData, 'keyData');
}

// Wrapping: AES-KW has its own operation, the others encrypt.
function normalizeWrap(algorithm, wrapOp, cryptOp) {
  try {
    const result = normalizeAlgorithm(algorithm, wrapOp);
    return { ...result, op: wrapOp };
  } catch (err) {
    if (err?.name !== 'NotSupportedError') throw err;
  }
  return { ...normalizeAlgorithm(algorithm, cryptOp), op: cryptOp };
}

class SubtleCrypto {
  constructor(token) {
    if (token !== kBrand) throw new ERR_ILLEGAL_CONSTRUCTOR();
    this[kBrand] = true;
  }

  async digest(algorithm, data) {
    checkThis(this);
    checkArgs(arguments.length, 2);
    const { descriptor, params } = normalizeAlgorithm(algorithm, 'digest');
    return descriptor.ops.digest(params, toBytes(data, 'data'));
  }

  async generateKey(algorithm, extractable, keyUsages) {
    checkThis(this);
    checkArgs(arguments.length, 3);
    const { descriptor, params } = normalizeAlgorithm(algorithm, 'generateKey');
    const usages = normalizeUsages(keyUsages);
    const result = await descriptor.ops.generateKey(params, !!extractable, usages);
    if (result.privateKey !== undefined && result.privateKey.usages.length === 0) {
      throw lazyDOMException('Usages cannot be empty when creating a key.', 'SyntaxError');
    }
    return result;
  }

  async importKey(format, keyData, algorithm, extractable, keyUsages) {
    checkThis(this);
    checkArgs(arguments.length, 5);
    format = toEnum(format, 'format', kFormats);
    const data = keyDataFor(format, keyData);
    return importKeyData(format, data, algorithm, extractable, normalizeUsages(keyUsages));
  }

  async exportKey(format, key) {
    checkThis(this);
    checkArgs(arguments.length, 2);
    format = toEnum(format, 'format', kFormats);
    requireCryptoKey(key, 'key');
    return exportKeyData(format, key);
  }

  async encrypt(algorithm, key, data) {
    checkThis(this);
    checkArgs(arguments.length, 3);
    return crypt('encrypt', algorithm, key, data);
  }

  async decrypt(algorithm, key, data) {
    checkThis(this);
    checkArgs(arguments.length, 3);
    return crypt('decrypt', algorithm, key, data);
  }

  async sign(algorithm, key, data) {
    checkThis(this);
    checkArgs(arguments.length, 3);
    const { descriptor, params } = normalizeAlgorithm(algorithm, 'sign');
    const bytes = toBytes(data, 'data');
    checkKeyFor(requireCryptoKey(key, 'key'), params.name, 'sign');
    return descriptor.ops.sign(params, key, bytes);
  }

  async verify(algorithm, key, signature, data) {
    checkThis(this);
    checkArgs(arguments.length, 4);
    const { descriptor, params } = normalizeAlgorithm(algorithm, 'verify');
    const signatureBytes = toBytes(signature, 'signature');
    const bytes = toBytes(data, 'data');
    checkKeyFor(requireCryptoKey(key, 'key'), params.name, 'verify');
    return descriptor.ops.verify(params, key, signatureBytes, bytes);
  }

  async deriveBits(algorithm, baseKey, length = null) {
    checkThis(this);
    checkArgs(arguments.length, 2);
    const { descriptor, params } = normalizeAlgorithm(algorithm, 'deriveBits');
    if (length !== null) length = toUnsigned(length, 'length', 32);
    checkKeyFor(requireCryptoKey(baseKey, 'baseKey'), params.name, 'deriveBits');
    return descriptor.ops.deriveBits(params, baseKey, length);
  }

  async deriveKey(algorithm, baseKey, derivedKeyType, extractable, keyUsages) {
    checkThis(this);
    checkArgs(arguments.length, 5);
    const { descriptor, params } = normalizeAlgorithm(algorithm, 'deriveBits');
    const usages = normalizeUsages(keyUsages);
    const lengthOf = normalizeAlgorithm(derivedKeyType, 'getKeyLength');
    normalizeAlgorithm(derivedKeyType, 'importKey');
    checkKeyFor(requireCryptoKey(baseKey, 'baseKey'), params.name, 'deriveKey');
    const length = lengthOf.descriptor.ops.getKeyLength(lengthOf.params);
    const bits = await descriptor.ops.deriveBits(params, baseKey, length);
    return importKeyData('raw-secret', new Uint8Array(bits), derivedKeyType, extractable, usages);
  }

  async wrapKey(format, key, wrappingKey, wrapAlgorithm) {
    checkThis(this);
    checkArgs(arguments.length, 4);
    format = toEnum(format, 'format', kFormats);
    const { descriptor, params, op } = normalizeWrap(wrapAlgorithm, 'wrapKey', 'encrypt');
    requireCryptoKey(key, 'key');
    checkKeyFor(requireCryptoKey(wrappingKey, 'wrappingKey'), params.name, 'wrapKey');
    let exported = await exportKeyData(format, key);
    if (format === 'jwk') exported = Buffer.from(JSONStringify(exported), 'utf8');
    return descriptor.ops[op](params, wrappingKey, new Uint8Array(exported));
  }

  async unwrapKey(format, wrappedKey, unwrappingKey, unwrapAlgorithm,
                  unwrappedKeyAlgorithm, extractable, keyUsages) {
    checkThis(this);
    checkArgs(arguments.length, 7);
    format = toEnum(format, 'format', kFormats);
    const bytes = toBytes(wrappedKey, 'wrappedKey');
    const { descriptor, params, op } = normalizeWrap(unwrapAlgorithm, 'unwrapKey', 'decrypt');
    const usages = normalizeUsages(keyUsages);
    normalizeAlgorithm(unwrappedKeyAlgorithm, 'importKey');
    checkKeyFor(requireCryptoKey(unwrappingKey, 'unwrappingKey'), params.name, 'unwrapKey');
    const plain = await descriptor.ops[op](params, unwrappingKey, bytes);
    let keyData = new Uint8Array(plain);
    if (format === 'jwk') {
      try {
        keyData = JSONParse(Buffer.from(plain).toString('utf8'));
      } catch (err) {
        const error = lazyDOMException('Invalid wrapped JWK', 'DataError');
        error.cause = err;
        throw error;
      }
    }
    return importKeyData(format, keyData, unwrappedKeyAlgorithm, extractable, usages);
  }
}

async function crypt(op, algorithm, key, data) {
  const { descriptor, params } = normalizeAlgorithm(algorithm, op);
  const bytes = toBytes(data, 'data');
  checkKeyFor(requireCryptoKey(key, 'key'), params.name, op);
  return descriptor.ops[op](params, key, bytes);
}

ObjectDefineProperty(SubtleCrypto.prototype, SymbolToStringTag, {
  __proto__: null, value: 'SubtleCrypto', configurable: true,
});

// ---------------------------------------------------------------------------
// Crypto

const subtle = new SubtleCrypto(kBrand);
let crypto;

function checkCrypto(self) {
  if (self !== crypto) throw new ERR_INVALID_THIS('Crypto');
}

class Crypto {
  constructor(token) {
    if (token !== kBrand) throw new ERR_ILLEGAL_CONSTRUCTOR();
  }

  get subtle() {
    checkCrypto(this);
    return subtle;
  }

  getRandomValues(array) {
    checkCrypto(this);
    checkArgs(arguments.length, 1);
    return ReflectApply(getRandomValues, undefined, [array]);
  }

  randomUUID() {
    checkCrypto(this);
    return randomUUID();
  }
}

ObjectDefineProperties(Crypto.prototype, {
  [SymbolToStringTag]: { __proto__: null, value: 'Crypto', configurable: true },
  subtle: { __proto__: null, enumerable: true },
  getRandomValues: { __proto__: null, enumerable: true },
  randomUUID: { __proto__: null, enumerable: true },
});

crypto = new Crypto(kBrand);

module.exports = {
  Crypto,
  CryptoKey,
  SubtleCrypto,
  crypto,
};
