'use strict';

// The state of one callback-style readFile: fstat the descriptor, read it in
// chunks (or until end of file when its size is unknown), close it if we
// opened it, then call back once with the data or the first error.

const {
  ArrayPrototypePush,
  MathMin,
} = primordials;

const {
  AbortError,
  codes: { ERR_FS_FILE_TOO_LARGE },
} = require('internal/errors');
const {
  constants: { S_IFREG },
  isFileType,
  kIoMaxLength,
  kReadFileBufferLength,
  kReadFileUnknownBufferLength,
} = require('internal/fs/utils');

const binding = internalBinding('fs');
const { FSReqCallback } = binding;

let Buffer;
function lazyBuffer() {
  Buffer ??= require('buffer').Buffer;
  return Buffer;
}

class ReadFileContext {
  constructor(callback, encoding, isUserFd, signal) {
    this.fd = undefined;
    this.isUserFd = isUserFd;
    this.size = 0;
    this.callback = callback;
    this.buffers = null;
    this.buffer = null;
    this.pos = 0;
    this.encoding = encoding;
    this.err = null;
    this.signal = signal;
  }

  /** Starts with the descriptor in `this.fd`. */
  start() {
    const req = new FSReqCallback();
    req.oncomplete = (err, stats) => this.onStat(err, stats);
    binding.fstat(this.fd, false, req);
  }

  onStat(err, stats) {
    if (err) {
      this.close(err);
      return;
    }
    // Only regular files report a size worth trusting; pipes and /proc
    // files are read until end of file.
    const size = isFileType(stats, S_IFREG) ? stats[8] : 0;
    if (size > kIoMaxLength) {
      this.close(new ERR_FS_FILE_TOO_LARGE(size));
      return;
    }
    this.size = size;
    try {
      if (size === 0) {
        this.buffers = [];
      } else {
        this.buffer = lazyBuffer().allocUnsafeSlow(size);
      }
    } catch (allocErr) {
      this.close(allocErr);
      return;
    }
    this.read();
  }

  read() {
    if (this.signal?.aborted) {
      this.close(new AbortError(undefined, { cause: this.signal.reason }));
      return;
    }
    let buffer;
    let offset;
    let length;
    if (this.size === 0) {
      buffer = lazyBuffer().allocUnsafeSlow(kReadFileUnknownBufferLength);
      offset = 0;
      length = kReadFileUnknownBufferLength;
      this.buffer = buffer;
    } else {
      buffer = this.buffer;
      offset = this.pos;
      length = MathMin(kReadFileBufferLength, this.size - this.pos);
    }
    const req = new FSReqCallback();
    req.oncomplete = (err, bytesRead) => this.onRead(err, bytesRead);
    // The request holds the buffer so it stays alive while the read runs.
    req.buffer = buffer;
    binding.read(this.fd, buffer, offset, length, -1, req);
  }

  onRead(err, bytesRead) {
    if (err) {
      this.close(err);
      return;
    }
    if (bytesRead === 0) {
      this.close();
      return;
    }
    this.pos += bytesRead;
    if (this.size !== 0) {
      if (this.pos === this.size) {
        this.close();
        return;
      }
    } else {
      ArrayPrototypePush(this.buffers, this.buffer.subarray(0, bytesRead));
      if (this.pos > kIoMaxLength) {
        this.close(new ERR_FS_FILE_TOO_LARGE(this.pos));
        return;
      }
    }
    this.read();
  }

  close(err) {
    this.err = err ?? null;
    if (this.isUserFd) {
      process.nextTick(() => this.finish(null));
      return;
    }
    const req = new FSReqCallback();
    req.oncomplete = (closeErr) => this.finish(closeErr);
    binding.close(this.fd, req);
  }

  finish(closeErr) {
    const callback = this.callback;
    if (this.err || closeErr) {
      callback(this.err || closeErr);
      return;
    }
    let data;
    if (this.size === 0) {
      data = lazyBuffer().concat(this.buffers, this.pos);
    } else if (this.pos < this.size) {
      data = this.buffer.subarray(0, this.pos);
    } else {
      data = this.buffer;
    }
    if (this.encoding) {
      try {
        data = data.toString(this.encoding);
      } catch (encodeErr) {
        callback(encodeErr);
        return;
      }
    }
    callback(null, data);
  }
}

module.exports = ReadFileContext;
