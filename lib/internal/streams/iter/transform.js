'use strict';

// The steps of a pull() chain. A step is either
// - a function taking the upstream async iterable (and `{ signal }`) and
//   returning an iterable of chunks, such as an async generator function; or
// - an object with transform(chunk) and optionally flush(), each returning
//   (or resolving to) nothing, a chunk, or an iterable of chunks.

const {
  ArrayPrototypeSlice,
  PromisePrototypeThen,
  PromiseResolve,
  SymbolAsyncIterator,
} = primordials;

const {
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_RETURN_VALUE,
  },
} = require('internal/errors');
const { RingBuffer } = require('internal/streams/iter/ringbuffer');
const {
  isAsyncIterable,
  isChunkLike,
  isSyncIterable,
  kIterStream,
  toChunk,
} = require('internal/streams/iter/types');
const { normalisingIterator } = require('internal/streams/iter/from');
const { isPromise } = require('internal/util/types');

const kOutputs = 'nothing, a chunk or an iterable of chunks';

/** Throws unless `stage` can be a step; `name` says where it was given. */
function validateStage(stage, name) {
  if (typeof stage === 'function') return;
  if (stage !== null && typeof stage === 'object' && typeof stage.transform === 'function') return;
  throw new ERR_INVALID_ARG_TYPE(name, ['Function', 'Object'], stage);
}

function iterableOf(iterator) {
  return {
    __proto__: null,
    [kIterStream]: true,
    [SymbolAsyncIterator]() {
      return iterator;
    },
  };
}

// Runs an object step: one transform() call per upstream chunk, flush() at
// the end. Calls are served one at a time in order.
class StageIterator {
  #upstream;
  #stage;
  #outputs = new RingBuffer();
  #upstreamDone = false;
  #closed = false;
  // The last call taken and how many have not settled yet.
  #tail = undefined;
  #queued = 0;

  constructor(upstream, stage) {
    this.#upstream = upstream;
    this.#stage = stage;
  }

  // Calls are served one at a time, in order; a call with nothing before
  // it starts at once, since every wait costs the chunk a turn of the queue.
  next() {
    if (this.#queued === 0 && this.#outputs.length > 0) {
      return PromiseResolve({ done: false, value: this.#outputs.shift() });
    }
    this.#queued++;
    let promise;
    if (this.#queued === 1) {
      promise = this.#step();
    } else {
      const step = () => this.#step();
      promise = PromisePrototypeThen(this.#tail, step, step);
    }
    this.#tail = promise;
    const settled = () => { this.#queued--; };
    PromisePrototypeThen(promise, settled, settled);
    return promise;
  }

  async #step() {
    for (;;) {
      if (this.#outputs.length > 0) return { done: false, value: this.#outputs.shift() };
      if (this.#closed) return { done: true, value: undefined };
      try {
        if (this.#upstreamDone) {
          this.#closed = true;
          if (typeof this.#stage.flush === 'function') {
            await this.#collect(this.#stage.flush(), 'flush');
          }
          continue;
        }
        const result = await this.#upstream.next();
        if (this.#closed) continue;
        if (result.done) {
          this.#upstreamDone = true;
          continue;
        }
        const collecting = this.#collect(this.#stage.transform(result.value), 'transform');
        if (collecting !== undefined) await collecting;
      } catch (error) {
        // The step failed: stop its source too, then report.
        this.#outputs.clear();
        if (!this.#closed) {
          this.#closed = true;
          if (!this.#upstreamDone) await this.#upstream.return?.();
        }
        throw error;
      }
    }
  }

  // Takes what transform() or flush() gave. Returns a promise only when it
  // has to wait, since every await costs the chunk a turn of the queue.
  #collect(result, name) {
    if (isPromise(result)) {
      return PromisePrototypeThen(result, (value) => this.#collect(value, name));
    }
    if (result === undefined || result === null) return undefined;
    if (isChunkLike(result)) {
      this.#push(toChunk(result));
    } else if (isAsyncIterable(result)) {
      return this.#collectAsync(result);
    } else if (isSyncIterable(result)) {
      for (const value of result) this.#push(toChunk(value));
    } else {
      throw new ERR_INVALID_RETURN_VALUE(kOutputs, name, result);
    }
    return undefined;
  }

  async #collectAsync(iterable) {
    for await (const value of iterable) this.#push(toChunk(value));
  }

  #push(chunk) {
    if (chunk.byteLength > 0) this.#outputs.push(chunk);
  }

  // Takes effect at once, also while a next() waits upstream.
  async return(value) {
    this.#outputs.clear();
    if (!this.#closed) {
      this.#closed = true;
      if (!this.#upstreamDone) await this.#upstream.return?.();
    }
    return { done: true, value };
  }

  async throw(error) {
    await this.return();
    throw error;
  }

  [SymbolAsyncIterator]() {
    return this;
  }
}

/** The iterator of `stage` applied to the iterator `upstream`. */
function applyStage(upstream, stage, signal) {
  if (typeof stage !== 'function') return new StageIterator(upstream, stage);
  const result = stage(iterableOf(upstream), { __proto__: null, signal });
  if (result === null || typeof result !== 'object' ||
      (!isAsyncIterable(result) && !isSyncIterable(result)) || isChunkLike(result)) {
    throw new ERR_INVALID_RETURN_VALUE('an iterable', stage.name || 'stage', result);
  }
  return normalisingIterator(result);
}

/** The iterator of `stages` applied in order to the iterator `upstream`. */
function applyStages(upstream, stages, signal) {
  let iterator = upstream;
  for (let i = 0; i < stages.length; i++) iterator = applyStage(iterator, stages[i], signal);
  return iterator;
}

/**
 * Several steps as one, to keep a reusable chain under one name.
 * @returns {(source: AsyncIterable<Uint8Array>, options?: object) => AsyncIterable<Uint8Array>}
 */
function compose(...stages) {
  for (let i = 0; i < stages.length; i++) validateStage(stages[i], `stages[${i}]`);
  stages = ArrayPrototypeSlice(stages);
  return function composed(source, options) {
    return iterableOf(applyStages(source[SymbolAsyncIterator](), stages, options?.signal));
  };
}

module.exports = {
  applyStages,
  compose,
  iterableOf,
  validateStage,
};
