'use strict';

// 64 MiB through a loopback proxy (net both ways) and downloaded over HTTP:
// the bytes that arrive hash the same as the bytes sent, and chunks the
// script keeps across many later reads (and the collections those reads
// cause) still hold what they held when they arrived.

const assert = require('assert');
const crypto = require('crypto');
const http = require('http');
const net = require('net');
const { numberedBlocks } = require('../common/numbered-blocks');

const total = 64 << 20;
const { block, blockAt, wantHash } = numberedBlocks(total, 1 << 20);

function sendAll(out, done) {
  let n = 0;
  (function pump() {
    while (n < total / block.length) {
      if (!out.write(blockAt(n++))) return out.once('drain', pump);
    }
    out.end(done);
  })();
}

// Reads a stream to its end: its hash, and a few chunks kept with copies
// of what they held on arrival.
function receive(stream) {
  return new Promise((resolve, reject) => {
    const h = crypto.createHash('sha256');
    const kept = [];
    let chunks = 0;
    let loose = 0;
    stream.on('data', (chunk) => {
      h.update(chunk);
      // A socket's chunk is its whole buffer: no unread tail, no neighbour.
      if (chunk.byteOffset !== 0 || chunk.buffer.byteLength !== chunk.length) loose++;
      if (chunks++ % 97 === 0) kept.push([chunk, Buffer.from(chunk)]);
    });
    stream.on('error', reject);
    stream.on('end', () => resolve({ hash: h.digest('hex'), kept, chunks, loose }));
  });
}

function checkKept(name, { kept, chunks }) {
  assert.ok(chunks > 10, `${name}: ${chunks} chunks`);
  for (const [chunk, copy] of kept) {
    assert.strictEqual(Buffer.compare(chunk, copy), 0, `${name}: a kept chunk changed`);
  }
}

async function proxy() {
  const sink = net.createServer();
  const received = new Promise((resolve) => {
    sink.on('connection', (socket) => resolve(receive(socket)));
  });
  await new Promise((resolve) => sink.listen(0, '127.0.0.1', resolve));
  const relay = net.createServer((socket) => {
    const up = net.connect(sink.address().port, '127.0.0.1');
    socket.pipe(up);
  });
  await new Promise((resolve) => relay.listen(0, '127.0.0.1', resolve));
  const source = net.connect(relay.address().port, '127.0.0.1', () => sendAll(source));
  const got = await received;
  assert.strictEqual(got.hash, wantHash, 'proxy');
  checkKept('proxy', got);
  assert.strictEqual(got.loose, 0, 'proxy: chunks over larger buffers');
  relay.close();
  sink.close();
}

async function download() {
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'content-length': total });
    sendAll(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}/`;
  const res = await new Promise((resolve) => http.get(url, resolve));
  const got = await receive(res);
  assert.strictEqual(got.hash, wantHash, 'http.get');
  checkKept('http.get', got);
  const fetched = await fetch(url);
  const h = crypto.createHash('sha256');
  const kept = [];
  let chunks = 0;
  for await (const chunk of fetched.body) {
    h.update(chunk);
    if (chunks++ % 97 === 0) kept.push([chunk, Buffer.from(chunk)]);
  }
  assert.strictEqual(h.digest('hex'), wantHash, 'fetch');
  checkKept('fetch', { kept, chunks });
  server.close();
}

let finished = false;
process.on('exit', (code) => {
  if (code === 0) assert.ok(finished, 'every case ran');
});

(async () => {
  await proxy();
  await download();
  finished = true;
})().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
