'use strict';

// Streams as async iterables of Uint8Array chunks, read with for await:
// pull() chains lazy steps over a source, push() and broadcast() are fed by
// a writer, share() lets several readers read one source, and the
// consumers and adapters connect them to values and to the classic and web
// streams. Loads with --experimental-stream-iter.

const { broadcast } = require('internal/streams/iter/broadcast');
const {
  fromReadable,
  fromTransform,
  fromWritable,
  toReadable,
  toWritable,
} = require('internal/streams/iter/classic');
const {
  arrayBuffer,
  bytes,
  json,
  pipeTo,
  text,
} = require('internal/streams/iter/consumers');
const { duplexPair, fromDuplex } = require('internal/streams/iter/duplex');
const { from } = require('internal/streams/iter/from');
const { pull } = require('internal/streams/iter/pull');
const { push } = require('internal/streams/iter/push');
const { share } = require('internal/streams/iter/share');
const { compose } = require('internal/streams/iter/transform');

module.exports = {
  arrayBuffer,
  broadcast,
  bytes,
  compose,
  duplexPair,
  from,
  fromDuplex,
  fromReadable,
  fromTransform,
  fromWritable,
  json,
  pipeTo,
  pull,
  push,
  share,
  text,
  toReadable,
  toWritable,
};
