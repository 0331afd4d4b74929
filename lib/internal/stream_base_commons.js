'use strict';

// What every script stream over a native stream handle shares: the write
// paths (one chunk or a vector, tried synchronously by the handle first),
// read delivery from the handle's "onread", and the idle timeout.

const {
  Array,
  Symbol,
  Uint8Array,
} = primordials;

const { Buffer } = require('buffer');
const { FastBuffer } = require('internal/buffer');
const {
  ErrnoException,
  codes: {
    ERR_INVALID_ARG_TYPE,
  },
} = require('internal/errors');
const { validateFunction, validateNumber } = require('internal/validators');
const {
  WriteWrap,
  kReadBytesOrError,
  kArrayBufferOffset,
  kBytesWritten,
  kLastWriteWasAsync,
  streamBaseState,
} = internalBinding('stream_wrap');
const { UV_EOF } = internalBinding('uv');
const { owner_symbol } = internalBinding('symbols');

const kMaybeDestroy = Symbol('kMaybeDestroy');
const kUpdateTimer = Symbol('kUpdateTimer');
const kAfterAsyncWrite = Symbol('kAfterAsyncWrite');
const kHandle = Symbol('kHandle');
const kSession = Symbol('kSession');
const kBuffer = Symbol('kBuffer');
const kBufferGen = Symbol('kBufferGen');
const kBufferCb = Symbol('kBufferCb');

let timers;
function lazyTimers() {
  timers ??= require('internal/timers');
  return timers;
}

// Answers 0, a negative libuv code, or the error a handle method threw for
// a chunk it refused. A write may run long after write() returned (queued
// until a socket connects or a TLS peer is verified, or behind an earlier
// write): what it throws belongs to the write's callback, so it reaches the
// stream's 'error' and leaves the stream able to end, wherever it ran.
function dispatchWriteReq(req, data, encoding) {
  try {
    return handleWriteReq(req, data, encoding);
  } catch (error) {
    return error;
  }
}

function dispatchWritevReq(req, chunks, allBuffers) {
  try {
    return req.handle.writev(req, chunks, allBuffers);
  } catch (error) {
    return error;
  }
}

function handleWriteReq(req, data, encoding) {
  const { handle } = req;
  switch (encoding) {
    case 'buffer':
      // A string given with 'buffer' is written as UTF-8, as a vector
      // write takes it.
      if (typeof data === 'string') return handle.writeUtf8String(req, data);
      return handle.writeBuffer(req, data);
    case 'latin1':
    case 'binary':
      return handle.writeLatin1String(req, data);
    case 'utf8':
    case 'utf-8':
      return handle.writeUtf8String(req, data);
    case 'ascii':
      return handle.writeAsciiString(req, data);
    case 'ucs2':
    case 'ucs-2':
    case 'utf16le':
    case 'utf-16le':
      return handle.writeUcs2String(req, data);
    default:
      return handle.writeBuffer(req, Buffer.from(data, encoding));
  }
}

function onWriteComplete(status) {
  let stream = this.handle[owner_symbol];
  if (stream.constructor.name === 'ReusedHandle') stream = stream.handle;
  if (stream.destroyed) {
    // A write the destroy cut off did not happen; its writer must not
    // read it as done.
    if (typeof this.callback === 'function') {
      this.callback(status < 0 ? new ErrnoException(status, 'write', this.error) : null);
    }
    return;
  }
  if (status < 0) {
    const ex = new ErrnoException(status, 'write', this.error);
    if (typeof this.callback === 'function') this.callback(ex);
    else stream.destroy(ex);
    return;
  }
  stream[kUpdateTimer]();
  stream[kAfterAsyncWrite]();
  if (typeof this.callback === 'function') this.callback(null);
}

function createWriteWrap(handle, callback) {
  const req = new WriteWrap();
  req.handle = handle;
  req.oncomplete = onWriteComplete;
  req.async = false;
  req.bytes = 0;
  req.callback = callback;
  return req;
}

function writevGeneric(self, data, cb) {
  const req = createWriteWrap(self[kHandle], cb);
  const allBuffers = data.allBuffers;
  let chunks;
  if (allBuffers) {
    chunks = data;
    for (let i = 0; i < data.length; i++) data[i] = data[i].chunk;
  } else {
    chunks = new Array(data.length << 1);
    for (let i = 0; i < data.length; i++) {
      const entry = data[i];
      chunks[i * 2] = entry.chunk;
      chunks[i * 2 + 1] = entry.encoding;
    }
  }
  const err = dispatchWritevReq(req, chunks, allBuffers);
  afterWriteDispatched(req, err, cb);
  return req;
}

function writeGeneric(self, data, encoding, cb) {
  const req = createWriteWrap(self[kHandle], cb);
  const err = dispatchWriteReq(req, data, encoding);
  afterWriteDispatched(req, err, cb);
  return req;
}

// A write that left at once attached nothing native to its request object:
// the handle keeps that object for its next write instead of a new one.
const kSpareWriteWrap = Symbol('kSpareWriteWrap');

/**
 * writeGeneric for a caller that keeps no hold of the request.
 * @returns {number} the bytes left queued when the write went on
 *   asynchronously, else -1
 */
function writeGenericOnce(self, data, encoding, cb) {
  const handle = self[kHandle];
  let req = handle[kSpareWriteWrap];
  if (req != null) {
    // Taken while in use, so a write made from the callback gets its own.
    handle[kSpareWriteWrap] = null;
    req.callback = cb;
    req.async = false;
    req.bytes = 0;
  } else {
    req = createWriteWrap(handle, cb);
  }
  const err = dispatchWriteReq(req, data, encoding);
  afterWriteDispatched(req, err, cb);
  if (req.async) return req.bytes;
  if (err === 0) {
    req.callback = null;
    handle[kSpareWriteWrap] = req;
  }
  return -1;
}

