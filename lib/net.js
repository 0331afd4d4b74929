'use strict';

// TCP and local-domain stream sockets and servers. A Socket is a Duplex
// over a native TCP or Pipe handle; a Server owns a listening handle and
// turns accepted handles into Sockets.

const {
  ArrayIsArray,
  ArrayPrototypeIndexOf,
  Boolean,
  Error,
  FunctionPrototypeBind,
  FunctionPrototypeCall,
  Number,
  NumberIsNaN,
  NumberParseInt,
  ObjectDefineProperty,
  ObjectSetPrototypeOf,
  ReflectApply,
  Symbol,
  Uint8Array,
} = primordials;

const EventEmitter = require('events');
const stream = require('stream');
const { Buffer } = require('buffer');
const {
  ErrnoException,
  exceptionWithHostPort,
  uvErrorName,
  codes: {
    ERR_INVALID_ADDRESS_FAMILY,
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
    ERR_INVALID_FD_TYPE,
    ERR_INVALID_HANDLE_TYPE,
    ERR_INVALID_IP_ADDRESS,
    ERR_MISSING_ARGS,
    ERR_SERVER_ALREADY_LISTEN,
    ERR_SERVER_NOT_RUNNING,
    ERR_SOCKET_CLOSED,
    ERR_SOCKET_CLOSED_BEFORE_CONNECTION,
  },
} = require('internal/errors');
const {
  validateAbortSignal,
  validateBoolean,
  validateFunction,
  validateInt32,
  validateNumber,
  validateObject,
  validateOptionsBag,
  validatePort,
  validateString,
} = require('internal/validators');
const { getOptionValue } = require('internal/options');
const {
  isIP,
  isIPv4,
  isIPv6,
  makeSyncWrite,
  normalizedArgsSymbol,
} = require('internal/net');
const {
  clearStreamTimers,
  kAfterAsyncWrite,
  kBuffer,
  kBufferCb,
  kBufferGen,
  kHandle,
  kUpdateTimer,
  kTimeout,
  onStreamRead,
  setStreamTimeout,
  validateUserBuffer,
  writeGenericOnce,
  writevGeneric,
} = require('internal/stream_base_commons');
const { guessHandleType } = require('internal/util');
const { owner_symbol, async_id_symbol } = internalBinding('symbols');
const {
  TCP,
  TCPConnectWrap,
  constants: TCPConstants,
} = internalBinding('tcp_wrap');
const {
  Pipe,
  PipeConnectWrap,
  constants: PipeConstants,
} = internalBinding('pipe_wrap');
const { ShutdownWrap } = internalBinding('stream_wrap');
const { TTY } = internalBinding('tty_wrap');
const {
  kNativeSink,
  kNativeSinkNotReady,
  kNativeSinkStarted,
  kNativeSinkStopped,
  kNativeSource,
  kNativeSourceStarted,
  kNativeSourceStopped,
  maybeStartNativePipe,
  nativeSinkReady,
  stopSinkPipe,
  stopSourcePipe,
} = require('internal/streams/native_pipe');
const { destroyCalled } = require('internal/streams/destroy');
const uv = internalBinding('uv');

const kLastWriteQueueSize = Symbol('lastWriteQueueSize');
const kSetNoDelay = Symbol('kSetNoDelay');
const kSetKeepAlive = Symbol('kSetKeepAlive');
const kSetKeepAliveInitialDelay = Symbol('kSetKeepAliveInitialDelay');

/**
 * The TCP options a socket, a connect call and a server take, read one way
 * for all three: noDelay and keepAlive by truthiness (clients pass numbers
 * such as a delay for keepAlive), keepAliveInitialDelay as milliseconds
 * (a negative value counts as 0) that the keep-alive probe takes in whole
 * seconds; 0 leaves the system's idle time.
 * @returns {{ noDelay: boolean, keepAlive: boolean, keepAliveInitialDelay: number }}
 */
function readTcpOptions(options) {
  const delay = options.keepAliveInitialDelay;
  let seconds = 0;
  if (delay !== undefined) {
    validateNumber(delay, 'options.keepAliveInitialDelay');
    if (delay > 0) seconds = ~~(delay / 1000);
  }
  return {
    noDelay: Boolean(options.noDelay),
    keepAlive: Boolean(options.keepAlive),
    keepAliveInitialDelay: seconds,
  };
}
const kTypeOfService = Symbol('kTypeOfService');
const kBytesRead = Symbol('kBytesRead');
const kBytesWritten = Symbol('kBytesWritten');
const kPendingWrite = Symbol('kPendingWrite');

function noop() {}

function createHandle(fd, isServer) {
  validateInt32(fd, 'fd', 0);
  const type = guessHandleType(fd);
  if (type === 'PIPE') {
    return new Pipe(isServer ? PipeConstants.SERVER : PipeConstants.SOCKET);
  }
  if (type === 'TCP') {
    return new TCP(isServer ? TCPConstants.SERVER : TCPConstants.SOCKET);
  }
  throw new ERR_INVALID_FD_TYPE(type);
}

function isPipeName(s) {
  return typeof s === 'string' && toNumber(s) === false;
}

function toNumber(x) {
  return (x = Number(x)) >= 0 ? x : false;
}

/**
 * Makes a server; `connectionListener` is added for 'connection'.
 */
function createServer(options, connectionListener) {
  return new Server(options, connectionListener);
}

/**
 * Makes a socket and connects it: (port[, host][, cb]), (path[, cb]) or
 * (options[, cb]).
 */
function connect(...args) {
  const normalized = normalizeArgs(args);
  const options = normalized[0];
  const socket = new Socket(options);
  if (options.timeout) socket.setTimeout(options.timeout);
  return ReflectApply(Socket.prototype.connect, socket, normalized);
}

// Turns the many call forms of connect() and listen() into
// [options, callback].
function normalizeArgs(args) {
  let arr;
  if (args.length === 0) {
    arr = [{}, null];
    arr[normalizedArgsSymbol] = true;
    return arr;
  }
  const arg0 = args[0];
  let options = {};
  if (typeof arg0 === 'object' && arg0 !== null) {
    options = arg0;
  } else if (isPipeName(arg0)) {
    options.path = arg0;
  } else {
    options.port = arg0;
    if (args.length > 1 && typeof args[1] === 'string') options.host = args[1];
  }
  const cb = args[args.length - 1];
  if (typeof cb !== 'function') arr = [options, null];
  else arr = [options, cb];
  arr[normalizedArgsSymbol] = true;
  return arr;
}

