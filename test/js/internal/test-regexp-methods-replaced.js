'use strict';
// Built-in operations that match, replace, split or search give the same
// results after a program has replaced every method of RegExp.prototype,
// or put Symbol.split and Symbol.replace methods on String.prototype or
// Object.prototype (which this engine consults even for a string
// pattern): none of them may reach the program's functions.
const assert = require('assert');
const http = require('http');
const querystring = require('querystring');
const tls = require('tls');
const url = require('url');
const util = require('util');
const { Console } = require('console');
const { Writable } = require('stream');

function consoleOutput(fn) {
  let out = '';
  const stream = new Writable({ write(chunk, enc, cb) { out += chunk; cb(); } });
  fn(new Console({ stdout: stream, stderr: stream }));
  return out;
}

function thrown(fn) {
  try {
    fn();
    return 'no error';
  } catch (e) {
    return `${e.code}: ${e.message}`;
  }
}

const OPERATIONS = {
  'coded error, template': () => thrown(() => http.validateHeaderName('a b')),
  'coded error, string shown': () => thrown(() => Buffer.alloc('x')),
  'coded error, class named': () => thrown(() => Buffer.concat([1])),
  'url.parse': () => JSON.stringify(url.parse('HTTP://u:p@Ex.com:80/a\\b?x#y')),
  'url.parse, auth without protocol': () => url.parse('//u@h/p', false, false).href,
  'url.parse, non-ASCII host': () => url.parse('http://b\u00fccher.example/').hostname,
  'url.format, auth': () => url.format({ protocol: 'http', auth: 'a:b', host: 'h', pathname: '/' }),
  'URLSearchParams': () => `${new URLSearchParams({ 'a b': "!'()~ x" })}|` +
    new URLSearchParams('a+b=c+d').get('a b'),
  'inspect, map entries': () => util.inspect(new Map([[1, 2]]).entries()),
  'inspect, nested custom': () => util.inspect({ x: { [util.inspect.custom]: () => 'a\nb' } }),
  'inspect, buffer': () => util.inspect(Buffer.from('abcd')),
  'stripVTControlCharacters': () => util.stripVTControlCharacters('\x1b[31mred\x1b[0m'),
  'console.group': () => consoleOutput((c) => { c.group('g'); c.log('a\nb'); c.groupEnd(); }),
  'Blob endings': () => new Blob(['a\r\nb\nc'], { endings: 'native' }).size,
  'checkServerIdentity, trailing dot': () => String(tls.checkServerIdentity(
    'example.com.', { subject: { CN: 'example.com' }, subjectaltname: 'DNS:example.com' })),
  'domainToASCII': () => url.domainToASCII('b\u00fccher\u3002example'),
  'querystring.parse': () => JSON.stringify(querystring.parse('a=1&b=x+y&a=2')),
  'allowed environment flags': () => [
    process.allowedVornEnvironmentFlags.has('--stack_trace_limit=5'),
    process.allowedVornEnvironmentFlags.has('no-such-flag'),
  ].join(),
};

const REPLACEMENTS = [
  ['RegExp.prototype', RegExp.prototype, ['exec', 'test', Symbol.match, Symbol.matchAll,
                                          Symbol.replace, Symbol.search, Symbol.split]],
  ['String.prototype', String.prototype, [Symbol.replace, Symbol.split]],
  ['Object.prototype', Object.prototype, [Symbol.replace, Symbol.split]],
];

function withReplacedMethods(where, target, names, fn) {
  const saved = names.map((n) => Object.getOwnPropertyDescriptor(target, n));
  for (const n of names) {
    Object.defineProperty(target, n, {
      configurable: true,
      writable: true,
      value() { throw new Error(`${where}[${String(n)}] was called`); },
    });
  }
  try {
    return fn();
  } catch (e) {
    return `threw ${e.message}`;
  } finally {
    names.forEach((n, i) => {
      if (saved[i]) Object.defineProperty(target, n, saved[i]);
      else delete target[n];
    });
  }
}

// Replaced first, so a result kept from a first call cannot hide a path.
const replaced = {};
for (const [where, target, names] of REPLACEMENTS) {
  for (const [name, op] of Object.entries(OPERATIONS)) {
    replaced[`${name}, ${where}`] = withReplacedMethods(where, target, names, op);
  }
}
const real = {};
for (const [where] of REPLACEMENTS) {
  for (const [name, op] of Object.entries(OPERATIONS)) real[`${name}, ${where}`] = op();
}
assert.deepStrictEqual(replaced, real);
console.log('ok');
