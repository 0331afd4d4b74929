'use strict';

// Unhandled promise rejections. The engine reports each rejection without
// a handler, and each handler added after such a rejection, to
// promiseRejectHandler; rejections still unhandled when the tick queue has
// drained are dealt with by processPromiseRejections according to
// --unhandled-rejections:
//   throw (default): emit 'unhandledRejection'; when nobody listens, raise
//     the reason as an uncaught exception;
//   strict: raise as an uncaught exception, then emit 'unhandledRejection'
//     if the exception was handled;
//   warn: always warn, then emit 'unhandledRejection';
//   warn-with-error-code: emit; when nobody listens, warn and set exit
//     code 1;
//   none: emit 'unhandledRejection' and nothing else.
// A handler added later emits 'rejectionHandled' (and a warning in the
// warning modes).

const {
  ArrayPrototypePush,
  ArrayPrototypeShift,
  Error,
  ObjectPrototypeHasOwnProperty,
  SafeWeakMap,
} = primordials;

const {
  tickInfo,
  promiseRejectEvents: {
    kPromiseRejectWithNoHandler,
    kPromiseHandlerAddedAfterReject,
  },
  setPromiseRejectCallback,
} = internalBinding('task_queue');

// Loaded with the first rejection to deal with: most programs never have
// one, and start-up stays lean.
let noSideEffectsToString;
let triggerUncaughtException;
let pushAsyncContext;
let popAsyncContext;
let kAsyncIdSymbol;
let kTriggerAsyncIdSymbol;
let isErrorStackTraceLimitWritable;
let isNativeError;
function lazyDependencies() {
  if (pushAsyncContext !== undefined) return;
  ({ noSideEffectsToString, triggerUncaughtException } =
    internalBinding('errors'));
  const asyncHooks = require('internal/async_hooks');
  pushAsyncContext = asyncHooks.pushAsyncContext;
  popAsyncContext = asyncHooks.popAsyncContext;
  kAsyncIdSymbol = asyncHooks.symbols.async_id_symbol;
  kTriggerAsyncIdSymbol = asyncHooks.symbols.trigger_async_id_symbol;
  ({ isErrorStackTraceLimitWritable } = require('internal/errors'));
  ({ isNativeError } = require('internal/util/types'));
}

// True while some rejection waits for the end of the tick queue.
const kHasRejectionToWarn = 1;

// Rejections whose handling is still open: promise -> record.
const maybeUnhandledPromises = new SafeWeakMap();
// The same promises in the order they were rejected.
const pendingUnhandledRejections = [];
// Promises handled after a warning was given: promise -> uid.
const asyncHandledRejections = [];

let lastPromiseId = 0;

const kUnhandledRejectionsModeStrict = 0;
const kUnhandledRejectionsModeWarn = 1;
const kUnhandledRejectionsModeNone = 2;
const kUnhandledRejectionsModeWarnWithErrorCode = 3;
const kUnhandledRejectionsModeThrow = 4;

let unhandledRejectionsMode;

function setHasRejectionToWarn(value) {
  tickInfo[kHasRejectionToWarn] = value ? 1 : 0;
}

function hasRejectionToWarn() {
  return tickInfo[kHasRejectionToWarn] === 1;
}

// The engine keeps `stack` as an accessor on Error.prototype, so an error
// it made has no own `stack` until it is read: native errors count too.
function isErrorLike(o) {
  return typeof o === 'object' &&
         o !== null &&
         (ObjectPrototypeHasOwnProperty(o, 'stack') || isNativeError(o));
}

function getUnhandledRejectionsMode() {
  const { getOptionValue } = require('internal/options');
  switch (getOptionValue('--unhandled-rejections')) {
    case 'none':
      return kUnhandledRejectionsModeNone;
    case 'warn':
      return kUnhandledRejectionsModeWarn;
    case 'strict':
      return kUnhandledRejectionsModeStrict;
    case 'throw':
      return kUnhandledRejectionsModeThrow;
    case 'warn-with-error-code':
      return kUnhandledRejectionsModeWarnWithErrorCode;
    default:
      return kUnhandledRejectionsModeThrow;
  }
}

