'use strict';

// The primary's side of a cluster: forking workers, and the listening
// socket it makes once per address, either handed to every worker that
// asks (shared) or accepted on here with connections passed out in turn
// (round robin).

const {
  ArrayPrototypeSlice,
  ObjectKeys,
  ObjectValues,
  SafeMap,
} = primordials;

const EventEmitter = require('events');
const { validateOptionsBag } = require('internal/validators');
const { fork } = require('child_process');
const path = require('path');
const { environmentEntries } = require('internal/util');
const Worker = require('internal/cluster/worker');
const RoundRobinHandle = require('internal/cluster/round_robin_handle');
const SharedHandle = require('internal/cluster/shared_handle');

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
// By default the primary accepts and hands connections out in turn; with
// "none" workers share the listening socket and the kernel chooses.
{
  const policy = process.env.VORN_CLUSTER_SCHED_POLICY;
  if (policy === 'rr') cluster.schedulingPolicy = cluster.SCHED_RR;
  else if (policy === 'none') cluster.schedulingPolicy = cluster.SCHED_NONE;
  else cluster.schedulingPolicy = cluster.SCHED_RR;
}

cluster.setupPrimary = function(options) {
  validateOptionsBag(options, 'settings');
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
  const workerEnv = { __proto__: null, ...process.env };
  const entries = environmentEntries(env);
  for (let i = 0; i < entries.length; i++) workerEnv[entries[i][0]] = entries[i][1];
  workerEnv.VORN_CLUSTER_WORKER_ID = `${id}`;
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
  // A socket no worker uses any more closes.
  for (const { 0: key, 1: handle } of handles) {
    if (handle.remove(worker)) handles.delete(key);
  }
  if (ObjectKeys(cluster.workers).length === 0) {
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
    case 'close':
      closeServer(worker, message);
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
  if (handle === undefined || handle.handle === null && handle.errno === 0) {
    let address = message.address;
    const options = { ...message };
    if (!address && typeof message.fd !== 'number') {
      // Any address: IPv6 when the host has it, else IPv4.
      const { _createServerHandle } = require('net');
      const probe = _createServerHandle('::', 0, 6, undefined, message.flags);
      if (typeof probe === 'number') {
        address = '0.0.0.0';
        options.addressType = 4;
      } else {
        probe.close();
        address = '::';
        options.addressType = 6;
      }
    }
    // Local sockets and descriptors given by the user are shared as they
    // are: only TCP addresses take turns through the primary.
    const roundRobin = cluster.schedulingPolicy === cluster.SCHED_RR &&
      typeof message.fd !== 'number' && options.addressType !== -1;
    handle = roundRobin ?
      new RoundRobinHandle(key, address, options) :
      new SharedHandle(key, address, options);
    handles.set(key, handle);
  }
  handle.add(worker, (errno, reply, native) => {
    if (errno !== 0) {
      handles.delete(key);
      handle.remove(worker);
    }
    worker.process.send({ cmd: 'VORN_CLUSTER', act: 'reply', seq: message.seq,
                          errno, ...reply, roundRobin: reply !== null },
                        errno === 0 ? native ?? undefined : undefined);
  });
}

// A worker's server closed: it takes no more connections of that address.
function closeServer(worker, message) {
  const handle = handles.get(message.key);
  if (handle !== undefined && handle.remove(worker)) handles.delete(message.key);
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
