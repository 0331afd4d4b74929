'use strict';

// UDP sockets: bind, connect, send with callbacks, receive, multicast,
// broadcast, TTLs and socket buffer sizes, over the udp_wrap binding.

const {
  Array,
  ArrayIsArray,
  ArrayPrototypePush,
  FunctionPrototypeBind,
  FunctionPrototypeCall,
  ObjectDefineProperty,
  ObjectSetPrototypeOf,
  SymbolAsyncDispose,
} = primordials;

const EventEmitter = require('events');
const { Buffer } = require('buffer');
const {
  ErrnoException,
  exceptionWithHostPort,
  codes: {
    ERR_BUFFER_OUT_OF_BOUNDS,
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_FD_TYPE,
    ERR_MISSING_ARGS,
    ERR_SOCKET_ALREADY_BOUND,
    ERR_SOCKET_BAD_BUFFER_SIZE,
    ERR_SOCKET_BUFFER_SIZE,
    ERR_SOCKET_DGRAM_IS_CONNECTED,
    ERR_SOCKET_DGRAM_NOT_CONNECTED,
    ERR_SOCKET_DGRAM_NOT_RUNNING,
  },
} = require('internal/errors');
const {
  validateAbortSignal,
  validateNumber,
  validatePort,
  validateString,
} = require('internal/validators');
const { isArrayBufferView } = require('internal/util/types');
const { guessHandleType } = require('internal/util');
const { kStateSymbol, newHandle } = require('internal/dgram');
const { UDP, SendWrap, constants: UDPConstants } = internalBinding('udp_wrap');
const { owner_symbol } = internalBinding('symbols');

const {
  UV_UDP_IPV6ONLY,
  UV_UDP_REUSEADDR,
  UV_UDP_REUSEPORT,
  UV_UDP_PARTIAL,
} = UDPConstants;

const BIND_STATE_UNBOUND = 0;
const BIND_STATE_BINDING = 1;
const BIND_STATE_BOUND = 2;
const CONNECT_STATE_DISCONNECTED = 0;
const CONNECT_STATE_CONNECTING = 1;
const CONNECT_STATE_CONNECTED = 2;
const RECV_BUFFER = true;
const SEND_BUFFER = false;

function Socket(type, listener) {
  FunctionPrototypeCall(EventEmitter, this);
  let lookup;
  let recvBufferSize;
  let sendBufferSize;
  let options;
  if (type !== null && typeof type === 'object') {
    options = type;
    type = options.type;
    lookup = options.lookup;
    recvBufferSize = options.recvBufferSize;
    sendBufferSize = options.sendBufferSize;
  }
  const handle = newHandle(type, lookup);
  handle[owner_symbol] = this;

  this.type = type;
  if (typeof listener === 'function') this.on('message', listener);

  this[kStateSymbol] = {
    handle,
    receiving: false,
    bindState: BIND_STATE_UNBOUND,
    connectState: CONNECT_STATE_DISCONNECTED,
    queue: undefined,
    reuseAddr: options?.reuseAddr,
    reusePort: options?.reusePort,
    ipv6Only: options?.ipv6Only,
    recvBufferSize,
    sendBufferSize,
  };

  if (options?.signal !== undefined) {
    const { signal } = options;
    validateAbortSignal(signal, 'options.signal');
    const onAborted = () => {
      if (this[kStateSymbol].handle) this.close();
    };
    if (signal.aborted) {
      onAborted();
    } else {
      signal.addEventListener('abort', onAborted, { once: true });
      this.once('close', () => signal.removeEventListener('abort', onAborted));
    }
  }
}
ObjectSetPrototypeOf(Socket.prototype, EventEmitter.prototype);
ObjectSetPrototypeOf(Socket, EventEmitter);

function createSocket(type, listener) {
  return new Socket(type, listener);
}

function startListening(socket) {
  const state = socket[kStateSymbol];
  state.handle.onmessage = onMessage;
  state.handle.onerror = onError;
  state.handle.recvStart();
  state.receiving = true;
  state.bindState = BIND_STATE_BOUND;
  if (state.recvBufferSize) bufferSize(socket, state.recvBufferSize, RECV_BUFFER);
  if (state.sendBufferSize) bufferSize(socket, state.sendBufferSize, SEND_BUFFER);
  socket.emit('listening');
}

