'use strict';

// assert.deepStrictEqual and assert.deepEqual of two equal 188 KB Buffers
// and two equal Float64Arrays of the same size, against Buffer.equals on
// the same bytes (one native compare: the floor), in turn in one run so
// all see the same machine load. Prints each one's median time and the
// ratio of each comparison to Buffer.equals, pair by pair.
// Usage: out/vorn bench/assert/deep_equal_binary.js [rounds]

const assert = require('assert');

const rounds = Number(process.argv[2] ?? 30);
const size = 188 * 1024;

const bytesA = Buffer.alloc(size);
for (let i = 0; i < size; i++) bytesA[i] = (i * 31) & 0xff;
const bytesB = Buffer.from(bytesA);
const floatsA = new Float64Array(size / 8);
for (let i = 0; i < floatsA.length; i++) floatsA[i] = i / 7;
const floatsB = new Float64Array(floatsA);

const cases = {
  'Buffer.equals': () => bytesA.equals(bytesB),
  'deepStrictEqual Buffer': () => assert.deepStrictEqual(bytesA, bytesB),
  'deepEqual Buffer': () => assert.deepEqual(bytesA, bytesB),
  'deepStrictEqual Float64Array': () => assert.deepStrictEqual(floatsA, floatsB),
};

function time(fn) {
  const start = process.hrtime.bigint();
  fn();
  return Number(process.hrtime.bigint() - start) / 1e6;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[sorted.length >> 1];
}

const times = {};
const ratios = {};
for (const name of Object.keys(cases)) {
  times[name] = [];
  ratios[name] = [];
  cases[name]();
}
for (let r = 0; r < rounds; r++) {
  const floor = time(cases['Buffer.equals']);
  times['Buffer.equals'].push(floor);
  for (const name of Object.keys(cases)) {
    if (name === 'Buffer.equals') continue;
    const t = time(cases[name]);
    times[name].push(t);
    ratios[name].push(t / floor);
  }
}
for (const name of Object.keys(cases)) {
  const ratio = name === 'Buffer.equals' ? '' :
    `  ${median(ratios[name]).toFixed(0)}x Buffer.equals`;
  console.log(`${name.padEnd(30)} median ${median(times[name]).toFixed(3)} ms${ratio}`);
}
