'use strict';

// The promise form of the file-system module ("fs/promises") and its
// FileHandle class. Every operation passes the binding's kUsePromises value,
// so the binding runs it on the thread pool and returns a promise.

const {
  ArrayPrototypePush,
  AtomicsStore,
  Boolean,
  Error,
  MathMax,
  MathMin,
  Promise,
  PromiseResolve,
  SafePromisePrototypeFinally,
  Symbol,
  SymbolAsyncIterator,
  SymbolDispose,
  SymbolIterator,
  Uint8Array,
} = primordials;

const {
  AbortError,
  codes: {
    ERR_FS_FILE_TOO_LARGE,
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
    ERR_METHOD_NOT_IMPLEMENTED,
  },
} = require('internal/errors');
const { isArrayBufferView } = require('internal/util/types');
const { kEmptyObject } = require('internal/util');
const {
  kValidateObjectAllowNullable,
  validateAbortSignal,
  validateBoolean,
  validateBuffer,
  validateEncoding,
  validateInteger,
  validateObject,
  validateOptionsBag,
} = require('internal/validators');
const {
  constants,
  getDirents,
  getOptions,
  getStatFsFromBinding,
  getStatsFromBinding,
  getValidMode,
  getValidatedPath,
  parseModeBits,
  isFileType,
  kIoMaxLength,
  kMaxUserId,
  kReadFileBufferLength,
  kReadFileUnknownBufferLength,
  kWriteFileMaxChunkSize,
  preprocessSymlinkDestination,
  stringToFlags,
  stringToSymlinkType,
  toUnixTimestamp,
  validateBufferArray,
  validateCpOptions,
  validateOffsetLengthRead,
  validateOffsetLengthWrite,
  validatePosition,
  validateRmOptions,
  validateRmdirOptions,
  validateStringAfterArrayBufferView,
} = require('internal/fs/utils');
const EventEmitter = require('events');
const { kAborted } = require('internal/abort_controller');
const { addAbortListener } = require('internal/events/abort_listener');
const {
  markTransferMode,
  kDeserialize,
  kTransfer,
  kTransferList,
} = require('internal/worker/js_transferable');
const pathModule = require('path');

const binding = internalBinding('fs');
const { kUsePromises } = binding;
const { S_IFREG, F_OK = 0 } = constants;

const kHandle = Symbol('kHandle');
const kFd = Symbol('kFd');
const kRefs = Symbol('kRefs');
const kClosePromise = Symbol('kClosePromise');
const kCloseResolve = Symbol('kCloseResolve');
const kCloseReject = Symbol('kCloseReject');
const kRef = Symbol('kRef');
const kUnref = Symbol('kUnref');
const kLocked = Symbol('kLocked');

let BufferClass;
function lazyBuffer() {
  BufferClass ??= require('buffer').Buffer;
  return BufferClass;
}

function checkAborted(signal) {
  if (signal?.aborted) throw new AbortError(undefined, { cause: signal.reason });
}

/**
 * An open file. Operations on it count as references: close() waits until
 * the operations in flight have finished before the descriptor is closed,
 * so a background read or write never meets a closed (or reused) descriptor.
 */
class FileHandle extends EventEmitter {
  constructor(filehandle) {
    super();
    this[kHandle] = filehandle;
    this[kFd] = filehandle ? filehandle.fd : -1;
    this[kRefs] = 1;
    this[kClosePromise] = null;
    markTransferMode(this, false, true);
  }

  [kTransferList]() {
    checkTransferable(this);
    return [this[kHandle]];
  }

  // The descriptor moves to the receiver; this handle is closed from now on.
  [kTransfer]() {
    checkTransferable(this);
    const handle = this[kHandle];
    this[kFd] = -1;
    return {
      data: { handle },
      deserializeInfo: 'internal/fs/promises:FileHandle',
    };
  }

  [kDeserialize]({ handle }) {
    this[kHandle] = handle;
    this[kFd] = handle.fd;
  }

  getAsyncId() {
    return this[kHandle].getAsyncId();
  }

  get fd() {
    return this[kFd];
  }

