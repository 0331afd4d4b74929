// args: --experimental-network-inspection
'use strict';

// The Network domain fed by script-side events through an in-process
// session: what is checked, buffered, sent and answered.

const assert = require('assert');
const inspector = require('inspector');
const { Network } = inspector;

const session = new inspector.Session();
session.connect();
const events = [];
session.on('inspectorNotification', (m) => {
  if (m.method.startsWith('Network.')) events.push(m);
});

function post(method, params) {
  let answer;
  session.post(method, params, (error, result) => { answer = { error, result }; });
  assert.ok(answer, `${method} answered during the call`);
  return answer;
}
function ok(method, params) {
  const { error, result } = post(method, params);
  assert.ifError(error);
  return result;
}
function fails(method, params, code, message) {
  const { error } = post(method, params);
  assert.ok(error, `${method} ${JSON.stringify(params)} fails`);
  assert.strictEqual(error.data?.code ?? code, code);
  assert.match(error.message, new RegExp(`${code}: ${message}`));
}

let nextId = 0;
function request(overrides = {}) {
  const requestId = `r${++nextId}`;
  Network.requestWillBeSent({
    requestId, timestamp: 1, wallTime: 2,
    request: { url: 'http://a.test/', method: 'GET', headers: { accept: '*/*' } },
    ...overrides,
  });
  return requestId;
}
function response(requestId, charset = 'utf-8', extra = {}) {
  Network.responseReceived({
    requestId, timestamp: 3, type: 'Other',
    response: { url: 'http://a.test/', status: 200, statusText: 'OK', headers: {}, charset, ...extra },
  });
}
function data(requestId, text) {
  const bytes = new TextEncoder().encode(text);
  Network.dataReceived({ requestId, timestamp: 4, dataLength: bytes.length,
                         encodedDataLength: bytes.length, data: bytes });
}
const finished = (requestId) => Network.loadingFinished({ requestId, timestamp: 5 });
const bodyOf = (requestId) => ok('Network.getResponseBody', { requestId });

// Before Network.enable nothing is sent or kept.
const early = request();
response(early); data(early, 'x'); finished(early);
assert.deepStrictEqual(events, []);
fails('Network.getResponseBody', { requestId: early }, -32602, 'Request not found');

// Negative limits would mean "no limit": refused, and nothing is enabled.
for (const params of [{ maxTotalBufferSize: -1 }, { maxResourceBufferSize: -5 }]) {
  fails('Network.enable', params, -32602, 'Buffer sizes must not be negative');
}
request();
assert.deepStrictEqual(events, []);

ok('Network.enable');

// A whole request: events in order, the body as text, then gone.
{
  events.length = 0;
  const id = request();
  request({ requestId: id, request: { url: 'http://other/', method: 'PUT', headers: {} } });
  response(id);
  data(id, 'hel'); data(id, 'lo');
  finished(id);
  assert.deepStrictEqual(events.map((e) => e.method),
                         ['Network.requestWillBeSent', 'Network.responseReceived',
                          'Network.loadingFinished']);
  const sent = events[0].params;
  assert.deepStrictEqual(sent.request, { url: 'http://a.test/', method: 'GET',
                                         headers: { accept: '*/*' }, hasPostData: false });
  assert.strictEqual(sent.initiator.type, 'script');
  assert.ok(sent.initiator.stack.callFrames.some((f) => f.url.endsWith('test-inspector-network.js')));
  assert.deepStrictEqual(events[1].params.response,
                         { url: 'http://a.test/', status: 200, statusText: 'OK', headers: {},
                           mimeType: '', charset: 'utf-8' });
  assert.deepStrictEqual(bodyOf(id), { body: 'hello', base64Encoded: false });
  fails('Network.getResponseBody', { requestId: id }, -32602, 'Request not found');
}

// Only exactly "utf-8" is text; anything else comes back base64-encoded.
for (const [charset, expected] of [['utf-8', { body: 'hé', base64Encoded: false }],
                                   ['UTF-8', { body: 'aMOp', base64Encoded: true }],
                                   ['', { body: 'aMOp', base64Encoded: true }]]) {
  const id = request();
  response(id, charset);
  data(id, 'hé');
  finished(id);
  assert.deepStrictEqual(bodyOf(id), expected, charset);
}

