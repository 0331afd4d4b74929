'use strict';

// Object previews (generatePreview) are read from property descriptors and
// built-ins only: no getter, trap or other code of the program runs.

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
const preview = (expression) =>
  call('Runtime.evaluate', { expression, generatePreview: true }).result.preview;

globalThis.ran = [];
globalThis.probe = {
  get g() { ran.push('getter'); return 1; },
  n: 1, s: 'x'.repeat(150), o: { deep: true }, a: [1, 2], f() {}, more: 1,
};
globalThis.trapped = new Proxy({ a: 1 }, {
  ownKeys() { ran.push('ownKeys'); return []; },
  getOwnPropertyDescriptor() { ran.push('descriptor'); },
  get() { ran.push('get'); },
});
const withToString = { toString() { ran.push('toString'); return 'T'; } };
globalThis.map = new Map([['k', { v: 1 }], [withToString, 2], [3, 3], [4, 4], [5, 5], [6, 6]]);

const object = preview('probe');
assert.deepStrictEqual(object.properties, [
  { name: 'g', type: 'accessor' },
  { name: 'n', type: 'number', value: '1' },
  { name: 's', type: 'string', value: `${'x'.repeat(99)}\u2026` },
  { name: 'o', type: 'object', value: 'Object' },
  { name: 'a', type: 'object', value: 'Array(2)', subtype: 'array' },
]);
assert.strictEqual(object.overflow, true);
assert.strictEqual(object.description, 'Object');

assert.deepStrictEqual(preview('trapped'),
                       { type: 'object', description: 'Proxy', overflow: false, properties: [],
                         subtype: 'proxy' });

const entries = preview('map');
assert.strictEqual(entries.description, 'Map(6)');
assert.strictEqual(entries.overflow, true);
assert.strictEqual(entries.entries.length, 5);
assert.deepStrictEqual(entries.entries[0], {
  key: { type: 'string', description: 'k', overflow: false, properties: [] },
  value: { type: 'object', description: 'Object', overflow: false,
           properties: [{ name: 'v', type: 'number', value: '1' }] },
});
assert.deepStrictEqual(entries.entries[1].value,
                       { type: 'number', description: '2', overflow: false, properties: [] });
assert.deepStrictEqual(preview('new Set([null])').entries, [
  { value: { type: 'object', subtype: 'null', description: 'null', overflow: false, properties: [] } },
]);

// Arrays show up to a hundred indexes.
const array = preview('[...Array(150).keys()]');
assert.strictEqual(array.properties.length, 100);
assert.strictEqual(array.overflow, true);
assert.deepStrictEqual(array.properties[99], { name: '99', type: 'number', value: '99' });
assert.deepStrictEqual(preview('new Uint8Array([7])').properties,
                       [{ name: '0', type: 'number', value: '7' }]);

// Only on request; property values get previews of their own.
assert.strictEqual(call('Runtime.evaluate', { expression: 'probe' }).result.preview, undefined);
const { objectId } = call('Runtime.evaluate', { expression: '({ inner: { x: 1 } })' }).result;
const [inner] = call('Runtime.getProperties', { objectId, ownProperties: true,
                                                generatePreview: true }).result;
assert.deepStrictEqual(inner.value.preview.properties, [{ name: 'x', type: 'number', value: '1' }]);

// Console arguments carry previews.
let logged;
session.on('Runtime.consoleAPICalled', ({ params }) => { logged = params.args[0]; });
call('Runtime.enable');
console.log({ c: 3 });
assert.deepStrictEqual(logged.preview.properties, [{ name: 'c', type: 'number', value: '3' }]);

assert.deepStrictEqual(ran, []);
session.disconnect();
