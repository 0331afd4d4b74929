'use strict';

// The iterator helpers of Readable: map, filter, flatMap, drop and take
// give new streams; forEach, toArray, some, every, find and reduce give
// promises. map and the helpers built on it run up to `concurrency` calls at
// once and keep their results in order.

const {
  ArrayPrototypePush,
  ArrayPrototypeShift,
  MathFloor,
  Number,
  NumberIsNaN,
  Promise,
  PromiseReject,
  PromiseResolve,
  PromisePrototypeThen,
  Symbol,
  FunctionPrototypeCall,
} = primordials;

const {
  AbortError,
  codes: { ERR_INVALID_ARG_VALUE, ERR_MISSING_ARGS, ERR_OUT_OF_RANGE },
} = require('internal/errors');
const {
  validateAbortSignal,
  validateFunction,
  validateInteger,
  validateObject,
} = require('internal/validators');
const { isWritable, isNodeStream } = require('internal/streams/utils');
const { addAbortSignalNoValidate } = require('internal/streams/add-abort-signal');
const { finished } = require('internal/streams/end-of-stream');

const kEmpty = Symbol('kEmpty');
const kEof = Symbol('kEof');

let AbortController;
let staticCompose;

function makeController(outerSignal) {
  AbortController ??= require('internal/abort_controller').AbortController;
  const ac = new AbortController();
  let unlisten = () => {};
  if (outerSignal) {
    if (outerSignal.aborted) {
      ac.abort(outerSignal.reason);
    } else {
      const onAbort = () => ac.abort(outerSignal.reason);
      outerSignal.addEventListener('abort', onAbort, { once: true });
      unlisten = () => outerSignal.removeEventListener('abort', onAbort);
    }
  }
  return { ac, unlisten };
}

function validateOptions(options) {
  if (options != null) validateObject(options, 'options');
  if (options?.signal != null) validateAbortSignal(options.signal, 'options.signal');
}

function abortErrorFor(signal) {
  return new AbortError(undefined, { cause: signal?.reason });
}

/**
 * Pipes this stream into `stream` and gives the composition as one Duplex.
 */
function compose(stream, options) {
  validateOptions(options);
  if (isNodeStream(stream) && !isWritable(stream)) {
    throw new ERR_INVALID_ARG_VALUE('stream', stream, 'must be writable');
  }
  staticCompose ??= require('internal/streams/compose');
  const composedStream = staticCompose(this, stream);
  if (options?.signal) addAbortSignalNoValidate(options.signal, composedStream);
  return composedStream;
}

/**
 * @param {(value, { signal }) => any} fn
 * @param {{ concurrency?: number, highWaterMark?: number, signal?: AbortSignal }} [options]
 */
function map(fn, options) {
  validateFunction(fn, 'fn');
  validateOptions(options);

  let concurrency = 1;
  if (options?.concurrency != null) concurrency = MathFloor(options.concurrency);
  let highWaterMark = concurrency - 1;
  if (options?.highWaterMark != null) highWaterMark = MathFloor(options.highWaterMark);
  validateInteger(concurrency, 'options.concurrency', 1);
  validateInteger(highWaterMark, 'options.highWaterMark', 0);
  // Results kept ready beyond those still running.
  highWaterMark += concurrency;

  return FunctionPrototypeCall(async function* mapGenerator() {
    const { ac, unlisten } = makeController(options?.signal);
    const signal = ac.signal;
    const stream = this;
    const queue = [];
    const signalOpt = { signal };

    let next;       // wakes the consumer when the queue gets an entry
    let resume;     // wakes the producer when there is room again
    let done = false;
    let running = 0;

    function onCatch() {
      done = true;
      afterItemProcessed();
    }

    function afterItemProcessed() {
      running -= 1;
      maybeResume();
    }

    function maybeResume() {
      if (resume && !done && running < concurrency && queue.length < highWaterMark) {
        resume();
        resume = null;
      }
    }

    async function pump() {
      try {
        for await (let val of stream) {
          if (done) return;
          if (signal.aborted) throw abortErrorFor(signal);
          try {
            val = fn(val, signalOpt);
            if (val === kEmpty) continue;
            val = PromiseResolve(val);
          } catch (err) {
            val = PromiseReject(err);
          }
          running += 1;
          PromisePrototypeThen(val, afterItemProcessed, onCatch);
          ArrayPrototypePush(queue, val);
          if (next) {
            next();
            next = null;
          }
          if (!done && (queue.length >= highWaterMark || running >= concurrency)) {
            await new Promise((resolve) => { resume = resolve; });
          }
        }
        ArrayPrototypePush(queue, kEof);
      } catch (err) {
        const val = PromiseReject(err);
        PromisePrototypeThen(val, afterItemProcessed, onCatch);
        ArrayPrototypePush(queue, val);
      } finally {
        done = true;
        if (next) {
          next();
          next = null;
        }
      }
    }

    pump();

    try {
      while (true) {
        while (queue.length > 0) {
          const val = await queue[0];
          if (val === kEof) return;
          if (signal.aborted) throw abortErrorFor(signal);
          if (val !== kEmpty) yield val;
          ArrayPrototypeShift(queue);
          maybeResume();
        }
        await new Promise((resolve) => { next = resolve; });
      }
    } finally {
      done = true;
      unlisten();
      ac.abort();
      if (resume) {
        resume();
        resume = null;
      }
    }
  }, this);
}

