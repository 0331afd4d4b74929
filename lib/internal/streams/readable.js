'use strict';

// Readable: a source that buffers what its _read() pushes, up to its
// highWaterMark, and hands it out through read(), 'data' (flowing mode),
// 'readable' (paused mode), pipe() and async iteration.

const {
  ArrayPrototypeIndexOf,
  ArrayPrototypePush,
  ArrayPrototypeSplice,
  ArrayPrototypeUnshift,
  NumberIsInteger,
  NumberIsNaN,
  NumberParseInt,
  ObjectDefineProperties,
  ObjectSetPrototypeOf,
  Promise,
  SafeSet,
  Symbol,
  SymbolAsyncIterator,
  FunctionPrototypeApply,
  FunctionPrototypeCall,
} = primordials;

module.exports = Readable;
Readable.ReadableState = ReadableState;

const EE = require('events');
const { Stream, prependListener } = require('internal/streams/legacy');
const { Buffer } = require('buffer');
const { isUint8Array } = require('internal/util/types');
const destroyImpl = require('internal/streams/destroy');
const eos = require('internal/streams/end-of-stream');
const { getHighWaterMark, getDefaultHighWaterMark } = require('internal/streams/state');
const { addAbortSignal } = require('internal/streams/add-abort-signal');
const { kPipeErrorListener } = require('internal/streams/utils');
const {
  builtinStreamMethods,
  kNativePipe,
  kPipeDataListener,
  maybeStartNativePipe,
  readableSteps,
  stopSourcePipe,
} = require('internal/streams/native_pipe');
const {
  aggregateTwoErrors,
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_METHOD_NOT_IMPLEMENTED,
    ERR_OUT_OF_RANGE,
    ERR_STREAM_PUSH_AFTER_EOF,
    ERR_STREAM_UNSHIFT_AFTER_END_EVENT,
  },
} = require('internal/errors');
const { validateObject, validateOptionsBag } = require('internal/validators');

const kPaused = Symbol('kPaused');
const nop = () => {};

let StringDecoder;
let Duplex;
let from;

ObjectSetPrototypeOf(Readable.prototype, Stream.prototype);
ObjectSetPrototypeOf(Readable, Stream);

const { errorOrDestroy } = destroyImpl;

/**
 * The readable half's bookkeeping, in `stream._readableState`.
 * @param {object} options
 * @param {Readable} stream
 * @param {boolean} isDuplex read the readable-specific option names too
 */
function ReadableState(options, stream, isDuplex) {
  options ??= {};
  this.objectMode = !!(options.objectMode || (isDuplex && options.readableObjectMode));
  this.highWaterMark = options.highWaterMark !== undefined ||
    (isDuplex && options.readableHighWaterMark !== undefined) ?
    getHighWaterMark(this, options, 'readableHighWaterMark', isDuplex) :
    getDefaultHighWaterMark(this.objectMode);

  // Queued chunks from `bufferIndex` on; `length` counts bytes (characters
  // once decoding) or entries in object mode.
  this.buffer = [];
  this.bufferIndex = 0;
  this.length = 0;
  this.pipes = [];

  // null: nobody consumes yet; true: 'data' flows; false: paused by the user.
  this.flowing = null;
  this[kPaused] = null;

  this.ended = false;          // push(null) seen
  this.endEmitted = false;     // 'end' emitted
  this.endScheduled = false;   // an 'end' tick is queued
  this.reading = false;        // a _read() is outstanding
  this.constructed = true;     // _construct() done
  this.sync = true;            // inside _read(); delays 'readable'
  this.needReadable = false;
  this.emittedReadable = false;
  this.readableListening = false;
  this.resumeScheduled = false;
  this.errorEmitted = false;
  this.emitClose = options.emitClose !== false;
  this.autoDestroy = options.autoDestroy !== false;
  this.destroyed = false;
  this.errored = null;
  this.closed = false;
  this.closeEmitted = false;
  this.defaultEncoding = options.defaultEncoding || 'utf8';
  // Pipe destinations that asked to wait for 'drain'.
  this.awaitDrainWriters = null;
  this.readingMore = false;
  this.dataEmitted = false;
  this.decoder = null;
  this.encoding = null;
  if (options.encoding) {
    StringDecoder ??= require('string_decoder').StringDecoder;
    this.decoder = new StringDecoder(options.encoding);
    this.encoding = this.decoder.encoding;
  }
  // The native pipe reading from the stream (see native_pipe.js), or null.
  this[kNativePipe] = null;
}

