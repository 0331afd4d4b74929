'use strict';

// The zlib module: deflate, gzip, raw deflate, Brotli and Zstandard
// compression and decompression as Transform streams, callback functions
// and synchronous functions, over the native "zlib" binding.

const {
  ArrayPrototypePush,
  Boolean,
  Error,
  NumberIsFinite,
  NumberIsInteger,
  NumberIsNaN,
  ObjectDefineProperties,
  ObjectDefineProperty,
  ObjectEntries,
  ObjectFreeze,
  MathMax,
  MathMin,
  ObjectKeys,
  StringPrototypeStartsWith,
  Symbol,
  SymbolFor,
  TypedArrayPrototypeSet,
  TypedArrayPrototypeSubarray,
  TypedArrayPrototypeFill,
  Uint32Array,
} = primordials;

const { markTransferMode } = require('internal/worker/js_transferable');

const { Buffer, kMaxLength } = require('buffer');
const { Transform, finished } = require('stream');
const {
  codes: {
    ERR_BROTLI_INVALID_PARAM,
    ERR_BUFFER_TOO_LARGE,
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_STATE,
    ERR_OUT_OF_RANGE,
    ERR_TRAILING_JUNK_AFTER_STREAM_END,
    ERR_ZSTD_INVALID_PARAM,
  },
} = require('internal/errors');
const { isAnyArrayBuffer, isArrayBufferView } = require('internal/util/types');
const {
  validateFunction,
  validateObject,
  validateOptionsBag,
  validateUint32,
} = require('internal/validators');

const binding = internalBinding('zlib');
const constants = internalBinding('constants').zlib;
const {
  Z_NO_FLUSH, Z_BLOCK, Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_FINISH,
  Z_MIN_CHUNK, Z_MIN_WINDOWBITS, Z_MAX_WINDOWBITS, Z_MIN_LEVEL, Z_MAX_LEVEL,
  Z_MIN_MEMLEVEL, Z_MAX_MEMLEVEL, Z_DEFAULT_CHUNK, Z_DEFAULT_COMPRESSION,
  Z_DEFAULT_STRATEGY, Z_DEFAULT_WINDOWBITS, Z_DEFAULT_MEMLEVEL, Z_FIXED,
  DEFLATE, DEFLATERAW, INFLATE, INFLATERAW, GZIP, GUNZIP, UNZIP,
  BROTLI_DECODE, BROTLI_ENCODE, ZSTD_COMPRESS, ZSTD_DECOMPRESS,
  BROTLI_OPERATION_PROCESS, BROTLI_OPERATION_FLUSH, BROTLI_OPERATION_FINISH,
  BROTLI_OPERATION_EMIT_METADATA,
  ZSTD_e_continue, ZSTD_e_flush, ZSTD_e_end,
} = constants;

const kFlushFlag = Symbol('kFlushFlag');
// Set by the web decompression streams: data after the end of the
// compressed stream is an error there, not ignored.
const kRejectGarbage = SymbolFor('vorn.zlib.rejectGarbageAfterEnd');
const kResume = Symbol('kResume');
const kOwner = Symbol('kOwner');
const kWriteState = Symbol('kWriteState');
const kNotGiven = 0xffffffff;

// Status codes both ways: codes.Z_OK === 0 and codes['0'] === 'Z_OK'.
const codes = {
  Z_OK: constants.Z_OK,
  Z_STREAM_END: constants.Z_STREAM_END,
  Z_NEED_DICT: constants.Z_NEED_DICT,
  Z_ERRNO: constants.Z_ERRNO,
  Z_STREAM_ERROR: constants.Z_STREAM_ERROR,
  Z_DATA_ERROR: constants.Z_DATA_ERROR,
  Z_MEM_ERROR: constants.Z_MEM_ERROR,
  Z_BUF_ERROR: constants.Z_BUF_ERROR,
  Z_VERSION_ERROR: constants.Z_VERSION_ERROR,
};
for (const { 0: name, 1: value } of ObjectEntries(codes)) codes[value] = name;
ObjectFreeze(codes);

