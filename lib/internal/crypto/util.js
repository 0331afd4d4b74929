'use strict';

// Shared helpers of the crypto modules: byte arguments, the three ways a
// job reports (synchronous, callback, promise) and the cached name lists.

const {
  ArrayPrototypeFilter,
  ArrayPrototypeIncludes,
  ArrayPrototypeMap,
  ObjectFreeze,
  Promise,
  StringPrototypeToLowerCase,
} = primordials;

const binding = internalBinding('crypto');
const { Buffer } = require('buffer');
const {
  codes: {
    ERR_INVALID_ARG_TYPE,
  },
} = require('internal/errors');
const { isAnyArrayBuffer, isArrayBufferView } = require('internal/util/types');
const { validateFunction } = require('internal/validators');

const { kCryptoJobAsync, kCryptoJobSync } = binding;

/**
 * Bytes from a string (in `encoding`), a view or an ArrayBuffer; the
 * result may share memory with the argument.
 */
function getArrayBufferOrView(buffer, name, encoding) {
  if (isAnyArrayBuffer(buffer)) return buffer;
  if (typeof buffer === 'string') {
    if (encoding === 'buffer') encoding = 'utf8';
    return Buffer.from(buffer, encoding);
  }
  if (!isArrayBufferView(buffer)) {
    throw new ERR_INVALID_ARG_TYPE(
      name,
      ['string', 'ArrayBuffer', 'Buffer', 'TypedArray', 'DataView'],
      buffer,
    );
  }
  return buffer;
}

/** Runs a job inline and returns its result, throwing its error. */
function runSync(job) {
  const { 0: err, 1: result } = job.run();
  if (err !== undefined) throw err;
  return result;
}

/** Runs a job on the thread pool and calls `callback(err, result)`. */
function runWithCallback(job, callback) {
  job.ondone = callback;
  job.run();
}

/** Runs a job on the thread pool and returns a promise of its result. */
function runPromise(Job, ...args) {
  return new Promise((resolve, reject) => {
    const job = new Job(kCryptoJobAsync, ...args);
    job.ondone = (err, result) => {
      if (err !== undefined) reject(err);
      else resolve(result);
    };
    job.run();
  });
}

let hashes;
let ciphers;

function dedupeLowerCase(names) {
  const seen = [];
  return ArrayPrototypeFilter(names, (name) => {
    const lower = StringPrototypeToLowerCase(name);
    if (ArrayPrototypeIncludes(seen, lower)) return false;
    seen.push(lower);
    return true;
  });
}

/** The digest names OpenSSL can fetch, one per spelling ignoring case. */
function getHashes() {
  hashes ??= ObjectFreeze(dedupeLowerCase(binding.getHashes()));
  return ArrayPrototypeMap(hashes, (name) => name);
}

/** The cipher names OpenSSL can fetch, aliases included. */
function getCiphers() {
  ciphers ??= ObjectFreeze(dedupeLowerCase(binding.getCiphers()));
  return ArrayPrototypeMap(ciphers, (name) => name);
}

let DOMExceptionCtor;
/** A DOMException of the context's own class (the Web Crypto errors). */
function lazyDOMException(message, name) {
  DOMExceptionCtor ??= internalBinding('messaging').DOMException;
  return new DOMExceptionCtor(message, name);
}

function maybeCallback(callback) {
  validateFunction(callback, 'callback');
  return callback;
}

module.exports = {
  binding,
  getArrayBufferOrView,
  getCiphers,
  getHashes,
  kCryptoJobAsync,
  kCryptoJobSync,
  lazyDOMException,
  maybeCallback,
  runPromise,
  runSync,
  runWithCallback,
};
