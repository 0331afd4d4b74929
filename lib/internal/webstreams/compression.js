'use strict';

// CompressionStream and DecompressionStream: the compression engines of the
// zlib module behind a readable/writable pair of web streams.

const {
  ObjectDefineProperties,
  PromisePrototypeThen,
  Symbol,
  SymbolFor,
  SymbolToStringTag,
  Uint8Array,
} = primordials;

const { newReadableWritablePairFromDuplex } = require('internal/webstreams/adapters');
const { WritableStream } = require('internal/webstreams/writablestream');
const {
  codes: { ERR_INVALID_ARG_TYPE, ERR_INVALID_ARG_VALUE, ERR_INVALID_THIS },
} = require('internal/errors');
const { isAnyArrayBuffer, isArrayBufferView } = require('internal/util/types');
const { kEnumerableProperty } = require('internal/util');
// The zlib module's option for refusing data after the end.
const kRejectGarbage = SymbolFor('vorn.zlib.rejectGarbageAfterEnd');

const kReadable = Symbol('kReadable');
const kWritable = Symbol('kWritable');

let zlib;
function lazyZlib() {
  zlib ??= require('zlib');
  return zlib;
}

const compressors = {
  __proto__: null,
  'deflate': () => lazyZlib().createDeflate(),
  'deflate-raw': () => lazyZlib().createDeflateRaw(),
  'gzip': () => lazyZlib().createGzip(),
  'brotli': () => lazyZlib().createBrotliCompress(),
  'zstd': () => lazyZlib().createZstdCompress(),
};

// Decompressors refuse data after the end of the compressed stream.
const strict = { [kRejectGarbage]: true };
const decompressors = {
  __proto__: null,
  'deflate': () => lazyZlib().createInflate(strict),
  'deflate-raw': () => lazyZlib().createInflateRaw(strict),
  'gzip': () => lazyZlib().createGunzip(strict),
  'brotli': () => lazyZlib().createBrotliDecompress(strict),
  'zstd': () => lazyZlib().createZstdDecompress(strict),
};

function toBytes(chunk) {
  if (isArrayBufferView(chunk)) {
    return new Uint8Array(chunk.buffer, chunk.byteOffset, chunk.byteLength);
  }
  if (isAnyArrayBuffer(chunk)) return new Uint8Array(chunk);
  throw new ERR_INVALID_ARG_TYPE('chunk', ['ArrayBuffer', 'TypedArray', 'DataView'], chunk);
}

// Wires an engine to the two web streams; chunks must be buffer sources.
function setUp(self, factories, format) {
  const make = factories[`${format}`];
  if (make === undefined) {
    throw new ERR_INVALID_ARG_VALUE('format', format,
                                    'must be "deflate", "deflate-raw", "gzip", "brotli" or "zstd"');
  }
  const engine = make();
  const { readable, writable } = newReadableWritablePairFromDuplex(engine);
  const writer = writable.getWriter();
  // A chunk the transform cannot take errors both sides with the same
  // error, as any transform stream's failure does: a reader must not wait
  // for output that will never come.
  const fail = (error) => {
    engine.destroy(error);
    throw error;
  };
  self[kReadable] = readable;
  self[kWritable] = new WritableStream({
    write(chunk) {
      let bytes;
      try {
        bytes = toBytes(chunk);
      } catch (error) {
        fail(error);
      }
      return PromisePrototypeThen(writer.write(bytes), undefined, fail);
    },
    close() {
      return writer.close();
    },
    abort(reason) {
      return writer.abort(reason);
    },
  });
}

class CompressionStream {
  /** @param {string} format */
  constructor(format) {
    setUp(this, compressors, format);
  }

  get readable() {
    if (!(kReadable in this)) throw new ERR_INVALID_THIS('CompressionStream');
    return this[kReadable];
  }

  get writable() {
    if (!(kReadable in this)) throw new ERR_INVALID_THIS('CompressionStream');
    return this[kWritable];
  }
}

class DecompressionStream {
  /** @param {string} format */
  constructor(format) {
    setUp(this, decompressors, format);
  }

  get readable() {
    if (!(kReadable in this)) throw new ERR_INVALID_THIS('DecompressionStream');
    return this[kReadable];
  }

  get writable() {
    if (!(kReadable in this)) throw new ERR_INVALID_THIS('DecompressionStream');
    return this[kWritable];
  }
}

for (const Class of [CompressionStream, DecompressionStream]) {
  ObjectDefineProperties(Class.prototype, {
    readable: kEnumerableProperty,
    writable: kEnumerableProperty,
    [SymbolToStringTag]: {
      __proto__: null,
      configurable: true,
      value: Class.name,
    },
  });
}

const { markUncloneableClass } = require('internal/worker/js_transferable');
// Their state lives in native handles or hidden slots: a clone would be empty.
markUncloneableClass(CompressionStream);
markUncloneableClass(DecompressionStream);

module.exports = {
  CompressionStream,
  DecompressionStream,
};
