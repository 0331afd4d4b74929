'use strict';

// What the parent can ask a worker: CPU usage, heap statistics, profiles,
// heap snapshots and event-loop utilization. Answers come from the worker
// thread; a worker that does not run answers ERR_WORKER_NOT_RUNNING, and
// what the engine cannot do fails only the question that asked for it.

const assert = require('assert');
const { Worker } = require('worker_threads');

const once = (emitter, event) => new Promise((resolve) => emitter.once(event, resolve));

const heapStatisticsKeys = [
  'total_heap_size', 'total_heap_size_executable', 'total_physical_size',
  'total_available_size', 'used_heap_size', 'heap_size_limit',
  'malloced_memory', 'peak_malloced_memory', 'does_zap_garbage',
  'number_of_native_contexts', 'number_of_detached_contexts',
  'total_global_handles_size', 'used_global_handles_size', 'external_memory',
  'total_allocated_bytes',
];

// A worker that spins for `ms` of its own CPU time whenever told (wall time
// says little on a loaded machine), and otherwise waits.
const busyWorker = `
  const { parentPort } = require('worker_threads');
  globalThis.kept = ['worker', 'heap', 'marker'].join('-');
  globalThis.objects = [];
  function keepObjects() {
    for (let i = 0; i < 500; i++) objects.push({ i });
  }
  parentPort.on('message', (ms) => {
    if (ms === 'close') return parentPort.close();
    if (ms === 'keep') {
      keepObjects();
      return parentPort.postMessage('kept');
    }
    if (ms instanceof Int32Array) {
      // Spins until the parent sets [0]; [1] tells it spinning (1), done (2).
      Atomics.store(ms, 1, 1);
      while (Atomics.load(ms, 0) === 0);
      Atomics.store(ms, 1, 2);
      return parentPort.postMessage('done');
    }
    const start = process.threadCpuUsage();
    for (;;) {
      const used = process.threadCpuUsage(start);
      if (used.user + used.system >= ms * 1000) break;
    }
    parentPort.postMessage('done');
  });
`;

async function rejects(promise, code) {
  await assert.rejects(promise, (err) => {
    assert.strictEqual(err.code, code, `${err.code}: ${err.message}`);
    return true;
  });
}

