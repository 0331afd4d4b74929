'use strict';

// For the main thread: debugger entry points, standard streams created on
// first use, and signal listeners.
// Parameters: process, require, internalBinding, primordials.

/* global process, require, internalBinding, primordials */

const {
  ObjectDefineProperty,
  ObjectGetOwnPropertyDescriptor,
} = primordials;
const rawMethods = internalBinding('process_methods');

process._debugProcess = rawMethods._debugProcess;
process._debugEnd = rawMethods._debugEnd;

// The profiler's idle notifier does not exist here; the methods stay for
// scripts that call them.
process._startProfilerIdleNotifier = () => {};
process._stopProfilerIdleNotifier = () => {};

function defineStream(name, getter) {
  ObjectDefineProperty(process, name, {
    __proto__: null,
    configurable: true,
    enumerable: true,
    get: getter,
  });
}

defineStream('stdout', getStdout);
defineStream('stdin', getStdin);
defineStream('stderr', getStderr);

// Adding a listener for a signal starts watching it; removing the last
// stops.
const {
  startListeningIfSignal,
  stopListeningIfSignal,
} = require('internal/process/signal');
process.on('newListener', startListeningIfSignal);
process.on('removeListener', stopListeningIfSignal);

// The streams are made on first read.
let stdin;
let stdout;
let stderr;

let stdoutDestroy;
let stderrDestroy;

function refreshStdoutOnSigWinch() {
  stdout._refreshSize();
}

function refreshStderrOnSigWinch() {
  stderr._refreshSize();
}

// A terminal stream follows window-size changes. Where signal handles are
// not built, the stream keeps the size it started with.
function watchWindowSize(listener) {
  try {
    process.on('SIGWINCH', listener);
  } catch (err) {
    process.removeListener('SIGWINCH', listener);
    if (err?.code !== 'ERR_INVALID_MODULE') throw err;
  }
}

// While a start-up snapshot is built, a created stream is torn down before
// serialising, so the restored process creates its streams anew.
function addCleanup(fn) {
  if (internalBinding('mksnapshot').isBuildingSnapshotBuffer[0] === 1) {
    require('internal/v8/startup_snapshot').namespace.addSerializeCallback(fn);
  }
}

function getStdout() {
  if (stdout) return stdout;
  stdout = createWritableStdioStream(1);
  if (stdout._handle) require('internal/process/per_thread').flushStdioOnExit(stdout, 1);
  stdout.destroySoon = stdout.destroy;
  // Override _destroy so that the fd is never actually closed.
  stdoutDestroy = stdout._destroy;
  stdout._destroy = dummyDestroy;
  if (stdout.isTTY) {
    watchWindowSize(refreshStdoutOnSigWinch);
  }

  addCleanup(function cleanupStdout() {
    stdout._destroy = stdoutDestroy;
    stdout.destroy();
    process.removeListener('SIGWINCH', refreshStdoutOnSigWinch);
    stdout = undefined;
  });
  return stdout;
}

function getStderr() {
  if (stderr) return stderr;
  stderr = createWritableStdioStream(2);
  if (stderr._handle) require('internal/process/per_thread').flushStdioOnExit(stderr, 2);
  stderr.destroySoon = stderr.destroy;
  stderrDestroy = stderr._destroy;
  // Override _destroy so that the fd is never actually closed.
  stderr._destroy = dummyDestroy;
  if (stderr.isTTY) {
    watchWindowSize(refreshStderrOnSigWinch);
  }
  addCleanup(function cleanupStderr() {
    stderr._destroy = stderrDestroy;
    stderr.destroy();
    process.removeListener('SIGWINCH', refreshStderrOnSigWinch);
    stderr = undefined;
  });
  return stderr;
}

