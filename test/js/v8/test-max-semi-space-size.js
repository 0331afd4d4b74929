'use strict';
// --max-semi-space-size bounds the nursery ("new_space"): its size and the
// room it may still grow into add up to the limit, held to the 1 to 64 MiB
// the engine takes, in the main thread and in workers alike.
const assert = require('assert');
const { spawnSync } = require('child_process');

const probe = `
const { Worker } = require('worker_threads');
const limit = () => {
  const s = require('v8').getHeapSpaceStatistics().find((space) => space.space_name === 'new_space');
  return (s.space_size + s.space_available_size) / 1048576;
};
new Worker('require("worker_threads").parentPort.postMessage((' + limit + ')())', { eval: true })
  .on('message', (w) => console.log(limit(), w));
`;
const cases = [
  [['--max-semi-space-size=2'], '2 2'],
  [['--max-semi-space-size=1000'], '64 64'],
];
for (const [flags, out] of cases) {
  const r = spawnSync(process.execPath, [...flags, '-e', probe]);
  assert.strictEqual(r.status, 0, r.stderr.toString());
  assert.strictEqual(r.stdout.toString(), `${out}\n`, flags.join(' '));
}
// Without the option the engine's own limit stands, larger than the above.
const r = spawnSync(process.execPath, ['-e', probe]);
const [main, worker] = r.stdout.toString().trim().split(' ').map(Number);
assert.ok(main > 2 && main === worker, r.stdout.toString());
