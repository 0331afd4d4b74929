'use strict';

const {
  ArrayPrototypeIndexOf,
  ArrayPrototypePop,
  ArrayPrototypePush,
  ArrayPrototypeShift,
  ArrayPrototypeSplice,
  FunctionPrototypeCall,
  ObjectKeys,
  ObjectSetPrototypeOf,
  ObjectValues,
  Symbol,
} = primordials;

const net = require('net');
const EventEmitter = require('events');
const { validateNumber, validateOneOf, validateOptionsBag } = require('internal/validators');

const kRequestOptions = Symbol('requestOptions');
const kOnFree = Symbol('onFree');
// Whether a socket still counts towards totalSocketCount.
const kCounted = Symbol('counted');

/**
 * Keeps sockets per origin for reuse and queues requests beyond the
 * per-origin and total limits.
 */
function Agent(options) {
  if (!(this instanceof Agent)) return new Agent(options);
  validateOptionsBag(options, 'options');
  FunctionPrototypeCall(EventEmitter, this);

  this.defaultPort = 80;
  this.protocol = 'http:';
  this.options = { __proto__: null, ...options };
  if (this.options.noDelay === undefined) this.options.noDelay = true;
  // Every socket is made for a request, so a path in the options is noise.
  this.options.path = null;

  this.requests = { __proto__: null };
  this.sockets = { __proto__: null };
  this.freeSockets = { __proto__: null };
  this.keepAliveMsecs = this.options.keepAliveMsecs || 1000;
  this.keepAlive = this.options.keepAlive || false;
  this.maxSockets = this.options.maxSockets || Agent.defaultMaxSockets;
  this.maxFreeSockets = this.options.maxFreeSockets || 256;
  this.scheduling = this.options.scheduling || 'lifo';
  this.maxTotalSockets = this.options.maxTotalSockets;
  this.totalSocketCount = 0;

  validateOneOf(this.scheduling, 'scheduling', ['fifo', 'lifo']);
  if (this.maxTotalSockets !== undefined) {
    validateNumber(this.maxTotalSockets, 'maxTotalSockets', 1);
  } else {
    this.maxTotalSockets = Infinity;
  }

  this.on('free', (socket, opts) => this[kOnFree](socket, opts));
}
ObjectSetPrototypeOf(Agent.prototype, EventEmitter.prototype);
ObjectSetPrototypeOf(Agent, EventEmitter);

Agent.defaultMaxSockets = Infinity;
Agent.prototype.createConnection = net.createConnection;

Agent.prototype[kOnFree] = function onFree(socket, options) {
  const name = this.getName(options);
  if (!socket.writable) {
    socket.destroy();
    return;
  }

  const waiting = this.requests[name];
  if (waiting?.length) {
    const req = ArrayPrototypeShift(waiting);
    if (waiting.length === 0) delete this.requests[name];
    socket._httpMessage = null;
    this.reuseSocket(socket, req);
    setRequestSocket(this, req, socket);
    return;
  }

  const req = socket._httpMessage;
  if (!req || !req.shouldKeepAlive || !this.keepAlive) {
    socket.destroy();
    return;
  }

  const freeList = this.freeSockets[name] ?? [];
  const inUse = this.sockets[name]?.length ?? 0;
  if (this.totalSocketCount > this.maxTotalSockets ||
      freeList.length + inUse > this.maxSockets ||
      freeList.length >= this.maxFreeSockets ||
      // Another origin waits for room under the total limit.
      (this.totalSocketCount >= this.maxTotalSockets && this.hasWaitingRequests()) ||
      !this.keepSocketAlive(socket)) {
    socket.destroy();
    return;
  }

  this.freeSockets[name] = freeList;
  socket._httpMessage = null;
  this.removeSocketFrom(this.sockets, name, socket);
  ArrayPrototypePush(freeList, socket);
  socket.once('error', freeSocketErrorListener);
};

function freeSocketErrorListener(err) {
  // An idle socket that fails is dropped; its close removes it.
  this.destroy();
  this.emit('agentRemove');
}

