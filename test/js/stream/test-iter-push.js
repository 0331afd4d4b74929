// args: --experimental-stream-iter
'use strict';

// push() and duplexPair(): a writer whose promises hold back while the
// reader is behind, end() that settles when everything was read, abort(),
// and what each side sees when the other leaves.

const assert = require('assert');
const { push, duplexPair, bytes, text, pull } = require('stream/iter');

const tick = () => new Promise((resolve) => setImmediate(resolve));

// Settled state of a promise after the queued jobs ran.
async function state(promise) {
  let result = 'pending';
  promise.then(() => { result = 'resolved'; }, (e) => { result = e.code || e.name; });
  await tick();
  return result;
}

async function backPressure() {
  const { writer, readable } = push({ highWaterMark: 4 });
  assert.strictEqual(writer.desiredSize, 4);
  const w1 = writer.write('abc');     // 3 bytes waiting: within the limit
  assert.strictEqual(await state(w1), 'resolved');
  assert.strictEqual(writer.desiredSize, 1);
  const w2 = writer.write('de');      // 5 bytes: over, held back
  assert.strictEqual(await state(w2), 'pending');
  assert.strictEqual(writer.desiredSize, -1);
  const it = readable[Symbol.asyncIterator]();
  assert.strictEqual(String((await it.next()).value), 'abc');
  assert.strictEqual(await state(w2), 'resolved');  // 2 bytes left
  const ended = writer.end();
  assert.strictEqual(writer.desiredSize, null);
  assert.strictEqual(await state(ended), 'pending');  // "de" not read yet
  assert.strictEqual(String((await it.next()).value), 'de');
  assert.strictEqual(await state(ended), 'resolved');
  assert.deepStrictEqual(await it.next(), { done: true, value: undefined });
  assert.strictEqual(writer.end(), ended, 'end() twice gives the same promise');

  // A limit of 0: every write waits for its chunk to be read; a waiting
  // reader takes a chunk at once.
  const zero = push({ highWaterMark: 0 });
  const reader = zero.readable[Symbol.asyncIterator]();
  const pending = reader.next();
  assert.strictEqual(await state(zero.writer.write('x')), 'resolved');
  assert.strictEqual(String((await pending).value), 'x');
  const held = zero.writer.write('y');
  assert.strictEqual(await state(held), 'pending');
  await reader.next();
  assert.strictEqual(await state(held), 'resolved');
}

async function boundedMemory() {
  // A producer that awaits each write never gets far ahead of a slow reader.
  const limit = 1024;
  const { writer, readable } = push({ highWaterMark: limit });
  let written = 0;
  let read = 0;
  let maxAhead = 0;
  const producing = (async () => {
    for (let i = 0; i < 200; i++) {
      await writer.write(Buffer.alloc(100, i));
      written += 100;
      maxAhead = Math.max(maxAhead, written - read);
    }
    await writer.end();
  })();
  for await (const chunk of readable) {
    read += chunk.length;
    if (read % 1000 === 0) await new Promise((resolve) => setTimeout(resolve, 1));
  }
  await producing;
  assert.strictEqual(read, 20000);
  assert.ok(maxAhead <= limit + 100, `producer ran ${maxAhead} bytes ahead`);
}

