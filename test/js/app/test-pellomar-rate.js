'use strict';

// Request pacing: buffered rates and intervals, the total rate, and the
// pool's choice of credential, with a clock the test drives.

const assert = require('assert');
const path = require('path');

const rate = require(path.join(__dirname, '..', '..', '..', 'app', 'lib', 'rate'));

for (const [configured, buffered, interval] of [
  [0.5, 1, 60000], [1, 1, 60000], [2, 1, 60000], [10, 9, 6667],
  [50, 47, 1277], [100, 95, 632], [1000, 950, 64],
]) {
  assert.strictEqual(rate.applyRateLimitBuffer(configured), buffered, `buffer ${configured}`);
  assert.strictEqual(rate.intervalForRate(configured), interval, `interval ${configured}`);
}

for (const [config, total, loop] of [
  [{ apiKeys: ['a', 'b'] }, 94, 639],
  [{ apiKeys: [{ key: 'a', rateLimitPerMinute: 10 }, 'b'], rateLimitPerMinute: 100 }, 104, 577],
  [{ serviceAccounts: ['x', 7] }, 47, 1277],
  [{ apiKeys: [] }, 47, 1277],
  [{ apiKeys: ['a'], rateLimitPerMinute: 0 }, 47, 1277],
  [{ apiKeys: ['a'], rateLimitPerMinute: 'x' }, 47, 1277],
]) {
  assert.strictEqual(rate.getTotalRateLimitPerMinute(config), total, JSON.stringify(config));
  assert.strictEqual(rate.loopIntervalMs(total), loop);
}

async function pooled() {
  let clock = 1000;
  const waits = [];
  const sleep = async (ms) => { waits.push(ms); clock += ms; };
  const used = [];
  const member = (name, interval) => ({ interval, request: async () => used.push(`${name}@${clock}`) });

  // Three free keys are used in order, then the earliest to free up.
  const pool = rate.createPool([member('a', 100), member('b', 100), member('c', 100)],
                               () => clock, sleep);
  for (let i = 0; i < 4; i++) await pool();
  assert.deepStrictEqual(used, ['a@1000', 'b@1000', 'c@1000', 'a@1100']);
  assert.deepStrictEqual(waits, [100]);

  // Two requests arriving while every member is busy get different slots:
  // the first reserves before it waits.
  used.length = 0;
  waits.length = 0;
  clock = 5000;
  const single = rate.createPool([member('k', 60000)], () => clock, async (ms) => {
    waits.push(ms);
    await new Promise((resolve) => setImmediate(resolve));
  });
  await single();
  clock = 5001;
  await Promise.all([single(), single()]);
  assert.deepStrictEqual(waits, [59999, 119999]);

  // A busy first member is passed over for a free second one.
  used.length = 0;
  clock = 0;
  const pair = rate.createPool([member('a', 1000), member('b', 10)], () => clock, sleep);
  await pair();
  await pair();
  clock = 20;
  await pair();
  await pair();
  assert.deepStrictEqual(used, ['a@0', 'b@0', 'b@20', 'b@30']);

  // A wake-up 30 ms late pushes the member's next use back with it, so the
  // prompt request after it still keeps the full interval.
  used.length = 0;
  clock = 1000;
  let late = 30;
  const lagging = rate.createPool([member('a', 100)], () => clock, async (ms) => {
    clock += ms + late;
    late = 0;
  });
  for (let i = 0; i < 3; i++) await lagging();
  assert.deepStrictEqual(used, ['a@1000', 'a@1130', 'a@1230']);

  // The real sleep checks the clock and sleeps again when a timer fired
  // early against it.
  const readings = [0, 40, 100];
  let reads = 0;
  await rate.defaultSleep(100, () => readings[Math.min(reads++, readings.length - 1)]);
  assert.strictEqual(reads, 3);
  const start = Date.now();
  await rate.defaultSleep(30);
  assert.ok(Date.now() - start >= 30);
}
pooled().then(() => console.log('ok'));
