'use strict';
// The server on the wire, through raw sockets: pipelined requests answered
// in order, keep-alive and HTTP/1.0, 100-continue and other expectations,
// upgrades and CONNECT, malformed requests, header limits, a missing Host,
// request timeouts reaching every connection, and closing idle and all
// connections.
const assert = require('assert');
const http = require('http');
const net = require('net');

function listen(server) {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

// Sends `text` and collects everything until the server closes, or until
// `until` matches what arrived.
function exchange(port, text, until) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1', () => socket.write(text));
    let got = '';
    socket.setEncoding('latin1');
    socket.on('data', (d) => {
      got += d;
      if (until && until.test(got)) {
        socket.destroy();
        resolve(got);
      }
    });
    socket.on('error', reject);
    socket.on('close', () => resolve(got));
  });
}

function statusLines(text) {
  return text.match(/HTTP\/1\.1 \d+ [^\r]*/g);
}

async function pipelining() {
  let fastSeen;
  const fastArrived = new Promise((resolve) => { fastSeen = resolve; });
  const server = http.createServer(async (req, res) => {
    if (req.url === '/slow') await fastArrived;
    else fastSeen();
    res.end(req.url);
  });
  const port = await listen(server);
  const got = await exchange(port,
                             'GET /slow HTTP/1.1\r\nHost: a\r\n\r\n' +
                             'GET /fast HTTP/1.1\r\nHost: a\r\n\r\n' +
                             'GET /last HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n');
  // Answers leave in the order the requests came.
  const bodies = got.split(/\r\n\r\n/).slice(1).map((b) => b.split('HTTP/1.1')[0]);
  assert.deepStrictEqual(bodies, ['/slow', '/fast', '/last']);
  assert.strictEqual(statusLines(got).length, 3);
  assert.match(got, /Connection: close\r\n/);

  // HTTP/1.0 without keep-alive: the body runs to the close.
  const old = await exchange(port, 'GET /old HTTP/1.0\r\n\r\n');
  assert.match(old, /^HTTP\/1\.1 200 OK\r\n/);
  assert.match(old, /Connection: close\r\n/);
  assert.ok(old.endsWith('\r\n\r\n/old'));
  server.close();
}

async function expectations() {
  const server = http.createServer((req, res) => {
    let n = 0;
    req.on('data', (d) => { n += d.length; });
    req.on('end', () => res.end(`got ${n}`));
  });
  server.on('checkExpectation', (req, res) => {
    res.writeHead(402);
    res.end();
  });
  const port = await listen(server);
  const cont = await new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1', () => {
      socket.write('POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\n' +
                   'Expect: 100-continue\r\nConnection: close\r\n\r\n');
    });
    let got = '';
    socket.setEncoding('latin1');
    socket.on('data', (d) => {
      got += d;
      // The body goes only after the interim answer.
      if (got === 'HTTP/1.1 100 Continue\r\n\r\n') socket.write('abc');
    });
    socket.on('close', () => resolve(got));
  });
  assert.match(cont, /^HTTP\/1\.1 100 Continue\r\n\r\nHTTP\/1\.1 200 OK\r\n/);
  assert.ok(cont.endsWith('got 3'));
  const other = await exchange(port, 'GET / HTTP/1.1\r\nHost: a\r\nExpect: other\r\n\r\n',
                               /\r\n\r\n/);
  assert.match(other, /^HTTP\/1\.1 402 /);
  server.removeAllListeners('checkExpectation');
  const refused = await exchange(port, 'GET / HTTP/1.1\r\nHost: a\r\nExpect: other\r\n\r\n',
                                 /\r\n\r\n/);
  assert.match(refused, /^HTTP\/1\.1 417 Expectation Failed\r\n/);

  // checkContinue lets the application decide.
  server.on('checkContinue', (req, res) => {
    res.writeHead(413, { Connection: 'close' });
    res.end();
  });
  const declined = await exchange(port, 'POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\n' +
                                        'Expect: 100-continue\r\n\r\n');
  assert.match(declined, /^HTTP\/1\.1 413 /);
  // The field's name in any case; repeats count together.
  const repeated = await exchange(port, 'POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\n' +
                                        'EXPECT: other\r\nexpect: 100-Continue\r\n\r\n');
  assert.match(repeated, /^HTTP\/1\.1 413 /);
  server.close();
}

