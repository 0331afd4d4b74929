'use strict';

// The ChildProcess object over the native Process handle: spawning with a
// stdio description, exit and close events, kill, the synchronous spawn
// over the spawn_sync binding, and the IPC channel of forks.

const {
  ArrayIsArray,
  ArrayPrototypeIndexOf,
  ArrayPrototypePush,
  ArrayPrototypeShift,
  ArrayPrototypeSlice,
  ArrayPrototypeSplice,
  FunctionPrototypeCall,
  ObjectKeys,
  ObjectSetPrototypeOf,
  SafeMap,
  StringPrototypeIncludes,
  StringPrototypeStartsWith,
  StringPrototypeToUpperCase,
  Symbol,
} = primordials;

const EventEmitter = require('events');
const net = require('net');
const { Buffer } = require('buffer');
const serializationCodecs = require('internal/child_process/serialization');
const {
  ErrnoException,
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
    ERR_INVALID_HANDLE_TYPE,
    ERR_IPC_CHANNEL_CLOSED,
    ERR_IPC_DISCONNECTED,
    ERR_IPC_ONE_PIPE,
    ERR_IPC_SYNC_FORK,
    ERR_MISSING_ARGS,
    ERR_UNKNOWN_SIGNAL,
  },
} = require('internal/errors');
const {
  validateArray,
  validateFunction,
  validateObject,
  validateOneOf,
  validateString,
} = require('internal/validators');
const { Process } = internalBinding('process_wrap');
const { Pipe, constants: PipeConstants } = internalBinding('pipe_wrap');
const { TCP } = internalBinding('tcp_wrap');
const { TTY } = internalBinding('tty_wrap');
const spawnSyncBinding = internalBinding('spawn_sync');
const {
  WriteWrap,
  kReadBytesOrError,
  kArrayBufferOffset,
  kLastWriteWasAsync,
  streamBaseState,
} = internalBinding('stream_wrap');
const { owner_symbol } = internalBinding('symbols');
const { UV_EACCES, UV_EAGAIN, UV_EMFILE, UV_ENFILE, UV_ENOENT, UV_EOF, UV_ESRCH } =
  internalBinding('uv');
const { signals } = internalBinding('constants').os;

const kPendingIpc = Symbol('kPendingIpc');

// Errors of uv_spawn reported as 'error' events; others are thrown.
const kSpawnErrorsToEmit = [UV_EACCES, UV_EAGAIN, UV_EMFILE, UV_ENFILE, UV_ENOENT];

function convertToValidSignal(signal) {
  if (typeof signal === 'number' && signals !== undefined) {
    for (const name of ObjectKeys(signals)) {
      if (signals[name] === signal) return signal;
    }
    if (signal === 0) return 0;
  } else if (typeof signal === 'string' && signals !== undefined) {
    const number = signals[StringPrototypeToUpperCase(signal)];
    if (number !== undefined) return number;
  }
  throw new ERR_UNKNOWN_SIGNAL(signal);
}

function ChildProcess() {
  FunctionPrototypeCall(EventEmitter, this);
  // 'close' waits for the exit and for every readable stdio stream.
  this._closesNeeded = 1;
  this._closesGot = 0;
  this.connected = false;
  this.signalCode = null;
  this.exitCode = null;
  this.killed = false;
  this.spawnfile = null;
  this.spawnargs = [];
  this.pid = undefined;
  this.stdin = null;
  this.stdout = null;
  this.stderr = null;
  this.stdio = [];

  this._handle = new Process();
  this._handle[owner_symbol] = this;
  this._handle.onexit = (exitCode, signalCode) => {
    if (signalCode) {
      this.signalCode = signalCode;
    } else {
      this.exitCode = exitCode;
    }
    if (this.stdin) this.stdin.destroy();
    if (this._handle) this._handle.close();
    this._handle = null;

    if (exitCode < 0) {
      const syscall = this.spawnfile ? 'spawn ' + this.spawnfile : 'spawn';
      const err = new ErrnoException(exitCode, syscall);
      if (this.spawnfile) err.path = this.spawnfile;
      err.spawnargs = ArrayPrototypeSlice(this.spawnargs, 1);
      this.emit('error', err);
    } else {
      this.emit('exit', this.exitCode, this.signalCode);
    }
    // Output nobody reads must still drain, or 'close' never comes.
    process.nextTick(flushStdio, this);
    maybeClose(this);
  };
}
ObjectSetPrototypeOf(ChildProcess.prototype, EventEmitter.prototype);
ObjectSetPrototypeOf(ChildProcess, EventEmitter);

