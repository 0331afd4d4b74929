'use strict';

// Shared pieces of the file-system modules: argument checks, open-flag
// parsing, the Stats and Dirent classes built from the binding's arrays, and
// the option checks of rm, rmdir and cp.

const {
  ArrayIsArray,
  ArrayPrototypePush,
  BigInt,
  Date,
  DateNow,
  DatePrototypeGetTime,
  MathMin,
  MathRound,
  Number,
  NumberIsFinite,
  ObjectDefineProperty,
  ObjectSetPrototypeOf,
  ReflectApply,
  StringPrototypeIncludes,
  Symbol,
  TypedArrayPrototypeIncludes,
  TypedArrayPrototypeSubarray,
} = primordials;

const {
  codes: {
    ERR_FS_EISDIR,
    ERR_FS_PIPE_TOO_LARGE,
    ERR_FS_INVALID_SYMLINK_TYPE,
    ERR_INCOMPATIBLE_OPTION_PAIR,
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
    ERR_OUT_OF_RANGE,
  },
  UVException,
  hideStackFrames,
} = require('internal/errors');
const {
  isArrayBufferView,
  isBigInt64Array,
  isDate,
  isUint8Array,
} = require('internal/util/types');
const {
  kEmptyObject,
  once,
} = require('internal/util');
const {
  validateAbortSignal,
  validateBoolean,
  validateFunction,
  validateInt32,
  validateInteger,
  validateObject,
  validateUint32,
  parseFileMode,
} = require('internal/validators');

const { fs: fsConstants } = internalBinding('constants');
const {
  F_OK = 0,
  W_OK = 2,
  R_OK = 4,
  X_OK = 1,
  O_APPEND,
  O_CREAT,
  O_EXCL,
  O_RDONLY,
  O_RDWR,
  O_SYNC,
  O_TRUNC,
  O_WRONLY,
  S_IFBLK,
  S_IFCHR,
  S_IFDIR,
  S_IFIFO,
  S_IFLNK,
  S_IFMT,
  S_IFREG,
  S_IFSOCK,
  UV_FS_SYMLINK_DIR,
  UV_FS_SYMLINK_JUNCTION,
  UV_DIRENT_UNKNOWN,
  UV_DIRENT_FILE,
  UV_DIRENT_DIR,
  UV_DIRENT_LINK,
  UV_DIRENT_FIFO,
  UV_DIRENT_SOCKET,
  UV_DIRENT_CHAR,
  UV_DIRENT_BLOCK,
  COPYFILE_EXCL,
  COPYFILE_FICLONE,
  COPYFILE_FICLONE_FORCE,
} = fsConstants;

let BufferModule;
function lazyBuffer() {
  BufferModule ??= require('buffer');
  return BufferModule.Buffer;
}

// Reads and writes are issued in pieces no larger than this.
const kIoMaxLength = 2 ** 31 - 1;
// Whole-file reads of regular files read in chunks of this size; files whose
// size is unknown (pipes, /proc) in chunks of the second size.
const kReadFileBufferLength = 512 * 1024;
const kReadFileUnknownBufferLength = 64 * 1024;
const kWriteFileMaxChunkSize = 512 * 1024;
const kMaxUserId = 2 ** 32 - 1;

const kType = Symbol('type');
const kStats = Symbol('stats');

const isWindows = false;

