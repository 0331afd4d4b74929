'use strict';

// How messages on the channel between a parent and a child process become
// bytes and back. "json": one JSON text per line. "advanced": one
// structured-clone value per message behind a 4-byte big-endian length, so
// Buffers, typed arrays, Maps, Sets, Dates, BigInts and cycles survive.

const {
  ArrayPrototypePush,
  JSONParse,
  JSONStringify,
  StringPrototypeIndexOf,
  StringPrototypeSlice,
} = primordials;

const { Buffer } = require('buffer');
const { StringDecoder } = require('string_decoder');

// Each reader takes the bytes of successive reads and calls onMessage for
// every complete message, onError for one that cannot be decoded (the
// channel stays usable: the peer sent something broken).
class JSONReader {
  constructor() {
    this.decoder = new StringDecoder('utf8');
    this.pending = '';
  }

  push(bytes, onMessage, onError) {
    this.pending += this.decoder.write(bytes);
    let newline;
    while ((newline = StringPrototypeIndexOf(this.pending, '\n')) !== -1) {
      const line = StringPrototypeSlice(this.pending, 0, newline);
      this.pending = StringPrototypeSlice(this.pending, newline + 1);
      let message;
      try {
        message = JSONParse(line);
      } catch (err) {
        onError(err);
        continue;
      }
      onMessage(message);
    }
  }
}

let ipcSerdes;
function lazyIpcSerdes() {
  ipcSerdes ??= internalBinding('ipc_serdes');
  return ipcSerdes;
}

class AdvancedReader {
  constructor() {
    // Each read is a fresh buffer, so keeping them costs no copy; they are
    // joined once a whole message is there.
    this.chunks = [];
    this.length = 0;
  }

  push(bytes, onMessage, onError) {
    ArrayPrototypePush(this.chunks, bytes);
    this.length += bytes.length;
    while (this.length >= 4) {
      if (this.chunks[0].length < 4) this.join();
      const size = this.chunks[0].readUInt32BE(0);
      if (this.length < 4 + size) return;
      this.join();
      const buffered = this.chunks[0];
      const payload = buffered.subarray(4, 4 + size);
      const rest = buffered.subarray(4 + size);
      this.chunks = rest.length > 0 ? [rest] : [];
      this.length = rest.length;
      let message;
      try {
        message = lazyIpcSerdes().deserialize(payload);
      } catch (err) {
        onError(err);
        continue;
      }
      onMessage(message);
    }
  }

  join() {
    if (this.chunks.length > 1) this.chunks = [Buffer.concat(this.chunks, this.length)];
  }
}

// Each writer puts one message on the channel and returns the write's
// status (0 or a negative error code).
const json = {
  createReader() { return new JSONReader(); },
  write(channel, req, message, handle) {
    return channel.writeUtf8String(req, JSONStringify(message) + '\n', handle);
  },
};

const advanced = {
  createReader() { return new AdvancedReader(); },
  write(channel, req, message, handle) {
    return channel.writeBuffer(req, lazyIpcSerdes().serialize(message, Buffer), handle);
  },
};

module.exports = { json, advanced };