// Parameter numbers a Brotli or Zstandard params option may name.
function parameterNumbers(prefixes) {
  const numbers = { __proto__: null };
  let max = 0;
  for (const name of ObjectKeys(constants)) {
    for (const prefix of prefixes) {
      if (StringPrototypeStartsWith(name, prefix)) {
        numbers[constants[name]] = true;
        if (constants[name] > max) max = constants[name];
      }
    }
  }
  return { numbers, max };
}
const brotliParams = parameterNumbers(['BROTLI_PARAM_', 'BROTLI_DECODER_PARAM_']);
const zstdCompressParams = parameterNumbers(['ZSTD_c_']);
const zstdDecompressParams = parameterNumbers(['ZSTD_d_']);

// A number option: undefined (or NaN) gives the default, anything else must
// be a finite number in range.
function checkRangesOrGetDefault(value, name, lower, upper, def) {
  if (value === undefined || (typeof value === 'number' && NumberIsNaN(value))) {
    return def;
  }
  if (typeof value !== 'number') throw new ERR_INVALID_ARG_TYPE(name, 'number', value);
  if (!NumberIsFinite(value)) throw new ERR_OUT_OF_RANGE(name, 'a finite number', value);
  if (value < lower || value > upper) {
    throw new ERR_OUT_OF_RANGE(name, `>= ${lower} and <= ${upper}`, value);
  }
  return value;
}

function checkDictionary(dictionary) {
  if (dictionary === undefined || isArrayBufferView(dictionary)) return dictionary;
  if (isAnyArrayBuffer(dictionary)) return Buffer.from(dictionary);
  throw new ERR_INVALID_ARG_TYPE(
    'options.dictionary', ['Buffer', 'TypedArray', 'DataView', 'ArrayBuffer'], dictionary);
}

function toInputBuffer(buffer) {
  if (typeof buffer === 'string') return Buffer.from(buffer);
  if (isArrayBufferView(buffer)) return buffer;
  if (isAnyArrayBuffer(buffer)) return Buffer.from(buffer);
  throw new ERR_INVALID_ARG_TYPE(
    'buffer', ['string', 'Buffer', 'TypedArray', 'DataView', 'ArrayBuffer'], buffer);
}

function onHandleError(message, errno, code) {
  const self = this[kOwner];
  const error = new Error(message);
  error.errno = errno;
  error.code = code;
  self._error = error;
  if (self._onWholeError) {
    self._onWholeError(error);
  } else {
    self.destroy(error);
  }
}

// The write callback of every handle: `this` is the handle; the native side
// passes what the write left of its output and input space.
function processCallback(availOutAfter, availInAfter) {
  const self = this[kOwner];
  if (self._onWholeStep) {
    self._onWholeStep();
    return;
  }
  if (self.destroyed || !self._handle) {
    this.buffer = null;
    return;
  }
  const consumed = this.availInBefore - availInAfter;
  self.bytesWritten += consumed;

  const have = this.availOutBefore - availOutAfter;
  let wantsMore = true;
  if (have > 0) {
    self._outputLength += have;
    if (self._outputLength > self._maxOutputLength) {
      this.buffer = null;
      self.destroy(new ERR_BUFFER_TOO_LARGE(self._maxOutputLength));
      return;
    }
    const out = self._outBuffer.subarray(self._outOffset, self._outOffset + have);
    self._outOffset += have;
    wantsMore = self.push(out);
  }
  if (availOutAfter === 0 || self._outOffset >= self._chunkSize) {
    self._outBuffer = Buffer.allocUnsafe(self._chunkSize);
    self._outOffset = 0;
  }

  if (availOutAfter === 0) {
    // The output filled up: the library has more for this chunk.
    this.inOff += consumed;
    this.availInBefore = availInAfter;
    this.availOutBefore = self._chunkSize - self._outOffset;
    const next = () => {
      if (!self._handle) return;
      self._handle.write(this.flushFlag, this.buffer, this.inOff, this.availInBefore,
                         self._outBuffer, self._outOffset, this.availOutBefore);
    };
    if (wantsMore) next();
    else self[kResume] = next;
    return;
  }
  // Done with this chunk. Input left with output space to spare is data
  // after the end of the compressed stream: dropped, or refused.
  if (availInAfter > 0 && self._rejectGarbage) {
    this.buffer = null;
    self.destroy(new ERR_TRAILING_JUNK_AFTER_STREAM_END());
    return;
  }
  const cb = this.cb;
  this.buffer = null;
  this.cb = null;
  cb();
}

