'use strict';

// The net module: echo over TCP and a local-domain socket, half-open
// sockets, addresses, server close and connection counts, refused
// connects, back-pressure with a paused reader, and the address tests.

let net;
try {
  net = require('net');
} catch (err) {
  // The stream module it stands on is not built yet.
  if (err.code !== 'ERR_NOT_SUPPORTED_YET') throw err;
  process.exit(0);
}
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');

const pending = new Set();
function track(name) {
  pending.add(name);
  return () => pending.delete(name);
}
process.on('exit', (code) => {
  if (code === 0) assert.deepStrictEqual([...pending], []);
});

// Address tests.
for (const [input, v4, v6, ip] of [
  ['127.0.0.1', true, false, 4],
  ['255.255.255.255', true, false, 4],
  ['256.1.1.1', false, false, 0],
  ['01.2.3.4', false, false, 0],
  ['::1', false, true, 6],
  ['fe80::1%eth0', false, true, 6],
  ['::ffff:127.0.0.1', false, true, 6],
  ['1:2:3:4:5:6:7:8', false, true, 6],
  ['1:2:3:4:5:6:7:8:9', false, false, 0],
  ['localhost', false, false, 0],
  ['', false, false, 0],
]) {
  assert.strictEqual(net.isIPv4(input), v4, input);
  assert.strictEqual(net.isIPv6(input), v6, input);
  assert.strictEqual(net.isIP(input), ip, input);
}

// TCP echo with a half-open server: it answers after the client's end.
{
  const done = track('tcp echo');
  const server = net.createServer({ allowHalfOpen: true }, (socket) => {
    assert.strictEqual(socket.remoteAddress, '127.0.0.1');
    assert.strictEqual(socket.remoteFamily, 'IPv4');
    const chunks = [];
    socket.on('data', (d) => chunks.push(d));
    socket.on('end', () => {
      // Our writable side is still open after the peer's end.
      assert.strictEqual(socket.writable, true);
      socket.end(Buffer.concat(chunks).toString().toUpperCase());
    });
  });
  server.listen(0, '127.0.0.1', () => {
    const { address, family, port } = server.address();
    assert.strictEqual(address, '127.0.0.1');
    assert.strictEqual(family, 'IPv4');
    const client = net.connect(port, '127.0.0.1');
    assert.strictEqual(client.pending, true);
    assert.strictEqual(client.setNoDelay(true), client);
    assert.strictEqual(client.setKeepAlive(true, 1000), client);
    client.setEncoding('utf8');
    let reply = '';
    client.on('connect', () => {
      assert.strictEqual(client.pending, false);
      assert.strictEqual(client.remotePort, port);
      assert.strictEqual(client.localAddress, '127.0.0.1');
      client.write('hello ');
      client.end('world');
    });
    client.on('data', (d) => { reply += d; });
    client.on('close', (hadError) => {
      assert.strictEqual(hadError, false);
      assert.strictEqual(reply, 'HELLO WORLD');
      assert.strictEqual(client.bytesWritten, 11);
      assert.strictEqual(client.bytesRead, 11);
      server.getConnections((err, count) => {
        assert.ifError(err);
        assert.strictEqual(count, 0);
        server.close(done);
      });
    });
  });
}

// A local-domain socket, and a server without half-open ends its side too.
{
  const done = track('local socket');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-net-'));
  const sock = path.join(dir, 'echo.sock');
  const server = net.createServer((socket) => socket.pipe(socket));
  server.listen(sock, () => {
    assert.strictEqual(server.address(), sock);
    const client = net.createConnection({ path: sock });
    const got = [];
    client.on('data', (d) => got.push(d));
    client.on('end', () => {
      assert.strictEqual(Buffer.concat(got).toString(), 'over the socket');
      server.close(() => {
        fs.rmSync(dir, { recursive: true, force: true });
        done();
      });
    });
    client.end('over the socket');
  });
}

// Connection refused, and a second listen on a listening server.
{
  const done = track('refused');
  const probe = net.createServer();
  probe.listen(0, '127.0.0.1', () => {
    const { port } = probe.address();
    assert.throws(() => probe.listen(0), { code: 'ERR_SERVER_ALREADY_LISTEN' });
    probe.close(() => {
      const client = net.connect({ port, host: '127.0.0.1' });
      client.on('error', (err) => {
        assert.strictEqual(err.code, 'ECONNREFUSED');
        assert.strictEqual(err.syscall, 'connect');
        assert.strictEqual(err.port, port);
        done();
      });
    });
  });
  const notRunning = net.createServer();
  const done2 = track('not running');
  notRunning.close((err) => {
    assert.strictEqual(err.code, 'ERR_SERVER_NOT_RUNNING');
    done2();
  });
}

// Back-pressure: the reader pauses, the writer sees write() return false
// and waits for drain; what is buffered stays bounded.
{
  const done = track('back-pressure');
  const total = 16 * 1024 * 1024;
  const server = net.createServer((socket) => {
    let received = 0;
    socket.pause();
    setTimeout(() => {
      socket.on('data', (d) => { received += d.length; });
      socket.on('end', () => {
        assert.strictEqual(received, total);
        server.close(done);
      });
      socket.resume();
    }, 100);
  });
  server.listen(0, '127.0.0.1', () => {
    const client = net.connect(server.address().port, '127.0.0.1');
    const chunk = Buffer.alloc(64 * 1024, 'b');
    let sent = 0;
    let sawFalse = false;
    let maxBuffered = 0;
    function pump() {
      while (sent < total) {
        sent += chunk.length;
        const ok = client.write(chunk);
        maxBuffered = Math.max(maxBuffered, client.writableLength);
        if (!ok) {
          sawFalse = true;
          client.once('drain', pump);
          return;
        }
      }
      client.end();
      assert.ok(sawFalse);
      assert.ok(maxBuffered <= 1024 * 1024, `buffered ${maxBuffered}`);
    }
    client.on('connect', pump);
  });
}

// Argument errors.
assert.throws(() => net.connect({ port: -1 }), { code: 'ERR_SOCKET_BAD_PORT' });
assert.throws(() => net.connect({ port: 80, localAddress: 'nope' }),
              { code: 'ERR_INVALID_IP_ADDRESS' });
assert.throws(() => net.createServer().listen({}), { code: 'ERR_INVALID_ARG_VALUE' });

// Without allowHalfOpen a socket ends its own side once the peer ends, so
// the connection closes instead of staying half-open.
{
  const done = track('not half-open by default');
  const server = net.createServer({ allowHalfOpen: true }, (socket) => {
    socket.resume();
    socket.end();
    socket.on('end', () => {
      server.close();
      done();
    });
  });
  server.listen(0, '127.0.0.1', () => {
    const client = net.connect(server.address().port, '127.0.0.1');
    assert.strictEqual(client.allowHalfOpen, false);
    client.resume();
    client.on('end', () => {
      // Our side follows the peer's end on its own.
      setImmediate(() => assert.strictEqual(client.writable, false));
    });
  });
}
