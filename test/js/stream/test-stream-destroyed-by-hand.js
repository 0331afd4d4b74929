// args: --expose-internals --experimental-stream-iter
'use strict';

// A stream whose public `destroyed` was set by hand (some libraries do,
// before they call destroy() or abort()) still releases what it holds when
// it is torn down, whichever call tears it down: every kind that owns a
// socket, pipe, descriptor or native handle, each of its ways of closing.
// Each case checks the release where it shows: a peer that sees the end,
// a child that sees its pipe go, a descriptor that is closed, 'close'.
// A case whose resource stays open leaves this process running; the
// watchdog then names it.

const assert = require('assert');
const { execFileSync, spawn } = require('child_process');
const fs = require('fs');
const fsp = require('fs/promises');
const http = require('http');
const http2 = require('http2');
const net = require('net');
const os = require('os');
const path = require('path');
const tls = require('tls');
const zlib = require('zlib');
const { once } = require('events');
const { kNativePipe } = require('internal/streams/native_pipe');

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'destroyed-by-hand-'));
process.on('exit', () => fs.rmSync(tmp, { recursive: true, force: true }));
const file = path.join(tmp, 'data');
fs.writeFileSync(file, 'x'.repeat(1 << 20));

function credentials() {
  const key = path.join(tmp, 'key.pem');
  const cert = path.join(tmp, 'cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256',
                           '-nodes', '-keyout', key, '-out', cert, '-subj', '/CN=localhost',
                           '-days', '1'], { stdio: 'ignore' });
  return { key: fs.readFileSync(key), cert: fs.readFileSync(cert) };
}

// Unlike events.once, an 'error' on the way (a reset peer) is no failure.
function event(emitter, name) {
  return new Promise((resolve) => emitter.once(name, resolve));
}

function descriptorClosed(fd) {
  try {
    fs.fstatSync(fd);
    return false;
  } catch (err) {
    return err.code === 'EBADF';
  }
}

// A connected pair over `server` listening at `where`; resolves with the
// client, the server side and a promise of the server side's close.
async function connectedPair(server, connect, where = [0, '127.0.0.1']) {
  const accepted = once(server, server instanceof tls.Server ? 'secureConnection' : 'connection');
  server.listen(...where);
  await once(server, 'listening');
  const client = connect(server.address());
  const [[peer]] = await Promise.all([accepted, once(client, client.encrypted ? 'secureConnect' : 'connect')]);
  peer.on('error', () => {});
  peer.resume();
  const peerGone = event(peer, 'close').then(() => server.close());
  return { stream: client, released: peerGone, peer };
}

// A file read stream piped into a TCP socket whose far end reads nothing,
// so the native pipe between them runs with its writes backed up.
async function nativePipe() {
  const server = net.createServer();
  const accepted = once(server, 'connection');
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const sink = net.connect(server.address().port, '127.0.0.1');
  const [[far]] = await Promise.all([accepted, once(sink, 'connect')]);
  server.close();
  far.pause();
  far.on('error', () => {});
  // Nor does the sink read: a reset of the far end reaches it through the
  // pipe's failing write alone.
  sink.pause();
  const source = fs.createReadStream(file);
  source.on('error', () => {});
  const [fd] = await once(source, 'open');
  source.pipe(sink);
  while (source._readableState[kNativePipe] == null) await new Promise(setImmediate);
  return { source, sink, far, fd };
}

