'use strict';

// Back-pressure: a fast source feeding a slow sink keeps only about the two
// buffers' limits in memory, both through pipe() and through a transform.

const assert = require('assert');
const { Readable, Writable, Transform, pipeline } = require('stream');
const { mustCall, slowSink } = require('./stream_fixture');

const kChunk = 1024;
const kChunks = 3000;

function countingSource() {
  const src = new Readable({
    highWaterMark: 16 * 1024,
    read() {
      this.produced++;
      this.push(Buffer.alloc(kChunk, 97));
      if (this.produced === kChunks) this.push(null);
    },
  });
  src.produced = 0;
  return src;
}

// pipe(): the source stops while the sink is behind.
{
  const src = countingSource();
  const dst = slowSink({ highWaterMark: 8 * 1024 });
  let maxHeld = 0;
  const timer = setInterval(() => {
    maxHeld = Math.max(maxHeld, src.readableLength + dst.writableLength);
    // The source never runs far ahead of what the sink has taken.
    assert.ok(src.produced * kChunk <= dst.got.length * kChunk + 64 * 1024,
              `source ran ahead: produced ${src.produced}, consumed ${dst.got.length}`);
  }, 2);
  src.pipe(dst);
  dst.on('finish', mustCall(() => {
    clearInterval(timer);
    assert.strictEqual(dst.got.length, kChunks);
    assert.ok(maxHeld <= 40 * 1024, `held ${maxHeld} bytes`);
  }));
}

// write() says false at the limit and 'drain' comes once it is empty.
{
  const w = slowSink({ highWaterMark: 3 });
  assert.strictEqual(w.write('a'), true);
  assert.strictEqual(w.write('b'), true);
  assert.strictEqual(w.write('c'), false);
  assert.strictEqual(w.writableNeedDrain, true);
  w.on('drain', mustCall(() => {
    assert.strictEqual(w.writableLength, 0);
    assert.deepStrictEqual(w.got.map(String), ['a', 'b', 'c']);
  }));
}

// Through a transform in a pipeline, in object mode.
{
  let produced = 0;
  const src = new Readable({
    objectMode: true,
    read() { this.push(produced < 500 ? { n: produced++ } : null); },
  });
  const double = new Transform({
    objectMode: true,
    transform(obj, enc, cb) { cb(null, obj.n * 2); },
  });
  const dst = slowSink({ objectMode: true, highWaterMark: 2 });
  const check = setInterval(() => {
    // Object-mode limits are 16, 16+16 in the transform and 2: bounded.
    assert.ok(produced - dst.got.length <= 60, `in flight ${produced - dst.got.length}`);
  }, 2);
  pipeline(src, double, dst, mustCall((err) => {
    clearInterval(check);
    assert.ifError(err);
    assert.strictEqual(dst.got.length, 500);
    assert.strictEqual(dst.got[499], 998);
  }));
}