  appendFile(data, options) {
    return fsCall(writeFile, this, data, options);
  }

  chmod(mode) {
    return fsCall(fchmod, this, mode);
  }

  chown(uid, gid) {
    return fsCall(fchown, this, uid, gid);
  }

  datasync() {
    return fsCall(fdatasync, this);
  }

  sync() {
    return fsCall(fsync, this);
  }

  read(buffer, offset, length, position) {
    return fsCall(read, this, buffer, offset, length, position);
  }

  readv(buffers, position) {
    return fsCall(readv, this, buffers, position);
  }

  readFile(options) {
    return fsCall(readFile, this, options);
  }

  readLines(options = undefined) {
    const { Interface } = require('internal/readline/interface');
    return new Interface({
      input: this.createReadStream(options),
      crlfDelay: Infinity,
    });
  }

  stat(options) {
    return fsCall(fstat, this, options);
  }

  truncate(len = 0) {
    return fsCall(ftruncate, this, len);
  }

  utimes(atime, mtime) {
    return fsCall(futimes, this, atime, mtime);
  }

  write(buffer, offset, length, position) {
    return fsCall(write, this, buffer, offset, length, position);
  }

  writev(buffers, position) {
    return fsCall(writev, this, buffers, position);
  }

  writeFile(data, options) {
    return fsCall(writeFile, this, data, options);
  }

  /** Closes the file once the operations in flight have finished. */
  close() {
    if (this[kClosePromise]) return this[kClosePromise];
    if (this[kFd] === -1) return PromiseResolve();

    this[kRefs]--;
    if (this[kRefs] === 0) {
      this[kFd] = -1;
      this[kClosePromise] = SafePromisePrototypeFinally(
        this[kHandle].close(),
        () => { this[kClosePromise] = undefined; });
    } else {
      this[kClosePromise] = SafePromisePrototypeFinally(
        new Promise((resolve, reject) => {
          this[kCloseResolve] = resolve;
          this[kCloseReject] = reject;
        }), () => {
          this[kClosePromise] = undefined;
          this[kCloseReject] = undefined;
          this[kCloseResolve] = undefined;
        });
    }
    this.emit('close');
    return this[kClosePromise];
  }

  /**
   * The file's bytes from the current position as a web byte stream. The
   * handle stays open; only one such stream at a time.
   */
  readableWebStream(options = undefined) {
    const { codes: { ERR_INVALID_STATE } } = require('internal/errors');
    if (this[kFd] === -1) throw new ERR_INVALID_STATE('The FileHandle is closed');
    if (this[kClosePromise]) throw new ERR_INVALID_STATE('The FileHandle is closing');
    if (this[kLocked]) throw new ERR_INVALID_STATE('The FileHandle is locked');
    this[kLocked] = true;
    const { ReadableStream } = require('internal/webstreams/readablestream');
    const kChunkSize = 64 * 1024;
    const unlock = () => { this[kLocked] = false; };
    this.once('close', unlock);
    return new ReadableStream({
      type: 'bytes',
      pull: async (controller) => {
        const buffer = new Uint8Array(kChunkSize);
        const { bytesRead } = await this.read(buffer, 0, kChunkSize, null);
        if (bytesRead === 0) {
          unlock();
          controller.close();
        } else {
          controller.enqueue(buffer.subarray(0, bytesRead));
        }
      },
      cancel: unlock,
    });
  }

  createReadStream(options = undefined) {
    validateOptionsBag(options, 'options');
    const { ReadStream } = require('internal/fs/streams');
    return new ReadStream(undefined, { ...options, fd: this });
  }

  createWriteStream(options = undefined) {
    validateOptionsBag(options, 'options');
    const { WriteStream } = require('internal/fs/streams');
    return new WriteStream(undefined, { ...options, fd: this });
  }

  [kRef]() {
    this[kRefs]++;
  }

  [kUnref]() {
    this[kRefs]--;
    if (this[kRefs] === 0) {
      this[kFd] = -1;
      this[kHandle].close().then(this[kCloseResolve], this[kCloseReject]);
    }
  }
}

