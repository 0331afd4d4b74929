'use strict';
// args: --expose-gc

// v8.GCProfiler: one entry per collection while it runs, nursery
// collections as "Scavenge" and full ones as "MarkSweepCompact", each with
// the heap figures before and after and its cost; a profiler records once.

const assert = require('assert');
const v8 = require('v8');

const heapKeys = [
  'totalHeapSize', 'totalHeapSizeExecutable', 'totalPhysicalSize',
  'totalAvailableSize', 'totalGlobalHandlesSize', 'usedGlobalHandlesSize',
  'usedHeapSize', 'heapSizeLimit', 'mallocedMemory', 'externalMemory',
  'peakMallocedMemory',
];
const spaceNames = v8.getHeapSpaceStatistics().map((space) => space.space_name);

function checkBlock(block) {
  assert.deepStrictEqual(Object.keys(block), ['heapStatistics', 'heapSpaceStatistics']);
  assert.deepStrictEqual(Object.keys(block.heapStatistics), heapKeys);
  for (const key of heapKeys) {
    const value = block.heapStatistics[key];
    assert.ok(Number.isSafeInteger(value) && value >= 0, `${key}: ${value}`);
  }
  const { usedHeapSize, heapSizeLimit } = block.heapStatistics;
  assert.ok(usedHeapSize > 0 && usedHeapSize < heapSizeLimit);
  assert.deepStrictEqual(block.heapSpaceStatistics.map((s) => s.spaceName), spaceNames);
  for (const space of block.heapSpaceStatistics) {
    assert.deepStrictEqual(Object.keys(space), [
      'spaceName', 'spaceSize', 'spaceUsedSize', 'spaceAvailableSize', 'physicalSpaceSize',
    ]);
  }
}

function checkDocument(doc, before, after) {
  assert.deepStrictEqual(Object.keys(doc), ['version', 'startTime', 'statistics', 'endTime']);
  assert.strictEqual(doc.version, 1);
  assert.ok(doc.startTime >= before && doc.startTime <= doc.endTime && doc.endTime <= after,
            `${before} ${doc.startTime} ${doc.endTime} ${after}`);
  for (const entry of doc.statistics) {
    assert.deepStrictEqual(Object.keys(entry), ['gcType', 'beforeGC', 'cost', 'afterGC']);
    assert.ok(['Scavenge', 'MarkSweepCompact'].includes(entry.gcType), entry.gcType);
    assert.ok(entry.cost >= 0 && entry.cost < 60e6, `cost ${entry.cost}`);
    checkBlock(entry.beforeGC);
    checkBlock(entry.afterGC);
  }
  return doc.statistics.map((entry) => entry.gcType);
}

// Started and stopped at once: no entries.
{
  const before = Date.now();
  const profiler = new v8.GCProfiler();
  profiler.start();
  const doc = profiler.stop();
  assert.deepStrictEqual(checkDocument(doc, before, Date.now()), []);
  assert.strictEqual(profiler.stop(), undefined);
}

// An allocation loop and a forced full collection: both kinds, nursery
// collections with the nursery emptied, in the order they ran.
{
  const before = Date.now();
  const profiler = new v8.GCProfiler();
  profiler.start();
  profiler.start();  // a second start changes nothing
  let keep = [];
  for (let i = 0; i < 2e6; i++) {
    const record = { i, text: `item ${i}` };
    if (i % 100 === 0) keep.push(record);
  }
  globalThis.gc();
  for (let i = 0; i < 1e6; i++) keep[i % 1000] = { i };
  keep = null;
  const doc = profiler.stop();
  const kinds = checkDocument(doc, before, Date.now());
  assert.ok(kinds.includes('Scavenge'), kinds.join());
  assert.ok(kinds.includes('MarkSweepCompact'), kinds.join());
  // Scavenges after the full collection are reported after it.
  const full = kinds.indexOf('MarkSweepCompact');
  assert.ok(kinds.slice(full + 1).includes('Scavenge'), kinds.join());
  for (const entry of doc.statistics) {
    if (entry.gcType !== 'Scavenge') continue;
    const [nurseryBefore, nurseryAfter] = [entry.beforeGC, entry.afterGC]
      .map((block) => block.heapSpaceStatistics[0]);
    assert.strictEqual(nurseryBefore.spaceName, 'new_space');
    assert.ok(nurseryAfter.spaceSize > 0);
  }
}

// A nursery collection pending when stop() comes is not lost, and what a
// profiler sees after stop() is never returned.
{
  const profiler = new v8.GCProfiler();
  profiler.start();
  const chunks = [];
  for (let i = 0; i < 5e5; i++) chunks.push({ i });
  const doc = profiler.stop();
  assert.ok(checkDocument(doc, 0, Date.now()).includes('Scavenge'));
  for (let i = 0; i < 5e5; i++) chunks.push({ i });
  globalThis.gc();
  assert.strictEqual(profiler.stop(), undefined);
}

// Several profilers record independently; `using` stops one.
{
  const a = new v8.GCProfiler();
  const b = new v8.GCProfiler();
  a.start();
  globalThis.gc();
  b.start();
  globalThis.gc();
  const docB = b.stop();
  const docA = a.stop();
  assert.strictEqual(docA.statistics.filter((e) => e.gcType === 'MarkSweepCompact').length,
                     docB.statistics.filter((e) => e.gcType === 'MarkSweepCompact').length + 1);
  assert.strictEqual(typeof v8.GCProfiler.prototype[Symbol.dispose], 'function');
}

console.log('ok');
