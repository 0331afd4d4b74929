'use strict';
// args: --expose-internals --no-warnings

// The native stream layer seen from scripts, without the net module: a TCP
// echo between two handles, writes that complete at once and ones that
// queue, shutdown and end of stream, the shared state array, a local-domain
// pipe, and the handle methods on closed handles.

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { internalBinding } = require('internal/test/binding');

const { TCP, TCPConnectWrap, constants: tcpConstants } = internalBinding('tcp_wrap');
const { Pipe, PipeConnectWrap, constants: pipeConstants } = internalBinding('pipe_wrap');
const {
  WriteWrap, ShutdownWrap, streamBaseState,
  kReadBytesOrError, kBytesWritten, kLastWriteWasAsync,
} = internalBinding('stream_wrap');
const { UV_EOF, UV_EINVAL } = internalBinding('uv');

assert.deepStrictEqual(
  [tcpConstants.SOCKET, tcpConstants.SERVER, tcpConstants.UV_TCP_IPV6ONLY,
   tcpConstants.UV_TCP_REUSEPORT], [0, 1, 1, 2]);
assert.deepStrictEqual(
  [pipeConstants.SOCKET, pipeConstants.SERVER, pipeConstants.IPC,
   pipeConstants.UV_READABLE, pipeConstants.UV_WRITABLE], [0, 1, 2, 1, 2]);

const steps = [];

// Echo over a listening handle, collecting reads until end of stream.
function echoTest(makeServer, makeClient, connect, done) {
  const server = makeServer();
  server.onconnection = (status, client) => {
    assert.strictEqual(status, 0);
    assert.ok(client instanceof server.constructor);
    client.onread = function(ab) {
      const n = streamBaseState[kReadBytesOrError];
      if (n === UV_EOF) {
        // Half-open: our side can still shut down after the peer did.
        const req = new ShutdownWrap();
        req.oncomplete = (st) => {
          assert.strictEqual(st, 0);
          client.close();
          server.close();
        };
        assert.strictEqual(client.shutdown(req), 0);
        return;
      }
      assert.ok(n > 0);
      const req = new WriteWrap();
      req.oncomplete = () => {};
      const chunk = new Uint8Array(ab, 0, n).slice();
      assert.strictEqual(client.writeBuffer(req, chunk), 0);
    };
    assert.strictEqual(client.readStart(), 0);
  };

  const client = makeClient();
  const req = connect(client);
  req.oncomplete = (status, handle, reqObj, readable, writable) => {
    assert.strictEqual(status, 0);
    assert.strictEqual(handle, client);
    assert.strictEqual(reqObj, req);
    assert.strictEqual(readable, true);
    assert.strictEqual(writable, true);
    const received = [];
    client.onread = (ab) => {
      const n = streamBaseState[kReadBytesOrError];
      if (n < 0) {
        assert.strictEqual(n, UV_EOF);
        const text = Buffer.concat(received).toString();
        assert.strictEqual(text, 'héllo' + 'x'.repeat(20000) + 'tail');
        assert.strictEqual(client.bytesRead, Buffer.byteLength(text));
        client.close(() => done());
        return;
      }
      assert.strictEqual(ab.byteLength, n);
      received.push(Buffer.from(ab));
    };
    client.readStart();
    // A small string completes at once.
    const w1 = new WriteWrap();
    assert.strictEqual(client.writeUtf8String(w1, 'héllo'), 0);
    assert.strictEqual(streamBaseState[kBytesWritten], 6);
    assert.strictEqual(streamBaseState[kLastWriteWasAsync], 0);
    // A vector of strings and buffers.
    const w2 = new WriteWrap();
    w2.oncomplete = () => {};
    assert.strictEqual(
      client.writev(w2, ['x'.repeat(10000), 'latin1', Buffer.from('x'.repeat(10000)), 'buffer'], false), 0);
    assert.strictEqual(streamBaseState[kBytesWritten], 20000);
    const w3 = new WriteWrap();
    w3.oncomplete = () => {};
    assert.strictEqual(client.writeLatin1String(w3, 'tail'), 0);
    const sreq = new ShutdownWrap();
    sreq.oncomplete = (st, handle) => {
      assert.strictEqual(st, 0);
      assert.strictEqual(handle, client);
    };
    assert.strictEqual(client.shutdown(sreq), 0);
  };
}

function tcpServer() {
  const server = new TCP(tcpConstants.SERVER);
  assert.strictEqual(server.bind('127.0.0.1', 0), 0);
  assert.strictEqual(server.listen(16), 0);
  return server;
}

