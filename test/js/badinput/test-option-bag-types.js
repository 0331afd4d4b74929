'use strict';

// An options bag of the wrong type is refused before it is copied: spreading
// a long string visits every character as a property, which took seconds
// for a megabyte. Each entry that copies its options gets a string, a
// number, a BigInt and a symbol and answers ERR_INVALID_ARG_TYPE; null,
// undefined and objects still work.

const assert = require('assert');
const child_process = require('child_process');
const cluster = require('cluster');
const EventEmitter = require('events');
const fs = require('fs');
const http = require('http');
const https = require('https');
const net = require('net');
const stream = require('stream');
const tls = require('tls');
const tty = require('tty');
const util = require('util');
const zlib = require('zlib');

const long = 'A'.repeat(1 << 20);

// [label, call with the bag]
const entries = [
  ['new http.Agent', (bag) => new http.Agent(bag)],
  ['new https.Agent', (bag) => new https.Agent(bag)],
  ['https.createServer', (bag) => https.createServer(bag)],
  ['http.request(url, bag)', (bag) => http.request('http://127.0.0.1:1/', bag)],
  ['http.get(url, bag)', (bag) => http.get('http://127.0.0.1:1/', bag)],
  ['https.request(url, bag)', (bag) => https.request('https://127.0.0.1:1/', bag)],
  ['child_process.exec', (bag) => child_process.exec('true', bag)],
  ['child_process.execSync', (bag) => child_process.execSync('true', bag)],
  ['new net.Socket', (bag) => new net.Socket(bag)],
  ['new tls.TLSSocket', (bag) => new tls.TLSSocket(null, bag)],
  ['zlib.createGzip', (bag) => zlib.createGzip(bag)],
  ['zlib.gzipSync', (bag) => zlib.gzipSync('x', bag)],
  ['zlib.createBrotliCompress', (bag) => zlib.createBrotliCompress(bag)],
  ['stream.Readable.from', (bag) => stream.Readable.from(['x'], bag)],
  ['cluster.setupPrimary', (bag) => cluster.setupPrimary(bag)],
  ['util.inspect', (bag) => util.inspect({}, bag)],
  ['console.dir', (bag) => console.dir({}, bag)],
  ['stream.Readable.wrap', (bag) => stream.Readable.wrap(new EventEmitter(), bag)],
];
if (tty.isatty(0)) entries.push(['new tty.ReadStream', (bag) => new tty.ReadStream(0, bag)]);

for (const [label, call] of entries) {
  // A number is a descriptor to net.Socket.
  const bags = label === 'new net.Socket' ? [long, 10n, Symbol('s')] : [long, 42, 10n, Symbol('s')];
  for (const bag of bags) {
    assert.throws(() => call(bag), { code: 'ERR_INVALID_ARG_TYPE' },
                  `${label} with a ${typeof bag}`);
  }
}

// Booleans are the legacy showHidden flag of inspect, a wrong type elsewhere.
assert.strictEqual(util.inspect({ a: 1 }, true), '{ a: 1 }');
assert.throws(() => new http.Agent(true), { code: 'ERR_INVALID_ARG_TYPE' });

// Bags of the right type still pass.
assert.strictEqual(new http.Agent({ keepAlive: true }).keepAlive, true);
assert.strictEqual(new http.Agent(null).keepAlive, false);
assert.strictEqual(new http.Agent().keepAlive, false);
assert.strictEqual(zlib.gunzipSync(zlib.gzipSync('x', { level: 1 })).toString(), 'x');
assert.strictEqual(util.inspect({ a: { b: {} } }, { depth: 0 }), '{ a: [Object] }');

// A file handle's streams.
(async () => {
  const handle = await fs.promises.open(__filename);
  try {
    for (const method of ['createReadStream', 'createWriteStream']) {
      assert.throws(() => handle[method](long), { code: 'ERR_INVALID_ARG_TYPE' }, method);
    }
  } finally {
    await handle.close();
  }
})().then(() => console.log('done'));
