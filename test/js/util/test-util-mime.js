'use strict';

// util.MIMEType and MIMEParams: parsing, normalisation, serialisation and
// the syntax errors of bad input.

const assert = require('assert');
const { MIMEType, MIMEParams } = require('util');

const valid = [
  // [input, essence, serialised]
  ['text/html', 'text/html', 'text/html'],
  ['  TEXT/HTML ; Charset=UTF-8  ', 'text/html', 'text/html;charset=UTF-8'],
  ['text/plain;a=1;a=2', 'text/plain', 'text/plain;a=1'],
  ['text/plain;a="x;y";b="q\\"uote"', 'text/plain', 'text/plain;a="x;y";b="q\\"uote"'],
  ['text/plain;a="unterminated', 'text/plain', 'text/plain;a=unterminated'],
  ['text/plain;;  ;bad name=1;ok=2', 'text/plain', 'text/plain;ok=2'],
  ['text/plain;empty=;novalue;x=1', 'text/plain', 'text/plain;x=1'],
  ['application/vnd.api+json', 'application/vnd.api+json', 'application/vnd.api+json'],
  ['a/b;k="  spaced  "', 'a/b', 'a/b;k="  spaced  "'],
];
for (const [input, essence, serialised] of valid) {
  const mime = new MIMEType(input);
  assert.strictEqual(mime.essence, essence, input);
  assert.strictEqual(String(mime), serialised, input);
  assert.strictEqual(JSON.stringify(mime), JSON.stringify(serialised));
}

const invalid = ['', 'text', '/html', 'text/', 'te xt/html', 'text/ht(ml', ' / '];
for (const input of invalid) {
  assert.throws(() => new MIMEType(input), { code: 'ERR_INVALID_MIME_SYNTAX', name: 'TypeError' }, input);
}

const mime = new MIMEType('text/javascript;charset=utf-8');
mime.type = 'APPLICATION';
mime.subtype = 'JSON';
assert.strictEqual(mime.essence, 'application/json');
assert.throws(() => { mime.type = 'a/b'; }, { code: 'ERR_INVALID_MIME_SYNTAX' });
assert.throws(() => { mime.subtype = ''; }, { code: 'ERR_INVALID_MIME_SYNTAX' });

const params = mime.params;
assert.ok(params instanceof MIMEParams);
assert.strictEqual(params.get('charset'), 'utf-8');
assert.strictEqual(params.get('missing'), null);
params.set('q', 'needs quotes');
assert.strictEqual(params.has('q'), true);
assert.deepStrictEqual([...params.keys()], ['charset', 'q']);
assert.deepStrictEqual([...params], [['charset', 'utf-8'], ['q', 'needs quotes']]);
assert.strictEqual(String(mime), 'application/json;charset=utf-8;q="needs quotes"');
params.delete('charset');
assert.strictEqual(String(mime), 'application/json;q="needs quotes"');
assert.throws(() => params.set('bad name', 'x'), { code: 'ERR_INVALID_MIME_SYNTAX' });
assert.throws(() => params.set('ok', 'line\nbreak'), { code: 'ERR_INVALID_MIME_SYNTAX' });
assert.strictEqual(Object.prototype.toString.call(mime), '[object MIMEType]');
