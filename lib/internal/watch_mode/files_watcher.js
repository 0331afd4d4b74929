'use strict';

// Watches files and folders for watch mode. Files are watched through
// their folders, so an editor that saves by replacing the file is still
// seen. Bursts of events within a short span make one 'changed' event, so
// one edit restarts the program once.

const {
  ArrayIsArray,
  SafeMap,
  SafeSet,
} = primordials;

const EventEmitter = require('events');
const path = require('path');
const fs = require('fs');
const { setTimeout, clearTimeout } = require('timers');

const kDebounceMs = 200;

class FilesWatcher extends EventEmitter {
  #watchers = new SafeMap();
  #files = new SafeSet();
  #timer;
  #debounce;

  constructor({ debounce = kDebounceMs } = { __proto__: null }) {
    super();
    this.#debounce = debounce;
  }

  #changed(file) {
    if (this.#timer !== undefined) clearTimeout(this.#timer);
    this.#timer = setTimeout(() => {
      this.#timer = undefined;
      this.emit('changed', { owners: undefined, eventType: 'change', file });
    }, this.#debounce);
  }

  #watch(target, options, listener) {
    if (this.#watchers.has(target)) return;
    let watcher;
    try {
      watcher = fs.watch(target, options, listener);
    } catch {
      return;
    }
    watcher.on('error', () => {});
    this.#watchers.set(target, watcher);
  }

  /** Watches a folder (with all below it) or a single file. */
  watchPath(target) {
    const absolute = path.resolve(target);
    let directory = false;
    try {
      directory = fs.statSync(absolute).isDirectory();
    } catch {
      // Missing now; watched through its folder below.
    }
    if (directory) {
      this.#watch(absolute, { __proto__: null, recursive: true }, (event, name) => {
        this.#changed(name ? path.join(absolute, `${name}`) : absolute);
      });
    } else {
      this.filterFile(absolute);
    }
  }

  /** Watches one file, through the folder that holds it. */
  filterFile(file) {
    const absolute = path.resolve(file);
    if (this.#files.has(absolute)) return;
    this.#files.add(absolute);
    const folder = path.dirname(absolute);
    this.#watch(folder, { __proto__: null }, (event, name) => {
      if (name === null || name === undefined) return;
      const changed = path.join(folder, `${name}`);
      if (this.#files.has(changed)) this.#changed(changed);
    });
  }

  /** Follows the files a child process reports it has loaded. */
  watchChildProcessModules(child) {
    child.on('message', (message) => {
      const files = message?.['watch:require'];
      if (!ArrayIsArray(files)) return;
      for (let i = 0; i < files.length; i++) {
        if (typeof files[i] === 'string' && path.isAbsolute(files[i])) this.filterFile(files[i]);
      }
    });
  }

  clear() {
    if (this.#timer !== undefined) clearTimeout(this.#timer);
    for (const watcher of this.#watchers.values()) watcher.close();
    this.#watchers.clear();
    this.#files.clear();
  }
}

module.exports = { FilesWatcher };
