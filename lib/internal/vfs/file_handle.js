'use strict';

// VirtualFileHandle: the promise-based handle of an open virtual file.

const { Buffer } = require('buffer');

class VirtualFileHandle {
  #vfs;
  #fd;

  constructor(vfs, fd) {
    this.#vfs = vfs;
    this.#fd = fd;
  }

  get fd() { return this.#fd; }

  async read(buffer = Buffer.alloc(16384), offset = 0, length = buffer.byteLength - offset, position = null) {
    const bytesRead = this.#vfs.readSync(this.#fd, buffer, offset, length, position);
    return { bytesRead, buffer };
  }

  async write(data, ...rest) {
    const bytesWritten = this.#vfs.writeSync(this.#fd, data, ...rest);
    return { bytesWritten, buffer: data };
  }

  async readFile(options) {
    return this.#vfs.readFileSync(this.#fd, options);
  }

  async writeFile(data) {
    this.#vfs.writeSync(this.#fd, data);
  }

  async stat() {
    return this.#vfs.fstatSync(this.#fd);
  }

  async close() {
    this.#vfs.closeSync(this.#fd);
  }
}

module.exports = { VirtualFileHandle };
