'use strict';

// Without --experimental-network-inspection the Network domain answers but
// no script event reaches it, and the IO domain is not served.

const assert = require('assert');
const inspector = require('inspector');

const session = new inspector.Session();
session.connect();
let events = 0;
session.on('inspectorNotification', (m) => { if (m.method.startsWith('Network.')) events++; });
session.post('Network.enable', (error) => assert.ifError(error));
inspector.Network.requestWillBeSent({ requestId: 'a', timestamp: 1, wallTime: 1,
                                      request: { url: 'u', method: 'GET', headers: {} } });
// Not checked either: the events go nowhere.
inspector.Network.responseReceived({ requestId: 'a' });
assert.strictEqual(events, 0);
session.post('Network.getResponseBody', { requestId: 'a' }, (error) => {
  assert.match(error.message, /-32602: Request not found/);
});
session.post('IO.read', { handle: 'a' }, (error) => {
  assert.match(error.message, /-32601: 'IO.read' wasn't found/);
});
console.log('ok');