function flushStdio(subprocess) {
  const stdio = subprocess.stdio;
  if (stdio == null) return;
  for (let i = 0; i < stdio.length; i++) {
    const stream = stdio[i];
    if (!stream || !stream.readable || stream.readableFlowing !== null) continue;
    stream.resume();
  }
}

function maybeClose(subprocess) {
  subprocess._closesGot++;
  if (subprocess._closesGot === subprocess._closesNeeded) {
    subprocess.emit('close', subprocess.exitCode, subprocess.signalCode);
  }
}

function createSocket(pipe, readable) {
  return net.Socket({ handle: pipe, readable, writable: !readable });
}

// The stream of a pipe whose child never started, so that listeners can
// be added as usual: output ends empty, and input is closed (writes go
// nowhere, reported only to their callbacks).
function createUnstartedSocket(readable) {
  const socket = createSocket(null, readable);
  if (readable) {
    socket.push(null);
  } else {
    socket.destroy();
  }
  return socket;
}

function stdioStringToArray(stdio, channel) {
  const options = [];
  switch (stdio) {
    case 'ignore':
    case 'overlapped':
    case 'pipe':
      ArrayPrototypePush(options, stdio, stdio, stdio);
      break;
    case 'inherit':
      ArrayPrototypePush(options, 0, 1, 2);
      break;
    default:
      throw new ERR_INVALID_ARG_VALUE('stdio', stdio);
  }
  if (channel) ArrayPrototypePush(options, channel);
  return options;
}

function getHandleWrapType(stream) {
  if (stream instanceof Pipe) return 'pipe';
  if (stream instanceof TTY) return 'tty';
  if (stream instanceof TCP) return 'tcp';
  return false;
}

// Turns the user's stdio option into the description the bindings take.
// Asynchronous spawns get Pipe handles for their pipes; synchronous ones
// get readable/writable flags.
function getValidStdio(stdio, sync) {
  let ipc;
  let ipcFd;
  if (typeof stdio === 'string') {
    stdio = stdioStringToArray(stdio);
  } else if (!ArrayIsArray(stdio)) {
    throw new ERR_INVALID_ARG_VALUE('stdio', stdio);
  }
  stdio = ArrayPrototypeSlice(stdio);
  while (stdio.length < 3) ArrayPrototypePush(stdio, undefined);

  const result = [];
  for (let i = 0; i < stdio.length; i++) {
    let entry = stdio[i];
    if (entry === null || entry === undefined) entry = i < 3 ? 'pipe' : 'ignore';
    if (entry === 'ignore') {
      ArrayPrototypePush(result, { type: 'ignore' });
    } else if (entry === 'pipe' || entry === 'overlapped' ||
               (typeof entry === 'number' && entry < 0)) {
      const description = {
        type: entry === 'overlapped' ? 'overlapped' : 'pipe',
        readable: i === 0,
        writable: i !== 0,
      };
      if (!sync) description.handle = new Pipe(PipeConstants.SOCKET);
      ArrayPrototypePush(result, description);
    } else if (entry === 'ipc') {
      if (sync || ipc !== undefined) {
        cleanupStdio(result);
        if (!sync) throw new ERR_IPC_ONE_PIPE();
        throw new ERR_IPC_SYNC_FORK();
      }
      ipc = new Pipe(PipeConstants.IPC);
      ipcFd = i;
      ArrayPrototypePush(result, { type: 'pipe', handle: ipc, ipc: true });
    } else if (entry === 'inherit') {
      ArrayPrototypePush(result, { type: 'inherit', fd: i });
    } else if (entry !== null && typeof entry === 'object' &&
               (getHandleWrapType(entry) || getHandleWrapType(entry._handle))) {
      const handle = getHandleWrapType(entry) ? entry : entry._handle;
      ArrayPrototypePush(result, {
        type: 'wrap',
        wrapType: getHandleWrapType(handle),
        handle,
        _stdio: entry,
      });
    } else if (typeof entry === 'number' || typeof entry?.fd === 'number') {
      ArrayPrototypePush(result, { type: 'fd', fd: typeof entry === 'number' ? entry : entry.fd });
    } else {
      cleanupStdio(result);
      throw new ERR_INVALID_ARG_VALUE('stdio', entry);
    }
  }
  return { stdio: result, ipc, ipcFd };
}

