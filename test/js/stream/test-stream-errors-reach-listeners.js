'use strict';

// Errors the runtime raises on behalf of a stream reach that stream's
// 'error' (or the caller), never the top of the event loop, whichever way
// in: pushes of nothing, web-stream adapters running in promise callbacks,
// readline over an input that fails, and writes that run later than the
// write() call (before a socket connects, before a TLS peer is verified,
// before an HTTP message has its socket, behind an earlier response).
// A case that let an error escape ends this process, naming the case last
// printed.

const assert = require('assert');
const { execFileSync, spawn } = require('child_process');
const fs = require('fs');
const fsp = require('fs/promises');
const http = require('http');
const http2 = require('http2');
const net = require('net');
const os = require('os');
const path = require('path');
const readline = require('readline');
const { Readable } = require('stream');
const tls = require('tls');

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'stream-errors-'));
process.on('exit', () => fs.rmSync(tmp, { recursive: true, force: true }));

function collect(readable) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    readable.on('data', (chunk) => chunks.push(chunk));
    readable.on('end', () => resolve(Buffer.concat(chunks).toString()));
    readable.on('error', reject);
  });
}

function once(emitter, name) {
  return new Promise((resolve) => emitter.once(name, resolve));
}

// A loopback server that hands each connection's bytes to `onBytes`.
async function sink(create, onBytes) {
  const server = create((socket) => collect(socket).then(onBytes, onBytes));
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return server;
}

function detachedView() {
  const view = new Uint8Array(4);
  structuredClone(view.buffer, { transfer: [view.buffer] });
  return view;
}

let credentials;
function tlsCredentials() {
  if (credentials === undefined) {
    const key = path.join(tmp, 'key.pem');
    const cert = path.join(tmp, 'cert.pem');
    execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key,
                             '-out', cert, '-subj', '/CN=localhost', '-days', '1'],
                 { stdio: 'ignore' });
    credentials = { key: fs.readFileSync(key), cert: fs.readFileSync(cert) };
  }
  return credentials;
}

// A socket-like stream's write of a string with the 'buffer' encoding:
// written as UTF-8 (as a corked batch writes it), wherever it ran.
async function bufferEncodedWrite(connect, server) {
  const { port } = server.address();
  const socket = connect(port);
  socket.on('error', (err) => assert.fail(`unexpected ${err}`));
  socket.write('ab', 'buffer');
  socket.cork();
  socket.write('c', 'buffer');
  socket.write('d');
  socket.uncork();
  socket.end('e', 'buffer');
  await once(socket, 'close');
}

