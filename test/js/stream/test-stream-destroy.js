'use strict';

// destroy() and finished(): the order of 'error' and 'close', which errors
// finished() reports, _construct() holding back I/O, and Duplex half-open.

const assert = require('assert');
const { Readable, Writable, Duplex, PassThrough, finished } = require('stream');
const { mustCall } = require('./stream_fixture');

// destroy(err): _destroy first, then 'error', then 'close', each once; a
// second destroy() changes nothing.
{
  const order = [];
  const r = new Readable({
    read() {},
    destroy(err, cb) { order.push('_destroy'); cb(err); },
  });
  r.on('error', (err) => order.push(`error:${err.message}`));
  r.on('close', mustCall(() => {
    order.push('close');
    assert.deepStrictEqual(order, ['_destroy', 'error:first', 'close']);
    assert.strictEqual(r.errored.message, 'first');
    assert.strictEqual(r.closed, true);
  }));
  r.destroy(new Error('first'));
  r.destroy(new Error('second'));
  assert.strictEqual(r.destroyed, true);
}

// finished(): [label, stream maker, action, expected error code or null]
const cases = [
  ['readable ended', () => new Readable({ read() {} }), (s) => { s.resume(); s.push(null); }, null],
  ['writable finished', () => new Writable({ write(c, e, cb) { cb(); } }), (s) => s.end('x'), null],
  ['destroyed early', () => new Readable({ read() {} }), (s) => s.destroy(), 'ERR_STREAM_PREMATURE_CLOSE'],
  ['errored', () => new Writable({ write(c, e, cb) { cb(new Error('bad')); } }),
   (s) => { s.on('error', () => {}); s.write('x'); }, 'bad'],
  ['duplex both sides', () => new PassThrough(), (s) => { s.resume(); s.end('x'); }, null],
];
for (const [label, make, act, expected] of cases) {
  const s = make();
  finished(s, mustCall((err) => {
    if (expected === null) {
      assert.ifError(err);
    } else {
      assert.ok(err.code === expected || err.message === expected, `${label}: ${err}`);
    }
  }, 1, label));
  act(s);
}

// finished() on a stream that is already done still calls back.
{
  const w = new Writable({ write(c, e, cb) { cb(); } });
  w.end();
  w.on('close', mustCall(() => {
    finished(w, mustCall((err) => assert.ifError(err)));
  }));
}

// finished() cleanup removes its listeners; the promise form rejects on error.
{
  const r = new Readable({ read() {} });
  const before = r.listenerCount('close');
  const cleanup = finished(r, () => assert.fail('cleaned up'));
  cleanup();
  assert.strictEqual(r.listenerCount('close'), before);
  r.destroy();
}
{
  const r = new Readable({ read() {} });
  require('stream/promises').finished(r).then(() => assert.fail('must reject'),
                                              mustCall((err) => assert.strictEqual(err.message, 'x')));
  r.destroy(new Error('x'));
}

// _construct(): reads and writes wait for it; its error destroys the stream.
{
  const order = [];
  const d = new Duplex({
    construct(cb) { setImmediate(() => { order.push('construct'); cb(); }); },
    read() { order.push('read'); this.push(null); },
    write(c, e, cb) { order.push('write'); cb(); },
  });
  d.write('x');
  d.resume();
  d.on('close', mustCall(() => {
    assert.strictEqual(order[0], 'construct');
    assert.deepStrictEqual([...order].sort(), ['construct', 'read', 'write']);
  }));
  d.end();
}
{
  const w = new Writable({
    construct(cb) { cb(new Error('no construct')); },
    write: () => assert.fail('no write before construct'),
  });
  w.on('error', mustCall((err) => assert.strictEqual(err.message, 'no construct')));
  w.write('x', () => {});
}

// allowHalfOpen: false ends the writable side when the readable side ends;
// by default the writable side stays open.
for (const allowHalfOpen of [false, true]) {
  const d = new Duplex({ allowHalfOpen, read() {}, write(c, e, cb) { cb(); } });
  d.resume();
  d.push(null);
  d.on('end', mustCall(() => {
    setImmediate(mustCall(() => {
      assert.strictEqual(d.writableEnded, !allowHalfOpen, `allowHalfOpen ${allowHalfOpen}`);
      if (allowHalfOpen) d.end();
    }));
  }));
}
