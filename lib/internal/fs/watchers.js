'use strict';

// File watchers: fs.watch over FSEvent handles (one per directory when
// recursive), fs.watchFile/unwatchFile over polling StatWatcher handles,
// and the async iterator of fs.promises.watch.

const {
  ArrayPrototypePush,
  ArrayPrototypeShift,
  FunctionPrototypeCall,
  ObjectSetPrototypeOf,
  Promise,
  PromiseResolve,
  SafeMap,
  Symbol,
  SymbolAsyncIterator,
} = primordials;

const { markTransferMode } = require('internal/worker/js_transferable');

const EventEmitter = require('events');
const path = require('path');
const {
  AbortError,
  UVException,
  codes: {
    ERR_INVALID_ARG_VALUE,
  },
} = require('internal/errors');
const {
  getStatsFromBinding,
  getValidatedPath,
} = require('internal/fs/utils');
const {
  validateAbortSignal,
  validateBoolean,
  validateFunction,
  validateObject,
  validateUint32,
} = require('internal/validators');
const { FSEvent } = internalBinding('fs_event_wrap');
const { StatWatcher: _StatWatcher } = internalBinding('fs');
const { UV_ENOSPC } = internalBinding('uv');
const { owner_symbol } = internalBinding('symbols');

const kOldStatus = Symbol('kOldStatus');
const kUseBigint = Symbol('kUseBigint');
const kFSWatchStart = Symbol('kFSWatchStart');
const kFSStatWatcherStart = Symbol('kFSStatWatcherStart');
const kFSStatWatcherRefCount = Symbol('kFSStatWatcherRefCount');
const kFSStatWatcherAddOrCleanRef = Symbol('kFSStatWatcherAddOrCleanRef');

// --- Polling watchers.

function emitStop(self) {
  self.emit('stop');
}

function StatWatcher(bigint) {
  FunctionPrototypeCall(EventEmitter, this);
  // Its state is native: a copy would be an empty shell.
  markTransferMode(this, false, false);
  this._handle = null;
  this[kOldStatus] = -1;
  this[kUseBigint] = bigint;
  this[kFSStatWatcherRefCount] = 1;
}
ObjectSetPrototypeOf(StatWatcher.prototype, EventEmitter.prototype);
ObjectSetPrototypeOf(StatWatcher, EventEmitter);

function onchange(newStatus, stats) {
  const self = this[owner_symbol];
  if (self[kOldStatus] === -1 && newStatus === -1 &&
      stats[2 /* new nlink */] === stats[16 /* old nlink */]) {
    return;
  }
  self[kOldStatus] = newStatus;
  self.emit('change', getStatsFromBinding(stats), getStatsFromBinding(stats, 18));
}

StatWatcher.prototype[kFSStatWatcherStart] = function(filename, persistent, interval) {
  if (this._handle) return;
  this._handle = new _StatWatcher(this[kUseBigint]);
  this._handle[owner_symbol] = this;
  this._handle.onchange = onchange;
  if (!persistent) this._handle.unref();
  validateUint32(interval, 'interval');
  const err = this._handle.start(filename, interval);
  if (err) {
    const error = new UVException({ errno: err, syscall: 'watch', path: filename });
    error.filename = filename;
    throw error;
  }
};

StatWatcher.prototype.start = () => {};

StatWatcher.prototype.stop = function() {
  if (!this._handle) return;
  process.nextTick(emitStop, this);
  this._handle.close();
  this._handle = null;
};

StatWatcher.prototype[kFSStatWatcherAddOrCleanRef] = function(operate) {
  if (operate === 'add') {
    this[kFSStatWatcherRefCount]++;
  } else if (operate === 'clean') {
    this[kFSStatWatcherRefCount] = 0;
    this._handle?.unref();
  } else if (operate === 'cleanAll') {
    this[kFSStatWatcherRefCount] = 0;
    this._handle?.unref();
  }
};

StatWatcher.prototype.ref = function() {
  this._handle?.ref();
  return this;
};

StatWatcher.prototype.unref = function() {
  this._handle?.unref();
  return this;
};

const statWatchers = new SafeMap();

function watchFile(filename, options, listener) {
  filename = getValidatedPath(filename);
  filename = path.resolve(filename);
  let stat;
  if (options === null || typeof options !== 'object') {
    listener = options;
    options = null;
  }
  options = {
    interval: 5007,
    persistent: true,
    ...options,
  };
  validateFunction(listener, 'listener');
  stat = statWatchers.get(filename);
  if (stat === undefined) {
    stat = new StatWatcher(options.bigint);
    stat[kFSStatWatcherStart](filename, options.persistent, options.interval);
    statWatchers.set(filename, stat);
  } else {
    stat[kFSStatWatcherAddOrCleanRef]('add');
  }
  stat.addListener('change', listener);
  return stat;
}

function unwatchFile(filename, listener) {
  filename = getValidatedPath(filename);
  filename = path.resolve(filename);
  const stat = statWatchers.get(filename);
  if (stat === undefined) return;
  if (typeof listener === 'function') {
    const before = stat.listenerCount('change');
    stat.removeListener('change', listener);
    if (stat.listenerCount('change') < before) stat[kFSStatWatcherRefCount]--;
  } else {
    stat.removeAllListeners('change');
    stat[kFSStatWatcherRefCount] = 0;
  }
  if (stat.listenerCount('change') === 0) {
    stat.stop();
    statWatchers.delete(filename);
  }
}

// --- Event watchers.