// [kind, make() -> { stream, released, peer?, ... }, ways of tearing it
// down]: a way other than a call of the stream's own is the runtime's
// teardown after what the peer or an owner did.
const kinds = [
  ['tcp socket', () => connectedPair(net.createServer(), ({ port }) => net.connect(port, '127.0.0.1')),
   ['destroy', 'resetAndDestroy', 'asyncDispose', 'peerReset']],
  // A write still queued fails when the socket goes.
  ['tcp socket with a queued write', async () => {
    const made = await connectedPair(net.createServer(),
                                     ({ port }) => net.connect(port, '127.0.0.1'));
    made.stream.cork();
    const failed = new Promise((resolve) => made.stream.write('a', resolve));
    made.released = Promise.all([made.released, failed.then((err) => assert.ok(err))]);
    return made;
  }, ['destroy']],
  // A step of an iterator pipeline: leaving the loop destroys it.
  ['tcp socket as an iterator step', async () => {
    const made = await connectedPair(net.createServer(),
                                     ({ port }) => net.connect(port, '127.0.0.1'));
    const { fromTransform, pull } = require('stream/iter');
    made.steps = pull(['a'], fromTransform(made.stream))[Symbol.asyncIterator]();
    made.steps.next().catch(() => {});
    return made;
  }, ['iteratorReturn']],
  // Torn down before it connected: a reset waits for the connection.
  ['connecting tcp socket', async () => {
    const server = net.createServer((peer) => peer.on('error', () => {}).resume());
    server.listen(0, '127.0.0.1');
    await once(server, 'listening');
    const stream = net.connect(server.address().port, '127.0.0.1');
    return { stream, released: event(stream, 'close').then(() => server.close()) };
  }, ['destroy', 'resetAndDestroy']],
  ['accepted tcp socket', async () => {
    const server = net.createServer();
    const accepted = once(server, 'connection');
    server.listen(0, '127.0.0.1');
    await once(server, 'listening');
    const client = net.connect(server.address().port, '127.0.0.1');
    client.on('error', () => {});
    client.resume();
    const [stream] = await accepted;
    return { stream, released: event(client, 'close').then(() => server.close()) };
  }, ['destroy']],
  ['unix socket', () => {
    const where = path.join(tmp, `sock-${Math.random()}`);
    return connectedPair(net.createServer(), () => net.connect(where), [where]);
  }, ['destroy', 'asyncDispose']],
  ['tls socket', () => {
    const server = tls.createServer(credentials());
    return connectedPair(server, ({ port }) => tls.connect({ port, host: '127.0.0.1',
                                                            rejectUnauthorized: false }));
  }, ['destroy']],
  // Its own socket below: the TLS socket goes when that one closes.
  ['tls socket over a given socket', async () => {
    const server = tls.createServer(credentials());
    const accepted = once(server, 'secureConnection');
    server.listen(0, '127.0.0.1');
    await once(server, 'listening');
    const parent = net.connect(server.address().port, '127.0.0.1');
    parent.on('error', () => {});
    await once(parent, 'connect');
    const stream = tls.connect({ socket: parent, rejectUnauthorized: false });
    const [[peer]] = await Promise.all([accepted, once(stream, 'secureConnect')]);
    peer.on('error', () => {});
    return { stream, parent, released: event(peer, 'close').then(() => server.close()) };
  }, ['parentDestroy']],
  // A peer that answers the handshake with nonsense: the TLS error
  // destroys the socket.
  ['handshaking tls socket', async () => {
    const server = net.createServer();
    const accepted = once(server, 'connection');
    server.listen(0, '127.0.0.1');
    await once(server, 'listening');
    const stream = tls.connect({ port: server.address().port, host: '127.0.0.1' });
    const [peer] = await accepted;
    peer.on('error', () => {});
    await once(peer, 'data');
    return { stream, peer, released: event(peer, 'close').then(() => server.close()) };
  }, ['peerNonsense']],
  ['child stdin', () => {
    const child = spawn('cat', [], { stdio: ['pipe', 'ignore', 'ignore'] });
    // cat ends when its input does.
    return { stream: child.stdin, released: event(child, 'exit') };
  }, ['destroy']],
  ['child stdout', () => {
    const child = spawn('yes', [], { stdio: ['ignore', 'pipe', 'ignore'] });
    // yes ends on the broken pipe once our end is closed.
    return { stream: child.stdout, released: event(child, 'exit') };
  }, ['destroy']],
  ['file read stream', async () => {
    const stream = fs.createReadStream(file, { highWaterMark: 16 });
    const [fd] = await once(stream, 'open');
    return { stream, released: event(stream, 'close').then(() => assert.ok(descriptorClosed(fd))) };
  }, ['destroy', 'close']],
  ['file write stream', async () => {
    const stream = fs.createWriteStream(path.join(tmp, 'out'));
    const [fd] = await once(stream, 'open');
    return { stream, released: event(stream, 'close').then(() => assert.ok(descriptorClosed(fd))) };
  }, ['destroy']],
  ['file handle stream', async () => {
    const handle = await fsp.open(file);
    const stream = handle.createReadStream({ highWaterMark: 16 });
    return { stream, handle, released: event(stream, 'close').then(() => assert.strictEqual(handle.fd, -1)) };
  }, ['destroy', 'close', 'handleClose']],
  ['utf8 stream', async () => {
    const stream = new fs.Utf8Stream({ dest: path.join(tmp, 'utf8') });
    await once(stream, 'ready');
    const fd = stream.fd;
    return { stream, released: event(stream, 'close').then(() => assert.ok(descriptorClosed(fd))) };
  }, ['destroy']],
  ['native pipe source', async () => {
    const { source, sink, far, fd } = await nativePipe();
    const released = event(source, 'close').then(() => {
      assert.ok(descriptorClosed(fd));
      sink.destroy();
      far.destroy();
    });
    return { stream: source, released };
  }, ['destroy']],
  // Torn down by the runtime too: a write of the pipe's that fails when
  // the far end resets destroys the sink.
  ['native pipe sink', async () => {
    const { source, sink, far } = await nativePipe();
    const released = event(far, 'close').then(() => source.destroy());
    return { stream: sink, released, peer: far };
  }, ['destroy', 'peerReset']],
  ['zlib stream', () => {
    const stream = zlib.createGzip();
    return { stream, released: event(stream, 'close') };
  }, ['destroy', 'close']],
  ['http2 stream', async () => {
    const server = http2.createServer();
    const served = once(server, 'stream');
    server.listen(0, '127.0.0.1');
    await once(server, 'listening');
    const session = http2.connect(`http://127.0.0.1:${server.address().port}`);
    const stream = session.request({ ':method': 'POST' });
    const [peer] = await served;
    peer.on('error', () => {});
    const released = event(peer, 'close').then(() => {
      session.close();
      server.close();
    });
    return { stream, released };
  }, ['destroy', 'close']],
  ['http server request', async () => {
    const server = http.createServer();
    const requested = once(server, 'request');
    server.listen(0, '127.0.0.1');
    await once(server, 'listening');
    const client = http.request({ port: server.address().port, host: '127.0.0.1',
                                  method: 'POST', agent: false });
    client.on('error', () => {});
    client.write('a');
    const [stream] = await requested;
    return { stream, released: event(client, 'close').then(() => server.close()) };
  }, ['destroy']],
  ['http client response', async () => {
    let peerGone;
    const server = http.createServer((req, res) => {
      peerGone = event(req.socket, 'close');
      res.write('a');
    });
    server.listen(0, '127.0.0.1');
    await once(server, 'listening');
    const client = http.get({ port: server.address().port, host: '127.0.0.1', agent: false });
    client.on('error', () => {});
    const [stream] = await once(client, 'response');
    return { stream, released: peerGone.then(() => server.close()) };
  }, ['destroy']],
];