function initSocketHandle(self) {
  self._undestroy();
  self._sockname = null;
  if (self._handle) {
    self._handle[owner_symbol] = self;
    self._handle.onread = onStreamRead;
    self[async_id_symbol] = getNewAsyncId(self._handle);
    let userBuf = self[kBuffer];
    if (userBuf) {
      const bufGen = self[kBufferGen];
      if (bufGen !== null) {
        userBuf = bufGen();
        if (!(userBuf instanceof Uint8Array)) return;
        self[kBuffer] = userBuf;
      }
      self._handle.useUserBuffer(userBuf);
    }
  }
}

function getNewAsyncId(handle) {
  return (!handle || typeof handle.getAsyncId !== 'function') ?
    -1 : handle.getAsyncId();
}

function Socket(options) {
  if (!(this instanceof Socket)) return new Socket(options);
  if (options?.objectMode) {
    throw new ERR_INVALID_ARG_VALUE('options.objectMode', options.objectMode,
                                    'is not supported');
  } else if (options?.readableObjectMode || options?.writableObjectMode) {
    throw new ERR_INVALID_ARG_VALUE(
      `options.${options.readableObjectMode ? 'readableObjectMode' : 'writableObjectMode'}`,
      options.readableObjectMode || options.writableObjectMode,
      'is not supported');
  }

  this.connecting = false;
  this._hadError = false;
  this._parent = null;
  this._host = null;
  this[kLastWriteQueueSize] = 0;
  this[kTimeout] = null;
  this[kBuffer] = null;
  this[kBufferCb] = null;
  this[kBufferGen] = null;
  this._closeAfterHandlingError = false;

  if (typeof options === 'number') {
    options = { fd: options };
  } else {
    validateOptionsBag(options, 'options');
    options = { ...options };
  }
  // A socket closes its writable side when the peer ends, unless asked.
  options.allowHalfOpen = Boolean(options.allowHalfOpen);

  // Sockets end their writable side themselves (see onReadableStreamEnd).
  options.autoDestroy = true;
  // 'close' comes from the handle's close, with the error flag.
  options.emitClose = false;
  options.decodeStrings = false;
  ReflectApply(stream.Duplex, this, [options]);

  if (options.handle) {
    this._handle = options.handle;
    this[async_id_symbol] = getNewAsyncId(this._handle);
  } else if (options.fd !== undefined) {
    const { fd } = options;
    let err;
    this._handle = createHandle(fd, false);
    err = this._handle.open(fd);
    if (err) throw new ErrnoException(err, 'open');
    this[async_id_symbol] = this._handle.getAsyncId();
    if ((fd === 1 || fd === 2) &&
        (this._handle instanceof Pipe) && isWindowsLikeBlocking()) {
      err = this._handle.setBlocking(true);
      if (err) throw new ErrnoException(err, 'setBlocking');
      this._writev = null;
      this._write = makeSyncWrite(fd);
      this._handle.bytesWritten = 0;
    } else if ((fd === 1 || fd === 2) && !sharesStdinDescriptor(fd)) {
      // Standard output and error write synchronously, as they do to a
      // terminal or a file: what write() accepted is out before
      // process.exit() ends the process, however slow the reader.
      err = this._handle.setBlocking(true);
      if (err) throw new ErrnoException(err, 'setBlocking');
    }
  }

  const onread = options.onread;
  if (onread !== null && typeof onread === 'object' &&
      (onread.buffer instanceof Uint8Array || typeof onread.buffer === 'function') &&
      typeof onread.callback === 'function') {
    if (typeof onread.buffer === 'function') {
      this[kBuffer] = true;
      this[kBufferGen] = onread.buffer;
    } else {
      this[kBuffer] = onread.buffer;
    }
    this[kBufferCb] = onread.callback;
  } else if (onread !== undefined && onread !== null) {
    validateObject(onread, 'options.onread');
    validateUserBuffer(onread.buffer);
    validateFunction(onread.callback, 'options.onread.callback');
  }

  const tcpOptions = readTcpOptions(options);
  this[kSetNoDelay] = tcpOptions.noDelay;
  this[kSetKeepAlive] = tcpOptions.keepAlive;
  this[kSetKeepAliveInitialDelay] = tcpOptions.keepAliveInitialDelay;

  this.on('end', onReadableStreamEnd);
  initSocketHandle(this);

  this._pendingData = null;
  this._pendingEncoding = '';
  this.server = null;
  this._server = null;

  // A handle given by the caller may already be reading.
  if (this._handle && options.readable !== false) {
    if (options.pauseOnCreate) {
      this._handle.reading = false;
      this._handle.readStop();
      this.readableFlowing = false;
    } else if (!options.manualStart) {
      this.read(0);
    }
  }

  if (options.signal) addClientAbortSignalOption(this, options);
}
ObjectSetPrototypeOf(Socket.prototype, stream.Duplex.prototype);
ObjectSetPrototypeOf(Socket, stream.Duplex);

// On this system pipe writes stay asynchronous; only another platform
// would need blocking pipes for the standard streams.
function isWindowsLikeBlocking() {
  return false;
}

// A socket open as both standard input and `fd` shares one open file
// description: made blocking, reads from standard input would stall the loop.
function sharesStdinDescriptor(fd) {
  const { fstatSync } = require('fs');
  try {
    const input = fstatSync(0);
    const output = fstatSync(fd);
    return input.isSocket() && input.dev === output.dev && input.ino === output.ino;
  } catch {
    return false;
  }
}

function addClientAbortSignalOption(self, options) {
  validateAbortSignal(options.signal, 'options.signal');
  const { signal } = options;
  let disposable;
  function onAbort() {
    disposable?.[Symbol.dispose]?.();
    self._aborted = true;
    const { AbortError } = require('internal/errors');
    self.destroy(new AbortError(undefined, { cause: signal.reason }));
  }
  if (signal.aborted) {
    process.nextTick(onAbort);
  } else {
    signal.addEventListener('abort', onAbort, { once: true });
    self.once('close', () => signal.removeEventListener('abort', onAbort));
  }
}

// Once the readable side ended, end the writable side unless half-open
// sockets are allowed.
function onReadableStreamEnd() {
  if (!this.allowHalfOpen) {
    this.write = writeAfterFIN;
  }
}

