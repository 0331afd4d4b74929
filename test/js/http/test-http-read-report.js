'use strict';

// A bodyless request that ends its read lets the server skip the read's
// report; whatever else the same read brings must still get it: an upgrade
// or a second protocol's preface after a plain request, a partial request
// finished by a later read, a server timeout's socket timer.
const assert = require('assert');
const http = require('http');
const net = require('net');

function listen(server) {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

// Sends the pieces one write each, after each the response count it waits
// for; resolves with all the peer sent once it closes.
function converse(port, steps) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    let got = '';
    let step = 0;
    const next = () => {
      while (step < steps.length) {
        const [text, wait] = steps[step];
        if ((got.match(/HTTP\/1\.1 \d{3} /g) || []).length < wait) return;
        step++;
        if (text === null) socket.end();
        else socket.write(text);
      }
    };
    socket.setEncoding('latin1');
    socket.on('data', (d) => { got += d; next(); });
    socket.on('connect', next);
    socket.on('error', reject);
    socket.on('close', () => resolve(got));
  });
}

const get = (path) => `GET ${path} HTTP/1.1\r\nHost: a\r\n\r\n`;

(async () => {
  const seen = [];
  const server = http.createServer((req, res) => {
    seen.push(req.url);
    res.end(req.url);
  });
  server.on('upgrade', (req, socket, head) => {
    seen.push(`upgrade ${req.url} ${head}`);
    socket.end('HTTP/1.1 101 Switching Protocols\r\nUpgrade: echo\r\nConnection: Upgrade\r\n\r\n');
  });
  const port = await listen(server);

  // A plain request and an upgrade in one read.
  let got = await converse(port, [
    [get('/a') + 'GET /ws HTTP/1.1\r\nHost: a\r\nConnection: Upgrade\r\nUpgrade: echo\r\n\r\nearly', 0],
  ]);
  assert.match(got, /^HTTP\/1\.1 200 [\s\S]*\r\n\r\n\/aHTTP\/1\.1 101 /);
  assert.deepStrictEqual(seen.splice(0), ['/a', 'upgrade /ws early']);

  // A plain request and a second protocol's preface in one read.
  got = await converse(port, [[get('/b') + 'PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n', 0]]);
  assert.match(got, /^HTTP\/1\.1 200 [\s\S]*\/b$/);
  assert.deepStrictEqual(seen.splice(0), ['/b']);

  // A request and the start of another, finished by the next read.
  const second = get('/d');
  got = await converse(port, [
    [get('/c') + second.slice(0, 9), 0],
    [second.slice(9), 1],
    [null, 2],
  ]);
  assert.strictEqual((got.match(/HTTP\/1\.1 200 /g) || []).length, 2);
  assert.deepStrictEqual(seen.splice(0), ['/c', '/d']);

  server.close();

  // A server timeout: each request's read still refreshes the socket's
  // timer, which closes the connection once it idles.
  const timed = http.createServer({ keepAliveTimeout: 0 }, (req, res) => {
    seen.push(req.url);
    res.end(req.url);
  });
  timed.setTimeout(2000);
  const timedPort = await listen(timed);
  got = await converse(timedPort, [[get('/e'), 0], [get('/f'), 1], [get('/g'), 2]]);
  assert.strictEqual((got.match(/HTTP\/1\.1 200 /g) || []).length, 3);
  assert.deepStrictEqual(seen.splice(0), ['/e', '/f', '/g']);
  timed.close();
  console.log('ok');
})();
