'use strict';

// The child side of the fork tests; argv[2] picks the role.

const assert = require('assert');
const role = process.argv[2];

if (role === 'echo') {
  // Every message comes back as it came; 'stop' ends the child.
  process.on('message', (message) => {
    if (message === 'stop') {
      process.disconnect();
      return;
    }
    process.send({ echo: message });
  });
  process.send('ready');
} else if (role === 'server') {
  // A listening server from the parent answers one connection, then the
  // child says so.
  process.on('message', (message, server) => {
    assert.strictEqual(message, 'server');
    server.on('connection', (socket) => {
      socket.end(`child ${process.pid}\n`);
      server.close();
      process.send('served', () => process.disconnect());
    });
    process.send('listening');
  });
} else if (role === 'socket') {
  // A connected socket from the parent is answered and closed here.
  process.on('message', (message, socket) => {
    assert.strictEqual(message, 'socket');
    socket.end('from child\n');
    process.disconnect();
  });
} else if (role === 'udp') {
  // A datagram socket from the parent, with dgram not loaded here before.
  process.on('message', (message, socket) => {
    assert.strictEqual(message, 'udp');
    socket.on('message', (data) => {
      assert.strictEqual(String(data), 'ping');
      socket.close();
      process.disconnect();
    });
    process.send('ready');
  });
} else if (role === 'exit') {
  process.exitCode = Number(process.argv[3]);
}