function cleanupStdio(stdio) {
  for (let i = 0; i < stdio.length; i++) {
    const entry = stdio[i];
    if ((entry.type === 'pipe' || entry.type === 'overlapped') && entry.handle) {
      entry.handle.close();
    }
  }
}

ChildProcess.prototype.spawn = function(options) {
  let i = 0;
  validateObject(options, 'options');

  validateOneOf(options.serialization, 'options.serialization',
                [undefined, 'json', 'advanced']);
  const serialization = options.serialization || 'json';
  let stdio = options.stdio || 'pipe';
  // A fork asks for its channel through the environment.
  stdio = getValidStdio(stdio, false);
  const ipc = stdio.ipc;
  const ipcFd = stdio.ipcFd;
  stdio = options.stdio = stdio.stdio;

  if (ipc !== undefined) {
    if (options.envPairs === undefined) {
      options.envPairs = [];
    } else {
      validateArray(options.envPairs, 'options.envPairs');
    }
    ArrayPrototypePush(options.envPairs, `VORN_IPC_FD=${ipcFd}`);
    ArrayPrototypePush(options.envPairs, `VORN_IPC_SERIALIZATION=${serialization}`);
  }

  validateString(options.file, 'options.file');
  this.spawnfile = options.file;
  if (options.args === undefined) {
    this.spawnargs = [];
  } else {
    validateArray(options.args, 'options.args');
    this.spawnargs = options.args;
  }

  const err = this._handle.spawn(options.file, options.args, options.cwd,
                                 options.envPairs, options.stdio,
                                 options.flags >>> 0, options.uid,
                                 options.gid);
  if (err !== 0) {
    if (!kSpawnErrorsToEmit.includes(err)) {
      this._handle.close();
      this._handle = null;
      cleanupStdio(stdio);
      throw new ErrnoException(err, 'spawn');
    }
    process.nextTick(onErrorNT, this, err);
    // The pipes never got a peer; their streams still exist, empty.
    cleanupStdio(stdio);
    for (i = 0; i < stdio.length; i++) {
      if (stdio[i].handle && !stdio[i].ipc) {
        stdio[i].handle = null;
        stdio[i].unstarted = true;
      }
    }
  } else {
    this.pid = this._handle.pid;
    // Ahead of anything the loop can deliver (output, 'exit').
    process.nextTick(onSpawnNT, this);
  }

  for (i = 0; i < stdio.length; i++) {
    const entry = stdio[i];
    if (entry.type === 'ignore' || entry.ipc) continue;
    if (entry.handle && (entry.type === 'pipe' || entry.type === 'overlapped')) {
      entry.socket = createSocket(entry.handle, i > 0);
      if (i > 0) {
        this._closesNeeded++;
        entry.socket.on('close', () => maybeClose(this));
      }
    } else if (entry.unstarted) {
      entry.socket = createUnstartedSocket(i > 0);
      if (i > 0) {
        this._closesNeeded++;
        entry.socket.on('close', () => maybeClose(this));
      }
    } else if (entry.type === 'wrap') {
      entry.socket = entry._stdio;
    }
  }

  this.stdin = stdio.length >= 1 && stdio[0].socket !== undefined ? stdio[0].socket : null;
  this.stdout = stdio.length >= 2 && stdio[1].socket !== undefined ? stdio[1].socket : null;
  this.stderr = stdio.length >= 3 && stdio[2].socket !== undefined ? stdio[2].socket : null;
  this.stdio = [];
  for (i = 0; i < stdio.length; i++) {
    ArrayPrototypePush(this.stdio, stdio[i].socket === undefined ? null : stdio[i].socket);
  }

  if (ipc !== undefined) {
    if (this.pid !== undefined) {
      setupChannel(this, ipc, serialization);
    } else {
      ipc.close();
    }
  }
  return err;
};