function replaceHandle(self, newHandle) {
  const state = self[kStateSymbol];
  const oldHandle = state.handle;
  newHandle.lookup = oldHandle.lookup;
  newHandle.bind = oldHandle.bind;
  newHandle.send = oldHandle.send;
  newHandle.connect = oldHandle.connect;
  newHandle[owner_symbol] = self;
  oldHandle.close();
  state.handle = newHandle;
}

function bufferSize(self, size, buffer) {
  if (size >>> 0 !== size) throw new ERR_SOCKET_BAD_BUFFER_SIZE();
  const ctx = {};
  const ret = self[kStateSymbol].handle.bufferSize(size, buffer, ctx);
  if (ret === undefined) throw new ERR_SOCKET_BUFFER_SIZE(ctx);
  return ret;
}

Socket.prototype.bind = function(port_, address_ /* , callback */) {
  let port = port_;
  healthCheck(this);
  const state = this[kStateSymbol];
  if (state.bindState !== BIND_STATE_UNBOUND) throw new ERR_SOCKET_ALREADY_BOUND();
  state.bindState = BIND_STATE_BINDING;

  const cb = arguments.length && arguments[arguments.length - 1];
  if (typeof cb === 'function') {
    const removeListeners = () => this.removeListener('error', removeListeners) &&
      this.removeListener('listening', onListening);
    const onListening = () => {
      this.removeListener('error', removeListeners);
      FunctionPrototypeCall(cb, this);
    };
    this.once('error', removeListeners);
    this.once('listening', onListening);
  }

  if (port !== null && typeof port === 'object' && port._handle instanceof UDP) {
    // A handle received from another process.
    replaceHandle(this, port._handle);
    startListening(this);
    return this;
  }

  let address;
  if (port !== null && typeof port === 'object') {
    address = port.address || '';
    const fd = port.fd;
    if (typeof fd === 'number' && fd >= 0) {
      const type = guessHandleType(fd);
      if (type !== 'UDP') throw new ERR_INVALID_FD_TYPE(type);
      const err = state.handle.open(fd);
      if (err) throw new ErrnoException(err, 'open');
      startListening(this);
      return this;
    }
    port = port.port;
  } else {
    address = typeof address_ === 'function' ? '' : address_;
  }
  if (!address) address = this.type === 'udp4' ? '0.0.0.0' : '::';
  if (port === undefined || port === null || typeof port === 'function') port = 0;
  else validatePort(port, 'Port');

  state.handle.lookup(address, (err, ip) => {
    if (!state.handle) return;  // Closed while looking up.
    if (err) {
      state.bindState = BIND_STATE_UNBOUND;
      this.emit('error', err);
      return;
    }
    let flags = 0;
    if (state.reuseAddr) flags |= UV_UDP_REUSEADDR;
    if (state.reusePort) flags |= UV_UDP_REUSEPORT;
    if (state.ipv6Only) flags |= UV_UDP_IPV6ONLY;
    const result = state.handle.bind(ip, port || 0, flags);
    if (result !== 0) {
      const ex = typeof result === 'number' ?
        exceptionWithHostPort(result, 'bind', ip, port) : result;
      state.bindState = BIND_STATE_UNBOUND;
      this.emit('error', ex);
      return;
    }
    startListening(this);
  });
  return this;
};

Socket.prototype.connect = function(port, address, callback) {
  port = validatePort(port, 'Port', false);
  if (typeof address === 'function') {
    callback = address;
    address = '';
  } else if (address === undefined) {
    address = '';
  }
  validateString(address, 'address');
  const state = this[kStateSymbol];
  if (state.connectState !== CONNECT_STATE_DISCONNECTED) {
    throw new ERR_SOCKET_DGRAM_IS_CONNECTED();
  }
  state.connectState = CONNECT_STATE_CONNECTING;
  if (state.bindState === BIND_STATE_UNBOUND) this.bind({ port: 0, exclusive: true }, null);
  if (state.bindState !== BIND_STATE_BOUND) {
    enqueue(this, FunctionPrototypeBind(doConnect, this, port, address, callback));
    return;
  }
  FunctionPrototypeCall(doConnect, this, port, address, callback);
};