async function upgrades() {
  const server = http.createServer((req, res) => res.end('plain'));
  server.on('upgrade', (req, socket, head) => {
    assert.strictEqual(req.headers.upgrade, 'echo');
    socket.write('HTTP/1.1 101 Switching Protocols\r\nUpgrade: echo\r\nConnection: Upgrade\r\n\r\n');
    // Bytes that came with the request are echoed at once, later ones as
    // they come.
    if (head.length) socket.end(head);
    else socket.on('data', (d) => socket.end(d));
  });
  server.on('connect', (req, socket, head) => {
    assert.strictEqual(req.url, 'example:443');
    socket.end(`HTTP/1.1 200 Connection Established\r\n\r\ntunnel:${head}`);
  });
  const port = await listen(server);
  const upgraded = await exchange(port, 'GET /ws HTTP/1.1\r\nHost: a\r\nConnection: Upgrade\r\n' +
                                        'Upgrade: echo\r\n\r\nearly');
  assert.match(upgraded, /^HTTP\/1\.1 101 /);
  assert.ok(upgraded.endsWith('\r\n\r\nearly'), upgraded);
  const tunnel = await exchange(port, 'CONNECT example:443 HTTP/1.1\r\nHost: example:443\r\n\r\nxyz');
  assert.ok(tunnel.endsWith('tunnel:xyz'), tunnel);

  // A client's own upgrade and CONNECT events.
  const clientUpgrade = await new Promise((resolve) => {
    const req = http.request({ port, host: '127.0.0.1',
                               headers: { Connection: 'Upgrade', Upgrade: 'echo' } });
    req.on('upgrade', (res, socket, head) => {
      assert.strictEqual(res.statusCode, 101);
      socket.write('ping');
      socket.setEncoding('latin1');
      let got = head.toString('latin1');
      socket.on('data', (d) => { got += d; });
      socket.on('end', () => resolve(got));
    });
    req.end();
  });
  assert.strictEqual(clientUpgrade, 'ping');
  const clientConnect = await new Promise((resolve) => {
    const req = http.request({ port, host: '127.0.0.1', method: 'CONNECT', path: 'example:443' });
    req.on('connect', (res, socket, head) => {
      assert.strictEqual(res.statusCode, 200);
      socket.destroy();
      resolve(head.toString());
    });
    req.end();
  });
  assert.strictEqual(clientConnect, 'tunnel:');

  // Without an upgrade listener the request is an ordinary one.
  server.removeAllListeners('upgrade');
  const plain = await exchange(port, 'GET / HTTP/1.1\r\nHost: a\r\nConnection: Upgrade, close\r\n' +
                                     'Upgrade: echo\r\n\r\n');
  assert.ok(plain.endsWith('plain'));
  server.close();
}

