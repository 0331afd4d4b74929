'use strict';
// Workers that allocate native memory at the same time: buffers of a few
// hundred bytes to a few KiB, dropped in batches, and a JSON text now and
// then. What it measures is whether the threads' allocations wait on each
// other, so compare one worker with several on the same build.
//   vorn bench/workers/parallel_malloc.js [workers] [allocations]
const { Worker, isMainThread, parentPort, workerData } = require('worker_threads');

if (isMainThread) {
  const workers = Number(process.argv[2] ?? 4);
  const allocations = Number(process.argv[3] ?? 200000);
  const start = process.hrtime.bigint();
  let done = 0;
  for (let i = 0; i < workers; i++) {
    new Worker(__filename, { workerData: allocations }).on('message', () => {
      if (++done < workers) return;
      const ms = Number(process.hrtime.bigint() - start) / 1e6;
      console.log(`${workers} workers x ${allocations} allocations: ${ms.toFixed(0)} ms`);
    });
  }
} else {
  let kept = [];
  for (let i = 0; i < workerData; i++) {
    kept.push(Buffer.allocUnsafeSlow(200 + (i % 50) * 100));
    if (kept.length > 64) kept = [];
    if (i % 1000 === 0) JSON.stringify({ text: 'x'.repeat(1000), i });
  }
  parentPort.postMessage('done');
}
