'use strict';

// A net.Socket over any script duplex stream: a native JSStream handle
// whose reads, writes and shutdown this class carries out on the wrapped
// stream. Native stream consumers, the TLS layer above all, can so stack
// themselves on a stream that has no system handle of its own.

const {
  ReflectApply,
  SafeSet,
  Symbol,
} = primordials;

const { Buffer } = require('buffer');
const { setImmediate } = require('timers');
const { Socket } = require('net');
const { JSStream } = internalBinding('js_stream');
const { UV_EPIPE, UV_ECANCELED } = internalBinding('uv');

// Requests the script side still has to finish, so that closing can end
// them as cancelled instead of losing them.
const kPendingWrites = Symbol('kPendingWrites');
const kPendingShutdowns = Symbol('kPendingShutdowns');
const kClosing = Symbol('kClosing');

// The libuv code a failed write or end reports to the native side.
function errorCode(err) {
  if (typeof err?.errno === 'number' && err.errno < 0) return err.errno;
  return UV_EPIPE;
}

class JSStreamSocket extends Socket {
  constructor(stream) {
    const handle = new JSStream();
    handle.close = (cb) => this.doClose(cb);
    handle.isClosing = () => this.isClosingHandle();
    handle.onreadstart = () => this.readStartFromStream();
    handle.onreadstop = () => this.readStopFromStream();
    handle.onshutdown = (req) => this.doShutdown(req);
    handle.onwrite = (req, bufs) => this.doWrite(req, bufs);

    stream.pause();
    // The wrapped stream's failure is this socket's.
    stream.on('error', (err) => this.destroy(err));
    const ondata = (chunk) => {
      if (typeof chunk === 'string' ||
          stream.readableObjectMode === true) {
        // Make sure the handle sees bytes, whatever the stream carries.
        chunk = Buffer.from(chunk);
      }
      // The data may arrive after the handle has gone.
      if (this._handle === null) return;
      handle.readBuffer(chunk);
    };
    stream.on('data', ondata);
    stream.once('end', () => {
      if (this._handle !== null) handle.emitEOF();
    });
    // A stream that closes without ending still ends the reads.
    stream.once('close', () => {
      if (this._handle !== null && !stream.readableEnded) handle.emitEOF();
      this.destroy();
    });

    super({ handle, manualStart: true });
    this.stream = stream;
    this[kPendingWrites] = new SafeSet();
    this[kPendingShutdowns] = new SafeSet();
    this[kClosing] = false;
    this.readable = stream.readable;
    this.writable = stream.writable;

    // Start reading.
    this.read(0);
  }

  isClosingHandle() {
    return this[kClosing] || this.stream.destroyed === true;
  }

  readStartFromStream() {
    this.stream.resume();
    return 0;
  }

  readStopFromStream() {
    this.stream.pause();
    return 0;
  }

  doShutdown(req) {
    const handle = this._handle;
    this[kPendingShutdowns].add(req);
    // The end comes after every write queued before it.
    const done = (err) => {
      setImmediate(() => this.finishRequest(handle, kPendingShutdowns, req,
                                            err ? errorCode(err) : 0));
    };
    if (this.stream.writableEnded || this.stream.destroyed) done(null);
    else this.stream.end(done);
    return 0;
  }

  doWrite(req, bufs) {
    if (this.stream.destroyed || this.stream.writableEnded) return UV_EPIPE;
    const handle = this._handle;
    let pending = bufs.length;
    let failure = 0;
    this[kPendingWrites].add(req);
    // The native request must be pending when this call returns, so the
    // completion never runs inside it.
    const onwrite = (err) => {
      if (err && failure === 0) failure = errorCode(err);
      if (--pending > 0) return;
      setImmediate(() => this.finishRequest(handle, kPendingWrites, req, failure));
    };
    if (bufs.length === 0) {
      pending = 1;
      onwrite(null);
      return 0;
    }
    this.stream.cork();
    for (let i = 0; i < bufs.length; ++i) this.stream.write(bufs[i], onwrite);
    this.stream.uncork();
    return 0;
  }

  finishRequest(handle, kind, req, status) {
    if (!this[kind].delete(req)) return;
    if (kind === kPendingWrites) {
      ReflectApply(handle.finishWrite, handle, [req, status]);
    } else {
      ReflectApply(handle.finishShutdown, handle, [req, status]);
    }
  }

  doClose(cb) {
    const handle = this._handle;
    this[kClosing] = true;
    // Whatever is still pending ends as cancelled: no request is lost.
    setImmediate(() => {
      for (const req of this[kPendingWrites]) {
        this.finishRequest(handle, kPendingWrites, req, UV_ECANCELED);
      }
      for (const req of this[kPendingShutdowns]) {
        this.finishRequest(handle, kPendingShutdowns, req, UV_ECANCELED);
      }
      if (!this.stream.destroyed) this.stream.destroy();
      if (typeof cb === 'function') cb();
    });
  }
}

module.exports = JSStreamSocket;