const cases = {
  async 'push(undefined) and unshift(undefined) add nothing'() {
    const r = new Readable({ read() {} });
    const text = collect(r);
    assert.strictEqual(r.push('a'), true);
    assert.strictEqual(r.push(undefined), true);
    r.unshift(undefined);
    r.push('b');
    r.push(null);
    assert.strictEqual(await text, 'ab');
    // An object stream carries undefined as a value.
    const o = new Readable({ objectMode: true, read() {} });
    o.push(undefined);
    assert.strictEqual(o.readableLength, 1);
  },

  async 'Readable.fromWeb: a stream that enqueues undefined'() {
    const web = new ReadableStream({
      start(c) {
        c.enqueue(new TextEncoder().encode('a'));
        c.enqueue(undefined);
        c.enqueue(new TextEncoder().encode('b'));
        c.close();
      },
    });
    assert.strictEqual(await collect(Readable.fromWeb(web)), 'ab');
  },

  async 'Readable.fromWeb: a throwing data listener errors the stream'() {
    const web = new ReadableStream({ pull(c) { c.enqueue(new Uint8Array(1)); } });
    const r = Readable.fromWeb(web);
    const boom = new Error('boom');
    r.on('data', () => { throw boom; });
    const [err] = await Promise.all([once(r, 'error'), once(r, 'close')]);
    assert.strictEqual(err, boom);
  },

  async 'Readable.toWeb: a strategy that throws errors the source'() {
    const source = new Readable({ read() {} });
    const boom = new Error('size');
    const web = Readable.toWeb(source, { strategy: { highWaterMark: 1, size() { throw boom; } } });
    // Queued (no read waits for it), so its size is asked for.
    source.push('x');
    await once(source, 'close');
    await assert.rejects(web.getReader().read(), (err) => err === boom);
  },

  async 'readline: the input cannot be opened'() {
    const rl = readline.createInterface({ input: fs.createReadStream(path.join(tmp, 'none')) });
    const err = await once(rl, 'error');
    assert.strictEqual(err.code, 'ENOENT');
    rl.close();
  },

  async 'readline: for await over an input that cannot be opened'() {
    const rl = readline.createInterface({ input: fs.createReadStream(path.join(tmp, 'none')) });
    await assert.rejects(async () => {
      for await (const line of rl) assert.fail(line);
    }, { code: 'ENOENT' });
  },

  async 'readline: lines read to the error, then the error'() {
    const input = new Readable({ read() {} });
    const rl = readline.createInterface({ input });
    const lines = [];
    input.push('one\ntwo\n');
    await assert.rejects(async () => {
      for await (const line of rl) {
        lines.push(line);
        if (line === 'two') input.destroy(new Error('cut'));
      }
    }, { message: 'cut' });
    assert.deepStrictEqual(lines, ['one', 'two']);
  },

  async 'FileHandle.readLines() after close()'() {
    const fh = await fsp.open(__filename);
    await fh.close();
    await assert.rejects(async () => {
      for await (const line of fh.readLines()) assert.fail(line);
    }, { code: 'EBADF' });
  },

  async 'TCP: writes before and after the connection'() {
    const got = [];
    const server = await sink(net.createServer, (bytes) => got.push(bytes));
    await bufferEncodedWrite((port) => net.connect(port, '127.0.0.1'), server);
    const connected = net.connect(server.address().port, '127.0.0.1');
    await once(connected, 'connect');
    await bufferEncodedWrite(() => connected, server);
    server.close();
    await once(server, 'close');
    assert.deepStrictEqual(got, ['abcde', 'abcde']);
  },

  async 'TLS: writes before the peer is verified'() {
    const got = [];
    const server = await sink((listener) => tls.createServer(tlsCredentials(), listener),
                              (bytes) => got.push(bytes));
    await bufferEncodedWrite(
      (port) => tls.connect(port, '127.0.0.1', { rejectUnauthorized: false }), server);
    server.close();
    await once(server, 'close');
    assert.deepStrictEqual(got, ['abcde']);
  },

  async 'child stdin and a child\'s stdout'() {
    // The child writes to its own stdout (a pipe) the way this one writes
    // to its stdin.
    const script = "process.stdout.write('ab', 'buffer'); process.stdout.write('c');";
    const child = spawn(process.execPath, ['-e', `${script} process.stdin.pipe(process.stdout)`]);
    const out = collect(child.stdout);
    child.stdin.write('d', 'buffer');
    child.stdin.end('e', 'buffer');
    assert.strictEqual(await out, 'abcde');
    assert.strictEqual(await once(child, 'close'), 0);
  },

  async 'HTTP/2: writes before the stream is ready'() {
    const server = http2.createServer();
    server.on('stream', (stream) => {
      stream.write('ab', 'buffer');
      stream.end('c', 'buffer');
    });
    server.listen(0, '127.0.0.1');
    await once(server, 'listening');
    const client = http2.connect(`http://127.0.0.1:${server.address().port}`);
    const request = client.request({ ':method': 'POST' });
    request.write('x', 'buffer');
    request.end();
    assert.strictEqual(await collect(request), 'abc');
    client.close();
    server.close();
    await once(server, 'close');
  },

  async 'HTTP/1: bodies written before the request has its socket'() {
    const server = http.createServer((req, res) => collect(req).then((body) => res.end(body)));
    server.listen(0, '127.0.0.1');
    await once(server, 'listening');
    const { port } = server.address();
    for (const headers of [{}, { 'content-length': 2 }]) {
      const req = http.request({ port, host: '127.0.0.1', method: 'POST', headers, agent: false });
      req.on('error', (err) => assert.fail(`unexpected ${err}`));
      const refusals = [
        [() => req.write('x', 'no-such-encoding'), { code: 'ERR_UNKNOWN_ENCODING' }],
        [() => req.write(Buffer.from('x'), 'no-such-encoding'), { code: 'ERR_UNKNOWN_ENCODING' }],
        [() => req.write(detachedView()), TypeError],
      ];
      for (const [write, expected] of refusals) assert.throws(write, expected);
      req.write('a', 'buffer');
      req.end(new Uint8Array([0x62]));
      const res = await once(req, 'response');
      assert.strictEqual(await collect(res), 'ab');
    }
    server.close();
    await once(server, 'close');
  },

  async 'HTTP/1: a response written while an earlier one holds the socket'() {
    let first;
    const server = http.createServer((req, res) => {
      if (req.url === '/1') {
        first = res;
        return;
      }
      assert.throws(() => res.write('x', 'no-such-encoding'), { code: 'ERR_UNKNOWN_ENCODING' });
      assert.throws(() => res.write(detachedView()), TypeError);
      res.end('second');
      first.end('first');
    });
    server.listen(0, '127.0.0.1');
    await once(server, 'listening');
    const socket = net.connect(server.address().port, '127.0.0.1');
    socket.end('GET /1 HTTP/1.1\r\nHost: a\r\n\r\nGET /2 HTTP/1.1\r\nHost: a\r\n' +
               'Connection: close\r\n\r\n');
    const text = await collect(socket);
    assert.match(text, /\r\n\r\nfirst.*\r\n\r\nsecond$/s);
    server.close();
    await once(server, 'close');
  },
};

(async () => {
  for (const [name, run] of Object.entries(cases)) {
    console.log(name);
    await run();
  }
  console.log('done');
})().then(null, (err) => {
  process.exitCode = 1;
  console.error(err);
});
