'use strict';

// Channels: identity by name, subscribe/unsubscribe, a throwing subscriber,
// bound stores entered by runStores, and the three tracing shapes.

const assert = require('assert');
const dc = require('diagnostics_channel');
const { AsyncLocalStorage } = require('async_hooks');

const ch = dc.channel('test:basic');
assert.strictEqual(dc.channel('test:basic'), ch);
assert.ok(ch instanceof dc.Channel);
assert.strictEqual(ch.hasSubscribers, false);
assert.strictEqual(dc.hasSubscribers('test:basic'), false);
const sym = Symbol('s');
assert.strictEqual(dc.channel(sym).name, sym);
assert.throws(() => dc.channel(1), { code: 'ERR_INVALID_ARG_TYPE' });
assert.throws(() => ch.subscribe(1), { code: 'ERR_INVALID_ARG_TYPE' });

const got = [];
const sub = (msg, name) => got.push([msg, name]);
dc.subscribe('test:basic', sub);
assert.strictEqual(ch.hasSubscribers, true);
ch.publish('m1');
assert.deepStrictEqual(got, [['m1', 'test:basic']]);
assert.strictEqual(dc.unsubscribe('test:basic', sub), true);
assert.strictEqual(dc.unsubscribe('test:basic', sub), false);
assert.strictEqual(dc.unsubscribe('test:never', sub), false);
ch.publish('m2');
assert.strictEqual(got.length, 1);

// A subscriber that throws: the next one still runs, the error surfaces
// as uncaught afterwards.
const after = [];
ch.subscribe(() => { throw new Error('sub fail'); });
ch.subscribe((m) => after.push(m));
let uncaught;
process.once('uncaughtException', (err) => { uncaught = err; });
ch.publish('m3');
assert.deepStrictEqual(after, ['m3']);

// Unsubscribing during publish does not skip the next subscriber.
const c2 = dc.channel('test:unsub');
const order = [];
const first = () => { order.push(1); c2.unsubscribe(first); };
c2.subscribe(first);
c2.subscribe(() => order.push(2));
c2.publish();
c2.publish();
assert.deepStrictEqual(order, [1, 2, 2]);

// bindStore/runStores, with and without a transform.
const store = new AsyncLocalStorage();
const c3 = dc.channel('test:stores');
c3.bindStore(store, (data) => ({ wrapped: data }));
assert.strictEqual(c3.hasSubscribers, true);
const seenInRun = c3.runStores(5, function(a) { return [this, a, store.getStore()]; }, 'self', 'arg');
assert.deepStrictEqual(seenInRun, ['self', 'arg', { wrapped: 5 }]);
assert.strictEqual(store.getStore(), undefined);
assert.strictEqual(c3.unbindStore(store), true);
assert.strictEqual(c3.unbindStore(store), false);

// Tracing channels: [shape, run, expected events, expected result/error].
const tc = dc.tracingChannel('test:trace');
assert.strictEqual(tc.start, dc.channel('tracing:test:trace:start'));
const log = [];
const handlers = {};
for (const ev of ['start', 'end', 'asyncStart', 'asyncEnd', 'error']) {
  handlers[ev] = (ctx) => log.push(ev + (ctx.error ? '!' : ''));
}
tc.subscribe(handlers);
assert.strictEqual(tc.hasSubscribers, true);

const cases = [
  ['sync ok', () => tc.traceSync(() => 1, {}), ['start', 'end']],
  ['sync throw', () => assert.throws(() => tc.traceSync(() => { throw new Error('x'); }, {})),
   ['start', 'error!', 'end!']],
  ['promise ok', () => tc.tracePromise(async () => 2, {}), ['start', 'end', 'asyncStart', 'asyncEnd']],
  ['promise reject', () => assert.rejects(tc.tracePromise(async () => { throw new Error('y'); }, {})),
   ['start', 'end', 'error!', 'asyncStart!', 'asyncEnd!']],
  ['callback ok', () => new Promise((resolve) => tc.traceCallback((cb) => setImmediate(cb, null, 3), -1, {},
                                                                   undefined, resolve)),
   ['start', 'end', 'asyncStart', 'asyncEnd']],
  ['callback error', () => new Promise((resolve) => tc.traceCallback((cb) => setImmediate(cb, new Error('z')), 0, {},
                                                                      undefined, () => resolve())),
   ['start', 'end', 'error!', 'asyncStart!', 'asyncEnd!']],
];

(async () => {
  for (const [what, run, want] of cases) {
    log.length = 0;
    await run();
    assert.deepStrictEqual(log, want, what);
  }
  assert.strictEqual(tc.unsubscribe(handlers), true);
  assert.strictEqual(tc.hasSubscribers, false);
  // Without subscribers the function just runs.
  log.length = 0;
  assert.strictEqual(tc.traceSync((a) => a * 2, {}, undefined, 21), 42);
  assert.deepStrictEqual(log, []);
  assert.throws(() => dc.tracingChannel(5), { code: 'ERR_INVALID_ARG_TYPE' });
  assert.strictEqual(uncaught?.message, 'sub fail');
  console.log('ok');
})();
