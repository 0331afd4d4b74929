'use strict';

// pull(): a lazy chain from a source through steps. Nothing is read until
// the result is; each step reads its upstream only when asked for more, so
// the reader's pace is the whole chain's pace and nothing piles up between
// steps.

const {
  ArrayPrototypePop,
  PromisePrototypeThen,
  PromiseReject,
  PromiseResolve,
  SafeSet,
  SymbolAsyncIterator,
} = primordials;

const {
  codes: { ERR_INVALID_STATE },
} = require('internal/errors');
const { from } = require('internal/streams/iter/from');
const { kIterStream } = require('internal/streams/iter/types');
const { applyStages, validateStage } = require('internal/streams/iter/transform');
const {
  abortError,
  createDeferred,
  markHandled,
  noop,
  readSignalOption,
  watchSignal,
} = require('internal/streams/iter/utils');

// Forwards to the chain's last iterator. Cancelling (return(), throw() or
// the signal) also closes the source's iterator directly, so a source that
// is waiting for data learns at once that nobody reads any more.
class ChainIterator {
  #outer;
  #source;
  #signal;
  #unwatch = noop;
  #pending = new SafeSet();
  #error = undefined;
  #closed = false;

  constructor(source, outer, signal) {
    this.#source = source;
    this.#outer = outer;
    this.#signal = signal;
    if (signal !== undefined) this.#unwatch = watchSignal(signal, () => this.#abort());
  }

  next() {
    if (this.#error !== undefined) {
      const error = this.#error;
      this.#error = undefined;
      return PromiseReject(error);
    }
    if (this.#closed) return PromiseResolve({ done: true, value: undefined });
    if (this.#signal === undefined) return this.#finishOnEnd(this.#outer.next());
    // With a signal, an abort fails the waiting read without waiting for it.
    const deferred = createDeferred();
    this.#pending.add(deferred);
    PromisePrototypeThen(this.#finishOnEnd(this.#outer.next()), (result) => {
      this.#pending.delete(deferred);
      deferred.resolve(result);
    }, (error) => {
      this.#pending.delete(deferred);
      deferred.reject(error);
    });
    return deferred.promise;
  }

  #finishOnEnd(promise) {
    return PromisePrototypeThen(promise, (result) => {
      if (result.done) this.#finish();
      return result;
    }, (error) => {
      this.#finish();
      throw error;
    });
  }

  #finish() {
    this.#closed = true;
    this.#unwatch();
  }

  async #close() {
    if (this.#closed) return;
    this.#finish();
    const closing = [
      PromiseResolve(this.#outer.return?.()),
      PromiseResolve(this.#source.return?.()),
    ];
    for (let i = 0; i < closing.length; i++) markHandled(closing[i]);
    for (let i = 0; i < closing.length; i++) await closing[i];
  }

  #abort() {
    if (this.#closed) return;
    const error = abortError(this.#signal);
    if (this.#pending.size === 0) {
      this.#error = error;
    } else {
      for (const deferred of this.#pending) deferred.reject(error);
      this.#pending.clear();
    }
    markHandled(this.#close());
  }

  async return(value) {
    await this.#close();
    return { done: true, value };
  }

  async throw(error) {
    await this.#close();
    throw error;
  }

  [SymbolAsyncIterator]() {
    return this;
  }
}

// A last argument that is an object without transform is the options.
function isOptions(value) {
  return value !== null && typeof value === 'object' && !('transform' in value);
}

/**
 * @param {*} source anything from() takes
 * @param {...(Function|object)} stages steps, optionally followed by
 *   `{ signal }`
 * @returns {AsyncIterable<Uint8Array>} read once
 */
function pull(source, ...stages) {
  let signal;
  if (stages.length > 0 && isOptions(stages[stages.length - 1])) {
    signal = readSignalOption(ArrayPrototypePop(stages));
  }
  for (let i = 0; i < stages.length; i++) validateStage(stages[i], `stages[${i}]`);
  const input = from(source);
  let taken = false;
  return {
    __proto__: null,
    [kIterStream]: true,
    [SymbolAsyncIterator]() {
      if (taken) throw new ERR_INVALID_STATE('the stream is already being read');
      taken = true;
      const sourceIterator = input[SymbolAsyncIterator]();
      let outer;
      try {
        outer = applyStages(sourceIterator, stages, signal);
      } catch (error) {
        markHandled(PromiseResolve(sourceIterator.return?.()));
        throw error;
      }
      return new ChainIterator(sourceIterator, outer, signal);
    },
  };
}

module.exports = {
  pull,
};
