'use strict';

// One listening socket that the primary hands to every worker asking for
// its address: all workers accept on it and the kernel spreads the
// connections.

const { SafeMap } = primordials;

const { _createServerHandle } = require('net');

class SharedHandle {
  constructor(key, address, { port, addressType, fd, flags }) {
    this.key = key;
    this.workers = new SafeMap();
    this.handle = null;
    this.errno = 0;
    const result = _createServerHandle(address, port, addressType, fd, flags);
    if (typeof result === 'number') this.errno = result;
    else this.handle = result;
  }

  // `send(errno, reply, handle)` answers the worker's query.
  add(worker, send) {
    this.workers.set(worker.id, worker);
    send(this.errno, null, this.handle);
  }

  // True when no worker is left: the caller closes the handle then.
  remove(worker) {
    if (!this.workers.has(worker.id)) return false;
    this.workers.delete(worker.id);
    if (this.workers.size !== 0) return false;
    this.close();
    return true;
  }

  close() {
    this.handle?.close();
    this.handle = null;
  }
}

module.exports = SharedHandle;