if (primordials.SymbolAsyncDispose !== undefined) {
  FileHandle.prototype[primordials.SymbolAsyncDispose] = function() {
    return this.close();
  };
}

function checkTransferable(handle) {
  let reason;
  if (handle[kFd] === -1) reason = 'closed';
  else if (handle[kClosePromise]) reason = 'closing';
  else if (handle[kRefs] !== 1 || handle[kLocked]) reason = 'in use';
  if (reason !== undefined) {
    const { DOMException } = internalBinding('messaging');
    throw new DOMException(`A FileHandle that is ${reason} cannot be transferred`,
                           'DataCloneError');
  }
}

function closedError(syscall) {
  const err = new Error('file closed');
  err.code = 'EBADF';
  err.syscall = syscall;
  return err;
}

async function fsCall(fn, handle, ...args) {
  if (handle[kRefs] === undefined) {
    throw new ERR_INVALID_ARG_TYPE('filehandle', 'FileHandle', handle);
  }
  // A handle that is closed, or whose close is pending, takes no new work.
  if (handle.fd === -1 || handle[kClosePromise]) throw closedError(fn.name);
  try {
    handle[kRef]();
    return await fn(handle, ...args);
  } finally {
    handle[kUnref]();
  }
}

// Runs an operation on a handle we opened, then closes the handle; the
// operation's error wins over a failing close.
async function handleFdClose(fileOpPromise, fileHandle) {
  let result;
  try {
    result = await fileOpPromise;
  } catch (opError) {
    try {
      await fileHandle.close();
    } catch {
      // The operation's error is the one to report.
    }
    throw opError;
  }
  await fileHandle.close();
  return result;
}

async function handleFdSync(fileOpPromise, fileHandle) {
  const result = await fileOpPromise;
  await fileHandle.sync();
  return result;
}

function isCustomIterable(obj) {
  return obj != null && typeof obj !== 'string' && !isArrayBufferView(obj) &&
    (typeof obj[SymbolIterator] === 'function' || typeof obj[SymbolAsyncIterator] === 'function');
}

// ---------------------------------------------------------------------------
// Operations on a handle

async function writeFileHandle(filehandle, data, signal, encoding) {
  checkAborted(signal);
  if (isCustomIterable(data)) {
    for await (const chunk of data) {
      checkAborted(signal);
      const toWrite = isArrayBufferView(chunk) ? chunk :
        lazyBuffer().from(chunk, encoding || 'utf8');
      let remaining = toWrite.byteLength;
      while (remaining > 0) {
        const writeSize = MathMin(kWriteFileMaxChunkSize, remaining);
        const { bytesWritten } = await write(
          filehandle, toWrite, toWrite.byteLength - remaining, writeSize);
        remaining -= bytesWritten;
        checkAborted(signal);
      }
    }
    return;
  }
  data = new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  // One request writes as much of the view as it can, in pieces on the
  // thread pool; an AbortSignal sets the flag it looks at before each piece.
  // Any other object with an `aborted` field is looked at between requests.
  let abortFlag;
  let abortListener;
  if (signal !== undefined && kAborted in signal) {
    abortFlag = binding.newWriteAbortFlag();
    abortListener = addAbortListener(signal, () => AtomicsStore(abortFlag, 0, 1));
  }
  try {
    let offset = 0;
    let remaining = data.byteLength;
    while (remaining > 0) {
      checkAborted(signal);
      const bytesWritten = (await binding.writeBufferWhole(
        filehandle.fd, data, offset, MathMin(kIoMaxLength, remaining), null, abortFlag,
        kUsePromises)) || 0;
      offset += bytesWritten;
      remaining -= bytesWritten;
    }
  } finally {
    abortListener?.[SymbolDispose]();
  }
}

