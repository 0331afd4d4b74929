'use strict';

// Adapters between the stream classes of the stream module and the web
// streams, in both directions, with back-pressure and errors carried over.

const {
  PromisePrototypeThen,
  PromiseResolve,
  SafePromisePrototypeFinally,
  TypedArrayPrototypeGetByteLength,
  Uint8Array,
} = primordials;

const {
  AbortError,
  codes: { ERR_INVALID_ARG_TYPE, ERR_INVALID_STATE, ERR_STREAM_PREMATURE_CLOSE },
} = require('internal/errors');
const { validateBoolean, validateObject } = require('internal/validators');
const { Buffer } = require('buffer');
const {
  isDestroyed,
  isReadable,
  isReadableNodeStream,
  isWritable,
  isWritableEnded,
  isWritableNodeStream,
} = require('internal/streams/utils');
const { isUint8Array } = require('internal/util/types');
const { destroyer } = require('internal/streams/destroy');
const eos = require('internal/streams/end-of-stream');
const {
  ReadableStream,
  isReadableStream,
} = require('internal/webstreams/readablestream');
const { WritableStream, isWritableStream } = require('internal/webstreams/writablestream');
const { CountQueuingStrategy } = require('internal/webstreams/queuingstrategies');
const { createDeferredPromise } = require('internal/webstreams/util');

const kReadableSide = { readable: true, writable: false };
const kWritableSide = { readable: false, writable: true };

let Readable;
let Writable;
let duplexify;

function nop() {}

function rethrowLater(error) {
  process.nextTick(() => { throw error; });
}

function asAbort(error) {
  if (error?.code === 'ERR_STREAM_PREMATURE_CLOSE') {
    return new AbortError(undefined, { cause: error });
  }
  return error;
}

/**
 * A web ReadableStream over a Readable.
 * @param {Readable} streamReadable
 * @param {{ strategy?: object }} [options]
 */
function newReadableStreamFromStreamReadable(streamReadable, options = {}) {
  if (!isReadableNodeStream(streamReadable)) {
    throw new ERR_INVALID_ARG_TYPE('streamReadable', 'stream.Readable', streamReadable);
  }
  validateObject(options, 'options');
  if (isDestroyed(streamReadable) || !isReadable(streamReadable)) {
    const readable = new ReadableStream();
    readable.cancel();
    return readable;
  }

  const objectMode = streamReadable.readableObjectMode;
  const highWaterMark = streamReadable.readableHighWaterMark;
  const strategy = options.strategy ?? (objectMode ?
    new CountQueuingStrategy({ highWaterMark }) :
    { highWaterMark, size(chunk) { return chunk.byteLength ?? chunk.length; } });

  let controller;

  function onData(chunk) {
    // Byte chunks leave as plain Uint8Arrays, as web consumers expect.
    if (!objectMode && Buffer.isBuffer(chunk)) {
      chunk = new Uint8Array(chunk.buffer, chunk.byteOffset, chunk.byteLength);
    }
    try {
      controller.enqueue(chunk);
    } catch (error) {
      // A strategy's size() that throws has errored the web stream; the
      // source ends with it rather than throwing out of its 'data' event.
      destroyer(streamReadable, error);
      return;
    }
    if (controller.desiredSize <= 0) streamReadable.pause();
  }

  // Only the readable side: a Duplex's readable side ends on its own, while
  // its writable side may still be open.
  const cleanup = eos(streamReadable, kReadableSide, (error) => {
    error = asAbort(error);
    cleanup();
    // Later errors of the source have nowhere to go now, unless it is a
    // Duplex whose writable side still runs.
    if (!isWritable(streamReadable)) streamReadable.on('error', nop);
    streamReadable.removeListener('data', onData);
    if (error) {
      controller.error(error);
      return;
    }
    controller.close();
  });

  streamReadable.on('data', onData);

  return new ReadableStream({
    start(c) { controller = c; },
    pull() { streamReadable.resume(); },
    cancel(reason) { destroyer(streamReadable, reason); },
  }, strategy);
}

/**
 * A Readable over a web ReadableStream.
 * @param {ReadableStream} readableStream
 * @param {{ highWaterMark?: number, encoding?: string, objectMode?: boolean,
 *   signal?: AbortSignal }} [options]
 */