function writeAfterFIN(chunk, encoding, cb) {
  if (!this.writableEnded) {
    return ReflectApply(stream.Duplex.prototype.write, this,
                        [chunk, encoding, cb]);
  }
  if (typeof encoding === 'function') {
    cb = encoding;
    encoding = null;
  }
  const er = new Error('This socket has been ended by the other party');
  er.code = 'EPIPE';
  if (typeof cb === 'function') process.nextTick(cb, er);
  this.destroy(er);
  return false;
}

// An idle timer is kept alive by reads and writes that script sees.
Socket.prototype.setTimeout = function setTimeout(msecs, callback) {
  stopSourcePipe(this);
  stopSinkPipe(this);
  return ReflectApply(setStreamTimeout, this, [msecs, callback]);
};

Socket.prototype._onTimeout = function() {
  const handle = this._handle;
  const lastWriteQueueSize = this[kLastWriteQueueSize];
  if (lastWriteQueueSize > 0 && handle) {
    // A write still moving is activity: wait another period.
    const { writeQueueSize } = handle;
    if (lastWriteQueueSize !== writeQueueSize) {
      this[kLastWriteQueueSize] = writeQueueSize;
      this._unrefTimer();
      return;
    }
  }
  this.emit('timeout');
};

Socket.prototype._unrefTimer = function _unrefTimer() {
  for (let s = this; s != null; s = s._parent) {
    if (s[kTimeout]) s[kTimeout].refresh();
  }
};

Socket.prototype[kUpdateTimer] = function() {
  this._unrefTimer();
};

Socket.prototype[kAfterAsyncWrite] = function() {
  this[kLastWriteQueueSize] = 0;
};

Socket.prototype._final = function(cb) {
  // Ending while connecting waits for the connection.
  if (this.pending) {
    return this.once('connect', () => this._final(cb));
  }
  if (!this._handle) return cb();

  const req = new ShutdownWrap();
  req.oncomplete = afterShutdown;
  req.handle = this._handle;
  req.callback = cb;
  const err = this._handle.shutdown(req);
  if (err === 1 || err === uv.UV_ENOTCONN) return cb();
  else if (err !== 0) return cb(new ErrnoException(err, 'shutdown'));
};

function afterShutdown() {
  const self = this.handle[owner_symbol];
  this.callback();
}

Socket.prototype.setNoDelay = function(enable) {
  // Off unless asked for; `undefined` means on.
  enable = Boolean(enable === undefined ? true : enable);
  if (!this._handle) {
    this[kSetNoDelay] = enable;
    return this;
  }
  if (this._handle.setNoDelay && enable !== this[kSetNoDelay]) {
    this[kSetNoDelay] = enable;
    this._handle.setNoDelay(enable);
  }
  return this;
};

Socket.prototype.setKeepAlive = function(enable, initialDelayMsecs) {
  enable = Boolean(enable);
  const initialDelay = ~~(initialDelayMsecs / 1000);
  if (!this._handle) {
    this[kSetKeepAlive] = enable;
    this[kSetKeepAliveInitialDelay] = initialDelay;
    return this;
  }
  if (!this._handle.setKeepAlive) return this;
  if (enable !== this[kSetKeepAlive] ||
      (enable && this[kSetKeepAliveInitialDelay] !== initialDelay)) {
    this[kSetKeepAlive] = enable;
    this[kSetKeepAliveInitialDelay] = initialDelay;
    this._handle.setKeepAlive(enable, initialDelay);
  }
  return this;
};

/**
 * Sets the IP type of service (IP_TOS, or IPV6_TCLASS on IPv6), 0 to 255.
 * A socket not connected yet takes it when it connects. Other kinds of
 * sockets have none.
 */
Socket.prototype.setTypeOfService = function(tos) {
  validateInt32(tos, 'tos', 0, 255);
  if (!this._handle || this.connecting) {
    this[kTypeOfService] = tos;
    return this;
  }
  if (!this._handle.setTypeOfService) return this;
  const err = this._handle.setTypeOfService(tos);
  if (err !== 0) throw new ErrnoException(err, 'setsockopt');
  this[kTypeOfService] = tos;
  return this;
};

/** The IP type of service of a connected socket; before that, the one set. */
Socket.prototype.getTypeOfService = function() {
  if (!this._handle || this.connecting || !this._handle.getTypeOfService) {
    return this[kTypeOfService] ?? 0;
  }
  const tos = this._handle.getTypeOfService();
  if (tos < 0) throw new ErrnoException(tos, 'getsockopt');
  return tos;
};

Socket.prototype.address = function() {
  return this._getsockname();
};

ObjectDefineProperty(Socket.prototype, '_connecting', {
  __proto__: null,
  get: function() { return this.connecting; },
});

ObjectDefineProperty(Socket.prototype, 'pending', {
  __proto__: null,
  get() { return !this._handle || this.connecting; },
  configurable: true,
});

ObjectDefineProperty(Socket.prototype, 'readyState', {
  __proto__: null,
  get: function() {
    if (this.connecting) return 'opening';
    if (this.readable && this.writable) return 'open';
    if (this.readable && !this.writable) return 'readOnly';
    if (!this.readable && this.writable) return 'writeOnly';
    return 'closed';
  },
});

ObjectDefineProperty(Socket.prototype, 'bufferSize', {
  __proto__: null,
  get: function() {
    if (this._handle) return this.writableLength;
    return undefined;
  },
});

ObjectDefineProperty(Socket.prototype, kUpdateTimer, {
  __proto__: null,
  enumerable: false,
  writable: true,
  value: Socket.prototype[kUpdateTimer],
});

function tryReadStart(socket) {
  socket._handle.reading = true;
  const err = socket._handle.readStart();
  if (err) socket.destroy(new ErrnoException(err, 'read'));
}

Socket.prototype._read = function(n) {
  if (this.connecting || !this._handle) {
    this.once('connect', () => this._read(n));
  } else if (this._readableState.pipes.length === 1 && maybeStartNativePipe(this)) {
    // The bytes go to the pipe's destination natively from here on.
  } else if (!this._handle.reading) {
    tryReadStart(this);
  }
};

Socket.prototype.end = function(data, encoding, callback) {
  ReflectApply(stream.Duplex.prototype.end, this, [data, encoding, callback]);
  return this;
};

Socket.prototype.resetAndDestroy = function() {
  if (this._handle) {
    if (!(this._handle instanceof TCP)) throw new ERR_INVALID_HANDLE_TYPE();
    if (this.connecting) {
      this.once('connect', () => this._reset());
    } else {
      this._reset();
    }
    return this;
  }
  this.destroy(new ERR_SOCKET_CLOSED());
  return this;
};