const teardowns = {
  destroy: (s) => s.destroy(),
  close: (s) => s.close(),
  resetAndDestroy: (s) => s.resetAndDestroy(),
  asyncDispose: (s) => s[Symbol.asyncDispose](),
  peerReset: (s, { peer }) => peer.resetAndDestroy(),
  peerNonsense: (s, { peer }) => peer.write('HTTP/1.1 400 Bad Request\r\n\r\n'),
  parentDestroy: (s, { parent }) => parent.destroy(),
  handleClose: (s, { handle }) => handle.close(),
  iteratorReturn: (s, { steps }) => steps.return(),
};

let current = 'start';
const watchdog = setTimeout(() => {
  console.log(`still open: ${current}`);
  process.exit(1);
}, 120000);

(async () => {
  for (const [kind, make, ways] of kinds) {
    for (const way of ways) {
      current = `${kind}, ${way}`;
      const made = await make();
      const { stream, released } = made;
      stream.on('error', () => {});
      const closed = event(stream, 'close');
      stream.destroyed = true;
      teardowns[way](stream, made);
      await Promise.all([closed, released]);
      assert.strictEqual(stream.destroyed, true, current);
    }
  }
  clearTimeout(watchdog);
})().catch((err) => {
  console.log(`${current}: ${err.stack}`);
  process.exit(1);
});