function newStreamReadableFromReadableStream(readableStream, options = {}) {
  if (!isReadableStream(readableStream)) {
    throw new ERR_INVALID_ARG_TYPE('readableStream', 'ReadableStream', readableStream);
  }
  validateObject(options, 'options');
  const { highWaterMark, encoding, objectMode = false, signal } = options;
  if (encoding !== undefined && !Buffer.isEncoding(encoding)) {
    throw new ERR_INVALID_ARG_TYPE('options.encoding', 'string', encoding);
  }
  validateBoolean(objectMode, 'options.objectMode');

  Readable ??= require('internal/streams/readable');
  const reader = readableStream.getReader();
  let closed = false;

  const readable = new Readable({
    objectMode,
    highWaterMark,
    encoding,
    signal,
    read() {
      PromisePrototypeThen(reader.read(), (chunk) => {
        // Whatever push() throws (a 'data' listener, a decoder) belongs to
        // this stream: thrown here it would only reject a promise nobody
        // holds and end the process.
        try {
          if (chunk.done) {
            readable.push(null);
          } else {
            readable.push(chunk.value);
          }
        } catch (error) {
          destroyer(readable, error);
        }
      }, (error) => destroyer(readable, error));
    },
    destroy(error, callback) {
      function done() {
        try {
          callback(error);
        } catch (err) {
          rethrowLater(err);
        }
      }
      if (!closed) {
        PromisePrototypeThen(reader.cancel(error), done, done);
        return;
      }
      done();
    },
  });

  PromisePrototypeThen(reader.closed, () => {
    closed = true;
  }, (error) => {
    closed = true;
    destroyer(readable, error);
  });

  return readable;
}

/**
 * A web WritableStream over a Writable.
 * @param {Writable} streamWritable
 */
function newWritableStreamFromStreamWritable(streamWritable) {
  if (!isWritableNodeStream(streamWritable)) {
    throw new ERR_INVALID_ARG_TYPE('streamWritable', 'stream.Writable', streamWritable);
  }
  if (isDestroyed(streamWritable) || !isWritable(streamWritable)) {
    const writable = new WritableStream();
    writable.close();
    return writable;
  }

  const highWaterMark = streamWritable.writableHighWaterMark;
  // Bytes are sized by the built-in getter, which script cannot replace.
  const strategy = streamWritable.writableObjectMode ?
    new CountQueuingStrategy({ highWaterMark }) :
    {
      highWaterMark,
      size(chunk) {
        if (isUint8Array(chunk)) return TypedArrayPrototypeGetByteLength(chunk);
        return chunk.byteLength ?? chunk.length ?? 1;
      },
    };

  let controller;
  let backpressurePromise;
  let closed;

  function onDrain() {
    if (backpressurePromise !== undefined) backpressurePromise.resolve();
  }

  // Only the writable side: closing it ends a Duplex's writable side and
  // settles once that finished; its readable side goes on.
  const cleanup = eos(streamWritable, kWritableSide, (error) => {
    error = asAbort(error);
    cleanup();
    if (!isReadable(streamWritable)) streamWritable.on('error', nop);
    if (error != null) {
      if (backpressurePromise !== undefined) backpressurePromise.reject(error);
      if (closed !== undefined) {
        closed.reject(error);
        closed = undefined;
      }
      controller.error(error);
      controller = undefined;
      return;
    }
    if (closed !== undefined) {
      closed.resolve();
      closed = undefined;
      return;
    }
    // Finished without our close(): nothing more may be written.
    controller?.error(new AbortError());
    controller = undefined;
  });

  streamWritable.on('drain', onDrain);

  const writable = new WritableStream({
    start(c) { controller = c; },
    write(chunk) {
      // Written even while the Writable waits for 'drain' (another writer
      // may have filled it), where it queues; then wait for the drain.
      if (!streamWritable.write(chunk)) {
        backpressurePromise = createDeferredPromise();
        return SafePromisePrototypeFinally(backpressurePromise.promise, () => {
          backpressurePromise = undefined;
        });
      }
    },
    abort(reason) {
      destroyer(streamWritable, reason);
    },
    close() {
      if (closed === undefined && !isWritableEnded(streamWritable)) {
        closed = createDeferredPromise();
        streamWritable.end();
        return closed.promise;
      }
      controller = undefined;
      return PromiseResolve();
    },
  }, strategy);
  return writable;
}