function getStdin() {
  if (stdin) return stdin;
  const fd = 0;

  const { guessHandleType } = require('internal/util');
  switch (guessHandleType(fd)) {
    case 'TTY': {
      const tty = require('tty');
      stdin = new tty.ReadStream(fd);
      break;
    }

    case 'FILE': {
      const fs = require('fs');
      stdin = new fs.ReadStream(null, { fd: fd, autoClose: false });
      break;
    }

    case 'PIPE':
    case 'TCP': {
      const net = require('net');

      // The IPC channel keeps its own handle on descriptor 0.
      if (process.channel && process.channel.fd === fd) {
        const { kChannelHandle } = require('internal/child_process');
        stdin = new net.Socket({
          handle: process[kChannelHandle],
          readable: true,
          writable: false,
          manualStart: true,
        });
      } else {
        stdin = new net.Socket({
          fd: fd,
          readable: true,
          writable: false,
          manualStart: true,
        });
      }
      // The writable side of stdin is ended from the start.
      stdin._writableState.ended = true;
      break;
    }

    default: {
      // Stdin is neither a file nor a stream: an empty, ended stream.
      const { Readable } = require('stream');
      stdin = new Readable({ read() {} });
      stdin.push(null);
    }
  }

  // For supporting legacy API we put the FD here.
  stdin.fd = fd;

  // stdin starts out life in a paused state, but the handle could already
  // be reading: stop it until the stream is resumed.
  if (stdin._handle && stdin._handle.readStop) {
    stdin._handle.reading = false;
    stdin._readableState.reading = false;
    stdin._handle.readStop();
  }

  // If the user calls stdin.pause(), stop reading as soon as possible.
  stdin.on('pause', () => process.nextTick(onpause));
  function onpause() {
    if (!stdin._handle) return;
    if (stdin._handle.reading && !stdin.readableFlowing) {
      stdin._readableState.reading = false;
      stdin._handle.reading = false;
      stdin._handle.readStop();
    }
  }

  addCleanup(function cleanupStdin() {
    stdin.destroy();
    stdin = undefined;
  });

  return stdin;
}

// Lets tests create the streams anew.
rawMethods.resetStdioForTesting = function() {
  stdin = undefined;
  stdout = undefined;
  stderr = undefined;
  directOutputs[1] = undefined;
  directOutputs[2] = undefined;
};

// The global console writes to a pipe or a file straight through the
// descriptor until a script reads process.stdout or process.stderr: the
// stream modules cost more to load than most short programs spend. Each
// write is complete when it returns, so later stream writes stay in order
// and nothing is left to flush at exit.
const directOutputs = [undefined, undefined, undefined];

function consoleOutput(fd) {
  const getter = fd === 1 ? getStdout : getStderr;
  const name = fd === 1 ? 'stdout' : 'stderr';
  const stream = fd === 1 ? stdout : stderr;
  if (stream !== undefined) return stream;
  // A script that put its own stream in place gets it used.
  if (ObjectGetOwnPropertyDescriptor(process, name)?.get !== getter) return process[name];
  let direct = directOutputs[fd];
  if (direct === undefined) direct = directOutputs[fd] = createDirectOutput(fd);
  return direct ?? getter();
}

function createDirectOutput(fd) {
  const { guessHandleType } = require('internal/util');
  const type = guessHandleType(fd);
  if ((type !== 'PIPE' && type !== 'FILE') ||
      (process.channel && process.channel.fd === fd)) {
    return null;
  }
  return {
    __proto__: null,
    write(text) {
      const done = typeof text === 'string' ? rawMethods.writeStdio(fd, text) : 0;
      if (done === true) return true;
      // The descriptor refused: the stream takes the rest and reports the
      // error as it always does.
      const stream = fd === 1 ? getStdout() : getStderr();
      if (done === 0) return stream.write(text);
      const { Buffer } = require('buffer');
      return stream.write(Buffer.from(text, 'utf8').subarray(done));
    },
  };
}

require('internal/console/constructor').setGlobalOutput(consoleOutput);

// Calls back with the error, restores the stream and, unless the stream
// emits close itself, emits close on the next tick: finished() and
// pipeline() see the stream close while the descriptor stays open.
function dummyDestroy(err, cb) {
  cb(err);
  this._undestroy();

  if (!this._writableState.emitClose) {
    process.nextTick(() => {
      this.emit('close');
    });
  }
}

