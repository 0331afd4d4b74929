'use strict';

// share(): one source read by any number of readers, each getting every
// chunk from the moment it subscribed. The source is read only when a
// reader asks for more, and not again while the slowest reader is more than
// highWaterMark bytes behind, so memory stays bounded by the slowest reader
// and the source goes at the fastest one's pace within that bound. When every
// reader has left, the source is cancelled.

const {
  PromiseResolve,
  SymbolAsyncIterator,
} = primordials;

const {
  codes: { ERR_INVALID_STATE },
} = require('internal/errors');
const { from } = require('internal/streams/iter/from');
const { ChunkQueue, kCancelled, kOpen, newReadable } = require('internal/streams/iter/push');
const { markHandled, readQueueOptions } = require('internal/streams/iter/utils');

class Share {
  #queue;
  #source;
  #iterator = undefined;
  #pulling = false;

  constructor(source, highWaterMark, signal) {
    this.#source = source;
    this.#queue = new ChunkQueue(highWaterMark, {
      onDemand: () => markHandled(this.#pump()),
      onCancel: () => this.#cancelSource(),
    });
    // Aborting also cancels the source, through onCancel.
    this.#queue.watch(signal);
  }

  /**
   * A new reader, starting with the next chunk the source gives. Leaving
   * its loop early unsubscribes it.
   * @returns {AsyncIterable<Uint8Array>}
   */
  subscribe() {
    if (this.#queue.state === kCancelled) {
      throw new ERR_INVALID_STATE('every reader left and the source was cancelled');
    }
    return newReadable(this.#queue);
  }

  get subscriberCount() {
    return this.#queue.readerCount;
  }

  // Reads the source while some reader waits for a chunk.
  async #pump() {
    if (this.#pulling) return;
    this.#pulling = true;
    const queue = this.#queue;
    try {
      this.#iterator ??= this.#source[SymbolAsyncIterator]();
      while (queue.state === kOpen && queue.hasWaitingReader()) {
        const { done, value } = await this.#iterator.next();
        if (queue.state !== kOpen) break;
        if (done) {
          queue.end();
          break;
        }
        // Holds back while the slowest reader is far behind.
        await queue.write(value);
      }
    } catch (error) {
      queue.abort(error);
    } finally {
      this.#pulling = false;
    }
  }

  #cancelSource() {
    // A source nobody read yet is still told, so its writer stops too.
    let iterator = this.#iterator;
    if (iterator === undefined) {
      try {
        iterator = this.#source[SymbolAsyncIterator]();
      } catch {
        return;
      }
    }
    this.#iterator = { __proto__: null, next: () => PromiseResolve({ done: true }) };
    markHandled(PromiseResolve(iterator.return?.()));
  }
}

/**
 * @param {*} source anything from() takes
 * @param {{ highWaterMark?: number, signal?: AbortSignal }} [options]
 * @returns {Share} with `subscribe()`
 */
function share(source, options) {
  const { highWaterMark, signal } = readQueueOptions(options);
  return new Share(from(source), highWaterMark, signal);
}

module.exports = {
  share,
};