Socket.prototype.pause = function() {
  if (this[kBuffer] && !this.connecting && this._handle &&
      this._handle.reading) {
    this._handle.reading = false;
    if (!this.destroyed) {
      const err = this._handle.readStop();
      if (err) this.destroy(new ErrnoException(err, 'read'));
    }
  }
  return FunctionPrototypeCall(stream.Duplex.prototype.pause, this);
};

Socket.prototype.resume = function() {
  if (this[kBuffer] && !this.connecting && this._handle &&
      !this._handle.reading) {
    tryReadStart(this);
  }
  return FunctionPrototypeCall(stream.Duplex.prototype.resume, this);
};

Socket.prototype.read = function(n) {
  if (this[kBuffer] && !this.connecting && this._handle &&
      !this._handle.reading) {
    tryReadStart(this);
  }
  return ReflectApply(stream.Duplex.prototype.read, this, [n]);
};

Socket.prototype.destroySoon = function() {
  if (this.writable) this.end();
  if (this.writableFinished) this.destroy();
  else this.once('finish', this.destroy);
};

Socket.prototype._destroy = function(exception, cb) {
  this.connecting = false;

  for (let s = this; s != null; s = s._parent) clearStreamTimers(s);

  if (this._handle) {
    const isException = exception ? true : false;
    // `bytesRead` and `bytesWritten` stay readable after the handle goes.
    this[kBytesRead] = this._handle.bytesRead;
    this[kBytesWritten] = this._handle.bytesWritten;

    if (this.resetAndClosing) {
      this.resetAndClosing = false;
      const err = this._handle.reset(() => {
        this.emit('close', isException);
      });
      if (err) this.emit('error', new ErrnoException(err, 'reset'));
    } else if (this._closeAfterHandlingError) {
      // An error event still to be emitted: close after it.
      process.nextTick(() => {
        this._handle.close(() => {
          this.emit('close', isException);
        });
      });
    } else {
      this._handle.close(() => {
        this.emit('close', isException);
      });
    }
    this._handle.onread = noop;
    this._handle = null;
    this._sockname = null;
    cb(exception);
  } else {
    cb(exception);
    process.nextTick(emitCloseNT, this);
  }

  if (this._server) {
    this._server._connections--;
    if (this._server._emitCloseIfDrained) this._server._emitCloseIfDrained();
  }
};

Socket.prototype._reset = function() {
  this.resetAndClosing = true;
  return this.destroy();
};

Socket.prototype._getpeername = function() {
  if (!this._handle || !this._handle.getpeername || this.connecting) {
    return this._peername || {};
  } else if (!this._peername) {
    const out = {};
    const err = this._handle.getpeername(out);
    if (err) return out;
    this._peername = out;
  }
  return this._peername;
};

function protoGetter(name, callback) {
  ObjectDefineProperty(Socket.prototype, name, {
    __proto__: null,
    configurable: false,
    enumerable: true,
    get: callback,
  });
}

protoGetter('bytesRead', function bytesRead() {
  return this._handle ? this._handle.bytesRead : this[kBytesRead];
});

protoGetter('remoteAddress', function remoteAddress() {
  return this._getpeername().address;
});

protoGetter('remoteFamily', function remoteFamily() {
  return this._getpeername().family;
});

protoGetter('remotePort', function remotePort() {
  return this._getpeername().port;
});

Socket.prototype._getsockname = function() {
  if (!this._handle || !this._handle.getsockname) return {};
  else if (!this._sockname) {
    const out = {};
    const err = this._handle.getsockname(out);
    if (err) return out;
    this._sockname = out;
  }
  return this._sockname;
};

protoGetter('localAddress', function localAddress() {
  return this._getsockname().address;
});

protoGetter('localPort', function localPort() {
  return this._getsockname().port;
});

protoGetter('localFamily', function localFamily() {
  return this._getsockname().family;
});

Socket.prototype[kAfterAsyncWrite] = function() {
  this[kLastWriteQueueSize] = 0;
};

Socket.prototype._writeGeneric = function(writev, data, encoding, cb) {
  // Writes before the connection is made wait for it.
  if (this.connecting) {
    this._pendingData = data;
    this._pendingEncoding = encoding;
    this.once('connect', function connect() {
      this.off('close', onClose);
      this._writeGeneric(writev, data, encoding, cb);
    });
    function onClose() {
      cb(new ERR_SOCKET_CLOSED_BEFORE_CONNECTION());
    }
    this.once('close', onClose);
    return;
  }
  this._pendingData = null;
  this._pendingEncoding = '';

  if (!this._handle) {
    cb(new ERR_SOCKET_CLOSED());
    return false;
  }

  this._unrefTimer();

  if (writev) {
    const req = writevGeneric(this, data, cb);
    if (req.async) this[kLastWriteQueueSize] = req.bytes;
  } else {
    const queued = writeGenericOnce(this, data, encoding, cb);
    if (queued >= 0) this[kLastWriteQueueSize] = queued;
  }
};

Socket.prototype._writev = function(chunks, cb) {
  this._writeGeneric(true, chunks, '', cb);
};

Socket.prototype._write = function(data, encoding, cb) {
  this._writeGeneric(false, data, encoding, cb);
};

// As a native pipe's source (see internal/streams/native_pipe): a plain
// descriptor, read with the methods defined here, with no idle timer and
// no buffer of the caller's to read into.
const ownSocketRead = Socket.prototype.read;
const ownSocketReadImpl = Socket.prototype._read;
const ownSocketWrite = Socket.prototype._write;
const ownSocketWritev = Socket.prototype._writev;
const ownSocketWriteGeneric = Socket.prototype._writeGeneric;
Socket.prototype[kNativeSource] = function() {
  const handle = this._handle;
  if (!handle || this.connecting || this.destroyed || this[kBuffer] ||
      this[kTimeout] || handle._consumed || this.read !== ownSocketRead ||
      this._read !== ownSocketReadImpl ||
      !(handle instanceof TCP || handle instanceof Pipe || handle instanceof TTY)) {
    return null;
  }
  return handle;
};

// The pipe reads from here on (once it runs: it may wait for its sink);
// script reads start again once it stops.
Socket.prototype[kNativeSourceStarted] = function() {
  const handle = this._handle;
  if (handle.reading) handle.readStop();
  handle.reading = true;
};

Socket.prototype[kNativeSourceStopped] = function() {
  const handle = this._handle;
  if (!handle || this.destroyed) return;
  handle.reading = false;
  if (!this._readableState.ended) tryReadStart(this);
};

