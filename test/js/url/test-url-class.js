'use strict';

// The URL class: components read from the parsed text, setters that keep
// the URL valid, static canParse/parse and the coded errors.

const assert = require('assert');

const u = new URL('https://user:pa%20ss@EXAMPLE.com:8443/a/../b/c?x=1&y=2#frag');
assert.strictEqual(u.href, 'https://user:pa%20ss@example.com:8443/b/c?x=1&y=2#frag');
assert.strictEqual(u.protocol, 'https:');
assert.strictEqual(u.username, 'user');
assert.strictEqual(u.password, 'pa%20ss');
assert.strictEqual(u.host, 'example.com:8443');
assert.strictEqual(u.hostname, 'example.com');
assert.strictEqual(u.port, '8443');
assert.strictEqual(u.pathname, '/b/c');
assert.strictEqual(u.search, '?x=1&y=2');
assert.strictEqual(u.hash, '#frag');
assert.strictEqual(u.origin, 'https://example.com:8443');
assert.strictEqual(String(u), u.href);
assert.strictEqual(JSON.stringify({ u }), `{"u":"${u.href}"}`);
assert.strictEqual(Object.prototype.toString.call(u), '[object URL]');

// [input, base, href] for parses that succeed.
const good = [
  ['http://0x7f.1/', undefined, 'http://127.0.0.1/'],
  ['http://[0:0::1]:8080/', undefined, 'http://[::1]:8080/'],
  ['HTTP://EXAMPLE.COM:80/', undefined, 'http://example.com/'],
  ['file:///C:/x/../y', undefined, 'file:///C:/y'],
  ['http://ex%61mple.com/', undefined, 'http://example.com/'],
  ['../c?q', 'http://h/a/b/d', 'http://h/a/c?q'],
  ['//other', new URL('ws://h/p'), 'ws://other/'],
  ['mailto:someone@example.org', undefined, 'mailto:someone@example.org'],
];
for (const [input, base, href] of good) {
  assert.strictEqual(new URL(input, base).href, href, input);
  assert.strictEqual(URL.canParse(input, base), true, input);
  assert.strictEqual(URL.parse(input, base).href, href, input);
}

// [input, base] for parses that fail.
const bad = [
  ['http://exa mple.com'],
  ['http://[::1'],
  ['http://999.1.1.1/'],
  ['relative'],
  ['x', 'not a base'],
];
for (const [input, base] of bad) {
  assert.throws(() => new URL(input, base), (err) => {
    assert.strictEqual(err.code, 'ERR_INVALID_URL');
    assert.ok(err instanceof TypeError);
    assert.strictEqual(err.message, 'Invalid URL');
    assert.strictEqual(err.input, input);
    if (base === undefined) assert.ok(!('base' in err));
    else assert.strictEqual(err.base, base);
    return true;
  });
  assert.strictEqual(URL.canParse(input, base), false);
  assert.strictEqual(URL.parse(input, base), null);
}
assert.throws(() => new URL(), { code: 'ERR_MISSING_ARGS' });
assert.throws(() => URL.canParse(), { code: 'ERR_MISSING_ARGS' });

// Setters: [start, property, value, href afterwards].
const setters = [
  ['http://h/', 'protocol', 'https', 'https://h/'],
  ['http://h/', 'protocol', 'foo', 'http://h/'],
  ['http://h/', 'host', 'other:81', 'http://other:81/'],
  ['http://h/', 'hostname', 'a b', 'http://h/'],
  ['http://h:1/', 'port', '80', 'http://h/'],
  ['http://h/', 'port', '8080abc', 'http://h:8080/'],
  ['http://h/', 'port', '99999', 'http://h/'],
  ['http://h/', 'username', 'a@b', 'http://a%40b@h/'],
  ['http://h/', 'password', 'x', 'http://:x@h/'],
  ['file:///p', 'username', 'a', 'file:///p'],
  ['http://h/a', 'pathname', '/x/../y z', 'http://h/y%20z'],
  ['http://h/', 'search', '?a b', 'http://h/?a%20b'],
  ['http://h/?q', 'search', '', 'http://h/'],
  ['http://h/', 'hash', 'x y', 'http://h/#x%20y'],
  ['http://h/#f', 'hash', '', 'http://h/'],
  ['http://h/', 'href', 'ws://x/y', 'ws://x/y'],
];
for (const [start, property, value, href] of setters) {
  const url = new URL(start);
  url[property] = value;
  assert.strictEqual(url.href, href, `${start} ${property}=${value}`);
}
const target = new URL('http://h/');
assert.throws(() => { target.href = 'no scheme'; },
              { code: 'ERR_INVALID_URL', input: 'no scheme' });
assert.strictEqual(target.href, 'http://h/');

// Blob URLs take blobs only.
assert.throws(() => URL.createObjectURL({}), { code: 'ERR_INVALID_ARG_TYPE' });

// Inspection shows the components, not an empty object.
const { inspect } = require('util');
assert.match(inspect(new URL('http://h/p?a=1')),
             /^URL \{\n  href: 'http:\/\/h\/p\?a=1',[^]*searchParams: URLSearchParams \{ 'a' => '1' \}/);