async function readFileHandle(filehandle, options) {
  const signal = options?.signal;
  const encoding = options?.encoding;
  checkAborted(signal);
  const statFields = await binding.fstat(filehandle.fd, false, kUsePromises);
  checkAborted(signal);

  const Buffer = lazyBuffer();
  const size = isFileType(statFields, S_IFREG) ? statFields[8] : 0;
  if (size > kIoMaxLength) throw new ERR_FS_FILE_TOO_LARGE(size);

  let result;
  if (size === 0) {
    // Unknown size (pipes, /proc files, empty files): read until end of file.
    const buffers = [];
    let total = 0;
    for (;;) {
      checkAborted(signal);
      const chunk = Buffer.allocUnsafeSlow(kReadFileUnknownBufferLength);
      const bytesRead = (await binding.read(filehandle.fd, chunk, 0,
                                            kReadFileUnknownBufferLength, -1,
                                            kUsePromises)) ?? 0;
      if (bytesRead === 0) break;
      ArrayPrototypePush(buffers, chunk.subarray(0, bytesRead));
      total += bytesRead;
      if (total > kIoMaxLength) throw new ERR_FS_FILE_TOO_LARGE(total);
    }
    result = Buffer.concat(buffers, total);
  } else {
    const buffer = Buffer.allocUnsafeSlow(size);
    let pos = 0;
    while (pos < size) {
      checkAborted(signal);
      const length = MathMin(kReadFileBufferLength, size - pos);
      const bytesRead = (await binding.read(filehandle.fd, buffer, pos, length, -1,
                                            kUsePromises)) ?? 0;
      if (bytesRead === 0) break;
      pos += bytesRead;
    }
    result = pos < size ? buffer.subarray(0, pos) : buffer;
  }
  return encoding ? result.toString(encoding) : result;
}

async function read(handle, bufferOrParams, offset, length, position) {
  let buffer = bufferOrParams;
  if (!isArrayBufferView(buffer)) {
    // read(options) or read()
    if (bufferOrParams !== undefined) {
      validateObject(bufferOrParams, 'options', kValidateObjectAllowNullable);
    }
    ({
      buffer = lazyBuffer().alloc(16384),
      offset = 0,
      length = buffer.byteLength - offset,
      position = null,
    } = bufferOrParams ?? kEmptyObject);
    validateBuffer(buffer);
  }
  if (offset !== null && typeof offset === 'object') {
    // read(buffer, options)
    ({
      offset = 0,
      length = buffer.byteLength - offset,
      position = null,
    } = offset);
  }
  if (offset == null) {
    offset = 0;
  } else {
    offset = validateInteger(offset, 'offset', 0);
  }
  length ??= buffer.byteLength - offset;
  length = validateInteger(length, 'length', 0);
  if (length === 0) return { __proto__: null, bytesRead: length, buffer };
  if (buffer.byteLength === 0) {
    throw new ERR_INVALID_ARG_VALUE('buffer', buffer, 'is empty and cannot be written');
  }
  validateOffsetLengthRead(offset, length, buffer.byteLength);
  if (position == null) {
    position = -1;
  } else {
    validatePosition(position, 'position', length);
  }
  const bytesRead = (await binding.read(handle.fd, buffer, offset, length, position,
                                        kUsePromises)) || 0;
  return { __proto__: null, bytesRead, buffer };
}

async function readv(handle, buffers, position) {
  validateBufferArray(buffers);
  if (typeof position !== 'number') position = null;
  const bytesRead = (await binding.readBuffers(handle.fd, buffers, position,
                                               kUsePromises)) || 0;
  return { __proto__: null, bytesRead, buffers };
}

async function write(handle, buffer, offsetOrOptions, length, position) {
  if (buffer?.byteLength === 0) return { __proto__: null, bytesWritten: 0, buffer };

  if (isArrayBufferView(buffer)) {
    let offset = offsetOrOptions;
    if (typeof offset === 'object' && offset !== null) {
      ({
        offset = 0,
        length = buffer.byteLength - offset,
        position = null,
      } = offsetOrOptions ?? kEmptyObject);
    }
    if (offset == null) {
      offset = 0;
    } else {
      offset = validateInteger(offset, 'offset', 0);
    }
    if (typeof length !== 'number') length = buffer.byteLength - offset;
    if (typeof position !== 'number') position = null;
    length = validateOffsetLengthWrite(offset, length, buffer.byteLength);
    const bytesWritten = (await binding.writeBuffer(handle.fd, buffer, offset, length,
                                                    position, kUsePromises)) || 0;
    return { __proto__: null, bytesWritten, buffer };
  }

  // write(string[, position[, encoding]])
  validateStringAfterArrayBufferView(buffer, 'buffer');
  validateEncoding(buffer, length);
  const bytesWritten = (await binding.writeString(
    handle.fd, buffer, typeof offsetOrOptions === 'number' ? offsetOrOptions : null,
    length, kUsePromises)) || 0;
  return { __proto__: null, bytesWritten, buffer };
}