// As a native pipe's sink: a plain descriptor written by the methods
// defined here; not ready while it connects (afterConnect says when it
// is). Writes the pipe left pending go out before any of script's, in
// order, on the same handle.
Socket.prototype[kNativeSink] = function() {
  const handle = this._handle;
  if (!handle || this.destroyed || this[kTimeout] || this._write !== ownSocketWrite ||
      this._writev !== ownSocketWritev ||
      this._writeGeneric !== ownSocketWriteGeneric ||
      !(handle instanceof TCP || handle instanceof Pipe)) {
    return null;
  }
  if (this.connecting || this._pendingData) return kNativeSinkNotReady;
  return handle;
};

Socket.prototype[kNativeSinkStarted] = function() {};
Socket.prototype[kNativeSinkStopped] = function() {};

Socket.prototype[kHandle] = null;
ObjectDefineProperty(Socket.prototype, kHandle, {
  __proto__: null,
  get() { return this._handle; },
  configurable: true,
});

protoGetter('bytesWritten', function bytesWritten() {
  let bytes = this._bytesDispatched || 0;
  const data = this._pendingData;
  const encoding = this._pendingEncoding;
  const writableBuffer = this.writableBuffer;
  if (!writableBuffer) return undefined;
  for (const el of writableBuffer) {
    bytes += el.chunk instanceof Buffer ? el.chunk.length :
      Buffer.byteLength(el.chunk, el.encoding);
  }
  if (ArrayIsArray(data)) {
    for (let i = 0; i < data.length; i++) {
      const chunk = data[i];
      if (data.allBuffers || chunk instanceof Buffer) bytes += chunk.length;
      else bytes += Buffer.byteLength(chunk.chunk, chunk.encoding);
    }
  } else if (data) {
    if (typeof data !== 'string') bytes += data.length;
    else bytes += Buffer.byteLength(data, encoding);
  }
  const handleBytes = this._handle ? this._handle.bytesWritten :
    this[kBytesWritten];
  return (handleBytes || 0) + bytes;
});

function checkBindError(err, port, handle) {
  // An exclusive bind to port 0 may look fine and only fail on listen.
  if (err === 0 && port > 0 && handle.getsockname) {
    const out = {};
    err = handle.getsockname(out);
    if (err === 0 && port !== out.port) err = uv.UV_EADDRINUSE;
  }
  return err;
}

function internalConnect(self, address, port, addressType, localAddress,
                         localPort, flags) {
  let err;
  if (localAddress || localPort) {
    if (addressType === 4) {
      localAddress ||= '0.0.0.0';
      err = self._handle.bind(localAddress, localPort);
    } else {
      localAddress ||= '::';
      err = self._handle.bind6(localAddress, localPort, flags);
    }
    err = checkBindError(err, localPort, self._handle);
    if (err) {
      const ex = exceptionWithHostPort(err, 'bind', localAddress, localPort);
      self.destroy(ex);
      return;
    }
  }

  if (addressType === 6 || addressType === 4) {
    const req = new TCPConnectWrap();
    req.oncomplete = afterConnect;
    req.address = address;
    req.port = port;
    req.localAddress = localAddress;
    req.localPort = localPort;
    if (addressType === 4) err = self._handle.connect(req, address, port);
    else err = self._handle.connect6(req, address, port);
  } else {
    const req = new PipeConnectWrap();
    req.address = address;
    req.oncomplete = afterConnect;
    err = self._handle.connect(req, address);
  }

  if (typeof err === 'object' && err !== null) {
    // The permission model refused it.
    self.destroy(err);
  } else if (err) {
    const sockname = self._getsockname();
    let details;
    if (sockname) details = sockname.address + ':' + sockname.port;
    const ex = exceptionWithHostPort(err, 'connect', address, port, details);
    self.destroy(ex);
  }
}

Socket.prototype.connect = function(...args) {
  let normalized;
  if (ArrayIsArray(args[0]) && args[0][normalizedArgsSymbol]) {
    normalized = args[0];
  } else {
    normalized = normalizeArgs(args);
  }
  const options = normalized[0];
  const cb = normalized[1];

  if (cb !== null) this.once('connect', cb);

  if (this._parent && this._parent.connecting) return this;

  if (this.write !== Socket.prototype.write) this.write = Socket.prototype.write;

  if (this.destroyed) {
    this._handle = null;
    this._peername = null;
    this._sockname = null;
    this._undestroy();
  }

  // Options given here replace those the socket was made with.
  const tcpOptions = readTcpOptions(options);
  if (options.noDelay !== undefined) this[kSetNoDelay] = tcpOptions.noDelay;
  if (options.keepAlive !== undefined) this[kSetKeepAlive] = tcpOptions.keepAlive;
  if (options.keepAliveInitialDelay !== undefined) {
    this[kSetKeepAliveInitialDelay] = tcpOptions.keepAliveInitialDelay;
  }

  const { path } = options;
  const pipe = !!path;

  if (!this._handle) {
    this._handle = pipe ?
      new Pipe(PipeConstants.SOCKET) :
      new TCP(TCPConstants.SOCKET);
    initSocketHandle(this);
  }

  this._unrefTimer();
  this.connecting = true;

  if (pipe) {
    validateString(path, 'options.path');
    defaultTriggerConnect(this, () => internalConnect(this, path));
  } else {
    lookupAndConnect(this, options);
  }
  return this;
};

function defaultTriggerConnect(self, fn) {
  fn();
}

Socket.prototype[Symbol.asyncDispose] = async function() {
  if (!destroyCalled(this)) {
    const { finished } = require('stream/promises');
    const done = finished(this);
    this.destroy();
    try {
      await done;
    } catch {
      // Destroying is the point.
    }
  }
};