function onSpawnNT(self) {
  self.emit('spawn');
}

function onErrorNT(self, err) {
  self._handle.onexit(err);
}

ChildProcess.prototype.kill = function(sig) {
  const signal = sig === 0 ? sig : convertToValidSignal(sig === undefined ? 'SIGTERM' : sig);
  if (this._handle) {
    const err = this._handle.kill(signal);
    if (err === 0) {
      // Signal 0 only probes that the child exists.
      if (signal !== 0) this.killed = true;
      return true;
    }
    if (err !== UV_ESRCH) {
      this.emit('error', new ErrnoException(err, 'kill'));
    }
  }
  return false;
};

ChildProcess.prototype[Symbol.dispose] = function() {
  if (!this.killed) this.kill();
};

ChildProcess.prototype.ref = function() {
  if (this._handle) this._handle.ref();
};

ChildProcess.prototype.unref = function() {
  if (this._handle) this._handle.unref();
};

function spawnSync(options) {
  const result = spawnSyncBinding.spawn(options);
  if (result.output && options.encoding && options.encoding !== 'buffer') {
    for (let i = 0; i < result.output.length; i++) {
      if (!result.output[i]) continue;
      result.output[i] = result.output[i].toString(options.encoding);
    }
  }
  result.stdout = result.output && result.output[1];
  result.stderr = result.output && result.output[2];
  if (result.error) {
    result.error = new ErrnoException(result.error, 'spawnSync ' + options.file);
    result.error.path = options.file;
    result.error.spawnargs = ArrayPrototypeSlice(options.args, 1);
  }
  return result;
}

// Refuses texts that a C string would cut short.
function validateNoNullBytes(value, name) {
  if (typeof value === 'string' && StringPrototypeIncludes(value, '\u0000')) {
    throw new ERR_INVALID_ARG_VALUE(name, value, 'must be a string without null bytes');
  }
}

function validateArgumentNullCheck(value, name) {
  if (typeof value !== 'string') {
    throw new ERR_INVALID_ARG_TYPE(name, 'string', value);
  }
  validateNoNullBytes(value, name);
}

// --- The IPC channel: one JSON text per line over an IPC pipe, with
// socket, server and datagram handles passed alongside a message.
// Messages whose "cmd" starts with VORN_ are the runtime's own and arrive
// as 'internalMessage'.

const kHandleCmd = 'VORN_HANDLE';

let dgram;
function lazyNet() {
  return net;
}
function lazyDgram() {
  dgram ??= require('dgram');
  return dgram;
}

function isUDPHandle(handle) {
  try {
    return handle instanceof lazyDgram()._UDP;
  } catch {
    return false;
  }
}

// What a handle given to send() travels as, and how the receiver builds
// the object back from the native handle.
const handleConversion = {
  'net.Native': {
    send(message, handle) { return handle; },
    got(message, handle, emit) { emit(handle); },
  },
  'net.Server': {
    send(message, server) { return server._handle; },
    got(message, handle, emit) {
      const server = new (lazyNet().Server)();
      server.listen(handle, () => emit(server));
    },
  },
  'net.Socket': {
    send(message, socket, options, target) {
      if (!socket._handle) return null;
      const handle = socket._handle;
      if (!options.keepOpen && socket.server?._connectionKey) {
        // The server keeps counting the connection while the child has it.
        message.key = socket.server._connectionKey;
        trackSentSocket(target, socket.server, message.key);
      }
      if (!options.keepOpen) {
        // The child owns the connection once the descriptor went out.
        handle.onread = () => {};
        socket._handle = null;
        socket.setTimeout?.(0);
      }
      return handle;
    },
    postSend(message, handle, options, socket) {
      if (handle && !options.keepOpen) {
        handle.close();
        if (socket) socket.destroy();
      }
    },
    got(message, handle, emit, target) {
      const socket = new (lazyNet().Socket)({ handle, readable: true, writable: true });
      if (typeof message.key === 'string') receivedSocketList(target, message.key).add({ socket });
      emit(socket);
    },
  },
  'dgram.Native': {
    send(message, handle) { return handle; },
    got(message, handle, emit) { emit(handle); },
  },
  'dgram.Socket': {
    send(message, socket) {
      message.dgramType = socket.type;
      return socket[lazyDgram()._kStateSymbol]?.handle;
    },
    got(message, handle, emit) {
      const socket = lazyDgram().createSocket(message.dgramType);
      socket.bind({ fd: -1, _handle: handle }, () => emit(socket));
    },
  },
};