async function writev(handle, buffers, position) {
  validateBufferArray(buffers);
  if (typeof position !== 'number') position = null;
  if (buffers.length === 0) return { __proto__: null, bytesWritten: 0, buffers };
  const bytesWritten = (await binding.writeBuffers(handle.fd, buffers, position,
                                                   kUsePromises)) || 0;
  return { __proto__: null, bytesWritten, buffers };
}

async function ftruncate(handle, len = 0) {
  validateInteger(len, 'len');
  len = MathMax(0, len);
  return binding.ftruncate(handle.fd, len, kUsePromises);
}

async function fstat(handle, options = { bigint: false }) {
  const result = await binding.fstat(handle.fd, options.bigint, kUsePromises);
  return getStatsFromBinding(result);
}

function validateIds(uid, gid) {
  validateInteger(uid, 'uid', -1, kMaxUserId);
  validateInteger(gid, 'gid', -1, kMaxUserId);
}

async function fchmod(handle, mode) {
  mode = parseModeBits(mode, 'mode');
  return binding.fchmod(handle.fd, mode, kUsePromises);
}

async function fchown(handle, uid, gid) {
  validateIds(uid, gid);
  return binding.fchown(handle.fd, uid, gid, kUsePromises);
}

async function futimes(handle, atime, mtime) {
  atime = toUnixTimestamp(atime, 'atime');
  mtime = toUnixTimestamp(mtime, 'mtime');
  return binding.futimes(handle.fd, atime, mtime, kUsePromises);
}

async function fsync(handle) {
  return binding.fsync(handle.fd, kUsePromises);
}

async function fdatasync(handle) {
  return binding.fdatasync(handle.fd, kUsePromises);
}

// ---------------------------------------------------------------------------
// Operations on paths

async function access(path, mode = F_OK) {
  path = getValidatedPath(path);
  mode = getValidMode(mode, 'access');
  return binding.access(path, mode, kUsePromises);
}

async function copyFile(src, dest, mode) {
  src = getValidatedPath(src, 'src');
  dest = getValidatedPath(dest, 'dest');
  mode = getValidMode(mode, 'copyFile');
  return binding.copyFile(src, dest, mode, kUsePromises);
}

async function cp(src, dest, options) {
  options = validateCpOptions(options);
  src = getValidatedPath(src, 'src');
  dest = getValidatedPath(dest, 'dest');
  return require('internal/fs/cp/cp').cpFn(src, dest, options);
}

/** Opens a file and resolves with a FileHandle. */
async function open(path, flags, mode) {
  path = getValidatedPath(path);
  const flagsNumber = stringToFlags(flags);
  mode = parseModeBits(mode, 'mode', 0o666);
  return new FileHandle(await binding.openFileHandle(path, flagsNumber, mode, kUsePromises));
}

async function opendir(path, options) {
  const { opendir: opendirCallback } = require('internal/fs/dir');
  return new Promise((resolve, reject) => {
    opendirCallback(path, options, (err, dir) => {
      if (err) reject(err);
      else resolve(dir);
    });
  });
}

async function rename(oldPath, newPath) {
  oldPath = getValidatedPath(oldPath, 'oldPath');
  newPath = getValidatedPath(newPath, 'newPath');
  return binding.rename(oldPath, newPath, kUsePromises);
}

async function truncate(path, len = 0) {
  const fd = await open(path, 'r+');
  return handleFdClose(ftruncate(fd, len), fd);
}

