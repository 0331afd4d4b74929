'use strict';

// The lenient legacy parser and formatter of the url module.

const assert = require('assert');
const url = require('url');

// [input, expected fields]
const cases = [
  ['http://user:pw@Host.COM:8080/p/a/t/h?query=string#hash', {
    protocol: 'http:', slashes: true, auth: 'user:pw', host: 'host.com:8080',
    port: '8080', hostname: 'host.com', hash: '#hash', search: '?query=string',
    query: 'query=string', pathname: '/p/a/t/h', path: '/p/a/t/h?query=string',
    href: 'http://user:pw@host.com:8080/p/a/t/h?query=string#hash',
  }],
  ['/a/b?x=1', { protocol: null, host: null, pathname: '/a/b', search: '?x=1', href: '/a/b?x=1' }],
  ['http://[::1]:3000/x', { hostname: '::1', host: '[::1]:3000', port: '3000', pathname: '/x' }],
  ['javascript:alert(1)', { protocol: 'javascript:', host: null, pathname: 'alert(1)' }],
  ['http://ex.com/a b', { pathname: '/a%20b', href: 'http://ex.com/a%20b' }],
  ['http://x\\y\\z?a\\b', { host: 'x', pathname: '/y/z', search: '?a%5Cb' }],
  ['HTTP://b\u00fccher.de', { hostname: 'xn--bcher-kva.de', pathname: '/' }],
];
for (const [input, fields] of cases) {
  const parsed = url.parse(input);
  assert.ok(parsed instanceof url.Url);
  for (const key of Object.keys(fields)) {
    assert.strictEqual(parsed[key], fields[key], `${input} ${key}`);
  }
  assert.strictEqual(url.format(parsed), parsed.href);
}

assert.deepStrictEqual({ ...url.parse('http://h/?a=1&a=2&b=3', true).query },
                       { a: ['1', '2'], b: '3' });
assert.strictEqual(url.parse('//h/p', false, true).host, 'h');
assert.strictEqual(url.parse('//h/p').host, null);
assert.throws(() => url.parse(1), { code: 'ERR_INVALID_ARG_TYPE' });
assert.strictEqual(url.format({ protocol: 'http', host: 'h', query: { a: ['1', '2'] } }),
                   'http://h?a=1&a=2');

// [from, to, resolved]
const resolutions = [
  ['/one/two/three', 'four', '/one/two/four'],
  ['http://example.com/', '/one', 'http://example.com/one'],
  ['http://example.com/one', '/two', 'http://example.com/two'],
  ['http://example.com/a/b', '../c?x#y', 'http://example.com/c?x#y'],
  ['a/b', 'c', 'a/c'],
  ['http://example.com/', 'https://other/x', 'https://other/x'],
];
for (const [from, to, resolved] of resolutions) {
  assert.strictEqual(url.resolve(from, to), resolved, `${from} + ${to}`);
}
