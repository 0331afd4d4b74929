'use strict';

// fs.ReadStream and fs.WriteStream: streams over a file opened by path, a
// descriptor or a FileHandle, reading or writing a byte range.

const {
  Array,
  MathFloor,
  MathMax,
  MathMin,
  ObjectDefineProperty,
  ObjectSetPrototypeOf,
  PromisePrototypeThen,
  ReflectApply,
  Symbol,
  TypedArrayPrototypeGetBuffer,
  TypedArrayPrototypeGetByteOffset,
} = primordials;

const {
  ErrnoException,
  codes: { ERR_INVALID_ARG_TYPE, ERR_OUT_OF_RANGE, ERR_METHOD_NOT_IMPLEMENTED },
} = require('internal/errors');
const { kEmptyObject } = require('internal/util');
const {
  validateFunction,
  validateInteger,
  validateBoolean,
} = require('internal/validators');
const { destroyCalled, errorOrDestroy } = require('internal/streams/destroy');
const {
  builtinStreamMethods,
  kNativePipe,
  kNativeSink,
  kNativeSinkNotReady,
  kNativeSinkStarted,
  kNativeSinkStopped,
  kNativeSource,
  kNativeSourceStarted,
  kNativeSourceStopped,
  maybeStartNativePipe,
} = require('internal/streams/native_pipe');
const { streamBaseState, kReadBytesOrError } = internalBinding('stream_wrap');
const { owner_symbol } = internalBinding('symbols');
const { UV_EOF } = internalBinding('uv');
const { Readable, Writable, finished } = require('stream');
const { Buffer } = require('buffer');
const { FastBuffer, makeBufferView } = require('internal/buffer');
const fs = require('fs');
const { toPathIfFileURL, getValidatedPath } = require('internal/fs/utils');

// The file methods as this module found them: a stream whose reads go to
// them may read ahead in blocks; one given other methods (options.fs, a
// replaced fs.read, a FileHandle) reads exactly what each _read asks, and
// so does one reading from where a given descriptor stands.
const { read: fsRead, write: fsWrite } = fs;

// Reads from a file go ahead in blocks of about this size; each _read then
// hands out the next view of the block, of the size it would have read.
const kBlockSize = 1024 * 1024;

const kIoDone = Symbol('kIoDone');
const kBlock = Symbol('kBlock');
const kBlockStart = Symbol('kBlockStart');
const kBlockEnd = Symbol('kBlockEnd');
const kBlockShort = Symbol('kBlockShort');
const kBlockBytes = Symbol('kBlockBytes');
const kBlockOffset = Symbol('kBlockOffset');
const kReadsAhead = Symbol('kReadsAhead');
const kIsPerformingIO = Symbol('kIsPerformingIO');
const kFs = Symbol('kFs');
const kHandle = Symbol('kHandle');
// The native stream over the descriptor that a native pipe reads or writes
// through (see internal/streams/native_pipe), made on first use.
const kNative = Symbol('kNative');
// Its byte count when the pipe started, and whether the file's end came.
const kNativeBase = Symbol('kNativeBase');
const kNativeEnded = Symbol('kNativeEnded');
const kNativeStopping = Symbol('kNativeStopping');
let FileStream;
const kHandleClosed = Symbol('kHandleClosed');

function isFileHandle(value) {
  return value !== null && typeof value === 'object' &&
    typeof value.read === 'function' && typeof value.close === 'function' &&
    typeof value.fd === 'number' && typeof value.stat === 'function';
}

function validateRange(value, name) {
  if (value === undefined) return;
  validateInteger(value, name, 0);
}

