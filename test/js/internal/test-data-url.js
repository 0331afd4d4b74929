// args: --expose-internals --no-warnings
'use strict';

// data: URLs: type defaults, base64 detection and its failures, percent
// escapes, fragments and surrounding whitespace.

const assert = require('assert');
const { dataURLProcessor, kFailure } = require('internal/data_url');

const text = (body) => Buffer.from(body).toString('latin1');

const cases = [
  ['data:,hello', 'text/plain;charset=US-ASCII', 'hello'],
  ['data:text/html,<b>x</b>', 'text/html', '<b>x</b>'],
  ['data:;charset=utf-8,%E2%82%AC', 'text/plain;charset=utf-8', '\u00e2\u0082\u00ac'],
  ['data:text/plain;base64,aGVsbG8=', 'text/plain', 'hello'],
  ['data:text/plain;BASE64,aGVs bG8', 'text/plain', 'hello'],
  ['data:text/plain ;  base64,aGk', 'text/plain', 'hi'],
  ['data:;base64,aGk=', 'text/plain;charset=US-ASCII', 'hi'],
  ['data:;charset=x;base64,aGk=', 'text/plain;charset=x', 'hi'],
  ['data:text/plain,a%zzb%4', 'text/plain', 'a%zzb%4'],
  ['data:text/plain,a#frag', 'text/plain', 'a'],
  ['data: text/css ,x', 'text/css', 'x'],
  ['data:not a type,x', 'text/plain;charset=US-ASCII', 'x'],
  ['DATA:text/plain,up', 'text/plain', 'up'],
  ['data:image/png;base64,%41%41%3D%3D', 'image/png', '\u0000'],
];
for (const [url, mimeType, body] of cases) {
  const result = dataURLProcessor(url);
  assert.notStrictEqual(result, kFailure, url);
  assert.strictEqual(result.mimeType, mimeType, url);
  assert.ok(result.body instanceof Uint8Array, url);
  assert.strictEqual(text(result.body), body, url);
}
assert.strictEqual(text(dataURLProcessor(new URL('data:,from%20url')).body), 'from url');

for (const url of [
  'data:text/plain',          // no comma
  'data:;base64,a',           // impossible length
  'data:;base64,a=b=',        // padding inside
  'data:;base64,ab*c',        // outside the alphabet
  'http://x/,y',              // not a data: URL
]) {
  assert.strictEqual(dataURLProcessor(url), kFailure, url);
}
