// args: --experimental-storage-inspection
'use strict';

// Without --localstorage-file the storage key cannot be given: an error
// answer, and the session goes on serving.

const assert = require('assert');
const inspector = require('inspector');

const session = new inspector.Session();
session.connect();
session.post('Storage.getStorageKey', (error) => {
  assert.match(error.message, /-32000: No localStorage file: --localstorage-file is not set/);
});
session.post('Storage.getStorageKey', { frameId: 7 }, (error) => {
  assert.match(error.message, /-32602: Invalid parameters/);
});
session.post('DOMStorage.enable', (error) => assert.ifError(error));
console.log('ok');
