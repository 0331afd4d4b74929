'use strict';

// util.inspect of a 10,000-element nested structure against JSON.stringify
// of the same structure, alternating in one run so both see the same
// machine load. Prints each one's median time and the ratio.
// Usage: out/vorn bench/util/inspect_vs_json.js [rounds]

const { inspect } = require('util');

const rounds = Number(process.argv[2] ?? 30);

// 10,000 records, each with a nested object and a short array.
const data = [];
for (let i = 0; i < 10000; i++) {
  data.push({ id: i, name: `item ${i}`, tags: ['a', 'b', i % 7], meta: { even: i % 2 === 0, score: i / 3 } });
}
const options = { depth: Infinity, maxArrayLength: Infinity, breakLength: 80 };

function time(fn) {
  const start = process.hrtime.bigint();
  const text = fn();
  const elapsed = Number(process.hrtime.bigint() - start) / 1e6;
  if (text.length === 0) throw new Error('empty output');
  return elapsed;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[sorted.length >> 1];
}

const inspectTimes = [];
const jsonTimes = [];
const ratios = [];
// Warm up both paths first.
time(() => inspect(data, options));
time(() => JSON.stringify(data, null, 2));
for (let r = 0; r < rounds; r++) {
  const a = time(() => inspect(data, options));
  const b = time(() => JSON.stringify(data, null, 2));
  inspectTimes.push(a);
  jsonTimes.push(b);
  ratios.push(a / b);
}
console.log(`util.inspect   median ${median(inspectTimes).toFixed(1)} ms`);
console.log(`JSON.stringify median ${median(jsonTimes).toFixed(1)} ms`);
console.log(`ratio inspect/JSON (median of pairs) ${median(ratios).toFixed(1)}`);
