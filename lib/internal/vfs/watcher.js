'use strict';

// VirtualWatcher: 'change' events for a virtual path, raised by the file
// system's own writes. Events arrive on a later tick, as real ones do.

const { StringPrototypeSlice, StringPrototypeStartsWith } = primordials;

const EventEmitter = require('events');

class VirtualWatcher extends EventEmitter {
  #path;
  #recursive;
  #onClose;
  #closed = false;

  constructor(path, options, onClose) {
    super();
    this.#path = path;
    this.#recursive = options?.recursive === true;
    this.#onClose = onClose;
  }

  // Called by the file system for every change; reports the ones under
  // the watched path with the name relative to it.
  _notify(eventType, changedPath) {
    if (this.#closed) return;
    let filename;
    if (changedPath === this.#path) {
      filename = changedPath.slice(changedPath.lastIndexOf('/') + 1);
    } else if (StringPrototypeStartsWith(changedPath, this.#path === '/' ? '/' : `${this.#path}/`)) {
      filename = StringPrototypeSlice(changedPath, this.#path === '/' ? 1 : this.#path.length + 1);
      // Without recursion only direct children count.
      if (!this.#recursive && filename.includes('/')) return;
    } else {
      return;
    }
    process.nextTick(() => {
      if (!this.#closed) this.emit('change', eventType, filename);
    });
  }

  close() {
    if (this.#closed) return;
    this.#closed = true;
    this.#onClose();
    process.nextTick(() => this.emit('close'));
  }
}

module.exports = { VirtualWatcher };
