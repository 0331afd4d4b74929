'use strict';

// Web Locks within one thread: exclusive and shared ordering, ifAvailable,
// steal, signal, failing callbacks releasing their lock, query, and the
// option checks.

const assert = require('assert');

const { locks } = navigator;
const tick = () => new Promise((resolve) => setImmediate(resolve));

async function main() {
  // Exclusive requests run one after the other, in request order.
  {
    const order = [];
    let release;
    const first = locks.request('a', (lock) => {
      order.push(`1:${lock.name}:${lock.mode}`);
      return new Promise((resolve) => { release = resolve; });
    });
    const second = locks.request('a', () => { order.push('2'); return 'two'; });
    await tick();
    assert.deepStrictEqual(order, ['1:a:exclusive']);
    const q = await locks.query();
    assert.deepStrictEqual(q.held.map((l) => [l.name, l.mode]), [['a', 'exclusive']]);
    assert.deepStrictEqual(q.pending.map((l) => l.name), ['a']);
    assert.strictEqual(q.held[0].clientId, q.pending[0].clientId);
    release('one');
    assert.strictEqual(await first, 'one');
    assert.strictEqual(await second, 'two');
    assert.deepStrictEqual(order, ['1:a:exclusive', '2']);
    assert.deepStrictEqual(await locks.query(), { held: [], pending: [] });
  }

  // Two shared locks at once; an exclusive one waits for both; a shared
  // request queued behind the exclusive one waits too.
  {
    const releases = [];
    const log = [];
    const hold = (tag, mode) => locks.request('s', { mode }, () => {
      log.push(tag);
      return new Promise((resolve) => releases.push(resolve));
    });
    const s1 = hold('s1', 'shared');
    const s2 = hold('s2', 'shared');
    const x = hold('x', 'exclusive');
    const s3 = hold('s3', 'shared');
    await tick();
    assert.deepStrictEqual(log, ['s1', 's2']);
    releases[0]();
    await tick();
    assert.deepStrictEqual(log, ['s1', 's2']);
    releases[1]();
    await tick();
    assert.deepStrictEqual(log, ['s1', 's2', 'x']);
    releases[2]();
    await tick();
    assert.deepStrictEqual(log, ['s1', 's2', 'x', 's3']);
    releases[3]();
    await Promise.all([s1, s2, x, s3]);
  }

  // ifAvailable: null while held, the lock when free; the request's
  // promise settles with the callback's own result.
  {
    let release;
    const held = locks.request('i', () => new Promise((r) => { release = r; }));
    await tick();
    assert.strictEqual(await locks.request('i', { ifAvailable: true }, (lock) => lock), null);
    assert.strictEqual(
      await locks.request('i', { ifAvailable: true }, async () => 'async-null'), 'async-null');
    release();
    await held;
    assert.strictEqual(await locks.request('i', { ifAvailable: true }, (lock) => lock.name), 'i');
  }

  // A callback that throws rejects its request and frees the name; one
  // returning a rejected promise does the same.
  {
    await assert.rejects(locks.request('t', () => { throw new Error('sync'); }), /sync/);
    await assert.rejects(locks.request('t', async () => { throw new Error('async'); }), /async/);
    assert.strictEqual(await locks.request('t', { ifAvailable: true }, (l) => !!l), true);
  }

  // steal: the holder's request rejects with AbortError, the stealer runs
  // at once even though the lock is held.
  {
    let holderRunning = false;
    const holder = locks.request('st', () => {
      holderRunning = true;
      return new Promise(() => {});
    });
    await tick();
    assert.ok(holderRunning);
    const stolen = await locks.request('st', { steal: true }, async () => {
      const q = await locks.query();
      return q.held.length;
    });
    assert.strictEqual(stolen, 1);
    await assert.rejects(holder, { name: 'AbortError' });
  }

  // signal: a request aborted while it waits rejects with the reason and
  // never runs its callback.
  {
    let release;
    const held = locks.request('sig', () => new Promise((r) => { release = r; }));
    await tick();
    const controller = new AbortController();
    let ran = false;
    const waiting = locks.request('sig', { signal: controller.signal }, () => { ran = true; });
    controller.abort(new Error('gave up'));
    await assert.rejects(waiting, /gave up/);
    release();
    await held;
    await tick();
    assert.strictEqual(ran, false);
    await assert.rejects(
      locks.request('sig', { signal: AbortSignal.abort(new Error('early')) }, () => {}), /early/);
  }

  // Option checks.
  const invalid = [
    [['-x', () => {}], { name: 'NotSupportedError' }],
    [['x', { steal: true, ifAvailable: true }, () => {}], { name: 'NotSupportedError' }],
    [['x', { steal: true, mode: 'shared' }, () => {}], { name: 'NotSupportedError' }],
    [['x', { mode: 'other' }, () => {}], { code: 'ERR_INVALID_ARG_VALUE' }],
    [['x', {}], { code: 'ERR_INVALID_ARG_TYPE' }],
  ];
  for (const [args, expected] of invalid)
    await assert.rejects(locks.request(...args), expected);
}

main().then(() => console.log('ok'));