// The file methods a FileHandle stream uses, in callback form.
function fileHandleMethods(handle) {
  const settle = (promise, cb, map) => {
    PromisePrototypeThen(promise, (r) => cb(null, ...map(r)), (err) => cb(err));
  };
  return {
    open() { throw new ERR_METHOD_NOT_IMPLEMENTED('open()'); },
    read(fd, buf, offset, length, position, cb) {
      settle(handle.read(buf, offset, length, position), cb, (r) => [r.bytesRead, r.buffer]);
    },
    write(fd, buf, offset, length, position, cb) {
      settle(handle.write(buf, offset, length, position), cb, (r) => [r.bytesWritten, r.buffer]);
    },
    writev(fd, buffers, position, cb) {
      settle(handle.writev(buffers, position), cb, (r) => [r.bytesWritten, r.buffers]);
    },
    fsync(fd, cb) {
      settle(handle.sync(), cb, () => []);
    },
    close(fd, cb) {
      settle(handle.close(), cb, () => []);
    },
  };
}

// Shared set-up: the descriptor, file handle or path, and the file methods
// (options.fs lets callers substitute their own).
function importFd(stream, options, methodsNeeded) {
  if (options.fd == null) {
    stream.fd = null;
    stream.path = toPathIfFileURL(stream.path);
    getValidatedPath(stream.path);
    stream[kFs] = { ...fs, ...options.fs };
    validateFunction(stream[kFs].open, 'options.fs.open');
  } else if (typeof options.fd === 'number') {
    validateInteger(options.fd, 'options.fd', 0, 2147483647);
    stream.fd = options.fd;
    stream[kFs] = { ...fs, ...options.fs };
  } else if (isFileHandle(options.fd)) {
    if (options.fs) {
      throw new ERR_METHOD_NOT_IMPLEMENTED('FileHandle with fs');
    }
    stream[kHandle] = options.fd;
    stream.fd = options.fd.fd;
    stream[kFs] = fileHandleMethods(options.fd);
  } else {
    throw new ERR_INVALID_ARG_TYPE('options.fd', ['number', 'FileHandle'], options.fd);
  }
  for (const name of methodsNeeded) {
    validateFunction(stream[kFs][name], `options.fs.${name}`);
  }
}

// Closing the FileHandle elsewhere ends the stream. Watched only once the
// stream is built, so that a stream refused for its options leaves nothing
// on the handle, and no longer once it has ended (`doneEvent`) or is
// destroyed, so that the streams made one after another on a handle (with
// autoClose off, too) do not pile up there.
function watchHandle(stream, doneEvent) {
  const handle = stream[kHandle];
  if (handle === undefined) return;
  const onClose = () => {
    if (!destroyCalled(stream)) {
      stream.fd = null;
      stream.destroy();
    }
  };
  stream[kHandleClosed] = onClose;
  handle.on('close', onClose);
  stream.once(doneEvent, () => unwatchHandle(stream));
}

function unwatchHandle(stream) {
  const onClose = stream[kHandleClosed];
  if (onClose === undefined) return;
  stream[kHandleClosed] = undefined;
  stream[kHandle].removeListener('close', onClose);
}

// Opens the file (when given a path) before any read or write.
function openStream(stream, callback) {
  stream[kFs].open(stream.path, stream.flags, stream.mode, (er, fd) => {
    if (er) {
      callback(er);
    } else {
      stream.fd = fd;
      callback();
      stream.emit('open', stream.fd);
      stream.emit('ready');
    }
  });
}

function construct(callback) {
  // A FileHandle is its own file, open or (closed before the stream
  // started) never to be opened again.
  if (typeof this.fd === 'number' || this[kHandle] !== undefined) {
    callback();
    return;
  }
  openStream(this, callback);
}

// Closes the descriptor unless autoClose is off, after any I/O in flight.
function destroyStream(err, cb) {
  unwatchHandle(this);
  closeWhenIdle(this, err, cb);
}

// A write that waited for a native pipe's last write starts as that ends
// (on the same kIoDone), so the descriptor is closed only once nothing at
// all is in flight.
function closeWhenIdle(stream, err, cb) {
  if (stream[kIsPerformingIO]) {
    stream.once(kIoDone, (er) => closeWhenIdle(stream, err || er, cb));
  } else {
    closeStream(stream, err, cb);
  }
}

function closeStream(stream, err, cb) {
  const native = stream[kNative];
  if (native !== undefined) {
    stream[kNative] = undefined;
    native.close();
  }
  if (stream.fd === null || stream.fd === undefined) {
    cb(err);
  } else if (stream.autoClose !== false) {
    const fd = stream.fd;
    stream.fd = null;
    stream[kFs].close(fd, (er) => cb(er || err));
  } else {
    cb(err);
  }
}

