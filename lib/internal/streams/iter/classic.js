'use strict';

// Adapters between the iterator streams and the classic stream classes
// (Readable, Writable, Duplex, Transform), both ways, keeping back-pressure:
// a classic Writable that is full holds the writer's promise back, and a
// classic Readable is only read as fast as its iterator is.

const {
  Promise,
  PromisePrototypeThen,
  PromiseResolve,
  SymbolAsyncIterator,
} = primordials;

const {
  AbortError,
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_STATE,
    ERR_STREAM_DESTROYED,
    ERR_STREAM_PREMATURE_CLOSE,
    ERR_STREAM_WRITE_AFTER_END,
  },
} = require('internal/errors');
const { validateOptionsBag } = require('internal/validators');
const {
  isDuplexNodeStream,
  isReadableNodeStream,
  isWritableNodeStream,
} = require('internal/streams/utils');
const { destroyCalled } = require('internal/streams/destroy');
const eos = require('internal/streams/end-of-stream');
const { from } = require('internal/streams/iter/from');
const { isIterWriter, toChunk } = require('internal/streams/iter/types');
const { iterableOf } = require('internal/streams/iter/transform');
const { markHandled } = require('internal/streams/iter/utils');

let Readable;
let Writable;

/** A classic Readable as an async iterable of Uint8Array chunks. */
function fromReadable(readable) {
  if (!isReadableNodeStream(readable)) {
    throw new ERR_INVALID_ARG_TYPE('readable', 'Readable', readable);
  }
  return from(readable);
}

/**
 * A classic Readable that reads `source` (anything from() takes); destroying
 * it cancels the source.
 * @param {{ highWaterMark?: number, signal?: AbortSignal }} [options]
 */
function toReadable(source, options) {
  validateOptionsBag(options, 'options');
  Readable ??= require('internal/streams/readable');
  return Readable.from(from(source), { ...options, objectMode: false });
}

// Settles once `stream` can take more: on 'drain', or when it closes or
// fails (the next write then reports why).
function drained(stream) {
  return new Promise((resolve) => {
    const done = () => {
      stream.removeListener('drain', done);
      stream.removeListener('close', done);
      stream.removeListener('error', done);
      resolve();
    };
    stream.on('drain', done);
    stream.on('close', done);
    stream.on('error', done);
  });
}

function closedError(stream) {
  return stream.errored ?? stream._writableState?.errored ?? new ERR_STREAM_DESTROYED('write');
}

// A writer of this family over a classic Writable.
class ClassicWriter {
  #stream;
  #ending = undefined;

  constructor(stream) {
    this.#stream = stream;
  }

  async write(chunk) {
    chunk = toChunk(chunk);
    const stream = this.#stream;
    if (stream.destroyed) throw closedError(stream);
    if (this.#ending !== undefined || stream.writableEnded) throw new ERR_STREAM_WRITE_AFTER_END();
    if (stream.write(chunk)) return;
    await drained(stream);
    if (stream.destroyed && !stream.writableFinished) throw closedError(stream);
  }

  /** Ends the Writable; settles when it finished or failed. */
  end() {
    if (this.#ending !== undefined) return this.#ending;
    const stream = this.#stream;
    this.#ending = new Promise((resolve, reject) => {
      eos(stream, { readable: false }, (error) => (error ? reject(error) : resolve()));
    });
    markHandled(this.#ending);
    stream.end();
    return this.#ending;
  }

  abort(reason) {
    this.#stream.destroy(reason === undefined ? new AbortError() : reason);
  }

  get desiredSize() {
    const stream = this.#stream;
    if (stream.destroyed || stream.writableEnded) return null;
    return stream.writableHighWaterMark - stream.writableLength;
  }
}

/** A writer of this family that writes into a classic Writable. */
function fromWritable(writable) {
  if (!isWritableNodeStream(writable)) {
    throw new ERR_INVALID_ARG_TYPE('writable', 'Writable', writable);
  }
  return new ClassicWriter(writable);
}

/**
 * A classic Writable that writes into `writer` (of this family), so classic
 * code can feed an iterator stream. Destroying it before it finished aborts
 * the writer: its readers must not take a cut-off stream as complete.
 * @param {{ highWaterMark?: number }} [options]
 */
function toWritable(writer, options) {
  if (!isIterWriter(writer)) throw new ERR_INVALID_ARG_TYPE('writer', 'Object', writer);
  validateOptionsBag(options, 'options');
  Writable ??= require('internal/streams/writable');
  let finished = false;
  return new Writable({
    ...options,
    objectMode: false,
    decodeStrings: true,
    write(chunk, encoding, callback) {
      PromisePrototypeThen(writer.write(chunk), () => callback(), callback);
    },
    final(callback) {
      PromisePrototypeThen(writer.end(), () => {
        finished = true;
        callback();
      }, callback);
    },
    destroy(error, callback) {
      if (!finished) writer.abort(error ?? new ERR_STREAM_PREMATURE_CLOSE());
      callback(error);
    },
  });
}

// Writes what `input` yields into `duplex` until it ends or stops taking.
async function feed(input, duplex, stopped) {
  try {
    for (;;) {
      const { done, value } = await input.next();
      if (stopped()) return;
      if (done) break;
      if (!duplex.write(value)) await drained(duplex);
      if (stopped()) return;
    }
    duplex.end();
  } catch (error) {
    duplex.destroy(error);
  }
}

// Reads what `duplex` gives while feed() writes the input into it. return()
// destroys the Duplex at once, also while a read waits: one that never ends
// its readable side (a socket, a child's stdio) must not outlive its reader.
class DuplexStepIterator {
  #input;
  #duplex;
  #output;
  #stopped = false;

  constructor(input, duplex) {
    this.#input = input;
    this.#duplex = duplex;
    this.#output = duplex.iterator({ __proto__: null, destroyOnReturn: true });
    markHandled(feed(input, duplex, () => this.#stopped || duplex.destroyed));
  }

  async next() {
    try {
      return await this.#output.next();
    } catch (error) {
      await this.return();
      throw error;
    }
  }

  async return(value) {
    if (!this.#stopped) {
      this.#stopped = true;
      if (!destroyCalled(this.#duplex)) this.#duplex.destroy();
      await this.#input.return?.();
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

/**
 * A pull() step that runs its input through a classic Duplex or Transform
 * (a cipher, a compressor, a child's stdio...). `transform` is the stream,
 * used once, or a function making a new one each time the step runs.
 */
function fromTransform(transform) {
  const isFactory = typeof transform === 'function';
  if (!isFactory && !isDuplexNodeStream(transform)) {
    throw new ERR_INVALID_ARG_TYPE('transform', ['Duplex', 'Function'], transform);
  }
  let used = false;
  return function classicTransform(source) {
    let duplex;
    if (isFactory) {
      duplex = transform();
      if (!isDuplexNodeStream(duplex)) {
        throw new ERR_INVALID_ARG_TYPE('transform()', 'Duplex', duplex);
      }
    } else {
      if (used) throw new ERR_INVALID_STATE('the transform stream was already used');
      duplex = transform;
    }
    used = true;
    return iterableOf(new DuplexStepIterator(source[SymbolAsyncIterator](), duplex));
  };
}

module.exports = {
  fromReadable,
  fromTransform,
  fromWritable,
  toReadable,
  toWritable,
};
