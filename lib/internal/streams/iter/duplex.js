'use strict';

// Two-way streams: a connected pair of ends, each with a writer and a
// readable, and the same shape over a classic Duplex such as a socket.

const {
  SymbolAsyncIterator,
} = primordials;

const {
  codes: { ERR_INVALID_ARG_TYPE, ERR_INVALID_STATE },
} = require('internal/errors');
const { isDuplexNodeStream } = require('internal/streams/utils');
const { fromWritable } = require('internal/streams/iter/classic');
const { normalisingIterator } = require('internal/streams/iter/from');
const { ChunkQueue, IterWriter, newReadable } = require('internal/streams/iter/push');
const { kIterStream } = require('internal/streams/iter/types');
const { readQueueOptions } = require('internal/streams/iter/utils');

/**
 * Two connected ends: what one end's writer writes, the other end's
 * readable yields. Each direction ends, fails and holds back on its own.
 * @param {{ highWaterMark?: number, signal?: AbortSignal }} [options]
 * @returns {[{ writer, readable }, { writer, readable }]}
 */
function duplexPair(options) {
  const { highWaterMark, signal } = readQueueOptions(options);
  const toSecond = new ChunkQueue(highWaterMark);
  const toFirst = new ChunkQueue(highWaterMark);
  const first = { writer: new IterWriter(toSecond), readable: newReadable(toFirst) };
  const second = { writer: new IterWriter(toFirst), readable: newReadable(toSecond) };
  toSecond.watch(signal);
  toFirst.watch(signal);
  return [first, second];
}

/**
 * `{ writer, readable }` over a classic Duplex. Leaving the readable's loop
 * early does not destroy the Duplex, so the writer can go on; abort() or
 * an error does.
 */
function fromDuplex(duplex) {
  if (!isDuplexNodeStream(duplex)) throw new ERR_INVALID_ARG_TYPE('duplex', 'Duplex', duplex);
  let taken = false;
  const readable = {
    __proto__: null,
    [kIterStream]: true,
    [SymbolAsyncIterator]() {
      if (taken) throw new ERR_INVALID_STATE('the stream is already being read');
      taken = true;
      return normalisingIterator(duplex.iterator({ __proto__: null, destroyOnReturn: false }));
    },
  };
  return { writer: fromWritable(duplex), readable };
}

module.exports = {
  duplexPair,
  fromDuplex,
};