function lookupAndConnect(self, options) {
  const { localAddress, localPort } = options;
  const host = options.host || 'localhost';
  let { port } = options;

  if (localAddress && !isIP(localAddress)) {
    throw new ERR_INVALID_IP_ADDRESS(localAddress);
  }
  if (localPort) validateNumber(localPort, 'options.localPort');

  if (typeof port !== 'undefined') {
    if (typeof port !== 'number' && typeof port !== 'string') {
      throw new ERR_INVALID_ARG_TYPE('options.port', ['number', 'string'], port);
    }
    validatePort(port);
  }
  port |= 0;

  const addressType = isIP(host);
  if (addressType) {
    process.nextTick(() => {
      if (self.connecting) {
        internalConnect(self, host, port, addressType, localAddress, localPort);
      }
    });
    return;
  }

  if (options.lookup != null) validateFunction(options.lookup, 'options.lookup');
  const lookup = options.lookup || defaultLookup();
  if (lookup === null) {
    // Without a resolver only the loopback name is known.
    if (host === 'localhost') {
      process.nextTick(() => {
        if (self.connecting) {
          internalConnect(self, '127.0.0.1', port, 4, localAddress, localPort);
        }
      });
      return;
    }
    const err = new Error(`getaddrinfo ENOTFOUND ${host}`);
    err.code = 'ENOTFOUND';
    err.errno = uv.UV_EAI_NONAME;
    err.syscall = 'getaddrinfo';
    err.hostname = host;
    process.nextTick(() => self.destroy(err));
    return;
  }

  const dnsopts = {
    family: options.family ? socketToDnsFamily(options.family) : 0,
    hints: options.hints || 0,
  };
  self._host = host;
  lookup(host, dnsopts, function emitLookup(err, ip, addressType) {
    self.emit('lookup', err, ip, addressType, host);
    if (!self.connecting) return;
    if (err) {
      process.nextTick(connectErrorNT, self, err);
    } else if (!isIP(ip)) {
      err = new ERR_INVALID_IP_ADDRESS(ip);
      process.nextTick(connectErrorNT, self, err);
    } else if (addressType !== 4 && addressType !== 6) {
      err = new ERR_INVALID_ADDRESS_FAMILY(addressType, options.host, options.port);
      process.nextTick(connectErrorNT, self, err);
    } else {
      self._unrefTimer();
      internalConnect(self, ip, port, addressType, localAddress, localPort);
    }
  });
}

function socketToDnsFamily(family) {
  switch (family) {
    case 'IPv4': return 4;
    case 'IPv6': return 6;
  }
  return family;
}

// dns.lookup when the resolver module is built; null while it is not.
function defaultLookup() {
  try {
    const dns = require('dns');
    return dns.lookup;
  } catch (err) {
    if (err?.code !== 'ERR_NOT_SUPPORTED_YET') throw err;
    return null;
  }
}

function connectErrorNT(self, err) {
  self.destroy(err);
}

Socket.prototype.ref = function() {
  if (!this._handle) {
    this.once('connect', this.ref);
    return this;
  }
  if (typeof this._handle.ref === 'function') this._handle.ref();
  return this;
};

Socket.prototype.unref = function() {
  if (!this._handle) {
    this.once('connect', this.unref);
    return this;
  }
  if (typeof this._handle.unref === 'function') this._handle.unref();
  return this;
};

function afterConnect(status, handle, req, readable, writable) {
  const self = handle[owner_symbol];
  // Torn down meanwhile; a `destroyed` set by hand still gets the connect
  // that a later teardown may wait for.
  if (destroyCalled(self)) return;

  self.connecting = false;
  self._sockname = null;

  if (status === 0) {
    if (self.readable && !readable) {
      self.push(null);
      self.read();
    }
    if (self.writable && !writable) self.end();
    self._unrefTimer();

    if (self[kSetNoDelay] && self._handle.setNoDelay) {
      self._handle.setNoDelay(true);
    }
    if (self[kSetKeepAlive] && self._handle.setKeepAlive) {
      self._handle.setKeepAlive(true, self[kSetKeepAliveInitialDelay]);
    }
    if (self[kTypeOfService] !== undefined && self._handle.setTypeOfService) {
      const err = self._handle.setTypeOfService(self[kTypeOfService]);
      if (err !== 0) {
        self.destroy(new ErrnoException(err, 'setsockopt'));
        return;
      }
    }

    self.emit('connect');
    self.emit('ready');
    // A native pipe into the socket may have waited for the connection.
    nativeSinkReady(self);

    // Start reading unless told to wait.
    if (readable && !self.isPaused()) self.read(0);
  } else {
    let details;
    if (req.localAddress && req.localPort) {
      details = req.localAddress + ':' + req.localPort;
    }
    const ex = exceptionWithHostPort(status, 'connect', req.address,
                                     req.port, details);
    if (details) ex.localAddress = req.localAddress;
    if (details) ex.localPort = req.localPort;
    self.destroy(ex);
  }
}

function emitCloseNT(self) {
  self.emit('close', false);
}

// --- Server.

function Server(options, connectionListener) {
  if (!(this instanceof Server)) return new Server(options, connectionListener);

  FunctionPrototypeCall(EventEmitter, this);

  if (typeof options === 'function') {
    connectionListener = options;
    options = {};
    this.on('connection', connectionListener);
  } else if (options == null || typeof options === 'object') {
    options = { ...options };
    if (typeof connectionListener === 'function') {
      this.on('connection', connectionListener);
    }
  } else {
    throw new ERR_INVALID_ARG_TYPE('options', 'Object', options);
  }
  const tcpOptions = readTcpOptions(options);
  if (typeof options.highWaterMark !== 'undefined') {
    validateNumber(options.highWaterMark, 'options.highWaterMark');
    if (options.highWaterMark < 0) options.highWaterMark = undefined;
  }

  this._connections = 0;
  this._handle = null;
  this._usingWorkers = false;
  this._workers = [];
  this._unref = false;
  this._listeningId = 1;

  this.allowHalfOpen = options.allowHalfOpen || false;
  this.pauseOnConnect = !!options.pauseOnConnect;
  this.noDelay = tcpOptions.noDelay;
  this.keepAlive = tcpOptions.keepAlive;
  this.keepAliveInitialDelay = tcpOptions.keepAliveInitialDelay;
  this.highWaterMark = options.highWaterMark;
}
ObjectSetPrototypeOf(Server.prototype, EventEmitter.prototype);
ObjectSetPrototypeOf(Server, EventEmitter);

function toNumberOrFalse(x) {
  return toNumber(x);
}

