'use strict';

// Signatures: the streaming Sign and Verify objects (createSign,
// createVerify) and the one-shot sign() and verify().

const {
  FunctionPrototypeCall,
  ObjectSetPrototypeOf,
  ReflectApply,
  Symbol,
} = primordials;

const { markTransferMode } = require('internal/worker/js_transferable');

const {
  binding: {
    Sign: NativeSign,
    SignJob,
    Verify: NativeVerify,
    kSigEncDER,
    kSigEncP1363,
    kSignJobModeSign,
    kSignJobModeVerify,
  },
  getArrayBufferOrView,
  kCryptoJobAsync,
  kCryptoJobSync,
  runSync,
} = require('internal/crypto/util');
const {
  preparePrivateKey,
  preparePublicOrPrivateKey,
} = require('internal/crypto/keys');
const { encodeOutput } = require('internal/crypto/hash');
const { Buffer } = require('buffer');
const {
  codes: {
    ERR_CRYPTO_SIGN_KEY_REQUIRED,
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
  },
} = require('internal/errors');
const { isArrayBufferView } = require('internal/util/types');
const {
  validateEncoding,
  validateFunction,
  validateString,
} = require('internal/validators');
const Writable = require('internal/streams/writable');

const kHandle = Symbol('kHandle');

function getPadding(options) {
  return getIntOption('padding', options);
}

function getSaltLength(options) {
  return getIntOption('saltLength', options);
}

function getDSASignatureEncoding(options) {
  if (typeof options === 'object' && options !== null) {
    const { dsaEncoding = 'der' } = options;
    if (dsaEncoding === 'der') return kSigEncDER;
    if (dsaEncoding === 'ieee-p1363') return kSigEncP1363;
    throw new ERR_INVALID_ARG_VALUE('options.dsaEncoding', dsaEncoding);
  }
  return kSigEncDER;
}

function getIntOption(name, options) {
  const value = options?.[name];
  if (value !== undefined) {
    if (value === value >> 0) return value;
    throw new ERR_INVALID_ARG_VALUE(`options.${name}`, value);
  }
  return undefined;
}

function toBytes(data, encoding, name) {
  if (typeof data === 'string') {
    validateEncoding(data, encoding);
    return Buffer.from(data, encoding ?? 'utf8');
  }
  if (!isArrayBufferView(data)) {
    throw new ERR_INVALID_ARG_TYPE(name, ['string', 'Buffer', 'TypedArray', 'DataView'], data);
  }
  return data;
}

/** A writable stream that hashes what is written and signs the digest. */
function Sign(algorithm, options) {
  if (!(this instanceof Sign)) return new Sign(algorithm, options);
  // Its state is native: a copy would be an empty shell.
  markTransferMode(this, false, false);
  validateString(algorithm, 'algorithm');
  this[kHandle] = new NativeSign();
  this[kHandle].init(algorithm);
  ReflectApply(Writable, this, [options]);
}
ObjectSetPrototypeOf(Sign.prototype, Writable.prototype);
ObjectSetPrototypeOf(Sign, Writable);

Sign.prototype._write = function _write(chunk, encoding, callback) {
  this.update(chunk, encoding);
  callback();
};

Sign.prototype.update = function update(data, encoding) {
  this[kHandle].update(toBytes(data, encoding, 'data'));
  return this;
};

Sign.prototype.sign = function sign(options, encoding) {
  if (!options) throw new ERR_CRYPTO_SIGN_KEY_REQUIRED();
  const { data, format, type, passphrase, namedCurve } = preparePrivateKey(options);
  const signature = this[kHandle].sign(
    data, format ?? null, type ?? null, passphrase ?? null, namedCurve ?? null,
    getPadding(options), getSaltLength(options), getDSASignatureEncoding(options));
  return encodeOutput(signature, encoding);
};

