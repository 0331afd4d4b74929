'use strict';

// Recursive fs.watch on a system whose event handles watch one directory
// each: one watcher per directory of the tree, with new directories
// picked up as they appear. File names are reported relative to the root.

const {
  ObjectSetPrototypeOf,
  SafeMap,
  FunctionPrototypeCall,
} = primordials;

const EventEmitter = require('events');
const fs = require('fs');
const path = require('path');
const { getValidatedPath } = require('internal/fs/utils');

let watchers;
function lazyWatchers() {
  watchers ??= require('internal/fs/watchers');
  return watchers;
}

function RecursiveWatcher(options) {
  FunctionPrototypeCall(EventEmitter, this);
  this._options = options;
  this._root = null;
  this._watchers = new SafeMap();
  this._closed = false;
}
ObjectSetPrototypeOf(RecursiveWatcher.prototype, EventEmitter.prototype);
ObjectSetPrototypeOf(RecursiveWatcher, EventEmitter);

RecursiveWatcher.prototype.watchDirectory = function(dir) {
  if (this._closed || this._watchers.has(dir)) return;
  const { FSWatcher, kFSWatchStart } = lazyWatchers();
  const watcher = new FSWatcher();
  try {
    watcher[kFSWatchStart](dir, this._options.persistent, false, this._options.encoding);
  } catch (err) {
    // A directory gone before it could be watched is no error.
    if (err.code === 'ENOENT' && dir !== this._root) return;
    throw err;
  }
  this._watchers.set(dir, watcher);
  watcher.on('change', (eventType, filename) => {
    if (filename === null || typeof filename !== 'string') {
      this.emit('change', eventType, filename);
      return;
    }
    const full = path.join(dir, filename);
    if (eventType === 'rename') this.scan(full);
    this.emit('change', eventType, path.relative(this._root, full));
  });
  watcher.on('error', (err) => {
    if (dir === this._root) this.emit('error', err);
  });
  let entries = [];
  try {
    entries = fs.readdirSync(dir, { withFileTypes: true });
  } catch {
    return;
  }
  for (const entry of entries) {
    if (entry.isDirectory()) this.watchDirectory(path.join(dir, entry.name));
  }
};

// A renamed path either appeared (a new directory to watch) or went away
// (its watchers stop).
RecursiveWatcher.prototype.scan = function(full) {
  let isDirectory = false;
  try {
    isDirectory = fs.statSync(full).isDirectory();
  } catch {
    for (const [dir, watcher] of this._watchers) {
      if (dir === full || dir.startsWith(full + path.sep)) {
        watcher.close();
        this._watchers.delete(dir);
      }
    }
    return;
  }
  if (isDirectory) this.watchDirectory(full);
};

RecursiveWatcher.prototype[lazyStartSymbol()] = function(filename) {
  filename = path.resolve(getValidatedPath(filename, 'filename'));
  this._root = filename;
  const stat = fs.statSync(filename);
  if (!stat.isDirectory()) {
    const { FSWatcher, kFSWatchStart } = lazyWatchers();
    const watcher = new FSWatcher();
    watcher[kFSWatchStart](filename, this._options.persistent, false, this._options.encoding);
    watcher.on('change', (eventType, name) => this.emit('change', eventType, name));
    watcher.on('error', (err) => this.emit('error', err));
    this._watchers.set(filename, watcher);
    return;
  }
  this.watchDirectory(filename);
};

function lazyStartSymbol() {
  return lazyWatchers().kFSWatchStart;
}

RecursiveWatcher.prototype.close = function() {
  if (this._closed) return;
  this._closed = true;
  for (const watcher of this._watchers.values()) watcher.close();
  this._watchers.clear();
  process.nextTick(() => this.emit('close'));
};

RecursiveWatcher.prototype.ref = function() {
  for (const watcher of this._watchers.values()) watcher.ref();
  return this;
};

RecursiveWatcher.prototype.unref = function() {
  for (const watcher of this._watchers.values()) watcher.unref();
  return this;
};

module.exports = {
  RecursiveWatcher,
};
