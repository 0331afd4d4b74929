'use strict';

// Heap snapshots: the options and the path are checked first; this engine
// has no heap profiler, so a valid request fails with a coded error and
// leaves no file behind rather than reporting a snapshot that was never
// written.

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const v8 = require('v8');

// [arguments of writeHeapSnapshot, expected code]
const writes = [
  [[undefined, 'all'], 'ERR_INVALID_ARG_TYPE'],
  [[undefined, null], 'ERR_INVALID_ARG_TYPE'],
  [[undefined, { exposeInternals: 1 }], 'ERR_INVALID_ARG_TYPE'],
  [[undefined, { exposeNumericValues: 'yes' }], 'ERR_INVALID_ARG_TYPE'],
  [[42], 'ERR_INVALID_ARG_TYPE'],
  [['a\0b'], 'ERR_INVALID_ARG_VALUE'],
  [[], 'ERR_NOT_SUPPORTED_YET'],
  [[undefined, { exposeInternals: true, exposeNumericValues: false }],
   'ERR_NOT_SUPPORTED_YET'],
];
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-heap-'));
process.chdir(dir);
for (const [args, code] of writes) {
  assert.throws(() => v8.writeHeapSnapshot(...args), { code },
                `writeHeapSnapshot(${args.map(String).join(', ')})`);
}
assert.throws(() => v8.writeHeapSnapshot(path.join(dir, 'x.heapsnapshot')),
              { code: 'ERR_NOT_SUPPORTED_YET', message: /Heap snapshots/ });
assert.deepStrictEqual(fs.readdirSync(dir), []);

// [options of getHeapSnapshot, expected code]
const streams = [
  ['all', 'ERR_INVALID_ARG_TYPE'],
  [{ exposeInternals: 0 }, 'ERR_INVALID_ARG_TYPE'],
  [undefined, 'ERR_NOT_SUPPORTED_YET'],
  [{ exposeNumericValues: true }, 'ERR_NOT_SUPPORTED_YET'],
];
for (const [options, code] of streams)
  assert.throws(() => v8.getHeapSnapshot(options), { code });
process.chdir(os.tmpdir());
fs.rmdirSync(dir);
