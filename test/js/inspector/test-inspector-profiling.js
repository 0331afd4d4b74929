'use strict';

// The Profiler and HeapProfiler domains through an in-process session:
// a CPU profile whose busy function owns most samples, precise coverage
// with a called and an uncalled function, and a heap snapshot streamed in
// chunks that join into one document, and a sampling heap profile.

const assert = require('assert');
const inspector = require('inspector');
const vm = require('vm');
const fileUrl = require('url').pathToFileURL(__filename).href;

const session = new inspector.Session();
session.connect();

// In-process answers arrive during post().
function post(method, params) {
  let answer;
  session.post(method, params, (error, result) => { answer = { error, result }; });
  assert.ok(answer, `${method} answered during the call`);
  return answer;
}
function ok(method, params) {
  const { error, result } = post(method, params);
  assert.ifError(error);
  return result;
}

// Refusals keep the session usable.
for (const [method, params, code] of [
  ['Profiler.start', undefined, -32000],  // not enabled
  ['Profiler.setSamplingInterval', { interval: 0 }, -32602],
  ['Profiler.setSamplingInterval', {}, -32602],
  ['HeapProfiler.getObjectByHeapObjectId', { objectId: 'x' }, -32000],
  ['HeapProfiler.getHeapObjectId', { objectId: 'nope' }, -32000],
  ['HeapProfiler.stopTrackingHeapObjects', undefined, -32000],  // not tracking
  ['Profiler.startTypeProfile', undefined, -32601],
  ['Profiler.startPreciseCoverage', { callCount: 'yes' }, -32602],
  ['HeapProfiler.takeHeapSnapshot', { reportProgress: 1 }, -32602],
  ['HeapProfiler.getObjectByHeapObjectId', { objectId: 5 }, -32602],
  ['HeapProfiler.startSampling', { samplingInterval: 0 }, -32602],
  ['VornTracing.start', { traceConfig: { includedCategories: [1] } }, -32602],
  ['VornTracing.start', { traceConfig: { includedCategories: [] } }, -32600],
]) {
  const { error } = post(method, params);
  assert.strictEqual(error.code, 'ERR_INSPECTOR_COMMAND', method);
  assert.match(error.message, new RegExp(`^Inspector error ${code}: `), method);
}

// CPU profile.
function busy(ms) {
  let x = 0;
  const end = Date.now() + ms;
  while (Date.now() < end) x += Math.sqrt(x + 1);
  return x;
}
ok('Profiler.enable');
ok('Profiler.setSamplingInterval', { interval: 500 });
ok('Profiler.start');
busy(400);
const { profile } = ok('Profiler.stop');
const byId = new Map(profile.nodes.map((node) => [node.id, node]));
assert.strictEqual(profile.samples.length, profile.timeDeltas.length);
assert.ok(profile.samples.every((id) => byId.has(id)));
assert.ok(profile.nodes.every((node) => node.children.every((id) => byId.has(id))));
let running = 0;
let inBusy = 0;
for (const id of profile.samples) {
  const { functionName, url } = byId.get(id).callFrame;
  if (functionName === '(idle)') continue;
  running++;
  if (functionName === 'busy') {
    inBusy++;
    assert.strictEqual(url, fileUrl);
  }
}
assert.ok(inBusy * 2 > running, `busy owns ${inBusy} of ${running} samples`);

// Precise coverage counts what compiles after it starts.
assert.strictEqual(typeof ok('Profiler.startPreciseCoverage',
                             { callCount: true, detailed: true }).timestamp, 'number');
const source = 'function called() { return 1; }\nfunction uncalled() { return 2; }\ncalled();\n' +
               'function branchy(x) { if (x) { return 1; } return 2; }\nbranchy(false);\n';
vm.runInThisContext(source, { filename: '/virtual/coverage-fixture.js' });
const taken = ok('Profiler.takePreciseCoverage');
const script = taken.result.find((entry) => entry.url === 'file:///virtual/coverage-fixture.js');
const counts = {};
for (const fn of script.functions) {
  counts[fn.functionName] = fn.ranges[0].count;
  // Each range cuts the function's own text.
  if (fn.functionName === 'called' || fn.functionName === 'uncalled') {
    const text = source.slice(fn.ranges[0].startOffset, fn.ranges[0].endOffset);
    assert.match(text, /^function (un)?called\(\) \{ return \d; \}$/, fn.functionName);
  }
}
assert.deepStrictEqual([counts.called, counts.uncalled], [1, 0]);
// The branch not taken is a block of its own.
const branchy = script.functions.find((fn) => fn.functionName === 'branchy');
assert.ok(branchy.isBlockCoverage && branchy.ranges.some((range) => range.count === 0));

