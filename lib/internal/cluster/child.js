'use strict';

// A cluster worker's side: servers ask the primary for the listening
// handle of their address instead of binding one themselves.

const {
  FunctionPrototypeCall,
  ObjectAssign,
  SafeMap,
  SafeSet,
} = primordials;

const EventEmitter = require('events');
const Worker = require('internal/cluster/worker');

const cluster = new EventEmitter();
const callbacks = new SafeMap();
const servers = new SafeSet();
const roundRobinHandles = new SafeMap();
let seq = 0;

cluster.isWorker = true;
cluster.isMaster = false;
cluster.isPrimary = false;
cluster.worker = null;
cluster.Worker = Worker;

cluster._setupWorker = function() {
  const worker = new Worker({
    id: +require('internal/cluster/utils').state.workerId | 0,
    process,
    state: 'online',
  });
  cluster.worker = worker;
  process.once('disconnect', () => {
    worker.emit('disconnect');
    // Servers close so that the worker can end once the primary lets go.
    for (const server of servers) server.close();
    servers.clear();
    if (!worker.exitedAfterDisconnect) process.exit(0);
  });
  process.on('internalMessage', (message, handle) => {
    if (message.cmd !== 'VORN_CLUSTER') return;
    if (message.act === 'newconn') {
      onNewConnection(message, handle);
      return;
    }
    if (message.act !== 'reply') return;
    const callback = callbacks.get(message.seq);
    if (callback === undefined) {
      handle?.close();
      return;
    }
    callbacks.delete(message.seq);
    if (message.roundRobin && message.errno === 0) {
      handle = roundRobinHandle(message.key, message.sockname);
    }
    callback(message.errno, handle);
  });
  send({ act: 'online' });
};

// A server of a round-robin address listens on nothing here: the
// primary accepts and passes each connection over the channel.
function roundRobinHandle(key, sockname) {
  const handle = {
    onconnection: null,
    listen() { return 0; },
    close(callback) {
      if (roundRobinHandles.get(key) === handle) {
        roundRobinHandles.delete(key);
        send({ act: 'close', key });
      }
      if (typeof callback === 'function') process.nextTick(callback);
    },
    getsockname(out) {
      if (sockname) ObjectAssign(out, sockname);
      return 0;
    },
    ref() {},
    unref() {},
  };
  roundRobinHandles.set(key, handle);
  return handle;
}

function onNewConnection(message, connection) {
  const server = roundRobinHandles.get(message.key);
  const accepted = server !== undefined && connection != null &&
    typeof server.onconnection === 'function';
  send({ act: 'newconnAck', seq: message.seq, accepted });
  if (!accepted) {
    connection?.close();
    return;
  }
  FunctionPrototypeCall(server.onconnection, server, 0, connection);
}

function send(message, callback) {
  return process.send({ cmd: 'VORN_CLUSTER', ...message }, callback);
}

// Called by net for a server of this worker: `cb(errno, handle)`.
cluster._getServer = function(server, options, cb) {
  const id = ++seq;
  callbacks.set(id, (errno, handle) => {
    if (errno) return cb(errno, null);
    if (!handle) return cb(require('internal/errors').codes.ERR_INVALID_HANDLE_TYPE, null);
    servers.add(server);
    server.once('close', () => servers.delete(server));
    // The primary learns the address the shared socket really has.
    server.once('listening', () => {
      const address = server.address();
      send({
        act: 'listening',
        address: typeof address === 'string' ? address : address.address,
        port: typeof address === 'string' ? -1 : address.port,
        addressType: options.addressType,
        fd: options.fd,
      });
    });
    cb(0, handle);
  });
  send({
    act: 'queryServer',
    seq: id,
    address: options.address,
    port: options.port,
    addressType: options.addressType,
    fd: options.fd,
    flags: options.flags,
    backlog: options.backlog,
  });
};

Worker.prototype.disconnect = function() {
  this.exitedAfterDisconnect = true;
  for (const server of servers) server.close();
  servers.clear();
  process.disconnect();
  return this;
};

Worker.prototype.destroy = function() {
  this.exitedAfterDisconnect = true;
  if (!process.connected) {
    process.exit(0);
  } else {
    process.once('disconnect', () => process.exit(0));
    process.disconnect();
  }
};

module.exports = cluster;