function processChunk(self, chunk, flushFlag, cb) {
  const handle = self._handle;
  if (!handle) {
    process.nextTick(cb);
    return;
  }
  handle.buffer = chunk;
  handle.cb = cb;
  handle.flushFlag = flushFlag;
  handle.inOff = 0;
  handle.availInBefore = chunk.byteLength;
  handle.availOutBefore = self._chunkSize - self._outOffset;
  handle.write(flushFlag, chunk, 0, handle.availInBefore,
               self._outBuffer, self._outOffset, handle.availOutBefore);
}

// One chunk through the handle at once: the output of every step, joined.
// The stream stays open for the next chunk. A library error is thrown.
function processChunkSync(self, chunk, flushFlag) {
  const handle = self._handle;
  if (!handle) throw new ERR_INVALID_STATE('zlib binding closed');
  const buffers = [];
  let nread = 0;
  let inOff = 0;
  let availIn = chunk.byteLength;
  const savedOnError = self._onWholeError;
  // The error handler records the error; it is thrown below.
  self._onWholeError = () => {};
  try {
    for (;;) {
      const availOutBefore = self._chunkSize - self._outOffset;
      handle.writeSync(flushFlag, chunk, inOff, availIn,
                       self._outBuffer, self._outOffset, availOutBefore);
      if (self._error) throw self._error;
      // Read from the stream's own array, not from _writeState, which
      // user code can replace; a detached one holds nothing to read.
      const state = self[kWriteState];
      if (state.length < 2) throw new ERR_INVALID_STATE('the zlib write state was detached');
      const availOutAfter = state[0];
      const availInAfter = state[1];
      const consumed = availIn - availInAfter;
      self.bytesWritten += consumed;
      inOff += consumed;
      availIn = availInAfter;
      const have = availOutBefore - availOutAfter;
      if (have > 0) {
        nread += have;
        if (nread > self._maxOutputLength) throw new ERR_BUFFER_TOO_LARGE(self._maxOutputLength);
        ArrayPrototypePush(buffers,
                           self._outBuffer.subarray(self._outOffset, self._outOffset + have));
        self._outOffset += have;
      }
      if (availOutAfter === 0 || self._outOffset >= self._chunkSize) {
        self._outBuffer = Buffer.allocUnsafe(self._chunkSize);
        self._outOffset = 0;
      }
      // Output space to spare: the library has nothing more for this chunk.
      if (availOutAfter !== 0) break;
    }
  } finally {
    self._onWholeError = savedOnError;
  }
  // Looked up at the call, as callers may replace it to keep the pieces.
  return Buffer.concat(buffers, nread);
}

const kEmpty = Buffer.alloc(0);

class ZlibBase extends Transform {
  constructor(opts, mode, handle, writeState, flags) {
    validateOptionsBag(opts, 'options');
    let chunkSize = Z_DEFAULT_CHUNK;
    let maxOutputLength = kMaxLength;
    let flush = flags.process;
    let finishFlush = flags.finish;
    if (opts) {
      chunkSize = checkRangesOrGetDefault(opts.chunkSize, 'options.chunkSize',
                                          Z_MIN_CHUNK, Infinity, Z_DEFAULT_CHUNK);
      flush = checkRangesOrGetDefault(opts.flush, 'options.flush',
                                      flags.min, flags.max, flush);
      finishFlush = checkRangesOrGetDefault(opts.finishFlush, 'options.finishFlush',
                                            flags.min, flags.max, finishFlush);
      maxOutputLength = checkRangesOrGetDefault(opts.maxOutputLength, 'options.maxOutputLength',
                                                1, kMaxLength, kMaxLength);
      if (opts.encoding || opts.objectMode || opts.writableObjectMode) {
        opts = { ...opts, encoding: null, objectMode: false, writableObjectMode: false };
      }
    }
    super({ autoDestroy: true, ...opts });
    // Its state is native: a copy would be an empty shell.
    markTransferMode(this, false, false);
    this._handle = handle;
    handle[kOwner] = this;
    handle.onerror = onHandleError;
    this._writeState = writeState;
    this[kWriteState] = writeState;
    this._error = null;
    this._onWholeError = null;
    this._onWholeStep = null;
    this._compressing = mode === DEFLATE || mode === DEFLATERAW || mode === GZIP ||
                        mode === BROTLI_ENCODE || mode === ZSTD_COMPRESS;
    this._outBuffer = Buffer.allocUnsafe(chunkSize);
    this._outOffset = 0;
    this._outputLength = 0;
    this._chunkSize = chunkSize;
    this._defaultFlushFlag = flush;
    this._finishFlushFlag = finishFlush;
    this._defaultFullFlushFlag = flags.full;
    this._info = Boolean(opts && opts.info);
    this._rejectGarbage = Boolean(opts && opts[kRejectGarbage]);
    this._maxOutputLength = maxOutputLength;
    this.bytesWritten = 0;
    this[kResume] = null;
  }