function promiseRejectHandler(type, promise, reason) {
  if (unhandledRejectionsMode === undefined) {
    unhandledRejectionsMode = getUnhandledRejectionsMode();
  }
  switch (type) {
    case kPromiseRejectWithNoHandler:
      unhandledRejection(promise, reason);
      break;
    case kPromiseHandlerAddedAfterReject:
      handledRejection(promise);
      break;
  }
}

function unhandledRejection(promise, reason) {
  const emit = (reason, promise, promiseInfo) => {
    if (promiseInfo.domain) {
      return promiseInfo.domain.emit('error', reason);
    }
    return process.emit('unhandledRejection', reason, promise);
  };

  maybeUnhandledPromises.set(promise, {
    reason,
    uid: ++lastPromiseId,
    warned: false,
    domain: process.domain,
    emit,
  });
  ArrayPrototypePush(pendingUnhandledRejections, promise);
  setHasRejectionToWarn(true);
}

function handledRejection(promise) {
  const promiseInfo = maybeUnhandledPromises.get(promise);
  if (promiseInfo !== undefined) {
    maybeUnhandledPromises.delete(promise);
    if (promiseInfo.warned) {
      const { uid } = promiseInfo;
      // Warned earlier: tell once the tick queue drains.
      const warning = new Error('Promise rejection was handled ' +
                                `asynchronously (rejection id: ${uid})`);
      warning.name = 'PromiseRejectionHandledWarning';
      warning.id = uid;
      ArrayPrototypePush(asyncHandledRejections, { promise, warning });
      setHasRejectionToWarn(true);
      return;
    }
  }
  if (maybeUnhandledPromises.size === 0 && asyncHandledRejections.length === 0)
    setHasRejectionToWarn(false);
}

const unhandledRejectionErrName = 'UnhandledPromiseRejectionWarning';
function emitUnhandledRejectionWarning(uid, reason) {
  const warning = getErrorWithoutStack(
    unhandledRejectionErrName,
    'Unhandled promise rejection. This error originated either by ' +
      'throwing inside of an async function without a catch block, ' +
      'or by rejecting a promise which was not handled with .catch(). ' +
      'To terminate the process on unhandled promise ' +
      'rejection, use the CLI flag `--unhandled-rejections=strict` (see ' +
      'the documentation on command-line options). ' +
      `(rejection id: ${uid})`,
  );
  try {
    if (isErrorLike(reason)) {
      warning.stack = reason.stack;
      process.emitWarning(reason.stack, unhandledRejectionErrName);
    } else {
      process.emitWarning(
        noSideEffectsToString(reason), unhandledRejectionErrName);
    }
  } catch {
    try {
      process.emitWarning(
        noSideEffectsToString(reason), unhandledRejectionErrName);
    } catch {
      // Ignore.
    }
  }

  process.emitWarning(warning);
}

// The reason as a thrown value: an error-like reason itself, else a coded
// error naming it.
function generateUnhandledRejectionError(reason) {
  const message = 'This error originated either by ' +
    'throwing inside of an async function without a catch block, ' +
    'or by rejecting a promise which was not handled with .catch().' +
    ' The promise rejected with the reason ' +
    `"${noSideEffectsToString(reason)}".`;

  const err = getErrorWithoutStack('UnhandledPromiseRejection', message);
  err.code = 'ERR_UNHANDLED_REJECTION';

  return err;
}

/**
 * Deals with the rejections still unhandled once the tick queue drained.
 * Returns true when something it did may have queued more ticks.
 */
