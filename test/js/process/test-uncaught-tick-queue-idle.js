'use strict';

// Ticks left behind a tick that threw, and ticks the 'uncaughtException'
// listener queues, run without waiting for another callback: here nothing
// else would come, since the server and the client stay open until the
// last tick closes them. Each way a native callback can start the tick
// queue gets a row.

const assert = require('assert');
const fs = require('fs');
const net = require('net');

const seen = [];
let listenerTicks = 0;
process.on('uncaughtException', (err) => {
  if (!(err instanceof Error) || !err.message.startsWith('thrown in ')) throw err;
  seen.push(`caught ${err.message}`);
  process.nextTick(() => { listenerTicks++; });
});

function throwThenFinish(where, finish) {
  process.nextTick(() => { throw new Error(`thrown in ${where}`); });
  process.nextTick(() => {
    seen.push(`tick after ${where}`);
    Promise.resolve().then(() => seen.push(`microtask after ${where}`)).then(finish);
  });
}

const server = net.createServer((socket) => {
  socket.once('data', () => throwThenFinish('socket data', () => {
    // A filesystem callback next, while the sockets keep the loop alive.
    fs.stat(__filename, () => throwThenFinish('fs callback', () => {
      socket.destroy();
      client.destroy();
      server.close();
    }));
  }));
});
let client;
server.listen(0, '127.0.0.1', () => {
  client = net.connect(server.address().port, '127.0.0.1', () => client.write('x'));
});

process.on('exit', () => {
  assert.deepStrictEqual(seen, [
    'caught thrown in socket data', 'tick after socket data', 'microtask after socket data',
    'caught thrown in fs callback', 'tick after fs callback', 'microtask after fs callback',
  ]);
  assert.strictEqual(listenerTicks, 2);
});
