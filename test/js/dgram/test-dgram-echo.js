'use strict';

// UDP on loopback: echo over 127.0.0.1 and ::1, send callbacks with the
// byte count, connected sockets, empty datagrams, buffer lists, buffer
// sizes, options and the errors of closed or misused sockets.

const assert = require('assert');
const dgram = require('dgram');

const pending = new Set();
function track(name) {
  pending.add(name);
  return () => pending.delete(name);
}
process.on('exit', (code) => {
  if (code === 0) assert.deepStrictEqual([...pending], []);
});

// Echo on both loopbacks: a server answers each datagram upper-cased.
for (const [type, host, family] of [['udp4', '127.0.0.1', 'IPv4'], ['udp6', '::1', 'IPv6']]) {
  const done = track(`echo ${type}`);
  const server = dgram.createSocket(type);
  server.on('message', (msg, rinfo) => {
    assert.strictEqual(rinfo.family, family);
    assert.strictEqual(rinfo.address, host);
    assert.strictEqual(rinfo.size, msg.length);
    assert.strictEqual(rinfo.truncated, undefined);
    server.send(msg.toString().toUpperCase(), rinfo.port, rinfo.address);
  });
  server.bind(0, host, () => {
    const { port, address } = server.address();
    assert.strictEqual(address, host);
    const client = dgram.createSocket(type);
    const words = ['alpha', 'beta', 'gamma'];
    const got = [];
    client.on('message', (msg) => {
      got.push(msg.toString());
      if (got.length === words.length) {
        assert.deepStrictEqual(got.sort(), words.map((w) => w.toUpperCase()).sort());
        client.close();
        server.close(done);
      }
    });
    for (const word of words) {
      client.send(word, port, host, (err, bytes) => {
        assert.ifError(err);
        assert.strictEqual(bytes, word.length);
      });
    }
  });
}

// Connected sockets, buffer lists, offsets and an empty datagram.
{
  const done = track('connected');
  const server = dgram.createSocket('udp4');
  const got = [];
  server.on('message', (msg) => {
    got.push(msg.toString());
    if (got.length === 3) {
      assert.deepStrictEqual(got, ['onetwo', 'ell', '']);
      server.close(done);
    }
  });
  server.bind(0, '127.0.0.1', () => {
    const client = dgram.createSocket('udp4');
    client.connect(server.address().port, '127.0.0.1', (err) => {
      assert.ifError(err);
      assert.strictEqual(client.remoteAddress().port, server.address().port);
      assert.throws(() => client.connect(1, '127.0.0.1'), { code: 'ERR_SOCKET_DGRAM_IS_CONNECTED' });
      assert.throws(() => client.send('x', 1, '127.0.0.1'), { code: 'ERR_SOCKET_DGRAM_IS_CONNECTED' });
      client.send(['one', Buffer.from('two')], (err) => {
        assert.ifError(err);
        client.send(Buffer.from('hello'), 1, 3, (err) => {
          assert.ifError(err);
          client.send(Buffer.alloc(0), (err, bytes) => {
            assert.ifError(err);
            assert.strictEqual(bytes, 0);
            client.disconnect();
            assert.throws(() => client.remoteAddress(), { code: 'ERR_SOCKET_DGRAM_NOT_CONNECTED' });
            client.close();
          });
        });
      });
    });
  });
}

// Buffer sizes, TTL and broadcast on a bound socket; two sockets share a
// port with reusePort.
{
  const done = track('options');
  const a = dgram.createSocket({ type: 'udp4', reusePort: true, recvBufferSize: 65536 });
  a.bind(0, '127.0.0.1', () => {
    assert.ok(a.getRecvBufferSize() >= 65536);
    a.setSendBufferSize(32768);
    assert.ok(a.getSendBufferSize() >= 32768);
    assert.throws(() => a.setRecvBufferSize(-1), { code: 'ERR_SOCKET_BAD_BUFFER_SIZE' });
    assert.strictEqual(a.setTTL(12), 12);
    a.setBroadcast(true);
    a.setMulticastTTL(2);
    a.setMulticastLoopback(true);
    assert.strictEqual(a.getSendQueueCount(), 0);
    const b = dgram.createSocket({ type: 'udp4', reusePort: true });
    b.bind(a.address().port, '127.0.0.1', () => {
      assert.strictEqual(b.address().port, a.address().port);
      b.close();
      a.close(done);
    });
  });
}

// Errors: a closed socket, bad ports and types, a second bind.
{
  const s = dgram.createSocket('udp4');
  assert.throws(() => s.send('x', 0, '127.0.0.1'), { code: 'ERR_SOCKET_BAD_PORT' });
  assert.throws(() => s.send(42, 1, '127.0.0.1'), { code: 'ERR_INVALID_ARG_TYPE' });
  s.close();
  assert.throws(() => s.address(), { code: 'ERR_SOCKET_DGRAM_NOT_RUNNING' });
  assert.throws(() => dgram.createSocket('udp5'), { code: 'ERR_SOCKET_BAD_TYPE' });
  const done = track('double bind');
  const t = dgram.createSocket('udp4');
  t.bind(0, '127.0.0.1', () => {
    assert.throws(() => t.bind(0), { code: 'ERR_SOCKET_ALREADY_BOUND' });
    t.close(done);
  });
}

// Binding a port in use is an 'error' event with the code.
{
  const done = track('in use');
  const first = dgram.createSocket('udp4');
  first.bind(0, '127.0.0.1', () => {
    const second = dgram.createSocket('udp4');
    second.on('error', (err) => {
      assert.strictEqual(err.code, 'EADDRINUSE');
      assert.strictEqual(err.syscall, 'bind');
      second.close();
      first.close(done);
    });
    second.bind(first.address().port, '127.0.0.1');
  });
}
