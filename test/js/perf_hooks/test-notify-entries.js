'use strict';
// args: --expose-internals --no-warnings

// Entries handed over by scripts through the binding's notify reach the
// observers of their type in the same shape as natively made ones: name,
// type, start, duration, details.
const assert = require('assert');
const { PerformanceObserver } = require('perf_hooks');
const { internalBinding } = require('internal/test/binding');
const { notify } = internalBinding('performance');

const seen = [];
const observer = new PerformanceObserver((list) => {
  for (const entry of list.getEntries()) seen.push(entry.toJSON());
  if (!seen.some((entry) => entry.name === 'last')) return;
  observer.disconnect();
  assert.deepStrictEqual(seen, [
    { name: 'probe', entryType: 'http2', startTime: 5, duration: 2, detail: { a: 1 } },
    { name: 'last', entryType: 'http2', startTime: 9, duration: 0, detail: null },
  ]);
  console.log('ok');
});
observer.observe({ entryTypes: ['http2'] });

// [name, type, start, duration, details]: only the observed type arrives.
for (const args of [
  ['probe', 'http2', 5, 2, { a: 1 }],
  ['unobserved', 'dns', 1, 1, {}],
  ['prefix', 'http', 1, 1, {}],
  ['unknown', 'function', 1, 1, {}],
  ['last', 'http2', 9, 0, null],
]) {
  notify(...args);
}
