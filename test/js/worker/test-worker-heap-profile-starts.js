'use strict';
// Many heap-profile starts queued on one worker at once: the worker runs
// them from interrupts, so a later one can run while the first is still
// making its sampling global. Exactly one profile starts, the rest are
// refused, the one that started stops with a profile, and a second round
// works the same way. Each round runs in a fresh worker so the start-up
// window is hit again.
const assert = require('assert');
const { Worker } = require('worker_threads');

async function round() {
  const worker = new Worker(
    'const keep = []; setInterval(() => keep.push({}), 1);', { eval: true });
  await new Promise((resolve) => worker.once('online', resolve));
  const results = await Promise.allSettled(
    Array.from({ length: 40 }, () => worker.startHeapProfile()));
  const started = results.filter((r) => r.status === 'fulfilled');
  const refused = results.filter((r) => r.status === 'rejected');
  assert.strictEqual(started.length, 1);
  for (const r of refused) assert.strictEqual(r.reason.code, 'ERR_HEAP_PROFILE_HAVE_BEEN_STARTED');
  const profile = await started[0].value.stop();
  assert.ok(JSON.parse(typeof profile === 'string' ? profile : JSON.stringify(profile)));
  await worker.terminate();
}

(async () => {
  for (let i = 0; i < 8; i++) await round();
})().then(() => console.log('ok'));
