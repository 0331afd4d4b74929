'use strict';

// Writable: write/end errors, cork() batching into _writev(), _final(),
// string decoding, and what happens to queued writes on destroy.

const assert = require('assert');
const { Writable } = require('stream');
const { mustCall } = require('./stream_fixture');

// Misuse: [label, action, expected code, thrown (true) or emitted]
for (const [label, act, code, thrown] of [
  ['null chunk', (w) => w.write(null), 'ERR_STREAM_NULL_VALUES', true],
  ['number chunk', (w) => w.write(1), 'ERR_INVALID_ARG_TYPE', true],
  ['unknown encoding', (w) => w.write('x', 'nope'), 'ERR_UNKNOWN_ENCODING', true],
  ['write after end', (w) => { w.end(); w.write('x'); }, 'ERR_STREAM_WRITE_AFTER_END', false],
  ['write after destroy', (w) => { w.destroy(); w.write('x', mustCall((err) => {
    assert.strictEqual(err.code, 'ERR_STREAM_DESTROYED');
  })); }, null, false],
]) {
  const w = new Writable({ write(c, e, cb) { cb(); } });
  if (thrown) {
    assert.throws(() => act(w), { code }, label);
  } else if (code) {
    w.on('error', mustCall((err) => assert.strictEqual(err.code, code, label), 1, label));
    act(w);
  } else {
    act(w);
  }
}

// Corked writes reach _writev() together; end() uncorks.
{
  const batches = [];
  const w = new Writable({
    writev(chunks, cb) {
      batches.push(chunks.map((c) => c.chunk.toString()));
      cb();
    },
  });
  w.cork();
  w.write('a');
  w.write('b');
  w.write('c');
  assert.strictEqual(w.writableCorked, 1);
  w.end('d', mustCall(() => assert.deepStrictEqual(batches, [['a', 'b', 'c', 'd']])));
}

// _final() runs before 'finish'; its error reaches end()'s callback and 'error'.
{
  const order = [];
  const w = new Writable({
    write(c, e, cb) { order.push('write'); cb(); },
    final(cb) { order.push('final'); setImmediate(cb); },
  });
  w.on('finish', mustCall(() => order.push('finish')));
  w.on('close', mustCall(() => assert.deepStrictEqual(order, ['write', 'final', 'finish'])));
  w.end('x');
}
{
  const w = new Writable({ write(c, e, cb) { cb(); }, final(cb) { cb(new Error('final failed')); } });
  w.on('error', mustCall((err) => assert.strictEqual(err.message, 'final failed')));
  w.end(mustCall((err) => assert.strictEqual(err.message, 'final failed')));
}

// decodeStrings: false keeps strings and their encoding.
{
  const w = new Writable({
    decodeStrings: false,
    write: mustCall((chunk, enc, cb) => {
      assert.strictEqual(chunk, 'ff');
      assert.strictEqual(enc, 'hex');
      cb();
    }),
  });
  w.write('ff', 'hex');
}

// Destroy while a write is in flight: the queued callbacks all run with an
// error, none is lost, and a late completion of the first is harmless.
{
  let pending;
  const w = new Writable({ write(c, e, cb) { pending = cb; } });
  w.write('one', mustCall((err) => assert.strictEqual(err, null)));
  w.write('two', mustCall((err) => assert.strictEqual(err.code, 'ERR_STREAM_DESTROYED')));
  w.end(mustCall((err) => assert.strictEqual(err.code, 'ERR_STREAM_DESTROYED')));
  w.destroy();
  setImmediate(() => pending());
}

// A _write() that calls back twice is an error.
{
  const w = new Writable({ write(c, e, cb) { cb(); cb(); } });
  w.on('error', mustCall((err) => assert.strictEqual(err.code, 'ERR_MULTIPLE_CALLBACK')));
  w.write('x');
}

// The completion callback handed to _write/_writev is one function per
// stream, with the name and length it has always shown user code.
{
  const seen = [];
  const w = new Writable({
    write(c, e, cb) { seen.push(cb); cb(); },
    writev(chunks, cb) { seen.push(cb); cb(); },
  });
  w.write('a');
  w.cork(); w.write('b'); w.write('c'); w.uncork();
  w.write('d', mustCall());
  assert.strictEqual(seen.length, 3);
  for (const cb of seen) {
    assert.strictEqual(cb, seen[0]);
    assert.strictEqual(cb.name, 'bound onwrite');
    assert.strictEqual(cb.length, 1);
  }
}
