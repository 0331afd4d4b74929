'use strict';

// from(): any source of bytes as an async iterable of Uint8Array chunks.
// Streams of this family come back as they are; everything else is read
// lazily, on the first next().

const {
  SymbolAsyncIterator,
  SymbolIterator,
} = primordials;

const {
  codes: { ERR_INVALID_ARG_TYPE, ERR_INVALID_STATE },
} = require('internal/errors');
const {
  isAsyncIterable,
  isChunkLike,
  isIterStream,
  isSyncIterable,
  kIterStream,
  toChunk,
} = require('internal/streams/iter/types');

const kSourceTypes = [
  'string', 'ArrayBuffer', 'ArrayBufferView', 'Blob', 'Iterable', 'AsyncIterable',
];

let isBlob;

// Reads another iterator and hands on each value as bytes. Empty chunks are
// skipped, so readers never see a chunk that carries nothing. return()
// reaches the inner iterator at once, also while a next() is pending, so
// cancelling a reader stops its source without waiting for more data.
class NormalisingIterator {
  #inner;
  #isAsync;
  #closed = false;

  constructor(inner, isAsync) {
    this.#inner = inner;
    this.#isAsync = isAsync;
  }

  async next() {
    while (!this.#closed) {
      const result = this.#isAsync ? await this.#inner.next() : this.#inner.next();
      if (this.#closed) break;
      if (result.done) {
        this.#closed = true;
        break;
      }
      let chunk;
      try {
        chunk = toChunk(result.value);
      } catch (error) {
        await this.return();
        throw error;
      }
      if (chunk.byteLength > 0) return { done: false, value: chunk };
    }
    return { done: true, value: undefined };
  }

  async return(value) {
    if (!this.#closed) {
      this.#closed = true;
      if (typeof this.#inner.return === 'function') await this.#inner.return();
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

// One of ours, read once, over `iterable`'s values.
function readOnce(iterable) {
  let taken = false;
  return {
    __proto__: null,
    [kIterStream]: true,
    [SymbolAsyncIterator]() {
      if (taken) throw new ERR_INVALID_STATE('the stream is already being read');
      taken = true;
      return normalisingIterator(iterable);
    },
  };
}

/** An iterator over `iterable`'s values as Uint8Array chunks. */
function normalisingIterator(iterable) {
  if (isAsyncIterable(iterable)) {
    return new NormalisingIterator(iterable[SymbolAsyncIterator](), true);
  }
  return new NormalisingIterator(iterable[SymbolIterator](), false);
}

/**
 * @param {string|ArrayBuffer|ArrayBufferView|Blob|Iterable|AsyncIterable} source
 * @returns {AsyncIterable<Uint8Array>}
 */
function from(source) {
  if (isIterStream(source)) return source;
  if (isChunkLike(source)) return readOnce([toChunk(source, 'source')]);
  isBlob ??= require('internal/blob').isBlob;
  if (isBlob(source)) return readOnce(source.stream());
  // Web ReadableStreams and the classic Readable are async iterables too.
  if (isAsyncIterable(source) || isSyncIterable(source)) {
    return readOnce(source);
  }
  throw new ERR_INVALID_ARG_TYPE('source', kSourceTypes, source);
}

module.exports = {
  from,
  normalisingIterator,
};
