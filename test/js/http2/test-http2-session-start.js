'use strict';
// The start of a session and of a request: calls made before the client
// session connects, the server's preface leaving as the session is made,
// and which request methods end their side with the headers (a GET read
// and closed lets the program exit; a CONNECT tunnel carries data).
const assert = require('assert');
const http2 = require('http2');

function listen(server) {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

async function callsBeforeConnect(port) {
  const client = http2.connect(`http://127.0.0.1:${port}`);
  assert.strictEqual(client.connecting, true);
  const payload = Buffer.from('12345678');
  const pinged = new Promise((resolve, reject) => {
    assert.strictEqual(client.ping(payload, (err, ms, back) => (err ? reject(err) : resolve(back))), true);
  });
  client.setLocalWindowSize(1 << 20);
  assert.deepStrictEqual(await pinged, payload);
  assert.strictEqual(client.state.localWindowSize, 1 << 20);
  await new Promise((resolve) => client.close(resolve));

  // A ping waiting for a connection that never comes is cancelled.
  const gone = http2.connect(`http://127.0.0.1:${port}`);
  const cancelled = new Promise((resolve) => gone.ping((err) => resolve(err.code)));
  gone.destroy();
  assert.strictEqual(await cancelled, 'ERR_HTTP2_PING_CANCEL');
}

async function requestSides(port) {
  const client = http2.connect(`http://127.0.0.1:${port}`);
  const expected = { GET: true, HEAD: true, DELETE: true, POST: false, PUT: false, OPTIONS: false };
  for (const [method, ended] of Object.entries(expected)) {
    // The server answers once the request has ended: without end() here,
    // only methods that end with their headers get an answer.
    const req = client.request({ ':method': method, ':path': '/wait-for-end' });
    assert.strictEqual(req.writableEnded, ended, method);
    if (!ended) req.end();
    const status = await new Promise((resolve, reject) => {
      req.on('response', (h) => resolve(h[':status']));
      req.on('error', reject);
    });
    assert.strictEqual(status, 200, method);
    req.resume();
    await new Promise((resolve) => req.on('close', resolve));
  }

  // CONNECT keeps its side open: the tunnel carries data both ways.
  const tunnel = client.request({ ':method': 'CONNECT', ':authority': 'example.test:1' });
  assert.strictEqual(tunnel.writableEnded, false);
  tunnel.write('through the tunnel');
  const echoed = await new Promise((resolve, reject) => {
    tunnel.once('data', (c) => resolve(`${c}`));
    tunnel.on('error', reject);
  });
  assert.strictEqual(echoed, 'through the tunnel');
  tunnel.end();
  await new Promise((resolve) => client.close(resolve));
}

(async () => {
  const server = http2.createServer();
  let prefaceQueued = [];
  server.on('session', (session) => {
    // The preface is written as the session is made, not on a later turn.
    prefaceQueued.push(session.state.outboundQueueSize);
  });
  server.on('stream', (stream, headers) => {
    if (headers[':method'] === 'CONNECT') {
      stream.respond({ ':status': 200 });
      stream.pipe(stream);
      return;
    }
    stream.resume();
    stream.on('end', () => {
      stream.respond({ ':status': 200 });
      stream.end();
    });
  });
  const port = await listen(server);
  await callsBeforeConnect(port);
  await requestSides(port);
  assert.ok(prefaceQueued.length >= 2);
  assert.deepStrictEqual(prefaceQueued.filter((n) => n !== 0), []);
  // Nothing else runs: the server closes and the program exits.
  server.close();
})().then(() => console.log('ok'), (e) => {
  console.error(e);
  process.exit(1);
});