/** A writable stream that hashes what is written and checks a signature. */
function Verify(algorithm, options) {
  if (!(this instanceof Verify)) return new Verify(algorithm, options);
  // Its state is native: a copy would be an empty shell.
  markTransferMode(this, false, false);
  validateString(algorithm, 'algorithm');
  this[kHandle] = new NativeVerify();
  this[kHandle].init(algorithm);
  ReflectApply(Writable, this, [options]);
}
ObjectSetPrototypeOf(Verify.prototype, Writable.prototype);
ObjectSetPrototypeOf(Verify, Writable);

Verify.prototype._write = Sign.prototype._write;
Verify.prototype.update = Sign.prototype.update;

Verify.prototype.verify = function verify(options, signature, sigEncoding) {
  const { data, format, type, passphrase, namedCurve } = preparePublicOrPrivateKey(options);
  signature = getArrayBufferOrView(signature, 'signature', sigEncoding);
  return this[kHandle].verify(
    data, format ?? null, type ?? null, passphrase ?? null, namedCurve ?? null,
    signature, getPadding(options), getSaltLength(options),
    getDSASignatureEncoding(options));
};

function createSign(algorithm, options) {
  return new Sign(algorithm, options);
}

function createVerify(algorithm, options) {
  return new Verify(algorithm, options);
}

function checkData(data) {
  if (!isArrayBufferView(data)) {
    throw new ERR_INVALID_ARG_TYPE('data', ['Buffer', 'TypedArray', 'DataView'], data);
  }
}

function jobArguments(mode, algorithm, key, keyInput, data, signature) {
  if (algorithm != null) validateString(algorithm, 'algorithm');
  let context;
  if (key?.context !== undefined) {
    context = getArrayBufferOrView(key.context, 'options.context');
  }
  const args = [
    mode,
    keyInput.data, keyInput.format ?? null, keyInput.type ?? null,
    keyInput.passphrase ?? null, keyInput.namedCurve ?? null,
    data, algorithm ?? undefined, getSaltLength(key), getPadding(key),
    getDSASignatureEncoding(key), context,
  ];
  if (mode === kSignJobModeVerify) args.push(signature);
  return args;
}

/** sign(algorithm, data, key[, callback]) */
function signOneShot(algorithm, data, key, callback) {
  if (callback !== undefined) validateFunction(callback, 'callback');
  checkData(data);
  if (!key) throw new ERR_CRYPTO_SIGN_KEY_REQUIRED();
  const keyInput = preparePrivateKey(key);
  const args = jobArguments(kSignJobModeSign, algorithm, key, keyInput, data);
  if (callback === undefined) {
    return Buffer.from(runSync(new SignJob(kCryptoJobSync, ...args)));
  }
  const job = new SignJob(kCryptoJobAsync, ...args);
  job.ondone = (err, signature) => {
    if (err) return FunctionPrototypeCall(callback, job, err);
    FunctionPrototypeCall(callback, job, null, Buffer.from(signature));
  };
  job.run();
}

/** verify(algorithm, data, key, signature[, callback]) */
function verifyOneShot(algorithm, data, key, signature, callback) {
  if (callback !== undefined) validateFunction(callback, 'callback');
  checkData(data);
  if (!isArrayBufferView(signature)) {
    throw new ERR_INVALID_ARG_TYPE('signature', ['Buffer', 'TypedArray', 'DataView'], signature);
  }
  const keyInput = preparePublicOrPrivateKey(key);
  const args = jobArguments(kSignJobModeVerify, algorithm, key, keyInput, data, signature);
  if (callback === undefined) {
    return runSync(new SignJob(kCryptoJobSync, ...args));
  }
  const job = new SignJob(kCryptoJobAsync, ...args);
  job.ondone = (err, result) => {
    if (err) return FunctionPrototypeCall(callback, job, err);
    FunctionPrototypeCall(callback, job, null, result);
  };
  job.run();
}

module.exports = {
  Sign,
  Verify,
  createSign,
  createVerify,
  signOneShot,
  verifyOneShot,
};
