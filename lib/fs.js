'use strict';

// The file-system module: every operation in a synchronous form, a
// callback form and (through fs.promises) a promise form. Arguments are
// checked here; the "fs" binding does the work, on the calling thread for
// the synchronous forms and on the thread pool for the others.

const {
  ArrayPrototypePush,
  Boolean,
  MathMax,
  MathMin,
  ObjectDefineProperties,
  ObjectDefineProperty,
  Promise,
  ReflectApply,
} = primordials;

const {
  AbortError,
  UVException,
  codes: {
    ERR_FS_FILE_TOO_LARGE,
    ERR_INVALID_ARG_VALUE,
  },
} = require('internal/errors');
const { isArrayBufferView } = require('internal/util/types');
const {
  customPromisifyArgs,
  kEmptyObject,
  promisify,
} = require('internal/util');
const {
  kValidateObjectAllowNullable,
  validateBoolean,
  validateBuffer,
  validateEncoding,
  validateFunction,
  validateInteger,
  validateObject,
} = require('internal/validators');
const {
  Dirent,
  Stats,
  constants,
  getDirent,
  getDirents,
  getOptions,
  getStatFsFromBinding,
  getStatsFromBinding,
  getValidMode,
  getValidatedFd,
  getValidatedPath,
  parseModeBits,
  isFd,
  isFileType,
  kIoMaxLength,
  kMaxUserId,
  kReadFileUnknownBufferLength,
  preprocessSymlinkDestination,
  realpathCacheKey,
  stringToFlags,
  stringToSymlinkType,
  toUnixTimestamp,
  validateBufferArray,
  validateCpOptions,
  validateOffsetLengthRead,
  validateOffsetLengthWrite,
  validatePosition,
  validateRmOptions,
  validateRmOptionsSync,
  validateRmdirOptions,
  validateStringAfterArrayBufferView,
} = require('internal/fs/utils');
const pathModule = require('path');

const binding = internalBinding('fs');
const { FSReqCallback } = binding;

const {
  F_OK = 0,
  R_OK = 4,
  W_OK = 2,
  X_OK = 1,
  S_IFREG,
  UV_DIRENT_DIR,
} = constants;

let BufferClass;
function lazyBuffer() {
  BufferClass ??= require('buffer').Buffer;
  return BufferClass;
}

function makeReq(oncomplete) {
  const req = new FSReqCallback();
  req.oncomplete = oncomplete;
  return req;
}

function maybeCallback(cb) {
  validateFunction(cb, 'cb');
  return cb;
}

// Wraps the callback so it receives a Stats object; the binding's array is
// shared and must be read before the next stat call.
function makeStatsCallback(cb) {
  validateFunction(cb, 'cb');
  return (err, stats) => {
    if (err) {
      cb(err);
      return;
    }
    cb(err, getStatsFromBinding(stats));
  };
}

