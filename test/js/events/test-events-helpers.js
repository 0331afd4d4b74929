'use strict';

// events helpers on both emitters and event targets: once/on with
// signals, getEventListeners, setMaxListeners, addAbortListener.

const assert = require('assert');
const events = require('events');
const { EventEmitter, once, on, getEventListeners, addAbortListener } = events;

(async () => {
  // once: emitter and target, value shapes.
  const ee = new EventEmitter();
  setImmediate(() => ee.emit('x', 1, 2));
  assert.deepStrictEqual(await once(ee, 'x'), [1, 2]);
  const et = new EventTarget();
  setImmediate(() => et.dispatchEvent(new Event('y')));
  const [ev] = await once(et, 'y');
  assert.strictEqual(ev.type, 'y');
  assert.deepStrictEqual(getEventListeners(et, 'y'), []);

  // once with a signal, on either kind: abort rejects and removes the listener.
  for (const target of [new EventEmitter(), new EventTarget()]) {
    const ac = new AbortController();
    const p = once(target, 'never', { signal: ac.signal });
    assert.strictEqual(getEventListeners(target, 'never').length, 1);
    ac.abort('why');
    await assert.rejects(p, (err) => err.name === 'AbortError' && err.cause === 'why');
    assert.strictEqual(getEventListeners(target, 'never').length, 0);
  }

  // on over an event target, ended by a signal.
  const ac = new AbortController();
  const t2 = new EventTarget();
  setImmediate(() => { t2.dispatchEvent(new Event('e')); t2.dispatchEvent(new Event('e')); });
  let count = 0;
  await assert.rejects((async () => {
    for await (const [e] of on(t2, 'e', { signal: ac.signal })) {
      assert.strictEqual(e.type, 'e');
      if (++count === 2) ac.abort();
    }
  })(), { name: 'AbortError' });
  assert.strictEqual(count, 2);
  assert.strictEqual(getEventListeners(t2, 'e').length, 0);

  // getEventListeners lists target listeners in order; bad input is refused.
  const t3 = new EventTarget();
  const f1 = () => {}; const f2 = () => {};
  t3.addEventListener('a', f1);
  t3.addEventListener('a', f2);
  assert.deepStrictEqual(getEventListeners(t3, 'a'), [f1, f2]);
  assert.throws(() => getEventListeners({}, 'a'), { code: 'ERR_INVALID_ARG_TYPE' });
  events.setMaxListeners(3, t3);
  assert.strictEqual(events.getMaxListeners(t3), 3);

  // addAbortListener: fires once, also for an already aborted signal;
  // disposing the handle removes the listener.
  const fired = [];
  const a1 = new AbortController();
  addAbortListener(a1.signal, () => fired.push('live'));
  a1.abort();
  a1.signal.dispatchEvent(new Event('abort'));
  const pre = AbortSignal.abort();
  addAbortListener(pre, () => fired.push('pre'));
  const a2 = new AbortController();
  const handle = addAbortListener(a2.signal, () => fired.push('disposed'));
  handle[Symbol.dispose]();
  a2.abort();
  await null;
  assert.deepStrictEqual(fired, ['live', 'pre']);
  const badArgs = [[undefined, () => {}], [{}, () => {}], [a2.signal, 'x']];
  for (const args of badArgs) {
    assert.throws(() => addAbortListener(...args), { code: 'ERR_INVALID_ARG_TYPE' });
  }

  // AbortSignal.any follows the first aborted input, with its reason.
  const x = new AbortController();
  const y = new AbortController();
  const any = AbortSignal.any([x.signal, y.signal]);
  y.abort('second');
  assert.strictEqual(any.reason, 'second');
  // Its timer is unref'd: something else keeps the loop alive meanwhile.
  const timed = AbortSignal.timeout(1);
  const keepAlive = setTimeout(() => {}, 100000);
  await once(timed, 'abort');
  clearTimeout(keepAlive);
  assert.strictEqual(timed.reason.name, 'TimeoutError');
  console.log('ok');
})();
