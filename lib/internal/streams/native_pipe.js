'use strict';

// The one place that decides when a pipe() moves its bytes natively.
//
// A source piped into a destination, both over native endpoints (a socket,
// pipe or terminal handle; a file read or write stream), hands the moving
// of bytes to the native stream pipe while nothing but that pipe() is there
// to see the chunks: no chunk is made for script at all. The decision is
// taken where the source's script path would fetch its next chunk (its
// _read, with nothing queued on the source), so the native pipe starts and
// stops at a chunk boundary.
//
// A pump is registered on both streams' states from the moment the source
// hands it its read; it then either runs the native pipe or waits for the
// sink to be ready (its file still opening, its socket connecting, writes
// made before still in flight, or another pipe's last write): the sink's
// side calls nativeSinkReady() when that changes, and the pipe starts then
// if everything below still holds. Waiting, the source reads nothing.
//
// Ways in: each of these, done while a pump is registered, stops it first;
// the streams then go on along their script path, with every byte that
// moved natively already in the sink (or in a write of the pipe's that the
// sink's own writes wait for) and every later chunk an ordinary Buffer of
// script's:
//   1. a listener for 'data' or 'readable' added to the source or removed
//      from it (the script path would then hand its chunks to nobody), by
//      any of the emitter's methods (events.js tells us through
//      kWatchListeners);
//   2. a second pipe() from the source;
//   3. unpipe() of the source;
//   4. pause() of the source, setEncoding() on it, an assignment to its
//      readableFlowing;
//   5. read(), push() or unshift() on the source;
//   6. write(), end() or cork() on the destination;
//   7. a look at the queues through readableBuffer or writableBuffer (the
//      state's own arrays are empty while the native pipe runs: no chunk
//      is in them to see);
//   8. destroy() of either stream;
//   9. setTimeout() on a socket endpoint;
//  10. an assignment to one of the methods the script path calls with
//      chunks (sourceMethods, sinkMethods below) on either stream: while a
//      pump is registered each is an accessor of ours on the instance,
//      whose setter stops the pump and then assigns.
// And, checked each time a pump would register and again before a waiting
// one runs: those methods are the runtime's own, and the pipe()'s own
// 'data' listener is the source's only one.
//
// Not noticed: a method redefined with Object.defineProperty on either
// stream, or replaced on a prototype (the stream classes', Readable's,
// EventEmitter's), after the pump registered. Such a method sees no chunk
// until one of the ways above stops the pump.
//
// Endpoints take part through methods defined by their class:
//   source[kNativeSource]() -> the native stream to read from, or null
//     (a question only: it changes nothing);
//   source[kNativeSourceStarted](pump), [kNativeSourceStopped](pump) ->
//     give reading to the pump, take it back (and the read the pump took
//     over, when it is still owed);
//   dest[kNativeSink]() -> the native stream to write to, null, or
//     kNativeSinkNotReady (it will be, and the class then calls
//     nativeSinkReady());
//   dest[kNativeSinkStarted](pump), [kNativeSinkStopped](pump, error) ->
//     give writing to the pipe, take it back once the pipe's last write
//     ended (`error` when one of its writes failed: the sink hands it to a
//     write, end or close of script's that waited, and the stream is
//     destroyed with it if none did).

const {
  ArrayPrototypePush,
  ObjectGetOwnPropertyDescriptor,
  ReflectDefineProperty,
  ReflectDeleteProperty,
  Symbol,
} = primordials;

const { builtinEmitterMethods, kWatchListeners } = require('internal/events/symbols');
const { ErrnoException } = require('internal/errors');

const kNativeSource = Symbol('kNativeSource');
const kNativeSourceStarted = Symbol('kNativeSourceStarted');
const kNativeSourceStopped = Symbol('kNativeSourceStopped');
const kNativeSink = Symbol('kNativeSink');
const kNativeSinkNotReady = Symbol('kNativeSinkNotReady');
const kNativeSinkStarted = Symbol('kNativeSinkStarted');
const kNativeSinkStopped = Symbol('kNativeSinkStopped');
// On a Readable's or Writable's state: the registered pump, or null.
const kNativePipe = Symbol('kNativePipe');
// Marks the 'data' listener pipe() adds.
const kPipeDataListener = Symbol('kPipeDataListener');

