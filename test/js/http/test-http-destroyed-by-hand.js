'use strict';

// A request or response whose public `destroyed` was set by hand (some
// clients do so before abort()) is still torn down by abort() and
// destroy(): its socket is destroyed at once, not left open for good.
const assert = require('assert');
const http = require('http');

const cases = [
  ['client abort()', 'client', (req) => req.abort()],
  ['client destroy()', 'client', (req) => req.destroy()],
  ['response destroy()', 'server', (req, res) => res.destroy()],
];

let closed = 0;
const server = http.createServer((req, res) => {
  const [name, side, tearDown] = cases[Number(req.url.slice(1))];
  req.socket.on('close', () => {
    if (++closed === cases.length) server.close();
  });
  const message = side === 'client' ? clients.get(req.url) : res;
  const socket = side === 'client' ? message.socket : req.socket;
  message.destroyed = true;
  tearDown(message, res);
  assert.strictEqual(socket.destroyed, true, name);
});

const clients = new Map();
server.listen(0, '127.0.0.1', () => {
  for (let i = 0; i < cases.length; i++) {
    const req = http.request({
      port: server.address().port,
      host: '127.0.0.1',
      method: 'POST',
      path: `/${i}`,
      agent: false,
      headers: { 'transfer-encoding': 'chunked' },
    });
    req.on('error', () => {});
    clients.set(`/${i}`, req);
    req.write('0');
  }
});

process.on('exit', () => assert.strictEqual(closed, cases.length));