function processPromiseRejections() {
  if (asyncHandledRejections.length === 0 &&
      pendingUnhandledRejections.length === 0) {
    return false;
  }
  lazyDependencies();
  let maybeScheduledTicksOrMicrotasks = asyncHandledRejections.length > 0;

  while (asyncHandledRejections.length > 0) {
    const { promise, warning } = ArrayPrototypeShift(asyncHandledRejections);
    if (!process.emit('rejectionHandled', promise)) {
      process.emitWarning(warning);
    }
  }

  let len = pendingUnhandledRejections.length;
  while (len--) {
    const promise = ArrayPrototypeShift(pendingUnhandledRejections);
    const promiseInfo = maybeUnhandledPromises.get(promise);
    if (promiseInfo === undefined) {
      continue;
    }
    promiseInfo.warned = true;
    const { reason, uid, emit } = promiseInfo;

    let needPop = true;
    const {
      [kAsyncIdSymbol]: promiseAsyncId,
      [kTriggerAsyncIdSymbol]: promiseTriggerAsyncId,
    } = promise;
    // Handlers run in the promise's async context when it has one.
    if (typeof promiseAsyncId !== 'undefined') {
      pushAsyncContext(
        promiseAsyncId,
        promiseTriggerAsyncId,
        promise,
      );
    } else {
      needPop = false;
    }

    try {
      switch (unhandledRejectionsMode) {
        case kUnhandledRejectionsModeStrict: {
          const err = isErrorLike(reason) ?
            reason : generateUnhandledRejectionError(reason);
          // The uncaught-exception road clears the async stack.
          triggerUncaughtException(err, true /* fromPromise */);
          if (typeof promiseAsyncId !== 'undefined') {
            pushAsyncContext(
              promise[kAsyncIdSymbol],
              promise[kTriggerAsyncIdSymbol],
              promise,
            );
          }
          const handled = emit(reason, promise, promiseInfo);
          if (!handled) emitUnhandledRejectionWarning(uid, reason);
          break;
        }
        case kUnhandledRejectionsModeWarn: {
          emit(reason, promise, promiseInfo);
          emitUnhandledRejectionWarning(uid, reason);
          break;
        }
        case kUnhandledRejectionsModeNone: {
          emit(reason, promise, promiseInfo);
          break;
        }
        case kUnhandledRejectionsModeWarnWithErrorCode: {
          const handled = emit(reason, promise, promiseInfo);
          if (!handled) {
            emitUnhandledRejectionWarning(uid, reason);
            process.exitCode = 1;
          }
          break;
        }
        case kUnhandledRejectionsModeThrow: {
          const handled = emit(reason, promise, promiseInfo);
          if (!handled) {
            const err = isErrorLike(reason) ?
              reason : generateUnhandledRejectionError(reason);
            // The uncaught-exception road clears the async stack.
            triggerUncaughtException(err, true /* fromPromise */);
            needPop = false;
          }
          break;
        }
      }
    } finally {
      if (needPop) {
        if (typeof promiseAsyncId !== 'undefined') {
          popAsyncContext(promiseAsyncId);
        }
      }
    }
    maybeScheduledTicksOrMicrotasks = true;
  }
  return maybeScheduledTicksOrMicrotasks ||
         pendingUnhandledRejections.length !== 0;
}

function getErrorWithoutStack(name, message) {
  // No stack: it would only show this module.
  const tmp = Error.stackTraceLimit;
  if (isErrorStackTraceLimitWritable()) Error.stackTraceLimit = 0;
  const err = new Error(message);
  err.name = name;
  // The engine formats the stack (named as above) when it is first read,
  // under the limit of that moment: read it while the limit is still 0.
  err.stack; // eslint-disable-line no-unused-expressions
  if (isErrorStackTraceLimitWritable()) Error.stackTraceLimit = tmp;
  return err;
}

/** Installs the handler the engine reports rejections to. */
function listenForRejections() {
  setPromiseRejectCallback(promiseRejectHandler);
}

module.exports = {
  hasRejectionToWarn,
  setHasRejectionToWarn,
  listenForRejections,
  processPromiseRejections,
};
