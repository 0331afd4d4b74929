'use strict';

// Streaming ciphers (createCipheriv, createDecipheriv), cipher information
// and the public-key encryption entry points. Cipher objects are also
// transform streams over their update() and final().

const {
  NumberIsInteger,
  Symbol,
} = primordials;

const { markTransferMode } = require('internal/worker/js_transferable');

const {
  binding: {
    CipherBase,
    getCipherInfo: _getCipherInfo,
  },
  binding: publicKeyCipher,
  getArrayBufferOrView,
} = require('internal/crypto/util');
const {
  preparePrivateKey,
  preparePublicOrPrivateKey,
} = require('internal/crypto/keys');
const {
  crypto: {
    RSA_PKCS1_OAEP_PADDING,
    RSA_PKCS1_PADDING,
  },
} = internalBinding('constants');
const { prepareSecretKey, toBytes, encodeOutput } = require('internal/crypto/hash');
const { Buffer } = require('buffer');
const { makeBuffer } = require('internal/buffer');
const {
  codes: {
    ERR_CRYPTO_INVALID_STATE,
    ERR_INVALID_ARG_VALUE,
  },
} = require('internal/errors');
const {
  validateInt32,
  validateObject,
  validateString,
  validateUint32,
} = require('internal/validators');
const { StringDecoder } = require('string_decoder');
const LazyTransform = require('internal/streams/lazy_transform');

const kHandle = Symbol('kHandle');
const kDecoder = Symbol('kDecoder');

function getAuthTagLength(options) {
  if (options === undefined || options === null) return -1;
  validateObject(options, 'options');
  const { authTagLength } = options;
  if (authTagLength === undefined) return -1;
  validateUint32(authTagLength, 'options.authTagLength');
  return authTagLength;
}

function encodeCipherOutput(self, buffer, encoding) {
  if (typeof encoding !== 'string' || encoding === 'buffer' ||
      !Buffer.isEncoding(encoding)) {
    return buffer;
  }
  // Multi-byte characters may straddle two outputs.
  const decoder = self[kDecoder] ??= new StringDecoder(encoding);
  if (decoder.encoding !== new StringDecoder(encoding).encoding) {
    throw new ERR_INVALID_ARG_VALUE('outputEncoding', encoding, 'cannot change');
  }
  return decoder.write(buffer);
}

// The handle returns nothing when final() has no bytes left.
function finalOutput(handle) {
  return handle.final() ?? makeBuffer(0);
}

class CipherivBase extends LazyTransform {
  constructor(encrypt, cipher, key, iv, options) {
    super(options);
    // Its state is native: a copy would be an empty shell.
    markTransferMode(this, false, false);
    validateString(cipher, 'cipher');
    const authTagLength = getAuthTagLength(options);
    const encoding = options?.encoding;
    key = prepareSecretKey(key, encoding);
    if (iv !== null) iv = getArrayBufferOrView(iv, 'iv');
    this[kHandle] = new CipherBase(encrypt, cipher, key, iv, authTagLength);
    this[kDecoder] = null;
  }

  update(data, inputEncoding, outputEncoding) {
    const out = this[kHandle].update(toBytes(data, inputEncoding));
    return encodeCipherOutput(this, out, outputEncoding);
  }

  final(outputEncoding) {
    const out = finalOutput(this[kHandle]);
    if (this[kDecoder] !== null && typeof outputEncoding === 'string') {
      return this[kDecoder].end(out);
    }
    return encodeCipherOutput(this, out, outputEncoding);
  }

  _transform(chunk, encoding, callback) {
    try {
      this.push(this[kHandle].update(toBytes(chunk, encoding)));
    } catch (err) {
      return callback(err);
    }
    callback();
  }

  _flush(callback) {
    try {
      this.push(finalOutput(this[kHandle]));
    } catch (err) {
      return callback(err);
    }
    callback();
  }

  setAutoPadding(autoPadding) {
    if (!this[kHandle].setAutoPadding(!!autoPadding)) {
      throw new ERR_CRYPTO_INVALID_STATE('setAutoPadding');
    }
    return this;
  }

