'use strict';

// Utf8Stream: a lean writer of text to a file descriptor or a file, for
// loggers that write many small strings. Text is gathered in one string
// and written when `minLength` characters are waiting (at once when 0),
// in pieces of at most `maxWrite` bytes. Synchronous mode writes before
// write() returns; asynchronous mode keeps one write in flight. Nothing
// accepted is dropped silently: text beyond `maxLength` is refused with a
// 'drop' event, and write errors reach 'error'.

const {
  MathMin,
  Symbol,
} = primordials;

const { Buffer } = require('buffer');
const EventEmitter = require('events');
const fs = require('fs');
const path = require('path');
const {
  codes: {
    ERR_INVALID_ARG_VALUE,
    ERR_INVALID_STATE,
    ERR_OPERATION_FAILED,
  },
} = require('internal/errors');
const {
  validateBoolean,
  validateFunction,
  validateInteger,
  validateObject,
  validateString,
} = require('internal/validators');
const { kEmptyObject } = require('internal/util');

const kWriteNext = Symbol('kWriteNext');
const kOpen = Symbol('kOpen');
const kRelease = Symbol('kRelease');
const kFinish = Symbol('kFinish');
const kPending = Symbol('kPending');
const kAfterWrite = Symbol('kAfterWrite');
const kAdvance = Symbol('kAdvance');
const kReleased = Symbol('kReleased');

const kDefaultMaxWrite = 16 * 1024;
const kHighWaterMark = Symbol('kHighWaterMark');

// The longest prefix of `text` that encodes to at most `limit` bytes,
// never splitting a surrogate pair.
function sliceToBytes(text, limit) {
  if (Buffer.byteLength(text) <= limit) return text;
  let low = 0;
  let high = MathMin(text.length, limit);
  while (low < high) {
    const mid = (low + high + 1) >>> 1;
    if (Buffer.byteLength(text.slice(0, mid)) <= limit) low = mid;
    else high = mid - 1;
  }
  const isHighSurrogate = (i) => {
    const code = text.charCodeAt(i);
    return code >= 0xD800 && code <= 0xDBFF;
  };
  if (low > 0 && isHighSurrogate(low - 1)) low--;
  // A piece holds at least one whole character, even one longer than the
  // limit.
  if (low === 0) low = isHighSurrogate(0) && text.length > 1 ? 2 : 1;
  return text.slice(0, low);
}

class Utf8Stream extends EventEmitter {
  // Set by destroy() alone: `destroyed` is a plain field that code outside
  // may set by hand, and destroy() must still close the descriptor.
  #destroyCalled = false;

  constructor(options = kEmptyObject) {
    super();
    validateObject(options, 'options');
    const {
      fd,
      dest,
      minLength = 0,
      maxLength = 0,
      maxWrite = kDefaultMaxWrite,
      sync = false,
      fsync = false,
      append = true,
      mkdir = false,
      mode,
    } = options;
    validateInteger(minLength, 'options.minLength', 0);
    validateInteger(maxLength, 'options.maxLength', 0);
    validateInteger(maxWrite, 'options.maxWrite', 1);
    validateBoolean(sync, 'options.sync');
    validateBoolean(fsync, 'options.fsync');
    validateBoolean(append, 'options.append');
    validateBoolean(mkdir, 'options.mkdir');
    if (mode !== undefined) validateInteger(mode, 'options.mode', 0);
    if (maxLength !== 0 && minLength >= maxLength) {
      throw new ERR_INVALID_ARG_VALUE('options.minLength', minLength,
                                      `must be less than maxLength (${maxLength})`);
    }

    this.fd = -1;
    this.file = null;
    this.minLength = minLength;
    this.maxLength = maxLength;
    this.maxWrite = maxWrite;
    this.sync = sync;
    this.fsync = fsync;
    this.append = append;
    this.mkdir = mkdir;
    this.mode = mode;
    this.writing = false;
    this.destroyed = false;
    this.ending = false;
    this.finished = false;

    this[kPending] = '';
    this[kHighWaterMark] = minLength > kDefaultMaxWrite ? minLength : kDefaultMaxWrite;
    this[kReleased] = false;
    this._needsDrain = false;
    this._flushCallbacks = [];

    if (typeof fd === 'number') {
      validateInteger(fd, 'options.fd', 0);
      this.fd = fd;
      process.nextTick(() => this.emit('ready'));
    } else if (dest !== undefined || fd !== undefined) {
      const file = dest !== undefined ? dest : fd;
      validateString(file, 'options.dest');
      this[kOpen](file);
    } else {
      throw new ERR_INVALID_ARG_VALUE('options', options, 'must name an fd or a dest');
    }
  }

