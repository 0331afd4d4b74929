// args: --experimental-network-inspection
'use strict';

// HTTP/2 client streams under the Network domain: events in order (body
// chunks that arrive before the response event wait for it), the body
// read back, post data, and a reset stream reported as failed.

const assert = require('assert');
const http2 = require('http2');
const inspector = require('inspector');

const session = new inspector.Session();
session.connect();
const events = [];
session.on('inspectorNotification', (m) => {
  if (m.method.startsWith('Network.')) events.push(m);
});
session.post('Network.enable');
function call(method, params) {
  let answer;
  session.post(method, params, (error, result) => { answer = { error, result }; });
  assert.ifError(answer.error);
  return answer.result;
}

const server = http2.createServer();
server.on('stream', (stream, headers) => {
  if (headers[':path'] === '/reset') {
    stream.close(http2.constants.NGHTTP2_INTERNAL_ERROR);
    return;
  }
  let body = '';
  stream.setEncoding('utf8');
  stream.on('data', (d) => { body += d; });
  stream.on('end', () => {
    stream.respond({ ':status': 200, 'content-type': 'text/plain; charset=UTF-8' });
    stream.end(`${headers[':method']} ${headers[':path']} ${body}`);
  });
});

function request(client, headers, body) {
  return new Promise((resolve, reject) => {
    const req = client.request(headers, { endStream: body === undefined });
    let text = '';
    req.setEncoding('utf8');
    req.on('data', (d) => { text += d; });
    req.on('end', () => resolve(text));
    req.on('error', reject);
    if (body !== undefined) req.end(body);
  });
}

server.listen(0, '127.0.0.1', async () => {
  const origin = `http://127.0.0.1:${server.address().port}`;
  const client = http2.connect(origin);

  assert.strictEqual(await request(client, { ':path': '/a' }), 'GET /a ');
  await new Promise(setImmediate);
  assert.deepStrictEqual(events.map((e) => e.method),
                         ['Network.requestWillBeSent', 'Network.responseReceived',
                          'Network.loadingFinished']);
  const [sent, received] = events;
  assert.strictEqual(sent.params.request.url, `${origin}/a`);
  assert.strictEqual(sent.params.request.hasPostData, false);
  assert.strictEqual(received.params.response.status, 200);
  assert.strictEqual(received.params.response.charset, 'utf-8');
  assert.strictEqual(received.params.response.headers[':status'], undefined);
  assert.deepStrictEqual(call('Network.getResponseBody', { requestId: sent.params.requestId }),
                         { body: 'GET /a ', base64Encoded: false });

  events.length = 0;
  assert.strictEqual(await request(client, { ':path': '/p', ':method': 'POST' }, 'x=1'),
                     'POST /p x=1');
  await new Promise(setImmediate);
  const post = events[0].params;
  assert.strictEqual(post.request.hasPostData, true);
  assert.deepStrictEqual(call('Network.getRequestPostData', { requestId: post.requestId }),
                         { postData: 'x=1' });

  events.length = 0;
  await assert.rejects(request(client, { ':path': '/reset' }), { code: 'ERR_HTTP2_STREAM_ERROR' });
  assert.deepStrictEqual(events.map((e) => e.method),
                         ['Network.requestWillBeSent', 'Network.loadingFailed']);

  client.close();
  server.close();
  console.log('ok');
});
