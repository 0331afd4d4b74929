'use strict';

// The module's helpers: default limits, state predicates, compose(),
// addAbortSignal(), Duplex.from(), duplexPair() and stream/consumers.

const assert = require('assert');
const stream = require('stream');
const consumers = require('stream/consumers');
const { Readable, Writable, Duplex, PassThrough, Transform } = stream;
const { mustCall } = require('./stream_fixture');

// Default limits can be changed for streams made afterwards.
assert.strictEqual(stream.getDefaultHighWaterMark(false), 65536);
assert.strictEqual(stream.getDefaultHighWaterMark(true), 16);
stream.setDefaultHighWaterMark(false, 1024);
assert.strictEqual(new Readable().readableHighWaterMark, 1024);
stream.setDefaultHighWaterMark(false, 65536);
assert.throws(() => stream.setDefaultHighWaterMark(true, -1), { code: 'ERR_OUT_OF_RANGE' });

// The legacy base class and instanceof across the family.
assert.strictEqual(stream.Stream, stream);
assert.ok(new PassThrough() instanceof Writable);
assert.ok(new Duplex() instanceof Readable);
assert.ok(!(new Readable() instanceof Writable));

// Predicates over a stream's life.
{
  const r = new Readable({ read() {} });
  assert.strictEqual(stream.isReadable(r), true);
  assert.strictEqual(stream.isDisturbed(r), false);
  assert.strictEqual(stream.isErrored(r), false);
  r.push('x');
  r.read();
  assert.strictEqual(stream.isDisturbed(r), true);
  r.on('error', () => {});
  r.destroy(new Error('gone'));
  assert.strictEqual(stream.isErrored(r), true);
  assert.strictEqual(stream.isReadable(r), false);
  assert.strictEqual(stream.isReadable({}), null);
  const w = new Writable({ write(c, e, cb) { cb(); } });
  assert.strictEqual(stream.isWritable(w), true);
  w.end();
  assert.strictEqual(stream.isWritable(w), false);
}

// addAbortSignal destroys the stream with an AbortError.
{
  const ac = new AbortController();
  const r = stream.addAbortSignal(ac.signal, new Readable({ read() {} }));
  r.on('error', mustCall((err) => assert.strictEqual(err.name, 'AbortError')));
  ac.abort();
  assert.throws(() => stream.addAbortSignal({}, r), { code: 'ERR_INVALID_ARG_TYPE' });
}

(async () => {
  // compose() joins stages into one Duplex.
  const composed = stream.compose(
    new Transform({ transform(c, e, cb) { cb(null, c.toString().toUpperCase()); } }),
    async function* (source) { for await (const c of source) yield `<${c}>`; });
  composed.end('abc');
  assert.strictEqual(await consumers.text(composed), '<ABC>');

  // Duplex.from over an async generator function and a promise.
  const d = Duplex.from(async function* (source) {
    for await (const c of source) yield String(c).length;
  });
  d.write('four');
  d.end('xy');
  assert.deepStrictEqual(await d.toArray(), [4, 2]);
  assert.deepStrictEqual(await Duplex.from(Promise.resolve('v')).toArray(), ['v']);

  // duplexPair: what one side writes, the other reads.
  const [a, b] = stream.duplexPair();
  a.end('ping');
  assert.strictEqual(await consumers.text(b), 'ping');

  // consumers over streams, async iterables and mixed chunks.
  assert.deepStrictEqual(await consumers.json(Readable.from(['{"a":', '1}'])), { a: 1 });
  const buf = await consumers.buffer(Readable.from([Buffer.from('ab'), 'cd']));
  assert.strictEqual(buf.toString(), 'abcd');
  const ab = await consumers.arrayBuffer(Readable.from([Buffer.from([1, 2, 3])]));
  assert.ok(ab instanceof ArrayBuffer);
  assert.strictEqual(ab.byteLength, 3);
  async function* split() { yield Buffer.from([0xe2, 0x82]); yield Buffer.from([0xac]); }
  assert.strictEqual(await consumers.text(split()), '€');
})().then(mustCall());