// Maps an open-flag string ('r', 'w+', 'ax', ...) to the O_ bits.
function stringToFlags(flags, name = 'flags') {
  if (typeof flags === 'number') {
    // The binding takes flags as a 32-bit integer.
    return validateInt32(flags, name);
  }
  if (flags == null) return O_RDONLY;
  switch (flags) {
    case 'r': return O_RDONLY;
    case 'rs': // Fall through.
    case 'sr': return O_RDONLY | O_SYNC;
    case 'r+': return O_RDWR;
    case 'rs+': // Fall through.
    case 'sr+': return O_RDWR | O_SYNC;

    case 'w': return O_TRUNC | O_CREAT | O_WRONLY;
    case 'wx': // Fall through.
    case 'xw': return O_TRUNC | O_CREAT | O_WRONLY | O_EXCL;
    case 'w+': return O_TRUNC | O_CREAT | O_RDWR;
    case 'wx+': // Fall through.
    case 'xw+': return O_TRUNC | O_CREAT | O_RDWR | O_EXCL;

    case 'a': return O_APPEND | O_CREAT | O_WRONLY;
    case 'ax': // Fall through.
    case 'xa': return O_APPEND | O_CREAT | O_WRONLY | O_EXCL;
    case 'as': // Fall through.
    case 'sa': return O_APPEND | O_CREAT | O_WRONLY | O_SYNC;
    case 'a+': return O_APPEND | O_CREAT | O_RDWR;
    case 'ax+': // Fall through.
    case 'xa+': return O_APPEND | O_CREAT | O_RDWR | O_EXCL;
    case 'as+': // Fall through.
    case 'sa+': return O_APPEND | O_CREAT | O_RDWR | O_SYNC;
  }
  throw new ERR_INVALID_ARG_VALUE(name, flags);
}

// The binding takes modes as 32-bit signed integers; the bits are what
// count, so a valid unsigned mode is passed on as the same 32 bits.
function parseModeBits(value, name, def) {
  return parseFileMode(value, name, def) | 0;
}

function isURL(value) {
  return value != null && typeof value === 'object' &&
    typeof value.href === 'string' && typeof value.protocol === 'string' &&
    value.auth === undefined && value.path === undefined;
}

// A file: URL becomes its path; anything else is returned unchanged.
function toPathIfFileURL(fileURLOrPath) {
  if (!isURL(fileURLOrPath)) return fileURLOrPath;
  return require('internal/url').fileURLToPath(fileURLOrPath);
}

// Paths with a NUL byte would be cut short by the system call, so the path
// that is checked would differ from the path that is opened.
const nullCheck = hideStackFrames((path, propName, throwError = true) => {
  const pathIsString = typeof path === 'string';
  const pathIsUint8Array = isUint8Array(path);
  if ((!pathIsString && !pathIsUint8Array) ||
      (pathIsString && !StringPrototypeIncludes(path, '\u0000')) ||
      (pathIsUint8Array && !TypedArrayPrototypeIncludes(path, 0))) {
    return undefined;
  }
  const err = new ERR_INVALID_ARG_VALUE(
    propName, path, 'must be a string, Uint8Array, or URL without null bytes');
  if (throwError) throw err;
  return err;
});

const validatePath = hideStackFrames((path, propName = 'path') => {
  if (typeof path !== 'string' && !isUint8Array(path)) {
    throw new ERR_INVALID_ARG_TYPE(propName, ['string', 'Buffer', 'URL'], path);
  }
  const err = nullCheck(path, propName, false);
  if (err !== undefined) throw err;
});

/** A path argument as a string or Buffer, after file: URL conversion. */
const getValidatedPath = hideStackFrames((fileURLOrPath, propName = 'path') => {
  const path = toPathIfFileURL(fileURLOrPath);
  validatePath(path, propName);
  return path;
});

const getValidatedFd = hideStackFrames((fd, propName = 'fd') => {
  if (typeof fd === 'object' && fd !== null && typeof fd.valueOf === 'function') {
    // Boxed numbers are not descriptors; report the object itself.
    throw new ERR_INVALID_ARG_TYPE(propName, 'number', fd);
  }
  return validateInt32(fd, propName, 0);
});

// Only a number can be a descriptor: `| 0` on anything else would run its
// valueOf, or throw for an object without one.
function isFd(path) {
  return typeof path === 'number' && (path | 0) === path && path >= 0;
}

function assertEncoding(encoding) {
  if (encoding && !lazyBuffer().isEncoding(encoding)) {
    throw new ERR_INVALID_ARG_VALUE('encoding', encoding, 'is invalid encoding');
  }
}

/**
 * The options argument of most operations: undefined, null or a function
 * give the defaults, a string names the encoding, an object overrides.
 */
