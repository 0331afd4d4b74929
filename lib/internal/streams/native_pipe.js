'use strict';

// The one place that decides when a pipe() moves its bytes natively.
//
// A source piped into a destination, both over native endpoints (a socket,
// pipe or terminal handle; a file read or write stream), hands the moving
// of bytes to the native stream pipe while nothing but that pipe() is there
// to see the chunks: no chunk is made for script at all. The decision is
// taken where the source's script path would fetch its next chunk (its
// _read, with nothing queued on either side), so the native pipe starts and
// stops at a chunk boundary.
//
// Ways in: each of these, done while the native pipe runs, stops it first;
// the streams then go on along their script path, with every byte that
// moved natively already in the sink and every later chunk an ordinary
// Buffer of script's:
//   1. a listener for 'data' or 'readable' added to the source, by any of
//      the emitter's methods (events.js tells us through kWatchListeners);
//   2. a second pipe() from the source;
//   3. unpipe() of the source;
//   4. pause() of the source;
//   5. read(), push() or unshift() on the source;
//   6. write(), end() or cork() on the destination;
//   7. a look at the queues through readableBuffer or writableBuffer (the
//      state's own arrays are empty while the native pipe runs: no chunk
//      is in them to see);
//   8. destroy() of either stream;
//   9. setTimeout() on a socket endpoint.
// And, checked each time the native pipe would start: the methods the
// script path calls with chunks (the source's emit, push, read and _read,
// the destination's write, _write and _writev) are the runtime's own, and
// the pipe()'s own 'data' listener is the source's only one. A method
// replaced later sees no chunk until one of the ways above stops the pipe.
//
// Endpoints take part through methods defined by their class:
//   source[kNativeSource]() -> the native stream to read from, or null
//     (a question only: it changes nothing);
//   source[kNativeSourceStarted](pump), [kNativeSourceStopped](pump) ->
//     give reading to the pipe, take it back;
//   dest[kNativeSink]() -> the native stream to write to, or null;
//   dest[kNativeSinkStarted](pump), [kNativeSinkStopped](pump) -> give
//     writing to the pipe, take it back once the pipe's last write ended.

const {
  Symbol,
} = primordials;

const { builtinEmitterMethods, kWatchListeners } = require('internal/events/symbols');
const { ErrnoException } = require('internal/errors');

const kNativeSource = Symbol('kNativeSource');
const kNativeSourceStarted = Symbol('kNativeSourceStarted');
const kNativeSourceStopped = Symbol('kNativeSourceStopped');
const kNativeSink = Symbol('kNativeSink');
const kNativeSinkStarted = Symbol('kNativeSinkStarted');
const kNativeSinkStopped = Symbol('kNativeSinkStopped');
// On a Readable's or Writable's state: the running pump, or null.
const kNativePipe = Symbol('kNativePipe');
// Marks the 'data' listener pipe() adds.
const kPipeDataListener = Symbol('kPipeDataListener');

// The stream methods as readable.js and writable.js defined them, recorded
// by those modules as they load.
const builtinStreamMethods = {
  __proto__: null,
  push: undefined,
  read: undefined,
  unshift: undefined,
  write: undefined,
};

// Set by readable.js: takes the source's flow up again once the pipe
// stopped (what queued meanwhile, the end).
const readableSteps = { __proto__: null, resumeFlow: undefined };

let streamPipeBinding;
function binding() {
  streamPipeBinding ??= internalBinding('stream_pipe');
  return streamPipeBinding;
}

function listenerIsPipes(stream, dest) {
  const listeners = stream.rawListeners('data');
  return listeners.length === 1 && listeners[0][kPipeDataListener] === dest;
}

/**
 * Called from a source's _read, and by pipe(): starts the native pipe when
 * the source is piped once into a destination that can take bytes natively
 * and nothing else could see the chunks. Returns true when it started; a
 * _read then does nothing, and the read stays outstanding until the pump
 * stops.
 */
