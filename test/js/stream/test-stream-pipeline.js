'use strict';

// pipeline(): every stage is destroyed on the first failure wherever it
// happens, the callback gets that error once, and success passes through
// streams, generator functions and a last function's value.

const assert = require('assert');
const stream = require('stream');
const { Readable, Writable, Transform, PassThrough, pipeline } = stream;
const { mustCall } = require('./stream_fixture');

// Pushes on a later turn, so timers and aborts get their chance.
function endless() {
  return new Readable({ read() { setImmediate(() => this.push('x')); } });
}
function sink() {
  return new Writable({ write(chunk, enc, cb) { cb(); } });
}
function failingTransform() {
  return new Transform({ transform(chunk, enc, cb) { cb(new Error('middle failed')); } });
}

// [label, stages, expected error message]
const failures = [
  ['erroring middle stage', () => [endless(), new PassThrough(), failingTransform(), sink()],
   'middle failed'],
  ['erroring source', () => [new Readable({
    read() { this.destroy(new Error('source failed')); },
  }), new PassThrough(), sink()], 'source failed'],
  ['erroring destination', () => [endless(), new PassThrough(), new Writable({
    write(chunk, enc, cb) { cb(new Error('sink failed')); },
  })], 'sink failed'],
  ['throwing generator stage', () => [endless(), async function* (source) {
    for await (const chunk of source) { yield chunk; throw new Error('generator failed'); }
  }, sink()], 'generator failed'],
];

for (const [label, make, message] of failures) {
  const stages = make();
  const closes = [];
  for (const s of stages) {
    if (typeof s !== 'function') s.on('close', () => closes.push(s));
  }
  pipeline(...stages, mustCall((err) => {
    assert.strictEqual(err.message, message, label);
    for (const s of stages) {
      if (typeof s !== 'function') assert.strictEqual(s.destroyed, true, `${label}: every stage destroyed`);
    }
    setImmediate(mustCall(() => {
      const streams = stages.filter((s) => typeof s !== 'function');
      assert.strictEqual(closes.length, streams.length, `${label}: every stage closed`);
    }, 1, label));
  }, 1, label));
}

// A destination that closes early is a premature close.
{
  const dst = sink();
  pipeline(endless(), dst, mustCall((err) => {
    assert.strictEqual(err.code, 'ERR_STREAM_PREMATURE_CLOSE');
  }));
  setImmediate(() => dst.destroy());
}

// Success through streams, generator functions and a promise-returning end.
(async () => {
  const upper = new Transform({
    objectMode: true,
    transform(chunk, enc, cb) { cb(null, chunk.toString().toUpperCase()); },
  });
  const total = await stream.promises.pipeline(
    Readable.from(['ab', 'cd']),
    upper,
    async function* (source) {
      for await (const chunk of source) yield chunk.toString() + '!';
    },
    async (source) => {
      let all = '';
      for await (const chunk of source) all += chunk;
      return all;
    });
  assert.strictEqual(total, 'AB!CD!');

  // An aborted signal ends the pipeline with an AbortError and destroys it.
  const ac = new AbortController();
  const src = endless();
  const p = stream.promises.pipeline(src, sink(), { signal: ac.signal });
  setImmediate(() => ac.abort());
  await assert.rejects(p, { name: 'AbortError' });
  assert.strictEqual(src.destroyed, true);

  // { end: false } leaves the destination open.
  const dst = new PassThrough();
  await stream.promises.pipeline(Readable.from(['a']), dst, { end: false });
  assert.strictEqual(dst.writableEnded, false);

  // The callback form is promisified to the promise form.
  const { promisify } = require('util');
  assert.strictEqual(promisify(pipeline), stream.promises.pipeline);

  assert.throws(() => pipeline(endless(), () => {}), { code: 'ERR_MISSING_ARGS' });
  assert.throws(() => pipeline(endless(), sink()), { code: 'ERR_INVALID_ARG_TYPE' });
})().then(mustCall());