const kSocketLists = Symbol('kSocketLists');

// Parent side: one list per child and server key, known to the server
// until the child exits.
function trackSentSocket(target, server, key) {
  target[kSocketLists] ??= new SafeMap();
  if (target[kSocketLists].has(key)) return;
  const { SocketListSend } = require('internal/socket_list');
  const list = new SocketListSend(target, key);
  target[kSocketLists].set(key, list);
  ArrayPrototypePush(server._workers, list);
  list.once('exit', () => {
    target[kSocketLists].delete(key);
    const index = ArrayPrototypeIndexOf(server._workers, list);
    if (index !== -1) ArrayPrototypeSplice(server._workers, index, 1);
  });
}

// Child side: the list answering for the sockets of one server key.
function receivedSocketList(target, key) {
  target[kSocketLists] ??= new SafeMap();
  let list = target[kSocketLists].get(key);
  if (list === undefined) {
    const { SocketListReceive } = require('internal/socket_list');
    list = new SocketListReceive(target, key);
    target[kSocketLists].set(key, list);
  }
  return list;
}

function handleType(handle) {
  const netModule = lazyNet();
  if (handle instanceof netModule.Socket) return 'net.Socket';
  if (handle instanceof netModule.Server) return 'net.Server';
  if (handle instanceof TCP || handle instanceof Pipe) return 'net.Native';
  if (isUDPHandle(handle)) return 'dgram.Native';
  try {
    if (handle instanceof lazyDgram().Socket) return 'dgram.Socket';
  } catch {
    // No datagram module: nothing of its kind can be sent.
  }
  return null;
}