ObjectDefineProperties(ReadableState.prototype, {
  paused: {
    __proto__: null,
    get() { return this[kPaused] !== null ? this[kPaused] : undefined; },
    set(value) { this[kPaused] = !!value; },
  },
  pipesCount: {
    __proto__: null,
    get() { return this.pipes.length; },
  },
});

/**
 * @param {{ highWaterMark?: number, encoding?: string, objectMode?: boolean,
 *   read?: Function, destroy?: Function, construct?: Function,
 *   signal?: AbortSignal, emitClose?: boolean, autoDestroy?: boolean }} [options]
 */
function Readable(options) {
  if (!(this instanceof Readable)) return new Readable(options);
  Duplex ??= require('internal/streams/duplex');
  const isDuplex = this instanceof Duplex;

  this._readableState = new ReadableState(options, this, isDuplex);

  if (options) {
    if (typeof options.read === 'function') this._read = options.read;
    if (typeof options.destroy === 'function') this._destroy = options.destroy;
    if (typeof options.construct === 'function') this._construct = options.construct;
    if (options.signal && !isDuplex) addAbortSignal(options.signal, this);
  }

  FunctionPrototypeCall(Stream, this, options);

  // Only a stream with a _construct() needs the callback made.
  if (typeof this._construct === 'function') destroyImpl.construct(this, () => {
    if (this._readableState.needReadable) maybeReadMore(this, this._readableState);
  });
}

Readable.prototype.destroy = destroyImpl.destroy;
Readable.prototype._undestroy = destroyImpl.undestroy;
Readable.prototype._destroy = function(err, cb) {
  cb(err);
};

Readable.prototype[EE.captureRejectionSymbol] = function(err) {
  this.destroy(err);
};

/**
 * Adds a chunk to the end of the queue; null ends the stream.
 * @returns {boolean} whether more may be pushed before the buffer is full
 */
Readable.prototype.push = function(chunk, encoding) {
  return addChunkFromUser(this, chunk, encoding, false);
};

/** Puts a chunk back at the front of the queue. */
Readable.prototype.unshift = function(chunk, encoding) {
  return addChunkFromUser(this, chunk, encoding, true);
};

builtinStreamMethods.push = Readable.prototype.push;
builtinStreamMethods.unshift = Readable.prototype.unshift;

function addChunkFromUser(stream, chunk, encoding, addToFront) {
  const state = stream._readableState;
  // The end may come while the native pipe's last write is pending; it
  // stops once that is done.
  if (state[kNativePipe] !== null && chunk !== null) stopSourcePipe(stream);
  let err;
  if (!state.objectMode) {
    if (typeof chunk === 'string') {
      encoding ||= state.defaultEncoding;
      if (state.encoding !== encoding) {
        if (addToFront && state.encoding) {
          // Keep the queue in one encoding.
          chunk = Buffer.from(chunk, encoding).toString(state.encoding);
        } else {
          chunk = Buffer.from(chunk, encoding);
          encoding = '';
        }
      }
    } else if (chunk instanceof Buffer) {
      encoding = '';
    } else if (isUint8Array(chunk)) {
      chunk = Buffer.from(chunk.buffer, chunk.byteOffset, chunk.byteLength);
      encoding = '';
    } else if (chunk != null) {
      err = new ERR_INVALID_ARG_TYPE('chunk', ['string', 'Buffer', 'Uint8Array'], chunk);
    }
  }

  if (err) {
    errorOrDestroy(stream, err);
  } else if (chunk === null) {
    state.reading = false;
    onEofChunk(stream, state);
  } else if (state.objectMode || (chunk !== undefined && chunk.length > 0)) {
    if (addToFront) {
      if (state.endEmitted) {
        errorOrDestroy(stream, new ERR_STREAM_UNSHIFT_AFTER_END_EVENT());
      } else if (state.destroyed || state.errored) {
        return false;
      } else {
        addChunk(stream, state, chunk, true);
      }
    } else if (state.ended) {
      errorOrDestroy(stream, new ERR_STREAM_PUSH_AFTER_EOF());
    } else if (state.destroyed || state.errored) {
      return false;
    } else {
      state.reading = false;
      if (state.decoder && !encoding) {
        chunk = state.decoder.write(chunk);
        if (state.objectMode || chunk.length !== 0) {
          addChunk(stream, state, chunk, false);
        } else {
          maybeReadMore(stream, state);
        }
      } else {
        addChunk(stream, state, chunk, false);
      }
    }
  } else if (!addToFront) {
    // An empty chunk (or none: undefined) ends the outstanding read without
    // adding data.
    state.reading = false;
    maybeReadMore(stream, state);
  }

  return !state.ended && (state.length < state.highWaterMark || state.length === 0);
}