function doConnect(port, address, callback) {
  const state = this[kStateSymbol];
  if (!state.handle) return;
  state.handle.lookup(address, (ex, ip) => {
    if (!state.handle) return;
    if (!ex) {
      const err = state.handle.connect(ip, port);
      if (err) ex = exceptionWithHostPort(err, 'connect', address, port);
    }
    if (ex) {
      state.connectState = CONNECT_STATE_DISCONNECTED;
      return process.nextTick(() => {
        if (callback) {
          this.removeListener('connect', callback);
          callback(ex);
        } else {
          this.emit('error', ex);
        }
      });
    }
    state.connectState = CONNECT_STATE_CONNECTED;
    process.nextTick(() => this.emit('connect'));
  });
  if (callback) this.once('connect', callback);
}

Socket.prototype.disconnect = function() {
  const state = this[kStateSymbol];
  if (state.connectState !== CONNECT_STATE_CONNECTED) {
    throw new ERR_SOCKET_DGRAM_NOT_CONNECTED();
  }
  const err = state.handle.disconnect();
  if (err) throw new ErrnoException(err, 'connect');
  state.connectState = CONNECT_STATE_DISCONNECTED;
};

function sliceBuffer(buffer, offset, length) {
  if (typeof buffer === 'string') {
    buffer = Buffer.from(buffer);
  } else if (!isArrayBufferView(buffer)) {
    throw new ERR_INVALID_ARG_TYPE('buffer', ['Buffer', 'TypedArray', 'DataView', 'string'], buffer);
  }
  offset = offset >>> 0;
  length = length >>> 0;
  if (offset > buffer.byteLength) throw new ERR_BUFFER_OUT_OF_BOUNDS('offset');
  if (offset + length > buffer.byteLength) throw new ERR_BUFFER_OUT_OF_BOUNDS('length');
  return Buffer.from(buffer.buffer, buffer.byteOffset + offset, length);
}

function fixBufferList(list) {
  const newlist = new Array(list.length);
  for (let i = 0; i < list.length; i++) {
    const buf = list[i];
    if (typeof buf === 'string') {
      newlist[i] = Buffer.from(buf);
    } else if (isArrayBufferView(buf)) {
      newlist[i] = Buffer.from(buf.buffer, buf.byteOffset, buf.byteLength);
    } else {
      return null;
    }
  }
  return newlist;
}

function enqueue(self, toEnqueue) {
  const state = self[kStateSymbol];
  if (state.queue === undefined) {
    state.queue = [];
    self.once(EventEmitter.errorMonitor, onListenError);
    self.once('listening', onListenSuccess);
  }
  ArrayPrototypePush(state.queue, toEnqueue);
}

function onListenSuccess() {
  this.removeListener(EventEmitter.errorMonitor, onListenError);
  const state = this[kStateSymbol];
  const queue = state.queue;
  state.queue = undefined;
  for (const fn of queue) fn();
}

function onListenError() {
  this.removeListener('listening', onListenSuccess);
  this[kStateSymbol].queue = undefined;
}

// send(msg[, offset, length][, port][, address][, callback])
Socket.prototype.send = function(buffer, offset, length, port, address, callback) {
  let list;
  const state = this[kStateSymbol];
  const connected = state.connectState === CONNECT_STATE_CONNECTED;
  if (!connected) {
    if (address || (port && typeof port !== 'function')) {
      buffer = sliceBuffer(buffer, offset, length);
    } else {
      callback = port;
      port = offset;
      address = length;
    }
  } else if (typeof length === 'number') {
    buffer = sliceBuffer(buffer, offset, length);
    if (typeof port === 'function') {
      callback = port;
      port = null;
    }
  } else if (typeof offset === 'function' || offset === undefined) {
    callback = offset;
  } else {
    // A destination given to a connected socket; refused below.
    port = offset;
    address = length;
  }

  if (!ArrayIsArray(buffer)) {
    if (typeof buffer === 'string') {
      list = [Buffer.from(buffer)];
    } else if (!isArrayBufferView(buffer)) {
      throw new ERR_INVALID_ARG_TYPE('buffer', ['Buffer', 'TypedArray', 'DataView', 'string'], buffer);
    } else {
      list = [Buffer.from(buffer.buffer, buffer.byteOffset, buffer.byteLength)];
    }
  } else if (!(list = fixBufferList(buffer))) {
    throw new ERR_INVALID_ARG_TYPE('buffer list arguments', ['Buffer', 'TypedArray', 'DataView', 'string'], buffer);
  }

  if (!connected) port = validatePort(port, 'Port', false);
  if (typeof address === 'function') {
    callback = address;
    address = undefined;
  } else if (address != null) {
    validateString(address, 'address');
  }
  if (connected && (port || address)) throw new ERR_SOCKET_DGRAM_IS_CONNECTED();
  healthCheck(this);

  if (state.bindState === BIND_STATE_UNBOUND) this.bind({ port: 0, exclusive: true }, null);
  if (list.length === 0) ArrayPrototypePush(list, Buffer.alloc(0));

  if (state.bindState !== BIND_STATE_BOUND) {
    enqueue(this, () => sendParsed(this, list, port, address, callback));
    return;
  }
  sendParsed(this, list, port, address, callback);
};

