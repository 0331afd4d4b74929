'use strict';

// fork: JSON and advanced messages both ways, the channel's disconnect, a TCP server
// and a connected socket handed to the child, exit codes through the
// channel's end, and the refusals.

const assert = require('assert');
const cp = require('child_process');
const net = require('net');
const path = require('path');

const childScript = path.join(__dirname, 'fork_child.js');
const pending = new Set();
function track(name) {
  pending.add(name);
  return () => pending.delete(name);
}
process.on('exit', (code) => {
  if (code === 0) assert.deepStrictEqual([...pending], []);
});

// Echo: values come back equal, in order; JSON values in the default
// mode, and in the advanced mode the kinds JSON loses (a Buffer comes back
// a Buffer, typed arrays keep their kind and only their own bytes).
{
  const cyclic = { name: 'loop' };
  cyclic.self = cyclic;
  const big = Buffer.alloc(3 << 20, 7);
  const backing = new Float64Array([1.5, 2.5, 3.5, 4.5]);
  const modes = [
    ['json', [1, 'two', { three: [3, null, true] }, [], 'x'.repeat(200000),
              { nested: { a: 'é' } }]],
    ['advanced', [Buffer.from('buf'), new Uint8Array([1, 2]), backing.subarray(1, 3),
                  new Map([[1, { a: Buffer.from('in map') }]]), new Set(['s']),
                  new Date(0), { big: 2n ** 70n }, cyclic, big, /re/g, 'x'.repeat(200000),
                  new DataView(new ArrayBuffer(3)), [undefined, -0, NaN]]],
  ];
  for (const [serialization, sent] of modes) {
    const done = track(`echo ${serialization}`);
    const child = cp.fork(childScript, ['echo'], { serialization });
    const got = [];
    child.on('message', (message) => {
      if (message === 'ready') {
        for (const value of sent) child.send(value);
        return;
      }
      got.push(message.echo);
      if (got.length === sent.length) child.send('stop');
    });
    // 'disconnect' and 'close' come in either order; check once both did.
    let waiting = 2;
    const both = () => {
      if (--waiting > 0) return;
      assert.deepStrictEqual(got, sent);
      if (serialization === 'advanced') {
        assert.ok(Buffer.isBuffer(got[0]));
        assert.ok(!Buffer.isBuffer(got[1]));
        assert.strictEqual(got[2].constructor, Float64Array);
        assert.strictEqual(got[2].buffer.byteLength >= 16, true);
        assert.deepStrictEqual([...got[2]], [2.5, 3.5]);
        assert.ok(Buffer.isBuffer(got[3].get(1).a));
        assert.strictEqual(got[7].self, got[7]);
        assert.ok(Buffer.isBuffer(got[8]) && got[8].equals(big));
      }
      assert.strictEqual(child.connected, false);
      // A send after the channel closed reports, it does not throw.
      child.send('late', (err) => {
        assert.strictEqual(err.code, 'ERR_IPC_CHANNEL_CLOSED');
        done();
      });
    };
    child.on('disconnect', both);
    child.on('close', (code, signal) => {
      assert.strictEqual(code, 0);
      assert.strictEqual(signal, null);
      both();
    });
  }
}

// A message the advanced mode cannot carry throws at the sender, and the
// channel goes on.
{
  const done = track('uncloneable');
  const child = cp.fork(childScript, ['echo'], { serialization: 'advanced' });
  child.once('message', (ready) => {
    assert.strictEqual(ready, 'ready');
    assert.throws(() => child.send({ fn() {} }), Error);
    child.send({ after: true });
    child.once('message', (message) => {
      assert.deepStrictEqual(message, { echo: { after: true } });
      child.send('stop');
    });
  });
  child.on('close', (code) => {
    assert.strictEqual(code, 0);
    done();
  });
}

// Exit codes pass through, and a child that never listens ends by itself.
{
  const done = track('exit');
  const child = cp.fork(childScript, ['exit', '5']);
  child.on('exit', (code) => {
    assert.strictEqual(code, 5);
    done();
  });
}

// A listening TCP server goes to the child, which answers a connection.
{
  const done = track('server');
  const server = net.createServer(() => assert.fail('the parent must not accept'));
  server.listen(0, '127.0.0.1', () => {
    const { port } = server.address();
    const child = cp.fork(childScript, ['server']);
    // Once the handle is out, the parent stops accepting; the child's copy
    // keeps listening.
    child.send('server', server, () => server.close());
    child.on('message', (message) => {
      if (message !== 'listening') return;
      const socket = net.connect(port, '127.0.0.1');
      let answer = '';
      socket.setEncoding('utf8').on('data', (d) => { answer += d; });
      socket.on('end', () => {
        assert.strictEqual(answer, `child ${child.pid}\n`);
      });
    });
    child.on('exit', (code) => {
      assert.strictEqual(code, 0);
      done();
    });
  });
}

// A connected socket goes to the child; the parent's copy is closed.
{
  const done = track('socket');
  const server = net.createServer((conn) => {
    const child = cp.fork(childScript, ['socket']);
    child.send('socket', conn);
    child.on('exit', (code) => {
      assert.strictEqual(code, 0);
      server.close();
      done();
    });
  });
  server.listen(0, '127.0.0.1', () => {
    const client = net.connect(server.address().port, '127.0.0.1');
    let answer = '';
    client.setEncoding('utf8').on('data', (d) => { answer += d; });
    client.on('end', () => assert.strictEqual(answer, 'from child\n'));
  });
}

// A bound datagram socket goes to a child that has not loaded dgram: the
// handle arrives and the child receives on it.
{
  const done = track('udp');
  const dgram = require('dgram');
  const socket = dgram.createSocket('udp4');
  socket.bind(0, '127.0.0.1', () => {
    const { port } = socket.address();
    const child = cp.fork(childScript, ['udp']);
    child.send('udp', socket);
    child.on('message', (message) => {
      if (message !== 'ready') return;
      socket.close();
      const sender = dgram.createSocket('udp4');
      sender.send('ping', port, '127.0.0.1', () => sender.close());
    });
    child.on('exit', (code) => {
      assert.strictEqual(code, 0);
      done();
    });
  });
}

// Refusals: no channel in stdio, an unknown serialization, bad handles.
assert.throws(() => cp.fork(childScript, [], { stdio: ['pipe', 'pipe', 'pipe'] }),
              { code: 'ERR_CHILD_PROCESS_IPC_REQUIRED' });
assert.throws(() => cp.fork(childScript, ['exit', '0'], { serialization: 'v8' }),
              { code: 'ERR_INVALID_ARG_VALUE' });
{
  const done = track('bad handle');
  const child = cp.fork(childScript, ['exit', '0']);
  assert.throws(() => child.send('x', {}), { code: 'ERR_INVALID_HANDLE_TYPE' });
  assert.throws(() => child.send(undefined), { code: 'ERR_MISSING_ARGS' });
  child.on('exit', () => done());
}