function addChunk(stream, state, chunk, addToFront) {
  if (state.flowing && state.length === 0 && !state.sync &&
      stream.listenerCount('data') > 0) {
    // Nothing queued and someone listens: hand the chunk over directly.
    state.awaitDrainWriters?.clear();
    state.dataEmitted = true;
    stream.emit('data', chunk);
  } else {
    state.length += state.objectMode ? 1 : chunk.length;
    if (addToFront) {
      if (state.bufferIndex > 0) {
        state.buffer[--state.bufferIndex] = chunk;
      } else {
        ArrayPrototypeUnshift(state.buffer, chunk);
      }
    } else {
      ArrayPrototypePush(state.buffer, chunk);
    }
    if (state.needReadable) emitReadable(stream);
  }
  maybeReadMore(stream, state);
}

Readable.prototype.isPaused = function() {
  const state = this._readableState;
  return state[kPaused] === true || state.flowing === false;
};

/**
 * Decodes the data read from now on (and what is already queued) as text.
 * @param {string} enc
 */
Readable.prototype.setEncoding = function(enc) {
  // From here on the chunks are text: the native pipe moves bytes.
  if (this._readableState[kNativePipe] !== null) stopSourcePipe(this);
  StringDecoder ??= require('string_decoder').StringDecoder;
  const decoder = new StringDecoder(enc);
  const state = this._readableState;
  state.decoder = decoder;
  state.encoding = decoder.encoding;
  let content = '';
  for (let i = state.bufferIndex; i < state.buffer.length; i++) {
    content += decoder.write(state.buffer[i]);
  }
  state.buffer = content !== '' ? [content] : [];
  state.bufferIndex = 0;
  state.length = content.length;
  return this;
};

// A larger read(n) than the limit raises the limit to the next power of two.
const kMaxHighWaterMark = 0x40000000;
function computeNewHighWaterMark(n) {
  if (n > kMaxHighWaterMark) {
    throw new ERR_OUT_OF_RANGE('size', '<= 1GiB', n);
  }
  n--;
  n |= n >>> 1;
  n |= n >>> 2;
  n |= n >>> 4;
  n |= n >>> 8;
  n |= n >>> 16;
  return n + 1;
}

// How much read(n) may hand out now.
function howMuchToRead(n, state) {
  if (n <= 0 || (state.length === 0 && state.ended)) return 0;
  if (state.objectMode) return 1;
  if (NumberIsNaN(n)) {
    // read(): in flowing mode chunk by chunk, otherwise all of it.
    if (state.flowing && state.length) return state.buffer[state.bufferIndex].length;
    return state.length;
  }
  if (n <= state.length) return n;
  return state.ended ? state.length : 0;
}

/**
 * Takes up to `n` bytes (everything without `n`) from the queue, asking
 * _read() for more when the queue runs low.
 * @param {number} [n]
 */
