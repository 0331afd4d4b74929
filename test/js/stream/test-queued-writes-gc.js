// args: --expose-gc
'use strict';

// Every write path that can leave bytes queued in native code keeps them
// alive until the write completes: each case writes fresh random chunks,
// drops them at once and collects after every write, then checks the hash
// of what arrived at the other end.

const assert = require('assert');
const cp = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const http2 = require('http2');
const net = require('net');
const os = require('os');
const path = require('path');
const zlib = require('zlib');

const sha256 = (data) => crypto.createHash('sha256').update(data).digest('hex');

// Writes `count` chunks of `size` random bytes through `write`, collecting
// after each; returns the hash of everything written, in order.
function writeChunks(write, count, size) {
  const hash = crypto.createHash('sha256');
  for (let i = 0; i < count; i++) {
    const chunk = crypto.randomBytes(size);
    hash.update(chunk);
    write(chunk, i);
    gc();
  }
  return hash.digest('hex');
}

function collect(stream) {
  return new Promise((resolve, reject) => {
    const hash = crypto.createHash('sha256');
    stream.on('data', (chunk) => hash.update(chunk));
    stream.on('end', () => resolve(hash.digest('hex')));
    stream.on('error', reject);
  });
}

const cases = {
  // The peer reads nothing until all is written, so the writes queue.
  async 'net socket write'() {
    await netCase((socket, chunks) => {
      return writeChunks((chunk) => socket.write(chunk), chunks, 512 << 10);
    });
  },
  async 'net socket corked writev'() {
    await netCase((socket, chunks) => {
      socket.cork();
      const hash = writeChunks((chunk) => socket.write(chunk), chunks, 512 << 10);
      socket.uncork();
      return hash;
    });
  },
  async 'pipe to a child process'() {
    const child = cp.spawn('sha256sum', ['-'], { stdio: ['pipe', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.setEncoding('utf8').on('data', (text) => out += text);
    const sent = writeChunks((chunk) => child.stdin.write(chunk), 16, 512 << 10);
    child.stdin.end();
    const [code] = await new Promise((resolve) => child.on('close', (...a) => resolve(a)));
    assert.strictEqual(code, 0);
    assert.strictEqual(out.split(' ')[0], sent);
  },
  async 'http2 request body'() {
    const server = http2.createServer();
    const received = new Promise((resolve) => {
      server.on('stream', (stream) => {
        collect(stream).then((hash) => {
          stream.respond({ ':status': 200 });
          stream.end();
          resolve(hash);
        });
      });
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const client = http2.connect(`http://127.0.0.1:${server.address().port}`);
    await new Promise((resolve) => client.on('connect', resolve));
    const request = client.request({ ':method': 'POST' });
    // On a connected session the stream exists at once; writes made before
    // it does would wait in the script's queue instead.
    assert.strictEqual(request.pending, false);
    const sent = writeChunks((chunk) => request.write(chunk), 16, 256 << 10);
    request.end();
    request.resume();
    await new Promise((resolve) => request.on('close', resolve));
    assert.strictEqual(await received, sent);
    client.close();
    server.close();
  },
  async 'compression stream'() {
    const gzip = zlib.createGzip();
    const result = collect(gzip.pipe(zlib.createGunzip()));
    const sent = writeChunks((chunk) => gzip.write(chunk), 16, 256 << 10);
    gzip.end();
    assert.strictEqual(await result, sent);
  },
  async 'file write stream'() {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'queued-writes-'));
    const file = path.join(dir, 'out');
    try {
      const stream = fs.createWriteStream(file);
      const sent = writeChunks((chunk) => stream.write(chunk), 16, 256 << 10);
      stream.end();
      await new Promise((resolve, reject) => {
        stream.on('finish', resolve);
        stream.on('error', reject);
      });
      assert.strictEqual(sha256(fs.readFileSync(file)), sent);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  },
};

async function netCase(writeAll) {
  const chunks = 16;
  let release;
  const allWritten = new Promise((resolve) => release = resolve);
  const server = net.createServer((socket) => {
    socket.pause();
    allWritten.then(() => socket.resume());
    collect(socket).then((hash) => server.emit('received', hash));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const received = new Promise((resolve) => server.once('received', resolve));
  const socket = net.connect(server.address().port, '127.0.0.1');
  await new Promise((resolve) => socket.on('connect', resolve));
  const sent = writeAll(socket, chunks);
  socket.end();
  release();
  assert.strictEqual(await received, sent);
  server.close();
}

let finished = false;
process.on('exit', (code) => {
  if (code === 0) assert.ok(finished, 'a case never finished');
});
(async () => {
  for (const [name, run] of Object.entries(cases)) {
    try {
      await run();
    } catch (err) {
      err.message = `${name}: ${err.message}`;
      throw err;
    }
  }
})().then(() => finished = true);
