'use strict';

// The promise workloads the promise benchmarks time: each runs for
// `budget` milliseconds and the result is its count per second.

async function thenChains(budget) {
  // A chain of .then calls on settled promises.
  let count = 0;
  const end = Date.now() + budget;
  while (Date.now() < end) {
    let p = Promise.resolve(0);
    for (let i = 0; i < 1000; i++) p = p.then((v) => v + 1);
    count += await p;
  }
  return count;
}

async function awaits(budget) {
  // Awaits in an async function.
  let count = 0;
  const end = Date.now() + budget;
  while (Date.now() < end) {
    for (let i = 0; i < 1000; i++) count += await i >= 0 ? 1 : 0;
  }
  return count;
}

function newPromises(budget) {
  // Promises made and resolved, no reaction.
  let count = 0;
  const end = Date.now() + budget;
  while (Date.now() < end) {
    for (let i = 0; i < 1000; i++) new Promise((resolve) => resolve(i));
    count += 1000;
  }
  return count;
}

// Runs the named workloads in turn and prints their rates as JSON.
async function report(budget, workloads) {
  const results = {};
  for (const [name, run] of Object.entries(workloads)) {
    results[name] = Math.round((await run(budget)) / (budget / 1000));
  }
  console.log(JSON.stringify(results));
}

module.exports = { thenChains, awaits, newPromises, report };