function getOptions(options, defaultOptions = kEmptyObject) {
  if (options == null || typeof options === 'function') {
    return defaultOptions;
  }
  if (typeof options === 'string') {
    options = { __proto__: null, ...defaultOptions, encoding: options };
  } else if (typeof options === 'object') {
    options = { __proto__: null, ...defaultOptions, ...options };
  } else {
    throw new ERR_INVALID_ARG_TYPE('options', ['string', 'Object'], options);
  }
  if (options.encoding !== 'buffer') assertEncoding(options.encoding);
  if (options.signal !== undefined) validateAbortSignal(options.signal, 'options.signal');
  return options;
}

function copyObject(source) {
  const target = {};
  for (const key in source) target[key] = source[key];
  return target;
}

/** A callback argument: must be a function. */
function makeCallback(cb) {
  validateFunction(cb, 'cb');
  return (...args) => ReflectApply(cb, undefined, args);
}

// Seconds since the epoch from a number, numeric string or Date.
function toUnixTimestamp(time, name = 'time') {
  // eslint-disable-next-line eqeqeq
  if (typeof time === 'string' && +time == time) return +time;
  if (NumberIsFinite(time)) {
    if (time < 0) return DateNow() / 1000;
    return time;
  }
  if (isDate(time)) return DatePrototypeGetTime(time) / 1000;
  throw new ERR_INVALID_ARG_TYPE(name, ['Date', 'Time in seconds'], time);
}

const validateOffsetLengthRead = hideStackFrames((offset, length, bufferLength) => {
  if (offset < 0) throw new ERR_OUT_OF_RANGE('offset', '>= 0', offset);
  if (length < 0) throw new ERR_OUT_OF_RANGE('length', '>= 0', length);
  if (offset + length > bufferLength) {
    throw new ERR_OUT_OF_RANGE('length', `<= ${bufferLength - offset}`, length);
  }
});

const validateOffsetLengthWrite = hideStackFrames((offset, length, byteLength) => {
  if (offset > byteLength) throw new ERR_OUT_OF_RANGE('offset', `<= ${byteLength}`, offset);
  if (length > byteLength - offset) {
    throw new ERR_OUT_OF_RANGE('length', `<= ${byteLength - offset}`, length);
  }
  if (length < 0) throw new ERR_OUT_OF_RANGE('length', '>= 0', length);
  return validateInt32(length, 'length', 0);
});

// A file position: -1 or more as a safe integer, or a 64-bit BigInt that
// leaves room for `length` bytes.
const validatePosition = hideStackFrames((position, name, length) => {
  if (typeof position === 'number') {
    validateInteger(position, name, -1);
  } else if (typeof position === 'bigint') {
    const maxPosition = 2n ** 63n - 1n - BigInt(length);
    if (!(position >= -1n && position <= maxPosition)) {
      throw new ERR_OUT_OF_RANGE(name, `>= -1 && <= ${maxPosition}`, position);
    }
  } else {
    throw new ERR_INVALID_ARG_TYPE(name, ['integer', 'bigint'], position);
  }
});

const validateBufferArray = hideStackFrames((buffers, propName = 'buffers') => {
  if (!ArrayIsArray(buffers)) throw new ERR_INVALID_ARG_TYPE(propName, 'ArrayBufferView[]', buffers);
  for (let i = 0; i < buffers.length; i++) {
    if (!isArrayBufferView(buffers[i])) {
      throw new ERR_INVALID_ARG_TYPE(propName, 'ArrayBufferView[]', buffers);
    }
  }
  return buffers;
});

// Data for writeFile and friends: a string or a view over bytes.
const validateStringAfterArrayBufferView = hideStackFrames((data, name) => {
  if (typeof data !== 'string' && !isArrayBufferView(data)) {
    throw new ERR_INVALID_ARG_TYPE(name, ['string', 'Buffer', 'TypedArray', 'DataView'], data);
  }
});