/**
 * @param {string|Buffer|URL} path
 * @param {string|{ flags?: string, encoding?: string, fd?: number|FileHandle,
 *   mode?: number, autoClose?: boolean, emitClose?: boolean, start?: number,
 *   end?: number, highWaterMark?: number, fs?: object, signal?: AbortSignal }} [options]
 */
function ReadStream(path, options) {
  if (!(this instanceof ReadStream)) return new ReadStream(path, options);

  options = typeof options === 'string' ? { encoding: options } : { ...(options ?? kEmptyObject) };
  options.highWaterMark ??= 64 * 1024;

  this.path = path;
  this.flags = options.flags === undefined ? 'r' : options.flags;
  this.mode = options.mode === undefined ? 0o666 : options.mode;
  importFd(this, options, ['read', 'close']);

  this.start = options.start;
  this.end = options.end ?? Infinity;
  this.pos = undefined;
  this.bytesRead = 0;
  this[kIsPerformingIO] = false;
  // Reading ahead from a descriptor the caller gave would move its file
  // position past what the stream hands out; positioned reads (`start`)
  // leave it alone.
  this[kReadsAhead] = this[kHandle] === undefined && fsRead !== undefined &&
    this[kFs].read === fsRead && (options.fd == null || options.start !== undefined);
  // Bytes read ahead and not yet handed out: block[start, end).
  this[kBlock] = null;
  this[kBlockStart] = 0;
  this[kBlockEnd] = 0;
  this[kBlockBytes] = null;
  this[kBlockOffset] = 0;
  // Set before the first read, so that the first is one chunk (readBlock).
  this[kBlockShort] = true;

  validateRange(this.start, 'start');
  this.pos = this.start;
  if (this.end !== Infinity) {
    validateInteger(this.end, 'end', 0);
    if (this.start !== undefined && this.start > this.end) {
      throw new ERR_OUT_OF_RANGE('start', `<= "end" (here: ${this.end})`, this.start);
    }
  }

  // The descriptor is closed when the stream destroys itself at the end.
  if (options.autoClose !== undefined) validateBoolean(options.autoClose, 'options.autoClose');
  options.autoDestroy = options.autoClose === undefined ? true : options.autoClose;

  ReflectApply(Readable, this, [options]);
  watchHandle(this, 'end');
}
ObjectSetPrototypeOf(ReadStream.prototype, Readable.prototype);
ObjectSetPrototypeOf(ReadStream, Readable);

ObjectDefineProperty(ReadStream.prototype, 'autoClose', {
  __proto__: null,
  get() { return this._readableState.autoDestroy; },
  set(val) {
    if (this._readableState) this._readableState.autoDestroy = val;
  },
});

ReadStream.prototype._construct = construct;

ReadStream.prototype._read = function(n) {
  if (this._readableState.pipes.length === 1 && maybeStartNativePipe(this)) return;
  readOn(this, n);
};
const ownReadStreamRead = ReadStream.prototype._read;

function readOn(stream, n) {
  // Never past `end` (inclusive).
  n = stream.pos !== undefined ?
    MathMin(stream.end - stream.pos + 1, n) :
    MathMin(stream.end - stream.bytesRead + 1, n);
  if (n <= 0) {
    stream.push(null);
    return;
  }

  if (!stream[kReadsAhead]) {
    readExactly(stream, n);
  } else if (stream[kBlockEnd] !== stream[kBlockStart]) {
    // Chunks already read: handed out from a tick, as a read completing
    // would, so that `bytesRead` never runs ahead of the 'data' events.
    process.nextTick(handOut, stream, n);
  } else {
    readBlock(stream, n);
  }
}