// Makes a listening handle: from a descriptor, a local-domain name or an
// address and port. Returns the handle or an error code.
function createServerHandle(address, port, addressType, fd, flags) {
  let err = 0;
  let handle;
  let isTCP = false;
  if (typeof fd === 'number' && fd >= 0) {
    try {
      handle = createHandle(fd, true);
    } catch {
      return uv.UV_EINVAL;
    }
    err = handle.open(fd);
    if (err) return err;
  } else if (port === -1 && addressType === -1) {
    handle = new Pipe(PipeConstants.SERVER);
  } else {
    handle = new TCP(TCPConstants.SERVER);
    isTCP = true;
  }

  if (address || port || isTCP) {
    if (!address) {
      // Any IPv6 address first, IPv4 when IPv6 is missing.
      err = handle.bind6('::', port, flags);
      if (err) {
        handle.close();
        handle = new TCP(TCPConstants.SERVER);
        err = handle.bind('0.0.0.0', port);
      }
    } else if (addressType === 6) {
      err = handle.bind6(address, port, flags);
    } else if (addressType === -1) {
      err = handle.bind(address);
    } else {
      err = handle.bind(address, port, flags);
    }
  }

  if (err) {
    handle.close();
    return err;
  }
  return handle;
}

function setupListenHandle(address, port, addressType, backlog, fd, flags) {
  if (this._handle) {
    // A handle given to listen().
  } else {
    let rval = null;
    if (!address && typeof fd !== 'number') {
      // Any address, IPv6 preferred.
      rval = createServerHandle('::', port, 6, fd, flags);
      if (typeof rval === 'number') {
        rval = null;
        address = '0.0.0.0';
        addressType = 4;
      } else {
        address = '::';
        addressType = 6;
      }
    }
    if (rval === null) {
      rval = createServerHandle(address, port, addressType, fd, flags);
    }
    if (typeof rval === 'number') {
      const error = exceptionWithHostPort(rval, 'listen', address, port);
      process.nextTick(emitErrorNT, this, error);
      return;
    }
    this._handle = rval;
  }

  this[async_id_symbol] = getNewAsyncId(this._handle);
  this._handle.onconnection = onconnection;
  this._handle[owner_symbol] = this;

  const err = this._handle.listen(backlog || 511);
  if (err) {
    const ex = exceptionWithHostPort(err, 'listen', address, port);
    this._handle.close();
    this._handle = null;
    process.nextTick(emitErrorNT, this, ex);
    return;
  }

  this._connectionKey = addressType + ':' + address + ':' + port;
  if (this._unref) this.unref();
  process.nextTick(emitListeningNT, this);
}

Server.prototype._listen2 = setupListenHandle;

function emitErrorNT(self, err) {
  self.emit('error', err);
}

function emitListeningNT(self) {
  if (self._handle) self.emit('listening');
}

function listenInCluster(server, address, port, addressType, backlog, fd,
                         exclusive, flags) {
  // A cluster worker asks the primary for a shared listening handle; a
  // handle given to listen(), or an exclusive listen, stays its own.
  if (exclusive || server._handle || !process.connected ||
      !require('internal/cluster/utils').isClusterWorker()) {
    server._listen2(address, port, addressType, backlog, fd, flags);
    return;
  }
  const options = { address, port, addressType, fd, flags, backlog };
  require('cluster')._getServer(server, options, (errno, handle) => {
    if (errno) {
      const ex = typeof errno === 'number' ?
        exceptionWithHostPort(errno, 'bind', address, port) : new errno();
      process.nextTick(emitErrorNT, server, ex);
      return;
    }
    server._handle = handle;
    server._listen2(address, port, addressType, backlog, fd, flags);
  });
}

Server.prototype.listen = function(...args) {
  const normalized = normalizeArgs(args);
  let options = normalized[0];
  const cb = normalized[1];

  if (this._handle) throw new ERR_SERVER_ALREADY_LISTEN();
  if (cb !== null) this.once('listening', cb);

  const backlogFromArgs =
    toNumberOrFalse(args.length > 1 && args[1]) ||
    toNumberOrFalse(args.length > 2 && args[2]);

  options = options._handle || options.handle || options;
  const flags = getFlags(options.ipv6Only, options.reusePort);

  // listen(handle) or listen({ fd }).
  if (options instanceof TCP) {
    this._handle = options;
    this[async_id_symbol] = this._handle.getAsyncId();
    listenInCluster(this, null, -1, -1, backlogFromArgs);
    return this;
  }
  if (typeof options.fd === 'number' && options.fd >= 0) {
    listenInCluster(this, null, null, null, backlogFromArgs, options.fd);
    return this;
  }

  // listen(), listen(port[, host]) or listen({ port, host }).
  if (args.length === 0 || typeof args[0] === 'function' ||
      (typeof options.port === 'undefined' && 'port' in options) ||
      options.port === null) {
    options.port = 0;
  }
  let backlog;
  if (typeof options.port === 'number' || typeof options.port === 'string') {
    validatePort(options.port, 'options.port');
    backlog = options.backlog || backlogFromArgs;
    if (options.host) {
      lookupAndListen(this, options.port | 0, options.host, backlog,
                      options.exclusive, flags);
    } else {
      listenInCluster(this, null, options.port | 0, 4, backlog, undefined,
                      options.exclusive, flags);
    }
    return this;
  }

  // listen(path) or listen({ path }).
  if (options.path && isPipeName(options.path)) {
    const pipeName = this._pipeName = options.path;
    backlog = options.backlog || backlogFromArgs;
    listenInCluster(this, pipeName, -1, -1, backlog, undefined,
                    options.exclusive);
    if (!this._handle) {
      // Failed: the error is on its way.
      return this;
    }
    let mode = 0;
    if (options.readableAll === true) mode |= PipeConstants.UV_READABLE;
    if (options.writableAll === true) mode |= PipeConstants.UV_WRITABLE;
    if (mode !== 0) {
      const err = this._handle.fchmod(mode);
      if (err) {
        this._handle.close();
        this._handle = null;
        throw new ErrnoException(err, 'uv_pipe_chmod');
      }
    }
    return this;
  }

  if (!('port' in options) && !('path' in options)) {
    throw new ERR_INVALID_ARG_VALUE('options', options,
                                    'must have the property "port" or "path"');
  }
  throw new ERR_INVALID_ARG_VALUE('options', options);
};

function getFlags(ipv6Only, reusePort) {
  let flags = 0;
  if (ipv6Only === true) flags |= TCPConstants.UV_TCP_IPV6ONLY;
  if (reusePort === true) flags |= TCPConstants.UV_TCP_REUSEPORT;
  return flags;
}