// The mode argument of access and copyFile: null/undefined give the default.
function getValidMode(mode, type) {
  let min = 0;
  let max;
  let def;
  if (type === 'copyFile') {
    max = COPYFILE_EXCL | COPYFILE_FICLONE | COPYFILE_FICLONE_FORCE;
    def = 0;
  } else {
    max = F_OK | R_OK | W_OK | X_OK;
    def = F_OK;
  }
  if (mode == null) return def;
  return validateInteger(mode, 'mode', min, max);
}

// The type only matters where links to directories differ from links to
// files; here it is checked when it is a string and otherwise ignored, since
// callers pass it through from argument lists (a number, an object).
function stringToSymlinkType(type) {
  let flags = 0;
  if (typeof type === 'string') {
    switch (type) {
      case 'dir': flags |= UV_FS_SYMLINK_DIR; break;
      case 'junction': flags |= UV_FS_SYMLINK_JUNCTION; break;
      case 'file': break;
      default: throw new ERR_FS_INVALID_SYMLINK_TYPE(type);
    }
  }
  return flags;
}

// Only Windows rewrites link targets; on this platform they are kept as given.
function preprocessSymlinkDestination(path) {
  return path;
}

// ---------------------------------------------------------------------------
// Dirent

/** One directory entry: its name, the directory it is in and its type. */
class Dirent {
  constructor(name, type, path) {
    this.name = name;
    this.parentPath = path;
    this[kType] = type;
  }

  isDirectory() { return this[kType] === UV_DIRENT_DIR; }
  isFile() { return this[kType] === UV_DIRENT_FILE; }
  isBlockDevice() { return this[kType] === UV_DIRENT_BLOCK; }
  isCharacterDevice() { return this[kType] === UV_DIRENT_CHAR; }
  isSymbolicLink() { return this[kType] === UV_DIRENT_LINK; }
  isFIFO() { return this[kType] === UV_DIRENT_FIFO; }
  isSocket() { return this[kType] === UV_DIRENT_SOCKET; }
}

// A Dirent for an entry whose type the file system did not report, typed
// from an lstat of the entry.
class DirentFromStats extends Dirent {
  constructor(name, stats, path) {
    super(name, null, path);
    this[kStats] = stats;
  }
}

for (const name of ['isDirectory', 'isFile', 'isBlockDevice', 'isCharacterDevice',
                    'isSymbolicLink', 'isFIFO', 'isSocket']) {
  ObjectDefineProperty(DirentFromStats.prototype, name, {
    __proto__: null,
    value: function() { return this[kStats][name](); },
    writable: true,
    configurable: true,
    enumerable: false,
  });
}

function join(dir, name) {
  if (typeof dir === 'string') return `${dir}/${name}`;
  const Buffer = lazyBuffer();
  return Buffer.concat([dir, Buffer.from('/'), typeof name === 'string' ? Buffer.from(name) : name]);
}

// Turns the binding's [names, types] pair into Dirents. Entries of unknown
// type are typed by lstat: synchronously when no callback is given.
function getDirents(path, { 0: names, 1: types }, callback) {
  const { lstat, lstatSync } = require('fs');
  if (typeof callback === 'function') {
    const len = names.length;
    let toFinish = 0;
    callback = once(callback);
    for (let i = 0; i < len; i++) {
      const type = types[i];
      if (type === UV_DIRENT_UNKNOWN) {
        const name = names[i];
        const idx = i;
        toFinish++;
        lstat(join(path, name), (err, stats) => {
          if (err) {
            callback(err);
            return;
          }
          names[idx] = new DirentFromStats(name, stats, path);
          if (--toFinish === 0) callback(null, names);
        });
      } else {
        names[i] = new Dirent(names[i], types[i], path);
      }
    }
    if (toFinish === 0) callback(null, names);
    return undefined;
  }
  const len = names.length;
  for (let i = 0; i < len; i++) names[i] = getDirent(path, names[i], types[i]);
  return names;
}

