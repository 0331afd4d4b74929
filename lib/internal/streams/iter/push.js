'use strict';

// Producer-driven streams. A ChunkQueue holds written chunks in one ring
// buffer that any number of readers walk with their own position; a chunk
// is dropped once every reader has passed it. Writes hold back (their
// promise waits) while the slowest reader leaves more than highWaterMark
// bytes unread, which is how a fast producer is slowed to its reader's pace.

const {
  PromiseReject,
  PromiseResolve,
  SafeSet,
  SymbolAsyncIterator,
} = primordials;

const {
  codes: {
    ERR_INVALID_STATE,
    ERR_STREAM_DESTROYED,
    ERR_STREAM_PREMATURE_CLOSE,
    ERR_STREAM_WRITE_AFTER_END,
  },
  AbortError,
} = require('internal/errors');
const { RingBuffer } = require('internal/streams/iter/ringbuffer');
const { kIterStream, toChunk } = require('internal/streams/iter/types');
const {
  abortError,
  createDeferred,
  markHandled,
  noop,
  readQueueOptions,
  watchSignal,
} = require('internal/streams/iter/utils');

const kOpen = 0;
// The writer ended: readers still take what is buffered.
const kEnded = 1;
// The writer aborted: readers get the reason.
const kErrored = 2;
// Every reader left before the end: writes fail.
const kCancelled = 3;

function doneResult() {
  return { done: true, value: undefined };
}

class QueueReader {
  queue;
  // Sequence number of the next chunk this reader takes.
  position;
  // Read promises waiting for a chunk, oldest first.
  waiting = new RingBuffer();
  closed = false;

  constructor(queue, position) {
    this.queue = queue;
    this.position = position;
  }
}

class ChunkQueue {
  #ring = new RingBuffer();
  // Each chunk's size as counted when it was written: user code can detach
  // a queued chunk's buffer, and a size read again at trim time would take
  // less off #bytes than was added, holding every later write back.
  #sizes = new RingBuffer();
  // Sequence number of the oldest chunk in the ring.
  #base = 0;
  // Bytes in the ring: what the slowest reader has not taken yet.
  #bytes = 0;
  #readers = new SafeSet();
  #writeWaiters = new RingBuffer();
  #endDeferred = undefined;
  #hooks;
  #unwatch = noop;
  state = kOpen;
  error = undefined;
  highWaterMark;

  /**
   * hooks.keepReaderless: when true, chunks written while nobody reads are
   * dropped (a broadcast); otherwise the last reader leaving cancels.
   * hooks.onDemand(): a reader waits for a chunk (share pulls then).
   * hooks.onCancel(): the last reader left before the end, or the writer
   * aborted.
   */
  constructor(highWaterMark, hooks = {}) {
    this.highWaterMark = highWaterMark;
    this.#hooks = hooks;
  }

