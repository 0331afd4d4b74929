'use strict';

// Digests and HMAC: createHash and Hash objects (with extendable-output
// lengths), createHmac and Hmac objects, and the one-shot hash(). Hash and
// Hmac objects are also transform streams: what is written is digested,
// and the digest is the one chunk they give out at the end.

const {
  Symbol,
} = primordials;

const { markTransferMode } = require('internal/worker/js_transferable');

const {
  binding: {
    Hash: NativeHash,
    Hmac: NativeHmac,
    oneShotDigest,
  },
  getArrayBufferOrView,
} = require('internal/crypto/util');
const { Buffer } = require('buffer');
const {
  codes: {
    ERR_CRYPTO_HASH_FINALIZED,
    ERR_CRYPTO_HASH_UPDATE_FAILED,
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
  },
} = require('internal/errors');
const {
  validateEncoding,
  validateObject,
  validateString,
  validateUint32,
} = require('internal/validators');
const { isArrayBufferView } = require('internal/util/types');
const LazyTransform = require('internal/streams/lazy_transform');

const kHandle = Symbol('kHandle');
const kState = Symbol('kState');

function toBytes(data, encoding) {
  if (typeof data === 'string') {
    validateEncoding(data, encoding);
    return Buffer.from(data, encoding === 'buffer' ? 'utf8' : encoding);
  }
  if (!isArrayBufferView(data)) {
    throw new ERR_INVALID_ARG_TYPE(
      'data', ['string', 'Buffer', 'TypedArray', 'DataView'], data);
  }
  return data;
}

function encodeOutput(buffer, encoding) {
  if (typeof encoding !== 'string' || encoding === 'buffer' ||
      !Buffer.isEncoding(encoding)) {
    return buffer;
  }
  return buffer.toString(encoding);
}

// The stream side shared by Hash and Hmac.
function digestTransform(chunk, encoding, callback) {
  try {
    this.update(chunk, encoding);
  } catch (err) {
    return callback(err);
  }
  callback();
}

function digestFlush(callback) {
  try {
    this.push(this.digest());
  } catch (err) {
    return callback(err);
  }
  callback();
}

/** A streaming message digest. */
class Hash extends LazyTransform {
  constructor(algorithm, options) {
    super(algorithm instanceof Hash ? undefined : options);
    // Its state is native: a copy would be an empty shell.
    markTransferMode(this, false, false);
    let outputLength;
    if (algorithm instanceof Hash) {
      outputLength = options?.outputLength;
    } else {
      validateString(algorithm, 'algorithm');
      if (options !== undefined) validateObject(options, 'options', { nullable: true });
      outputLength = options?.outputLength;
    }
    if (outputLength !== undefined) validateUint32(outputLength, 'options.outputLength');
    this[kHandle] = new NativeHash(
      algorithm instanceof Hash ? algorithm[kHandle] : algorithm, outputLength);
    this[kState] = { finalized: false };
  }

  /** A new Hash continuing from this one's state. */
  copy(options) {
    if (this[kState].finalized) throw new ERR_CRYPTO_HASH_FINALIZED();
    return new Hash(this, options);
  }

  update(data, encoding) {
    if (this[kState].finalized) throw new ERR_CRYPTO_HASH_FINALIZED();
    if (!this[kHandle].update(toBytes(data, encoding))) {
      throw new ERR_CRYPTO_HASH_UPDATE_FAILED();
    }
    return this;
  }

  digest(outputEncoding) {
    if (this[kState].finalized) throw new ERR_CRYPTO_HASH_FINALIZED();
    this[kState].finalized = true;
    return encodeOutput(this[kHandle].digest(), outputEncoding);
  }
}
Hash.prototype._transform = digestTransform;
Hash.prototype._flush = digestFlush;

/** A streaming HMAC. */
class Hmac extends LazyTransform {
  constructor(hmac, key, options) {
    super(options);
    // Its state is native: a copy would be an empty shell.
    markTransferMode(this, false, false);
    validateString(hmac, 'hmac');
    const encoding = options?.encoding ?? 'utf8';
    key = prepareSecretKey(key, encoding);
    this[kHandle] = new NativeHmac();
    this[kHandle].init(hmac, key);
    this[kState] = { finalized: false };
  }

  update(data, encoding) {
    if (this[kState].finalized) throw new ERR_CRYPTO_HASH_FINALIZED();
    if (!this[kHandle].update(toBytes(data, encoding))) {
      throw new ERR_CRYPTO_HASH_UPDATE_FAILED();
    }
    return this;
  }

  digest(outputEncoding) {
    // A second digest() yields an empty result, as the context is gone.
    const state = this[kState];
    if (state.finalized) return encodeOutput(Buffer.alloc(0), outputEncoding);
    state.finalized = true;
    return encodeOutput(this[kHandle].digest(), outputEncoding);
  }
}
Hmac.prototype._transform = digestTransform;
Hmac.prototype._flush = digestFlush;

// Secret key bytes from a string, a view, an ArrayBuffer or a secret
// KeyObject-like value exposing its bytes.
function prepareSecretKey(key, encoding) {
  if (key !== null && typeof key === 'object' && typeof key.export === 'function' &&
      key.type === 'secret') {
    return key.export();
  }
  return getArrayBufferOrView(key, 'key', encoding);
}

/** hash(algorithm, data[, outputEncoding | options]) */
function hash(algorithm, input, options = 'hex') {
  validateString(algorithm, 'algorithm');
  if (typeof input !== 'string' && !isArrayBufferView(input)) {
    throw new ERR_INVALID_ARG_TYPE('input', ['Buffer', 'TypedArray', 'DataView', 'string'], input);
  }
  let outputEncoding = options;
  let outputLength;
  if (typeof options === 'object' && options !== null) {
    outputEncoding = options.outputEncoding ?? 'hex';
    outputLength = options.outputLength;
    if (outputLength !== undefined) validateUint32(outputLength, 'options.outputLength');
  }
  validateString(outputEncoding, 'outputEncoding');
  if (outputEncoding !== 'buffer' && !Buffer.isEncoding(outputEncoding)) {
    throw new ERR_INVALID_ARG_VALUE('outputEncoding', outputEncoding);
  }
  const bytes = typeof input === 'string' ? Buffer.from(input, 'utf8') : input;
  return encodeOutput(oneShotDigest(algorithm, bytes, outputLength), outputEncoding);
}


module.exports = {
  Hash,
  Hmac,
  hash,
  prepareSecretKey,
  toBytes,
  encodeOutput,
};