function afterWriteDispatched(req, err, cb) {
  if (typeof err !== 'number') {
    // Refused before the handle wrote or queued anything.
    req.bytes = 0;
    req.async = false;
    return cb(err);
  }
  req.bytes = streamBaseState[kBytesWritten];
  req.async = !!streamBaseState[kLastWriteWasAsync];
  if (err !== 0) return cb(new ErrnoException(err, 'write', req.error));
  if (!req.async && typeof req.callback === 'function') {
    req.callback();
  }
}

function onStreamRead(arrayBuffer) {
  const nread = streamBaseState[kReadBytesOrError];
  const handle = this;
  const stream = this[owner_symbol];
  if (stream === undefined || stream === null) return;

  stream[kUpdateTimer]();

  if (nread > 0 && !stream.destroyed) {
    let ret;
    let result;
    const userBuf = stream[kBuffer];
    if (userBuf) {
      result = (stream[kBufferCb](nread, userBuf) !== false);
      const bufGen = stream[kBufferGen];
      if (bufGen !== null) {
        const nextBuf = bufGen();
        if (isUint8Array(nextBuf)) stream[kBuffer] = ret = nextBuf;
      }
    } else {
      const offset = streamBaseState[kArrayBufferOffset];
      const buf = new FastBuffer(arrayBuffer, offset, nread);
      result = stream.push(buf);
    }
    if (!result) {
      handle.reading = false;
      if (!stream.destroyed) {
        const err = handle.readStop();
        if (err) stream.destroy(new ErrnoException(err, 'read'));
      }
    }
    return ret;
  }

  if (nread === 0) return;

  if (nread !== UV_EOF) {
    // Reads do not go on after an error.
    stream.destroy(new ErrnoException(nread, 'read'));
    return;
  }

  // End of stream.
  if (stream[kBuffer]) {
    const cb = stream[kBufferCb];
    if (typeof cb === 'function') cb(0, stream[kBuffer]);
  }
  if (stream._readableState.endEmitted) {
    if (stream[kMaybeDestroy]) stream[kMaybeDestroy]();
  } else {
    if (stream[kMaybeDestroy]) stream.on('end', stream[kMaybeDestroy]);
    // Push a null to signal the end of data. Do it before we stop reading,
    // so that the 'end' event comes through.
    stream.push(null);
    stream.read(0);
  }
}

function isUint8Array(value) {
  return value instanceof Uint8Array;
}

function setStreamTimeout(msecs, callback) {
  if (this.destroyed) return this;
  this.timeout = msecs;
  validateNumber(msecs, 'msecs', 0);
  msecs = msecs >>> 0;
  if (msecs === 0) {
    if (callback !== undefined) {
      validateFunction(callback, 'callback');
      this.removeListener('timeout', callback);
    }
    if (this[kTimeout]) {
      stopStreamTimer(this, this[kTimeout]);
      this[kTimeout] = null;
    }
    return this;
  }
  if (callback !== undefined) {
    validateFunction(callback, 'callback');
    this.once('timeout', callback);
  }
  const { Timeout, insert, rearmTimeout } = lazyTimers();
  if (this[kTimeout]) stopStreamTimer(this, this[kTimeout]);
  // A server re-arms this on every keep-alive request: the timer stopped
  // for the request starts again, made unreferenced from the start and with
  // its callback made once per stream.
  this[kOnTimeout] ??= () => this._onTimeout();
  const idle = this[kIdleTimeout];
  if (idle) {
    this[kIdleTimeout] = null;
    if (rearmTimeout(idle, this[kOnTimeout], msecs)) {
      this[kTimeout] = idle;
      return this;
    }
    lazyTimers().unenroll(idle);
  }
  const timer = new Timeout(this[kOnTimeout], msecs, undefined, false, false);
  insert(timer, timer._idleTimeout);
  this[kTimeout] = timer;
  return this;
}

// Stops a stream's timer, kept to be started again by the next setTimeout.
function stopStreamTimer(stream, timer) {
  const { disarmTimeout, unenroll } = lazyTimers();
  if (stream[kIdleTimeout]) unenroll(stream[kIdleTimeout]);
  disarmTimeout(timer);
  stream[kIdleTimeout] = timer._destroyed ? null : timer;
}

/** Clears a stream's timers for good (the stream is going away). */
function clearStreamTimers(stream) {
  const { clearTimeoutInternal, unenroll } = lazyTimers();
  if (stream[kTimeout]) {
    clearTimeoutInternal(stream[kTimeout]);
    stream[kTimeout] = null;
  }
  if (stream[kIdleTimeout]) {
    unenroll(stream[kIdleTimeout]);
    stream[kIdleTimeout] = null;
  }
}

const kIdleTimeout = Symbol('kIdleTimeout');

const kOnTimeout = Symbol('kOnTimeout');

const kTimeout = Symbol('timeout');

function validateUserBuffer(buffer) {
  if (!isUint8Array(buffer) && typeof buffer !== 'function') {
    throw new ERR_INVALID_ARG_TYPE('options.onread.buffer',
                                   ['Buffer', 'TypedArray', 'DataView', 'Function'],
                                   buffer);
  }
}

module.exports = {
  clearStreamTimers,
  writevGeneric,
  writeGeneric,
  writeGenericOnce,
  onStreamRead,
  kAfterAsyncWrite,
  kMaybeDestroy,
  kUpdateTimer,
  kHandle,
  kSession,
  setStreamTimeout,
  kBuffer,
  kBufferCb,
  kBufferGen,
  kTimeout,
  validateUserBuffer,
};