  get #head() {
    return this.#base + this.#ring.length;
  }

  get bufferedBytes() {
    return this.#bytes;
  }

  get readerCount() {
    return this.#readers.size;
  }

  /** Aborts when `signal` does; stops listening once the queue is done. */
  watch(signal) {
    if (signal === undefined) return;
    this.#unwatch = watchSignal(signal, () => this.abort(abortError(signal)));
  }

  // A long-lived signal must not keep every finished queue alive.
  #settle() {
    const unwatch = this.#unwatch;
    this.#unwatch = noop;
    unwatch();
  }

  hasWaitingReader() {
    for (const reader of this.#readers) {
      if (reader.waiting.length > 0) return true;
    }
    return false;
  }

  addReader() {
    const reader = new QueueReader(this, this.#head);
    this.#readers.add(reader);
    return reader;
  }

  write(chunk) {
    if (this.state === kEnded) return PromiseReject(new ERR_STREAM_WRITE_AFTER_END());
    if (this.state !== kOpen) {
      return markHandled(PromiseReject(this.error ?? new ERR_STREAM_DESTROYED('write')));
    }
    const size = chunk.byteLength;
    if (size === 0) return PromiseResolve();
    // Nobody would ever read it.
    if (this.#readers.size === 0) return PromiseResolve();
    this.#ring.push(chunk);
    this.#sizes.push(size);
    this.#bytes += size;
    this.#deliver();
    if (this.#bytes <= this.highWaterMark) return PromiseResolve();
    const deferred = createDeferred();
    this.#writeWaiters.push(deferred);
    return deferred.promise;
  }

  /** Resolves once every reader has taken every chunk. */
  end() {
    if (this.#endDeferred !== undefined) return this.#endDeferred.promise;
    this.#endDeferred = createDeferred();
    markHandled(this.#endDeferred.promise);
    if (this.state === kOpen) {
      this.state = kEnded;
      this.#deliver();
    } else if (this.state === kEnded) {
      this.#deliver();
    } else {
      this.#endDeferred.reject(this.error ?? new ERR_STREAM_DESTROYED('end'));
    }
    return this.#endDeferred.promise;
  }

  abort(reason) {
    if (this.state === kErrored || this.state === kCancelled) return;
    // Everything was written and taken: nothing left to abort.
    if (this.state === kEnded && this.#ring.length === 0 && this.#allReadersDone()) return;
    this.state = kErrored;
    this.error = reason === undefined ? new AbortError() : reason;
    this.#settle();
    this.#dropAll(this.error, this.error);
    this.#hooks.onCancel?.();
    for (const reader of this.#readers) {
      const error = this.error;
      if (reader.waiting.length > 0) {
        reader.waiting.shift().reject(error);
        this.#close(reader);
      }
    }
  }

  read(reader) {
    if (reader.closed) return PromiseResolve(doneResult());
    if (reader.position < this.#head) {
      const value = this.#take(reader);
      this.#trim();
      return PromiseResolve({ done: false, value });
    }
    if (this.state === kErrored) {
      this.#close(reader);
      return PromiseReject(this.error);
    }
    if (this.state === kEnded || this.state === kCancelled) {
      this.#close(reader);
      this.#trim();
      return PromiseResolve(doneResult());
    }
    const deferred = createDeferred();
    reader.waiting.push(deferred);
    this.#hooks.onDemand?.();
    return deferred.promise;
  }

  /** The reader stops early (break out of its loop, or cancel). */
  leave(reader) {
    if (reader.closed) return;
    this.#close(reader);
    if (this.#readers.size === 0 && !this.#hooks.keepReaderless &&
        (this.state === kOpen || (this.state === kEnded && this.#ring.length > 0))) {
      this.state = kCancelled;
      this.#settle();
      this.#dropAll(new ERR_STREAM_DESTROYED('write'), new ERR_STREAM_PREMATURE_CLOSE());
      this.#hooks.onCancel?.();
      return;
    }
    this.#trim();
  }

  /** Readers that wait and can read now. */
  #deliver() {
    for (const reader of this.#readers) {
      while (reader.waiting.length > 0 && reader.position < this.#head) {
        reader.waiting.shift().resolve({ done: false, value: this.#take(reader) });
      }
      if (this.state === kEnded && reader.waiting.length > 0) this.#close(reader);
    }
    this.#trim();
  }

  #take(reader) {
    const value = this.#ring.at(reader.position - this.#base);
    reader.position++;
    return value;
  }

  #allReadersDone() {
    for (const reader of this.#readers) {
      if (reader.position < this.#head) return false;
    }
    return true;
  }

  #close(reader) {
    reader.closed = true;
    this.#readers.delete(reader);
    while (reader.waiting.length > 0) reader.waiting.shift().resolve(doneResult());
  }

  // Drops chunks every reader has passed and lets held-back writes go on.
  #trim() {
    let slowest = this.#head;
    for (const reader of this.#readers) {
      if (reader.position < slowest) slowest = reader.position;
    }
    while (this.#base < slowest) {
      this.#ring.shift();
      this.#bytes -= this.#sizes.shift();
      this.#base++;
    }
    if (this.#bytes <= this.highWaterMark) {
      while (this.#writeWaiters.length > 0) this.#writeWaiters.shift().resolve();
    }
    if (this.state === kEnded && this.#ring.length === 0 && this.#endDeferred !== undefined) {
      this.#settle();
      this.#endDeferred.resolve();
    }
  }

  // Discards what is buffered; held-back writes and end() fail.
  #dropAll(writeError, endError) {
    this.#base = this.#head;
    this.#ring.clear();
    this.#sizes.clear();
    this.#bytes = 0;
    for (const reader of this.#readers) reader.position = this.#base;
    while (this.#writeWaiters.length > 0) {
      markHandled(this.#writeWaiters.peek().promise);
      this.#writeWaiters.shift().reject(writeError);
    }
    this.#endDeferred?.reject(endError);
  }
}

/** The async iterator of one reader. */
class QueueIterator {
  #reader;

  constructor(reader) {
    this.#reader = reader;
  }

  next() {
    return this.#reader.queue.read(this.#reader);
  }

  return(value) {
    this.#reader.queue.leave(this.#reader);
    return PromiseResolve({ done: true, value });
  }

  throw(error) {
    this.#reader.queue.leave(this.#reader);
    return PromiseReject(error);
  }

  [SymbolAsyncIterator]() {
    return this;
  }
}

/** The reading end: an async iterable of Uint8Array chunks, read once. */
class IterReadable {
  #reader;
  #taken = false;

  constructor(reader) {
    this.#reader = reader;
    this[kIterStream] = true;
  }

  [SymbolAsyncIterator]() {
    if (this.#taken) throw new ERR_INVALID_STATE('the stream is already being read');
    this.#taken = true;
    return new QueueIterator(this.#reader);
  }
}

/** The writing end of a queue. */
class IterWriter {
  #queue;

  constructor(queue) {
    this.#queue = queue;
  }

  /**
   * Queues `chunk` (string, ArrayBuffer or view). The promise settles when
   * the readers have room for more, and fails when they all left.
   */
  write(chunk) {
    try {
      chunk = toChunk(chunk);
    } catch (error) {
      return PromiseReject(error);
    }
    return this.#queue.write(chunk);
  }

  /** No more chunks; the promise settles when the readers took them all. */
  end() {
    return this.#queue.end();
  }

  /** Fails the readers with `reason` and discards what they had not read. */
  abort(reason) {
    this.#queue.abort(reason);
  }

  /** Bytes that may still be written before writes hold back; null once closed. */
  get desiredSize() {
    const queue = this.#queue;
    if (queue.state !== kOpen) return null;
    return queue.highWaterMark - queue.bufferedBytes;
  }
}

function newReadable(queue) {
  return new IterReadable(queue.addReader());
}

/**
 * A stream the producer writes to: returns `{ writer, readable }`.
 * @param {{ highWaterMark?: number, signal?: AbortSignal }} [options]
 */
function push(options) {
  const { highWaterMark, signal } = readQueueOptions(options);
  const queue = new ChunkQueue(highWaterMark);
  const readable = newReadable(queue);
  const writer = new IterWriter(queue);
  queue.watch(signal);
  return { writer, readable };
}

module.exports = {
  ChunkQueue,
  kCancelled,
  kOpen,
  IterReadable,
  IterWriter,
  newReadable,
  push,
};
