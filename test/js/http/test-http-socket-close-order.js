'use strict';

// A response's 'close' on a socket that closes under it comes in the order
// of the socket's 'close' listeners as they were when the response got the
// socket, whatever earlier responses on the connection did: listeners added
// by an earlier handler or between responses run before it, listeners
// added by its own handler after it. A socket taken over by an upgrade
// keeps no listener of the server's.
const assert = require('assert');
const http = require('http');
const net = require('net');

const order = [];
let upgradeListeners;
const server = http.createServer((req, res) => {
  const socket = req.socket;
  if (req.url === '/1') {
    socket.on('close', () => order.push('added by handler 1'));
    res.on('finish', () => socket.on('close', () => order.push('added between')));
    res.end('one');
  } else if (req.url === '/2') {
    res.end('two');
  } else {
    res.on('close', () => order.push('response 3 close'));
    socket.on('close', () => order.push('added by handler 3'));
    res.write('partial');
    // The connection goes away under the unfinished response.
    setImmediate(() => socket.destroy());
  }
});
server.on('upgrade', (req, socket) => {
  upgradeListeners = socket.listeners('close').map((f) => f.name);
  socket.end('HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\nConnection: Upgrade\r\n\r\n');
});

function exchange(port, requests, closeAfter) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    let got = '';
    let sent = 0;
    const send = () => socket.write(requests[sent++]);
    socket.setEncoding('latin1');
    socket.on('connect', send);
    socket.on('data', (d) => {
      got += d;
      const answered = (got.match(/HTTP\/1\.1 \d{3} /g) || []).length;
      if (answered === sent && sent < requests.length) send();
      else if (answered === requests.length && got.endsWith(closeAfter)) socket.destroy();
    });
    socket.on('close', () => resolve(got));
  });
}

const get = (path) => `GET ${path} HTTP/1.1\r\nHost: a\r\n\r\n`;

server.listen(0, '127.0.0.1', async () => {
  const { port } = server.address();
  await exchange(port, [get('/1'), get('/2'), get('/3')], 'partial\r\n');
  while (order.length < 4) await new Promise((resolve) => setImmediate(resolve));
  assert.deepStrictEqual(order, [
    'added by handler 1', 'added between', 'response 3 close', 'added by handler 3',
  ]);

  await exchange(port, [get('/2'), get('/2'),
                        'GET /u HTTP/1.1\r\nHost: a\r\nConnection: Upgrade\r\nUpgrade: x\r\n\r\n'], '\r\n\r\n');
  assert.ok(!upgradeListeners.includes('onServerResponseClose'), upgradeListeners.join());
  server.close();
  console.log('ok');
});
