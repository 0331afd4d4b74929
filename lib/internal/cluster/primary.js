'use strict';

// The primary's side of a cluster: forking workers, and the listening
// handles it makes once per address and hands to every worker that asks,
// so that all workers accept on one socket.

const {
  ArrayPrototypeSlice,
  ObjectKeys,
  ObjectValues,
  SafeMap,
} = primordials;

const EventEmitter = require('events');
const { fork } = require('child_process');
const path = require('path');
const Worker = require('internal/cluster/worker');

const cluster = new EventEmitter();
const handles = new SafeMap();
let ids = 0;
let initialized = false;

cluster.isWorker = false;
cluster.isMaster = true;
cluster.isPrimary = true;
cluster.Worker = Worker;
cluster.workers = {};
cluster.settings = {};
cluster.SCHED_NONE = 1;
cluster.SCHED_RR = 2;
// Workers share the listening socket and the kernel spreads connections.
cluster.schedulingPolicy = cluster.SCHED_NONE;

cluster.setupPrimary = function(options) {
  const settings = {
    args: ArrayPrototypeSlice(process.argv, 2),
    exec: process.argv[1],
    execArgv: process.execArgv,
    silent: false,
    ...cluster.settings,
    ...options,
  };
  cluster.settings = settings;
  if (initialized) return;
  initialized = true;
  process.nextTick(() => cluster.emit('setup', settings));
};
cluster.setupMaster = cluster.setupPrimary;

function createWorkerProcess(id, env) {
  const settings = cluster.settings;
  const workerEnv = { ...process.env, ...env, VORN_CLUSTER_WORKER_ID: `${id}` };
  return fork(path.resolve(settings.exec), settings.args, {
    cwd: settings.cwd,
    env: workerEnv,
    execArgv: settings.execArgv,
    execPath: settings.execPath,
    gid: settings.gid,
    serialization: settings.serialization,
    silent: settings.silent,
    stdio: settings.stdio,
    uid: settings.uid,
  });
}

function removeWorker(worker) {
  delete cluster.workers[worker.id];
  if (ObjectKeys(cluster.workers).length === 0) {
    // The last worker is gone: the shared sockets close.
    for (const handle of handles.values()) handle.close();
    handles.clear();
  }
}

cluster.fork = function(env) {
  cluster.setupPrimary();
  const id = ++ids;
  const workerProcess = createWorkerProcess(id, env);
  const worker = new Worker({ id, process: workerProcess });

  worker.on('message', function(message, handle) {
    cluster.emit('message', this, message, handle);
  });
  worker.process.once('exit', (exitCode, signalCode) => {
    if (!worker.isConnected()) removeWorker(worker);
    worker.exitedAfterDisconnect = !!worker.exitedAfterDisconnect;
    worker.state = 'dead';
    worker.emit('exit', exitCode, signalCode);
    cluster.emit('exit', worker, exitCode, signalCode);
  });
  worker.process.once('disconnect', () => {
    if (worker.isDead()) removeWorker(worker);
    worker.exitedAfterDisconnect = !!worker.exitedAfterDisconnect;
    worker.state = 'disconnected';
    worker.emit('disconnect');
    cluster.emit('disconnect', worker);
  });
  worker.process.on('internalMessage', (message, handle) => onWorkerMessage(worker, message, handle));
  process.nextTick(() => cluster.emit('fork', worker));
  cluster.workers[worker.id] = worker;
  return worker;
};

function onWorkerMessage(worker, message) {
  if (message.cmd !== 'VORN_CLUSTER') return;
  switch (message.act) {
    case 'online':
      worker.state = 'online';
      worker.emit('online');
      cluster.emit('online', worker);
      break;
    case 'queryServer':
      queryServer(worker, message);
      break;
    case 'listening': {
      const info = { addressType: message.addressType, address: message.address,
                     port: message.port, fd: message.fd };
      worker.state = 'listening';
      worker.emit('listening', info);
      cluster.emit('listening', worker, info);
      break;
    }
  }
}

function queryServer(worker, message) {
  if (!worker.isConnected()) return;
  const key = `${message.address}:${message.port}:${message.addressType}:${message.fd}`;
  let handle = handles.get(key);
  let errno = 0;
  if (handle === undefined) {
    const { _createServerHandle } = require('net');
    let result;
    if (!message.address && typeof message.fd !== 'number') {
      // Any address: IPv6 when the host has it, else IPv4.
      result = _createServerHandle('::', message.port, 6, undefined, message.flags);
      if (typeof result === 'number') {
        result = _createServerHandle('0.0.0.0', message.port, 4, undefined, message.flags);
      }
    } else {
      result = _createServerHandle(message.address, message.port,
                                   message.addressType, message.fd, message.flags);
    }
    if (typeof result === 'number') {
      errno = result;
    } else {
      handle = result;
      handles.set(key, handle);
    }
  }
  const reply = { cmd: 'VORN_CLUSTER', act: 'reply', seq: message.seq, errno };
  worker.process.send(reply, errno === 0 ? handle : undefined);
}

cluster.disconnect = function(cb) {
  const workers = ObjectValues(cluster.workers);
  if (workers.length === 0) {
    if (typeof cb === 'function') process.nextTick(cb);
    return;
  }
  let left = workers.length;
  for (const worker of workers) {
    worker.once('disconnect', () => {
      if (--left === 0 && typeof cb === 'function') cb();
    });
    worker.disconnect();
  }
};

Worker.prototype.disconnect = function() {
  this.exitedAfterDisconnect = true;
  if (this.process.connected) this.process.disconnect();
  return this;
};

Worker.prototype.destroy = function(signo) {
  const proc = this.process;
  signo = signo || 'SIGTERM';
  this.exitedAfterDisconnect = true;
  if (proc.connected) proc.disconnect();
  proc.kill(signo);
};

module.exports = cluster;