  [kOpen](file) {
    this.file = file;
    this.writing = true;
    const flags = this.append ? 'a' : 'w';
    const opened = (err, fd) => {
      if (err) {
        this.writing = false;
        this.emit('error', err);
        return;
      }
      const reopening = this.fd !== -1;
      const previous = this.fd;
      this.fd = fd;
      this.writing = false;
      if (reopening) {
        fs.close(previous, (closeErr) => {
          if (closeErr) this.emit('error', closeErr);
        });
      }
      if (this.destroyed) {
        this[kRelease]();
        return;
      }
      // Listeners are attached after the constructor returns.
      process.nextTick(() => this.emit('ready'));
      this[kWriteNext]();
    };
    if (this.sync) {
      let fd;
      try {
        if (this.mkdir) fs.mkdirSync(path.dirname(file), { recursive: true });
        fd = fs.openSync(file, flags, this.mode);
      } catch (err) {
        // Listeners are attached after the constructor returns.
        process.nextTick(opened, err);
        this.writing = false;
        return;
      }
      opened(null, fd);
      return;
    }
    const open = () => fs.open(file, flags, this.mode, opened);
    if (this.mkdir) {
      fs.mkdir(path.dirname(file), { recursive: true }, (err) => {
        if (err) opened(err);
        else open();
      });
    } else {
      open();
    }
  }

  /**
   * Queues `data` and writes it when enough is waiting. False when the
   * caller should wait for 'drain' before writing more.
   */
  write(data) {
    if (this.destroyed) throw new ERR_INVALID_STATE('Utf8Stream is destroyed');
    if (typeof data !== 'string') data = `${data}`;
    const pending = this[kPending];
    if (this.maxLength !== 0 && pending.length + data.length > this.maxLength) {
      this.emit('drop', data);
      return false;
    }
    this[kPending] = pending + data;
    if (!this.writing && this[kPending].length >= this.minLength) {
      this[kWriteNext]();
    }
    const below = this[kPending].length < this[kHighWaterMark];
    if (!below) this._needsDrain = true;
    return below;
  }

  // Writes the next piece of the pending text, synchronously or with one
  // asynchronous write in flight.
  [kWriteNext]() {
    if (this.writing || this.fd < 0 || this.destroyed) return;
    if (this[kPending].length === 0) {
      this[kFinish]();
      return;
    }
    const chunk = sliceToBytes(this[kPending], this.maxWrite);
    if (this.sync) {
      while (this[kPending].length > 0 && !this.destroyed) {
        const piece = sliceToBytes(this[kPending], this.maxWrite);
        let written;
        try {
          written = fs.writeSync(this.fd, piece, null, 'utf8');
          if (this.fsync) fs.fsyncSync(this.fd);
        } catch (err) {
          this.emit('error', err);
          return;
        }
        this[kAdvance](piece, written);
      }
      this[kFinish]();
      return;
    }
    this.writing = true;
    fs.write(this.fd, chunk, null, 'utf8', (err, written) => {
      if (!err && this.fsync) {
        fs.fsync(this.fd, (syncErr) => this[kAfterWrite](syncErr, chunk, written));
        return;
      }
      this[kAfterWrite](err, chunk, written);
    });
  }

  [kAfterWrite](err, chunk, written) {
    this.writing = false;
    if (this.destroyed) {
      this[kRelease]();
      return;
    }
    if (err) {
      this.emit('error', err);
      return;
    }
    this[kAdvance](chunk, written);
    if (this[kPending].length >= this.minLength || this.ending ||
        this._flushCallbacks.length > 0) {
      this[kWriteNext]();
    } else {
      this[kFinish]();
    }
  }