function maybeStartNativePipe(src) {
  const rState = src._readableState;
  if (rState.pipes.length !== 1 || rState[kNativePipe] !== null) return false;
  const dest = rState.pipes[0];
  const wState = dest._writableState;
  if (wState === undefined || wState === null || wState[kNativePipe] !== null) return false;
  if (typeof src[kNativeSource] !== 'function' || typeof dest[kNativeSink] !== 'function') {
    return false;
  }
  // Nothing queued on either side, nobody else reading, the flow on.
  if (rState.length !== 0 || rState.flowing !== true || rState.decoder !== null ||
      rState.objectMode || rState.ended || rState.destroyed ||
      rState.awaitDrainWriters?.size > 0 || rState.readableListening) {
    return false;
  }
  if (wState.length !== 0 || wState.corked || wState.ending || wState.destroyed ||
      wState.errored || wState.objectMode || wState.needDrain) {
    return false;
  }
  if (!listenerIsPipes(src, dest) || src.listenerCount('readable') !== 0) return false;
  // The script path's methods are the runtime's own (the classes check
  // their own read, _read, _write and _writev).
  if (src.emit !== builtinEmitterMethods.emit || dest.emit !== builtinEmitterMethods.emit ||
      src.push !== builtinStreamMethods.push || src.unshift !== builtinStreamMethods.unshift ||
      dest.write !== builtinStreamMethods.write) {
    return false;
  }
  const source = src[kNativeSource]();
  if (source === null) return false;
  const sink = dest[kNativeSink]();
  if (sink === null) return false;
  const { StreamPipe, constants: { kLeaveSinkOpen } } = binding();
  // The pipe() ends the destination itself (or leaves it open).
  const pipe = new StreamPipe(source, sink, kLeaveSinkOpen);
  const pump = {
    src, dest, source, sink, pipe,
    // Writes of the pipe's still pending on the sink after it stopped.
    pendingWrites: 0,
    writeError: 0,
  };
  pipe.onunpipe = (status) => {
    pump.writeError = status;
    stopNativePipe(pump);
  };
  pipe.oncomplete = (status) => {
    pump.pendingWrites = 0;
    dest[kNativeSinkStopped](pump);
    if (status < 0 && !dest.destroyed) dest.destroy(new ErrnoException(status, 'write'));
  };
  rState[kNativePipe] = pump;
  wState[kNativePipe] = pump;
  src[kWatchListeners] = watchSourceListeners;
  src[kNativeSourceStarted](pump);
  dest[kNativeSinkStarted](pump);
  pipe.start();
  return true;
}

function watchSourceListeners(stream, name) {
  if (name === 'data' || name === 'readable') stopSourcePipe(stream);
}

/** A way in on a source: stops the native pipe reading from `stream`. */
function stopSourcePipe(stream) {
  const pump = stream._readableState?.[kNativePipe];
  if (pump != null) stopNativePipe(pump);
}

/** A way in on a destination: stops the native pipe writing to `stream`. */
function stopSinkPipe(stream) {
  const pump = stream._writableState?.[kNativePipe];
  if (pump != null) stopNativePipe(pump);
}

function stopNativePipe(pump) {
  const { src, dest, pipe } = pump;
  if (src._readableState[kNativePipe] !== pump) return;
  src._readableState[kNativePipe] = null;
  dest._writableState[kNativePipe] = null;
  src[kWatchListeners] = undefined;
  // Synchronous: the source reads no more into the pipe. A write of the
  // pipe's may still be pending on the sink; the sink hears when it ends.
  pipe.unpipe();
  pump.pendingWrites = pipe.pendingWrites();
  src[kNativeSourceStopped](pump);
  readableSteps.resumeFlow(src);
  if (pump.pendingWrites === 0) dest[kNativeSinkStopped](pump);
  if (pump.writeError < 0 && !dest.destroyed) {
    dest.destroy(new ErrnoException(pump.writeError, 'write'));
  }
}

module.exports = {
  builtinStreamMethods,
  kNativePipe,
  kNativeSink,
  kNativeSinkStarted,
  kNativeSinkStopped,
  kNativeSource,
  kNativeSourceStarted,
  kNativeSourceStopped,
  kPipeDataListener,
  maybeStartNativePipe,
  readableSteps,
  stopSinkPipe,
  stopSourcePipe,
};