async function some(fn, options = undefined) {
  for await (const unused of FunctionPrototypeCall(filter, this, fn, options)) { // eslint-disable-line no-unused-vars
    return true;
  }
  return false;
}

async function every(fn, options = undefined) {
  validateFunction(fn, 'fn');
  // Stops at the first value that fails.
  return !(await FunctionPrototypeCall(some, this, async (...args) => !(await fn(...args)), options));
}

async function find(fn, options) {
  for await (const result of FunctionPrototypeCall(filter, this, fn, options)) {
    return result;
  }
  return undefined;
}

async function forEach(fn, options) {
  validateFunction(fn, 'fn');
  async function forEachFn(value, opts) {
    await fn(value, opts);
    return kEmpty;
  }
  // eslint-disable-next-line no-unused-vars
  for await (const unused of FunctionPrototypeCall(map, this, forEachFn, options));
}

function filter(fn, options) {
  validateFunction(fn, 'fn');
  async function filterFn(value, opts) {
    if (await fn(value, opts)) return value;
    return kEmpty;
  }
  return FunctionPrototypeCall(map, this, filterFn, options);
}

function reduceEmptyError() {
  const err = new ERR_MISSING_ARGS('reduce');
  err.message = 'Reduce of an empty stream requires an initial value';
  return err;
}

async function reduce(reducer, initialValue, options) {
  validateFunction(reducer, 'reducer');
  validateOptions(options);
  let hasInitialValue = arguments.length > 1;
  if (options?.signal?.aborted) {
    const err = abortErrorFor(options.signal);
    this.once('error', () => {});
    await finished(this.destroy(err));
    throw err;
  }
  const { ac, unlisten } = makeController(options?.signal);
  const signal = ac.signal;
  let gotAnyItemFromStream = false;
  try {
    for await (const value of this) {
      gotAnyItemFromStream = true;
      if (options?.signal?.aborted) throw abortErrorFor(options.signal);
      if (!hasInitialValue) {
        initialValue = value;
        hasInitialValue = true;
      } else {
        initialValue = await reducer(initialValue, value, { signal });
      }
    }
    if (!gotAnyItemFromStream && !hasInitialValue) throw reduceEmptyError();
  } finally {
    unlisten();
    ac.abort();
  }
  return initialValue;
}

async function toArray(options) {
  validateOptions(options);
  const result = [];
  for await (const val of this) {
    if (options?.signal?.aborted) throw abortErrorFor(options.signal);
    ArrayPrototypePush(result, val);
  }
  return result;
}

function flatMap(fn, options) {
  const values = FunctionPrototypeCall(map, this, fn, options);
  return FunctionPrototypeCall(async function* flatMap() {
    for await (const val of values) {
      yield* val;
    }
  }, this);
}

function toIntegerOrInfinity(num) {
  num = Number(num);
  if (NumberIsNaN(num)) return 0;
  if (num < 0) throw new ERR_OUT_OF_RANGE('number', '>= 0', num);
  return num;
}

function drop(number, options = undefined) {
  validateOptions(options);
  number = toIntegerOrInfinity(number);
  return FunctionPrototypeCall(async function* drop() {
    if (options?.signal?.aborted) throw abortErrorFor(options.signal);
    for await (const val of this) {
      if (options?.signal?.aborted) throw abortErrorFor(options.signal);
      if (number-- <= 0) yield val;
    }
  }, this);
}

function take(number, options = undefined) {
  validateOptions(options);
  number = toIntegerOrInfinity(number);
  return FunctionPrototypeCall(async function* take() {
    if (options?.signal?.aborted) throw abortErrorFor(options.signal);
    if (number <= 0) return;
    for await (const val of this) {
      if (options?.signal?.aborted) throw abortErrorFor(options.signal);
      if (number-- > 0) yield val;
      // Stop pulling as soon as enough were taken.
      if (number <= 0) return;
    }
  }, this);
}

module.exports.streamReturningOperators = {
  drop,
  filter,
  flatMap,
  map,
  take,
  compose,
};

module.exports.promiseReturningOperators = {
  every,
  forEach,
  reduce,
  toArray,
  some,
  find,
};
