// args: --expose-gc
'use strict';

// The clock, usage figures, working directory, file-mode mask and signals.

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');

// hrtime: [seconds, nanoseconds], differences, and the 64-bit form.
const [sec, nsec] = process.hrtime();
assert.ok(Number.isInteger(sec) && sec >= 0);
assert.ok(Number.isInteger(nsec) && nsec >= 0 && nsec < 1e9);
const diff = process.hrtime([sec, nsec]);
assert.ok(diff[0] >= 0 && diff[1] >= 0 && diff[1] < 1e9);
const a = process.hrtime.bigint();
const b = process.hrtime.bigint();
assert.strictEqual(typeof a, 'bigint');
assert.ok(b >= a);
assert.throws(() => process.hrtime([1]), { code: 'ERR_OUT_OF_RANGE' });

// [name, check of the result]
const figures = [
  ['memoryUsage', (m) => m.rss > 0 && m.heapTotal >= m.heapUsed &&
    m.heapUsed > 0 && m.external >= 0 && m.arrayBuffers >= 0],
  ['cpuUsage', (c) => c.user >= 0 && c.system >= 0 && c.user + c.system > 0],
  ['resourceUsage', (r) => Object.keys(r).length === 16 && r.maxRSS > 0 &&
    Object.values(r).every((v) => typeof v === 'number' && v >= 0)],
  ['uptime', (u) => typeof u === 'number' && u > 0 && u < 3600],
  ['constrainedMemory', (m) => typeof m === 'number' && m >= 0],
  ['availableMemory', (m) => typeof m === 'number' && m > 0],
];
for (const [name, ok] of figures) {
  const value = process[name]();
  assert.ok(ok(value), `process.${name}() gave ${JSON.stringify(value)}`);
}
assert.ok(process.memoryUsage.rss() > 0);

// The heap counts what its objects own outside the engine's cells: the
// elements of a large array (64 MiB of numbers here), once a collection
// has moved the array out of the nursery.
globalThis.gc();
const heapBefore = process.memoryUsage().heapUsed;
const numbers = [];
for (let i = 0; i < 8 << 20; i++) numbers.push(i + 0.5);
globalThis.gc();
const heapAfter = process.memoryUsage();
assert.ok(heapAfter.heapUsed - heapBefore >= 48 << 20, `${heapAfter.heapUsed - heapBefore}`);
assert.ok(heapAfter.heapTotal >= heapAfter.heapUsed);
assert.strictEqual(numbers.length, 8 << 20);
const before = process.cpuUsage();
const since = process.cpuUsage(before);
assert.ok(since.user >= 0 && since.system >= 0);

// cwd and chdir, with the failure naming both directories.
const start = process.cwd();
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-process-'));
process.chdir(dir);
assert.strictEqual(process.cwd(), fs.realpathSync(dir));
assert.throws(() => process.chdir(path.join(dir, 'missing')), {
  code: 'ENOENT', syscall: 'chdir', dest: path.join(dir, 'missing'),
});
process.chdir(start);
fs.rmdirSync(dir);
assert.throws(() => process.chdir(1), { code: 'ERR_INVALID_ARG_TYPE' });

// umask: reading leaves the mask alone; setting returns the old one.
const mask = process.umask();
assert.strictEqual(process.umask(), mask);
assert.strictEqual(process.umask(0o22), mask);
assert.strictEqual(process.umask('027'), 0o22);
assert.strictEqual(process.umask(mask), 0o27);

// Signal 0 tests that a process exists.
assert.strictEqual(process.kill(process.pid, 0), true);
assert.throws(() => process.kill(2 ** 30, 0), { code: 'ESRCH' });
assert.throws(() => process.kill(process.pid, 'SIGNOPE'),
              { code: 'ERR_UNKNOWN_SIGNAL' });

// Identities are unsigned numbers; the effective group is always listed.
for (const name of ['getuid', 'geteuid', 'getgid', 'getegid']) {
  assert.ok(Number.isInteger(process[name]()) && process[name]() >= 0, name);
}
assert.ok(process.getgroups().includes(process.getegid()));

assert.strictEqual(typeof process.pid, 'number');
assert.strictEqual(typeof process.ppid, 'number');
assert.strictEqual(typeof process.title, 'string');
assert.ok(path.isAbsolute(process.execPath));
assert.ok(Array.isArray(process.argv) && Array.isArray(process.execArgv));
