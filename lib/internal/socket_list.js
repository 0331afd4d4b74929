'use strict';

// Connections of a server that were handed to a child process over IPC.
// The parent keeps a SocketListSend per child and server key: it asks the
// child how many of those connections are still open, and asks to be told
// when all of them have closed. The child keeps the matching
// SocketListReceive, which counts the sockets it got and answers.

const EventEmitter = require('events');
const {
  codes: { ERR_CHILD_CLOSED_BEFORE_REPLY },
} = require('internal/errors');

const kCountRequest = 'VORN_SOCKET_GET_COUNT';
const kCountReply = 'VORN_SOCKET_COUNT';
const kCloseRequest = 'VORN_SOCKET_NOTIFY_CLOSE';
const kAllClosed = 'VORN_SOCKET_ALL_CLOSED';

// Parent side.
class SocketListSend extends EventEmitter {
  constructor(child, key) {
    super();
    this.key = key;
    this.child = child;
    child.once('exit', () => this.emit('exit', this));
  }

  // Sends `message` and waits for the reply of command `replyCmd` for this
  // key; a child that goes away first fails the wait.
  _request(message, replyCmd, callback) {
    const child = this.child;
    if (!child.connected) {
      process.nextTick(callback, new ERR_CHILD_CLOSED_BEFORE_REPLY());
      return;
    }
    const onReply = (reply) => {
      if (reply.key !== this.key || reply.cmd !== replyCmd) return;
      cleanup();
      callback(null, reply);
    };
    const onGone = () => {
      cleanup();
      callback(new ERR_CHILD_CLOSED_BEFORE_REPLY());
    };
    const cleanup = () => {
      child.removeListener('internalMessage', onReply);
      child.removeListener('disconnect', onGone);
    };
    child.on('internalMessage', onReply);
    child.once('disconnect', onGone);
    child._send(message, undefined, { swallowErrors: true }, (err) => {
      if (err) onGone();
    });
  }

  /** Calls back with the number of connections still open in the child. */
  getConnections(callback) {
    this._request({ cmd: kCountRequest, key: this.key }, kCountReply,
                  (err, reply) => callback(err, err ? undefined : reply.count));
  }

  /** Calls back once the child has closed all of these connections. */
  close(callback) {
    this._request({ cmd: kCloseRequest, key: this.key }, kAllClosed,
                  (err) => callback(err));
  }
}

// Child side.
class SocketListReceive extends EventEmitter {
  constructor(child, key) {
    super();
    this.key = key;
    this.child = child;
    this.connections = 0;
    this._notifyOnEmpty = false;
    this._onMessage = (message) => {
      if (message.key !== this.key) return;
      if (message.cmd === kCountRequest) {
        this._reply({ cmd: kCountReply, key: this.key, count: this.connections });
      } else if (message.cmd === kCloseRequest) {
        if (this.connections === 0) {
          this._reply({ cmd: kAllClosed, key: this.key });
        } else {
          this._notifyOnEmpty = true;
        }
      }
    };
    child.on('internalMessage', this._onMessage);
  }

  _reply(message) {
    if (!this.child.connected) return;
    this.child._send(message, undefined, { swallowErrors: true });
  }

  /** Counts `socket` until it closes. */
  add({ socket }) {
    this.connections++;
    socket.once('close', () => {
      this.connections--;
      if (this.connections === 0) {
        this.emit('empty', this);
        if (this._notifyOnEmpty) {
          this._notifyOnEmpty = false;
          this._reply({ cmd: kAllClosed, key: this.key });
        }
      }
    });
  }
}

module.exports = { SocketListReceive, SocketListSend };