async function endings() {
  // Writer errors.
  {
    const { writer, readable } = push();
    await writer.write('a');
    writer.end();
    await assert.rejects(writer.write('b'), { code: 'ERR_STREAM_WRITE_AFTER_END' });
    assert.strictEqual(await text(readable), 'a');
  }
  for (const bad of [1, null, {}, [1]]) {
    await assert.rejects(push().writer.write(bad), { code: 'ERR_INVALID_ARG_TYPE' });
  }
  // Empty chunks are taken and never delivered.
  {
    const { writer, readable } = push();
    await writer.write('');
    await writer.write(new Uint8Array(0));
    writer.end();
    assert.strictEqual((await bytes(readable)).length, 0);
  }

  // abort(): the reader gets the reason after nothing more, held-back
  // writes and end() fail with it, later writes fail as destroyed.
  for (const [reason, check] of [[new Error('gave up'), { message: 'gave up' }],
                                 [undefined, { name: 'AbortError' }]]) {
    const { writer, readable } = push({ highWaterMark: 1 });
    const held = writer.write('xy');
    const ended = writer.end();
    writer.abort(reason);
    await assert.rejects(held, check);
    await assert.rejects(ended, check);
    await assert.rejects(readable[Symbol.asyncIterator]().next(), check);
    await assert.rejects(writer.write('z'), check);
  }

  // The signal aborts like abort().
  {
    const controller = new AbortController();
    const { writer, readable } = push({ signal: controller.signal });
    await writer.write('a');
    controller.abort();
    await assert.rejects(text(readable), { name: 'AbortError' });
  }

  // A long-lived signal does not keep finished streams: each one stops
  // listening once it ended, failed or was left, whichever way.
  {
    const { getEventListeners } = require('events');
    const controller = new AbortController();
    const { signal } = controller;
    const finished = push({ signal });
    finished.writer.write('a');
    finished.writer.end();
    await text(finished.readable);
    const failed = push({ signal });
    failed.writer.abort(new Error('x'));
    const left = push({ signal });
    left.readable[Symbol.asyncIterator]().return();
    const [one, two] = duplexPair({ signal });
    one.writer.end();
    two.writer.end();
    await Promise.all([text(one.readable), text(two.readable)]);
    for await (const c of pull('abc', { signal }));
    const open = push({ signal });
    assert.strictEqual(getEventListeners(signal, 'abort').length, 1, 'only the open one listens');
    controller.abort();
    await assert.rejects(text(open.readable), { name: 'AbortError' });
  }

  // The reader leaving early: held-back and later writes fail as destroyed,
  // end() fails as a premature close because data went unread.
  {
    const { writer, readable } = push({ highWaterMark: 1 });
    const first = writer.write('ab');
    const held = writer.write('cd');
    const ended = writer.end();
    for await (const chunk of readable) break;
    assert.strictEqual(await state(first), 'ERR_STREAM_DESTROYED');
    assert.strictEqual(await state(held), 'ERR_STREAM_DESTROYED');
    assert.strictEqual(await state(ended), 'ERR_STREAM_PREMATURE_CLOSE');
  }
  // ... and leaving after reading everything loses nothing: end() resolves.
  {
    const { writer, readable } = push();
    await writer.write('ab');
    const ended = writer.end();
    for await (const chunk of readable) assert.strictEqual(String(chunk), 'ab');
    assert.strictEqual(await state(ended), 'resolved');
  }

  // The readable is read once.
  const { readable } = push();
  readable[Symbol.asyncIterator]();
  assert.throws(() => readable[Symbol.asyncIterator](), { code: 'ERR_INVALID_STATE' });

  // Options.
  for (const [options, code] of [
    [null, 'ERR_INVALID_ARG_TYPE'], ['x', 'ERR_INVALID_ARG_TYPE'],
    [{ highWaterMark: -1 }, 'ERR_OUT_OF_RANGE'], [{ highWaterMark: 1.5 }, 'ERR_OUT_OF_RANGE'],
    [{ highWaterMark: -Infinity }, 'ERR_OUT_OF_RANGE'], [{ highWaterMark: NaN }, 'ERR_OUT_OF_RANGE'],
    [{ highWaterMark: '1' }, 'ERR_INVALID_ARG_TYPE'], [{ signal: {} }, 'ERR_INVALID_ARG_TYPE'],
  ]) {
    assert.throws(() => push(options), { code }, JSON.stringify(options));
    assert.throws(() => duplexPair(options), { code });
  }
}

async function pairs() {
  // Each end reads what the other wrote, in both directions at once.
  const [a, b] = duplexPair({ highWaterMark: 8 });
  const echo = (async () => {
    for await (const chunk of b.readable) await b.writer.write(Buffer.from(chunk).reverse());
    await b.writer.end();
  })();
  const replies = [];
  const reading = (async () => {
    for await (const chunk of a.readable) replies.push(String(chunk));
  })();
  for (const word of ['abc', 'xyz', 'hello']) await a.writer.write(word);
  await a.writer.end();
  await Promise.all([echo, reading]);
  assert.deepStrictEqual(replies, ['cba', 'zyx', 'olleh']);

  // One direction failing leaves the other working.
  const [c, d] = duplexPair();
  c.writer.abort(new Error('c gave up'));
  await assert.rejects(text(d.readable), { message: 'c gave up' });
  await d.writer.write('still');
  d.writer.end();
  assert.strictEqual(await text(c.readable), 'still');

  // A pair's readable feeds a chain like any source.
  const [e, f] = duplexPair();
  e.writer.write('chain');
  e.writer.end();
  assert.strictEqual(await text(pull(f.readable, { transform: (x) => [x, x] })), 'chainchain');
}

(async () => {
  await backPressure();
  await boundedMemory();
  await endings();
  await pairs();
  console.log('push ok');
})();