function validateRmOptionsPromise(path, options, expectDir) {
  return new Promise((resolve, reject) => {
    validateRmOptions(path, options, expectDir, (err, opts) => {
      if (err === false) resolve(false);
      else if (err) reject(err);
      else resolve(opts);
    });
  });
}

function rimrafPromise(path, options) {
  return new Promise((resolve, reject) => {
    require('internal/fs/rimraf').rimraf(path, options, (err) => {
      if (err) reject(err);
      else resolve();
    });
  });
}

async function rm(path, options) {
  path = getValidatedPath(path);
  options = await validateRmOptionsPromise(path, options, false);
  return rimrafPromise(path, options);
}

async function rmdir(path, options) {
  path = getValidatedPath(path);
  if (options?.recursive) {
    const opts = await validateRmOptionsPromise(path, { ...options, force: false }, true);
    if (opts !== false) return rimrafPromise(path, opts);
  } else {
    validateRmdirOptions(options);
  }
  return binding.rmdir(path, kUsePromises);
}

async function mkdir(path, options) {
  if (typeof options === 'number' || typeof options === 'string') {
    options = { mode: options };
  }
  const { recursive = false, mode = 0o777 } = options || kEmptyObject;
  path = getValidatedPath(path);
  validateBoolean(recursive, 'options.recursive');
  return binding.mkdir(path, parseModeBits(mode, 'mode', 0o777), recursive, kUsePromises);
}

function joinPath(dir, name) {
  if (typeof dir === 'string' && typeof name === 'string') return pathModule.join(dir, name);
  const Buffer = lazyBuffer();
  return Buffer.concat([Buffer.from(dir), Buffer.from('/'), Buffer.from(name)]);
}

function direntsOf(dir, result) {
  return new Promise((resolve, reject) => {
    getDirents(dir, result, (err, dirents) => {
      if (err) reject(err);
      else resolve(dirents);
    });
  });
}

async function readdirRecursive(basePath, options) {
  const withFileTypes = Boolean(options.withFileTypes);
  const results = [];
  const queue = [basePath];
  for (let q = 0; q < queue.length; q++) {
    const dir = queue[q];
    const raw = await binding.readdir(dir, options.encoding, true, kUsePromises);
    const dirents = await direntsOf(dir, raw);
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
  }
  return results;
}

async function readdir(path, options) {
  options = getOptions(options);
  path = getValidatedPath(path);
  if (options.recursive != null) validateBoolean(options.recursive, 'options.recursive');
  if (options.recursive) return readdirRecursive(path, options);
  const withFileTypes = Boolean(options.withFileTypes);
  const result = await binding.readdir(path, options.encoding, withFileTypes, kUsePromises);
  return withFileTypes ? direntsOf(path, result) : result;
}

async function readlink(path, options) {
  options = getOptions(options);
  path = getValidatedPath(path, 'oldPath');
  return binding.readlink(path, options.encoding, kUsePromises);
}

async function symlink(target, path, type) {
  target = getValidatedPath(target, 'target');
  path = getValidatedPath(path);
  const flags = stringToSymlinkType(type);
  return binding.symlink(preprocessSymlinkDestination(target, type, path), path, flags,
                         kUsePromises);
}

async function lstat(path, options = { bigint: false }) {
  path = getValidatedPath(path);
  const result = await binding.lstat(path, options.bigint, kUsePromises);
  return getStatsFromBinding(result);
}

async function stat(path, options = { bigint: false }) {
  path = getValidatedPath(path);
  const result = await binding.stat(path, options.bigint, kUsePromises);
  return getStatsFromBinding(result);
}

async function statfs(path, options = { bigint: false }) {
  path = getValidatedPath(path);
  const result = await binding.statfs(path, options.bigint, kUsePromises);
  return getStatFsFromBinding(result);
}

async function link(existingPath, newPath) {
  existingPath = getValidatedPath(existingPath, 'existingPath');
  newPath = getValidatedPath(newPath, 'newPath');
  return binding.link(existingPath, newPath, kUsePromises);
}

async function unlink(path) {
  return binding.unlink(getValidatedPath(path), kUsePromises);
}

