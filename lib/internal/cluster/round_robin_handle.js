'use strict';

// The primary accepts every connection itself and passes each to the
// next idle worker in turn, so load spreads evenly whatever the kernel
// would do. A worker that declines a connection (its server closed) gets
// no more; the connection goes to another one.

const {
  ArrayPrototypePush,
  ArrayPrototypeShift,
  ArrayPrototypeUnshift,
  SafeMap,
} = primordials;

const { _createServerHandle } = require('net');

class RoundRobinHandle {
  constructor(key, address, { port, addressType, fd, flags, backlog }) {
    this.key = key;
    this.all = new SafeMap();
    this.free = new SafeMap();
    this.handles = [];
    this.handle = null;
    this.errno = 0;
    this.sockname = null;
    const result = _createServerHandle(address, port, addressType, fd, flags);
    if (typeof result === 'number') {
      this.errno = result;
      return;
    }
    const err = result.listen(backlog || 511);
    if (err) {
      result.close();
      this.errno = err;
      return;
    }
    this.handle = result;
    const out = {};
    // A local socket has no name to report; its path is the address.
    if (typeof result.getsockname === 'function' && result.getsockname(out) === 0) {
      this.sockname = out;
    }
    this.handle.onconnection = (err, handle) => this.distribute(err, handle);
  }

  // `send(errno, reply, handle)` answers the worker's query; the worker
  // gets the address only, connections come one by one.
  add(worker, send) {
    this.all.set(worker.id, worker);
    send(this.errno, { sockname: this.sockname, key: this.key }, null);
    if (this.errno === 0) this.handoff(worker);
  }

  // True when no worker is left: the socket is closed then.
  remove(worker) {
    if (!this.all.has(worker.id)) return false;
    this.all.delete(worker.id);
    this.free.delete(worker.id);
    if (this.all.size !== 0) return false;
    this.close();
    return true;
  }

  close() {
    for (const handle of this.handles) handle.close();
    this.handles = [];
    this.handle?.close();
    this.handle = null;
  }

  distribute(err, handle) {
    // An accept error affects nobody's connection: keep listening.
    if (err) return;
    ArrayPrototypePush(this.handles, handle);
    const [entry] = this.free;
    if (entry === undefined) return;
    const [id, worker] = entry;
    this.free.delete(id);
    this.handoff(worker);
  }

  handoff(worker) {
    if (!this.all.has(worker.id)) return;
    const handle = ArrayPrototypeShift(this.handles);
    if (handle === undefined) {
      this.free.set(worker.id, worker);
      return;
    }
    const message = { cmd: 'VORN_CLUSTER', act: 'newconn', key: this.key };
    sendWithAck(worker, message, handle, (accepted) => {
      if (accepted) {
        handle.close();
      } else {
        // Someone else takes it; this worker is done with the address.
        ArrayPrototypeUnshift(this.handles, handle);
        this.remove(worker);
        if (this.handle !== null) this.handoffToFree();
        return;
      }
      this.handoff(worker);
    });
  }

  handoffToFree() {
    const [entry] = this.free;
    if (entry === undefined) return;
    this.free.delete(entry[0]);
    this.handoff(entry[1]);
  }
}

// Sends a connection and waits for the worker's answer; a worker that
// goes away answers "declined".
let seq = 0;
function sendWithAck(worker, message, handle, onAnswer) {
  const id = ++seq;
  let answered = false;
  const answer = (accepted) => {
    if (answered) return;
    answered = true;
    worker.process.removeListener('internalMessage', onMessage);
    worker.process.removeListener('disconnect', onGone);
    onAnswer(accepted);
  };
  const onMessage = (reply) => {
    if (reply?.cmd === 'VORN_CLUSTER' && reply.act === 'newconnAck' && reply.seq === id) {
      answer(reply.accepted === true);
    }
  };
  const onGone = () => answer(false);
  worker.process.on('internalMessage', onMessage);
  worker.process.once('disconnect', onGone);
  worker.process.send({ ...message, seq: id }, handle, { keepOpen: true }, (err) => {
    if (err) answer(false);
  });
}

module.exports = RoundRobinHandle;
