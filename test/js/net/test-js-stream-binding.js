'use strict';
// args: --expose-internals --no-warnings

// The script-implemented stream handle: reads fed by the script reach
// onread, writes and shutdowns reach the script and complete when it says
// so, and a script function that throws turns into an error code after
// being reported as uncaught.

const assert = require('assert');
const { internalBinding } = require('internal/test/binding');
const { JSStream } = internalBinding('js_stream');
const { JSUDPWrap } = internalBinding('js_udp_wrap');
const { WriteWrap, ShutdownWrap, streamBaseState, kReadBytesOrError } =
  internalBinding('stream_wrap');
const { UV_EOF, UV_EPROTO } = internalBinding('uv');

const uncaught = [];
process.on('uncaughtException', (err) => uncaught.push(err.message));

// Reads: bytes handed to readBuffer arrive whole (copied, so the caller
// may reuse its buffer), then end of stream.
{
  const handle = new JSStream();
  const reads = [];
  handle.onread = (ab) => {
    const n = streamBaseState[kReadBytesOrError];
    reads.push(n < 0 ? n : Buffer.from(ab, 0, n).toString());
  };
  const data = Buffer.from('hello');
  handle.readBuffer(data);
  data.fill(0);
  handle.readBuffer(new Uint8Array(0));
  handle.readBuffer(new Uint16Array([0x6968]));  // 'hi' in little-endian
  handle.emitEOF();
  assert.deepStrictEqual(reads, ['hello', 'hi', UV_EOF]);
  assert.strictEqual(handle.bytesRead, 7);
}

// A listener that throws: the exception reaches the caller of readBuffer.
{
  const handle = new JSStream();
  handle.onread = () => { throw new Error('reader failed'); };
  assert.throws(() => handle.readBuffer(Buffer.from('x')), /reader failed/);
}

// Read control and closing state come from the script's functions; a
// throwing one is reported as uncaught and gives UV_EPROTO.
{
  const handle = new JSStream();
  const calls = [];
  handle.onreadstart = () => { calls.push('start'); return 0; };
  handle.onreadstop = () => { calls.push('stop'); return -5; };
  assert.strictEqual(handle.readStart(), 0);
  assert.strictEqual(handle.readStop(), -5);
  assert.deepStrictEqual(calls, ['start', 'stop']);

  // Missing functions count as calls that returned undefined: status 0.
  const bare = new JSStream();
  assert.strictEqual(bare.readStart(), 0);

  handle.onreadstart = () => { throw new Error('start failed'); };
  assert.strictEqual(handle.readStart(), UV_EPROTO);
  assert.deepStrictEqual(uncaught.splice(0), ['start failed']);
}

// Writes: onwrite gets the request and copies of the bytes; the write
// completes (oncomplete with the status) only when finishWrite is called,
// and finishing a request twice does nothing the second time.
{
  const handle = new JSStream();
  const seen = [];
  let pending;
  handle.onwrite = (req, bufs) => {
    seen.push(bufs.map((b) => b.toString()));
    pending = req;
    return 0;
  };
  const completions = [];
  const req = new WriteWrap();
  req.oncomplete = (status) => completions.push(status);
  // Mixed chunks come as [chunk, encoding, ...].
  assert.strictEqual(handle.writev(req, [Buffer.from('ab'), 'buffer', 'cd', 'latin1'], false), 0);
  assert.deepStrictEqual(seen, [['ab', 'cd']]);
  assert.strictEqual(pending, req);
  assert.deepStrictEqual(completions, []);
  handle.finishWrite(req, -32);
  handle.finishWrite(req, 0);
  assert.deepStrictEqual(completions, [-32]);

  // A failing onwrite fails the write at once.
  handle.onwrite = () => { throw new Error('write failed'); };
  const req2 = new WriteWrap();
  req2.oncomplete = () => assert.fail('a failed write completes nothing');
  assert.strictEqual(handle.writeUtf8String(req2, 'x'), UV_EPROTO);
  assert.deepStrictEqual(uncaught.splice(0), ['write failed']);
}

// Shutdown goes through onshutdown and completes through finishShutdown.
{
  const handle = new JSStream();
  let got;
  handle.onshutdown = (req) => { got = req; return 0; };
  const req = new ShutdownWrap();
  const statuses = [];
  req.oncomplete = (status) => statuses.push(status);
  assert.strictEqual(handle.shutdown(req), 0);
  assert.strictEqual(got, req);
  handle.finishShutdown(req, 0);
  assert.deepStrictEqual(statuses, [0]);
}

// The datagram counterpart: receive control goes to the script; without
// a native consumer attached, datagrams and completions go nowhere
// instead of aborting.
{
  const udp = new JSUDPWrap();
  const calls = [];
  udp.onreadstart = () => { calls.push('start'); return 0; };
  udp.onreadstop = () => { throw new Error('stop failed'); };
  assert.strictEqual(udp.recvStart(), 0);
  assert.strictEqual(udp.recvStop(), UV_EPROTO);
  assert.deepStrictEqual(calls, ['start']);
  assert.deepStrictEqual(uncaught.splice(0), ['stop failed']);
  udp.emitReceived(Buffer.from('x'), 6, '::1', 53, 0);
  udp.onSendDone({}, 0);
  udp.onAfterBind();
}

// Constructors need `new` and the classes are reachable by name.
assert.strictEqual(JSStream.name, 'JSStream');
assert.strictEqual(JSUDPWrap.name, 'JSUDPWrap');
