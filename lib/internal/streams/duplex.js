'use strict';

// Duplex: a Readable that is also a Writable, with two independent halves.
// `allowHalfOpen: false` ends the writable half when the readable half ends.

const {
  ArrayPrototypeIncludes,
  ObjectDefineProperties,
  ObjectDefineProperty,
  ObjectGetOwnPropertyDescriptor,
  ObjectGetOwnPropertyNames,
  ObjectSetPrototypeOf,
  FunctionPrototypeCall,
} = primordials;

module.exports = Duplex;

const Readable = require('internal/streams/readable');
const Writable = require('internal/streams/writable');

ObjectSetPrototypeOf(Duplex.prototype, Readable.prototype);
ObjectSetPrototypeOf(Duplex, Readable);

// The writable methods and accessors, except those both halves share.
{
  const shared = ['constructor', 'closed', 'errored', 'destroyed', '_undestroy', '_destroy',
                  'pipe'];
  const keys = ObjectGetOwnPropertyNames(Writable.prototype);
  for (let i = 0; i < keys.length; i++) {
    if (ArrayPrototypeIncludes(shared, keys[i])) continue;
    ObjectDefineProperty(Duplex.prototype, keys[i],
                         ObjectGetOwnPropertyDescriptor(Writable.prototype, keys[i]));
  }
}

/**
 * @param {object} [options] the options of both Readable and Writable, plus
 *   `allowHalfOpen` (default true), `readable`/`writable` (false disables
 *   that half) and the per-side readableObjectMode, writableObjectMode,
 *   readableHighWaterMark and writableHighWaterMark.
 */
function Duplex(options) {
  if (!(this instanceof Duplex)) return new Duplex(options);

  FunctionPrototypeCall(Readable, this, options);
  FunctionPrototypeCall(Writable, this, options);

  if (options) {
    this.allowHalfOpen = options.allowHalfOpen !== false;
    if (options.readable === false) {
      this._readableState.readable = false;
      this._readableState.ended = true;
      this._readableState.endEmitted = true;
    }
    if (options.writable === false) {
      this._writableState.writable = false;
      this._writableState.ending = true;
      this._writableState.ended = true;
      this._writableState.finished = true;
    }
  } else {
    this.allowHalfOpen = true;
  }
}

ObjectDefineProperties(Duplex.prototype, {
  closed: {
    __proto__: null,
    get() {
      return this._readableState && this._writableState ?
        this._readableState.closed && this._writableState.closed : false;
    },
  },
  errored: {
    __proto__: null,
    enumerable: false,
    get() {
      return this._readableState?.errored ?? this._writableState?.errored ?? null;
    },
  },
  destroyed: {
    __proto__: null,
    get() {
      if (this._readableState === undefined || this._writableState === undefined) return false;
      return this._readableState.destroyed && this._writableState.destroyed;
    },
    set(value) {
      if (this._readableState && this._writableState) {
        this._readableState.destroyed = value;
        this._writableState.destroyed = value;
      }
    },
  },
});

let webStreamsAdapters;
function lazyWebStreams() {
  webStreamsAdapters ??= require('internal/webstreams/adapters');
  return webStreamsAdapters;
}

Duplex.fromWeb = function(pair, options) {
  return lazyWebStreams().newStreamDuplexFromReadableWritablePair(pair, options);
};

Duplex.toWeb = function(duplex, options) {
  return lazyWebStreams().newReadableWritablePairFromDuplex(duplex, options);
};

let duplexify;
/**
 * A Duplex made from a stream, web stream, iterable, async generator
 * function, promise, or an object with `readable` and `writable`.
 */
Duplex.from = function(body) {
  duplexify ??= require('internal/streams/duplexify');
  return duplexify(body, 'body');
};