  // Drops the written part of `piece` from the pending text.
  [kAdvance](piece, written) {
    const bytes = Buffer.byteLength(piece);
    let done = piece.length;
    if (written < bytes) {
      // A short write: keep the characters whose bytes did not go out.
      done = Buffer.from(piece).subarray(0, written).toString('utf8').length;
    }
    this[kPending] = this[kPending].slice(done);
    this.emit('write', written);
  }

  // Called whenever nothing is in flight: flush callbacks, drain, end.
  [kFinish]() {
    if (this[kPending].length > 0 &&
        (this.ending || this._flushCallbacks.length > 0)) {
      return;
    }
    if (this._flushCallbacks.length > 0 && this[kPending].length === 0) {
      const callbacks = this._flushCallbacks;
      this._flushCallbacks = [];
      for (const cb of callbacks) cb(null);
    }
    if (this._needsDrain && this[kPending].length === 0) {
      this._needsDrain = false;
      process.nextTick(() => this.emit('drain'));
    }
    if (this.ending && this[kPending].length === 0 && !this.finished) {
      this.finished = true;
      process.nextTick(() => {
        this.emit('finish');
        this[kRelease]();
      });
    }
  }

  /** Writes everything pending, then calls `cb(err)`. */
  flush(cb) {
    if (cb !== undefined) validateFunction(cb, 'cb');
    if (this.destroyed) {
      const err = new ERR_INVALID_STATE('Utf8Stream is destroyed');
      if (cb) process.nextTick(cb, err);
      return;
    }
    if (cb) this._flushCallbacks.push(cb);
    if (this[kPending].length === 0 && !this.writing) {
      this[kFinish]();
      return;
    }
    this[kWriteNext]();
  }

  /** Writes everything pending before returning. */
  flushSync() {
    if (this.destroyed) throw new ERR_INVALID_STATE('Utf8Stream is destroyed');
    if (this.fd < 0) throw new ERR_INVALID_STATE('Utf8Stream is not ready yet');
    if (this.writing) {
      throw new ERR_OPERATION_FAILED('a write is in flight; use flush()');
    }
    while (this[kPending].length > 0) {
      const piece = sliceToBytes(this[kPending], this.maxWrite);
      const written = fs.writeSync(this.fd, piece, null, 'utf8');
      this[kAdvance](piece, written);
    }
    if (this.fsync) fs.fsyncSync(this.fd);
  }

  /** Opens `file` (the current file when not given) for the next writes. */
  reopen(file) {
    if (this.destroyed) throw new ERR_INVALID_STATE('Utf8Stream is destroyed');
    if (file === undefined) file = this.file;
    if (file === null) throw new ERR_INVALID_STATE('Utf8Stream has no file to reopen');
    validateString(file, 'file');
    if (this.writing) {
      this.once('write', () => this.reopen(file));
      return;
    }
    this[kOpen](file);
  }

  /** Writes what is pending, then closes: 'finish', then 'close'. */
  end() {
    if (this.destroyed) throw new ERR_INVALID_STATE('Utf8Stream is destroyed');
    if (this.ending) return;
    this.ending = true;
    if (this.writing || this.fd < 0) return;
    this[kWriteNext]();
  }

  /** Closes at once; text still pending is not written. */
  destroy() {
    if (this.#destroyCalled) return;
    this.#destroyCalled = true;
    this.destroyed = true;
    // A write in flight releases the descriptor when it comes back.
    if (!this.writing) this[kRelease]();
  }

  [kRelease]() {
    if (this[kReleased]) return;
    this[kReleased] = true;
    this.destroyed = true;
    const fd = this.fd;
    this.fd = -1;
    const closed = (err) => {
      if (err) this.emit('error', err);
      this.emit('close');
    };
    // The standard streams are not ours to close.
    if (fd < 0 || fd <= 2) {
      process.nextTick(closed, null);
    } else if (this.sync) {
      try {
        fs.closeSync(fd);
        process.nextTick(closed, null);
      } catch (err) {
        process.nextTick(closed, err);
      }
    } else {
      fs.close(fd, closed);
    }
  }
}

module.exports = { Utf8Stream };