Readable.prototype.read = function(n) {
  if (this._readableState[kNativePipe] !== null) stopSourcePipe(this);
  if (n === undefined) {
    n = NaN;
  } else if (!NumberIsInteger(n)) {
    n = NumberParseInt(n, 10);
  }
  const state = this._readableState;
  const nOrig = n;

  if (n > state.highWaterMark) state.highWaterMark = computeNewHighWaterMark(n);
  if (n !== 0) state.emittedReadable = false;

  // read(0) only triggers a 'readable' when enough is there, or the end.
  if (n === 0 && state.needReadable &&
      ((state.highWaterMark !== 0 ? state.length >= state.highWaterMark : state.length > 0) ||
       state.ended)) {
    if (state.length === 0 && state.ended) {
      endReadable(this);
    } else {
      emitReadable(this);
    }
    return null;
  }

  n = howMuchToRead(n, state);

  if (n === 0 && state.ended) {
    if (state.length === 0) endReadable(this);
    return null;
  }

  // Ask for more when what stays queued after this read is below the limit.
  let doRead = state.needReadable;
  if (state.length === 0 || state.length - n < state.highWaterMark) doRead = true;
  if (state.ended || state.reading || state.destroyed || state.errored || !state.constructed) {
    doRead = false;
  } else if (doRead) {
    state.reading = true;
    state.sync = true;
    if (state.length === 0) state.needReadable = true;
    try {
      this._read(state.highWaterMark);
    } catch (err) {
      errorOrDestroy(this, err);
    }
    state.sync = false;
    // A synchronous push may have made more available.
    if (!state.reading) n = howMuchToRead(nOrig, state);
  }

  let ret = null;
  if (n > 0) ret = takeFromBuffer(n, state);

  if (ret === null) {
    state.needReadable = state.length <= state.highWaterMark;
    n = 0;
  } else {
    state.length -= n;
    state.awaitDrainWriters?.clear();
  }

  if (state.length === 0) {
    if (!state.ended) state.needReadable = true;
    if (nOrig !== n && state.ended) endReadable(this);
  }

  if (ret !== null && !state.errorEmitted && !state.closeEmitted) {
    state.dataEmitted = true;
    this.emit('data', ret);
  }
  return ret;
};

// Removes `n` units from the front of the queue (the caller adjusts length).
function takeFromBuffer(n, state) {
  const { buffer } = state;
  let index = state.bufferIndex;
  if (buffer.length - index === 0) return null;

  let ret;
  if (state.objectMode) {
    ret = buffer[index];
    buffer[index++] = null;
  } else if (n >= state.length) {
    // Everything.
    if (buffer.length - index === 1) {
      ret = buffer[index];
    } else if (state.decoder) {
      ret = '';
      for (let i = index; i < buffer.length; i++) ret += buffer[i];
    } else {
      ret = Buffer.allocUnsafe(state.length);
      let offset = 0;
      for (let i = index; i < buffer.length; i++) {
        ret.set(buffer[i], offset);
        offset += buffer[i].length;
      }
    }
    index = buffer.length;
  } else if (n < buffer[index].length) {
    // Part of the first chunk.
    const first = buffer[index];
    ret = first.slice(0, n);
    buffer[index] = first.slice(n);
  } else if (n === buffer[index].length) {
    ret = buffer[index];
    buffer[index++] = null;
  } else if (state.decoder) {
    ret = '';
    while (ret.length < n) {
      const chunk = buffer[index];
      const need = n - ret.length;
      if (chunk.length <= need) {
        ret += chunk;
        buffer[index++] = null;
      } else {
        ret += chunk.slice(0, need);
        buffer[index] = chunk.slice(need);
      }
    }
  } else {
    ret = Buffer.allocUnsafe(n);
    let filled = 0;
    while (filled < n) {
      const chunk = buffer[index];
      const need = n - filled;
      if (chunk.length <= need) {
        ret.set(chunk, filled);
        filled += chunk.length;
        buffer[index++] = null;
      } else {
        ret.set(chunk.subarray(0, need), filled);
        buffer[index] = chunk.slice(need);
        filled += need;
      }
    }
  }

  if (index === buffer.length) {
    buffer.length = 0;
    state.bufferIndex = 0;
  } else if (index > 1024 && index * 2 > buffer.length) {
    // Drop consumed slots now and then so the array does not grow forever.
    ArrayPrototypeSplice(buffer, 0, index);
    state.bufferIndex = 0;
  } else {
    state.bufferIndex = index;
  }
  return ret;
}

function onEofChunk(stream, state) {
  if (state.ended) return;
  if (state.decoder) {
    const chunk = state.decoder.end();
    if (chunk?.length) {
      ArrayPrototypePush(state.buffer, chunk);
      state.length += state.objectMode ? 1 : chunk.length;
    }
  }
  state.ended = true;

  if (state.sync) {
    // Inside _read(): 'readable' waits for the next tick.
    emitReadable(stream);
  } else {
    state.needReadable = false;
    state.emittedReadable = true;
    emitReadableNow(stream);
  }
}

