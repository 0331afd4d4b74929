'use strict';
// Header values packed once and reused across messages: every request and
// response of one connection repeats names with values that change, come
// back, change type, turn sensitive or turn invalid. Each message must
// carry exactly its own values and flags, whatever the one before sent.
const assert = require('assert');
const http2 = require('http2');

const long = 'v'.repeat(300);
// [request path, response status, response headers, what the client sees
// for x-a (undefined when respond() must throw), x-a sent never-indexed]
const cases = [
  ['/a', 200, { 'x-a': 'one' }, 'one', false],
  ['/b', 404, { 'x-a': 'two' }, 'two', false],
  ['/a', 200, { 'x-a': 'one' }, 'one', false],
  ['/a', 200, { 'x-a': 12 }, '12', false],
  ['/b', 201, { 'x-a': '12' }, '12', false],
  ['/b', 201, { 'X-A': '12' }, '12', false],
  ['/c', 200, { 'x-a': 'one' }, 'one', false],
  ['/c', 200, { 'x-a': 'one', [http2.sensitiveHeaders]: ['x-a'] }, 'one', true],
  ['/c', 200, { 'X-A': 'one', [http2.sensitiveHeaders]: ['X-A'] }, 'one', true],
  ['/c', 200, { 'x-a': 'one' }, 'one', false],
  ['/a', 200, { 'x-a': 'bad\nvalue' }, undefined, false],
  ['/a', 200, { 'x-a': 'bad\nvalue' }, undefined, false],
  ['/a', 200, { 'x-a': 'one' }, 'one', false],
  ['/d', 200, { 'X-A': 'one\r' }, undefined, false],
  ['/d', 200, { 'x-a': long }, long, false],
  ['/d', 200, { 'x-a': `${long}\n` }, undefined, false],
  ['/d', 200, { 'x-a': long }, long, false],
  ['/a', 200, { 'x-a': ['one', 'two'] }, 'one, two', false],
  ['/a', 200, { 'x-a': 'one' }, 'one', false],
];

function request(client, path, index) {
  return new Promise((resolve, reject) => {
    const req = client.request({ ':path': path, 'x-case': String(index) });
    req.on('response', (headers) => {
      const sensitive = headers[http2.sensitiveHeaders] ?? [];
      resolve({ headers, sensitive: sensitive.includes('x-a') });
      req.resume();
    });
    req.on('error', reject);
    req.end();
  });
}

async function main() {
  const seen = [];
  const server = http2.createServer();
  server.on('stream', (stream, headers) => {
    const index = Number(headers['x-case']);
    const [path, status, responseHeaders, expected] = cases[index];
    seen.push([index, headers[':path']]);
    assert.strictEqual(headers[':path'], path);
    if (expected === undefined) {
      assert.throws(() => stream.respond({ ':status': status, ...responseHeaders }),
                    { code: 'ERR_INVALID_CHAR' });
      assert.strictEqual(stream.headersSent, false);
      stream.respond({ ':status': 500 });
    } else {
      stream.respond({ ':status': status, ...responseHeaders });
    }
    stream.end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const client = http2.connect(`http://127.0.0.1:${server.address().port}`);
  for (let i = 0; i < cases.length; i++) {
    const [, status, , expected, sensitive] = cases[i];
    const { headers, sensitive: flagged } = await request(client, cases[i][0], i);
    const label = `case ${i}: ${JSON.stringify(cases[i].slice(0, 3))}`;
    if (expected === undefined) {
      assert.strictEqual(headers[':status'], 500, label);
      assert.strictEqual(headers['x-a'], undefined, label);
      continue;
    }
    assert.strictEqual(headers[':status'], status, label);
    assert.strictEqual(headers['x-a'], expected, label);
    assert.strictEqual(flagged, sensitive, label);
  }
  assert.deepStrictEqual(seen.map(([i, path]) => path), cases.map(([path]) => path));
  client.close();
  server.close();
}

main();