Agent.prototype.hasWaitingRequests = function hasWaitingRequests() {
  for (const name in this.requests) {
    if (this.requests[name].length) return true;
  }
  return false;
};

Agent.prototype.getName = function getName(options = {}) {
  let name = options.host || 'localhost';
  name += ':';
  if (options.port) name += options.port;
  name += ':';
  if (options.localAddress) name += options.localAddress;
  if (options.family === 4 || options.family === 6) name += `:${options.family}`;
  if (options.socketPath) name += `:${options.socketPath}`;
  return name;
};

Agent.prototype.addRequest = function addRequest(req, options, port, localAddress) {
  if (typeof options === 'string') {
    options = { __proto__: null, host: options, port, localAddress };
  }
  options = { __proto__: null, ...options, ...this.options };
  if (options.socketPath) options.path = options.socketPath;
  normalizeServerName(options, req);

  const name = this.getName(options);
  this.sockets[name] ??= [];
  const freeList = this.freeSockets[name];
  let socket;
  while (freeList?.length && !socket) {
    const candidate = this.scheduling === 'fifo' ?
      ArrayPrototypeShift(freeList) : ArrayPrototypePop(freeList);
    // One whose `destroyed` was set by hand still holds its handle.
    if (!candidate.destroyed) socket = candidate;
    else candidate.destroy();
  }
  if (freeList?.length === 0) delete this.freeSockets[name];

  const inUse = this.sockets[name].length;
  if (socket) {
    this.reuseSocket(socket, req);
    setRequestSocket(this, req, socket);
    ArrayPrototypePush(this.sockets[name], socket);
  } else if (inUse < this.maxSockets && this.makeRoom()) {
    this.createSocket(req, options, (err, newSocket) => {
      if (err) req.onSocket(newSocket, err);
      else setRequestSocket(this, req, newSocket);
    });
  } else {
    req[kRequestOptions] = options;
    this.requests[name] ??= [];
    ArrayPrototypePush(this.requests[name], req);
  }
};

// Under the total limit a new socket may be made; at the limit an idle
// socket of any origin gives way.
Agent.prototype.makeRoom = function makeRoom() {
  if (this.totalSocketCount < this.maxTotalSockets) return true;
  for (const name in this.freeSockets) {
    const idle = this.freeSockets[name];
    if (idle.length) {
      const victim = ArrayPrototypeShift(idle);
      if (idle.length === 0) delete this.freeSockets[name];
      this.totalSocketCount--;
      victim[kCounted] = false;
      victim.destroy();
      return true;
    }
  }
  return false;
};

function normalizeServerName(options, req) {
  if (options.servername === undefined && req) {
    const host = req.getHeader?.('host');
    // Server names are host names: an address literal is sent without one.
    if (typeof host === 'string' && net.isIP(stripPort(host)) === 0) {
      options.servername = stripPort(host);
    }
  }
  if (options.servername === '') delete options.servername;
}

function stripPort(host) {
  if (host[0] === '[') {
    const end = host.indexOf(']');
    return end === -1 ? host : host.slice(1, end);
  }
  const colon = host.indexOf(':');
  return colon === -1 ? host : host.slice(0, colon);
}

Agent.prototype.createSocket = function createSocket(req, options, cb) {
  options = { __proto__: null, ...options, ...this.options };
  if (options.socketPath) options.path = options.socketPath;
  normalizeServerName(options, req);
  const name = this.getName(options);
  options._agentKey = name;
  options.encoding = null;

  let called = false;
  const oncreate = (err, socket) => {
    if (called) return;
    called = true;
    if (err) return cb(err);
    this.sockets[name] ??= [];
    ArrayPrototypePush(this.sockets[name], socket);
    this.totalSocketCount++;
    socket[kCounted] = true;
    installListeners(this, socket, options);
    cb(null, socket);
  };

  let socket;
  try {
    socket = this.createConnection(options, oncreate);
  } catch (err) {
    return oncreate(err);
  }
  if (socket) oncreate(null, socket);
};

