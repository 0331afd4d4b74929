'use strict';
// args: --expose-internals --no-warnings

// Faults the native stream layer must not have: a close while a write is
// still queued completes that write (cancelled) instead of losing it or
// freeing its memory; a zero-length user buffer stops reading instead of
// spinning; the native stream pipe moves a large payload with back-pressure
// and then takes itself apart.

const assert = require('assert');
const { internalBinding } = require('internal/test/binding');
const { TCP, TCPConnectWrap, constants } = internalBinding('tcp_wrap');
const { WriteWrap, streamBaseState, kReadBytesOrError, kLastWriteWasAsync } =
  internalBinding('stream_wrap');
const { StreamPipe } = internalBinding('stream_pipe');
const { UV_EOF, UV_ECANCELED, UV_ENOBUFS } = internalBinding('uv');

function listen(onconnection) {
  const server = new TCP(constants.SERVER);
  assert.strictEqual(server.bind('127.0.0.1', 0), 0);
  assert.strictEqual(server.listen(8), 0);
  server.onconnection = onconnection;
  const out = {};
  server.getsockname(out);
  return { server, port: out.port };
}

function connect(port, cb) {
  const c = new TCP(constants.SOCKET);
  const req = new TCPConnectWrap();
  req.oncomplete = (status) => {
    assert.strictEqual(status, 0);
    cb(c);
  };
  assert.strictEqual(c.connect(req, '127.0.0.1', port), 0);
}

const done = new Set();

// 1. Close while a write is queued: the peer never reads, so a 32 MiB
// write stays pending; closing completes it with ECANCELED.
{
  let accepted;
  const { server, port } = listen((status, c) => { accepted = c; });
  connect(port, (c) => {
    const req = new WriteWrap();
    let completions = 0;
    req.oncomplete = (status) => {
      completions++;
      assert.strictEqual(status, UV_ECANCELED);
    };
    let data = Buffer.alloc(32 * 1024 * 1024, 'a');
    assert.strictEqual(c.writeBuffer(req, data), 0);
    assert.strictEqual(streamBaseState[kLastWriteWasAsync], 1);
    assert.ok(c.writeQueueSize > 0);
    data = null;
    c.close(() => {
      assert.strictEqual(completions, 1);
      accepted.close();
      server.close();
      done.add('close-with-write');
    });
  });
}

// 2. A zero-length user buffer: reading stops with ENOBUFS, reported once.
{
  const { server, port } = listen((status, c) => {
    let calls = 0;
    c.onread = () => {
      calls++;
      assert.strictEqual(streamBaseState[kReadBytesOrError], UV_ENOBUFS);
      setTimeout(() => {
        assert.strictEqual(calls, 1);
        c.close();
        server.close();
        done.add('zero-buffer');
      }, 50);
    };
    assert.strictEqual(c.useUserBuffer(new Uint8Array(0)), 0);
    c.readStart();
  });
  connect(port, (c) => {
    const req = new WriteWrap();
    c.writeLatin1String(req, 'data');
    setTimeout(() => c.close(), 100);
  });
}

// 3. A native pipe from one connection into another: 8 MiB arrive whole
// and in order, and the pipe is taken apart after the end.
{
  const size = 8 * 1024 * 1024;
  const payload = Buffer.alloc(size);
  for (let i = 0; i < size; i++) payload[i] = (i * 7) & 0xff;
  let source, sinkPeer;
  // Source side: a connection whose peer sends the payload.
  const a = listen((status, c) => {
    source = c;
    c.onread = () => {};
    maybeStart();
  });
  // Sink side: the pipe writes into this connection; its peer collects.
  const b = listen((status, c) => {
    c.onread = () => {};
    sinkPeer = c;
    maybeStart();
  });
  let sink, sender, received = [];
  connect(b.port, (c) => {
    sink = c;
    sink.onread = () => {};
    maybeStart();
  });
  connect(a.port, (c) => {
    sender = c;
    sender.onread = () => {};
    maybeStart();
  });
  function maybeStart() {
    if (!source || !sink || !sender || !sinkPeer) return;
    sinkPeer.onread = (ab) => {
      const n = streamBaseState[kReadBytesOrError];
      if (n === UV_EOF) {
        const all = Buffer.concat(received);
        assert.strictEqual(all.length, size);
        assert.ok(all.equals(payload));
        for (const h of [source, sink, sender, sinkPeer, a.server, b.server]) h.close();
        done.add('stream-pipe');
        return;
      }
      received.push(Buffer.from(ab, 0, n));
    };
    sinkPeer.readStart();
    const pipe = new StreamPipe(source, sink);
    assert.strictEqual(pipe.isClosed(), true);
    assert.strictEqual(source.pipeTarget, pipe);
    assert.strictEqual(sink.pipeSource, pipe);
    pipe.onunpipe = () => { done.add('unpipe'); };
    pipe.start();
    assert.strictEqual(pipe.isClosed(), false);
    const req = new WriteWrap();
    req.oncomplete = () => {};
    sender.writeBuffer(req, payload);
    const { ShutdownWrap } = internalBinding('stream_wrap');
    const sreq = new ShutdownWrap();
    sreq.oncomplete = () => {};
    sender.shutdown(sreq);
  }
}

process.on('exit', () => {
  assert.deepStrictEqual([...done].sort(),
                         ['close-with-write', 'stream-pipe', 'unpipe', 'zero-buffer']);
});
