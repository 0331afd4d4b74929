'use strict';

// The iterator helpers: results, ordering under concurrency, early stops,
// signals and argument errors.

const assert = require('assert');
const { Readable } = require('stream');
const { mustCall } = require('./stream_fixture');

const from = (values) => Readable.from(values);
const delay = (ms, v) => new Promise((resolve) => setTimeout(resolve, ms, v));

(async () => {
  // [label, run, expected]
  const cases = [
    ['map', () => from([1, 2, 3]).map((x) => x * 2).toArray(), [2, 4, 6]],
    ['async map', () => from([1, 2]).map(async (x) => x + 1).toArray(), [2, 3]],
    ['filter', () => from([1, 2, 3, 4]).filter((x) => x % 2 === 0).toArray(), [2, 4]],
    ['flatMap', () => from([1, 2]).flatMap((x) => [x, x]).toArray(), [1, 1, 2, 2]],
    ['drop', () => from([1, 2, 3]).drop(2).toArray(), [3]],
    ['take', () => from([1, 2, 3]).take(2).toArray(), [1, 2]],
    ['take 0', () => from([1, 2, 3]).take(0).toArray(), []],
    ['some', () => from([1, 2, 3]).some((x) => x > 2), true],
    ['some none', () => from([1, 2]).some((x) => x > 2), false],
    ['every', () => from([2, 4]).every((x) => x % 2 === 0), true],
    ['every fails', () => from([2, 3]).every((x) => x % 2 === 0), false],
    ['find', () => from([1, 2, 3]).find((x) => x > 1), 2],
    ['find none', () => from([1]).find((x) => x > 1), undefined],
    ['reduce', () => from([1, 2, 3]).reduce((a, b) => a + b), 6],
    ['reduce initial', () => from([]).reduce((a, b) => a + b, 10), 10],
  ];
  for (const [label, run, expected] of cases) {
    assert.deepStrictEqual(await run(), expected, label);
  }

  // forEach visits each value once, in order.
  const seen = [];
  await from([1, 2, 3]).forEach((x) => { seen.push(x); });
  assert.deepStrictEqual(seen, [1, 2, 3]);

  // concurrency runs calls side by side but keeps the order of results.
  let running = 0;
  let peak = 0;
  const out = await from([30, 10, 20, 5]).map(async (ms) => {
    running++;
    peak = Math.max(peak, running);
    await delay(ms);
    running--;
    return ms;
  }, { concurrency: 2 }).toArray();
  assert.deepStrictEqual(out, [30, 10, 20, 5]);
  assert.strictEqual(peak, 2);

  // some() stops reading (and destroys the source) once it has an answer.
  let pulled = 0;
  const src = new Readable({ objectMode: true, read() { this.push(pulled++); } });
  assert.strictEqual(await src.some((x) => x === 3), true);
  await delay(1);
  assert.strictEqual(src.destroyed, true);
  assert.ok(pulled < 40, `pulled ${pulled}`);

  // Errors: a throwing callback rejects; bad arguments throw.
  await assert.rejects(from([1]).map(() => { throw new Error('cb failed'); }).toArray(),
                       /cb failed/);
  await assert.rejects(from([]).reduce((a, b) => a + b),
                       { message: 'Reduce of an empty stream requires an initial value' });
  assert.throws(() => from([1]).map(1), { code: 'ERR_INVALID_ARG_TYPE' });
  assert.throws(() => from([1]).map((x) => x, { concurrency: 0 }), { code: 'ERR_OUT_OF_RANGE' });
  assert.throws(() => from([1]).drop(-1), { code: 'ERR_OUT_OF_RANGE' });

  // An aborted signal rejects with an AbortError.
  const ac = new AbortController();
  const slow = from([1, 2, 3]).map(async (x) => { await delay(5); return x; }, { signal: ac.signal });
  setTimeout(() => ac.abort(), 1);
  await assert.rejects(slow.toArray(), { name: 'AbortError' });
})().then(mustCall());
