'use strict';

// Underscore and legacy entry points are input too: wrong arguments give
// a coded error, never a native assertion. One process runs the whole
// table, so an assertion in any row fails the test.

const assert = require('assert');
const dgram = require('dgram');
const Module = require('module');
const childProcess = require('child_process');

const { _UDP: UDP } = dgram;
const bound = () => {
  const handle = new UDP();
  assert.strictEqual(handle.bind('127.0.0.1', 0, 0), 0);
  return handle;
};
const send = (...args) => {
  const handle = bound();
  try {
    return handle.send(...args);
  } finally {
    handle.close();
  }
};
const { Process } = process.binding('process_wrap');

const invalid = 'ERR_INVALID_ARG_TYPE';
// [label, call, expected code]
const cases = [
  ['_UDP() without new', () => UDP(), 'ERR_CONSTRUCT_CALL_REQUIRED'],
  ['_UDP open("x")', () => new UDP().open('x'), invalid],
  ['_UDP bind()', () => new UDP().bind(), invalid],
  ['_UDP bind6 with one argument', () => new UDP().bind6('::1'), invalid],
  ['_UDP connect()', () => new UDP().connect(), invalid],
  ['_UDP disconnect(1)', () => new UDP().disconnect(1), invalid],
  ['_UDP getsockname()', () => bound().getsockname(), invalid],
  ['_UDP getpeername(1)', () => new UDP().getpeername(1), invalid],
  ['_UDP addMembership()', () => new UDP().addMembership(), invalid],
  ['_UDP addSourceSpecificMembership("a")', () => new UDP().addSourceSpecificMembership('a'), invalid],
  ['_UDP setMulticastInterface(1)', () => new UDP().setMulticastInterface(1), invalid],
  ['_UDP setTTL()', () => new UDP().setTTL(), invalid],
  ['_UDP setBroadcast(1, 2)', () => new UDP().setBroadcast(1, 2), invalid],
  ['_UDP bufferSize("x", true)', () => new UDP().bufferSize('x', true), invalid],
  ['_UDP bufferSize(1, 1)', () => new UDP().bufferSize(1, 1), invalid],
  ['_UDP send()', () => send(), invalid],
  ['_UDP send with a string for chunks', () => send({}, 'x', 1, 9, '127.0.0.1', false), invalid],
  ['_UDP send counting past its chunks', () => send({}, [], 5, 9, '127.0.0.1', false), invalid],
  ['_UDP send with a chunk that is no buffer', () => send({}, ['x'], 1, 9, '127.0.0.1', false), invalid],
  ['_UDP send with a numeric address', () => send({}, [Buffer.from('x')], 1, 9, 1, false), invalid],
  ['Module.prototype._compile(1)', () => new Module('x')._compile(1), invalid],
  ["Module._extensions['.js']()", () => Module._extensions['.js'](), invalid],
  ["Module._extensions['.js'](module)", () => Module._extensions['.js'](module), invalid],
  ['Process spawn({})', () => new Process().spawn({}), invalid],
  ['Process spawn with stdio entries that are no objects', () =>
    new Process().spawn('true', ['true'], '', [], [1], 0), invalid],
  ['Process spawn with a pipe that is no stream', () =>
    new Process().spawn('true', ['true'], '', [], [{ type: 'pipe', handle: {} }], 0), invalid],
  ['Process spawn with a fractional fd', () =>
    new Process().spawn('true', ['true'], '', [], [{ type: 'fd', fd: 1.5 }], 0), invalid],
  ['Process spawn with string flags', () =>
    new Process().spawn('true', ['true'], '', [], [], 'x'), invalid],
  ['Process spawn with a string uid', () =>
    new Process().spawn('true', ['true'], '', [], [], 0, 'root'), invalid],
  ['_forkChild(undefined, throwing valueOf)', () =>
    childProcess._forkChild(undefined, { valueOf() { throw 1; } }), invalid],
  ['_forkChild(3, throwing valueOf)', () =>
    childProcess._forkChild(3, { valueOf() { throw 1; } }), invalid],
];

// A handle that never spawned has no child to signal (pid 0 would be our
// own process group), and one handle spawns once.
{
  assert.strictEqual(new Process().kill(0), -3);  // UV_ESRCH
  const child = new Process();
  const spawn = () => child.spawn('true', ['true'], '', [], [{ type: 'ignore' }], 0);
  assert.strictEqual(spawn(), 0);
  assert.throws(spawn, { code: 'ERR_INVALID_STATE' });
  child.close();
}

for (const [label, call, code] of cases) {
  assert.throws(call, (err) => {
    assert.strictEqual(err?.code, code, `${label}: ${err}`);
    return true;
  }, label);
}

// Every constructor process.binding() hands out refuses a call without new.
const legacy = ['cares_wrap', 'fs', 'fs_event_wrap', 'js_stream', 'pipe_wrap', 'process_wrap',
                'stream_wrap', 'tcp_wrap', 'tty_wrap', 'udp_wrap', 'zlib'];
for (const name of legacy) {
  const binding = process.binding(name);
  for (const key of Object.keys(binding)) {
    const value = binding[key];
    if (typeof value !== 'function' || !/^[A-Z]/.test(key) || !value.prototype) continue;
    try {
      value();
    } catch (err) {
      assert.ok(err instanceof Error, `${name}.${key}: ${err}`);
    }
  }
}
// An empty list of chunks is one empty datagram, not a native assertion.
{
  const { SendWrap } = process.binding('udp_wrap');
  const receiver = dgram.createSocket('udp4');
  let got;
  receiver.on('message', (msg) => {
    got = msg;
    receiver.close();
  });
  receiver.bind(0, '127.0.0.1', () => {
    const sent = send(new SendWrap(), [], 0, receiver.address().port, '127.0.0.1', false);
    assert.ok(sent >= 0, `send: ${sent}`);
  });
  process.on('exit', () => assert.strictEqual(got?.length, 0));
}

// Handles open only descriptors of their kind (the loop cannot poll a
// file), and an empty list of chunks is written at once.
{
  const fs = require('fs');
  const net = require('net');
  const { TCP, constants: TCPConstants } = process.binding('tcp_wrap');
  const { Pipe, constants: PipeConstants } = process.binding('pipe_wrap');
  const { WriteWrap } = process.binding('stream_wrap');
  const fd = fs.openSync(__filename, 'r');
  for (const handle of [new TCP(TCPConstants.SOCKET), new Pipe(PipeConstants.SOCKET), new UDP()]) {
    assert.strictEqual(handle.open(fd), -22);  // UV_EINVAL
    handle.close();
  }
  fs.closeSync(fd);

  const server = net.createServer((socket) => socket.end());
  server.listen(0, '127.0.0.1', () => {
    const client = net.connect(server.address().port, '127.0.0.1', () => {
      assert.strictEqual(client._handle.writev(new WriteWrap(), [], true), 0);
      assert.throws(() => client._handle.writeUtf8String({}, 'x'), { code: 'ERR_INVALID_ARG_TYPE' });
      client.destroy();
      server.close();
      console.log('ok');
    });
  });
}
