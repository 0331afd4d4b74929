'use strict';

// trace_events: tracing objects check their categories and report them;
// without a trace agent nothing is enabled, and enabling fails with a
// coded error instead of pretending to record.

const assert = require('assert');
const util = require('util');
const { createTracing, getEnabledCategories } = require('trace_events');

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

assert.throws(() => tracing.enable(), { code: 'ERR_NOT_SUPPORTED_YET' });
assert.strictEqual(tracing.enabled, false);
tracing.disable();
assert.strictEqual(getEnabledCategories(), undefined);