function lookupAndListen(self, port, address, backlog, exclusive, flags) {
  const addressType = isIP(address);
  if (addressType) {
    listenInCluster(self, address, port, addressType, backlog, undefined,
                    exclusive, flags);
    return;
  }
  const lookup = defaultLookup();
  if (lookup === null) {
    if (address === 'localhost') {
      listenInCluster(self, '127.0.0.1', port, 4, backlog, undefined,
                      exclusive, flags);
      return;
    }
    const err = new Error(`getaddrinfo ENOTFOUND ${address}`);
    err.code = 'ENOTFOUND';
    err.syscall = 'getaddrinfo';
    err.hostname = address;
    process.nextTick(emitErrorNT, self, err);
    return;
  }
  lookup(address, function doListen(err, ip, addressType) {
    if (err) {
      self.emit('error', err);
    } else {
      addressType = ip ? addressType : 4;
      listenInCluster(self, ip, port, addressType, backlog, undefined,
                      exclusive, flags);
    }
  });
}

ObjectDefineProperty(Server.prototype, 'listening', {
  __proto__: null,
  get: function() { return !!this._handle; },
  configurable: true,
  enumerable: true,
});

Server.prototype.address = function() {
  if (this._handle && this._handle.getsockname) {
    const out = {};
    const err = this._handle.getsockname(out);
    if (err) throw new ErrnoException(err, 'address');
    return out;
  } else if (this._pipeName) {
    return this._pipeName;
  }
  return null;
};

function onconnection(err, clientHandle) {
  const handle = this;
  const self = handle[owner_symbol];

  if (err) {
    self.emit('error', new ErrnoException(err, 'accept'));
    return;
  }

  if (self.maxConnections != null && self._connections >= self.maxConnections) {
    const data = {
      localAddress: undefined,
      localPort: undefined,
      localFamily: undefined,
      remoteAddress: undefined,
      remotePort: undefined,
      remoteFamily: undefined,
    };
    clientHandle.close();
    self.emit('drop', data);
    return;
  }

  const socket = new Socket({
    handle: clientHandle,
    allowHalfOpen: self.allowHalfOpen,
    pauseOnCreate: self.pauseOnConnect,
    readable: true,
    writable: true,
    readableHighWaterMark: self.highWaterMark,
    writableHighWaterMark: self.highWaterMark,
  });

  if (self.noDelay && clientHandle.setNoDelay) {
    socket[kSetNoDelay] = true;
    clientHandle.setNoDelay(true);
  }
  if (self.keepAlive && clientHandle.setKeepAlive) {
    socket[kSetKeepAlive] = true;
    socket[kSetKeepAliveInitialDelay] = self.keepAliveInitialDelay;
    clientHandle.setKeepAlive(true, self.keepAliveInitialDelay);
  }

  self._connections++;
  socket.server = self;
  socket._server = self;
  self.emit('connection', socket);
}

Server.prototype.getConnections = function(cb) {
  function end(err, connections) {
    process.nextTick(cb, err, connections);
  }
  // Connections handed to child processes count until they close there.
  const workers = this._workers;
  if (workers.length === 0) {
    end(null, this._connections);
    return this;
  }
  let left = workers.length;
  let total = this._connections;
  function oncount(err, count) {
    if (left <= 0) return;
    if (err) {
      left = -1;
      end(err);
      return;
    }
    total += count;
    if (--left === 0) end(null, total);
  }
  for (let i = 0; i < workers.length; i++) workers[i].getConnections(oncount);
  return this;
};

Server.prototype.close = function(cb) {
  if (typeof cb === 'function') {
    if (!this._handle) {
      this.once('close', function close() {
        cb(new ERR_SERVER_NOT_RUNNING());
      });
    } else {
      this.once('close', cb);
    }
  }
  if (this._handle) {
    this._handle.close();
    this._handle = null;
  }
  // 'close' waits for the connections handed to child processes as well.
  const workers = this._workers;
  if (workers.length > 0 && !this._workersClosing) {
    this._workersClosing = workers.length;
    const onclose = () => {
      if (--this._workersClosing === 0) this._emitCloseIfDrained();
    };
    for (let i = 0; i < workers.length; i++) workers[i].close(onclose);
  }
  this._emitCloseIfDrained();
  return this;
};

Server.prototype[Symbol.asyncDispose] = async function() {
  if (!this._handle) return;
  const { promisify } = require('util');
  await FunctionPrototypeCall(promisify(this.close), this);
};

Server.prototype._emitCloseIfDrained = function() {
  if (this._handle || this._connections || this._workersClosing) return;
  process.nextTick(emitCloseNT, this);
};

Server.prototype.ref = function() {
  this._unref = false;
  if (this._handle) this._handle.ref();
  return this;
};

Server.prototype.unref = function() {
  this._unref = true;
  if (this._handle) this._handle.unref();
  return this;
};

// Defaults for connecting to every address of a host in turn.
let autoSelectFamily;
let autoSelectFamilyAttemptTimeout;

function getDefaultAutoSelectFamily() {
  autoSelectFamily ??= getOptionValue('--network-family-autoselection');
  return autoSelectFamily;
}

function setDefaultAutoSelectFamily(value) {
  validateBoolean(value, 'value');
  autoSelectFamily = value;
}

/** Milliseconds each address gets before the next one is tried. */
function getDefaultAutoSelectFamilyAttemptTimeout() {
  autoSelectFamilyAttemptTimeout ??= getOptionValue('--network-family-autoselection-attempt-timeout');
  return autoSelectFamilyAttemptTimeout;
}

function setDefaultAutoSelectFamilyAttemptTimeout(value) {
  validateInt32(value, 'value', 1);
  autoSelectFamilyAttemptTimeout = value;
}

const { markUncloneableClass } = require('internal/worker/js_transferable');
// Their state lives in native handles or hidden slots: a clone would be empty.
markUncloneableClass(Socket);
markUncloneableClass(Server);

module.exports = {
  _createServerHandle: createServerHandle,
  _normalizeArgs: normalizeArgs,
  connect,
  createConnection: connect,
  createServer,
  getDefaultAutoSelectFamily,
  getDefaultAutoSelectFamilyAttemptTimeout,
  setDefaultAutoSelectFamily,
  setDefaultAutoSelectFamilyAttemptTimeout,
  isIP,
  isIPv4,
  isIPv6,
  Server,
  Socket,
  Stream: Socket,
};

// Address values and block lists load with their first use.
ObjectDefineProperty(module.exports, 'SocketAddress', {
  __proto__: null,
  configurable: true,
  enumerable: true,
  get() { return require('internal/socketaddress').SocketAddress; },
});
ObjectDefineProperty(module.exports, 'BlockList', {
  __proto__: null,
  configurable: true,
  enumerable: true,
  get() { return require('internal/blocklist').BlockList; },
});
