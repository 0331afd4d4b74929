'use strict';

// Key agreement: DiffieHellman objects over explicit parameters or named
// MODP groups, ECDH objects, and diffieHellman() over key objects.

const {
  FunctionPrototypeCall,
  ObjectDefineProperty,
  Symbol,
} = primordials;

const { markTransferMode } = require('internal/worker/js_transferable');

const {
  binding: {
    DHBitsJob,
    DiffieHellman: NativeDH,
    DiffieHellmanGroup: NativeDHGroup,
    ECDH: NativeECDH,
    ECDHConvertKey,
    getCurves: nativeGetCurves,
  },
  getArrayBufferOrView,
  kCryptoJobAsync,
  kCryptoJobSync,
  runSync,
} = require('internal/crypto/util');
const { encodeOutput } = require('internal/crypto/hash');
const { isKeyObject, kHandle } = require('internal/crypto/keys');
const { Buffer } = require('buffer');
const {
  codes: {
    ERR_CRYPTO_ECDH_INVALID_FORMAT,
    ERR_CRYPTO_ECDH_INVALID_PUBLIC_KEY,
    ERR_CRYPTO_INCOMPATIBLE_KEY,
    ERR_CRYPTO_INVALID_KEY_OBJECT_TYPE,
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
  },
} = require('internal/errors');
const {
  validateFunction,
  validateInt32,
  validateObject,
  validateString,
} = require('internal/validators');
const { isAnyArrayBuffer, isArrayBufferView } = require('internal/util/types');

const kNativeHandle = Symbol('kNativeHandle');
const POINT_CONVERSION_COMPRESSED = 2;
const POINT_CONVERSION_UNCOMPRESSED = 4;
const POINT_CONVERSION_HYBRID = 6;

function toBuffer(value, encoding, name) {
  if (typeof value === 'string') {
    return Buffer.from(value, encoding === 'buffer' || encoding === undefined ? 'utf8' : encoding);
  }
  return getArrayBufferOrView(value, name, encoding);
}

/** DiffieHellman(prime[, primeEncoding][, generator][, generatorEncoding]) or (primeLength[, generator]) */
function DiffieHellman(sizeOrKey, keyEncoding, generator, genEncoding) {
  if (!(this instanceof DiffieHellman)) {
    return new DiffieHellman(sizeOrKey, keyEncoding, generator, genEncoding);
  }
  // Its state is native: a copy would be an empty shell.
  markTransferMode(this, false, false);
  if (typeof sizeOrKey !== 'number' && typeof sizeOrKey !== 'string' &&
      !isArrayBufferView(sizeOrKey) && !isAnyArrayBuffer(sizeOrKey)) {
    throw new ERR_INVALID_ARG_TYPE('sizeOrKey',
                                   ['number', 'string', 'ArrayBuffer', 'Buffer', 'TypedArray', 'DataView'],
                                   sizeOrKey);
  }
  if (typeof sizeOrKey === 'number') validateInt32(sizeOrKey, 'sizeOrKey');
  if (keyEncoding && !Buffer.isEncoding(keyEncoding) && keyEncoding !== 'buffer') {
    genEncoding = generator;
    generator = keyEncoding;
    keyEncoding = false;
  }
  const encoding = keyEncoding || 'utf8';
  genEncoding = genEncoding || encoding;
  if (typeof sizeOrKey !== 'number') sizeOrKey = toBuffer(sizeOrKey, encoding, 'key');
  if (!generator) {
    generator = 2;
  } else if (typeof generator === 'number') {
    validateInt32(generator, 'generator');
  } else if (typeof generator === 'string') {
    generator = toBuffer(generator, genEncoding, 'generator');
  } else if (!isArrayBufferView(generator) && !isAnyArrayBuffer(generator)) {
    throw new ERR_INVALID_ARG_TYPE('generator', ['number', 'string', 'ArrayBuffer', 'Buffer', 'TypedArray', 'DataView'], generator);
  }
  this[kNativeHandle] = new NativeDH(sizeOrKey, generator);
  ObjectDefineProperty(this, 'verifyError', {
    __proto__: null,
    enumerable: true,
    value: this[kNativeHandle].check(),
    writable: false,
  });
}

/** The DH object of a named MODP group; "modp1" and "modp2" are refused. */
function DiffieHellmanGroup(name) {
  if (!(this instanceof DiffieHellmanGroup)) return new DiffieHellmanGroup(name);
  // Its state is native: a copy would be an empty shell.
  markTransferMode(this, false, false);
  this[kNativeHandle] = new NativeDHGroup(name);
  ObjectDefineProperty(this, 'verifyError', {
    __proto__: null,
    enumerable: true,
    value: this[kNativeHandle].check(),
    writable: false,
  });
}

function dhGenerateKeys(encoding) {
  return encodeOutput(this[kNativeHandle].generateKeys(), encoding);
}

function dhComputeSecret(key, inEnc, outEnc) {
  key = toBuffer(key, inEnc, 'key');
  return encodeOutput(this[kNativeHandle].computeSecret(key), outEnc);
}

for (const Class of [DiffieHellman, DiffieHellmanGroup]) {
  Class.prototype.generateKeys = dhGenerateKeys;
  Class.prototype.computeSecret = dhComputeSecret;
  Class.prototype.getPrime = function getPrime(encoding) {
    return encodeOutput(this[kNativeHandle].getPrime(), encoding);
  };
  Class.prototype.getGenerator = function getGenerator(encoding) {
    return encodeOutput(this[kNativeHandle].getGenerator(), encoding);
  };
  Class.prototype.getPublicKey = function getPublicKey(encoding) {
    return encodeOutput(this[kNativeHandle].getPublicKey(), encoding);
  };
  Class.prototype.getPrivateKey = function getPrivateKey(encoding) {
    return encodeOutput(this[kNativeHandle].getPrivateKey(), encoding);
  };
}

