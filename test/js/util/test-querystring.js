'use strict';

// querystring: parse and stringify round trips, repeated keys, '+' and
// malformed escapes, maxKeys, custom separators and coders.

const assert = require('assert');
const qs = require('querystring');

const parseCases = [
  // [input, sep, eq, options, expected]
  ['a=1&b=2', undefined, undefined, undefined, { a: '1', b: '2' }],
  ['a=1&a=2&a=3', undefined, undefined, undefined, { a: ['1', '2', '3'] }],
  ['a+b=c+d', undefined, undefined, undefined, { 'a b': 'c d' }],
  ['a&&b=', undefined, undefined, undefined, { a: '', b: '' }],
  ['=x', undefined, undefined, undefined, { '': 'x' }],
  ['k=%E2%82%AC', undefined, undefined, undefined, { k: '€' }],
  ['k=%zz%4', undefined, undefined, undefined, { k: '%zz%4' }],
  ['k=%E2%82', undefined, undefined, undefined, { k: '\ufffd' }],
  ['a:1;b:2', ';', ':', undefined, { a: '1', b: '2' }],
  ['a==1', undefined, '==', undefined, { a: '1' }],
  ['a=1&b=2&c=3', undefined, undefined, { maxKeys: 2 }, { a: '1', b: '2' }],
  ['a=1&b=2&c=3', undefined, undefined, { maxKeys: 0 }, { a: '1', b: '2', c: '3' }],
  ['a=X', undefined, undefined, { decodeURIComponent: (s) => s.toLowerCase() }, { a: 'x' }],
  ['__proto__=1&constructor=2', undefined, undefined, undefined, JSON.parse('{"__proto__":"1","constructor":"2"}')],
];
for (const [input, sep, eq, options, expected] of parseCases) {
  const result = qs.parse(input, sep, eq, options);
  assert.strictEqual(Object.getPrototypeOf(result), null);
  const plain = {};
  for (const key of Object.keys(result)) Object.defineProperty(plain, key, { value: result[key], enumerable: true });
  const expect = {};
  for (const key of Object.keys(expected)) Object.defineProperty(expect, key, { value: expected[key], enumerable: true });
  assert.deepStrictEqual(plain, expect, input);
}
assert.deepStrictEqual(Object.keys(qs.parse('')), []);
assert.deepStrictEqual(Object.keys(qs.parse(undefined)), []);

const stringifyCases = [
  [{ a: 1, b: 'x y', c: true, d: 10n }, 'a=1&b=x%20y&c=true&d=10'],
  [{ a: [1, 2], b: [] }, 'a=1&a=2'],
  [{ a: NaN, b: null, c: undefined, d: {} }, 'a=&b=&c=&d='],
  [{ 'é': '€/?&=' }, '%C3%A9=%E2%82%AC%2F%3F%26%3D'],
  [{ k: "-._~!'()*" }, "k=-._~!'()*"],
  [{ k: '\u{1F600}' }, 'k=%F0%9F%98%80'],
  ['not an object', ''],
];
for (const [input, expected] of stringifyCases) {
  assert.strictEqual(qs.stringify(input), expected);
}
assert.strictEqual(qs.stringify({ a: 1, b: 2 }, ';', ':'), 'a:1;b:2');
assert.strictEqual(qs.stringify({ a: 'B' }, null, null, { encodeURIComponent: (s) => s.toLowerCase() }), 'a=b');
assert.strictEqual(qs.encode, qs.stringify);
assert.strictEqual(qs.decode, qs.parse);

// A lone surrogate cannot be percent-encoded.
assert.throws(() => qs.escape('\ud800'), { code: 'ERR_INVALID_URI', name: 'URIError' });
assert.throws(() => qs.escape('\udc00x'), { code: 'ERR_INVALID_URI' });

// Round trip through both directions.
const original = { name: 'Zoë & co', list: ['1', '2'], empty: '' };
assert.deepStrictEqual({ ...qs.parse(qs.stringify(original)) }, original);

// unescapeBuffer decodes escapes byte by byte and keeps malformed ones.
assert.deepStrictEqual([...qs.unescapeBuffer('%41%4g+%')], [0x41, 0x25, 0x34, 0x67, 0x2b, 0x25]);
assert.deepStrictEqual([...qs.unescapeBuffer('a+b', true)], [0x61, 0x20, 0x62]);
assert.strictEqual(qs.unescape('%E2%82%AC'), '€');
assert.strictEqual(qs.unescape('%E2%82'), '\ufffd');