// 'readable' once per tick at most.
function emitReadable(stream) {
  const state = stream._readableState;
  state.needReadable = false;
  if (!state.emittedReadable) {
    state.emittedReadable = true;
    process.nextTick(emitReadableNow, stream);
  }
}

function emitReadableNow(stream) {
  const state = stream._readableState;
  if (!state.destroyed && !state.errored && (state.length || state.ended)) {
    stream.emit('readable');
    state.emittedReadable = false;
  }
  // Ask again once the reader has taken the queue below the limit.
  state.needReadable = !state.flowing && !state.ended &&
    state.length <= state.highWaterMark;
  flow(stream);
}

// Reads ahead up to the limit while nobody is asking, on a later tick.
function maybeReadMore(stream, state) {
  if (!state.readingMore && state.constructed) {
    state.readingMore = true;
    process.nextTick(readMore, stream, state);
  }
}

function readMore(stream, state) {
  while (!state.reading && !state.ended &&
         (state.length < state.highWaterMark || (state.flowing && state.length === 0))) {
    const len = state.length;
    stream.read(0);
    if (len === state.length) break;  // _read() gave nothing for now.
  }
  state.readingMore = false;
}

Readable.prototype._read = function(n) {
  throw new ERR_METHOD_NOT_IMPLEMENTED('_read()');
};

builtinStreamMethods.read = Readable.prototype.read;

/**
 * Writes everything read into `dest`, pausing while `dest` is full, and
 * ends `dest` at the end unless `{ end: false }`.
 */
Readable.prototype.pipe = function(dest, pipeOpts) {
  const src = this;
  const state = this._readableState;
  if (state[kNativePipe] !== null) stopSourcePipe(src);

  if (state.pipes.length === 1 && !state.multiAwaitDrain) {
    state.multiAwaitDrain = true;
  }
  ArrayPrototypePush(state.pipes, dest);

  const doEnd = (!pipeOpts || pipeOpts.end !== false) &&
    dest !== process.stdout && dest !== process.stderr;
  const endFn = doEnd ? onend : unpipe;
  if (state.endEmitted) {
    process.nextTick(endFn);
  } else {
    src.once('end', endFn);
  }

  dest.on('unpipe', onunpipe);
  function onunpipe(readable, unpipeInfo) {
    if (readable === src && unpipeInfo && unpipeInfo.hasUnpiped === false) {
      unpipeInfo.hasUnpiped = true;
      cleanup();
    }
  }

  function onend() {
    dest.end();
  }

  let ondrain;
  let cleanedUp = false;
  function cleanup() {
    dest.removeListener('close', onclose);
    dest.removeListener('finish', onfinish);
    if (ondrain) dest.removeListener('drain', ondrain);
    dest.removeListener('error', onerror);
    dest.removeListener('unpipe', onunpipe);
    src.removeListener('end', onend);
    src.removeListener('end', unpipe);
    src.removeListener('data', ondata);
    cleanedUp = true;
    // A destination gone while we waited for its 'drain' must not keep the
    // source paused.
    if (ondrain && state.awaitDrainWriters?.size &&
        (!dest._writableState || dest._writableState.needDrain)) {
      ondrain();
    }
  }

  function pause() {
    if (!cleanedUp) {
      state.awaitDrainWriters ??= new SafeSet();
      state.awaitDrainWriters.add(dest);
      src.pause();
    }
    if (!ondrain) {
      ondrain = pipeOnDrain(src, dest);
      dest.on('drain', ondrain);
    }
  }

  function ondata(chunk) {
    const ret = dest.write(chunk);
    if (ret === false) pause();
  }
  ondata[kPipeDataListener] = dest;
  src.on('data', ondata);

  // A destination error unpipes and, without other listeners, destroys it.
  function onerror(er) {
    unpipe();
    dest.removeListener('error', onerror);
    if (dest.listenerCount('error') === 0) {
      const s = dest._writableState || dest._readableState;
      if (s && !s.errorEmitted) {
        errorOrDestroy(dest, er);
      } else {
        dest.emit('error', er);
      }
    }
  }
  onerror[kPipeErrorListener] = true;
  prependListener(dest, 'error', onerror);

  function onclose() {
    dest.removeListener('finish', onfinish);
    unpipe();
  }
  dest.once('close', onclose);
  function onfinish() {
    dest.removeListener('close', onclose);
    unpipe();
  }
  dest.once('finish', onfinish);

  function unpipe() {
    src.unpipe(dest);
  }

  dest.emit('pipe', src);

  if (dest.writableNeedDrain === true) {
    pause();
  } else if (!state.flowing) {
    src.resume();
  }
  // A source already reading takes no _read() before its next chunk: the
  // native pipe may start now.
  if (state.pipes.length === 1) maybeStartNativePipe(src);
  return dest;
};