function checkAborted(signal, callback) {
  if (signal?.aborted) {
    callback(new AbortError(undefined, { cause: signal.reason }));
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// access and exists

/** Tests the caller's access to a path; mode is F_OK or R_OK|W_OK|X_OK bits. */
function access(path, mode, callback) {
  if (typeof mode === 'function') {
    callback = mode;
    mode = F_OK;
  }
  path = getValidatedPath(path);
  mode = getValidMode(mode, 'access');
  callback = maybeCallback(callback);
  binding.access(path, mode, makeReq(callback));
}

function accessSync(path, mode) {
  binding.access(getValidatedPath(path), getValidMode(mode, 'access'));
}

/** Calls back with true when the path exists. */
function exists(path, callback) {
  validateFunction(callback, 'cb');
  function suppressedCallback(err) {
    callback(!err);
  }
  try {
    access(path, F_OK, suppressedCallback);
  } catch {
    callback(false);
  }
}

// exists has no error argument, so the promise form must not treat its one
// argument as an error.
ObjectDefineProperty(exists, promisify.custom, {
  __proto__: null,
  enumerable: false,
  value: (path) => new Promise((resolve) => exists(path, resolve)),
});

/** Whether the path exists. A path refused by the permission model throws. */
function existsSync(path) {
  try {
    path = getValidatedPath(path);
  } catch {
    return false;
  }
  return binding.existsSync(path);
}

// ---------------------------------------------------------------------------
// Whole files

/** Reads a whole file; calls back with a Buffer, or a string with an encoding. */
function readFile(path, options, callback) {
  callback ||= options;
  validateFunction(callback, 'cb');
  options = getOptions(options, { flag: 'r' });
  const ReadFileContext = require('internal/fs/read/context');
  const isUserFd = isFd(path);
  const context = new ReadFileContext(callback, options.encoding, isUserFd, options.signal);
  if (isUserFd) {
    context.fd = path;
    if (checkAborted(options.signal, callback)) return;
    context.start();
    return;
  }
  path = getValidatedPath(path);
  const flags = stringToFlags(options.flag, 'options.flag');
  if (checkAborted(options.signal, callback)) return;
  binding.open(path, flags, 0o666, makeReq((err, fd) => {
    if (err) {
      callback(err);
      return;
    }
    context.fd = fd;
    context.start();
  }));
}

function tryReadSync(fd, isUserFd, buffer, pos, len) {
  let threw = true;
  let bytesRead;
  try {
    bytesRead = readSync(fd, buffer, pos, len);
    threw = false;
  } finally {
    if (threw && !isUserFd) closeSync(fd);
  }
  return bytesRead;
}

/** Reads a whole file and returns a Buffer, or a string with an encoding. */
function readFileSync(path, options) {
  options = getOptions(options, { flag: 'r' });
  const encoding = options.encoding;
  if (encoding === 'utf8' || encoding === 'utf-8') {
    if (!isFd(path)) path = getValidatedPath(path);
    return binding.readFileUtf8(path, stringToFlags(options.flag, 'options.flag'));
  }

  const isUserFd = isFd(path);
  const fd = isUserFd ? path : openSync(path, options.flag, 0o666);

  let stats;
  try {
    stats = binding.fstat(fd, false, undefined, false);
  } catch (err) {
    if (!isUserFd) closeSync(fd);
    throw err;
  }
  const size = isFileType(stats, S_IFREG) ? stats[8] : 0;
  if (size > kIoMaxLength) {
    if (!isUserFd) closeSync(fd);
    throw new ERR_FS_FILE_TOO_LARGE(size);
  }

  const Buffer = lazyBuffer();
  let pos = 0;
  let buffer;
  if (size === 0) {
    // Unknown size: read until end of file.
    const buffers = [];
    let bytesRead;
    do {
      const chunk = Buffer.allocUnsafe(kReadFileUnknownBufferLength);
      bytesRead = tryReadSync(fd, isUserFd, chunk, 0, kReadFileUnknownBufferLength);
      if (bytesRead !== 0) ArrayPrototypePush(buffers, chunk.subarray(0, bytesRead));
      pos += bytesRead;
    } while (bytesRead !== 0);
    buffer = Buffer.concat(buffers, pos);
  } else {
    buffer = Buffer.allocUnsafe(size);
    let bytesRead;
    do {
      bytesRead = tryReadSync(fd, isUserFd, buffer, pos, size - pos);
      pos += bytesRead;
    } while (bytesRead !== 0 && pos < size);
    if (pos < size) buffer = buffer.subarray(0, pos);
  }

  if (!isUserFd) closeSync(fd);
  if (encoding) return buffer.toString(encoding);
  return buffer;
}

function toBufferData(data, encoding) {
  if (isArrayBufferView(data)) return data;
  validateStringAfterArrayBufferView(data, 'data');
  return lazyBuffer().from(data, encoding || 'utf8');
}

// Writes all of buffer[offset, offset+length) and closes the descriptor
// unless it was the caller's.
function writeAll(fd, isUserFd, buffer, offset, length, signal, flush, callback) {
  if (signal?.aborted) {
    const abortError = new AbortError(undefined, { cause: signal.reason });
    if (isUserFd) {
      callback(abortError);
    } else {
      close(fd, (err) => callback(err || abortError));
    }
    return;
  }
  // One write takes at most kIoMaxLength bytes; more goes in several.
  const chunk = MathMin(length, kIoMaxLength);
  write(fd, buffer, offset, chunk, null, (writeErr, written) => {
    if (writeErr) {
      if (isUserFd) {
        callback(writeErr);
      } else {
        close(fd, (err) => callback(err || writeErr));
      }
    } else if (written === length) {
      if (!flush) {
        if (isUserFd) callback(null);
        else close(fd, callback);
        return;
      }
      fsync(fd, (syncErr) => {
        if (syncErr) {
          if (isUserFd) callback(syncErr);
          else close(fd, (err) => callback(err || syncErr));
        } else if (isUserFd) {
          callback(null);
        } else {
          close(fd, callback);
        }
      });
    } else {
      writeAll(fd, isUserFd, buffer, offset + written, length - written, signal, flush, callback);
    }
  });
}

/** Writes data (string or bytes) to a file, replacing it by default. */
function writeFile(path, data, options, callback) {
  callback ||= options;
  validateFunction(callback, 'cb');
  options = getOptions(options, { encoding: 'utf8', mode: 0o666, flag: 'w', flush: false });
  const flush = options.flush ?? false;
  validateBoolean(flush, 'options.flush');
  data = toBufferData(data, options.encoding);

  if (isFd(path)) {
    writeAll(path, true, data, 0, data.byteLength, options.signal, flush, callback);
    return;
  }
  if (checkAborted(options.signal, callback)) return;
  open(path, options.flag || 'w', options.mode, (openErr, fd) => {
    if (openErr) {
      callback(openErr);
      return;
    }
    writeAll(fd, false, data, 0, data.byteLength, options.signal, flush, callback);
  });
}

/** Writes data to a file, replacing it by default. */
function writeFileSync(path, data, options) {
  options = getOptions(options, { encoding: 'utf8', mode: 0o666, flag: 'w', flush: false });
  const flush = options.flush ?? false;
  validateBoolean(flush, 'options.flush');
  const flag = options.flag || 'w';

  // The common case of UTF-8 text is written in one native call.
  if (typeof data === 'string' && !flush &&
      (options.encoding === 'utf8' || options.encoding === 'utf-8')) {
    if (!isFd(path)) path = getValidatedPath(path);
    binding.writeFileUtf8(path, data, stringToFlags(flag, 'options.flag'),
                          parseModeBits(options.mode, 'mode', 0o666));
    return;
  }

  data = toBufferData(data, options.encoding);
  const isUserFd = isFd(path);
  const fd = isUserFd ? path : openSync(path, flag, options.mode);
  let offset = 0;
  let length = data.byteLength;
  try {
    while (length > 0) {
      // One write takes at most kIoMaxLength bytes; more goes in several.
      const written = writeSync(fd, data, offset, MathMin(length, kIoMaxLength));
      offset += written;
      length -= written;
    }
    if (flush) fsyncSync(fd);
  } finally {
    if (!isUserFd) closeSync(fd);
  }
}

function appendOptions(path, options) {
  options = getOptions(options, { encoding: 'utf8', mode: 0o666, flag: 'a' });
  options = { __proto__: null, ...options };
  // A caller's descriptor is written where it stands; no flag applies.
  if (!options.flag || isFd(path)) options.flag = 'a';
  return options;
}

function appendFile(path, data, options, callback) {
  callback ||= options;
  validateFunction(callback, 'cb');
  writeFile(path, data, appendOptions(path, options), callback);
}

function appendFileSync(path, data, options) {
  writeFileSync(path, data, appendOptions(path, options));
}

// ---------------------------------------------------------------------------
// Descriptors

/** Opens a file; calls back with its descriptor. */
function open(path, flags, mode, callback) {
  path = getValidatedPath(path);
  if (arguments.length < 3) {
    callback = flags;
    flags = 'r';
    mode = 0o666;
  } else if (typeof mode === 'function') {
    callback = mode;
    mode = 0o666;
  } else {
    mode = parseModeBits(mode, 'mode', 0o666);
  }
  const flagsNumber = stringToFlags(flags);
  callback = maybeCallback(callback);
  binding.open(path, flagsNumber, mode, makeReq(callback));
}

function openSync(path, flags, mode) {
  return binding.open(getValidatedPath(path), stringToFlags(flags),
                      parseModeBits(mode, 'mode', 0o666));
}

function defaultCloseCallback(err) {
  if (err != null) throw err;
}

function close(fd, callback = defaultCloseCallback) {
  fd = getValidatedFd(fd);
  if (callback !== defaultCloseCallback) callback = maybeCallback(callback);
  binding.close(fd, makeReq(callback));
}

function closeSync(fd) {
  binding.close(getValidatedFd(fd));
}

function checkReadArguments(buffer, offset, length, position) {
  validateBuffer(buffer);
  if (offset == null) {
    offset = 0;
  } else {
    offset = validateInteger(offset, 'offset', 0);
  }
  length |= 0;
  if (length === 0) return { offset, length, position };
  if (buffer.byteLength === 0) {
    throw new ERR_INVALID_ARG_VALUE('buffer', buffer, 'is empty and cannot be written');
  }
  validateOffsetLengthRead(offset, length, buffer.byteLength);
  if (position == null) {
    position = -1;
  } else {
    validatePosition(position, 'position', length);
  }
  return { offset, length, position };
}

/**
 * Reads from a descriptor into a buffer; calls back with
 * (err, bytesRead, buffer). Forms: (fd, cb), (fd, options, cb),
 * (fd, buffer, cb), (fd, buffer, options, cb) and
 * (fd, buffer, offset, length, position, cb).
 */
function read(fd, buffer, offsetOrOptions, length, position, callback) {
  fd = getValidatedFd(fd);
  let offset = offsetOrOptions;
  let params = null;
  if (arguments.length <= 4) {
    if (arguments.length === 4) {
      // read(fd, buffer, options, callback)
      validateObject(offsetOrOptions, 'options', kValidateObjectAllowNullable);
      callback = length;
      params = offsetOrOptions;
    } else if (arguments.length === 3) {
      // read(fd, bufferOrParams, callback)
      if (!isArrayBufferView(buffer)) {
        params = buffer;
        ({ buffer = lazyBuffer().alloc(16384) } = params ?? kEmptyObject);
      }
      callback = offsetOrOptions;
    } else {
      // read(fd, callback)
      callback = buffer;
      buffer = lazyBuffer().alloc(16384);
    }
    if (params !== undefined) {
      validateObject(params, 'options', kValidateObjectAllowNullable);
    }
    ({ offset = 0, length = buffer?.byteLength - offset, position = null } =
      params ?? kEmptyObject);
  }
  validateFunction(callback, 'cb');
  ({ offset, length, position } = checkReadArguments(buffer, offset, length, position));
  if (length === 0) {
    process.nextTick(function tick() {
      callback(null, 0, buffer);
    });
    return;
  }
  const req = makeReq((err, bytesRead) => callback(err, bytesRead || 0, buffer));
  // The request keeps the buffer reachable until the read has finished.
  req.buffer = buffer;
  binding.read(fd, buffer, offset, length, position, req);
}

ObjectDefineProperty(read, customPromisifyArgs,
                     { __proto__: null, value: ['bytesRead', 'buffer'], enumerable: false });

/** Reads from a descriptor into a buffer and returns the number of bytes read. */
function readSync(fd, buffer, offsetOrOptions, length, position) {
  fd = getValidatedFd(fd);
  validateBuffer(buffer);
  let offset = offsetOrOptions;
  if (arguments.length <= 3 || (typeof offsetOrOptions === 'object' && offsetOrOptions !== null)) {
    if (offsetOrOptions !== undefined) {
      validateObject(offsetOrOptions, 'options', kValidateObjectAllowNullable);
    }
    ({ offset = 0, length = buffer.byteLength - offset, position = null } =
      offsetOrOptions ?? kEmptyObject);
  }
  ({ offset, length, position } = checkReadArguments(buffer, offset, length, position));
  if (length === 0) return 0;
  return binding.read(fd, buffer, offset, length, position);
}

function readv(fd, buffers, position, callback) {
  fd = getValidatedFd(fd);
  validateBufferArray(buffers);
  callback = maybeCallback(callback || position);
  if (typeof position !== 'number') position = null;
  const req = makeReq((err, bytesRead) => callback(err, bytesRead || 0, buffers));
  req.buffers = buffers;
  binding.readBuffers(fd, buffers, position, req);
}

ObjectDefineProperty(readv, customPromisifyArgs,
                     { __proto__: null, value: ['bytesRead', 'buffers'], enumerable: false });

function readvSync(fd, buffers, position) {
  fd = getValidatedFd(fd);
  validateBufferArray(buffers);
  if (typeof position !== 'number') position = null;
  return binding.readBuffers(fd, buffers, position);
}

/**
 * Writes a buffer or a string to a descriptor; calls back with
 * (err, bytesWritten, bufferOrString).
 */
function write(fd, buffer, offsetOrOptions, length, position, callback) {
  fd = getValidatedFd(fd);
  let offset = offsetOrOptions;
  if (isArrayBufferView(buffer)) {
    callback = maybeCallback(callback || position || length || offset);
    if (typeof offset === 'object' && offset !== null) {
      ({ offset = 0, length = buffer.byteLength - offset, position = null } =
        offsetOrOptions ?? kEmptyObject);
    }
    if (offset == null || typeof offset === 'function') {
      offset = 0;
    } else {
      offset = validateInteger(offset, 'offset', 0);
    }
    if (typeof length !== 'number') length = buffer.byteLength - offset;
    if (typeof position !== 'number') position = null;
    length = validateOffsetLengthWrite(offset, length, buffer.byteLength);
    const req = makeReq((err, written) => callback(err, written || 0, buffer));
    req.buffer = buffer;
    binding.writeBuffer(fd, buffer, offset, length, position, req);
    return;
  }

  // write(fd, string[, position[, encoding]], callback)
  validateStringAfterArrayBufferView(buffer, 'buffer');
  if (typeof position !== 'function') {
    if (typeof offset === 'function') {
      position = offset;
      offset = null;
    } else {
      position = length;
    }
    length = 'utf8';
  }
  const str = buffer;
  validateEncoding(str, length);
  callback = maybeCallback(position);
  const req = makeReq((err, written) => callback(err, written || 0, str));
  binding.writeString(fd, str, typeof offset === 'number' ? offset : null, length, req);
}

ObjectDefineProperty(write, customPromisifyArgs,
                     { __proto__: null, value: ['bytesWritten', 'buffer'], enumerable: false });

/** Writes a buffer or a string to a descriptor; returns the bytes written. */
function writeSync(fd, buffer, offsetOrOptions, length, position) {
  fd = getValidatedFd(fd);
  const ctx = {};
  let result;
  let offset = offsetOrOptions;
  if (isArrayBufferView(buffer)) {
    if (typeof offset === 'object' && offset !== null) {
      ({ offset = 0, length = buffer.byteLength - offset, position = null } =
        offsetOrOptions ?? kEmptyObject);
    }
    if (typeof position !== 'number') position = null;
    if (offset == null) {
      offset = 0;
    } else {
      offset = validateInteger(offset, 'offset', 0);
    }
    if (typeof length !== 'number') length = buffer.byteLength - offset;
    length = validateOffsetLengthWrite(offset, length, buffer.byteLength);
    result = binding.writeBuffer(fd, buffer, offset, length, position, undefined, ctx);
  } else {
    validateStringAfterArrayBufferView(buffer, 'buffer');
    validateEncoding(buffer, length);
    if (typeof offset !== 'number') offset = null;
    result = binding.writeString(fd, buffer, offset, length, undefined, ctx);
  }
  if (ctx.errno !== undefined) throw UVException(ctx);
  return result;
}

function writev(fd, buffers, position, callback) {
  fd = getValidatedFd(fd);
  validateBufferArray(buffers);
  callback = maybeCallback(callback || position);
  if (buffers.length === 0) {
    process.nextTick(callback, null, 0, buffers);
    return;
  }
  if (typeof position !== 'number') position = null;
  const req = makeReq((err, written) => callback(err, written || 0, buffers));
  req.buffers = buffers;
  binding.writeBuffers(fd, buffers, position, req);
}

ObjectDefineProperty(writev, customPromisifyArgs,
                     { __proto__: null, value: ['bytesWritten', 'buffer'], enumerable: false });

function writevSync(fd, buffers, position) {
  fd = getValidatedFd(fd);
  validateBufferArray(buffers);
  if (buffers.length === 0) return 0;
  if (typeof position !== 'number') position = null;
  return binding.writeBuffers(fd, buffers, position);
}

function fsync(fd, callback) {
  fd = getValidatedFd(fd);
  binding.fsync(fd, makeReq(maybeCallback(callback)));
}

function fsyncSync(fd) {
  binding.fsync(getValidatedFd(fd));
}

function fdatasync(fd, callback) {
  fd = getValidatedFd(fd);
  binding.fdatasync(fd, makeReq(maybeCallback(callback)));
}

function fdatasyncSync(fd) {
  binding.fdatasync(getValidatedFd(fd));
}

function ftruncate(fd, len = 0, callback) {
  if (typeof len === 'function') {
    callback = len;
    len = 0;
  }
  fd = getValidatedFd(fd);
  validateInteger(len, 'len');
  len = MathMax(0, len);
  binding.ftruncate(fd, len, makeReq(maybeCallback(callback)));
}

function ftruncateSync(fd, len = 0) {
  fd = getValidatedFd(fd);
  validateInteger(len, 'len');
  binding.ftruncate(fd, MathMax(0, len));
}

function truncate(path, len, callback) {
  if (isFd(path)) {
    ftruncate(path, len, callback);
    return;
  }
  if (typeof len === 'function') {
    callback = len;
    len = 0;
  } else if (len === undefined) {
    len = 0;
  }
  validateInteger(len, 'len');
  len = MathMax(0, len);
  callback = maybeCallback(callback);
  open(path, 'r+', (er, fd) => {
    if (er) {
      callback(er);
      return;
    }
    binding.ftruncate(fd, len, makeReq((ftruncateErr) => {
      close(fd, (closeErr) => callback(ftruncateErr || closeErr));
    }));
  });
}

function truncateSync(path, len) {
  if (isFd(path)) {
    ftruncateSync(path, len);
    return;
  }
  if (len === undefined) len = 0;
  const fd = openSync(path, 'r+');
  try {
    ftruncateSync(fd, len);
  } finally {
    closeSync(fd);
  }
}

function fstat(fd, options = { bigint: false }, callback) {
  if (typeof options === 'function') {
    callback = options;
    options = kEmptyObject;
  }
  fd = getValidatedFd(fd);
  callback = makeStatsCallback(callback);
  const req = new FSReqCallback(options.bigint);
  req.oncomplete = callback;
  binding.fstat(fd, options.bigint, req);
}

function fstatSync(fd, options = { bigint: false }) {
  const stats = binding.fstat(getValidatedFd(fd), options.bigint, undefined, false);
  return getStatsFromBinding(stats);
}

function fchmod(fd, mode, callback) {
  fd = getValidatedFd(fd);
  mode = parseModeBits(mode, 'mode');
  binding.fchmod(fd, mode, makeReq(maybeCallback(callback)));
}

function fchmodSync(fd, mode) {
  binding.fchmod(getValidatedFd(fd), parseModeBits(mode, 'mode'));
}

function validateIds(uid, gid) {
  validateInteger(uid, 'uid', -1, kMaxUserId);
  validateInteger(gid, 'gid', -1, kMaxUserId);
}

function fchown(fd, uid, gid, callback) {
  fd = getValidatedFd(fd);
  validateIds(uid, gid);
  binding.fchown(fd, uid, gid, makeReq(maybeCallback(callback)));
}

function fchownSync(fd, uid, gid) {
  fd = getValidatedFd(fd);
  validateIds(uid, gid);
  binding.fchown(fd, uid, gid);
}

function futimes(fd, atime, mtime, callback) {
  fd = getValidatedFd(fd);
  atime = toUnixTimestamp(atime, 'atime');
  mtime = toUnixTimestamp(mtime, 'mtime');
  binding.futimes(fd, atime, mtime, makeReq(maybeCallback(callback)));
}

function futimesSync(fd, atime, mtime) {
  binding.futimes(getValidatedFd(fd), toUnixTimestamp(atime, 'atime'),
                  toUnixTimestamp(mtime, 'mtime'));
}

// ---------------------------------------------------------------------------
// Paths

function rename(oldPath, newPath, callback) {
  callback = maybeCallback(callback);
  oldPath = getValidatedPath(oldPath, 'oldPath');
  newPath = getValidatedPath(newPath, 'newPath');
  binding.rename(oldPath, newPath, makeReq(callback));
}

function renameSync(oldPath, newPath) {
  binding.rename(getValidatedPath(oldPath, 'oldPath'), getValidatedPath(newPath, 'newPath'));
}

function stat(path, options = { bigint: false }, callback) {
  if (typeof options === 'function') {
    callback = options;
    options = kEmptyObject;
  }
  callback = makeStatsCallback(callback);
  path = getValidatedPath(path);
  const req = new FSReqCallback(options.bigint);
  req.oncomplete = callback;
  binding.stat(path, options.bigint, req);
}

/** Stats a path, following links; with throwIfNoEntry false a missing path gives undefined. */
function statSync(path, options = { bigint: false, throwIfNoEntry: true }) {
  const stats = binding.stat(getValidatedPath(path), options.bigint, undefined,
                             options.throwIfNoEntry);
  if (stats === undefined) return undefined;
  return getStatsFromBinding(stats);
}

function lstat(path, options = { bigint: false }, callback) {
  if (typeof options === 'function') {
    callback = options;
    options = kEmptyObject;
  }
  callback = makeStatsCallback(callback);
  path = getValidatedPath(path);
  const req = new FSReqCallback(options.bigint);
  req.oncomplete = callback;
  binding.lstat(path, options.bigint, req);
}

function lstatSync(path, options = { bigint: false, throwIfNoEntry: true }) {
  const stats = binding.lstat(getValidatedPath(path), options.bigint, undefined,
                              options.throwIfNoEntry);
  if (stats === undefined) return undefined;
  return getStatsFromBinding(stats);
}

function statfs(path, options = { bigint: false }, callback) {
  if (typeof options === 'function') {
    callback = options;
    options = kEmptyObject;
  }
  validateFunction(callback, 'cb');
  path = getValidatedPath(path);
  const req = new FSReqCallback(options.bigint);
  req.oncomplete = (err, stats) => {
    if (err) {
      callback(err);
      return;
    }
    callback(err, getStatFsFromBinding(stats));
  };
  binding.statfs(path, options.bigint, req);
}

function statfsSync(path, options = { bigint: false }) {
  return getStatFsFromBinding(binding.statfs(getValidatedPath(path), options.bigint));
}

function unlink(path, callback) {
  callback = maybeCallback(callback);
  binding.unlink(getValidatedPath(path), makeReq(callback));
}

function unlinkSync(path) {
  binding.unlink(getValidatedPath(path));
}

function chmod(path, mode, callback) {
  path = getValidatedPath(path);
  mode = parseModeBits(mode, 'mode');
  binding.chmod(path, mode, makeReq(maybeCallback(callback)));
}

function chmodSync(path, mode) {
  binding.chmod(getValidatedPath(path), parseModeBits(mode, 'mode'));
}

function chown(path, uid, gid, callback) {
  callback = maybeCallback(callback);
  path = getValidatedPath(path);
  validateIds(uid, gid);
  binding.chown(path, uid, gid, makeReq(callback));
}

function chownSync(path, uid, gid) {
  path = getValidatedPath(path);
  validateIds(uid, gid);
  binding.chown(path, uid, gid);
}

function lchown(path, uid, gid, callback) {
  callback = maybeCallback(callback);
  path = getValidatedPath(path);
  validateIds(uid, gid);
  binding.lchown(path, uid, gid, makeReq(callback));
}

function lchownSync(path, uid, gid) {
  path = getValidatedPath(path);
  validateIds(uid, gid);
  binding.lchown(path, uid, gid);
}

function utimes(path, atime, mtime, callback) {
  callback = maybeCallback(callback);
  path = getValidatedPath(path);
  binding.utimes(path, toUnixTimestamp(atime, 'atime'), toUnixTimestamp(mtime, 'mtime'),
                 makeReq(callback));
}

function utimesSync(path, atime, mtime) {
  binding.utimes(getValidatedPath(path), toUnixTimestamp(atime, 'atime'),
                 toUnixTimestamp(mtime, 'mtime'));
}

function lutimes(path, atime, mtime, callback) {
  callback = maybeCallback(callback);
  path = getValidatedPath(path);
  binding.lutimes(path, toUnixTimestamp(atime, 'atime'), toUnixTimestamp(mtime, 'mtime'),
                  makeReq(callback));
}

function lutimesSync(path, atime, mtime) {
  binding.lutimes(getValidatedPath(path), toUnixTimestamp(atime, 'atime'),
                  toUnixTimestamp(mtime, 'mtime'));
}

function link(existingPath, newPath, callback) {
  callback = maybeCallback(callback);
  existingPath = getValidatedPath(existingPath, 'existingPath');
  newPath = getValidatedPath(newPath, 'newPath');
  binding.link(existingPath, newPath, makeReq(callback));
}

function linkSync(existingPath, newPath) {
  binding.link(getValidatedPath(existingPath, 'existingPath'),
               getValidatedPath(newPath, 'newPath'));
}

/** Creates a symbolic link `path` whose content is `target`; type: 'file', 'dir' or 'junction'. */
function symlink(target, path, type, callback) {
  // A function third argument is the callback unless a callback follows it.
  if (typeof type === 'function' && typeof callback !== 'function') {
    callback = type;
    type = undefined;
  }
  callback = maybeCallback(callback);
  target = getValidatedPath(target, 'target');
  path = getValidatedPath(path);
  const flags = stringToSymlinkType(type);
  binding.symlink(preprocessSymlinkDestination(target, type, path), path, flags,
                  makeReq(callback));
}

function symlinkSync(target, path, type) {
  target = getValidatedPath(target, 'target');
  path = getValidatedPath(path);
  const flags = stringToSymlinkType(type);
  binding.symlink(preprocessSymlinkDestination(target, type, path), path, flags);
}

function readlink(path, options, callback) {
  callback = maybeCallback(callback || options);
  options = getOptions(options);
  path = getValidatedPath(path, 'oldPath');
  binding.readlink(path, options.encoding, makeReq(callback));
}

function readlinkSync(path, options) {
  options = getOptions(options);
  return binding.readlink(getValidatedPath(path, 'oldPath'), options.encoding);
}

/** Resolves a path to its canonical absolute form; calls back with it. */
function realpath(path, options, callback) {
  callback = maybeCallback(callback || options);
  options = getOptions(options);
  path = getValidatedPath(path);
  binding.realpath(path, options.encoding, makeReq(callback));
}

realpath.native = realpath;

/**
 * Resolves a path to its canonical absolute form. The module loader passes
 * a cache under realpathCacheKey; other callers get no caching.
 */
function realpathSync(path, options) {
  const cache = options?.[realpathCacheKey];
  options = getOptions(options);
  path = getValidatedPath(path);
  if (cache !== undefined && typeof path === 'string') {
    const cached = cache.get(path);
    if (cached !== undefined) return cached;
  }
  const result = binding.realpath(path, options.encoding);
  if (cache !== undefined && typeof path === 'string') cache.set(path, result);
  return result;
}

realpathSync.native = function realpathSyncNative(path, options) {
  options = getOptions(options);
  return binding.realpath(getValidatedPath(path), options.encoding);
};

function mkdtemp(prefix, options, callback) {
  callback = maybeCallback(callback || options);
  options = getOptions(options);
  prefix = getValidatedPath(prefix, 'prefix');
  binding.mkdtemp(prefix, options.encoding, makeReq(callback));
}

function mkdtempSync(prefix, options) {
  options = getOptions(options);
  return binding.mkdtemp(getValidatedPath(prefix, 'prefix'), options.encoding);
}

function copyFile(src, dest, mode, callback) {
  if (typeof mode === 'function') {
    callback = mode;
    mode = 0;
  }
  src = getValidatedPath(src, 'src');
  dest = getValidatedPath(dest, 'dest');
  mode = getValidMode(mode, 'copyFile');
  callback = maybeCallback(callback);
  binding.copyFile(src, dest, mode, makeReq(callback));
}

function copyFileSync(src, dest, mode) {
  binding.copyFile(getValidatedPath(src, 'src'), getValidatedPath(dest, 'dest'),
                   getValidMode(mode, 'copyFile'));
}

// ---------------------------------------------------------------------------
// Directories

function mkdirOptions(options) {
  let mode = 0o777;
  let recursive = false;
  if (typeof options === 'number' || typeof options === 'string') {
    mode = parseModeBits(options, 'mode');
  } else if (options) {
    if (options.recursive !== undefined) recursive = options.recursive;
    if (options.mode !== undefined) mode = parseModeBits(options.mode, 'options.mode');
  }
  validateBoolean(recursive, 'options.recursive');
  return { mode, recursive };
}

/**
 * Creates a directory; with `recursive` also its missing parents, and calls
 * back with the first directory created.
 */
function mkdir(path, options, callback) {
  if (typeof options === 'function') {
    callback = options;
    options = undefined;
  }
  const { mode, recursive } = mkdirOptions(options);
  callback = maybeCallback(callback);
  path = getValidatedPath(path);
  binding.mkdir(path, mode, recursive, makeReq(callback));
}

function mkdirSync(path, options) {
  const { mode, recursive } = mkdirOptions(options);
  const result = binding.mkdir(getValidatedPath(path), mode, recursive);
  if (recursive) return result;
  return undefined;
}

function joinPath(dir, name) {
  if (typeof dir === 'string' && typeof name === 'string') return pathModule.join(dir, name);
  const Buffer = lazyBuffer();
  return Buffer.concat([Buffer.from(dir), Buffer.from('/'), Buffer.from(name)]);
}

// Lists a tree breadth-first; names are relative to the base path.
function readdirSyncRecursive(basePath, options) {
  const withFileTypes = Boolean(options.withFileTypes);
  const encoding = options.encoding;
  const results = [];
  const queue = [basePath];
  for (let q = 0; q < queue.length; q++) {
    const dir = queue[q];
    const { 0: names, 1: types } = binding.readdir(dir, encoding, true);
    for (let i = 0; i < names.length; i++) {
      const fullPath = joinPath(dir, names[i]);
      let type = types[i];
      let dirent;
      if (withFileTypes || type === 0) {
        dirent = getDirent(dir, names[i], type);
        if (dirent.isDirectory()) type = UV_DIRENT_DIR;
      }
      if (withFileTypes) {
        ArrayPrototypePush(results, dirent);
      } else {
        ArrayPrototypePush(results, typeof fullPath === 'string' ?
          pathModule.relative(basePath, fullPath) : fullPath);
      }
      if (type === UV_DIRENT_DIR) ArrayPrototypePush(queue, fullPath);
    }
  }
  return results;
}

function readdirRecursive(basePath, options, callback) {
  const withFileTypes = Boolean(options.withFileTypes);
  const encoding = options.encoding;
  const results = [];
  const queue = [basePath];
  let q = 0;
  function next() {
    if (q === queue.length) {
      callback(null, results);
      return;
    }
    const dir = queue[q++];
    binding.readdir(dir, encoding, true, makeReq((err, result) => {
      if (err) {
        callback(err);
        return;
      }
      getDirents(dir, result, (direntErr, dirents) => {
        if (direntErr) {
          callback(direntErr);
          return;
        }
        for (let i = 0; i < dirents.length; i++) {
          const dirent = dirents[i];
          const fullPath = joinPath(dir, dirent.name);
          if (withFileTypes) {
            ArrayPrototypePush(results, dirent);
          } else {
            ArrayPrototypePush(results, typeof fullPath === 'string' ?
              pathModule.relative(basePath, fullPath) : fullPath);
          }
          if (dirent.isDirectory()) ArrayPrototypePush(queue, fullPath);
        }
        next();
      });
    }));
  }
  next();
}

/** Lists a directory: names, or Dirents with `withFileTypes`. */
function readdir(path, options, callback) {
  callback = maybeCallback(typeof options === 'function' ? options : callback);
  options = getOptions(options);
  path = getValidatedPath(path);
  if (options.recursive != null) validateBoolean(options.recursive, 'options.recursive');
  if (options.recursive) {
    readdirRecursive(path, options, callback);
    return;
  }
  const withFileTypes = Boolean(options.withFileTypes);
  const req = makeReq(withFileTypes ? (err, result) => {
    if (err) {
      callback(err);
      return;
    }
    getDirents(path, result, callback);
  } : callback);
  binding.readdir(path, options.encoding, withFileTypes, req);
}

function readdirSync(path, options) {
  options = getOptions(options);
  path = getValidatedPath(path);
  if (options.recursive != null) validateBoolean(options.recursive, 'options.recursive');
  if (options.recursive) return readdirSyncRecursive(path, options);
  const withFileTypes = Boolean(options.withFileTypes);
  const result = binding.readdir(path, options.encoding, withFileTypes);
  return withFileTypes ? getDirents(path, result) : result;
}

function rmdir(path, options, callback) {
  if (typeof options === 'function') {
    callback = options;
    options = undefined;
  }
  callback = maybeCallback(callback);
  path = getValidatedPath(path);
  if (options?.recursive) {
    emitRecursiveRmdirWarning();
    validateRmOptions(path, { ...options, force: false }, true, (err, opts) => {
      if (err === false) {
        binding.rmdir(path, makeReq(callback));
        return;
      }
      if (err) {
        callback(err);
        return;
      }
      require('internal/fs/rimraf').rimraf(path, opts, callback);
    });
    return;
  }
  validateRmdirOptions(options);
  binding.rmdir(path, makeReq(callback));
}

function rmdirSync(path, options) {
  path = getValidatedPath(path);
  if (options?.recursive) {
    emitRecursiveRmdirWarning();
    const opts = validateRmOptionsSync(path, { ...options, force: false }, true);
    if (opts !== false) {
      binding.rmSync(path, opts.maxRetries, true, opts.retryDelay);
      return;
    }
  } else {
    validateRmdirOptions(options);
  }
  binding.rmdir(path);
}

let recursiveRmdirWarned = false;
function emitRecursiveRmdirWarning() {
  if (recursiveRmdirWarned) return;
  recursiveRmdirWarned = true;
  process.emitWarning(
    'In future versions, fs.rmdir(path, { recursive: true }) will be removed. ' +
    'Use fs.rm(path, { recursive: true }) instead',
    'DeprecationWarning', 'DEP0147');
}

/** Removes a file or, with `recursive`, a directory tree; `force` ignores a missing path. */
function rm(path, options, callback) {
  if (typeof options === 'function') {
    callback = options;
    options = undefined;
  }
  callback = maybeCallback(callback);
  path = getValidatedPath(path);
  validateRmOptions(path, options, false, (err, opts) => {
    if (err) {
      callback(err);
      return;
    }
    require('internal/fs/rimraf').rimraf(path, opts, callback);
  });
}

function rmSync(path, options) {
  path = getValidatedPath(path);
  const opts = validateRmOptionsSync(path, options, false);
  binding.rmSync(path, opts.maxRetries, opts.recursive, opts.retryDelay);
}

/** Copies a file or (with `recursive`) a directory tree. */
function cp(src, dest, options, callback) {
  if (typeof options === 'function') {
    callback = options;
    options = undefined;
  }
  callback = maybeCallback(callback);
  options = validateCpOptions(options);
  src = getValidatedPath(src, 'src');
  dest = getValidatedPath(dest, 'dest');
  require('internal/fs/cp/cp').cpFn(src, dest, options).then(() => callback(null), callback);
}

function cpSync(src, dest, options) {
  options = validateCpOptions(options);
  src = getValidatedPath(src, 'src');
  dest = getValidatedPath(dest, 'dest');
  require('internal/fs/cp/cp-sync').cpSyncFn(src, dest, options);
}

// ---------------------------------------------------------------------------
// Modules loaded on first use

function opendir(path, options, callback) {
  return ReflectApply(require('internal/fs/dir').opendir, undefined, [path, options, callback]);
}

function opendirSync(path, options) {
  return require('internal/fs/dir').opendirSync(path, options);
}

function lazyWatchers() {
  return require('internal/fs/watchers');
}

function watch(filename, options, listener) {
  return ReflectApply(lazyWatchers().watch, undefined, [filename, options, listener]);
}

function watchFile(filename, options, listener) {
  return ReflectApply(lazyWatchers().watchFile, undefined, [filename, options, listener]);
}

function unwatchFile(filename, listener) {
  return lazyWatchers().unwatchFile(filename, listener);
}

function lazyStreams() {
  return require('internal/fs/streams');
}

function createReadStream(path, options) {
  return new (lazyStreams().ReadStream)(path, options);
}

function createWriteStream(path, options) {
  return new (lazyStreams().WriteStream)(path, options);
}

function glob(pattern, options, callback) {
  return ReflectApply(require('internal/fs/glob').glob, undefined, [pattern, options, callback]);
}

function globSync(pattern, options) {
  return require('internal/fs/glob').globSync(pattern, options);
}

function openAsBlob(path, options = kEmptyObject) {
  validateObject(options, 'options');
  const type = options.type || '';
  path = getValidatedPath(path);
  // The file is stat'ed now; its bytes are read when the blob is.
  return new Promise((resolve) => {
    resolve(require('internal/blob').createBlobFromFilePath(path, { type }));
  });
}

module.exports = {
  appendFile,
  appendFileSync,
  access,
  accessSync,
  chown,
  chownSync,
  chmod,
  chmodSync,
  close,
  closeSync,
  copyFile,
  copyFileSync,
  cp,
  cpSync,
  createReadStream,
  createWriteStream,
  exists,
  existsSync,
  fchown,
  fchownSync,
  fchmod,
  fchmodSync,
  fdatasync,
  fdatasyncSync,
  fstat,
  fstatSync,
  fsync,
  fsyncSync,
  ftruncate,
  ftruncateSync,
  futimes,
  futimesSync,
  glob,
  globSync,
  lchown,
  lchownSync,
  lchmod: undefined,
  lchmodSync: undefined,
  link,
  linkSync,
  lstat,
  lstatSync,
  lutimes,
  lutimesSync,
  mkdir,
  mkdirSync,
  mkdtemp,
  mkdtempSync,
  open,
  openAsBlob,
  openSync,
  opendir,
  opendirSync,
  readdir,
  readdirSync,
  read,
  readSync,
  readv,
  readvSync,
  readFile,
  readFileSync,
  readlink,
  readlinkSync,
  realpath,
  realpathSync,
  rename,
  renameSync,
  rm,
  rmSync,
  rmdir,
  rmdirSync,
  stat,
  statfs,
  statSync,
  statfsSync,
  symlink,
  symlinkSync,
  truncate,
  truncateSync,
  unwatchFile,
  unlink,
  unlinkSync,
  utimes,
  utimesSync,
  watch,
  watchFile,
  writeFile,
  writeFileSync,
  write,
  writeSync,
  writev,
  writevSync,
  Dirent,
  Stats,
};

ObjectDefineProperties(module.exports, {
  F_OK: { __proto__: null, enumerable: true, value: F_OK },
  R_OK: { __proto__: null, enumerable: true, value: R_OK },
  W_OK: { __proto__: null, enumerable: true, value: W_OK },
  X_OK: { __proto__: null, enumerable: true, value: X_OK },
  constants: {
    __proto__: null,
    configurable: false,
    enumerable: true,
    value: constants,
  },
  Dir: {
    __proto__: null,
    enumerable: true,
    configurable: true,
    get() { return require('internal/fs/dir').Dir; },
  },
  ReadStream: {
    __proto__: null,
    enumerable: true,
    configurable: true,
    get() { return lazyStreams().ReadStream; },
    set(value) {
      ObjectDefineProperty(module.exports, 'ReadStream', {
        __proto__: null, value, writable: true, enumerable: true, configurable: true,
      });
    },
  },
  WriteStream: {
    __proto__: null,
    enumerable: true,
    configurable: true,
    get() { return lazyStreams().WriteStream; },
    set(value) {
      ObjectDefineProperty(module.exports, 'WriteStream', {
        __proto__: null, value, writable: true, enumerable: true, configurable: true,
      });
    },
  },
  promises: {
    __proto__: null,
    configurable: true,
    enumerable: true,
    get() { return require('internal/fs/promises').exports; },
  },
  Utf8Stream: {
    __proto__: null,
    enumerable: true,
    configurable: true,
    get() { return require('internal/streams/fast-utf8-stream').Utf8Stream; },
  },
  // The CommonJS loader reads this key to share its realpath cache.
  realpathCacheKey: {
    __proto__: null,
    enumerable: false,
    value: realpathCacheKey,
  },
});