  get _closed() {
    return !this._handle;
  }

  flush(kind, callback) {
    if (typeof kind === 'function' || (kind === undefined && !callback)) {
      callback = kind;
      kind = this._defaultFullFlushFlag;
    }
    if (this.writableFinished) {
      if (callback) process.nextTick(callback);
    } else if (this.writableEnded) {
      if (callback) this.once('end', callback);
    } else {
      const marker = Buffer.alloc(0);
      marker[kFlushFlag] = kind;
      this.write(marker, callback);
    }
  }

  reset() {
    if (this._handle) this._handle.reset();
  }

  close(callback) {
    if (callback) finished(this, callback);
    this.destroy();
  }

  _closeHandle() {
    if (!this._handle) return;
    this._handle.close();
    this._handle = null;
  }

  _destroy(err, callback) {
    this._closeHandle();
    callback(err);
  }

  _read(size) {
    const resume = this[kResume];
    if (resume) {
      this[kResume] = null;
      resume();
      return;
    }
    super._read(size);
  }

  _transform(chunk, encoding, cb) {
    const flag = chunk[kFlushFlag];
    processChunk(this, chunk, flag !== undefined ? flag : this._defaultFlushFlag, cb);
  }

  _flush(cb) {
    processChunk(this, kEmpty, this._finishFlushFlag, cb);
  }

  // Feeds one chunk to the handle: with a callback as a stream write does,
  // without one synchronously, returning the output.
  _processChunk(chunk, flushFlag, cb) {
    if (flushFlag === undefined) flushFlag = this._defaultFlushFlag;
    if (typeof cb === 'function') {
      processChunk(this, chunk, flushFlag, cb);
      return undefined;
    }
    return processChunkSync(this, chunk, flushFlag);
  }
}

const zlibFlags = {
  process: Z_NO_FLUSH, finish: Z_FINISH, full: Z_FULL_FLUSH, min: Z_NO_FLUSH, max: Z_BLOCK,
};
const brotliFlags = {
  process: BROTLI_OPERATION_PROCESS, finish: BROTLI_OPERATION_FINISH,
  full: BROTLI_OPERATION_FLUSH, min: BROTLI_OPERATION_PROCESS,
  max: BROTLI_OPERATION_EMIT_METADATA,
};
const zstdFlags = {
  process: ZSTD_e_continue, finish: ZSTD_e_end, full: ZSTD_e_flush,
  min: ZSTD_e_continue, max: ZSTD_e_end,
};