function getDirent(path, name, type, callback) {
  if (typeof callback === 'function') {
    if (type === UV_DIRENT_UNKNOWN) {
      require('fs').lstat(join(path, name), (err, stats) => {
        if (err) {
          callback(err);
          return;
        }
        callback(null, new DirentFromStats(name, stats, path));
      });
    } else {
      callback(null, new Dirent(name, type, path));
    }
    return undefined;
  }
  if (type === UV_DIRENT_UNKNOWN) {
    const stats = require('fs').lstatSync(join(path, name));
    return new DirentFromStats(name, stats, path);
  }
  return new Dirent(name, type, path);
}

// ---------------------------------------------------------------------------
// Stats

const kNsPerMsBigInt = 10n ** 6n;
const kNsPerSecBigInt = 10n ** 9n;
const kMsPerSec = 1000;
const kNsPerMs = 10 ** 6;

function msFromTimeSpec(sec, nsec) {
  return sec * kMsPerSec + nsec / kNsPerMs;
}

function nsFromTimeSpecBigInt(sec, nsec) {
  return sec * kNsPerSecBigInt + nsec;
}

function dateFromMs(ms) {
  // Truncated to whole milliseconds, as a Date holds them.
  return new Date(MathRound(ms));
}

function StatsBase(dev, mode, nlink, uid, gid, rdev, blksize, ino, size, blocks) {
  this.dev = dev;
  this.mode = mode;
  this.nlink = nlink;
  this.uid = uid;
  this.gid = gid;
  this.rdev = rdev;
  this.blksize = blksize;
  this.ino = ino;
  this.size = size;
  this.blocks = blocks;
}

StatsBase.prototype.isDirectory = function() { return this._checkModeProperty(S_IFDIR); };
StatsBase.prototype.isFile = function() { return this._checkModeProperty(S_IFREG); };
StatsBase.prototype.isBlockDevice = function() { return this._checkModeProperty(S_IFBLK); };
StatsBase.prototype.isCharacterDevice = function() { return this._checkModeProperty(S_IFCHR); };
StatsBase.prototype.isSymbolicLink = function() { return this._checkModeProperty(S_IFLNK); };
StatsBase.prototype.isFIFO = function() { return this._checkModeProperty(S_IFIFO); };
StatsBase.prototype.isSocket = function() { return this._checkModeProperty(S_IFSOCK); };

// The four Date properties are made on first read and can be overwritten.
function defineLazyDates(proto) {
  for (const name of ['atime', 'mtime', 'ctime', 'birthtime']) {
    const msName = `${name}Ms`;
    const cache = Symbol(name);
    ObjectDefineProperty(proto, name, {
      __proto__: null,
      enumerable: true,
      configurable: true,
      get() {
        if (this[cache] === undefined) this[cache] = dateFromMs(Number(this[msName]));
        return this[cache];
      },
      set(value) {
        ObjectDefineProperty(this, name, {
          __proto__: null, value, writable: true, enumerable: true, configurable: true,
        });
      },
    });
  }
}

function Stats(dev, mode, nlink, uid, gid, rdev, blksize, ino, size, blocks,
               atimeMs, mtimeMs, ctimeMs, birthtimeMs) {
  ReflectApply(StatsBase, this, [dev, mode, nlink, uid, gid, rdev, blksize, ino, size, blocks]);
  this.atimeMs = atimeMs;
  this.mtimeMs = mtimeMs;
  this.ctimeMs = ctimeMs;
  this.birthtimeMs = birthtimeMs;
}
ObjectSetPrototypeOf(Stats.prototype, StatsBase.prototype);
ObjectSetPrototypeOf(Stats, StatsBase);
defineLazyDates(Stats.prototype);

Stats.prototype._checkModeProperty = function(property) {
  if (isWindows && (property === S_IFIFO || property === S_IFBLK || property === S_IFSOCK)) {
    return false;
  }
  return (this.mode & S_IFMT) === property;
};