// Malformed events throw into the script that raised them and send nothing.
{
  const id = request();
  const base = { url: 'u', status: 200, statusText: 'OK', headers: {} };
  const bytes = new Uint8Array(1);
  const cases = [
    [() => Network.requestWillBeSent({ timestamp: 1, wallTime: 1, request: {} }),
     'Missing requestId in event'],
    [() => Network.requestWillBeSent({ requestId: 'z', timestamp: '1', wallTime: 1, request: {} }),
     'Missing timestamp in event'],
    [() => Network.requestWillBeSent({ requestId: 'z', timestamp: 1, wallTime: 1,
                                       request: { url: 'u', headers: {} } }),
     'Missing request.method in event'],
    [() => Network.requestWillBeSent({ requestId: 'z', timestamp: 1, wallTime: 1,
                                       request: { url: 'u', method: 'GET', headers: { n: 1 } } }),
     'Invalid header value in event'],
    [() => Network.requestWillBeSent({ requestId: 'z', timestamp: 1, wallTime: 1,
                                       request: { url: 'u', method: 'GET',
                                                  headers: { get h() { throw new Error('x'); } } } }),
     'Invalid header value in event'],
    [() => Network.requestWillBeSent({ requestId: 'z', timestamp: 1, wallTime: 1,
                                       request: { url: 'u', method: 'GET',
                                                  headers: new Proxy({}, { ownKeys() { throw 1; } }) } }),
     'Missing response headers in event'],
    [() => Network.responseReceived({ requestId: id, timestamp: 1, type: 'Other',
                                      response: { ...base, status: 200.5 } }),
     'Missing response.status in event'],
    [() => Network.responseReceived({ requestId: id, timestamp: 1, type: 'Other',
                                      response: { ...base, statusText: undefined } }),
     'Missing response.statusText in event'],
    [() => Network.responseReceived({ requestId: id, timestamp: 1, response: base }),
     'Missing type in event'],
    [() => Network.dataReceived({ requestId: id, timestamp: 1, dataLength: 3000000000,
                                  encodedDataLength: 1, data: bytes }),
     'Missing dataLength in event'],
    [() => Network.dataReceived({ requestId: id, timestamp: 1, dataLength: 1,
                                  encodedDataLength: 1, data: [1] }),
     'Expected data to be Uint8Array in event'],
    [() => Network.dataSent({ requestId: id, timestamp: 1, dataLength: 1 }),
     'Missing data in event'],
    [() => Network.loadingFailed({ requestId: id, timestamp: 1, type: 'Other' }),
     'Missing errorText in event'],
    [() => Network.webSocketCreated({ requestId: 'w' }), 'Missing url in event'],
  ];
  events.length = 0;
  for (const [raise, message] of cases) {
    assert.throws(raise, { name: 'TypeError', message });
  }
  assert.deepStrictEqual(events, []);
  fails('Network.getResponseBody', { requestId: 'z' }, -32602, 'Request not found');
}

// Post data: text when the request's charset is utf-8, refused otherwise,
// and only once the body is complete.
{
  const post = request({ charset: 'utf-8',
                         request: { url: 'u', method: 'POST', headers: {}, hasPostData: true } });
  fails('Network.getRequestPostData', { requestId: post }, -32602, 'Request data is not finished yet');
  Network.dataSent({ requestId: post, timestamp: 1, dataLength: 2, data: new Uint8Array([0x61, 0x62]) });
  Network.dataSent({ requestId: post, finished: true });
  assert.deepStrictEqual(ok('Network.getRequestPostData', { requestId: post }), { postData: 'ab' });
  assert.deepStrictEqual(ok('Network.getRequestPostData', { requestId: post }), { postData: 'ab' });
  const binary = request({ request: { url: 'u', method: 'POST', headers: {}, hasPostData: true } });
  Network.dataSent({ requestId: binary, finished: true });
  fails('Network.getRequestPostData', { requestId: binary }, -32000, 'Unable to serialize binary request body');
  const none = request({ charset: 'utf-8' });
  assert.deepStrictEqual(ok('Network.getRequestPostData', { requestId: none }), { postData: '' });
}

