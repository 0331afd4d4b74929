'use strict';

// Helpers shared by the web stream classes: the size-tracking queue,
// strategy parsing and promise plumbing.

const {
  ArrayPrototypePush,
  ArrayPrototypeShift,
  FunctionPrototypeCall,
  MathMax,
  NumberIsNaN,
  Promise,
  PromisePrototypeThen,
  PromiseReject,
  PromiseResolve,
  Symbol,
} = primordials;

const {
  codes: { ERR_INVALID_ARG_VALUE, ERR_INVALID_ARG_TYPE },
} = require('internal/errors');

const kState = Symbol('kState');
const kType = Symbol('kType');

let DOMExceptionCtor;
function lazyDOMException(message, name) {
  DOMExceptionCtor ??= internalBinding('messaging').DOMException;
  return new DOMExceptionCtor(message, name);
}

/** A promise with its resolve and reject functions. */
function createDeferredPromise() {
  const deferred = { promise: undefined, resolve: undefined, reject: undefined, settled: false };
  deferred.promise = new Promise((res, rej) => {
    deferred.resolve = (value) => {
      deferred.settled = true;
      res(value);
    };
    deferred.reject = (reason) => {
      deferred.settled = true;
      rej(reason);
    };
  });
  return deferred;
}

// Marks a promise as handled so a rejection nobody awaits is not reported.
function setPromiseHandled(promise) {
  PromisePrototypeThen(promise, () => {}, () => {});
}

// Calls an underlying-source method as a promise: a throw becomes a
// rejection, a missing method a resolved promise.
function invokePromise(fn, thisArg, ...args) {
  if (fn === undefined) return PromiseResolve();
  try {
    return PromiseResolve(FunctionPrototypeCall(fn, thisArg, ...args));
  } catch (err) {
    return PromiseReject(err);
  }
}

function extractHighWaterMark(strategy, defaultHWM) {
  const value = strategy?.highWaterMark;
  if (value === undefined) return defaultHWM;
  const hwm = +value;
  if (NumberIsNaN(hwm) || hwm < 0) {
    throw new ERR_INVALID_ARG_VALUE.RangeError('strategy.highWaterMark', value);
  }
  return hwm;
}

function extractSizeAlgorithm(strategy) {
  const size = strategy?.size;
  if (size === undefined) return () => 1;
  if (typeof size !== 'function') throw new ERR_INVALID_ARG_TYPE('strategy.size', 'Function', size);
  return (chunk) => size(chunk);
}

// The queue of (value, size) pairs with its running total.
function resetQueue(container) {
  container.queue = [];
  container.queueTotalSize = 0;
}

function enqueueValueWithSize(container, value, size) {
  size = +size;
  if (typeof size !== 'number' || NumberIsNaN(size) || size < 0 || size === Infinity) {
    throw new ERR_INVALID_ARG_VALUE.RangeError('size', size);
  }
  ArrayPrototypePush(container.queue, { value, size });
  container.queueTotalSize += size;
}

function dequeueValue(container) {
  const { value, size } = ArrayPrototypeShift(container.queue);
  container.queueTotalSize = MathMax(0, container.queueTotalSize - size);
  return value;
}

function peekQueueValue(container) {
  return container.queue[0].value;
}

module.exports = {
  createDeferredPromise,
  dequeueValue,
  enqueueValueWithSize,
  extractHighWaterMark,
  extractSizeAlgorithm,
  invokePromise,
  kState,
  kType,
  lazyDOMException,
  peekQueueValue,
  resetQueue,
  setPromiseHandled,
};