function sendParsed(self, list, port, address, callback) {
  const state = self[kStateSymbol];
  if (!state.handle) return;
  const afterDns = (ex, ip) => {
    defaultTriggerSend(self, ex, list, port, ip, address, callback);
  };
  if (state.connectState !== CONNECT_STATE_CONNECTED) {
    state.handle.lookup(address, afterDns);
  } else {
    afterDns(null, null);
  }
}

function defaultTriggerSend(self, ex, list, port, ip, address, callback) {
  const callbackGiven = typeof callback === 'function';
  if (ex) {
    if (callbackGiven) {
      process.nextTick(callback, ex);
      return;
    }
    process.nextTick(() => self.emit('error', ex));
    return;
  }
  const state = self[kStateSymbol];
  if (!state.handle) return;
  const req = new SendWrap();
  req.address = address;
  req.port = port;
  if (callbackGiven) {
    req.callback = callback;
    req.oncomplete = afterSend;
  }
  let err;
  if (port) {
    err = state.handle.send(req, list, list.length, port, ip, callbackGiven);
  } else {
    err = state.handle.send(req, list, list.length, callbackGiven);
  }
  if (err && callbackGiven) {
    // Sent at once (sent bytes + 1), or failed before anything queued.
    const ex = err < 0 ? exceptionWithHostPort(err, 'send', address, port) : null;
    process.nextTick(callback, ex, err > 0 ? err - 1 : undefined);
  } else if (err < 0) {
    process.nextTick(() => self.emit('error', exceptionWithHostPort(err, 'send', address, port)));
  }
}

function afterSend(err, sent) {
  const ex = err ? exceptionWithHostPort(err, 'send', this.address, this.port) : null;
  this.callback(ex, sent);
}

Socket.prototype.close = function(callback) {
  const state = this[kStateSymbol];
  const queue = state.queue;
  if (typeof callback === 'function') this.on('close', callback);
  if (queue !== undefined) {
    ArrayPrototypePush(queue, FunctionPrototypeBind(this.close, this));
    return this;
  }
  healthCheck(this);
  stopReceiving(this);
  state.handle.close();
  state.handle = null;
  process.nextTick(() => this.emit('close'));
  return this;
};

Socket.prototype[SymbolAsyncDispose] = async function() {
  if (!this[kStateSymbol].handle) return;
  const { promisify } = require('util');
  await FunctionPrototypeCall(promisify(this.close), this);
};

Socket.prototype.address = function() {
  healthCheck(this);
  const out = {};
  const err = this[kStateSymbol].handle.getsockname(out);
  if (err) throw new ErrnoException(err, 'getsockname');
  return out;
};

Socket.prototype.remoteAddress = function() {
  healthCheck(this);
  const state = this[kStateSymbol];
  if (state.connectState !== CONNECT_STATE_CONNECTED) {
    throw new ERR_SOCKET_DGRAM_NOT_CONNECTED();
  }
  const out = {};
  const err = state.handle.getpeername(out);
  if (err) throw new ErrnoException(err, 'getpeername');
  return out;
};

function simpleSetter(method, syscall, validate) {
  return function(arg) {
    if (validate) validate(arg);
    healthCheck(this);
    const err = this[kStateSymbol].handle[method](arg);
    if (err) throw new ErrnoException(err, syscall);
    return arg;
  };
}

