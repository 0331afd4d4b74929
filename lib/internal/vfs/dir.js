'use strict';

// VirtualDir: the entries of a virtual directory read one at a time, as
// opendir() gives them.

const { SymbolAsyncIterator } = primordials;

const { codes: { ERR_DIR_CLOSED } } = require('internal/errors');

class VirtualDir {
  #entries;
  #index = 0;
  #closed = false;

  constructor(path, entries) {
    this.path = path;
    this.#entries = entries;
  }

  #check() {
    if (this.#closed) throw new ERR_DIR_CLOSED();
  }

  /** The next entry, or null at the end. */
  readSync() {
    this.#check();
    return this.#index < this.#entries.length ? this.#entries[this.#index++] : null;
  }

  async read() {
    return this.readSync();
  }

  closeSync() {
    this.#check();
    this.#closed = true;
  }

  async close() {
    this.closeSync();
  }

  async *[SymbolAsyncIterator]() {
    try {
      for (let entry = this.readSync(); entry !== null; entry = this.readSync()) yield entry;
    } finally {
      if (!this.#closed) this.closeSync();
    }
  }
}

module.exports = { VirtualDir };
