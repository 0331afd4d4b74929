'use strict';

// broadcast(): one writer, any number of readers, each getting every chunk
// written while it is subscribed. Writes hold back while the slowest reader
// is more than highWaterMark bytes behind; chunks written while nobody is
// subscribed are dropped, since nobody would ever read them.

const { ChunkQueue, IterWriter, newReadable } = require('internal/streams/iter/push');
const { readQueueOptions } = require('internal/streams/iter/utils');

class Broadcast {
  #queue;

  constructor(queue) {
    this.#queue = queue;
    this.writer = new IterWriter(queue);
  }

  /**
   * A new reader, starting with the next chunk written. Leaving its loop
   * early unsubscribes it.
   * @returns {AsyncIterable<Uint8Array>}
   */
  subscribe() {
    return newReadable(this.#queue);
  }

  get subscriberCount() {
    return this.#queue.readerCount;
  }
}

/**
 * @param {{ highWaterMark?: number, signal?: AbortSignal }} [options]
 * @returns {Broadcast} with `writer` and `subscribe()`
 */
function broadcast(options) {
  const { highWaterMark, signal } = readQueueOptions(options);
  const queue = new ChunkQueue(highWaterMark, { keepReaderless: true });
  queue.watch(signal);
  return new Broadcast(queue);
}

module.exports = {
  broadcast,
};