function installListeners(agent, socket, options) {
  function onFree() {
    agent.emit('free', socket, options);
  }
  function onClose() {
    agent.removeSocket(socket, options);
  }
  function onTimeout() {
    // Idle pooled sockets are dropped when their keep-alive time is up.
    const idle = agent.freeSockets[agent.getName(options)];
    if (idle && ArrayPrototypeIndexOf(idle, socket) !== -1) {
      socket.destroy();
      agent.removeSocket(socket, options);
    }
  }
  function onRemove() {
    agent.removeSocket(socket, options);
    socket.removeListener('close', onClose);
    socket.removeListener('free', onFree);
    socket.removeListener('timeout', onTimeout);
    socket.removeListener('agentRemove', onRemove);
  }
  socket.on('free', onFree);
  socket.on('close', onClose);
  socket.on('timeout', onTimeout);
  socket.on('agentRemove', onRemove);
}

Agent.prototype.removeSocketFrom = function removeSocketFrom(sets, name, socket) {
  const list = sets[name];
  if (!list) return false;
  const index = ArrayPrototypeIndexOf(list, socket);
  if (index === -1) return false;
  ArrayPrototypeSplice(list, index, 1);
  if (list.length === 0) delete sets[name];
  return true;
};

Agent.prototype.removeSocket = function removeSocket(socket, options) {
  const name = this.getName(options);
  this.removeSocketFrom(this.sockets, name, socket);
  this.removeSocketFrom(this.freeSockets, name, socket);
  if (socket[kCounted]) {
    socket[kCounted] = false;
    this.totalSocketCount--;
  }
  // The room this socket leaves goes to a waiting request: first of its
  // own origin, else of any origin that waits.
  if (this.requests[name]?.length) {
    this.startWaiting(name);
  } else if (this.totalSocketCount < this.maxTotalSockets) {
    for (const other of ObjectKeys(this.requests)) {
      if ((this.sockets[other]?.length ?? 0) < this.maxSockets) {
        this.startWaiting(other);
        break;
      }
    }
  }
};

Agent.prototype.startWaiting = function startWaiting(name) {
  const queue = this.requests[name];
  const req = ArrayPrototypeShift(queue);
  if (queue.length === 0) delete this.requests[name];
  this.createSocket(req, req[kRequestOptions], (err, socket) => {
    if (err) req.onSocket(socket, err);
    else setRequestSocket(this, req, socket);
  });
};

Agent.prototype.removeRequest = function removeRequest(req) {
  for (const name in this.requests) {
    const queue = this.requests[name];
    const index = ArrayPrototypeIndexOf(queue, req);
    if (index !== -1) {
      ArrayPrototypeSplice(queue, index, 1);
      if (queue.length === 0) delete this.requests[name];
      return true;
    }
  }
  return false;
};

Agent.prototype.keepSocketAlive = function keepSocketAlive(socket) {
  socket.setKeepAlive(true, this.keepAliveMsecs);
  // A pooled socket alone does not keep the process alive.
  socket.unref();
  const timeout = this.options.timeout;
  if (timeout !== undefined && socket.timeout !== timeout) socket.setTimeout(timeout);
  return true;
};

Agent.prototype.reuseSocket = function reuseSocket(socket, req) {
  socket.removeListener('error', freeSocketErrorListener);
  req.reusedSocket = true;
  socket.ref();
};

Agent.prototype.destroy = function destroy() {
  for (const sets of [this.freeSockets, this.sockets]) {
    for (const list of ObjectValues(sets)) {
      for (const socket of [...list]) socket.destroy();
    }
  }
};

function setRequestSocket(agent, req, socket) {
  req.onSocket(socket);
  const agentTimeout = agent.options.timeout || 0;
  if (req.timeout === undefined || req.timeout === agentTimeout) return;
  socket.setTimeout(req.timeout);
}

module.exports = {
  Agent,
  globalAgent: new Agent({ keepAlive: true, scheduling: 'lifo', timeout: 5000 }),
};
