'use strict';

// A server's connections handed to a child process still count for the
// server: getConnections() asks the child, and close() waits until the
// child has closed them too.

const assert = require('assert');
const cp = require('child_process');
const net = require('net');

if (process.argv[2] === 'child') {
  const sockets = [];
  process.on('message', (msg, socket) => {
    if (msg === 'take') {
      sockets.push(socket);
      process.send('taken');
    } else if (msg === 'close-one') {
      sockets.shift().destroy();
    } else if (msg === 'close-all') {
      for (const s of sockets) s.destroy();
    }
  });
  return;
}

const child = cp.fork(__filename, ['child']);
const clients = [];
let taken = 0;
const events = [];

function getConnections(server) {
  return new Promise((resolve, reject) =>
    server.getConnections((err, n) => (err ? reject(err) : resolve(n))));
}

const server = net.createServer((conn) => {
  child.send('take', conn);
});

child.on('message', async (msg) => {
  if (msg !== 'taken' || ++taken < 2) return;
  // Wait for the parent's copies to be gone: then every connection left
  // is one the child holds.
  while (server._connections > 0) await new Promise((r) => setTimeout(r, 10));
  assert.strictEqual(await getConnections(server), 2);

  const oneClosed = new Promise((r) => clients[0].on('close', r));
  child.send('close-one');
  await oneClosed;
  assert.strictEqual(await getConnections(server), 1);

  server.close(() => {
    events.push('server closed');
    assert.deepStrictEqual(events, ['close-all sent', 'server closed']);
    child.disconnect();
  });
  // 'close' must wait for the child's last connection.
  setTimeout(() => {
    events.push('close-all sent');
    child.send('close-all');
  }, 200);
});

server.listen(0, '127.0.0.1', () => {
  const { port } = server.address();
  for (let i = 0; i < 2; i++) {
    const client = net.connect(port, '127.0.0.1');
    client.on('error', () => {});
    clients.push(client);
  }
});

child.on('exit', (code) => {
  assert.strictEqual(code, 0);
  assert.strictEqual(events.length, 2);
});
