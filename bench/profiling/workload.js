'use strict';

// A fixed CPU-bound workload for profiler overhead: recursion, property-heavy
// objects, string building and sorting, in about a second. Prints its own
// time so a run shows the loop without process start-up.

function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

function objects(count) {
  let sum = 0;
  for (let i = 0; i < count; i++) {
    const point = { x: i, y: i * 2, label: `p${i % 100}` };
    sum += point.x + point.y + point.label.length;
  }
  return sum;
}

function strings(count) {
  const parts = [];
  for (let i = 0; i < count; i++) parts.push(i.toString(36));
  return parts.join(',').split(',').length;
}

function sorting(count) {
  const values = [];
  let seed = 42;
  for (let i = 0; i < count; i++) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    values.push(seed);
  }
  values.sort((a, b) => a - b);
  return values[count >> 1];
}

const rounds = Number(process.argv[2] ?? 4);
const start = process.hrtime.bigint();
let check = 0;
for (let round = 0; round < rounds; round++) {
  check += fib(27);
  check += objects(1e6);
  check += strings(2e5);
  check += sorting(2e5);
}
const ms = Number(process.hrtime.bigint() - start) / 1e6;
console.log(`${ms.toFixed(1)} ms (check ${check})`);
