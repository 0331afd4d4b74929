'use strict';

// util.types answers from the engine: proxies are proxies, faked tags do
// not fool it, boxed primitives are not primitives.

const assert = require('assert');
const util = require('util');
const { types } = util;

assert.strictEqual(require('util/types'), types);

const proxyOfMap = new Proxy(new Map(), {});
// [predicate, values it accepts, values it refuses]
const table = [
  ['isProxy', [proxyOfMap, new Proxy(function() {}, {})], [new Map(), {}]],
  ['isMap', [new Map()], [proxyOfMap, { [Symbol.toStringTag]: 'Map' }, new WeakMap()]],
  ['isSet', [new Set()], [new WeakSet(), []]],
  ['isWeakMap', [new WeakMap()], [new Map()]],
  ['isWeakSet', [new WeakSet()], [new Set()]],
  ['isMapIterator', [new Map().entries()], [new Set().values(), [][Symbol.iterator]()]],
  ['isSetIterator', [new Set().values()], [new Map().keys()]],
  ['isArrayBuffer', [new ArrayBuffer(1)], [new SharedArrayBuffer(1), new Uint8Array(1)]],
  ['isSharedArrayBuffer', [new SharedArrayBuffer(1)], [new ArrayBuffer(1)]],
  ['isAnyArrayBuffer', [new ArrayBuffer(1), new SharedArrayBuffer(1)], [new DataView(new ArrayBuffer(1))]],
  ['isArrayBufferView', [new Uint8Array(1), new DataView(new ArrayBuffer(1)), Buffer.alloc(1)],
   [new ArrayBuffer(1)]],
  ['isTypedArray', [new Float64Array(1), new BigInt64Array(1), Buffer.alloc(1)],
   [new DataView(new ArrayBuffer(1)), []]],
  ['isUint8Array', [new Uint8Array(1), Buffer.alloc(1)], [new Int8Array(1), new Uint8ClampedArray(1)]],
  ['isFloat64Array', [new Float64Array(1)], [new Float32Array(1)]],
  ['isBigUint64Array', [new BigUint64Array(1)], [new BigInt64Array(1)]],
  ['isDataView', [new DataView(new ArrayBuffer(1))], [new Uint8Array(1)]],
  ['isDate', [new Date()], [Date.now(), { __proto__: Date.prototype }]],
  ['isRegExp', [/x/], [{ __proto__: RegExp.prototype }]],
  ['isNativeError', [new Error(), new RangeError()],
   [{ __proto__: Error.prototype, [Symbol.toStringTag]: 'Error' }]],
  ['isPromise', [Promise.resolve()], [{ then() {} }]],
  ['isAsyncFunction', [async () => {}, async function* () {}], [() => {}, function* () {}]],
  ['isGeneratorFunction', [function* () {}, async function* () {}], [async () => {}]],
  ['isGeneratorObject', [(function* () {})()], [{ next() {} }]],
  ['isArgumentsObject', [(function() { return arguments; })()], [[]]],
  ['isNumberObject', [Object(1)], [1]],
  ['isStringObject', [Object('s')], ['s']],
  ['isBooleanObject', [Object(false)], [false]],
  ['isBigIntObject', [Object(1n)], [1n]],
  ['isSymbolObject', [Object(Symbol())], [Symbol()]],
  ['isBoxedPrimitive', [Object(1), Object('s'), Object(true), Object(1n), Object(Symbol())],
   [1, 's', true, 1n, Symbol(), {}]],
  ['isExternal', [], [{}, null]],
  ['isModuleNamespaceObject', [], [{ __proto__: null, [Symbol.toStringTag]: 'Module' }]],
];
for (const [name, yes, no] of table) {
  assert.strictEqual(typeof types[name], 'function', name);
  for (const value of yes) assert.strictEqual(types[name](value), true, `${name} accepts`);
  for (const value of no) assert.strictEqual(types[name](value), false, `${name} refuses`);
  assert.strictEqual(types[name](), false, `${name}() without an argument`);
}