function setupChannel(target, channel, serializationMode) {
  const codec = serializationCodecs[serializationMode === 'advanced' ? 'advanced' : 'json'];
  const reader = codec.createReader();
  target.channel = channel;
  target._channel = channel;
  target.connected = true;
  target._handleQueue = null;
  target._pendingMessage = null;

  // Handles that arrived before the message naming them was complete.
  const pendingHandles = [];

  channel.pendingHandle = null;
  channel.onread = function(arrayBuffer) {
    const nread = streamBaseState[kReadBytesOrError];
    const received = channel.pendingHandle;
    channel.pendingHandle = null;
    if (received) ArrayPrototypePush(pendingHandles, received);
    if (nread > 0 && arrayBuffer) {
      const offset = streamBaseState[kArrayBufferOffset];
      // A broken message is the peer's fault: report it, keep the channel.
      reader.push(Buffer.from(arrayBuffer, offset, nread), handleMessage,
                  (err) => process.nextTick(() => target.emit('error', err)));
    } else if (nread < 0 || nread === UV_EOF) {
      // The peer went away: whatever handles are left are ours to close.
      closePendingHandles();
      channel.onread = () => {};
      if (target.connected) {
        target.disconnect();
      } else {
        channel.close();
        target._channel = null;
      }
    }
  };

  function closePendingHandles() {
    while (pendingHandles.length > 0) {
      const handle = ArrayPrototypeShift(pendingHandles);
      handle.close();
    }
  }

  function handleMessage(message) {
    if (message !== null && typeof message === 'object' && message.cmd === kHandleCmd) {
      const handle = ArrayPrototypeShift(pendingHandles);
      const conversion = handleConversion[message.type];
      if (handle === undefined || conversion === undefined) {
        // The handle could not be accepted, or is of a kind nobody can
        // use: it is closed, and the message still arrives, without it.
        handle?.close();
        emitMessage(message.msg, undefined);
        return;
      }
      conversion.got(message, handle, (object) => {
        emitMessage(message.msg, object);
      }, target);
      return;
    }
    emitMessage(message, undefined);
  }

  function emitMessage(message, handle) {
    const internal = message !== null && typeof message === 'object' &&
      typeof message.cmd === 'string' && StringPrototypeStartsWith(message.cmd, 'VORN_');
    const event = internal ? 'internalMessage' : 'message';
    process.nextTick(() => target.emit(event, message, handle));
  }

  target.send = function(message, handle, options, callback) {
    if (typeof handle === 'function') {
      callback = handle;
      handle = undefined;
      options = undefined;
    } else if (typeof options === 'function') {
      callback = options;
      options = undefined;
    } else if (options !== undefined) {
      validateObject(options, 'options');
    }
    options = { swallowErrors: false, ...options };
    if (this.connected) {
      return this._send(message, handle, options, callback);
    }
    const ex = new ERR_IPC_CHANNEL_CLOSED();
    if (typeof callback === 'function') {
      process.nextTick(callback, ex);
    } else {
      process.nextTick(() => this.emit('error', ex));
    }
    return false;
  };

  target._send = function(message, handle, options, callback) {
    if (message === undefined) throw new ERR_MISSING_ARGS('message');
    if (typeof message !== 'string' && typeof message !== 'object' &&
        typeof message !== 'number' && typeof message !== 'boolean') {
      throw new ERR_INVALID_ARG_TYPE(
        'message', ['string', 'object', 'number', 'boolean'], message);
    }
    if (callback !== undefined) validateFunction(callback, 'callback');

    let nativeHandle = null;
    let conversion;
    let original;
    if (handle !== undefined && handle !== null) {
      const type = handleType(handle);
      if (type === null) throw new ERR_INVALID_HANDLE_TYPE();
      conversion = handleConversion[type];
      original = handle;
      message = { cmd: kHandleCmd, type, msg: message };
      nativeHandle = conversion.send(message, handle, options, this);
      if (!nativeHandle) {
        // A closed socket or server: the message goes without it.
        message = message.msg;
        conversion = undefined;
      }
    }

    const channel = this._channel;
    const req = new WriteWrap();
    const err = codec.write(channel, req, message, nativeHandle);
    const wasAsync = streamBaseState[kLastWriteWasAsync];
    const finish = (status) => {
      if (conversion?.postSend) {
        conversion.postSend(message, nativeHandle, options, original);
      }
      if (typeof callback === 'function') {
        callback(status < 0 ? new ErrnoException(status, 'write') : null);
      } else if (status < 0 && !options.swallowErrors) {
        this.emit('error', new ErrnoException(status, 'write'));
      }
    };
    if (err === 0) {
      if (wasAsync) {
        req.oncomplete = (status) => finish(status);
      } else {
        process.nextTick(finish, 0);
      }
    } else {
      process.nextTick(finish, err);
    }
    // Only a queued write means the caller should wait.
    return channel.writeQueueSize < 65536 * 2;
  };

  target.disconnect = function() {
    if (!this.connected) {
      this.emit('error', new ERR_IPC_DISCONNECTED());
      return;
    }
    this.connected = false;
    if (this._channel) {
      // Reads end here; pending writes go out before the close.
      this._channel.readStop();
      closePendingHandles();
      this._channel.close();
      this._channel = null;
    }
    process.nextTick(() => {
      target.channel = null;
      target.emit('disconnect');
    });
  };

  channel.readStart();
  return channel;
}

const { markUncloneableClass } = require('internal/worker/js_transferable');
// Their state lives in native handles or hidden slots: a clone would be empty.
markUncloneableClass(ChildProcess);

module.exports = {
  ChildProcess,
  setupChannel,
  convertToValidSignal,
  getValidStdio,
  kPendingIpc,
  spawnSync,
  stdioStringToArray,
  validateArgumentNullCheck,
};