async function main() {
  const worker = new Worker(busyWorker, { eval: true });
  await once(worker, 'online');

  // CPU usage grows with work done on the worker thread, and a previous
  // reading gives the difference.
  const before = await worker.cpuUsage();
  assert.deepStrictEqual(Object.keys(before), ['user', 'system']);
  worker.postMessage(60);
  await once(worker, 'message');
  const diff = await worker.cpuUsage(before);
  // Wall-clock time says little on a loaded machine; some CPU time it is.
  assert.ok(diff.user + diff.system >= 1000,
            `a 60 ms busy loop took ${diff.user + diff.system} µs`);
  // The worker thread's own time, less than the whole process's.
  const total = await worker.cpuUsage();
  assert.ok(total.user >= before.user + diff.user);
  const all = process.cpuUsage();
  assert.ok(total.user + total.system < all.user + all.system);

  for (const [prev, code] of [
    [1, 'ERR_INVALID_ARG_TYPE'],
    [{ user: -1, system: 0 }, 'ERR_INVALID_ARG_VALUE'],
    [{ user: 0, system: 'x' }, 'ERR_INVALID_ARG_TYPE'],
  ]) {
    assert.throws(() => worker.cpuUsage(prev), { code });
  }

  // Heap statistics: a null-prototype record with every key in order.
  const stats = await worker.getHeapStatistics();
  assert.strictEqual(Object.getPrototypeOf(stats), null);
  assert.deepStrictEqual(Object.keys(stats), heapStatisticsKeys);
  for (const key of heapStatisticsKeys) {
    const type = key === 'does_zap_garbage' ? 'boolean' : 'number';
    assert.strictEqual(typeof stats[key], type, key);
  }
  assert.ok(stats.used_heap_size > 0 && stats.heap_size_limit > 0);

  // A CPU profile of the worker thread: its busy stretch shows as script
  // samples; a handle stops once.
  const handle = await worker.startCpuProfile();
  worker.postMessage(200);
  await once(worker, 'message');
  const profile = JSON.parse(await handle.stop());
  assert.strictEqual(profile.samples.length, profile.timeDeltas.length);
  const ids = new Set(profile.nodes.map((node) => node.id));
  assert.ok(profile.samples.every((id) => ids.has(id)));
  const special = new Set(profile.nodes.filter((node) => node.callFrame.functionName.startsWith('('))
    .map((node) => node.id));
  const scriptSamples = profile.samples.filter((id) => !special.has(id)).length;
  assert.ok(scriptSamples >= 20, `${scriptSamples} script samples of ${profile.samples.length}`);
  await rejects(handle.stop(), 'ERR_CPU_PROFILE_NOT_STARTED');

  // A sampling heap profile of the worker: what it keeps while sampling
  // shows under the function that made it; one profile at a time.
  const heap = await worker.startHeapProfile({ sampleInterval: 32 });
  await assert.rejects(worker.startHeapProfile(), {
    code: 'ERR_HEAP_PROFILE_HAVE_BEEN_STARTED', message: 'heap profiler have been started',
  });
  worker.postMessage('keep');
  await once(worker, 'message');
  const heapProfile = JSON.parse(await heap.stop());
  const heapNodes = [heapProfile.head];
  for (const node of heapNodes) heapNodes.push(...node.children);
  const keeper = heapNodes.filter((node) => node.callFrame.functionName === 'keepObjects');
  assert.strictEqual(keeper.length, 1);
  assert.ok(keeper[0].selfSize > 0);
  const heapIds = new Set(heapNodes.map((node) => node.id));
  assert.ok(heapProfile.samples.every((sample) => heapIds.has(sample.nodeId)));
  await rejects(heap.stop(), 'ERR_HEAP_PROFILE_NOT_STARTED');
  // A worker's snapshot is its own heap, read in the parent as a stream.
  for (const options of [undefined, { exposeInternals: true }]) {
    const stream = await worker.getHeapSnapshot(options);
    const chunks = [];
    for await (const chunk of stream) chunks.push(chunk);
    const doc = JSON.parse(Buffer.concat(chunks).toString('latin1'));
    assert.strictEqual(doc.nodes.length, doc.snapshot.node_count * doc.snapshot.meta.node_fields.length);
    assert.ok(doc.strings.includes('worker-heap-marker'), 'the worker\'s own strings are there');
  }
  assert.throws(() => worker.getHeapSnapshot({ exposeInternals: 1 }),
                { code: 'ERR_INVALID_ARG_TYPE' });
  assert.throws(() => worker.startHeapProfile({ sampleInterval: 0 }),
                { code: 'ERR_OUT_OF_RANGE' });
  // Many questions at once all come back, in any order.
  const answers = await Promise.allSettled([
    worker.getHeapSnapshot(), worker.cpuUsage(), worker.getHeapStatistics(),
    worker.getHeapSnapshot(), worker.cpuUsage(),
  ]);
  assert.deepStrictEqual(answers.map((a) => a.status),
                         ['fulfilled', 'fulfilled', 'fulfilled', 'fulfilled', 'fulfilled']);
  for (const answer of [answers[0], answers[3]]) answer.value.destroy();

  // Event-loop utilization: a busy stretch shows as active time.
  const elu1 = worker.performance.eventLoopUtilization();
  assert.ok(elu1.idle >= 0 && elu1.active >= 0, JSON.stringify(elu1));
  worker.postMessage(80);
  await once(worker, 'message');
  const elu2 = worker.performance.eventLoopUtilization(elu1);
  assert.ok(elu2.active >= 60, JSON.stringify(elu2));
  assert.ok(elu2.utilization > 0 && elu2.utilization <= 1, JSON.stringify(elu2));
  const elu3 = worker.performance.eventLoopUtilization();
  const between = worker.performance.eventLoopUtilization(elu3, elu1);
  assert.strictEqual(between.idle, elu3.idle - elu1.idle);
  assert.strictEqual(between.active, elu3.active - elu1.active);
  assert.strictEqual(between.utilization, between.active / (between.idle + between.active));

  // A question asked while the worker is busy is answered once the worker
  // is interrupted, not only when its loop turns.
  // The worker spins until told to stop, which happens only after the
  // answer (or, should no answer come, after a long while).
  const spin = new Int32Array(new SharedArrayBuffer(8));
  worker.postMessage(spin);
  while (Atomics.load(spin, 1) !== 1) await new Promise((resolve) => setTimeout(resolve, 1));
  const giveUp = setTimeout(() => Atomics.store(spin, 0, 1), 120000);
  await worker.getHeapStatistics();
  assert.strictEqual(Atomics.load(spin, 1), 1, 'answered while the worker was busy');
  clearTimeout(giveUp);
  Atomics.store(spin, 0, 1);
  await once(worker, 'message');

  // An ended worker answers nothing, and its loop figures are empty.
  worker.postMessage('close');
  await once(worker, 'exit');
  for (const ask of [
    () => worker.cpuUsage(), () => worker.getHeapStatistics(),
    () => worker.getHeapSnapshot(), () => worker.startCpuProfile(),
    () => worker.startHeapProfile(),
  ]) {
    await rejects(ask(), 'ERR_WORKER_NOT_RUNNING');
  }
  assert.deepStrictEqual(worker.performance.eventLoopUtilization(),
                         { idle: 0, active: 0, utilization: 0 });

  // A question outstanding when the worker ends does not keep this
  // process alive, and a worker ended by terminate() mid-question does not
  // take the process with it.
  const short = new Worker('setTimeout(() => {}, 20)', { eval: true });
  await once(short, 'online');
  const pending = Promise.allSettled([short.getHeapSnapshot(), short.cpuUsage()]);
  await short.terminate();
  await pending;
}

main().then(() => console.log('ok'));