async function chmod(path, mode) {
  path = getValidatedPath(path);
  mode = parseModeBits(mode, 'mode');
  return binding.chmod(path, mode, kUsePromises);
}

async function lchmod() {
  // Linux has no way to change a link's own mode.
  throw new ERR_METHOD_NOT_IMPLEMENTED('lchmod()');
}

async function lchown(path, uid, gid) {
  path = getValidatedPath(path);
  validateIds(uid, gid);
  return binding.lchown(path, uid, gid, kUsePromises);
}

async function chown(path, uid, gid) {
  path = getValidatedPath(path);
  validateIds(uid, gid);
  return binding.chown(path, uid, gid, kUsePromises);
}

async function utimes(path, atime, mtime) {
  path = getValidatedPath(path);
  return binding.utimes(path, toUnixTimestamp(atime, 'atime'), toUnixTimestamp(mtime, 'mtime'),
                        kUsePromises);
}

async function lutimes(path, atime, mtime) {
  path = getValidatedPath(path);
  return binding.lutimes(path, toUnixTimestamp(atime, 'atime'), toUnixTimestamp(mtime, 'mtime'),
                         kUsePromises);
}

async function realpath(path, options) {
  options = getOptions(options);
  path = getValidatedPath(path);
  return binding.realpath(path, options.encoding, kUsePromises);
}

async function mkdtemp(prefix, options) {
  options = getOptions(options);
  prefix = getValidatedPath(prefix, 'prefix');
  return binding.mkdtemp(prefix, options.encoding, kUsePromises);
}

/** Writes data (string, bytes or an iterable of them) to a file or FileHandle. */
async function writeFile(path, data, options) {
  options = getOptions(options, { encoding: 'utf8', mode: 0o666, flag: 'w', flush: false });
  const flag = options.flag || 'w';
  const flush = options.flush ?? false;
  validateBoolean(flush, 'options.flush');

  if (!isArrayBufferView(data) && !isCustomIterable(data)) {
    validateStringAfterArrayBufferView(data, 'data');
    data = lazyBuffer().from(data, options.encoding || 'utf8');
  }
  validateAbortSignal(options.signal);
  if (path instanceof FileHandle) {
    // Counted as an operation on the handle, so a close waits for it.
    return fsCall(writeFileHandle, path, data, options.signal, options.encoding);
  }
  checkAborted(options.signal);
  const fd = await open(path, flag, options.mode);
  let writeOp = writeFileHandle(fd, data, options.signal, options.encoding);
  if (flush) writeOp = handleFdSync(writeOp, fd);
  return handleFdClose(writeOp, fd);
}

async function appendFile(path, data, options) {
  options = getOptions(options, { encoding: 'utf8', mode: 0o666, flag: 'a' });
  options = { __proto__: null, ...options };
  options.flag ||= 'a';
  return writeFile(path, data, options);
}

/** Reads a whole file or FileHandle: a Buffer, or a string with an encoding. */
async function readFile(path, options) {
  options = getOptions(options, { flag: 'r' });
  const flag = options.flag || 'r';
  if (path instanceof FileHandle) return fsCall(readFileHandle, path, options);
  checkAborted(options.signal);
  const fd = await open(path, flag, 0o666);
  return handleFdClose(readFileHandle(fd, options), fd);
}

function watch(filename, options) {
  return require('internal/fs/watchers').watchPromises(filename, options);
}

function glob(pattern, options) {
  return require('internal/fs/glob').globIterator(pattern, options);
}

module.exports = {
  exports: {
    access,
    copyFile,
    cp,
    glob,
    open,
    opendir,
    rename,
    truncate,
    rm,
    rmdir,
    mkdir,
    readdir,
    readlink,
    symlink,
    lstat,
    stat,
    statfs,
    link,
    unlink,
    chmod,
    lchmod,
    lchown,
    chown,
    utimes,
    lutimes,
    realpath,
    mkdtemp,
    writeFile,
    appendFile,
    readFile,
    watch,
    constants,
  },

  FileHandle,
  kRef,
  kUnref,
};