function pipeOnDrain(src, dest) {
  return function pipeOnDrainFunctionResult() {
    const state = src._readableState;
    state.awaitDrainWriters?.delete(dest);
    if ((!state.awaitDrainWriters || state.awaitDrainWriters.size === 0) &&
        src.listenerCount('data')) {
      src.resume();
    }
  };
}

/** Stops piping into `dest` (into every destination without one). */
Readable.prototype.unpipe = function(dest) {
  const state = this._readableState;
  if (state[kNativePipe] !== null) stopSourcePipe(this);
  const unpipeInfo = { hasUnpiped: false };
  if (state.pipes.length === 0) return this;

  if (!dest) {
    const dests = state.pipes;
    state.pipes = [];
    this.pause();
    for (let i = 0; i < dests.length; i++) {
      dests[i].emit('unpipe', this, { hasUnpiped: false });
    }
    return this;
  }

  const index = ArrayPrototypeIndexOf(state.pipes, dest);
  if (index === -1) return this;
  ArrayPrototypeSplice(state.pipes, index, 1);
  if (state.pipes.length === 0) this.pause();
  dest.emit('unpipe', this, unpipeInfo);
  return this;
};

// Listening for 'data' starts the flow; for 'readable' switches to
// paused reading.
Readable.prototype.on = function(ev, fn) {
  const res = FunctionPrototypeCall(Stream.prototype.on, this, ev, fn);
  const state = this._readableState;
  if (ev === 'data') {
    state.readableListening = this.listenerCount('readable') > 0;
    if (state.flowing !== false) this.resume();
  } else if (ev === 'readable') {
    if (!state.endEmitted && !state.readableListening) {
      state.readableListening = state.needReadable = true;
      state.flowing = false;
      state.emittedReadable = false;
      if (state.length) {
        emitReadable(this);
      } else if (!state.reading) {
        process.nextTick(readZero, this);
      }
    }
  }
  return res;
};
Readable.prototype.addListener = Readable.prototype.on;

Readable.prototype.removeListener = function(ev, fn) {
  const res = FunctionPrototypeCall(Stream.prototype.removeListener, this, ev, fn);
  if (ev === 'readable') process.nextTick(updateReadableListening, this);
  return res;
};
Readable.prototype.off = Readable.prototype.removeListener;

Readable.prototype.removeAllListeners = function(ev) {
  const res = FunctionPrototypeApply(Stream.prototype.removeAllListeners, this, arguments);
  if (ev === 'readable' || ev === undefined) process.nextTick(updateReadableListening, this);
  return res;
};

function updateReadableListening(self) {
  const state = self._readableState;
  state.readableListening = self.listenerCount('readable') > 0;
  if (state.resumeScheduled && state[kPaused] === false) {
    // A resume() is pending: it wins.
    state.flowing = true;
  } else if (self.listenerCount('data') > 0) {
    self.resume();
  } else if (!state.readableListening) {
    state.flowing = null;
  }
}

function readZero(self) {
  self.read(0);
}

/** Starts (or restarts) the flow of 'data' events. */
Readable.prototype.resume = function() {
  const state = this._readableState;
  if (!state.flowing) {
    // With 'readable' listeners the stream stays in paused reading.
    state.flowing = !state.readableListening;
    if (!state.resumeScheduled) {
      state.resumeScheduled = true;
      process.nextTick(resumeNow, this, state);
    }
  }
  state[kPaused] = false;
  return this;
};

function resumeNow(stream, state) {
  if (!state.reading) stream.read(0);
  state.resumeScheduled = false;
  stream.emit('resume');
  flow(stream);
  if (state.flowing && !state.reading) stream.read(0);
}

