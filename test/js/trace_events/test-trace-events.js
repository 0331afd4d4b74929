'use strict';

// trace_events: tracing objects check their categories, enable and disable
// them on the process's trace agent, and categories shared by two objects
// stay enabled until both let go. The flag buffer is live.

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const util = require('util');
const { createTracing, getEnabledCategories } = require('trace_events');

// Trace files go into a scratch directory.
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-trace-'));
process.chdir(dir);

// [options, expected code]
const bad = [
  [undefined, 'ERR_INVALID_ARG_TYPE'],
  ['vorn', 'ERR_INVALID_ARG_TYPE'],
  [{}, 'ERR_INVALID_ARG_TYPE'],
  [{ categories: 'vorn' }, 'ERR_INVALID_ARG_TYPE'],
  [{ categories: ['vorn', 1] }, 'ERR_INVALID_ARG_TYPE'],
  [{ categories: [] }, 'ERR_INVALID_ARG_VALUE'],
];
for (const [options, code] of bad)
  assert.throws(() => createTracing(options), { code });

const categories = ['vorn.perf', 'v8'];
const tracing = createTracing({ categories });
categories.push('later');
assert.strictEqual(tracing.categories, 'vorn.perf,v8');
assert.strictEqual(tracing.enabled, false);
assert.strictEqual(util.inspect(tracing),
                   "Tracing { enabled: false, categories: 'vorn.perf,v8' }");
assert.strictEqual(getEnabledCategories(), undefined);

// Two objects share "vorn.shared": it stays until both are disabled.
const a = createTracing({ categories: ['vorn.shared', 'vorn.a', 'vorn.a'] });
const b = createTracing({ categories: ['vorn.shared', 'vorn.b'] });
a.enable();
a.enable();  // once is enough
b.enable();
assert.strictEqual(a.enabled, true);
assert.strictEqual(getEnabledCategories(), 'vorn.a,vorn.b,vorn.shared');
a.disable();
assert.strictEqual(getEnabledCategories(), 'vorn.b,vorn.shared');
b.disable();
assert.strictEqual(getEnabledCategories(), undefined);
tracing.enable();
assert.strictEqual(getEnabledCategories(), 'v8,vorn.perf');
tracing.disable();
assert.strictEqual(tracing.enabled, false);
assert.strictEqual(getEnabledCategories(), undefined);
fs.rmSync(dir, { recursive: true });
