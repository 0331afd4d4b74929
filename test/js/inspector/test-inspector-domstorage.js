// args: --experimental-storage-inspection --localstorage-file=/nonexistent-vorn-dir/a%b.db
'use strict';

// DOMStorage and Storage through an in-process session: the events of the
// inspected sessionStorage, script-registered items, the live items, the
// checks on script events, and the storage key of the localStorage file.

const assert = require('assert');
const inspector = require('inspector');
const { DOMStorage } = inspector;

const session = new inspector.Session();
session.connect();
const events = [];
session.on('inspectorNotification', (m) => {
  if (m.method.startsWith('DOMStorage.')) events.push([m.method, m.params]);
});
function post(method, params) {
  let answer;
  session.post(method, params, (error, result) => { answer = { error, result }; });
  return answer;
}
const items = (isLocalStorage) =>
  post('DOMStorage.getDOMStorageItems', { storageId: { isLocalStorage } });

// Not enabled: refused; the item events flow regardless.
assert.match(items(false).error.message, /-32000: DOMStorage domain is not enabled/);
sessionStorage.setItem('k', 1);
assert.deepStrictEqual(events, [['DOMStorage.domStorageItemAdded', {
  storageId: { securityOrigin: '', storageKey: 'file:///nonexistent-vorn-dir/a%b.db',
               isLocalStorage: false },
  key: 'k', newValue: '1' }]]);
assert.ifError(post('DOMStorage.enable').error);

// Every way a script changes the storage is reported once, after the change.
events.length = 0;
sessionStorage.setItem('k', 'two');
sessionStorage.other = 'x';
delete sessionStorage.other;
sessionStorage.removeItem('never');
sessionStorage.clear();
sessionStorage.setItem('kept', 'v');
assert.deepStrictEqual(events.map(([method, p]) => [method, p.key, p.oldValue, p.newValue]), [
  ['DOMStorage.domStorageItemUpdated', 'k', '1', 'two'],
  ['DOMStorage.domStorageItemAdded', 'other', undefined, 'x'],
  ['DOMStorage.domStorageItemRemoved', 'other', undefined, undefined],
  ['DOMStorage.domStorageItemsCleared', undefined, undefined, undefined],
  ['DOMStorage.domStorageItemAdded', 'kept', undefined, 'v'],
]);
assert.strictEqual(sessionStorage.getItem('kept'), 'v');
assert.strictEqual(sessionStorage.length, 1);
assert.ok(sessionStorage instanceof Storage);

// Live items when nothing is registered; a live storage that cannot be
// opened gives an empty list, not an error.
assert.deepStrictEqual(items(false).result, { entries: [['kept', 'v']] });
assert.deepStrictEqual(items(true).result, { entries: [] });

// Registered items replace the live ones, accumulate, and are stored as text.
DOMStorage.registerStorage({ isLocalStorage: true, storageMap: { a: 1 } });
assert.deepStrictEqual(items(true).result, { entries: [['a', '1']] });
DOMStorage.registerStorage({ isLocalStorage: true, storageMap: { a: 5 } });
assert.deepStrictEqual(items(true).result, { entries: [['a', '5']] });
assert.deepStrictEqual(items(false).result, { entries: [['kept', 'v']] });

// Malformed script events throw and send nothing.
events.length = 0;
const storageId = { securityOrigin: '', storageKey: 'k' };
const cases = [
  [() => DOMStorage.domStorageItemAdded({ key: 'a', newValue: 'b' }), 'Missing storageId in event'],
  [() => DOMStorage.domStorageItemAdded({ storageId: { securityOrigin: '' }, key: 'a', newValue: 'b' }),
   'Missing storageKey in storageId'],
  [() => DOMStorage.domStorageItemAdded({ storageId: { storageKey: 'k' }, key: 'a', newValue: 'b' }),
   'Missing securityOrigin in storageId'],
  [() => DOMStorage.domStorageItemAdded({ storageId, newValue: 'b' }), 'Missing key in event'],
  [() => DOMStorage.domStorageItemUpdated({ storageId, key: 'a', newValue: 'b' }),
   'Missing oldValue in event'],
  [() => DOMStorage.domStorageItemAdded({ storageId, key: 'a' }), 'Missing newValue in event'],
  [() => DOMStorage.registerStorage({ storageMap: {} }), 'Missing isLocalStorage in event'],
  [() => DOMStorage.registerStorage({ isLocalStorage: false, storageMap: null }),
   'Missing storageMap in event'],
  [() => DOMStorage.registerStorage({ isLocalStorage: false, storageMap: { get x() { throw 1; } } }),
   'Failed to get value from storageMap'],
];
for (const [raise, message] of cases) assert.throws(raise, { name: 'TypeError', message });
assert.deepStrictEqual(events, []);
// isLocalStorage missing counts as false.
DOMStorage.domStorageItemsCleared({ storageId });
assert.strictEqual(events[0][1].storageId.isLocalStorage, false);

// Commands that would change storage from the front end are not served.
for (const [method, params] of [['DOMStorage.clear', { storageId }],
                                ['DOMStorage.setDOMStorageItem', { storageId, key: 'a', value: 'b' }],
                                ['DOMStorage.removeDOMStorageItem', { storageId, key: 'a' }]]) {
  assert.match(post(method, params).error.message, /-32000: Not implemented/);
}
assert.match(post('DOMStorage.getDOMStorageItems', {}).error.message, /-32602: Invalid parameters/);

// The storage key: the file's URL, with "%" escaped.
assert.deepStrictEqual(post('Storage.getStorageKey').result,
                       { storageKey: 'file:///nonexistent-vorn-dir/a%25b.db' });
post('DOMStorage.disable');
assert.match(items(false).error.message, /not enabled/);
console.log('ok');