// Streaming: what was buffered comes back once, later chunks go out as
// events, and the body can no longer be asked for.
{
  const id = request();
  response(id);
  data(id, 'ab');
  events.length = 0;
  assert.deepStrictEqual(ok('Network.streamResourceContent', { requestId: id }),
                         { bufferedData: Buffer.from('ab').toString('base64') });
  data(id, 'cd');
  assert.deepStrictEqual(events.map((e) => [e.method, e.params.data]),
                         [['Network.dataReceived', Buffer.from('cd').toString('base64')]]);
  fails('Network.getResponseBody', { requestId: id }, -32602,
        'Response body of the request is been streamed');
  finished(id);
  fails('Network.getResponseBody', { requestId: id }, -32602, 'Request not found');

  const done = request();
  response(done); data(done, 'xyz'); finished(done);
  assert.deepStrictEqual(ok('Network.streamResourceContent', { requestId: done }),
                         { bufferedData: Buffer.from('xyz').toString('base64') });
  fails('Network.getResponseBody', { requestId: done }, -32602, 'Request not found');
  const unfinished = request();
  fails('Network.getResponseBody', { requestId: unfinished }, -32602,
        'Response data is not finished yet');
}

// A failed request is reported even when it is not buffered, and forgotten.
{
  events.length = 0;
  const id = request();
  Network.loadingFailed({ requestId: id, timestamp: 1, type: 'Fetch', errorText: 'reset' });
  Network.loadingFailed({ requestId: 'unknown', timestamp: 1, type: 'Fetch', errorText: 'x' });
  assert.deepStrictEqual(events.slice(1).map((e) => e.params.requestId), [id, 'unknown']);
  fails('Network.getResponseBody', { requestId: id }, -32602, 'Request not found');
}

// A resource limit of 0 keeps no body, while events still flow.
{
  ok('Network.enable', { maxResourceBufferSize: 0 });
  events.length = 0;
  const id = request();
  response(id); data(id, 'abc'); finished(id);
  assert.strictEqual(events.length, 3);
  assert.deepStrictEqual(bodyOf(id), { body: '', base64Encoded: false });
}

// WebSocket events need no buffered request.
{
  events.length = 0;
  Network.webSocketCreated({ requestId: 'w1', url: 'ws://a.test/' });
  Network.webSocketHandshakeResponseReceived({
    requestId: 'w1', timestamp: 1,
    response: { status: 101, statusText: 'Switching Protocols', headers: { upgrade: 'websocket' } } });
  Network.webSocketClosed({ requestId: 'w1', timestamp: 2 });
  assert.deepStrictEqual(events.map((e) => e.method),
                         ['Network.webSocketCreated', 'Network.webSocketHandshakeResponseReceived',
                          'Network.webSocketClosed']);
  assert.strictEqual(events[0].params.initiator.type, 'script');
}

// Resources need their own option; parameters are checked.
fails('Network.loadNetworkResource', { url: 'http://a.test/x' }, -32000,
      'Network resource loading is not enabled');
fails('Network.getResponseBody', {}, -32602, 'Invalid parameters');
fails('Network.enable', { maxTotalBufferSize: 'big' }, -32602, 'Invalid parameters');

// After disable nothing is sent; enable again starts a fresh buffer.
{
  ok('Network.enable');
  const kept = request();
  response(kept); finished(kept);
  ok('Network.disable');
  events.length = 0;
  request();
  assert.deepStrictEqual(events, []);
  assert.deepStrictEqual(bodyOf(kept), { body: '', base64Encoded: false });
  const dropped = request();
  ok('Network.enable');
  fails('Network.getResponseBody', { requestId: dropped }, -32602, 'Request not found');
}

session.disconnect();
console.log('ok');
