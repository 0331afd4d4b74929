'use strict';

// A TLS socket's handle names the socket object the TLS layer runs over
// (`_parentWrap`): for a duplex that is no net.Socket, the script-stream
// socket made for it, whose class packages take from there to wrap their
// own streams. A connected net.Socket is its own parent; with no socket
// given there is none.

const assert = require('assert');
const net = require('net');
const tls = require('tls');
const { PassThrough } = require('stream');

const overStream = new tls.TLSSocket(new PassThrough());
const parent = overStream._handle._parentWrap;
assert.ok(parent instanceof net.Socket);
assert.notStrictEqual(parent.constructor, net.Socket);
// The class wraps any other duplex the same way.
const StreamSocket = parent.constructor;
const wrapped = new StreamSocket(new PassThrough());
assert.ok(wrapped._handle);
wrapped.destroy();
overStream.destroy();

const alone = new tls.TLSSocket();
assert.strictEqual(alone._handle._parentWrap, null);
alone.destroy();

const server = net.createServer((peer) => peer.end());
server.listen(0, '127.0.0.1', () => {
  const socket = net.connect(server.address().port, '127.0.0.1', () => {
    const secure = new tls.TLSSocket(socket);
    assert.strictEqual(secure._handle._parentWrap, socket);
    secure.destroy();
    server.close();
    console.log('ok');
  });
});
