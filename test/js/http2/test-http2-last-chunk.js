'use strict';
// The bytes of a response whose body is one end(chunk), for chunks a
// client must take in several DATA frames or several flow-control windows:
// multi-byte text, text and buffers near and past the size end() copies,
// and an empty chunk. Each is fetched with the default window and with a
// window far smaller than the body, and compared byte for byte.
const assert = require('assert');
const crypto = require('crypto');
const http2 = require('http2');

const random = crypto.randomBytes(70000);
const bodies = {
  '/multibyte': 'é€😀'.repeat(5000),
  '/text-64k': 'x'.repeat(64 * 1024),
  '/text-past-64k': 'y'.repeat(64 * 1024 + 1),
  '/buffer-50k': random.subarray(0, 50000),
  '/buffer-70k': random,
  '/empty': '',
};

async function fetchAll(port, settings) {
  const client = http2.connect(`http://127.0.0.1:${port}`, { settings });
  const results = await Promise.all(Object.keys(bodies).map((path) => new Promise((resolve) => {
    const req = client.request({ ':path': path });
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('error', resolve);
    req.on('close', () => resolve(Buffer.concat(chunks)));
    req.end();
  })));
  client.close();
  return results;
}

async function main() {
  const server = http2.createServer();
  server.on('stream', (stream, headers) => {
    stream.respond();
    stream.end(bodies[headers[':path']]);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  for (const settings of [{}, { initialWindowSize: 1000 }]) {
    const results = await fetchAll(port, settings);
    Object.keys(bodies).forEach((path, i) => {
      assert.ok(Buffer.isBuffer(results[i]), `${path}: ${results[i]}`);
      assert.ok(results[i].equals(Buffer.from(bodies[path])),
                `${path} with ${JSON.stringify(settings)}: ${results[i].length} bytes`);
    });
  }
  server.close();
}

main();
