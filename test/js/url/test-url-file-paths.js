'use strict';

// File URLs and paths both ways, the url module's helpers and formatting.

const assert = require('assert');
const url = require('url');
const { fileURLToPath, pathToFileURL } = url;

assert.strictEqual(url.URL, URL);
assert.strictEqual(url.URLSearchParams, URLSearchParams);

// [path, href]
const paths = [
  ['/tmp/a b#c?d%e', 'file:///tmp/a%20b%23c%3Fd%25e'],
  ['/x\\y', 'file:///x%5Cy'],
  ['/a~b', 'file:///a%7Eb'],
  ['/caf\u00e9/', 'file:///caf%C3%A9/'],
  ['/dir/', 'file:///dir/'],
];
for (const [path, href] of paths) {
  const fileURL = pathToFileURL(path);
  assert.ok(fileURL instanceof URL);
  assert.strictEqual(fileURL.href, href);
  assert.strictEqual(fileURLToPath(fileURL), path);
  assert.strictEqual(fileURLToPath(href), path);
}
assert.strictEqual(pathToFileURL('rel').href, `file://${process.cwd()}/rel`);
assert.strictEqual(pathToFileURL('C:\\a\\b', { windows: true }).href, 'file:///C:/a/b');
assert.strictEqual(pathToFileURL('\\\\srv\\share\\f', { windows: true }).href,
                   'file://srv/share/f');

assert.strictEqual(fileURLToPath('file://localhost/x'), '/x');
assert.strictEqual(fileURLToPath('file:///a%20b'), '/a b');
assert.strictEqual(fileURLToPath('file:///C:/a/b', { windows: true }), 'C:\\a\\b');
const errors = [
  ['file:///a%2Fb', 'ERR_INVALID_FILE_URL_PATH'],
  ['file:///a%2fb', 'ERR_INVALID_FILE_URL_PATH'],
  ['file://server/x', 'ERR_INVALID_FILE_URL_HOST'],
  ['ws://h/x', 'ERR_INVALID_URL_SCHEME'],
  [42, 'ERR_INVALID_ARG_TYPE'],
];
for (const [input, code] of errors) {
  assert.throws(() => fileURLToPath(input), (err) => {
    assert.strictEqual(err.code, code);
    if (code === 'ERR_INVALID_FILE_URL_HOST') assert.match(err.message, /linux$/);
    return true;
  });
}
assert.throws(() => pathToFileURL(1), { code: 'ERR_INVALID_ARG_TYPE' });

assert.strictEqual(url.domainToASCII('B\u00fccher.de'), 'xn--bcher-kva.de');
assert.strictEqual(url.domainToUnicode('xn--bcher-kva.de'), 'b\u00fccher.de');
assert.strictEqual(url.domainToASCII(''), '');
assert.strictEqual(url.domainToASCII('a b'), '');

const full = new URL('http://u:p@xn--bcher-kva.de/p?q#f');
assert.strictEqual(url.format(full), 'http://u:p@xn--bcher-kva.de/p?q#f');
assert.strictEqual(url.format(full, { auth: false, search: false, fragment: false, unicode: true }),
                   'http://b\u00fccher.de/p');
assert.strictEqual(url.format({ protocol: 'https', hostname: 'h', port: 8, pathname: 'x', search: 'a=1' }),
                   'https://h:8/x?a=1');

const opts = url.urlToHttpOptions(new URL('http://a%20b:c@[::1]:81/p?q'));
assert.strictEqual(opts.hostname, '::1');
assert.strictEqual(opts.port, 81);
assert.strictEqual(opts.path, '/p?q');
assert.strictEqual(opts.auth, 'a b:c');
