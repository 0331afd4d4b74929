'use strict';

// --track-heap-objects: objects made while allocations are tracked carry
// their allocation stack into heap snapshots (the trace tree, its
// functions, and each node's trace node id); without the option a snapshot
// has no trace. Tracking and the sampling heap profile share the engine's
// one allocation hook: with both on, the profile still counts only the
// objects it sampled.

const assert = require('assert');
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const v8 = require('v8');

const COUNT = 2000;

if (process.argv[2] === 'child') {
  class TracedMarker {}
  globalThis.kept = [];
  function allocateMarkers() {
    for (let i = 0; i < COUNT; i++) kept.push(new TracedMarker());
  }
  function outerCaller() { allocateMarkers(); }
  outerCaller();
  const result = summarize(readSnapshot());
  if (process.argv[3] === 'late-sampling') {
    // A profile started after the markers were made samples none of them.
    const profile = JSON.parse(v8.startHeapProfile().stop());
    result.lateEstimate = estimateOf(profile, 'allocateMarkers');
  }
  process.stdout.write(JSON.stringify(result));
  return;
}

// The bytes a heap profile puts on the function's nodes.
function estimateOf(profile, name) {
  let estimated = 0;
  const nodes = [profile.head];
  while (nodes.length) {
    const node = nodes.pop();
    if (node.callFrame.functionName === name) estimated += node.selfSize;
    nodes.push(...node.children);
  }
  return estimated;
}

function readSnapshot() {
  const file = v8.writeHeapSnapshot(path.join(os.tmpdir(),
                                              `trace-${process.pid}.heapsnapshot`));
  try {
    return JSON.parse(fs.readFileSync(file, 'utf8'));
  } finally {
    fs.rmSync(file, { force: true });
  }
}

// The document's trace invariants, and for the TracedMarker objects the
// chain of function names (outermost first) of their trace node.
function summarize(doc) {
  const { meta } = doc.snapshot;
  const nf = meta.node_fields.length;
  const traceField = meta.node_fields.indexOf('trace_node_id');
  assert.ok(traceField > 0);
  const ff = meta.trace_function_info_fields.length;
  assert.deepStrictEqual(meta.trace_function_info_fields,
                         ['function_id', 'name', 'script_name', 'script_id', 'line', 'column']);
  assert.deepStrictEqual(meta.trace_node_fields,
                         ['id', 'function_info_index', 'count', 'size', 'children']);
  assert.strictEqual(doc.trace_function_infos.length % ff, 0);
  assert.strictEqual(doc.snapshot.trace_function_count, doc.trace_function_infos.length / ff);
  const functions = [];
  for (let i = 0; i < doc.trace_function_infos.length; i += ff) {
    const [id, name, script, , line, column] = doc.trace_function_infos.slice(i, i + ff);
    assert.strictEqual(id, i / ff);
    functions.push({ name: doc.strings[name], script: doc.strings[script], line, column });
  }
  // id -> { path, count }
  const traceNodes = new Map();
  const pending = doc.trace_tree.length ? [[doc.trace_tree, []]] : [];
  while (pending.length) {
    const [fields, parents] = pending.pop();
    for (let i = 0; i < fields.length; i += 5) {
      const [id, fi, count, size, children] = fields.slice(i, i + 5);
      assert.ok(fi < functions.length);
      assert.ok(!traceNodes.has(id), `trace node ${id} is unique`);
      assert.ok(count >= 0 && size >= 0 && Array.isArray(children));
      const chain = [...parents, functions[fi].name];
      traceNodes.set(id, { path: chain, count, size, seen: 0, fn: functions[fi] });
      pending.push([children, chain]);
    }
  }
  let traced = 0;
  const markerPaths = new Set();
  let markers = 0;
  let untracedMarkers = 0;
  let markerFn;
  const objectType = meta.node_types[0].indexOf('object');
  const isMarker = (i) => doc.nodes[i] === objectType &&
                          doc.strings[doc.nodes[i + 1]] === 'TracedMarker';
  for (let i = 0; i < doc.nodes.length; i += nf) {
    const id = doc.nodes[i + traceField];
    if (id === 0) {
      if (isMarker(i)) {
        markers++;
        untracedMarkers++;
      }
      continue;
    }
    const node = traceNodes.get(id);
    assert.ok(node, `trace node ${id} exists`);
    node.seen++;
    traced++;
    if (isMarker(i)) {
      markers++;
      markerPaths.add(node.path.join(' > '));
      markerFn = node.fn;
    }
  }
  // Each trace node counts the objects that name it.
  for (const [id, node] of traceNodes) assert.strictEqual(node.count, node.seen, `node ${id}`);
  return { traced, markers, untracedMarkers, markerPaths: [...markerPaths], markerFn,
           functions: functions.length };
}

function run(args, mode = '') {
  const child = spawnSync(process.execPath, [...args, __filename, 'child', mode], {
    encoding: 'utf8',
  });
  assert.strictEqual(child.status, 0, child.stderr);
  return JSON.parse(child.stdout);
}

// [name, options, traced]
const cases = [
  ['off', [], false],
  ['tracking', ['--track-heap-objects'], true],
  ['tracking and sampling', ['--track-heap-objects', '--heap-prof'], true],
  ['tracking and dense sampling',
   ['--track-heap-objects', '--heap-prof', '--heap-prof-interval=32'], true],
  ['sampling alone', ['--heap-prof', '--heap-prof-interval=32'], false],
];
for (const [name, options, traced] of cases) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'trace-'));
  try {
    const heapProf = options.includes('--heap-prof');
    const result = run(heapProf ? [...options, `--heap-prof-dir=${dir}`] : options);
    assert.ok(result.markers >= COUNT, name);
    if (!traced) {
      assert.strictEqual(result.traced, 0, name);
      assert.strictEqual(result.functions, 0, name);
    } else {
      // Every marker was made in allocateMarkers, called from outerCaller.
      assert.strictEqual(result.untracedMarkers, 0, name);
      assert.strictEqual(result.markerPaths.length, 1, `${name}: ${result.markerPaths}`);
      assert.match(result.markerPaths[0], /^\(root\) > .*outerCaller > allocateMarkers$/, name);
      assert.strictEqual(result.markerFn.script, __filename, name);
      assert.ok(result.markerFn.line > 0 && result.markerFn.column > 0, name);
    }
    if (heapProf) {
      // The profile counts sampled objects only, scaled back by the
      // sampling probability: tracked objects taken for samples would
      // make the estimate thousands of times the objects there are.
      const [file] = fs.readdirSync(dir);
      const profile = JSON.parse(fs.readFileSync(path.join(dir, file), 'utf8'));
      const estimated = estimateOf(profile, 'allocateMarkers');
      // Each marker is a small object plus its slot in the array.
      assert.ok(estimated < COUNT * 1000, `${name}: ${estimated} bytes estimated`);
      if (options.includes('--heap-prof-interval=32'))
        assert.ok(estimated > 0, `${name}: every object is sampled`);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Objects tracked before a sampling profile starts are not its samples.
{
  const result = run(['--track-heap-objects'], 'late-sampling');
  assert.strictEqual(result.untracedMarkers, 0);
  assert.strictEqual(result.lateEstimate, 0);
}