// Hands out chunks of up to `n` bytes from the block while the reader takes
// them at once (in flowing mode each push is a 'data' event), reading the
// next block or topping a short rest up when none is left to hand out.
function handOut(stream, n) {
  for (let pushed = 0; !stream.destroyed; pushed++) {
    const ahead = stream[kBlockEnd] - stream[kBlockStart];
    if (ahead === 0) {
      if (pushed === 0) readBlock(stream, n);
      return;
    }
    if (ahead < n && !stream[kBlockShort]) {
      // The rest of a full block that is shorter than the chunk now asked
      // for (the stream's limit grew): topped up from the file, as one chunk.
      if (pushed === 0) topUp(stream, n, ahead);
      return;
    }
    // A block the file filled only in part ends as that read would have:
    // with a shorter chunk (the end of the file, or what a pipe had).
    if (!pushFromBlock(stream, MathMin(n, ahead))) return;
  }
}

// The next `n` bytes of the block, as a chunk over the block's memory;
// returns whether the reader wants more at once.
function pushFromBlock(stream, n) {
  const start = stream[kBlockStart];
  const chunk = makeBufferView(stream[kBlockBytes], stream[kBlockOffset] + start, n);
  stream[kBlockStart] = start + n;
  if (stream[kBlockStart] === stream[kBlockEnd]) {
    stream[kBlock] = stream[kBlockBytes] = null;
    stream[kBlockStart] = stream[kBlockEnd] = 0;
  }
  if (stream.pos !== undefined) stream.pos += n;
  stream.bytesRead += n;
  return stream.push(chunk);
}

// Hands out `block`[0, end) next. Chunks are views over its memory, made
// from where it lies in its buffer.
function setBlock(stream, block, end) {
  stream[kBlock] = block;
  stream[kBlockStart] = 0;
  stream[kBlockEnd] = end;
  stream[kBlockBytes] = TypedArrayPrototypeGetBuffer(block);
  stream[kBlockOffset] = TypedArrayPrototypeGetByteOffset(block);
}

function topUp(stream, n, ahead) {
  const buf = Buffer.allocUnsafeSlow(n);
  stream[kBlock].copy(buf, 0, stream[kBlockStart], stream[kBlockEnd]);
  stream[kBlock] = stream[kBlockBytes] = null;
  stream[kBlockStart] = stream[kBlockEnd] = 0;
  readInto(stream, buf, ahead, n - ahead, ahead);
}

// Reads a block whose size is a whole number of `n`-byte chunks (never past
// `end`), then hands out its chunks while the reader takes them.
function readBlock(stream, n) {
  // The first read is of one chunk, as large as a small file needs; blocks
  // follow once a read has come back full.
  let size = n >= kBlockSize || stream[kBlockShort] ? n : n * MathFloor(kBlockSize / n);
  const position = stream.pos ?? null;
  const left = stream.end - (stream.pos ?? stream.bytesRead) + 1;
  if (left < size) size = left;
  const block = Buffer.allocUnsafeSlow(size);
  readFile(stream, block, 0, size, position, (bytesRead) => {
    if (bytesRead > 0) {
      setBlock(stream, block, bytesRead);
      stream[kBlockShort] = bytesRead < size;
      handOut(stream, n);
    } else {
      stream.push(null);
    }
  });
}

// One read of the stream's file; `onRead(bytesRead)` runs unless the read
// failed (the stream is then errored) or a destroy() came meanwhile.
function readFile(stream, buf, offset, length, position, onRead) {
  stream[kIsPerformingIO] = true;
  stream[kFs].read(stream.fd, buf, offset, length, position, (er, bytesRead) => {
    stream[kIsPerformingIO] = false;
    // A destroy() that waited for this read closes the file now.
    if (stream.destroyed) {
      stream.emit(kIoDone, er);
      return;
    }
    if (er) {
      errorOrDestroy(stream, er);
      return;
    }
    onRead(bytesRead);
  });
}

// One read of exactly the `n` bytes asked for, into a chunk of its own.
function readExactly(stream, n) {
  readInto(stream, Buffer.allocUnsafeSlow(n), 0, n, 0);
}