// Counts add up; asked without callCount they only tell whether code ran,
// and without detailed a function keeps its own range.
vm.runInThisContext('called(); called();');
for (const [params, calledCount, branchyRanges] of [
  [{ callCount: true, detailed: true }, 3, branchy.ranges.length],
  [{ callCount: false, detailed: true }, 1, branchy.ranges.length],
  [{ callCount: true, detailed: false }, 3, 1],
  [{}, 1, 1],
]) {
  ok('Profiler.startPreciseCoverage', params);
  const functions = ok('Profiler.takePreciseCoverage').result
    .find((entry) => entry.url === 'file:///virtual/coverage-fixture.js').functions;
  const byName = (name) => functions.find((fn) => fn.functionName === name);
  assert.strictEqual(byName('called').ranges[0].count, calledCount, JSON.stringify(params));
  assert.strictEqual(byName('uncalled').ranges[0].count, 0);
  assert.strictEqual(byName('branchy').ranges.length, branchyRanges, JSON.stringify(params));
}
ok('Profiler.stopPreciseCoverage');
assert.strictEqual(post('Profiler.takePreciseCoverage').error.code, 'ERR_INSPECTOR_COMMAND');

// Heap snapshot: three instances of a fresh class, and ids both ways.
class Fresh {}
globalThis.kept = [new Fresh(), new Fresh(), new Fresh()];
const chunks = [];
const progress = [];
session.on('HeapProfiler.addHeapSnapshotChunk', ({ params }) => chunks.push(params.chunk));
session.on('HeapProfiler.reportHeapSnapshotProgress', ({ params }) => progress.push(params));
ok('HeapProfiler.enable');
ok('HeapProfiler.takeHeapSnapshot', { reportProgress: true });
assert.ok(chunks.length > 0 && chunks.every((chunk) => chunk.length <= 65536));
assert.strictEqual(progress.at(-1).finished, true);
const snapshot = JSON.parse(chunks.join(''));
const { meta } = snapshot.snapshot;
const nodeFields = meta.node_fields.length;
const edgeFields = meta.edge_fields.length;
assert.strictEqual(snapshot.nodes.length % nodeFields, 0);
assert.strictEqual(snapshot.edges.length % edgeFields, 0);
let edgeTotal = 0;
let fresh = 0;
for (let i = 0; i < snapshot.nodes.length; i += nodeFields) {
  edgeTotal += snapshot.nodes[i + meta.node_fields.indexOf('edge_count')];
  if (snapshot.strings[snapshot.nodes[i + 1]] === 'Fresh' &&
      meta.node_types[0][snapshot.nodes[i]] === 'object') fresh++;
}
assert.strictEqual(edgeTotal * edgeFields, snapshot.edges.length);
const toNode = meta.edge_fields.indexOf('to_node');
for (let e = toNode; e < snapshot.edges.length; e += edgeFields) {
  const target = snapshot.edges[e];
  assert.ok(target % nodeFields === 0 && target < snapshot.nodes.length);
}
assert.strictEqual(fresh, 3);

const evaluated = ok('Runtime.evaluate', { expression: 'kept[2]' }).result;
const { heapSnapshotObjectId } = ok('HeapProfiler.getHeapObjectId',
                                    { objectId: evaluated.objectId });
assert.match(heapSnapshotObjectId, /^\d+$/);
const back = ok('HeapProfiler.getObjectByHeapObjectId',
                { objectId: heapSnapshotObjectId }).result;
assert.strictEqual(back.className, 'Fresh');
const same = ok('Runtime.callFunctionOn', {
  objectId: back.objectId,
  functionDeclaration: 'function() { return this === globalThis.kept[2]; }',
  returnByValue: true,
}).result;
assert.strictEqual(same.value, true);
ok('HeapProfiler.collectGarbage');

// Sampling heap profile: one per thread, shared with v8.startHeapProfile().
const v8 = require('v8');
ok('HeapProfiler.startSampling', { samplingInterval: 512 });
assert.throws(() => v8.startHeapProfile(), { code: 'ERR_HEAP_PROFILE_HAVE_BEEN_STARTED' });
function allocateRecords() {
  const out = [];
  for (let i = 0; i < 20000; i++) out.push({ i });
  return out;
}
globalThis.records = allocateRecords();
const sampled = ok('HeapProfiler.stopSampling').profile;
const sampledNodes = new Map();
(function walk(node) {
  sampledNodes.set(node.id, node);
  node.children.forEach(walk);
})(sampled.head);
assert.ok(sampled.samples.every((sample) => sampledNodes.has(sample.nodeId)));
const allocating = [...sampledNodes.values()]
  .find((node) => node.callFrame.functionName === 'allocateRecords');
assert.ok(allocating && allocating.selfSize > 0 && allocating.callFrame.url === fileUrl);
const handle = v8.startHeapProfile();
assert.match(post('HeapProfiler.startSampling').error.message,
             /-32000: The heap is being sampled already/);
handle.stop();

session.disconnect();
console.log('ok');