/** Stops 'data' events; data stays queued. */
Readable.prototype.pause = function() {
  const state = this._readableState;
  if (state[kNativePipe] !== null) stopSourcePipe(this);
  if (this._readableState.flowing !== false) {
    state.flowing = false;
    this.emit('pause');
  }
  state[kPaused] = true;
  return this;
};

// Once a native pipe stopped: what came meanwhile (a read in flight, the
// end) flows on from a tick, after whatever stopped the pipe is done.
readableSteps.resumeFlow = function resumeFlow(stream) {
  process.nextTick(flowAfterNativePipe, stream);
};

function flowAfterNativePipe(stream) {
  const state = stream._readableState;
  if (state.flowing && state[kNativePipe] === null) flow(stream);
}

function flow(stream) {
  const state = stream._readableState;
  // A native pipe moves the bytes; nothing is queued for script meanwhile.
  if (state[kNativePipe] !== null) return;
  while (state.flowing && stream.read() !== null);
}

/**
 * Wraps an old-style emitter ('data'/'end' events, pause()/resume()) into
 * this readable.
 */
Readable.prototype.wrap = function(stream) {
  let paused = false;

  stream.on('data', (chunk) => {
    if (!this.push(chunk) && stream.pause) {
      paused = true;
      stream.pause();
    }
  });
  stream.on('end', () => {
    this.push(null);
  });
  stream.on('error', (err) => {
    errorOrDestroy(this, err);
  });
  stream.on('close', () => {
    this.destroy();
  });
  stream.on('destroy', () => {
    this.destroy();
  });

  this._read = () => {
    if (paused && stream.resume) {
      paused = false;
      stream.resume();
    }
  };

  const keys = ['pause', 'resume', 'destroy'];
  for (let i = 0; i < keys.length; i++) {
    const key = keys[i];
    if (this[key] === undefined && typeof stream[key] === 'function') {
      this[key] = stream[key].bind(stream);
    }
  }
  return this;
};

Readable.prototype[SymbolAsyncIterator] = function() {
  return streamToAsyncIterator(this);
};

/**
 * @param {{ destroyOnReturn?: boolean }} [options] keep the stream open when
 *   the loop stops early with `destroyOnReturn: false`
 */
Readable.prototype.iterator = function(options) {
  if (options !== undefined) validateObject(options, 'options');
  return streamToAsyncIterator(this, options);
};

function streamToAsyncIterator(stream, options) {
  if (typeof stream.read !== 'function') stream = Readable.wrap(stream, { objectMode: true });
  const iter = createAsyncIterator(stream, options);
  iter.stream = stream;
  return iter;
}

async function* createAsyncIterator(stream, options) {
  let wake = nop;
  function next(resolve) {
    if (this === stream) {
      wake();
      wake = nop;
    } else {
      wake = resolve;
    }
  }

  stream.on('readable', next);

  // undefined: still going; null: ended cleanly; otherwise the error.
  let error;
  const cleanup = eos(stream, { writable: false }, (err) => {
    error = err ? aggregateTwoErrors(error, err) : null;
    wake();
    wake = nop;
  });

  try {
    while (true) {
      const chunk = stream.destroyed ? null : stream.read();
      if (chunk !== null) {
        yield chunk;
      } else if (error) {
        throw error;
      } else if (error === null) {
        return;
      } else {
        await new Promise(next);
      }
    }
  } catch (err) {
    error = aggregateTwoErrors(error, err);
    throw error;
  } finally {
    if ((error || options?.destroyOnReturn !== false) &&
        (error === undefined || stream._readableState.autoDestroy)) {
      destroyImpl.destroyer(stream, null);
    } else {
      stream.off('readable', next);
      cleanup();
    }
  }
}