function FSWatcher() {
  FunctionPrototypeCall(EventEmitter, this);
  // Its state is native: a copy would be an empty shell.
  markTransferMode(this, false, false);
  this._handle = new FSEvent();
  this._handle[owner_symbol] = this;
  this._handle.onchange = (status, eventType, filename) => {
    if (status < 0) {
      if (this._handle !== null) {
        this._handle.close();
        this._handle = null;
      }
      const error = new UVException({ errno: status, syscall: 'watch', path: filename });
      error.filename = filename;
      this.emit('error', error);
    } else {
      this.emit('change', eventType, filename);
    }
  };
}
ObjectSetPrototypeOf(FSWatcher.prototype, EventEmitter.prototype);
ObjectSetPrototypeOf(FSWatcher, EventEmitter);

FSWatcher.prototype[kFSWatchStart] = function(filename, persistent, recursive, encoding) {
  if (this._handle === null) return;
  if (this._handle.initialized) return;
  filename = getValidatedPath(filename, 'filename');
  const err = this._handle.start(filename, persistent, recursive, encoding);
  if (err) {
    const error = new UVException({
      errno: err,
      syscall: 'watch',
      path: filename,
      message: err === UV_ENOSPC ? 'inotify watch limit reached' : undefined,
    });
    error.filename = filename;
    throw error;
  }
};

FSWatcher.prototype.start = () => {};

FSWatcher.prototype.close = function() {
  if (this._handle === null) return;
  this._handle.close();
  this._handle = null;
  process.nextTick(() => this.emit('close'));
};

FSWatcher.prototype.ref = function() {
  this._handle?.ref();
  return this;
};

FSWatcher.prototype.unref = function() {
  this._handle?.unref();
  return this;
};

function normalizeWatchOptions(options) {
  if (typeof options === 'string') options = { encoding: options };
  options = { persistent: true, recursive: false, encoding: 'utf8', ...options };
  validateBoolean(options.persistent, 'options.persistent');
  validateBoolean(options.recursive, 'options.recursive');
  if (options.signal !== undefined) validateAbortSignal(options.signal, 'options.signal');
  return options;
}

function watch(filename, options, listener) {
  if (typeof options === 'function') {
    listener = options;
    options = undefined;
  }
  options = normalizeWatchOptions(options);
  let watcher;
  if (options.recursive) {
    const { RecursiveWatcher } = require('internal/fs/recursive_watch');
    watcher = new RecursiveWatcher(options);
    watcher[kFSWatchStart](filename);
  } else {
    watcher = new FSWatcher();
    watcher[kFSWatchStart](filename, options.persistent, false, options.encoding);
  }
  if (listener) watcher.addListener('change', listener);
  if (options.signal) {
    if (options.signal.aborted) {
      process.nextTick(() => watcher.close());
    } else {
      const listenerAbort = () => watcher.close();
      options.signal.addEventListener('abort', listenerAbort, { once: true });
      watcher.once('close', () => options.signal.removeEventListener('abort', listenerAbort));
    }
  }
  return watcher;
}

// fs.promises.watch: the events of fs.watch as an async iterator of
// { eventType, filename }, ended by the abort signal or by return().
function watchPromises(filename, options = {}) {
  if (typeof options === 'string') options = { encoding: options };
  validateObject(options, 'options');
  const { signal, maxQueue = 2048, overflow = 'ignore' } = options;
  if (overflow !== 'ignore' && overflow !== 'throw') {
    throw new ERR_INVALID_ARG_VALUE('options.overflow', overflow);
  }
  validateUint32(maxQueue, 'options.maxQueue');
  if (signal !== undefined) validateAbortSignal(signal, 'options.signal');
  if (signal?.aborted) {
    throw new AbortError(undefined, { cause: signal.reason });
  }
  const watcher = watch(filename, { ...options, signal: undefined });
  const queue = [];
  let waiting = null;
  let error = null;
  let done = false;

  function settle() {
    if (waiting === null) return;
    const { resolve, reject } = waiting;
    if (queue.length > 0) {
      waiting = null;
      resolve({ value: ArrayPrototypeShift(queue), done: false });
    } else if (error !== null) {
      waiting = null;
      const err = error;
      error = null;
      done = true;
      reject(err);
    } else if (done) {
      waiting = null;
      resolve({ value: undefined, done: true });
    }
  }
  function finish() {
    if (done) return;
    done = true;
    watcher.close();
    settle();
  }
  watcher.on('change', (eventType, filename) => {
    if (queue.length >= maxQueue) {
      if (overflow === 'throw') {
        error = new ERR_INVALID_ARG_VALUE('options.maxQueue', maxQueue, 'was exceeded');
        finish();
      }
      return;
    }
    ArrayPrototypePush(queue, { eventType, filename });
    settle();
  });
  watcher.on('error', (err) => {
    error = err;
    finish();
  });
  const onAbort = () => {
    error = new AbortError(undefined, { cause: signal.reason });
    finish();
  };
  signal?.addEventListener('abort', onAbort, { once: true });

  return {
    next() {
      if (done && queue.length === 0 && error === null) {
        return PromiseResolve({ value: undefined, done: true });
      }
      return new Promise((resolve, reject) => {
        waiting = { resolve, reject };
        settle();
      });
    },
    return() {
      signal?.removeEventListener('abort', onAbort);
      queue.length = 0;
      finish();
      return PromiseResolve({ value: undefined, done: true });
    },
    [SymbolAsyncIterator]() {
      return this;
    },
  };
}

module.exports = {
  FSWatcher,
  StatWatcher,
  kFSWatchStart,
  kFSStatWatcherStart,
  unwatchFile,
  watch,
  watchFile,
  watchPromises,
};