async function malformed() {
  const server = http.createServer({ maxHeaderSize: 1024 }, (req, res) => res.end('fine'));
  // A request refused for its Host fields is not handed to an upgrade.
  server.on('upgrade', (req, socket) => socket.end('HTTP/1.1 101 Switching Protocols\r\n\r\n'));
  const port = await listen(server);
  const cases = [
    ['GET / HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n', 400],
    ['GET / HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n', 400],
    ['GET / HTTP/1.1\nHost: a\n\n', 400],
    ['GET / HTTP/1.1\r\nHost: a\r\nX: ' + 'v'.repeat(2000) + '\r\n\r\n', 431],
    ['GET / HTTP/1.1\r\n\r\n', 400],
    ['NOT A REQUEST\r\n\r\n', 400],
    // Only HTTP/1.x is spoken here; two Host fields name no one host.
    ['GET / HTTP/2.0\r\nHost: a\r\n\r\n', 505],
    ['GET / HTTP/0.9\r\nHost: a\r\n\r\n', 505],
    ['GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n', 400],
    ['GET / HTTP/1.1\r\nHost: a\r\nhost: a\r\n\r\n', 400],
    ['GET / HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n', 400],
    ['GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\nConnection: Upgrade\r\nUpgrade: echo\r\n\r\n', 400],
  ];
  for (const [text, status] of cases) {
    const got = await exchange(port, text);
    assert.strictEqual(statusLines(got)[0].split(' ')[1], String(status), JSON.stringify(text));
  }
  // HTTP/1.0 needs no Host.
  assert.ok((await exchange(port, 'GET / HTTP/1.0\r\n\r\n')).endsWith('fine'));

  // A clientError listener takes over the answer.
  const seen = [];
  server.on('clientError', (err, socket) => {
    seen.push(err.code);
    socket.end('HTTP/1.1 400 Mine\r\n\r\n');
  });
  assert.match(await exchange(port, 'BAD\r\n\r\n'), /^HTTP\/1\.1 400 Mine/);
  assert.deepStrictEqual(seen, ['HPE_INVALID_METHOD']);
  server.close();
}

async function timeouts() {
  // Several connections that never finish their headers all time out.
  const server = http.createServer({ headersTimeout: 200, requestTimeout: 400,
                                     connectionsCheckingInterval: 50 }, (req, res) => {
    // Only the stalled body's headers complete; its body never does.
    assert.strictEqual(req.method, 'POST');
    req.resume();
  });
  const port = await listen(server);
  const partial = 'GET / HTTP/1.1\r\nHost: a\r\n';
  const answers = await Promise.all(Array.from({ length: 6 }, () => exchange(port, partial)));
  for (const got of answers) assert.match(got, /^HTTP\/1\.1 408 Request Timeout\r\n/);

  // A body that stalls runs into the request timeout.
  const stalled = await exchange(port, 'POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 9\r\n\r\nab');
  assert.match(stalled, /^HTTP\/1\.1 408 /);
  server.close();

  // An idle keep-alive connection closes after keepAliveTimeout.
  const idle = http.createServer({ keepAliveTimeout: 100 }, (req, res) => res.end('k'));
  const idlePort = await listen(idle);
  const start = Date.now();
  const got = await exchange(idlePort, 'GET / HTTP/1.1\r\nHost: a\r\n\r\n');
  assert.match(got, /Keep-Alive: timeout=0\r\n/);
  assert.ok(Date.now() - start >= 90);
  idle.close();
}

async function closingConnections() {
  let inFlight;
  const server = http.createServer((req, res) => {
    if (req.url === '/hold') {
      inFlight = res;
      res.write('partial');
      return;
    }
    res.end('done');
  });
  const port = await listen(server);
  const idleSocket = net.connect(port, '127.0.0.1');
  const idleClosed = new Promise((resolve) => idleSocket.on('close', resolve));
  idleSocket.write('GET / HTTP/1.1\r\nHost: a\r\n\r\n');
  idleSocket.resume();
  await new Promise((resolve) => idleSocket.once('data', resolve));
  const busy = exchange(port, 'GET /hold HTTP/1.1\r\nHost: a\r\n\r\n');
  while (!inFlight) await new Promise((resolve) => setImmediate(resolve));
  server.closeIdleConnections();
  await idleClosed;
  assert.strictEqual(inFlight.writableEnded, false);
  server.closeAllConnections();
  assert.ok((await busy).endsWith('partial\r\n'));
  await new Promise((resolve) => server.close(resolve));
}

(async () => {
  await pipelining();
  await expectations();
  await upgrades();
  await malformed();
  await timeouts();
  await closingConnections();
})().then(() => console.log('done'));