// Reads `length` bytes into buf at `offset`; buf[0, offset) already holds
// bytes read before. Hands out buf cut to what it then holds.
function readInto(stream, buf, offset, length, held) {
  const position = stream.pos === undefined ? null : stream.pos + held;
  readFile(stream, buf, offset, length, position, (bytesRead) => {
    const got = held + bytesRead;
    if (got === 0) {
      stream.push(null);
      return;
    }
    if (stream.pos !== undefined) stream.pos += got;
    stream.bytesRead += got;
    if (got !== buf.length) {
      // Keep only what was read, not the whole allocation.
      const dst = Buffer.allocUnsafeSlow(got);
      buf.copy(dst, 0, 0, got);
      stream.push(dst);
    } else {
      stream.push(buf);
    }
  });
}

// The native stream over the stream's descriptor, made on first use.
function nativeOf(stream) {
  let native = stream[kNative];
  if (native === undefined) {
    FileStream ??= internalBinding('stream_pipe').FileStream;
    native = stream[kNative] = new FileStream(stream.fd);
    native[owner_symbol] = stream;
    native.onread = onNativeRead;
  }
  return native;
}

// As a native pipe's source: a file read ahead by this module's own
// methods, opened, with nothing read ahead or in flight.
ReadStream.prototype[kNativeSource] = function() {
  if (!this[kReadsAhead] || typeof this.fd !== 'number' || this.destroyed ||
      this[kIsPerformingIO] || this[kBlockEnd] !== this[kBlockStart] ||
      this._read !== ownReadStreamRead || this.read !== builtinStreamMethods.read) {
    return null;
  }
  const native = nativeOf(this);
  const left = this.end - (this.pos ?? this.bytesRead) + 1;
  native.reset(this.pos ?? -1, left === Infinity ? -1 : MathMax(left, 0));
  return native;
};

ReadStream.prototype[kNativeSourceStarted] = function() {
  // The descriptor stays open until the native reads are done.
  this[kIsPerformingIO] = true;
  this[kNativeBase] = { bytes: this.bytesRead, pos: this.pos, native: this[kNative].bytesRead };
  this[kNativeEnded] = false;
};

// What the native reads moved so far, as this stream's own counts.
function syncNativeRead(stream) {
  const base = stream[kNativeBase];
  const moved = stream[kNative].bytesRead - base.native;
  stream.bytesRead = base.bytes + moved;
  if (base.pos !== undefined) stream.pos = base.pos + moved;
}

ReadStream.prototype[kNativeSourceStopped] = function() {
  syncNativeRead(this);
  // A read in the pool still comes, to onNativeRead; reading goes on after.
  if (this[kNative].isBusy()) {
    this[kNativeStopping] = true;
    return;
  }
  this[kIsPerformingIO] = false;
  finishNativeRead(this);
};

// Once the last native read is done (kIsPerformingIO already clear).
function finishNativeRead(stream) {
  stream[kNativeStopping] = false;
  stream.emit(kIoDone);
  // A read the pipe took over is still owed to the reader, unless what was
  // delivered last set off a read of its own (or another pipe) meanwhile.
  const state = stream._readableState;
  if (!stream.destroyed && !stream[kNativeEnded] && state.reading && !state.ended &&
      !stream[kIsPerformingIO] && state[kNativePipe] === null) {
    readOn(stream, state.highWaterMark);
  }
}

// Reads of the native stream that reach script: the file's end or an error
// while the pipe runs, or a read that was in the pool when it stopped.
function onNativeRead(arrayBuffer) {
  const stream = this[owner_symbol];
  const nread = streamBaseState[kReadBytesOrError];
  if (nread === 0) return;
  syncNativeRead(stream);
  // The last read of a stopped pipe: the stream is its own again before
  // the chunk goes out, so that a read the chunk sets off is script's.
  const last = stream[kNativeStopping] && !this.isBusy();
  if (last) stream[kIsPerformingIO] = false;
  if (nread === UV_EOF) {
    stream[kNativeEnded] = true;
    if (!stream.destroyed) stream.push(null);
  } else if (nread < 0) {
    stream[kNativeEnded] = true;
    if (!stream.destroyed) errorOrDestroy(stream, new ErrnoException(nread, 'read'));
  } else if (!stream.destroyed) {
    stream.push(new FastBuffer(arrayBuffer, 0, nread));
  }
  if (last) finishNativeRead(stream);
}