DiffieHellman.prototype.setPublicKey = function setPublicKey(key, encoding) {
  this[kNativeHandle].setPublicKey(toBuffer(key, encoding, 'key'));
  return this;
};

DiffieHellman.prototype.setPrivateKey = function setPrivateKey(key, encoding) {
  this[kNativeHandle].setPrivateKey(toBuffer(key, encoding, 'key'));
  return this;
};

function createDiffieHellman(sizeOrKey, keyEncoding, generator, genEncoding) {
  return new DiffieHellman(sizeOrKey, keyEncoding, generator, genEncoding);
}

function getDiffieHellman(name) {
  return new DiffieHellmanGroup(name);
}

function getFormat(format) {
  if (format) {
    if (format === 'compressed') return POINT_CONVERSION_COMPRESSED;
    if (format === 'hybrid') return POINT_CONVERSION_HYBRID;
    if (format !== 'uncompressed') throw new ERR_CRYPTO_ECDH_INVALID_FORMAT(format);
  }
  return POINT_CONVERSION_UNCOMPRESSED;
}

/** ECDH over a named curve (OpenSSL short names such as "prime256v1"). */
function ECDH(curve) {
  if (!(this instanceof ECDH)) return new ECDH(curve);
  // Its state is native: a copy would be an empty shell.
  markTransferMode(this, false, false);
  validateString(curve, 'curve');
  this[kNativeHandle] = new NativeECDH(curve);
}

ECDH.prototype.generateKeys = function generateKeys(encoding, format) {
  this[kNativeHandle].generateKeys();
  return this.getPublicKey(encoding, format);
};

ECDH.prototype.computeSecret = function computeSecret(key, inEnc, outEnc) {
  key = toBuffer(key, inEnc, 'key');
  const secret = this[kNativeHandle].computeSecret(key);
  if (typeof secret === 'string') throw new ERR_CRYPTO_ECDH_INVALID_PUBLIC_KEY();
  return encodeOutput(secret, outEnc);
};

ECDH.prototype.getPublicKey = function getPublicKey(encoding, format) {
  return encodeOutput(this[kNativeHandle].getPublicKey(getFormat(format)), encoding);
};

ECDH.prototype.getPrivateKey = function getPrivateKey(encoding) {
  return encodeOutput(this[kNativeHandle].getPrivateKey(), encoding);
};

ECDH.prototype.setPrivateKey = function setPrivateKey(key, encoding) {
  this[kNativeHandle].setPrivateKey(toBuffer(key, encoding, 'key'));
  return this;
};

ECDH.prototype.setPublicKey = function setPublicKey(key, encoding) {
  this[kNativeHandle].setPublicKey(toBuffer(key, encoding, 'key'));
  return this;
};

ECDH.convertKey = function convertKey(key, curve, inEnc, outEnc, format) {
  validateString(curve, 'curve');
  key = toBuffer(key, inEnc, 'key');
  return encodeOutput(ECDHConvertKey(key, curve, getFormat(format)), outEnc);
};

function createECDH(curve) {
  return new ECDH(curve);
}

function getCurves() {
  return nativeGetCurves();
}

const kAgreementTypes = ['dh', 'ec', 'x25519', 'x448'];

/** diffieHellman({ privateKey, publicKey }[, callback]) */
function diffieHellman(options, callback) {
  validateObject(options, 'options');
  if (callback !== undefined) validateFunction(callback, 'callback');
  const { privateKey, publicKey } = options;
  if (!isKeyObject(privateKey)) {
    throw new ERR_INVALID_ARG_VALUE('options.privateKey', privateKey);
  }
  if (!isKeyObject(publicKey)) {
    throw new ERR_INVALID_ARG_VALUE('options.publicKey', publicKey);
  }
  if (privateKey.type !== 'private') {
    throw new ERR_CRYPTO_INVALID_KEY_OBJECT_TYPE(privateKey.type, 'private');
  }
  if (publicKey.type !== 'public' && publicKey.type !== 'private') {
    throw new ERR_CRYPTO_INVALID_KEY_OBJECT_TYPE(publicKey.type, 'private or public');
  }
  const privateType = privateKey.asymmetricKeyType;
  const publicType = publicKey.asymmetricKeyType;
  if (privateType !== publicType || !kAgreementTypes.includes(privateType)) {
    throw new ERR_CRYPTO_INCOMPATIBLE_KEY('key types for Diffie-Hellman',
                                          `${privateType} and ${publicType}`);
  }
  const args = [publicKey[kHandle], null, null, null, null,
                privateKey[kHandle], null, null, null, null];
  if (callback === undefined) {
    return Buffer.from(runSync(new DHBitsJob(kCryptoJobSync, ...args)));
  }
  const job = new DHBitsJob(kCryptoJobAsync, ...args);
  job.ondone = (err, secret) => {
    if (err) return FunctionPrototypeCall(callback, job, err);
    FunctionPrototypeCall(callback, job, null, Buffer.from(secret));
  };
  job.run();
}

module.exports = {
  DiffieHellman,
  DiffieHellmanGroup,
  ECDH,
  createDiffieHellman,
  createDiffieHellmanGroup: getDiffieHellman,
  createECDH,
  diffieHellman,
  getCurves,
  getDiffieHellman,
};
