'use strict';

// fork: JSON messages both ways, the channel's disconnect, a TCP server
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

// Echo: values of every JSON kind come back equal, in order.
{
  const done = track('echo');
  const child = cp.fork(childScript, ['echo']);
  const sent = [1, 'two', { three: [3, null, true] }, [], 'x'.repeat(200000), { nested: { a: 'é' } }];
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

// Refusals: no channel in stdio, advanced serialization, bad handles.
assert.throws(() => cp.fork(childScript, [], { stdio: ['pipe', 'pipe', 'pipe'] }),
              { code: 'ERR_CHILD_PROCESS_IPC_REQUIRED' });
assert.throws(() => cp.fork(childScript, ['exit', '0'], { serialization: 'advanced' }),
              { code: 'ERR_NOT_SUPPORTED_YET' });
{
  const done = track('bad handle');
  const child = cp.fork(childScript, ['exit', '0']);
  assert.throws(() => child.send('x', {}), { code: 'ERR_INVALID_HANDLE_TYPE' });
  assert.throws(() => child.send(undefined), { code: 'ERR_MISSING_ARGS' });
  child.on('exit', () => done());
}