const validateTTL = (ttl) => validateNumber(ttl, 'ttl');
Socket.prototype.setBroadcast = function(arg) {
  healthCheck(this);
  const err = this[kStateSymbol].handle.setBroadcast(arg ? 1 : 0);
  if (err) throw new ErrnoException(err, 'setBroadcast');
};
Socket.prototype.setTTL = simpleSetter('setTTL', 'setTTL', validateTTL);
Socket.prototype.setMulticastTTL = simpleSetter('setMulticastTTL', 'setMulticastTTL', validateTTL);
Socket.prototype.setMulticastLoopback = function(arg) {
  healthCheck(this);
  const err = this[kStateSymbol].handle.setMulticastLoopback(arg ? 1 : 0);
  if (err) throw new ErrnoException(err, 'setMulticastLoopback');
  return arg;
};
Socket.prototype.setMulticastInterface = function(interfaceAddress) {
  healthCheck(this);
  validateString(interfaceAddress, 'interfaceAddress');
  const err = this[kStateSymbol].handle.setMulticastInterface(interfaceAddress);
  if (err) throw new ErrnoException(err, 'setMulticastInterface');
};

function membership(method, syscall) {
  return function(multicastAddress, interfaceAddress) {
    healthCheck(this);
    if (!multicastAddress) throw new ERR_MISSING_ARGS('multicastAddress');
    validateString(multicastAddress, 'multicastAddress');
    const err = this[kStateSymbol].handle[method](multicastAddress, interfaceAddress);
    if (err) throw new ErrnoException(err, syscall);
  };
}
Socket.prototype.addMembership = membership('addMembership', 'addMembership');
Socket.prototype.dropMembership = membership('dropMembership', 'dropMembership');

function sourceMembership(method, syscall) {
  return function(sourceAddress, groupAddress, interfaceAddress) {
    healthCheck(this);
    validateString(sourceAddress, 'sourceAddress');
    validateString(groupAddress, 'groupAddress');
    const err = this[kStateSymbol].handle[method](sourceAddress, groupAddress, interfaceAddress);
    if (err) throw new ErrnoException(err, syscall);
  };
}
Socket.prototype.addSourceSpecificMembership =
  sourceMembership('addSourceSpecificMembership', 'addSourceSpecificMembership');
Socket.prototype.dropSourceSpecificMembership =
  sourceMembership('dropSourceSpecificMembership', 'dropSourceSpecificMembership');

Socket.prototype.setRecvBufferSize = function(size) { bufferSize(this, size, RECV_BUFFER); };
Socket.prototype.setSendBufferSize = function(size) { bufferSize(this, size, SEND_BUFFER); };
Socket.prototype.getRecvBufferSize = function() { return bufferSize(this, 0, RECV_BUFFER); };
Socket.prototype.getSendBufferSize = function() { return bufferSize(this, 0, SEND_BUFFER); };
Socket.prototype.getSendQueueSize = function() {
  return this[kStateSymbol].handle.getSendQueueSize();
};
Socket.prototype.getSendQueueCount = function() {
  return this[kStateSymbol].handle.getSendQueueCount();
};

Socket.prototype.ref = function() {
  const handle = this[kStateSymbol].handle;
  if (handle) handle.ref();
  return this;
};

Socket.prototype.unref = function() {
  const handle = this[kStateSymbol].handle;
  if (handle) handle.unref();
  return this;
};

function healthCheck(socket) {
  if (!socket[kStateSymbol].handle) throw new ERR_SOCKET_DGRAM_NOT_RUNNING();
}

function stopReceiving(socket) {
  const state = socket[kStateSymbol];
  if (!state.receiving) return;
  state.handle.recvStop();
  state.receiving = false;
}

function onMessage(nread, handle, buf, rinfo, flags) {
  const self = handle[owner_symbol];
  if (nread < 0) {
    self.emit('error', new ErrnoException(nread, 'recvmsg'));
    return;
  }
  rinfo.size = buf.length;
  // A datagram cut short by the receive buffer is marked, not passed off
  // as whole.
  if (flags & UV_UDP_PARTIAL) rinfo.truncated = true;
  self.emit('message', buf, rinfo);
}

function onError(nread, handle, error) {
  const self = handle[owner_symbol];
  self.emit('error', error);
}

ObjectDefineProperty(Socket.prototype, '_handle', {
  __proto__: null,
  configurable: true,
  enumerable: false,
  get() { return this[kStateSymbol].handle; },
});

const { markUncloneableClass } = require('internal/worker/js_transferable');
// Their state lives in native handles or hidden slots: a clone would be empty.
markUncloneableClass(Socket);

module.exports = {
  createSocket,
  Socket,
};

// The IPC channel recognises datagram handles and sockets by these.
ObjectDefineProperty(module.exports, '_UDP', { __proto__: null, value: UDP });
ObjectDefineProperty(module.exports, '_kStateSymbol', { __proto__: null, value: kStateSymbol });