function BigIntStats(dev, mode, nlink, uid, gid, rdev, blksize, ino, size, blocks,
                     atimeNs, mtimeNs, ctimeNs, birthtimeNs) {
  ReflectApply(StatsBase, this, [dev, mode, nlink, uid, gid, rdev, blksize, ino, size, blocks]);
  this.atimeMs = atimeNs / kNsPerMsBigInt;
  this.mtimeMs = mtimeNs / kNsPerMsBigInt;
  this.ctimeMs = ctimeNs / kNsPerMsBigInt;
  this.birthtimeMs = birthtimeNs / kNsPerMsBigInt;
  this.atimeNs = atimeNs;
  this.mtimeNs = mtimeNs;
  this.ctimeNs = ctimeNs;
  this.birthtimeNs = birthtimeNs;
}
ObjectSetPrototypeOf(BigIntStats.prototype, StatsBase.prototype);
ObjectSetPrototypeOf(BigIntStats, StatsBase);
defineLazyDates(BigIntStats.prototype);

BigIntStats.prototype._checkModeProperty = function(property) {
  return (this.mode & BigInt(S_IFMT)) === BigInt(property);
};

// Builds a Stats (or BigIntStats) from one 18-field record of the binding's
// array; `offset` selects the second record of the shared array.
function getStatsFromBinding(stats, offset = 0) {
  if (isBigInt64Array(stats)) {
    return new BigIntStats(
      stats[0 + offset], stats[1 + offset], stats[2 + offset],
      stats[3 + offset], stats[4 + offset], stats[5 + offset],
      stats[6 + offset], stats[7 + offset], stats[8 + offset],
      stats[9 + offset],
      nsFromTimeSpecBigInt(stats[10 + offset], stats[11 + offset]),
      nsFromTimeSpecBigInt(stats[12 + offset], stats[13 + offset]),
      nsFromTimeSpecBigInt(stats[14 + offset], stats[15 + offset]),
      nsFromTimeSpecBigInt(stats[16 + offset], stats[17 + offset]));
  }
  return new Stats(
    stats[0 + offset], stats[1 + offset], stats[2 + offset],
    stats[3 + offset], stats[4 + offset], stats[5 + offset],
    stats[6 + offset], stats[7 + offset], stats[8 + offset],
    stats[9 + offset],
    msFromTimeSpec(stats[10 + offset], stats[11 + offset]),
    msFromTimeSpec(stats[12 + offset], stats[13 + offset]),
    msFromTimeSpec(stats[14 + offset], stats[15 + offset]),
    msFromTimeSpec(stats[16 + offset], stats[17 + offset]));
}

/** File-system statistics from statfs. */
class StatFs {
  constructor(type, bsize, blocks, bfree, bavail, files, ffree) {
    this.type = type;
    this.bsize = bsize;
    this.blocks = blocks;
    this.bfree = bfree;
    this.bavail = bavail;
    this.files = files;
    this.ffree = ffree;
  }
}

// The statfs record is type, bsize, frsize, blocks, bfree, bavail, files,
// ffree; the public object leaves frsize out.
function getStatFsFromBinding(stats) {
  return new StatFs(stats[0], stats[1], stats[3], stats[4], stats[5], stats[6], stats[7]);
}

// Whether a raw stat record (the binding's array) is of the given file type.
function isFileType(stats, fileType) {
  let mode = stats[1];
  if (typeof mode === 'bigint') mode = Number(mode);
  return (mode & S_IFMT) === fileType;
}

// ---------------------------------------------------------------------------
// rm, rmdir and cp options

const defaultRmOptions = {
  __proto__: null,
  recursive: false,
  force: false,
  retryDelay: 100,
  maxRetries: 0,
};

const defaultRmdirOptions = {
  __proto__: null,
  retryDelay: 100,
  maxRetries: 0,
  recursive: false,
};

const validateRmdirOptions = hideStackFrames((options, defaults = defaultRmdirOptions) => {
  if (options === undefined) return defaults;
  validateObject(options, 'options');
  options = { __proto__: null, ...defaults, ...options };
  validateBoolean(options.recursive, 'options.recursive');
  options.retryDelay = validateInt32(options.retryDelay, 'options.retryDelay', 0);
  options.maxRetries = validateUint32(options.maxRetries, 'options.maxRetries');
  return options;
});

