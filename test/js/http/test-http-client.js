'use strict';
// The client against servers of its own and raw ones: keep-alive reuse
// through an agent, per-origin and total socket limits (including a wait
// across origins), timeouts through the option and setTimeout, aborts
// through AbortSignal and destroy, hang-ups, parse errors, bodies that run
// to the close, and interim responses.
const assert = require('assert');
const http = require('http');
const net = require('net');

function listen(server, host = '127.0.0.1') {
  return new Promise((resolve) => server.listen(0, host, () => resolve(server.address().port)));
}

function get(options) {
  return new Promise((resolve, reject) => {
    const req = http.get({ host: '127.0.0.1', ...options }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ req, res, text }));
    });
    req.on('error', reject);
  });
}

function once(emitter, name) {
  return new Promise((resolve) => emitter.once(name, (...args) => resolve(args)));
}

async function keepAliveReuse() {
  const peers = new Set();
  const server = http.createServer((req, res) => {
    peers.add(req.socket.remotePort);
    res.end(req.url);
  });
  const port = await listen(server);
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const results = await Promise.all(['/1', '/2', '/3'].map((path) => get({ port, path, agent })));
  assert.deepStrictEqual(results.map((r) => r.text), ['/1', '/2', '/3']);
  // One socket served all three, the later ones reused.
  assert.strictEqual(peers.size, 1);
  assert.deepStrictEqual(results.map((r) => r.req.reusedSocket), [false, true, true]);
  await new Promise((resolve) => setImmediate(resolve));
  assert.strictEqual(Object.values(agent.freeSockets).flat().length, 1);
  assert.strictEqual(agent.totalSocketCount, 1);

  // Without keep-alive each request has its own connection.
  const plain = new http.Agent({ keepAlive: false });
  peers.clear();
  for (const path of ['/a', '/b']) {
    const { res } = await get({ port, path, agent: plain });
    assert.strictEqual(res.headers.connection, 'close');
  }
  assert.strictEqual(peers.size, 2);
  agent.destroy();
  server.close();
}

async function totalLimitAcrossOrigins() {
  // Two origins, one socket in total: the second origin waits until the
  // first one's socket is gone, and then gets its turn.
  const held = [];
  const handler = (req, res) => {
    if (req.url === '/hold') held.push(res);
    else res.end(`${req.socket.localAddress} ${req.url}`);
  };
  const first = http.createServer(handler);
  const second = http.createServer(handler);
  const port1 = await listen(first, '127.0.0.1');
  const port2 = await listen(second, '127.0.0.1');
  const agent = new http.Agent({ keepAlive: true, maxTotalSockets: 1 });
  const holding = get({ port: port1, path: '/hold', agent });
  const waiting = get({ port: port2, path: '/other', agent });
  while (held.length === 0) await new Promise((resolve) => setImmediate(resolve));
  assert.strictEqual(agent.totalSocketCount, 1);
  assert.strictEqual(Object.keys(agent.requests).length, 1);
  held[0].end('released');
  assert.strictEqual((await holding).text, 'released');
  assert.strictEqual((await waiting).text, '127.0.0.1 /other');
  // The idle socket of the first origin gave way under the limit.
  assert.strictEqual(agent.totalSocketCount, 1);
  assert.throws(() => new http.Agent({ maxTotalSockets: 0 }), { code: 'ERR_OUT_OF_RANGE' });
  assert.throws(() => new http.Agent({ scheduling: 'random' }), { code: 'ERR_INVALID_ARG_VALUE' });
  agent.destroy();
  first.close();
  second.close();
}

