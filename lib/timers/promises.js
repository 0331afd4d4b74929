'use strict';

// Promise forms of the timers: a promise per timeout or immediate, an
// async iterator per interval, each cancellable through an AbortSignal.

const {
  Promise,
  PromisePrototypeFinally,
  PromiseReject,
  Symbol,
} = primordials;

const timers = require('timers');
const {
  AbortError,
  codes: { ERR_ILLEGAL_CONSTRUCTOR },
} = require('internal/errors');
const { kEmptyObject } = require('internal/util');
const {
  validateAbortSignal,
  validateBoolean,
  validateNumber,
  validateObject,
} = require('internal/validators');

function validateOptions(options) {
  validateObject(options, 'options');
  const { signal, ref = true } = options;
  if (signal !== undefined) validateAbortSignal(signal, 'options.signal');
  validateBoolean(ref, 'options.ref');
  return { signal, ref };
}

function abortError(signal) {
  return new AbortError(undefined, { cause: signal.reason });
}

// Starts `start(resolve)`; the handle it returns is cleared with `clear`
// when the signal aborts first.
function cancellable(signal, start, clear) {
  if (signal?.aborted) return PromiseReject(abortError(signal));
  let onAbort;
  const promise = new Promise((resolve, reject) => {
    const handle = start(resolve);
    if (signal !== undefined) {
      onAbort = () => {
        clear(handle);
        reject(abortError(signal));
      };
      signal.addEventListener('abort', onAbort, { once: true });
    }
  });
  if (onAbort === undefined) return promise;
  return PromisePrototypeFinally(promise, () => signal.removeEventListener('abort', onAbort));
}

/** A promise for `value` after `after` milliseconds. */
function setTimeout(after, value, options = kEmptyObject) {
  let signal, ref;
  try {
    if (after !== undefined) validateNumber(after, 'delay');
    ({ signal, ref } = validateOptions(options));
  } catch (err) {
    return PromiseReject(err);
  }
  return cancellable(signal, (resolve) => {
    const timeout = timers.setTimeout(resolve, after, value);
    if (!ref) timeout.unref();
    return timeout;
  }, timers.clearTimeout);
}

/** A promise for `value` once the current loop turn's I/O has run. */
function setImmediate(value, options = kEmptyObject) {
  let signal, ref;
  try {
    ({ signal, ref } = validateOptions(options));
  } catch (err) {
    return PromiseReject(err);
  }
  return cancellable(signal, (resolve) => {
    const immediate = timers.setImmediate(resolve, value);
    if (!ref) immediate.unref();
    return immediate;
  }, timers.clearImmediate);
}

/**
 * Yields `value` every `after` milliseconds; ticks that pass while the
 * consumer is busy are yielded when it asks again, none is lost.
 */
async function* setInterval(after, value, options = kEmptyObject) {
  if (after !== undefined) validateNumber(after, 'delay');
  const { signal, ref } = validateOptions(options);
  if (signal?.aborted) throw abortError(signal);

  let onAbort;
  let interval;
  try {
    let pending = 0;
    let wake;
    interval = timers.setInterval(() => {
      pending++;
      if (wake !== undefined) {
        wake();
        wake = undefined;
      }
    }, after);
    if (!ref) interval.unref();
    if (signal !== undefined) {
      onAbort = () => {
        timers.clearInterval(interval);
        if (wake !== undefined) {
          wake(PromiseReject(abortError(signal)));
          wake = undefined;
        }
      };
      signal.addEventListener('abort', onAbort, { once: true });
    }
    while (!signal?.aborted) {
      if (pending === 0) {
        await new Promise((resolve) => { wake = resolve; });
      }
      for (; pending > 0; pending--) {
        yield value;
      }
    }
    throw abortError(signal);
  } finally {
    timers.clearInterval(interval);
    if (onAbort !== undefined) signal.removeEventListener('abort', onAbort);
  }
}

const kScheduler = Symbol('kScheduler');

class Scheduler {
  constructor(key) {
    if (key !== kScheduler) throw new ERR_ILLEGAL_CONSTRUCTOR();
  }

  /** Gives way to other work until the next loop turn. */
  yield() {
    return setImmediate();
  }

  /** Waits `delay` milliseconds. */
  wait(delay, options) {
    return setTimeout(delay, undefined, options);
  }
}

module.exports = {
  setTimeout,
  setImmediate,
  setInterval,
  scheduler: new Scheduler(kScheduler),
};