ReadStream.prototype._destroy = destroyStream;

/** Destroys the stream; `cb` runs once it is closed. */
ReadStream.prototype.close = function(cb) {
  if (typeof cb === 'function') finished(this, cb);
  this.destroy();
};

ObjectDefineProperty(ReadStream.prototype, 'pending', {
  __proto__: null,
  get() { return this.fd === null; },
  configurable: true,
});

/**
 * @param {string|Buffer|URL} path
 * @param {string|{ flags?: string, encoding?: string, fd?: number|FileHandle,
 *   mode?: number, autoClose?: boolean, emitClose?: boolean, start?: number,
 *   flush?: boolean, highWaterMark?: number, fs?: object,
 *   signal?: AbortSignal }} [options]
 */
function WriteStream(path, options) {
  if (!(this instanceof WriteStream)) return new WriteStream(path, options);

  options = typeof options === 'string' ? { encoding: options } : { ...(options ?? kEmptyObject) };
  options.decodeStrings = true;

  this.path = path;
  this.flags = options.flags === undefined ? 'w' : options.flags;
  this.mode = options.mode === undefined ? 0o666 : options.mode;
  importFd(this, options, ['write', 'close']);
  if (options.fs?.writev !== undefined) validateFunction(options.fs.writev, 'options.fs.writev');
  if (this[kFs].writev === undefined) this._writev = null;

  this.start = options.start;
  this.pos = undefined;
  this.bytesWritten = 0;
  this[kIsPerformingIO] = false;

  validateRange(this.start, 'start');
  this.pos = this.start;

  if (options.flush == null) {
    this.flush = false;
  } else {
    validateBoolean(options.flush, 'options.flush');
    this.flush = options.flush;
  }

  if (options.autoClose !== undefined) validateBoolean(options.autoClose, 'options.autoClose');
  options.autoDestroy = options.autoClose === undefined ? true : options.autoClose;
  if (options.encoding) options.defaultEncoding = options.encoding;

  ReflectApply(Writable, this, [options]);
  watchHandle(this, 'finish');
}
ObjectSetPrototypeOf(WriteStream.prototype, Writable.prototype);
ObjectSetPrototypeOf(WriteStream, Writable);

ObjectDefineProperty(WriteStream.prototype, 'autoClose', {
  __proto__: null,
  get() { return this._writableState.autoDestroy; },
  set(val) {
    if (this._writableState) this._writableState.autoDestroy = val;
  },
});

WriteStream.prototype._construct = construct;

// Writes all of `data`, looping over short writes.
function writeAll(stream, data, size, pos, cb) {
  const done = (er, bytesWritten) => {
    if (er) {
      cb(er);
      return;
    }
    stream.bytesWritten += bytesWritten;
    const left = size - bytesWritten;
    if (left > 0 && bytesWritten > 0) {
      writeAll(stream, data.subarray(bytesWritten), left,
               pos === null ? null : pos + bytesWritten, cb);
    } else {
      cb();
    }
  };
  stream[kFs].write(stream.fd, data, 0, size, pos, done);
}

WriteStream.prototype._write = function(data, encoding, cb) {
  if (this[kIsPerformingIO]) {
    // A native pipe's last write is in flight: this one follows it, or
    // fails with its error.
    this.once(kIoDone, (er) => (er ? cb(er) : this._write(data, encoding, cb)));
    return;
  }
  this[kIsPerformingIO] = true;
  writeAll(this, data, data.length, this.pos ?? null, (er) => {
    this[kIsPerformingIO] = false;
    if (this.destroyed) {
      cb(er);
      this.emit(kIoDone, er);
      return;
    }
    cb(er);
  });
  if (this.pos !== undefined) this.pos += data.length;
};

