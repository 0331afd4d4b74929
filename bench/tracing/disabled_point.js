'use strict';

// A script function with one disabled trace point (the test the built-in
// scripts make: one read of the category's live flag byte) against the
// same function without it, in alternating rounds; prints each one's
// nanoseconds per call and the ratio.
// Usage: vorn --expose-internals disabled_point.js [calls, default 1e8]

const { internalBinding } = require('internal/test/binding');
const { getCategoryEnabledBuffer, trace } = internalBinding('trace_events');

const calls = Number(process.argv[2] || 1e8);
const rounds = 5;
const flag = getCategoryEnabledBuffer('vorn,vorn.bench');

function plain(x) {
  return (x * 31 + 7) | 0;
}

function traced(x) {
  if (flag[0] > 0) trace(0x49, 'vorn,vorn.bench', 'bench');
  return (x * 31 + 7) | 0;
}

function time(fn) {
  let x = 1;
  const start = process.hrtime.bigint();
  for (let i = 0; i < calls; i++) x = fn(x);
  const ns = Number(process.hrtime.bigint() - start);
  if (x === 0.5) console.log(x);  // keeps x alive
  return ns;
}

let best = { plain: Infinity, traced: Infinity };
for (let round = 0; round < rounds; round++) {
  best.plain = Math.min(best.plain, time(plain));
  best.traced = Math.min(best.traced, time(traced));
}
const per = (ns) => (ns / calls).toFixed(3);
console.log(`without: ${per(best.plain)} ns/call, with a disabled trace ` +
            `point: ${per(best.traced)} ns/call, ratio ` +
            `${(best.traced / best.plain).toFixed(3)}`);
