// args: --experimental-network-inspection
'use strict';

// fetch() requests are reported with the type Fetch and their bodies can
// be read; a WebSocket is reported by its handshake and its closing.

const assert = require('assert');
const crypto = require('crypto');
const http = require('http');
const inspector = require('inspector');

const session = new inspector.Session();
session.connect();
const events = [];
session.on('inspectorNotification', (m) => {
  if (m.method.startsWith('Network.')) events.push(m);
});
session.post('Network.enable');

const server = http.createServer((req, res) => {
  res.setHeader('content-type', 'application/json');
  res.end('{"fetched":true}');
});
server.on('upgrade', (req, socket) => {
  const accept = crypto.createHash('sha1')
    .update(req.headers['sec-websocket-key'] + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11')
    .digest('base64');
  socket.write('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n' +
               `Connection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`);
  socket.end(Buffer.from([0x88, 0x02, 0x03, 0xe8]));  // close 1000
});

server.listen(0, '127.0.0.1', async () => {
  const base = `127.0.0.1:${server.address().port}`;
  const answer = await fetch(`http://${base}/data`, { method: 'POST', body: 'q=1' });
  assert.deepStrictEqual(await answer.json(), { fetched: true });
  const [sent, received] = events;
  assert.strictEqual(sent.method, 'Network.requestWillBeSent');
  assert.strictEqual(sent.params.request.url, `http://${base}/data`);
  assert.strictEqual(received.params.type, 'Fetch');
  assert.strictEqual(received.params.response.mimeType, 'application/json');
  const { requestId } = sent.params;
  session.post('Network.getRequestPostData', { requestId }, (error, result) => {
    assert.ifError(error);
    assert.deepStrictEqual(result, { postData: 'q=1' });
  });
  session.post('Network.getResponseBody', { requestId }, (error, result) => {
    assert.ifError(error);
    // No charset in the content type: bytes, base64-encoded.
    assert.deepStrictEqual(result, { body: Buffer.from('{"fetched":true}').toString('base64'),
                                     base64Encoded: true });
  });

  events.length = 0;
  const ws = new WebSocket(`ws://${base}/socket`);
  await new Promise((resolve) => { ws.onclose = resolve; });
  setImmediate(() => {
    assert.deepStrictEqual(events.map((e) => e.method),
                           ['Network.webSocketCreated', 'Network.webSocketHandshakeResponseReceived',
                            'Network.webSocketClosed']);
    assert.strictEqual(events[0].params.url, `ws://${base}/socket`);
    assert.strictEqual(events[1].params.response.status, 101);
    assert.strictEqual(events[1].params.response.headers.upgrade, 'websocket');
    server.close();
    console.log('ok');
  });
});
