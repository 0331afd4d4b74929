'use strict';

// Arguments of the module and v8 surfaces that have no number or JSON
// form give coded errors, not the engine's conversion errors.

const assert = require('assert');
const Module = require('module');
const v8 = require('v8');

const map = new Module.SourceMap({ version: 3, sources: ['a.js'], names: [], mappings: 'AAAA' });
const serializer = new v8.Serializer();
const deserializer = new v8.Deserializer(Buffer.from([0xff, 0x0f, 0x30, 1, 2, 3]));
const buffer = new ArrayBuffer(1);
const type = 'ERR_INVALID_ARG_TYPE';
const value = 'ERR_INVALID_ARG_VALUE';
const rows = [
  ['SourceMap#findEntry(1n)', () => map.findEntry(1n, 0), type],
  ['SourceMap#findEntry(0, symbol)', () => map.findEntry(0, Symbol('s')), type],
  ['SourceMap#findOrigin(1n)', () => map.findOrigin(1n, 1), type],
  ['SourceMap with a BigInt inside', () => new Module.SourceMap({ version: 3, x: 1n }), value],
  ['SourceMap whose toJSON gives no object', () => new Module.SourceMap({ toJSON: () => 1 }), value],
  ['SourceMap with null options', () => new Module.SourceMap({}, null), type],
  ['Module.wrapper = null', () => { Module.wrapper = null; }, type],
  ['Serializer#writeUint32(1n)', () => serializer.writeUint32(1n), type],
  ['Serializer#writeUint64(0, 1n)', () => serializer.writeUint64(0, 1n), type],
  ['Serializer#writeDouble(symbol)', () => serializer.writeDouble(Symbol('s')), type],
  ['Serializer#transferArrayBuffer(1n)', () => serializer.transferArrayBuffer(1n, buffer), type],
  ['Deserializer#transferArrayBuffer(symbol)',
   () => deserializer.transferArrayBuffer(Symbol('s'), buffer), type],
  ['Deserializer#readRawBytes(1n)', () => deserializer.readRawBytes(1n), type],
];
for (const [label, call, code] of rows) {
  assert.throws(call, { code, name: 'TypeError' }, label);
}
// Numbers in other forms still convert.
serializer.writeUint32('7');
serializer.writeDouble(true);
assert.deepStrictEqual(map.findEntry(0, 0).originalSource.endsWith('a.js'), true);
console.log('ok');