  setAAD(aadbuf, options) {
    const buffer = getArrayBufferOrView(aadbuf, 'buffer', options?.encoding);
    let plaintextLength = -1;
    if (options?.plaintextLength !== undefined) {
      validateInt32(options.plaintextLength, 'options.plaintextLength', 0);
      plaintextLength = options.plaintextLength;
    }
    if (!this[kHandle].setAAD(buffer, plaintextLength)) {
      throw new ERR_CRYPTO_INVALID_STATE('setAAD');
    }
    return this;
  }
}

/** Encrypts with a named cipher, key and IV. */
class Cipheriv extends CipherivBase {
  constructor(cipher, key, iv, options) {
    super(true, cipher, key, iv, options);
  }

  getAuthTag() {
    const tag = this[kHandle].getAuthTag();
    if (tag === undefined) throw new ERR_CRYPTO_INVALID_STATE('getAuthTag');
    return tag;
  }
}

/** Decrypts with a named cipher, key and IV. */
class Decipheriv extends CipherivBase {
  constructor(cipher, key, iv, options) {
    super(false, cipher, key, iv, options);
  }

  setAuthTag(tagbuf, encoding) {
    const tag = getArrayBufferOrView(tagbuf, 'buffer', encoding);
    if (!this[kHandle].setAuthTag(tag)) {
      throw new ERR_CRYPTO_INVALID_STATE('setAuthTag');
    }
    return this;
  }
}

function createCipheriv(cipher, key, iv, options) {
  return new Cipheriv(cipher, key, iv, options);
}

function createDecipheriv(cipher, key, iv, options) {
  return new Decipheriv(cipher, key, iv, options);
}

/** getCipherInfo(nameOrNid[, { keyLength, ivLength }]) */
function getCipherInfo(nameOrNid, options) {
  if (typeof nameOrNid !== 'string' && typeof nameOrNid !== 'number') {
    throw new ERR_INVALID_ARG_VALUE('nameOrNid', nameOrNid);
  }
  if (typeof nameOrNid === 'number') validateInt32(nameOrNid, 'nameOrNid');
  let keyLength, ivLength;
  if (options !== undefined) {
    validateObject(options, 'options');
    ({ keyLength, ivLength } = options);
    if (keyLength !== undefined) validateInt32(keyLength, 'options.keyLength');
    if (ivLength !== undefined) validateInt32(ivLength, 'options.ivLength');
  }
  if (nameOrNid === '' ||
      (typeof nameOrNid === 'number' && (!NumberIsInteger(nameOrNid) || nameOrNid < 1))) {
    return undefined;
  }
  return _getCipherInfo(nameOrNid, keyLength, ivLength);
}

// RSA on one buffer. The key comes as for signing; OAEP takes a label
// and a digest (SHA-1 unless oaepHash names another).
function rsaFunction(native, usesPrivate, defaultPadding) {
  return function(options, buffer) {
    const { data, format, type, passphrase, namedCurve } = usesPrivate ?
      preparePrivateKey(options) : preparePublicOrPrivateKey(options);
    const { padding = defaultPadding, oaepHash, encoding } = options;
    let { oaepLabel } = options;
    if (oaepHash !== undefined) validateString(oaepHash, 'key.oaepHash');
    if (oaepLabel !== undefined) oaepLabel = getArrayBufferOrView(oaepLabel, 'key.oaepLabel', encoding);
    buffer = getArrayBufferOrView(buffer, 'buffer', encoding);
    validateUint32(padding, 'key.padding');
    return native(data, format ?? null, type ?? null, passphrase ?? null, namedCurve ?? null,
                  buffer, padding, oaepHash, oaepLabel);
  };
}

module.exports = {
  Cipheriv,
  Decipheriv,
  createCipheriv,
  createDecipheriv,
  getCipherInfo,
  privateDecrypt: rsaFunction(publicKeyCipher.privateDecrypt, true, RSA_PKCS1_OAEP_PADDING),
  privateEncrypt: rsaFunction(publicKeyCipher.privateEncrypt, true, RSA_PKCS1_PADDING),
  publicDecrypt: rsaFunction(publicKeyCipher.publicDecrypt, false, RSA_PKCS1_PADDING),
  publicEncrypt: rsaFunction(publicKeyCipher.publicEncrypt, false, RSA_PKCS1_OAEP_PADDING),
  encodeOutput,
};
