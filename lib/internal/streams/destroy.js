'use strict';

// Tearing streams down: destroy() with its 'error'/'close' ordering, error
// reporting that honours autoDestroy, and the deferred _construct() step.

const {
  SafeWeakSet,
  Symbol,
} = primordials;

const {
  aggregateTwoErrors,
  codes: { ERR_MULTIPLE_CALLBACK },
  AbortError,
} = require('internal/errors');
const { isDestroyed, isFinished, isServerRequest } = require('internal/streams/utils');
const { kNativePipe, stopSinkPipe, stopSourcePipe } = require('internal/streams/native_pipe');

const kConstruct = Symbol('kConstruct');
const kDestroy = Symbol('kDestroy');

// The states of streams that destroy() ran on, added by destroy() alone
// and removed only by undestroy(). The public `destroyed` writes the
// states' `destroyed` field, and code outside the runtime sets it by hand
// (some clients do before they call destroy() or abort()); a stream's
// teardown, where _destroy() releases its handle or descriptor, must run
// once whatever that field says. So destroy(), the error reports that lead
// to it and the steps that wait for it decide from this set, which no
// script can reach, never from `destroyed`.
const destroyedStates = new SafeWeakSet();

function hasDestroyMark(r, w) {
  return (w != null && destroyedStates.has(w)) || (r != null && destroyedStates.has(r));
}

/** Whether destroy() ran on a stream of this module. */
function destroyCalled(stream) {
  return hasDestroyMark(stream._readableState, stream._writableState);
}

function recordError(stream, err) {
  if (!err) return;
  // Reading .stack early keeps the trace of where the error was made.
  err.stack; // eslint-disable-line no-unused-expressions
  const r = stream._readableState;
  const w = stream._writableState;
  if (w && !w.errored) w.errored = err;
  if (r && !r.errored) r.errored = err;
}

/**
 * Stream.prototype.destroy: stops the stream at once, then emits 'error'
 * (when given one) and 'close' on a later tick.
 * @param {Error} [err]
 * @param {(err?: Error) => void} [cb]
 */
function destroy(err, cb) {
  const r = this._readableState;
  const w = this._writableState;
  const s = w || r;
  if (r?.[kNativePipe] != null) stopSourcePipe(this);
  if (w?.[kNativePipe] != null) stopSinkPipe(this);

  if (hasDestroyMark(r, w)) {
    if (typeof cb === 'function') cb();
    return this;
  }

  recordError(this, err);
  if (w) {
    destroyedStates.add(w);
    w.destroyed = true;
  }
  if (r) {
    destroyedStates.add(r);
    r.destroyed = true;
  }

  if (!s.constructed) {
    this.once(kDestroy, (er) => runDestroy(this, aggregateTwoErrors(er, err), cb));
  } else {
    runDestroy(this, err, cb);
  }
  return this;
}

function runDestroy(self, err, cb) {
  let called = false;
  const onDestroy = (error) => {
    if (called) return;
    called = true;
    const r = self._readableState;
    const w = self._writableState;
    recordError(self, error);
    if (w) w.closed = true;
    if (r) r.closed = true;
    if (typeof cb === 'function') cb(error);
    if (error) {
      process.nextTick(emitErrorAndClose, self, error);
    } else {
      process.nextTick(emitClose, self);
    }
  };
  try {
    self._destroy(err || null, onDestroy);
  } catch (error) {
    onDestroy(error);
  }
}

function emitErrorAndClose(self, err) {
  emitError(self, err);
  emitClose(self);
}

function emitClose(self) {
  const r = self._readableState;
  const w = self._writableState;
  if (w) w.closeEmitted = true;
  if (r) r.closeEmitted = true;
  if (w?.emitClose || r?.emitClose) self.emit('close');
}

function emitError(self, err) {
  const r = self._readableState;
  const w = self._writableState;
  if ((w && w.errorEmitted) || (r && r.errorEmitted)) return;
  if (w) w.errorEmitted = true;
  if (r) r.errorEmitted = true;
  self.emit('error', err);
}