// The methods the script path calls with chunks, on each side (every
// endpoint class checks its own among them when asked to take part).
const sourceMethods = ['emit', 'push', 'unshift', 'read', '_read'];
const sinkMethods = ['emit', 'write', '_write', '_writev', '_writeGeneric'];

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

// Everything but the endpoints' own answers and the sink's readiness:
// piped once, nothing queued on the source, nobody else reading, the flow
// on, the sink open to writes, the script path's methods the runtime's own
// (the classes check their own read, _read, _write and _writev).
function eligible(src, dest) {
  const rState = src._readableState;
  const wState = dest._writableState;
  if (rState.pipes.length !== 1 || rState.pipes[0] !== dest) return false;
  if (typeof src[kNativeSource] !== 'function' || typeof dest[kNativeSink] !== 'function') {
    return false;
  }
  if (rState.length !== 0 || rState.flowing !== true || rState.decoder !== null ||
      rState.objectMode || rState.ended || rState.destroyed ||
      rState.awaitDrainWriters?.size > 0 || rState.readableListening) {
    return false;
  }
  if (wState.corked || wState.ending || wState.destroyed || wState.errored || wState.objectMode) {
    return false;
  }
  if (!listenerIsPipes(src, dest) || src.listenerCount('readable') !== 0) return false;
  return src.emit === builtinEmitterMethods.emit && dest.emit === builtinEmitterMethods.emit &&
    src.push === builtinStreamMethods.push && src.unshift === builtinStreamMethods.unshift &&
    dest.write === builtinStreamMethods.write;
}

// Nothing of script's in flight or queued on the sink.
function sinkIdle(wState) {
  return wState.constructed && wState.length === 0 && !wState.needDrain;
}

/**
 * Called from a source's _read, and by pipe(): registers a pump when the
 * source is piped once into a destination that can take bytes natively
 * and nothing else could see the chunks, and runs it once the sink is
 * ready. Returns true when a pump registered; a _read then does nothing,
 * and the read stays outstanding until the pump stops.
 */
function maybeStartNativePipe(src) {
  const rState = src._readableState;
  if (rState.pipes.length !== 1 || rState[kNativePipe] !== null) return false;
  const dest = rState.pipes[0];
  const wState = dest._writableState;
  if (wState === undefined || wState === null || wState[kNativePipe] !== null) return false;
  if (!eligible(src, dest)) return false;
  const source = src[kNativeSource]();
  if (source === null) return false;
  const sink = dest[kNativeSink]();
  if (sink === null) return false;
  const pump = {
    src, dest, source,
    // Made once the sink is ready.
    sink: null,
    pipe: null,
    // Writes of the pipe's still pending on the sink after it stopped.
    pendingWrites: 0,
    // The accessors of ours on the two instances: { object, name, own, get }.
    watched: [],
  };
  register(pump);
  src[kNativeSourceStarted](pump);
  if (sink !== kNativeSinkNotReady && sinkIdle(wState)) run(pump, sink);
  return true;
}

/**
 * Called by a sink's side when what kept a waiting pump from running may
 * have ended: the stream constructed, a socket connected, the last write
 * in flight done, another pipe's last write done.
 */
function nativeSinkReady(dest) {
  const wState = dest._writableState;
  const pump = wState?.[kNativePipe];
  if (pump == null || pump.pipe !== null || !sinkIdle(wState)) return;
  const sink = dest[kNativeSink]();
  if (sink === kNativeSinkNotReady) return;
  if (sink === null || !eligible(pump.src, dest)) {
    stopNativePipe(pump);
    return;
  }
  run(pump, sink);
}

function run(pump, sink) {
  const { dest, source } = pump;
  const { StreamPipe, constants: { kLeaveSinkOpen } } = binding();
  // The pipe() ends the destination itself (or leaves it open).
  const pipe = new StreamPipe(source, sink, kLeaveSinkOpen);
  pump.sink = sink;
  pump.pipe = pipe;
  // The pipe took itself apart: the source's end, or a write that failed
  // (unpipe() then returns its status).
  pipe.onunpipe = () => stopNativePipe(pump);
  // The last of the writes left pending at a stop ended.
  pipe.oncomplete = (status) => {
    pump.pendingWrites = 0;
    sinkStopped(pump, status);
  };
  dest[kNativeSinkStarted](pump);
  pipe.start();
}

