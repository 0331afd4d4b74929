'use strict';

// A request or response whose public `destroyed` was set by hand (some
// clients do so before abort()) is still torn down by abort() and
// destroy(): its socket is destroyed at once, not left open for good.
const assert = require('assert');
const http = require('http');
const net = require('net');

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

// The same for sockets the HTTP layer tears down on its own: a request
// aborted before its body's end destroys its socket, a keep-alive agent
// drops a free socket, a request destroyed before it got its socket
// destroys that one; each whose `destroyed` was set by hand still closes
// its connection, which the other side sees.
{
  const { once } = require('events');
  const gone = (emitter) => new Promise((resolve) => emitter.once('close', resolve));

  const socketCases = {
    async 'aborted request'(server, port) {
      const client = http.request({ port, host: '127.0.0.1', method: 'POST', agent: false });
      client.on('error', () => {});
      client.write('a');
      const [req] = await once(server, 'request');
      req.socket.destroyed = true;
      req.destroy();
      await gone(client.socket ?? (await once(client, 'socket'))[0]);
    },
    async 'free socket of an agent'(server, port) {
      const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
      // Only the agent may close the connection.
      server.keepAliveTimeout = 0;
      server.on('request', (req, res) => res.end('x'));
      const get = () => new Promise((resolve) => {
        http.get({ port, host: '127.0.0.1', agent }, (res) => res.resume().on('end', resolve));
      });
      const served = once(server, 'connection');
      await get();
      const [peer] = await served;
      const [free] = agent.freeSockets[Object.keys(agent.freeSockets)[0]];
      free.destroyed = true;
      const next = get();
      await gone(peer);
      await next;
      agent.destroy();
    },
    async 'socket of a request destroyed before it had it'(server, port) {
      const served = once(server, 'connection');
      const client = http.request({
        createConnection() {
          const socket = net.connect(port, '127.0.0.1');
          socket.destroyed = true;
          return socket;
        },
      });
      client.on('error', () => {});
      client.destroy();
      const [peer] = await served;
      await gone(peer);
    },
  };
  let done = 0;
  process.on('exit', () => assert.strictEqual(done, Object.keys(socketCases).length));

  (async () => {
    for (const [name, run] of Object.entries(socketCases)) {
      const server = http.createServer();
      server.listen(0, '127.0.0.1');
      await once(server, 'listening');
      await run(server, server.address().port);
      server.close();
      server.closeAllConnections();
      console.log(`ok ${name}`);
      done++;
    }
  })();
}
