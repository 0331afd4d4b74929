// args: --experimental-network-inspection --experimental-storage-inspection
'use strict';

// A session that disconnects from inside an event handler, for each kind
// of event: the agent it belonged to is gone when the handler returns, the
// program goes on, and the other sessions still get every event.

const assert = require('assert');
const inspector = require('inspector');

const witness = new inspector.Session();
witness.connect();
const seen = [];
witness.on('inspectorNotification', (m) => seen.push(m.method));
witness.post('Network.enable');

const events = ['Network.requestWillBeSent', 'Network.dataReceived', 'Network.loadingFinished',
                'Network.loadingFailed', 'DOMStorage.domStorageItemAdded'];
for (const event of events) {
  const session = new inspector.Session();
  session.connect();
  session.post('Network.enable');
  session.on(event, () => session.disconnect());
  const requestId = event;
  inspector.Network.requestWillBeSent({ requestId, timestamp: 1, wallTime: 1,
                                        request: { url: 'u', method: 'GET', headers: {} } });
  // Streams, so dataReceived is sent (if the session is still there).
  if (event !== 'Network.requestWillBeSent')
    session.post('Network.streamResourceContent', { requestId }, () => {});
  inspector.Network.dataReceived({ requestId, timestamp: 1, dataLength: 1, encodedDataLength: 1,
                                   data: new Uint8Array(1) });
  inspector.Network.loadingFinished({ requestId, timestamp: 1 });
  inspector.Network.loadingFailed({ requestId, timestamp: 1, type: 'Other', errorText: 'x' });
  sessionStorage.setItem(event, 'v');
}
assert.deepStrictEqual(seen.filter((m) => m === 'Network.requestWillBeSent').length, events.length);
assert.deepStrictEqual(seen.filter((m) => m === 'Network.loadingFailed').length, events.length);
assert.deepStrictEqual(seen.filter((m) => m === 'DOMStorage.domStorageItemAdded').length,
                       events.length);
console.log('ok');