function rmOptionsFromUser(options) {
  options = validateRmdirOptions(options, defaultRmOptions);
  validateBoolean(options.force, 'options.force');
  return options;
}

function eisdirError(path, syscall) {
  const err = new ERR_FS_EISDIR(`Path is a directory: ${syscall} returned EISDIR (is a directory) ${path}`);
  err.errno = fsConstants.EISDIR ?? 21;
  err.syscall = syscall;
  err.path = path;
  return err;
}

// Checks the options of rm and that the path may be removed with them; calls
// back with the options or the error. A missing path is fine with `force`.
const validateRmOptions = hideStackFrames((path, options, expectDir, cb) => {
  options = rmOptionsFromUser(options);
  require('fs').lstat(path, (err, stats) => {
    if (err) {
      if (options.force && err.code === 'ENOENT') {
        cb(null, options);
        return;
      }
      cb(err, options);
      return;
    }
    if (expectDir && !stats.isDirectory()) {
      cb(false);
      return;
    }
    if (stats.isDirectory() && !options.recursive) {
      cb(eisdirError(path, 'rm'));
      return;
    }
    cb(null, options);
  });
});

const validateRmOptionsSync = hideStackFrames((path, options, expectDir) => {
  options = rmOptionsFromUser(options);
  if (!options.force || expectDir || !options.recursive) {
    const isDirectory = require('fs')
      .lstatSync(path, { throwIfNoEntry: !options.force })?.isDirectory();
    if (expectDir && !isDirectory) return false;
    if (isDirectory && !options.recursive) throw eisdirError(path, 'rm');
  }
  return options;
});

const defaultCpOptions = {
  __proto__: null,
  dereference: false,
  errorOnExist: false,
  filter: undefined,
  force: true,
  preserveTimestamps: false,
  recursive: false,
  verbatimSymlinks: false,
  mode: 0,
};

const validateCpOptions = hideStackFrames((options) => {
  if (options === undefined) return { __proto__: null, ...defaultCpOptions };
  validateObject(options, 'options');
  options = { __proto__: null, ...defaultCpOptions, ...options };
  validateBoolean(options.dereference, 'options.dereference');
  validateBoolean(options.errorOnExist, 'options.errorOnExist');
  validateBoolean(options.force, 'options.force');
  validateBoolean(options.preserveTimestamps, 'options.preserveTimestamps');
  validateBoolean(options.recursive, 'options.recursive');
  validateBoolean(options.verbatimSymlinks, 'options.verbatimSymlinks');
  options.mode = getValidMode(options.mode, 'copyFile');
  if (options.dereference === true && options.verbatimSymlinks === true) {
    throw new ERR_INCOMPATIBLE_OPTION_PAIR('dereference', 'verbatimSymlinks');
  }
  if (options.filter !== undefined) validateFunction(options.filter, 'options.filter');
  return options;
});

// The contents of a file that a user named for the runtime itself to read
// (a package map, a source map, a test runner's input...), as
// fs.readFileSync(path, options) gives them. Only a regular file is read:
// a device such as /dev/zero would never end, and a FIFO would wait for a
// writer (the open does not, being non-blocking). Anything else fails with
// EISDIR or EFTYPE ("not a regular file") before a byte is read.
function readRegularFileSync(path, options) {
  const fs = require('fs');
  const fd = fs.openSync(path, fsConstants.O_RDONLY | fsConstants.O_NONBLOCK);
  try {
    const stats = fs.fstatSync(fd);
    if (!stats.isFile()) {
      const { UV_EFTYPE, UV_EISDIR } = internalBinding('uv');
      const isDirectory = stats.isDirectory();
      throw UVException({
        errno: isDirectory ? UV_EISDIR : UV_EFTYPE,
        syscall: 'open',
        path,
        message: isDirectory ? undefined : 'not a regular file',
      });
    }
    return fs.readFileSync(fd, options);
  } finally {
    fs.closeSync(fd);
  }
}


