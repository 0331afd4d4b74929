'use strict';

// v8.startHeapProfile(): a sampling heap profile of this thread, stopped
// through its handle, as .heapprofile JSON text: who allocated the sampled
// objects still alive.

const assert = require('assert');
const v8 = require('v8');

// The document's own invariants; answers bytes per function name.
function checkProfile(text) {
  // Compact: no whitespace outside strings, no trailing newline.
  assert.ok(!/[\n ]/.test(text.replace(/"(?:[^"\\]|\\.)*"/g, '')), 'compact JSON');
  const doc = JSON.parse(text);
  assert.deepStrictEqual(Object.keys(doc), ['samples', 'head']);
  assert.deepStrictEqual(Object.keys(doc.head),
                         ['selfSize', 'id', 'callFrame', 'children']);
  assert.deepStrictEqual(Object.keys(doc.head.callFrame),
                         ['scriptId', 'lineNumber', 'columnNumber', 'functionName', 'url']);
  assert.strictEqual(doc.head.callFrame.functionName, '(root)');
  assert.strictEqual(doc.head.callFrame.lineNumber, -1);
  assert.strictEqual(doc.head.callFrame.columnNumber, -1);
  const nodes = new Map();
  const pending = [doc.head];
  const bytes = {};
  let selfTotal = 0;
  while (pending.length > 0) {
    const node = pending.pop();
    assert.ok(!nodes.has(node.id), `node id ${node.id} is unique`);
    nodes.set(node.id, node);
    selfTotal += node.selfSize;
    const name = node.callFrame.functionName;
    bytes[name] = (bytes[name] ?? 0) + node.selfSize;
    pending.push(...node.children);
  }
  let sampleTotal = 0;
  const ordinals = new Set();
  for (const sample of doc.samples) {
    assert.deepStrictEqual(Object.keys(sample), ['size', 'nodeId', 'ordinal']);
    assert.ok(nodes.has(sample.nodeId), `sample node ${sample.nodeId} exists`);
    assert.ok(!ordinals.has(sample.ordinal));
    ordinals.add(sample.ordinal);
    sampleTotal += sample.size;
  }
  assert.strictEqual(sampleTotal, selfTotal);
  return { doc, bytes, total: selfTotal };
}

// The fixture: big keeps most of the sampled bytes, small a little,
// dropped nothing (its objects are garbage by the time of the profile).
globalThis.kept = { big: [], small: [] };
function big() {
  for (let i = 0; i < 4000; i++) kept.big.push({ a: i, b: i, c: i, d: i, e: [i] });
}
function small() {
  for (let i = 0; i < 100; i++) kept.small.push({ a: i });
}
function dropped() {
  let last;
  for (let i = 0; i < 4000; i++) last = { a: i, b: [i] };
  return last.a;
}

{
  // A small interval samples every object.
  const handle = v8.startHeapProfile({ sampleInterval: 16 });
  big();
  small();
  dropped();
  const { doc, bytes, total } = checkProfile(handle.stop());
  assert.ok(bytes.big > total / 2, `big has ${bytes.big} of ${total} bytes`);
  assert.ok(bytes.small > 0 && bytes.small < bytes.big);
  assert.strictEqual(bytes.dropped ?? 0, 0);
  // big's node names this file and its line (zero-based).
  const pending = [doc.head];
  let node;
  while (pending.length > 0 && !node) {
    const next = pending.pop();
    if (next.callFrame.functionName === 'big') node = next;
    pending.push(...next.children);
  }
  assert.ok(node.callFrame.url.endsWith('test-heap-profile.js'), node.callFrame.url);
  assert.strictEqual(node.callFrame.lineNumber, 52);
  assert.strictEqual(typeof node.callFrame.scriptId, 'number');
  // A stopped profile is gone.
  assert.throws(() => handle.stop(),
                { code: 'ERR_HEAP_PROFILE_NOT_STARTED', message: 'heap profile not started' });
}

{
  // One profile at a time.
  const handle = v8.startHeapProfile();
  assert.throws(() => v8.startHeapProfile(),
                { code: 'ERR_HEAP_PROFILE_HAVE_BEEN_STARTED',
                  message: 'Heap profile has been started' });
  // The default interval samples little: the document is still whole.
  checkProfile(handle.stop());
  // Fractional intervals are cut down; the flags are accepted.
  const next = v8.startHeapProfile({ sampleInterval: 1024.9, stackDepth: 4, forceGC: true,
                                     includeObjectsCollectedByMajorGC: false });
  checkProfile(next.stop());
}

{
  // stackDepth keeps the innermost frames: with one, every place hangs
  // from the root.
  const handle = v8.startHeapProfile({ sampleInterval: 1, stackDepth: 1 });
  (function outer() { big(); })();
  const { doc } = checkProfile(handle.stop());
  assert.ok(doc.head.children.length > 0);
  for (const child of doc.head.children) {
    assert.deepStrictEqual(child.children, [], child.callFrame.functionName);
    assert.notStrictEqual(child.callFrame.functionName, 'outer');
  }
}

// Wrong shapes are refused before anything starts.
for (const [options, code] of [
  [5, 'ERR_INVALID_ARG_TYPE'],
  [null, 'ERR_INVALID_ARG_TYPE'],
  [{ sampleInterval: '1' }, 'ERR_INVALID_ARG_TYPE'],
  [{ sampleInterval: 0 }, 'ERR_OUT_OF_RANGE'],
  [{ sampleInterval: -5 }, 'ERR_OUT_OF_RANGE'],
  [{ sampleInterval: NaN }, 'ERR_OUT_OF_RANGE'],
  [{ sampleInterval: Infinity }, 'ERR_OUT_OF_RANGE'],
  [{ stackDepth: -1 }, 'ERR_OUT_OF_RANGE'],
  [{ stackDepth: 1.5 }, 'ERR_OUT_OF_RANGE'],
  [{ stackDepth: 2 ** 31 }, 'ERR_OUT_OF_RANGE'],
  [{ forceGC: 1 }, 'ERR_INVALID_ARG_TYPE'],
  [{ includeObjectsCollectedByMinorGC: 'yes' }, 'ERR_INVALID_ARG_TYPE'],
]) {
  assert.throws(() => v8.startHeapProfile(options), { code }, JSON.stringify(options));
}
// Nothing was left running.
checkProfile(v8.startHeapProfile().stop());