async function timeoutsAndAborts() {
  const sockets = new Set();
  const server = http.createServer((req, res) => {
    // Never answers; the client gives up.
    sockets.add(req.socket);
  });
  const port = await listen(server);

  // The timeout option and setTimeout both emit 'timeout' and leave the
  // decision to the caller.
  for (const arm of [(o) => ({ ...o, timeout: 50 }), (o) => o]) {
    const options = arm({ host: '127.0.0.1', port, agent: false });
    const req = http.get(options);
    if (!('timeout' in options)) req.setTimeout(50);
    await once(req, 'timeout');
    req.destroy(new Error('gave up'));
    const [err] = await once(req, 'error');
    assert.strictEqual(err.message, 'gave up');
    await once(req, 'close');
  }

  // An abort signal, before and after the request starts.
  for (const early of [true, false]) {
    const controller = new AbortController();
    if (early) controller.abort();
    const req = http.get({ host: '127.0.0.1', port, signal: controller.signal });
    if (!early) req.on('socket', () => setImmediate(() => controller.abort()));
    const [err] = await once(req, 'error');
    assert.strictEqual(err.name, 'AbortError');
    assert.strictEqual(req.destroyed, true);
  }
  assert.throws(() => http.get({ port, signal: {} }), { code: 'ERR_INVALID_ARG_TYPE' });

  // A request destroyed while it waits for a socket leaves the queue.
  const agent = new http.Agent({ maxSockets: 1 });
  const first = http.get({ host: '127.0.0.1', port, agent });
  first.on('error', () => {});
  const queued = http.get({ host: '127.0.0.1', port, agent });
  queued.on('error', () => {});
  const closed = once(queued, 'close');
  queued.destroy();
  await closed;
  assert.strictEqual(Object.keys(agent.requests).length, 0);
  first.destroy();
  for (const socket of sockets) socket.destroy();
  server.close();
}

async function brokenServers() {
  const replies = {
    '/hangup': (socket) => socket.destroy(),
    '/garbage': (socket) => socket.end('HTTP/1.1 abc\r\n\r\n'),
    '/toclose': (socket) => socket.end('HTTP/1.1 200 OK\r\n\r\nuntil the end'),
    '/info': (socket) => socket.end('HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n' +
                                    'HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok'),
    '/short': (socket) => socket.end('HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc'),
  };
  const server = net.createServer((socket) => {
    socket.once('data', (d) => replies[d.toString().split(' ')[1]](socket));
  });
  const port = await listen(server);
  const request = (path) => http.get({ host: '127.0.0.1', port, path, agent: false });

  const [hangup] = await once(request('/hangup'), 'error');
  assert.strictEqual(hangup.code, 'ECONNRESET');
  assert.strictEqual(hangup.message, 'socket hang up');

  const [parse] = await once(request('/garbage'), 'error');
  assert.match(parse.code, /^HPE_/);
  assert.ok(Buffer.isBuffer(parse.rawPacket));

  const { text } = await get({ port, path: '/toclose', agent: false });
  assert.strictEqual(text, 'until the end');

  const infoReq = request('/info');
  // Both come from one read: listen for both before waiting.
  const information = once(infoReq, 'information');
  const response = once(infoReq, 'response');
  const [info] = await information;
  assert.strictEqual(info.statusCode, 103);
  assert.strictEqual(info.headers.link, '</a>');
  const [res] = await response;
  assert.strictEqual(res.statusCode, 200);
  res.resume();

  const shortReq = request('/short');
  const [shortRes] = await once(shortReq, 'response');
  const shortError = once(shortRes, 'error');
  shortRes.resume();
  const [aborted] = await shortError;
  assert.strictEqual(aborted.code, 'ECONNRESET');
  assert.strictEqual(shortRes.complete, false);
  server.close();
}

async function refused() {
  const probe = net.createServer();
  const port = await listen(probe);
  await new Promise((resolve) => probe.close(resolve));
  const [err] = await once(http.get({ host: '127.0.0.1', port }), 'error');
  assert.strictEqual(err.code, 'ECONNREFUSED');
}

(async () => {
  await keepAliveReuse();
  await totalLimitAcrossOrigins();
  await timeoutsAndAborts();
  await brokenServers();
  await refused();
})().then(() => console.log('done'));
