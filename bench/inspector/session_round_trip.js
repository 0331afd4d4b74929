'use strict';
// Round trips through an in-process inspector session: N Runtime.evaluate
// calls, then N Runtime.getProperties calls on an object result, each sent
// when the previous answer arrives. Prints the mean per call of the best of
// a few runs, so the protocol agent's own cost is what shows.
// Usage: out/vorn bench/inspector/session_round_trip.js [N] [runs]
const inspector = require('inspector');
const count = Number(process.argv[2]) || 2000;
const runs = Number(process.argv[3]) || 5;

const session = new inspector.Session();
session.connect();

function post(method, params) {
  return new Promise((resolve, reject) => {
    session.post(method, params, (err, result) => (err ? reject(err) : resolve(result)));
  });
}

async function timed(fn) {
  const start = process.hrtime.bigint();
  for (let i = 0; i < count; ++i) await fn(i);
  return Number(process.hrtime.bigint() - start) / 1e3 / count;
}

async function main() {
  await post('Runtime.enable', {});
  const {result} = await post('Runtime.evaluate', {expression: '({a: 1, b: [1, 2], c: new Map([[1, 2]])})'});
  const best = {evaluate: Infinity, getProperties: Infinity};
  for (let run = 0; run < runs; ++run) {
    best.evaluate = Math.min(best.evaluate,
                             await timed((i) => post('Runtime.evaluate', {expression: String(i) + ' + 1'})));
    best.getProperties = Math.min(best.getProperties, await timed(
        () => post('Runtime.getProperties', {objectId: result.objectId, ownProperties: true})));
  }
  console.log(`evaluate       ${best.evaluate.toFixed(2)} us/call  (${count} calls, best of ${runs})`);
  console.log(`getProperties  ${best.getProperties.toFixed(2)} us/call`);
  session.disconnect();
}
main();
