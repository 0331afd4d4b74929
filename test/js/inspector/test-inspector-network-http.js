// args: --experimental-network-inspection
'use strict';

// The HTTP client's instrumentation under in-process sessions: it follows
// real requests while any session has the Network domain enabled, and the
// program's own handling of responses and errors stays as it was.

const assert = require('assert');
const http = require('http');
const inspector = require('inspector');

function open() {
  const session = new inspector.Session();
  session.connect();
  session.methods = [];
  session.on('inspectorNotification', (m) => {
    if (m.method.startsWith('Network.')) session.methods.push(m.method);
  });
  session.post('Network.enable');
  return session;
}

const server = http.createServer((req, res) => {
  if (req.url === '/nobody') res.statusCode = 204;
  res.end(req.url === '/nobody' ? undefined : 'x'.repeat(100));
});

function get(path) {
  return new Promise((resolve, reject) => {
    const req = http.get(`http://127.0.0.1:${server.address().port}${path}`, resolve);
    req.on('error', reject);
  });
}

const full = ['Network.requestWillBeSent', 'Network.responseReceived', 'Network.loadingFinished'];

server.listen(0, '127.0.0.1', async () => {
  const a = open();
  const b = open();

  // No reader: the response is still consumed and the socket freed, the
  // same as without a session.
  const unread = await get('/');
  await new Promise((resolve) => unread.on('end', resolve).resume());
  assert.deepStrictEqual(a.methods, full);
  assert.deepStrictEqual(b.methods, full);

  // One session leaving keeps the other one informed.
  a.post('Network.disable');
  a.methods.length = 0;
  b.methods.length = 0;
  const noBody = await get('/nobody');
  assert.strictEqual(noBody.statusCode, 204);
  noBody.resume();
  await new Promise((resolve) => noBody.on('end', resolve));
  assert.deepStrictEqual(a.methods, []);
  assert.deepStrictEqual(b.methods, full);

  // A refused connection: the program's error handler still runs.
  b.methods.length = 0;
  await assert.rejects(new Promise((resolve, reject) => {
    http.get('http://127.0.0.1:1/', resolve).on('error', reject);
  }), { code: 'ECONNREFUSED' });
  assert.deepStrictEqual(b.methods, ['Network.requestWillBeSent', 'Network.loadingFailed']);

  // Every session gone switches the instrumentation off; a new session
  // switches it on again.
  a.disconnect();
  b.disconnect();
  (await get('/')).resume();
  const c = open();
  const again = await get('/');
  await new Promise((resolve) => again.on('end', resolve).resume());
  assert.deepStrictEqual(c.methods, full);
  c.disconnect();
  server.close();
  console.log('ok');
});