// The contents of a file that a user names as input to the runtime (a
// program, a syntax check's input, a package map, a REPL's .load), as
// fs.readFileSync(path, options) gives them: a regular file, or a pipe or
// FIFO (a shell's process substitution, /dev/stdin fed by a pipe) read to
// its end as any reader reads it, waiting for its writer, up to `maxBytes`
// (ERR_FS_PIPE_TOO_LARGE past it; by default the longest string, since a
// longer text could not be one). Anything else fails as in
// readRegularFileSync.
function readInputFileSync(path, options, maxBytes) {
  const fs = require('fs');
  if (fs.statSync(path, { throwIfNoEntry: false })?.isFIFO() !== true) {
    return readRegularFileSync(path, options);
  }
  maxBytes ??= require('buffer').constants.MAX_STRING_LENGTH;
  const Buffer = lazyBuffer();
  // A blocking open: a FIFO's reader waits for its writer.
  const fd = fs.openSync(path, fsConstants.O_RDONLY);
  try {
    if (!fs.fstatSync(fd).isFIFO()) {
      const { UV_EFTYPE } = internalBinding('uv');
      throw UVException({ errno: UV_EFTYPE, syscall: 'open', path,
                          message: 'not a regular file' });
    }
    const chunks = [];
    let total = 0;
    for (;;) {
      const chunk = Buffer.allocUnsafe(64 * 1024);
      const n = fs.readSync(fd, chunk, 0, chunk.length, null);
      if (n === 0) break;
      total += n;
      if (total > maxBytes) {
        throw new ERR_FS_PIPE_TOO_LARGE(path, maxBytes);
      }
      ArrayPrototypePush(chunks, TypedArrayPrototypeSubarray(chunk, 0, n));
    }
    const contents = Buffer.concat(chunks, total);
    const encoding = typeof options === 'string' ? options : options?.encoding;
    return encoding ? contents.toString(encoding) : contents;
  } finally {
    fs.closeSync(fd);
  }
}

// A system error from a context object that the binding filled in
// ({ errno, syscall }) instead of throwing.
function uvExceptionFromContext(ctx) {
  return UVException(ctx);
}

// Chunks of an array of buffers no larger than the system will take at once.
function splitBuffers(buffers) {
  const result = [];
  let chunk = [];
  let size = 0;
  for (let i = 0; i < buffers.length; i++) {
    const len = buffers[i].byteLength;
    if (size + len > kIoMaxLength && chunk.length > 0) {
      ArrayPrototypePush(result, chunk);
      chunk = [];
      size = 0;
    }
    ArrayPrototypePush(chunk, buffers[i]);
    size += MathMin(len, kIoMaxLength);
  }
  if (chunk.length > 0) ArrayPrototypePush(result, chunk);
  return result;
}

module.exports = {
  readInputFileSync,
  readRegularFileSync,
  BigIntStats,
  Dirent,
  DirentFromStats,
  StatFs,
  Stats,
  assertEncoding,
  constants: fsConstants,
  copyObject,
  getDirent,
  getDirents,
  getOptions,
  getStatFsFromBinding,
  getStatsFromBinding,
  getValidMode,
  getValidatedFd,
  getValidatedPath,
  isFd,
  isFileType,
  isURL,
  kIoMaxLength,
  kMaxUserId,
  kReadFileBufferLength,
  kReadFileUnknownBufferLength,
  kType,
  kWriteFileMaxChunkSize,
  makeCallback,
  nullCheck,
  parseModeBits,
  preprocessSymlinkDestination,
  realpathCacheKey: Symbol('realpathCacheKey'),
  splitBuffers,
  stringToFlags,
  stringToSymlinkType,
  toPathIfFileURL,
  toUnixTimestamp,
  uvExceptionFromContext,
  validateBufferArray,
  validateCpOptions,
  validateOffsetLengthRead,
  validateOffsetLengthWrite,
  validatePath,
  validatePosition,
  validateRmOptions,
  validateRmOptionsSync,
  validateRmdirOptions,
  validateStringAfterArrayBufferView,
};