class Zlib extends ZlibBase {
  constructor(opts, mode) {
    let windowBits = Z_DEFAULT_WINDOWBITS;
    let level = Z_DEFAULT_COMPRESSION;
    let memLevel = Z_DEFAULT_MEMLEVEL;
    let strategy = Z_DEFAULT_STRATEGY;
    let dictionary;
    if (opts) {
      // 0 lets the stream header choose the window.
      if (opts.windowBits === 0 && (mode === INFLATE || mode === GUNZIP || mode === UNZIP)) {
        windowBits = 0;
      } else {
        windowBits = checkRangesOrGetDefault(opts.windowBits, 'options.windowBits',
                                             Z_MIN_WINDOWBITS, Z_MAX_WINDOWBITS,
                                             Z_DEFAULT_WINDOWBITS);
      }
      level = checkRangesOrGetDefault(opts.level, 'options.level',
                                      Z_MIN_LEVEL, Z_MAX_LEVEL, Z_DEFAULT_COMPRESSION);
      memLevel = checkRangesOrGetDefault(opts.memLevel, 'options.memLevel',
                                         Z_MIN_MEMLEVEL, Z_MAX_MEMLEVEL, Z_DEFAULT_MEMLEVEL);
      strategy = checkRangesOrGetDefault(opts.strategy, 'options.strategy',
                                         Z_DEFAULT_STRATEGY, Z_FIXED, Z_DEFAULT_STRATEGY);
      dictionary = checkDictionary(opts.dictionary);
    }
    const handle = new binding.Zlib(mode);
    const writeState = new Uint32Array(2);
    handle.init(windowBits, level, memLevel, strategy, writeState, processCallback,
                dictionary, Boolean(opts && opts[kRejectGarbage]));
    super(opts, mode, handle, writeState, zlibFlags);
    this._level = level;
    this._strategy = strategy;
  }

  params(level, strategy, callback) {
    checkRangesOrGetDefault(level, 'level', Z_MIN_LEVEL, Z_MAX_LEVEL);
    checkRangesOrGetDefault(strategy, 'strategy', Z_DEFAULT_STRATEGY, Z_FIXED);
    if (this._level === level && this._strategy === strategy) {
      if (callback) process.nextTick(callback);
      return;
    }
    // Pending input is compressed with the old settings first.
    this.flush(Z_SYNC_FLUSH, () => {
      if (!this._handle) return;
      this._handle.params(level, strategy);
      if (this._error) return;
      this._level = level;
      this._strategy = strategy;
      if (callback) callback();
    });
  }
}

class Deflate extends Zlib {
  constructor(opts) { super(opts, DEFLATE); }
}
class Inflate extends Zlib {
  constructor(opts) { super(opts, INFLATE); }
}
class Gzip extends Zlib {
  constructor(opts) { super(opts, GZIP); }
}
class Gunzip extends Zlib {
  constructor(opts) { super(opts, GUNZIP); }
}
class DeflateRaw extends Zlib {
  constructor(opts) { super(opts, DEFLATERAW); }
}
class InflateRaw extends Zlib {
  constructor(opts) { super(opts, INFLATERAW); }
}
class Unzip extends Zlib {
  constructor(opts) { super(opts, UNZIP); }
}

// The params option of Brotli and Zstandard: parameter number to value.
function paramsArray(opts, known, InvalidParam) {
  const params = new Uint32Array(known.max + 1);
  TypedArrayPrototypeFill(params, kNotGiven);
  if (opts && opts.params !== undefined) {
    validateObject(opts.params, 'options.params');
    for (const origKey of ObjectKeys(opts.params)) {
      const key = +origKey;
      if (!NumberIsInteger(key) || key < 0 || key > known.max || !known.numbers[key]) {
        throw new InvalidParam(origKey);
      }
      const value = opts.params[origKey];
      if (typeof value !== 'number' && typeof value !== 'boolean') {
        throw new ERR_INVALID_ARG_TYPE('options.params[key]', 'number', value);
      }
      params[key] = value;
    }
  }
  return params;
}

class Brotli extends ZlibBase {
  constructor(opts, mode) {
    const params = paramsArray(opts, brotliParams, ERR_BROTLI_INVALID_PARAM);
    const handle = mode === BROTLI_DECODE ?
      new binding.BrotliDecoder(mode) : new binding.BrotliEncoder(mode);
    const writeState = new Uint32Array(2);
    const dictionary = checkDictionary(opts && opts.dictionary);
    if (dictionary === undefined) {
      handle.init(params, writeState, processCallback);
    } else {
      handle.init(params, writeState, processCallback, dictionary);
    }
    super(opts, mode, handle, writeState, brotliFlags);
  }
}

class BrotliCompress extends Brotli {
  constructor(opts) { super(opts, BROTLI_ENCODE); }
}
class BrotliDecompress extends Brotli {
  constructor(opts) { super(opts, BROTLI_DECODE); }
}