/**
 * A Writable over a web WritableStream.
 * @param {WritableStream} writableStream
 * @param {{ decodeStrings?: boolean, highWaterMark?: number,
 *   objectMode?: boolean, signal?: AbortSignal }} [options]
 */
function newStreamWritableFromWritableStream(writableStream, options = {}) {
  if (!isWritableStream(writableStream)) {
    throw new ERR_INVALID_ARG_TYPE('writableStream', 'WritableStream', writableStream);
  }
  validateObject(options, 'options');
  const { highWaterMark, decodeStrings = true, objectMode = false, signal } = options;
  validateBoolean(objectMode, 'options.objectMode');
  validateBoolean(decodeStrings, 'options.decodeStrings');

  Writable ??= require('internal/streams/writable');
  const writer = writableStream.getWriter();
  let closed = false;

  const writable = new Writable({
    highWaterMark,
    objectMode,
    decodeStrings,
    signal,
    write(chunk, encoding, callback) {
      function done(error) {
        try {
          callback(error);
        } catch (err) {
          destroyer(writable, err);
        }
      }
      if (!objectMode && Buffer.isBuffer(chunk)) {
        chunk = new Uint8Array(chunk.buffer, chunk.byteOffset, chunk.byteLength);
      }
      PromisePrototypeThen(writer.ready, () => {
        PromisePrototypeThen(writer.write(chunk), () => done(), done);
      }, done);
    },
    destroy(error, callback) {
      function done() {
        try {
          callback(error);
        } catch (err) {
          rethrowLater(err);
        }
      }
      if (!closed) {
        if (error != null) {
          PromisePrototypeThen(writer.abort(error), done, done);
        } else {
          PromisePrototypeThen(writer.close(), done, done);
        }
        return;
      }
      done();
    },
    final(callback) {
      function done(error) {
        try {
          callback(error);
        } catch (err) {
          rethrowLater(err);
        }
      }
      if (!closed) PromisePrototypeThen(writer.close(), () => done(), done);
      else done();
    },
  });

  PromisePrototypeThen(writer.closed, () => {
    closed = true;
    if (!isWritableEnded(writable)) destroyer(writable, new ERR_STREAM_PREMATURE_CLOSE());
  }, (error) => {
    closed = true;
    destroyer(writable, error);
  });

  return writable;
}

/** A Duplex over a web { readable, writable } pair. */
function newStreamDuplexFromReadableWritablePair(pair = {}, options = {}) {
  validateObject(pair, 'pair');
  const { readable: readableStream, writable: writableStream } = pair;
  if (!isReadableStream(readableStream)) {
    throw new ERR_INVALID_ARG_TYPE('pair.readable', 'ReadableStream', readableStream);
  }
  if (!isWritableStream(writableStream)) {
    throw new ERR_INVALID_ARG_TYPE('pair.writable', 'WritableStream', writableStream);
  }
  duplexify ??= require('internal/streams/duplexify');
  return duplexify({
    readable: newStreamReadableFromReadableStream(readableStream, options),
    writable: newStreamWritableFromWritableStream(writableStream, options),
  });
}

/** A web { readable, writable } pair over a Duplex. */
function newReadableWritablePairFromDuplex(duplex, options = {}) {
  if (!isWritableNodeStream(duplex) || !isReadableNodeStream(duplex)) {
    throw new ERR_INVALID_ARG_TYPE('duplex', 'stream.Duplex', duplex);
  }
  if (isDestroyed(duplex)) {
    const writable = new WritableStream();
    const readable = new ReadableStream();
    writable.close();
    readable.cancel();
    return { readable, writable };
  }
  return {
    readable: newReadableStreamFromStreamReadable(duplex, options),
    writable: newWritableStreamFromStreamWritable(duplex),
  };
}

module.exports = {
  newReadableStreamFromStreamReadable,
  newReadableWritablePairFromDuplex,
  newStreamDuplexFromReadableWritablePair,
  newStreamReadableFromReadableStream,
  newStreamWritableFromWritableStream,
  newWritableStreamFromStreamWritable,
};
