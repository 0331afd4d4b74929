'use strict';

// Helpers shared by the iterator streams: promises settled from outside,
// option checks, abort handling and joining chunks.

const {
  Promise,
  PromisePrototypeThen,
  PromiseResolve,
  SymbolDispose,
  TypedArrayPrototypeSet,
} = primordials;

const { Buffer } = require('buffer');
const {
  AbortError,
} = require('internal/errors');
const {
  validateAbortSignal,
  validateInteger,
  validateObject,
} = require('internal/validators');

// Bytes a writer may have waiting before its write() promises hold back.
const kDefaultHighWaterMark = 64 * 1024;

/** A promise with its resolve and reject functions. */
function createDeferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function noop() {}

/** A rejected promise nobody waits for must not count as unhandled. */
function markHandled(promise) {
  PromisePrototypeThen(promise, undefined, noop);
  return promise;
}

/**
 * Checks `{ highWaterMark, signal }`; returns them with defaults filled.
 * highWaterMark is a byte count: an integer from 0, or Infinity.
 */
function readQueueOptions(options) {
  if (options === undefined) return { highWaterMark: kDefaultHighWaterMark, signal: undefined };
  validateObject(options, 'options');
  const { highWaterMark = kDefaultHighWaterMark } = options;
  // Infinity never holds writes back, for readers that take turns.
  if (highWaterMark !== Infinity) validateInteger(highWaterMark, 'options.highWaterMark', 0);
  const { signal } = options;
  validateAbortSignal(signal, 'options.signal');
  return { highWaterMark, signal };
}

/** Checks `{ signal }` of a consuming call; returns the signal. */
function readSignalOption(options) {
  if (options === undefined) return undefined;
  validateObject(options, 'options');
  validateAbortSignal(options.signal, 'options.signal');
  return options.signal;
}

/** The error an aborted operation fails with. */
function abortError(signal) {
  return new AbortError(undefined, { cause: signal.reason });
}

/**
 * Runs `onAbort` once when `signal` aborts; returns the function that stops
 * listening. A missing signal never aborts.
 */
function watchSignal(signal, onAbort) {
  if (signal === undefined) return noop;
  if (signal.aborted) {
    // Later, so the caller finishes setting up before it is torn down.
    PromisePrototypeThen(PromiseResolve(), onAbort);
    return noop;
  }
  const { addAbortListener } = require('internal/events/abort_listener');
  const handle = addAbortListener(signal, onAbort);
  return () => handle[SymbolDispose]();
}

/** One Buffer holding `chunks` in order; `total` is their byte count. */
function concatChunks(chunks, total) {
  if (chunks.length === 1) {
    const only = chunks[0];
    return Buffer.from(only.buffer, only.byteOffset, only.byteLength);
  }
  const out = Buffer.allocUnsafe(total);
  let offset = 0;
  for (let i = 0; i < chunks.length; i++) {
    TypedArrayPrototypeSet(out, chunks[i], offset);
    offset += chunks[i].byteLength;
  }
  return out;
}

module.exports = {
  abortError,
  concatChunks,
  createDeferred,
  kDefaultHighWaterMark,
  markHandled,
  noop,
  readQueueOptions,
  readSignalOption,
  watchSignal,
};
