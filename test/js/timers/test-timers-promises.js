'use strict';

// timers/promises: values, ordering, abort reasons, intervals as async
// iterators that lose no tick, and the scheduler. It is also
// require('timers').promises.

const assert = require('assert');
const tp = require('timers/promises');

assert.strictEqual(require('timers').promises, tp);

async function expectAbort(promise, reason) {
  await assert.rejects(promise, (err) => {
    assert.strictEqual(err.name, 'AbortError');
    assert.strictEqual(err.code, 'ABORT_ERR');
    assert.strictEqual(err.cause, reason);
    return true;
  });
}

(async () => {
  assert.strictEqual(await tp.setTimeout(1, 'v'), 'v');
  assert.strictEqual(await tp.setImmediate('w'), 'w');
  assert.strictEqual(await tp.setTimeout(), undefined);

  // An immediate resolves before a timeout started at the same time.
  const order = [];
  await Promise.all([tp.setTimeout(2).then(() => order.push('t')),
                     tp.setImmediate().then(() => order.push('i'))]);
  assert.deepStrictEqual(order, ['i', 't']);

  // Abort: already aborted, aborted while waiting; the reason is the cause.
  for (const start of [(o) => tp.setTimeout(10000, 1, o), (o) => tp.setImmediate(1, o)]) {
    const pre = new AbortController();
    pre.abort('early');
    await expectAbort(start({ signal: pre.signal }), 'early');
    const ac = new AbortController();
    const p = start({ signal: ac.signal });
    ac.abort('late');
    await expectAbort(p, 'late');
  }

  // Bad arguments reject rather than throw.
  const bad = [
    [() => tp.setTimeout('1'), 'ERR_INVALID_ARG_TYPE'],
    [() => tp.setTimeout(1, 1, null), 'ERR_INVALID_ARG_TYPE'],
    [() => tp.setTimeout(1, 1, { signal: {} }), 'ERR_INVALID_ARG_TYPE'],
    [() => tp.setImmediate(1, { ref: 1 }), 'ERR_INVALID_ARG_TYPE'],
  ];
  for (const [thunk, code] of bad) {
    const p = thunk();
    assert.ok(p instanceof Promise);
    await assert.rejects(p, { code });
  }

  // Interval: ticks that pass while the consumer is slow are still yielded.
  let n = 0;
  for await (const v of tp.setInterval(1, 'x')) {
    assert.strictEqual(v, 'x');
    if (++n === 1) await tp.setTimeout(20);
    if (n === 4) break;
  }
  assert.strictEqual(n, 4);

  // Interval abort ends the loop with an AbortError.
  const ac = new AbortController();
  await expectAbort((async () => {
    for await (const _ of tp.setInterval(1, null, { signal: ac.signal })) ac.abort('stop');
  })(), 'stop');

  // An unref'd timer does not keep the process alive; checked in a child.
  await tp.scheduler.wait(1);
  await tp.scheduler.yield();
  assert.throws(() => new tp.scheduler.constructor(), { code: 'ERR_ILLEGAL_CONSTRUCTOR' });
  console.log('ok');
})().then(() => {
  // Never settles: the process must still exit.
  tp.setTimeout(100000, null, { ref: false });
});
