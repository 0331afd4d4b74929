'use strict';

// Readable: buffering limits, object mode, encodings, read(n), unshift,
// the errors of misuse, Readable.from and async iteration.

const assert = require('assert');
const { Readable } = require('stream');
const { mustCall } = require('./stream_fixture');

// push() reports a full buffer at the limit, in bytes or in objects.
for (const [options, chunk, fits] of [
  [{}, Buffer.alloc(1024), 64],
  [{ highWaterMark: 10 }, 'abcd', 3],
  [{ objectMode: true }, { a: 1 }, 16],
  [{ objectMode: true, highWaterMark: 2 }, 0, 2],
]) {
  const r = new Readable({ ...options, read() {} });
  let n = 1;
  while (r.push(chunk)) n++;
  assert.strictEqual(n, fits, JSON.stringify(options));
}

// Invalid limits and chunks are coded errors.
assert.throws(() => new Readable({ highWaterMark: -1 }), { code: 'ERR_INVALID_ARG_VALUE' });
assert.throws(() => new Readable({ highWaterMark: 1.5 }), { code: 'ERR_INVALID_ARG_VALUE' });
{
  const r = new Readable({ read() {} });
  r.on('error', mustCall((err) => assert.strictEqual(err.code, 'ERR_INVALID_ARG_TYPE')));
  r.push(42);
}
{
  const r = new Readable({ read() {} });
  r.on('error', mustCall((err) => assert.strictEqual(err.code, 'ERR_STREAM_PUSH_AFTER_EOF')));
  r.push(null);
  r.push('late');
}
{
  const r = new Readable();
  r.on('error', mustCall((err) => assert.strictEqual(err.code, 'ERR_METHOD_NOT_IMPLEMENTED')));
  r.read();
}

// Multi-byte characters split across chunks decode whole.
{
  const r = new Readable({ read() {} });
  r.setEncoding('utf8');
  for (const byte of Buffer.from('añ€😀')) r.push(Buffer.from([byte]));
  r.push(null);
  let text = '';
  r.on('data', (s) => { assert.strictEqual(typeof s, 'string'); text += s; });
  r.on('end', mustCall(() => assert.strictEqual(text, 'añ€😀')));
}

// read(n) in paused mode, unshift() puts data back in front.
{
  const r = new Readable({ read() {} });
  r.push('hello ');
  r.push('world');
  r.push(null);
  r.once('readable', mustCall(() => {
    assert.strictEqual(r.read(3).toString(), 'hel');
    const rest = r.read(4);
    assert.strictEqual(rest.toString(), 'lo w');
    r.unshift(Buffer.from('LO W'));
    assert.strictEqual(r.read().toString(), 'LO World');
    assert.strictEqual(r.read(), null);
  }));
  r.on('end', mustCall());
}

// pause()/resume() and readableFlowing.
{
  const r = new Readable({ read() {} });
  assert.strictEqual(r.readableFlowing, null);
  const seen = [];
  r.on('data', (d) => seen.push(d.toString()));
  assert.strictEqual(r.readableFlowing, true);
  r.pause();
  r.push('a');
  setImmediate(mustCall(() => {
    assert.deepStrictEqual(seen, []);
    assert.strictEqual(r.isPaused(), true);
    r.resume();
    setImmediate(mustCall(() => assert.deepStrictEqual(seen, ['a'])));
  }));
}

// Readable.from: iterables, async generators, promises, strings as one chunk.
(async () => {
  assert.deepStrictEqual(await Readable.from([1, 2, 3]).toArray(), [1, 2, 3]);
  assert.deepStrictEqual(await Readable.from('abc').toArray(), ['abc']);
  assert.deepStrictEqual(await Readable.from([Promise.resolve('p'), 'q']).toArray(), ['p', 'q']);
  async function* gen() { yield 'x'; yield 'y'; }
  assert.deepStrictEqual(await Readable.from(gen()).toArray(), ['x', 'y']);
  await assert.rejects(Readable.from([1, null, 2]).toArray(), { code: 'ERR_STREAM_NULL_VALUES' });
  assert.throws(() => Readable.from(42), { code: 'ERR_INVALID_ARG_TYPE' });

  // Leaving a for-await loop early destroys the stream and closes the
  // generator; with destroyOnReturn: false the stream stays usable.
  let closed = false;
  async function* numbers() {
    try { for (let i = 0; ; i++) yield i; } finally { closed = true; }
  }
  const r = Readable.from(numbers());
  for await (const n of r) if (n === 2) break;
  assert.strictEqual(r.destroyed, true);
  await new Promise((resolve) => setImmediate(resolve));
  assert.strictEqual(closed, true);

  const kept = Readable.from(['a', 'b', 'c']);
  for await (const v of kept.iterator({ destroyOnReturn: false })) {
    assert.strictEqual(v, 'a');
    break;
  }
  assert.strictEqual(kept.destroyed, false);
  assert.deepStrictEqual(await kept.toArray(), ['b', 'c']);

  // An error in the stream rejects the iteration.
  const failing = new Readable({ read() { this.destroy(new Error('bad read')); } });
  await assert.rejects((async () => { for await (const x of failing); })(), /bad read/); // eslint-disable-line no-unused-vars
})().then(mustCall());