WriteStream.prototype._writev = function(data, cb) {
  if (this[kIsPerformingIO]) {
    this.once(kIoDone, (er) => (er ? cb(er) : this._writev(data, cb)));
    return;
  }
  const len = data.length;
  const chunks = new Array(len);
  let size = 0;
  for (let i = 0; i < len; i++) {
    chunks[i] = data[i].chunk;
    size += chunks[i].length;
  }
  this[kIsPerformingIO] = true;
  const done = (er, bytes) => {
    this[kIsPerformingIO] = false;
    if (!er) this.bytesWritten += bytes;
    if (!er && bytes < size) {
      // A short vector write: write the rest as one buffer.
      const rest = Buffer.concat(chunks).subarray(bytes);
      this[kIsPerformingIO] = true;
      writeAll(this, rest, rest.length,
               this.pos === undefined ? null : this.pos - size + bytes, (er2) => {
                 this[kIsPerformingIO] = false;
                 if (this.destroyed) {
                   cb(er2);
                   this.emit(kIoDone, er2);
                   return;
                 }
                 cb(er2);
               });
      return;
    }
    if (this.destroyed) {
      cb(er);
      this.emit(kIoDone, er);
      return;
    }
    cb(er);
  };
  this[kFs].writev(this.fd, chunks, this.pos ?? null, done);
  if (this.pos !== undefined) this.pos += size;
};

const ownWriteStreamWrite = WriteStream.prototype._write;
const ownWriteStreamWritev = WriteStream.prototype._writev;

// As a native pipe's sink: a file written by this module's own methods;
// not ready while it opens or a write (another pipe's last) is in flight.
WriteStream.prototype[kNativeSink] = function() {
  if (this[kHandle] !== undefined || this.destroyed || this[kFs].write !== fsWrite ||
      this._write !== ownWriteStreamWrite || this._writev !== ownWriteStreamWritev) {
    return null;
  }
  if (typeof this.fd !== 'number' || this[kIsPerformingIO]) return kNativeSinkNotReady;
  const native = nativeOf(this);
  native.reset(this.pos ?? -1, -1);
  return native;
};

WriteStream.prototype[kNativeSinkStarted] = function() {
  this[kIsPerformingIO] = true;
  this[kNativeBase] = this[kNative].bytesWritten;
};

// Called once the pipe's last write has ended: what waited for it (a
// write, the end, the close) goes on, and hears of `error`.
WriteStream.prototype[kNativeSinkStopped] = function(pump, error) {
  const native = this[kNative];
  const moved = native.bytesWritten - this[kNativeBase];
  this.bytesWritten += moved;
  if (this.pos !== undefined) this.pos += moved;
  this[kIsPerformingIO] = false;
  this.emit(kIoDone, error);
};

// 'finish' means every byte is in the file (with `flush`, on the disk): a
// native pipe's last write comes first.
WriteStream.prototype._final = function(callback) {
  if (this[kIsPerformingIO]) {
    this.once(kIoDone, (er) => (er ? callback(er) : this._final(callback)));
    return;
  }
  if (!this.flush) {
    callback();
    return;
  }
  this[kIsPerformingIO] = true;
  this[kFs].fsync(this.fd, (err) => {
    this[kIsPerformingIO] = false;
    if (this.destroyed) this.emit(kIoDone, err);
    callback(err);
  });
};

WriteStream.prototype._destroy = destroyStream;

/** Ends the stream; `cb` runs once the file is closed. */
WriteStream.prototype.close = function(cb) {
  if (cb) {
    if (this.closed) {
      process.nextTick(cb);
      return;
    }
    this.on('close', cb);
  }
  // Without autoClose, closing still has to end the stream.
  if (!this.autoClose) this.on('finish', this.destroy);
  this.end();
};

WriteStream.prototype.destroySoon = WriteStream.prototype.end;

ObjectDefineProperty(WriteStream.prototype, 'pending', {
  __proto__: null,
  get() { return this.fd === null; },
  configurable: true,
});

const { markUncloneableClass } = require('internal/worker/js_transferable');
// Their state lives in native handles or hidden slots: a clone would be empty.
markUncloneableClass(ReadStream);
markUncloneableClass(WriteStream);

module.exports = {
  ReadStream,
  WriteStream,
};