class Zstd extends ZlibBase {
  constructor(opts, mode) {
    const compress = mode === ZSTD_COMPRESS;
    const params = paramsArray(opts, compress ? zstdCompressParams : zstdDecompressParams,
                               ERR_ZSTD_INVALID_PARAM);
    const handle = compress ? new binding.ZstdCompress() : new binding.ZstdDecompress();
    const writeState = new Uint32Array(2);
    const pledgedSrcSize = opts ? opts.pledgedSrcSize : undefined;
    const dictionary = checkDictionary(opts && opts.dictionary);
    handle.init(params, pledgedSrcSize, writeState, processCallback, dictionary);
    super(opts, mode, handle, writeState, zstdFlags);
  }
}

class ZstdCompress extends Zstd {
  constructor(opts) { super(opts, ZSTD_COMPRESS); }
}
class ZstdDecompress extends Zstd {
  constructor(opts) { super(opts, ZSTD_DECOMPRESS); }
}

// Whole-buffer compression through an engine's handle, synchronous or on
// the thread pool. Output goes into one growing buffer instead of a fresh
// buffer per step, and stops at the engine's maxOutputLength.

const kMaxStep = 0xffffffff;
const kMaxFirstGuess = 64 * 1024 * 1024;

function firstCapacity(engine, inputLength) {
  // Compression usually shrinks, decompression grows.
  const guess = engine._compressing ? (inputLength >>> 1) + 1024 : inputLength * 4;
  const capacity = MathMax(engine._chunkSize, MathMin(guess, kMaxFirstGuess));
  return MathMin(capacity, engine._maxOutputLength + 1);
}

function grow(out, used, limit) {
  const capacity = MathMin(MathMax(out.length * 2, 1024), limit + 1);
  const bigger = Buffer.allocUnsafe(capacity);
  TypedArrayPrototypeSet(bigger, TypedArrayPrototypeSubarray(out, 0, used));
  return bigger;
}

function result(out, used) {
  if (used === out.length) return out;
  // A small remainder is not worth a copy; a large one is not worth keeping.
  if (out.length - used <= (out.length >>> 3)) {
    return TypedArrayPrototypeSubarray(out, 0, used);
  }
  return Buffer.from(TypedArrayPrototypeSubarray(out, 0, used));
}

class WholeBuffer {
  constructor(engine, input) {
    this.engine = engine;
    this.input = input;
    this.inOff = 0;
    this.availIn = input.byteLength;
    this.out = Buffer.allocUnsafe(firstCapacity(engine, input.byteLength));
    this.used = 0;
    this.availOutBefore = 0;
    this.flush = engine._finishFlushFlag;
  }

  // Starts the next step with the output space left.
  args() {
    if (this.used === this.out.length) {
      this.out = grow(this.out, this.used, this.engine._maxOutputLength);
    }
    this.availOutBefore = MathMin(this.out.length - this.used, kMaxStep);
    return [this.flush, this.input, this.inOff, this.availIn,
            this.out, this.used, this.availOutBefore];
  }

  // Takes the counts of a finished step; true when the whole input is done.
  settle() {
    const state = this.engine._writeState;
    const availOutAfter = state[0];
    const availInAfter = state[1];
    const consumed = this.availIn - availInAfter;
    this.engine.bytesWritten += consumed;
    this.inOff += consumed;
    this.availIn = availInAfter;
    this.used += this.availOutBefore - availOutAfter;
    if (this.used > this.engine._maxOutputLength) {
      throw new ERR_BUFFER_TOO_LARGE(this.engine._maxOutputLength);
    }
    // Output space left over means the library wants no more steps; input
    // left over then is trailing data after the end of the stream.
    return availOutAfter !== 0;
  }

  result() {
    return result(this.out, this.used);
  }
}

function processWholeSync(engine, input) {
  const whole = new WholeBuffer(engine, input);
  const handle = engine._handle;
  // The error handler records the error; it is thrown below.
  engine._onWholeError = () => {};
  try {
    for (;;) {
      handle.writeSync(...whole.args());
      if (engine._error) throw engine._error;
      if (whole.settle()) break;
    }
  } finally {
    engine._closeHandle();
  }
  return whole.result();
}