function register(pump) {
  const { src, dest } = pump;
  src._readableState[kNativePipe] = pump;
  dest._writableState[kNativePipe] = pump;
  src[kWatchListeners] = watchSourceListeners;
  for (let i = 0; i < sourceMethods.length; i++) watchMethod(pump, src, sourceMethods[i]);
  for (let i = 0; i < sinkMethods.length; i++) watchMethod(pump, dest, sinkMethods[i]);
}

function unregister(pump) {
  const { src, dest, watched } = pump;
  src._readableState[kNativePipe] = null;
  dest._writableState[kNativePipe] = null;
  src[kWatchListeners] = undefined;
  // Each back as it was, unless script redefined it meanwhile.
  for (let i = watched.length - 1; i >= 0; i--) {
    const { object, name, own, get } = watched[i];
    if (ObjectGetOwnPropertyDescriptor(object, name)?.get !== get) continue;
    if (own === undefined) {
      ReflectDeleteProperty(object, name);
    } else {
      ReflectDefineProperty(object, name, own);
    }
  }
  pump.watched = [];
}

// Makes `object[name]` an accessor of ours while the pump is registered:
// it reads as before, and an assignment stops the pump, then assigns.
function watchMethod(pump, object, name) {
  const own = ObjectGetOwnPropertyDescriptor(object, name);
  if (own !== undefined && !own.configurable) return;
  // A source piped into itself (an echo) has one set of methods.
  const { watched } = pump;
  for (let i = 0; i < watched.length; i++) {
    if (watched[i].object === object && watched[i].name === name) return;
  }
  const method = object[name];
  if (typeof method !== 'function') return;
  const get = () => method;
  const set = function(value) {
    stopNativePipe(pump);
    // Still ours only where the object was frozen meanwhile.
    if (ObjectGetOwnPropertyDescriptor(this, name)?.set === set) return;
    this[name] = value;
  };
  const descriptor = {
    __proto__: null,
    configurable: true,
    enumerable: own !== undefined && own.enumerable,
    get,
    set,
  };
  if (!ReflectDefineProperty(object, name, descriptor)) return;
  ArrayPrototypePush(watched, { object, name, own, get });
}

function watchSourceListeners(stream, name) {
  if (name === 'data' || name === 'readable' || name === undefined) stopSourcePipe(stream);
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
  const { src, pipe } = pump;
  if (src._readableState[kNativePipe] !== pump) return;
  unregister(pump);
  // Synchronous: the source reads no more into the pipe. A write of the
  // pipe's may still be pending on the sink; "oncomplete" tells when it
  // ends.
  let status = 0;
  if (pipe !== null) {
    status = pipe.unpipe();
    pump.pendingWrites = pipe.pendingWrites();
  }
  src[kNativeSourceStopped](pump);
  readableSteps.resumeFlow(src);
  if (pipe !== null && pump.pendingWrites === 0) sinkStopped(pump, status);
}

// The pipe's writes are all done; `status` is that of the first that failed.
function sinkStopped(pump, status) {
  const { dest } = pump;
  const error = status < 0 ? new ErrnoException(status, 'write') : null;
  dest[kNativeSinkStopped](pump, error);
  if (error !== null && !dest.destroyed) dest.destroy(error);
  // A pump registered meanwhile may have waited for this one's last write.
  nativeSinkReady(dest);
}

module.exports = {
  builtinStreamMethods,
  kNativePipe,
  kNativeSink,
  kNativeSinkNotReady,
  kNativeSinkStarted,
  kNativeSinkStopped,
  kNativeSource,
  kNativeSourceStarted,
  kNativeSourceStopped,
  kPipeDataListener,
  maybeStartNativePipe,
  nativeSinkReady,
  readableSteps,
  sinkMethods,
  sourceMethods,
  stopSinkPipe,
  stopSourcePipe,
};