ObjectDefineProperties(Readable.prototype, {
  readable: {
    __proto__: null,
    get() {
      const r = this._readableState;
      return !!r && r.readable !== false && !r.destroyed && !r.errorEmitted && !r.endEmitted;
    },
    set(val) {
      if (this._readableState) this._readableState.readable = !!val;
    },
  },
  readableDidRead: {
    __proto__: null,
    enumerable: false,
    get() { return this._readableState.dataEmitted; },
  },
  readableAborted: {
    __proto__: null,
    enumerable: false,
    get() {
      return !!(this._readableState.readable !== false &&
        (this._readableState.destroyed || this._readableState.errored) &&
        !this._readableState.endEmitted);
    },
  },
  readableHighWaterMark: {
    __proto__: null,
    enumerable: false,
    get() { return this._readableState.highWaterMark; },
  },
  readableBuffer: {
    __proto__: null,
    enumerable: false,
    get() {
      const state = this._readableState;
      if (state && state[kNativePipe] !== null) stopSourcePipe(this);
      return state && state.buffer.slice(state.bufferIndex);
    },
  },
  readableFlowing: {
    __proto__: null,
    enumerable: false,
    get() { return this._readableState.flowing; },
    set(state) {
      if (this._readableState?.[kNativePipe] != null) stopSourcePipe(this);
      if (this._readableState) this._readableState.flowing = state;
    },
  },
  readableLength: {
    __proto__: null,
    enumerable: false,
    get() { return this._readableState.length; },
  },
  readableObjectMode: {
    __proto__: null,
    enumerable: false,
    get() { return this._readableState ? this._readableState.objectMode : false; },
  },
  readableEncoding: {
    __proto__: null,
    enumerable: false,
    get() { return this._readableState ? this._readableState.encoding : null; },
  },
  errored: {
    __proto__: null,
    enumerable: false,
    get() { return this._readableState ? this._readableState.errored : null; },
  },
  closed: {
    __proto__: null,
    get() { return this._readableState ? this._readableState.closed : false; },
  },
  destroyed: {
    __proto__: null,
    enumerable: false,
    get() { return this._readableState ? this._readableState.destroyed : false; },
    set(value) {
      if (!this._readableState) return;
      this._readableState.destroyed = value;
    },
  },
  readableEnded: {
    __proto__: null,
    enumerable: false,
    get() { return this._readableState ? this._readableState.endEmitted : false; },
  },
});

// 'end' once the queue is drained after push(null), on a later tick. The
// reads of one drain each get here; one queued tick answers them all.
function endReadable(stream) {
  const state = stream._readableState;
  if (!state.endEmitted) {
    state.ended = true;
    if (state.endScheduled) return;
    state.endScheduled = true;
    process.nextTick(endReadableNT, state, stream);
  }
}

function endReadableNT(state, stream) {
  state.endScheduled = false;
  if (!state.errored && !state.closeEmitted && !state.endEmitted && state.length === 0) {
    state.endEmitted = true;
    stream.emit('end');

    const wState = stream._writableState;
    if (wState && !stream.allowHalfOpen && !wState.ending && !wState.ended &&
        wState.writable !== false) {
      // A duplex that may not stay half open ends its writable side too.
      process.nextTick(endWritableNT, stream);
    } else if (state.autoDestroy) {
      // Destroy once both sides are done.
      const autoDestroy = !wState ||
        (wState.autoDestroy && (wState.finished || wState.writable === false));
      if (autoDestroy) stream.destroy();
    }
  }
}

function endWritableNT(stream) {
  const writable = stream.writable && !stream.writableEnded && !stream.destroyed;
  if (writable) stream.end();
}

/**
 * A readable over an iterable, async iterable, string or Buffer.
 * @param {Iterable|AsyncIterable|string|Buffer} iterable
 * @param {object} [opts] readable options (object mode by default)
 */
Readable.from = function(iterable, opts) {
  from ??= require('internal/streams/from');
  return from(Readable, iterable, opts);
};

Readable.fromWeb = function(readableStream, options) {
  return require('internal/webstreams/adapters')
    .newStreamReadableFromReadableStream(readableStream, options);
};

Readable.toWeb = function(streamReadable, options) {
  return require('internal/webstreams/adapters')
    .newReadableStreamFromStreamReadable(streamReadable, options);
};

/** Wraps an old-style emitter into a new Readable. */
Readable.wrap = function(src, options) {
  validateOptionsBag(options, 'options');
  return new Readable({
    objectMode: src.readableObjectMode ?? src.objectMode ?? true,
    ...options,
    destroy(err, callback) {
      destroyImpl.destroyer(src, err);
      callback(err);
    },
  }).wrap(src);
};