// Brings a destroyed stream back to its initial state (used by sockets that
// reconnect).
function undestroy() {
  const r = this._readableState;
  const w = this._writableState;
  if (r) {
    r.constructed = true;
    r.closed = false;
    r.closeEmitted = false;
    destroyedStates.delete(r);
    r.destroyed = false;
    r.errored = null;
    r.errorEmitted = false;
    r.reading = false;
    r.ended = r.readable === false;
    r.endEmitted = r.readable === false;
  }
  if (w) {
    w.constructed = true;
    destroyedStates.delete(w);
    w.destroyed = false;
    w.closed = false;
    w.closeEmitted = false;
    w.errored = null;
    w.errorEmitted = false;
    w.finalCalled = false;
    w.prefinished = false;
    w.ended = w.writable === false;
    w.ending = w.writable === false;
    w.finished = w.writable === false;
  }
}

/**
 * Reports an error on behalf of the stream: destroys it when it destroys
 * itself on errors (autoDestroy), otherwise records the error and emits it.
 * @param {boolean} [sync] emit on a later tick
 */
function errorOrDestroy(stream, err, sync) {
  const r = stream._readableState;
  const w = stream._writableState;
  if (hasDestroyMark(r, w)) return;
  if ((r && r.autoDestroy) || (w && w.autoDestroy)) {
    stream.destroy(err);
  } else if (err) {
    recordError(stream, err);
    if (sync) {
      process.nextTick(emitError, stream, err);
    } else {
      emitError(stream, err);
    }
  }
}

/**
 * Runs the stream's _construct() on the next tick; `cb` runs once it is
 * done without error. Reads, writes and destroy wait for it.
 */
function construct(stream, cb) {
  if (typeof stream._construct !== 'function') return;
  const r = stream._readableState;
  const w = stream._writableState;
  if (r) r.constructed = false;
  if (w) w.constructed = false;
  stream.once(kConstruct, cb);
  if (stream.listenerCount(kConstruct) > 1) return;  // Already scheduled.
  process.nextTick(runConstruct, stream);
}

function runConstruct(stream) {
  let called = false;
  function onConstruct(err) {
    if (called) {
      errorOrDestroy(stream, err ?? new ERR_MULTIPLE_CALLBACK());
      return;
    }
    called = true;
    const r = stream._readableState;
    const w = stream._writableState;
    if (r) r.constructed = true;
    if (w) w.constructed = true;
    if (hasDestroyMark(r, w)) {
      stream.emit(kDestroy, err);
    } else if (err) {
      errorOrDestroy(stream, err, true);
    } else {
      stream.emit(kConstruct);
    }
  }
  try {
    stream._construct((err) => { process.nextTick(onConstruct, err); });
  } catch (err) {
    process.nextTick(onConstruct, err);
  }
}

function isRequest(stream) {
  return stream?.setHeader && typeof stream.abort === 'function';
}

function emitCloseLegacy(stream) {
  stream.emit('close');
}

function emitErrorCloseLegacy(stream, err) {
  stream.emit('error', err);
  process.nextTick(emitCloseLegacy, stream);
}

/**
 * Destroys any kind of stream: built-in ones, HTTP requests (aborted) and
 * older objects that only have close() or abort().
 */
function destroyer(stream, err) {
  if (!stream) return;
  const r = stream._readableState;
  const w = stream._writableState;
  if (r || w ? hasDestroyMark(r, w) : isDestroyed(stream)) return;
  if (!err && !isFinished(stream)) err = new AbortError();
  if (isServerRequest(stream)) {
    stream.socket = null;
    stream.destroy(err);
  } else if (isRequest(stream)) {
    stream.abort();
  } else if (isRequest(stream.req)) {
    stream.req.abort();
  } else if (typeof stream.destroy === 'function') {
    stream.destroy(err);
  } else if (typeof stream.close === 'function') {
    stream.close();
  } else if (err) {
    process.nextTick(emitErrorCloseLegacy, stream, err);
  } else {
    process.nextTick(emitCloseLegacy, stream);
  }
  if (!stream.destroyed) stream[kIsDestroyedLegacy] = true;
}

const kIsDestroyedLegacy = require('internal/streams/utils').kIsDestroyed;

module.exports = {
  construct,
  destroy,
  destroyer,
  destroyCalled,
  errorOrDestroy,
  kConstruct,
  undestroy,
};