const tcpServerHandle = [];
echoTest(() => { const s = tcpServer(); tcpServerHandle.push(s); return s; },
         () => new TCP(tcpConstants.SOCKET),
         (client) => {
           const out = {};
           assert.strictEqual(tcpServerHandle[0].getsockname(out), 0);
           assert.deepStrictEqual(Object.keys(out), ['address', 'family', 'port']);
           assert.strictEqual(out.family, 'IPv4');
           const req = new TCPConnectWrap();
           assert.strictEqual(client.connect(req, '127.0.0.1', out.port), 0);
           return req;
         },
         () => steps.push('tcp'));

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-pipe-'));
const sockPath = path.join(dir, 'sock');
echoTest(() => {
  const s = new Pipe(pipeConstants.SERVER);
  assert.strictEqual(s.bind(sockPath), 0);
  assert.strictEqual(s.listen(16), 0);
  return s;
}, () => new Pipe(pipeConstants.SOCKET), (client) => {
  const req = new PipeConnectWrap();
  assert.strictEqual(client.connect(req, sockPath), 0);
  return req;
}, () => steps.push('pipe'));

// An abstract local-domain name (first byte NUL) binds and connects.
{
  const name = '\0vorn-abstract-' + process.pid;
  const s = new Pipe(pipeConstants.SERVER);
  assert.strictEqual(s.bind(name), 0);
  assert.strictEqual(s.listen(4), 0);
  s.onconnection = (status, c) => {
    assert.strictEqual(status, 0);
    c.close();
    s.close();
  };
  const c = new Pipe(pipeConstants.SOCKET);
  const req = new PipeConnectWrap();
  let sync = true;
  req.oncomplete = (status) => {
    assert.strictEqual(sync, false);
    assert.strictEqual(status, 0);
    c.close(() => steps.push('abstract'));
  };
  assert.strictEqual(c.connect(req, name), 0);
  sync = false;
}

// A path longer than the socket-path limit is refused, never cut short.
{
  const s = new Pipe(pipeConstants.SERVER);
  assert.strictEqual(s.bind('/tmp/' + 'a'.repeat(200)), UV_EINVAL);
  s.close();
}

// Connection refused reaches oncomplete with readable and writable false.
{
  const probe = new TCP(tcpConstants.SERVER);
  probe.bind('127.0.0.1', 0);
  const out = {};
  probe.getsockname(out);
  probe.close();
  const c = new TCP(tcpConstants.SOCKET);
  const req = new TCPConnectWrap();
  req.oncomplete = (status, h, r, readable, writable) => {
    assert.ok(status < 0);
    assert.strictEqual(readable, false);
    assert.strictEqual(writable, false);
    c.close(() => steps.push('refused'));
  };
  assert.strictEqual(c.connect(req, '127.0.0.1', out.port), 0);
}

// Handle methods after close, and close called twice.
{
  const h = new TCP(tcpConstants.SOCKET);
  let closes = 0;
  h.close(() => {
    closes++;
    assert.strictEqual(h.hasRef(), false);
    assert.strictEqual(h.readStart(), UV_EINVAL);
    assert.strictEqual(h.fd, UV_EINVAL);
    assert.strictEqual(h.setBlocking(true), UV_EINVAL);
    assert.strictEqual(h.writeQueueSize, 0);
    setImmediate(() => {
      assert.strictEqual(closes, 1);
      steps.push('close');
    });
  });
  h.close(() => { closes += 10; });
  // Keep-alive and no-delay work on a handle without a socket yet too.
  const k = new TCP(tcpConstants.SOCKET);
  assert.strictEqual(k.setNoDelay(true), 0);
  assert.strictEqual(k.getTypeOfService() < 0, true);
  k.close();
}

// Reuse-port binds two servers to one port.
{
  const a = new TCP(tcpConstants.SERVER);
  assert.strictEqual(a.bind('127.0.0.1', 0, tcpConstants.UV_TCP_REUSEPORT), 0);
  const out = {};
  a.getsockname(out);
  const b = new TCP(tcpConstants.SERVER);
  assert.strictEqual(b.bind('127.0.0.1', out.port, tcpConstants.UV_TCP_REUSEPORT), 0);
  assert.strictEqual(a.listen(4), 0);
  assert.strictEqual(b.listen(4), 0);
  a.close();
  b.close(() => steps.push('reuseport'));
}

process.on('exit', () => {
  fs.rmSync(dir, { recursive: true, force: true });
  assert.deepStrictEqual(steps.sort(),
                         ['abstract', 'close', 'pipe', 'refused', 'reuseport', 'tcp']);
});