function processWholeAsync(engine, input, callback) {
  const whole = new WholeBuffer(engine, input);
  const handle = engine._handle;
  let done = false;
  const finish = (err, value) => {
    if (done) return;
    done = true;
    engine._closeHandle();
    callback(err, value);
  };
  engine._onWholeError = finish;
  engine._onWholeStep = () => {
    let finished;
    try {
      finished = whole.settle();
    } catch (err) {
      finish(err);
      return;
    }
    if (finished) {
      finish(null, whole.result());
    } else {
      handle.write(...whole.args());
    }
  };
  handle.write(...whole.args());
}

function wholeResult(engine, buffer) {
  return engine._info ? { buffer, engine } : buffer;
}

function makeAsync(Engine) {
  return function(buffer, opts, callback) {
    if (typeof opts === 'function') {
      callback = opts;
      opts = {};
    }
    validateFunction(callback, 'callback');
    const input = toInputBuffer(buffer);
    const engine = new Engine(opts);
    processWholeAsync(engine, input, (err, out) => {
      if (err) callback(err);
      else callback(null, wholeResult(engine, out));
    });
  };
}

function makeSync(Engine) {
  return function(buffer, opts) {
    const input = toInputBuffer(buffer);
    const engine = new Engine(opts);
    return wholeResult(engine, processWholeSync(engine, input));
  };
}

function crc32(data, value = 0) {
  if (typeof data !== 'string' && !isArrayBufferView(data)) {
    throw new ERR_INVALID_ARG_TYPE('data', ['Buffer', 'TypedArray', 'DataView', 'string'], data);
  }
  validateUint32(value, 'value');
  return binding.crc32(data, value);
}

const engines = {
  Deflate, Inflate, Gzip, Gunzip, DeflateRaw, InflateRaw, Unzip,
  BrotliCompress, BrotliDecompress, ZstdCompress, ZstdDecompress,
};

module.exports = {
  ...engines,
  codes,
  crc32,
  deflate: makeAsync(Deflate),
  deflateSync: makeSync(Deflate),
  gzip: makeAsync(Gzip),
  gzipSync: makeSync(Gzip),
  deflateRaw: makeAsync(DeflateRaw),
  deflateRawSync: makeSync(DeflateRaw),
  unzip: makeAsync(Unzip),
  unzipSync: makeSync(Unzip),
  inflate: makeAsync(Inflate),
  inflateSync: makeSync(Inflate),
  gunzip: makeAsync(Gunzip),
  gunzipSync: makeSync(Gunzip),
  inflateRaw: makeAsync(InflateRaw),
  inflateRawSync: makeSync(InflateRaw),
  brotliCompress: makeAsync(BrotliCompress),
  brotliCompressSync: makeSync(BrotliCompress),
  brotliDecompress: makeAsync(BrotliDecompress),
  brotliDecompressSync: makeSync(BrotliDecompress),
  zstdCompress: makeAsync(ZstdCompress),
  zstdCompressSync: makeSync(ZstdCompress),
  zstdDecompress: makeAsync(ZstdDecompress),
  zstdDecompressSync: makeSync(ZstdDecompress),
};

for (const name of ObjectKeys(engines)) {
  const Engine = engines[name];
  module.exports[`create${name}`] = (opts) => new Engine(opts);
}

const publicConstants = { __proto__: null };
for (const name of ObjectKeys(constants)) publicConstants[name] = constants[name];
ObjectFreeze(publicConstants);

ObjectDefineProperties(module.exports, {
  constants: {
    __proto__: null,
    configurable: false,
    enumerable: true,
    value: publicConstants,
  },
  ZLIB_VERSION: {
    __proto__: null,
    enumerable: true,
    value: binding.ZLIB_VERSION,
  },
});

// The flush values are also reachable directly on the module.
for (const name of ObjectKeys(constants)) {
  if (StringPrototypeStartsWith(name, 'Z_') && !(name in module.exports)) {
    ObjectDefineProperty(module.exports, name, {
      __proto__: null,
      enumerable: false,
      value: constants[name],
      writable: false,
    });
  }
}