// Until the stream modules exist, standard output and error are plain
// synchronous writers over the descriptor, whatever it is: each write
// completes before it returns, so nothing is lost at exit.
function createSyncStdioWriter(fd, type) {
  const EventEmitter = require('events');
  const { writeSync } = require('fs');
  const { Buffer } = require('buffer');
  const writer = new EventEmitter();
  writer.fd = fd;
  writer._type = type === 'TTY' ? 'tty' : type === 'FILE' ? 'fs' : 'pipe';
  writer.isTTY = type === 'TTY' ? true : undefined;
  writer.writable = true;
  writer.destroyed = false;
  writer.writableLength = 0;
  writer.writableHighWaterMark = 16384;
  writer.writableNeedDrain = false;
  writer._writableState = { ended: false, emitClose: false };
  writer._undestroy = () => { writer.destroyed = false; };
  writer._destroy = (err, cb) => cb(err);
  writer.destroy = function destroy(err) {
    this._destroy(err || null, (e) => {
      if (e) process.nextTick(() => this.emit('error', e));
    });
    return this;
  };
  writer.write = function write(chunk, encoding, cb) {
    if (typeof encoding === 'function') {
      cb = encoding;
      encoding = undefined;
    }
    const data = typeof chunk === 'string' ?
      Buffer.from(chunk, encoding || 'utf8') : chunk;
    let error = null;
    let offset = 0;
    while (offset < data.length) {
      // Waits on a non-blocking descriptor rather than spinning on it.
      const done = rawMethods.writeStdio(fd, offset === 0 ? data : data.subarray(offset));
      if (done === true) break;
      offset += done;
      // The descriptor refused: one more write of the rest reports why (not
      // retried on EAGAIN, since the wait above has already given up).
      let written;
      try {
        written = writeSync(fd, data, offset, data.length - offset);
      } catch (err) {
        error = err;
        break;
      }
      if (written === 0) break;
      offset += written;
    }
    if (typeof cb === 'function') process.nextTick(cb, error);
    if (error && error.code !== 'EPIPE') {
      process.nextTick(() => this.emit('error', error));
    }
    return true;
  };
  writer.end = function end(chunk, encoding, cb) {
    if (typeof chunk === 'function') {
      cb = chunk;
      chunk = undefined;
    } else if (typeof encoding === 'function') {
      cb = encoding;
      encoding = undefined;
    }
    if (chunk !== undefined && chunk !== null) this.write(chunk, encoding);
    if (typeof cb === 'function') process.nextTick(cb);
    process.nextTick(() => this.emit('finish'));
    return this;
  };
  writer.cork = () => {};
  writer.uncork = () => {};
  writer.setDefaultEncoding = function() { return this; };
  writer._refreshSize = () => {};
  writer.getColorDepth = () => (type === 'TTY' ? 8 : 1);
  writer.hasColors = (count = 16) => type === 'TTY' && count <= 256;
  return writer;
}

function createWritableStdioStream(fd) {
  const { guessHandleType: guessType } = require('internal/util');
  const handleType = guessType(fd);
  // Until the module that backs this kind of descriptor is written, writes
  // go straight to the descriptor.
  const backing = { __proto__: null, TTY: 'tty', FILE: 'internal/fs/sync_write_stream',
                    PIPE: 'net', TCP: 'net' }[handleType];
  const { isBuiltinWritten } = require('internal/util');
  if (backing !== undefined &&
      (!isBuiltinWritten('stream') || !isBuiltinWritten(backing))) {
    const writer = createSyncStdioWriter(fd, handleType);
    writer._isStdio = true;
    return writer;
  }
  let stream;
  const { guessHandleType } = require('internal/util');
  switch (guessHandleType(fd)) {
    case 'TTY': {
      const tty = require('tty');
      stream = new tty.WriteStream(fd);
      stream._type = 'tty';
      break;
    }

    case 'FILE': {
      const SyncWriteStream = require('internal/fs/sync_write_stream');
      stream = new SyncWriteStream(fd, { autoClose: false });
      stream._type = 'fs';
      break;
    }

    case 'PIPE':
    case 'TCP': {
      const net = require('net');

      // The IPC channel keeps its own handle on this descriptor.
      if (process.channel && process.channel.fd === fd) {
        const { kChannelHandle } = require('internal/child_process');
        stream = new net.Socket({
          handle: process[kChannelHandle],
          readable: false,
          writable: true,
        });
      } else {
        stream = new net.Socket({
          fd,
          readable: false,
          writable: true,
        });
      }

      stream._type = 'pipe';
      break;
    }

    default: {
      // Neither a terminal, a file nor a stream: writes go nowhere.
      const { Writable } = require('stream');
      stream = new Writable({
        write(buf, enc, cb) {
          cb();
        },
      });
    }
  }

  // For supporting legacy API we put the FD here.
  stream.fd = fd;

  stream._isStdio = true;

  return stream;
}
