// args: --experimental-stream-iter
'use strict';

// broadcast() and share(): several readers of one stream. Each gets every
// chunk from when it subscribed, the slowest reader bounds memory, readers
// leaving do not block the others, and errors reach them all.

const assert = require('assert');
const { broadcast, share, text, push } = require('stream/iter');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Reads a reader to the end, pausing `delay` ms after each chunk.
async function collect(readable, delay = 0) {
  let out = '';
  for await (const chunk of readable) {
    out += Buffer.from(chunk).toString();
    if (delay) await sleep(delay);
  }
  return out;
}

const words = Array.from({ length: 40 }, (_, i) => `w${i};`);
const all = words.join('');

async function broadcasts() {
  // Readers at different speeds all get everything; the writer keeps at
  // most about the limit ahead of the slowest.
  const limit = 16;
  const b = broadcast({ highWaterMark: limit });
  const readers = [collect(b.subscribe()), collect(b.subscribe(), 1), collect(b.subscribe(), 3)];
  assert.strictEqual(b.subscriberCount, 3);
  let worstDesired = Infinity;
  for (const word of words) {
    await b.writer.write(word);
    worstDesired = Math.min(worstDesired, b.writer.desiredSize);
  }
  await b.writer.end();
  assert.deepStrictEqual(await Promise.all(readers), [all, all, all]);
  assert.ok(worstDesired >= -5, `writer ran ${limit - worstDesired} bytes ahead`);
  assert.strictEqual(b.subscriberCount, 0);

  // Nobody subscribed: writes are dropped at once. A late subscriber sees
  // only what comes after it; one that leaves stops holding the writer.
  const late = broadcast({ highWaterMark: 2 });
  await late.writer.write('lost');
  const quitter = late.subscribe()[Symbol.asyncIterator]();
  const stayer = late.subscribe();
  await late.writer.write('ab');
  const held = late.writer.write('cd');  // 4 bytes unread by both
  const staying = collect(stayer);
  await sleep(5);
  let released = false;
  held.then(() => { released = true; });
  await sleep(5);
  assert.strictEqual(released, false, 'the quitter still holds the writer back');
  await quitter.return();
  await held;
  late.writer.end();
  assert.strictEqual(await staying, 'abcd');

  // abort() fails every reader; subscribing after the end gives nothing.
  const failing = broadcast();
  const r1 = collect(failing.subscribe());
  const r2 = collect(failing.subscribe());
  await failing.writer.write('x');
  failing.writer.abort(new Error('broken'));
  await assert.rejects(r1, { message: 'broken' });
  await assert.rejects(r2, { message: 'broken' });
  const ended = broadcast();
  ended.writer.end();
  assert.strictEqual(await collect(ended.subscribe()), '');
}

// A counted source: how far it was read, and whether it was closed.
function countedSource(count) {
  const info = { given: 0, closed: false };
  info.source = (async function* () {
    try {
      for (; info.given < count; info.given++) yield `c${info.given};`;
    } finally {
      info.closed = true;
    }
  })();
  return info;
}

async function shares() {
  // Every reader reads the whole source once; the source runs ahead of the
  // slowest reader by the limit at most.
  const info = countedSource(50);
  const shared = share(info.source, { highWaterMark: 12 });
  const fast = shared.subscribe();
  const slow = shared.subscribe();
  let maxLead = 0;
  let slowRead = 0;
  const slowDone = (async () => {
    let out = '';
    for await (const chunk of slow) {
      out += Buffer.from(chunk);
      slowRead++;
      await sleep(1);
    }
    return out;
  })();
  const fastDone = (async () => {
    let out = '';
    for await (const chunk of fast) {
      out += Buffer.from(chunk);
      maxLead = Math.max(maxLead, info.given - slowRead);
    }
    return out;
  })();
  const [a, b] = await Promise.all([fastDone, slowDone]);
  const expected = Array.from({ length: 50 }, (_, i) => `c${i};`).join('');
  assert.strictEqual(a, expected);
  assert.strictEqual(b, expected);
  // Chunks are 3 or 4 bytes: a limit of 12 bytes is at most 5 chunks.
  assert.ok(maxLead <= 6, `source ran ${maxLead} chunks ahead of the slowest`);

  // Nothing is read before a reader asks.
  const lazy = countedSource(5);
  const lazyShare = share(lazy.source);
  lazyShare.subscribe();
  await sleep(5);
  assert.strictEqual(lazy.given, 0);

  // When every reader has left, the source is cancelled and the share can
  // no longer be subscribed to.
  const leaving = countedSource(1000);
  const s = share(leaving.source, { highWaterMark: 4 });
  const [x, y] = [s.subscribe(), s.subscribe()];
  for await (const chunk of x) break;
  for await (const chunk of y) break;
  await sleep(1);
  assert.strictEqual(leaving.closed, true);
  assert.ok(leaving.given < 10);
  assert.throws(() => s.subscribe(), { code: 'ERR_INVALID_STATE' });

  // Readers taking turns need an unbounded share: with a limit the first
  // would wait for the second forever.
  const turns = share(countedSource(100).source, { highWaterMark: Infinity });
  const [first, second] = [turns.subscribe(), turns.subscribe()];
  const firstText = await collect(first);
  assert.strictEqual(firstText, Array.from({ length: 100 }, (_, i) => `c${i};`).join(''));
  assert.strictEqual(await collect(second), firstText);

  // A failing source fails every reader.
  const failing = share((async function* () {
    yield 'a';
    throw new Error('source broke');
  })());
  const readers = [collect(failing.subscribe()), collect(failing.subscribe())];
  for (const reader of readers) await assert.rejects(reader, { message: 'source broke' });

  // The signal fails the readers and tells a push source's writer.
  const controller = new AbortController();
  const { writer, readable } = push();
  const signalled = share(readable, { signal: controller.signal });
  const reading = collect(signalled.subscribe());
  await writer.write('a');
  controller.abort();
  await assert.rejects(reading, { name: 'AbortError' });
  await assert.rejects(writer.write('b'), { code: 'ERR_STREAM_DESTROYED' });
}

(async () => {
  await broadcasts();
  await shares();
  assert.strictEqual(await text(share('plain').subscribe()), 'plain');
  console.log('broadcast ok');
})();
