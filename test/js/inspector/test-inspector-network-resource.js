// args: --experimental-inspector-network-resource
'use strict';

// Resources scripts register are loaded by a front end through the Network
// domain and read through IO; closing the stream forgets the resource.

const assert = require('assert');
const inspector = require('inspector');

const session = new inspector.Session();
session.connect();
function call(method, params) {
  let answer;
  session.post(method, params, (error, result) => { answer = { error, result }; });
  assert.ifError(answer.error);
  return answer.result;
}

const url = 'http://example.test/app.js.map';
inspector.NetworkResources.put(url, '{"version":3}');
inspector.NetworkResources.put('http://example.test/empty', '');

const table = [
  [url, { success: true, stream: url }],
  ['http://example.test/empty', { success: false }],
  ['http://example.test/never', { success: false }],
];
for (const [name, expected] of table) {
  assert.deepStrictEqual(call('Network.loadNetworkResource', { url: name }).resource, expected, name);
}

assert.deepStrictEqual(call('IO.read', { handle: url, size: 5 }), { data: '{"ver', eof: false });
assert.deepStrictEqual(call('IO.read', { handle: url }), { data: 'sion":3}', eof: false });
assert.deepStrictEqual(call('IO.read', { handle: url }), { data: '', eof: true });
call('IO.close', { handle: url });
assert.deepStrictEqual(call('Network.loadNetworkResource', { url }).resource, { success: false });
inspector.NetworkResources.put(url, 'again');
assert.deepStrictEqual(call('Network.loadNetworkResource', { url }).resource, { success: true, stream: url });
console.log('ok');
