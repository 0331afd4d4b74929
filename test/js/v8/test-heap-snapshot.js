'use strict';

// Heap snapshots: the arguments are checked first; a snapshot written to a
// file or read as a stream is one whole document whose arrays agree with
// its meta block, shows the objects the program holds under their
// constructor's name, and is only readable by its owner.

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const v8 = require('v8');

// Checks the document's own invariants; returns it with helpers.
function checkSnapshot(text) {
  const doc = JSON.parse(text);
  const { meta } = doc.snapshot;
  const nf = meta.node_fields.length;
  const ef = meta.edge_fields.length;
  assert.deepStrictEqual(meta.node_fields.slice(0, 5),
                         ['type', 'name', 'id', 'self_size', 'edge_count']);
  assert.deepStrictEqual(meta.edge_fields, ['type', 'name_or_index', 'to_node']);
  assert.strictEqual(doc.nodes.length % nf, 0);
  assert.strictEqual(doc.edges.length % ef, 0);
  assert.strictEqual(doc.snapshot.node_count, doc.nodes.length / nf);
  assert.strictEqual(doc.snapshot.edge_count, doc.edges.length / ef);
  const nodeTypes = meta.node_types[0];
  const edgeTypes = meta.edge_types[0];
  let edgeSum = 0;
  const ids = new Set();
  for (let i = 0; i < doc.nodes.length; i += nf) {
    assert.ok(doc.nodes[i] < nodeTypes.length);
    assert.ok(doc.nodes[i + 1] < doc.strings.length);
    assert.ok(!ids.has(doc.nodes[i + 2]), `duplicate id ${doc.nodes[i + 2]}`);
    ids.add(doc.nodes[i + 2]);
    edgeSum += doc.nodes[i + 4];
  }
  assert.strictEqual(edgeSum, doc.edges.length / ef);
  for (let i = 0; i < doc.edges.length; i += ef) {
    const type = edgeTypes[doc.edges[i]];
    assert.ok(type !== undefined);
    if (type !== 'element' && type !== 'hidden')
      assert.ok(doc.edges[i + 1] < doc.strings.length);
    const to = doc.edges[i + 2];
    assert.strictEqual(to % nf, 0);
    assert.ok(to < doc.nodes.length);
  }
  // Node views, with their outgoing edges.
  const nodes = [];
  let edgeIndex = 0;
  for (let i = 0; i < doc.nodes.length; i += nf) {
    const node = {
      type: nodeTypes[doc.nodes[i]],
      name: doc.strings[doc.nodes[i + 1]],
      id: doc.nodes[i + 2],
      edges: [],
    };
    for (let k = 0; k < doc.nodes[i + 4]; k++, edgeIndex += ef) {
      const type = edgeTypes[doc.edges[edgeIndex]];
      const nameOrIndex = doc.edges[edgeIndex + 1];
      node.edges.push({
        type,
        name: type === 'element' || type === 'hidden' ? nameOrIndex : doc.strings[nameOrIndex],
        to: doc.edges[edgeIndex + 2] / nf,
      });
    }
    nodes.push(node);
  }
  return { doc, nodes };
}

class HeapFixtureThing {
  constructor(i) {
    this.marker = `heap-fixture-marker-${i}`;
  }
}
const kept = [0, 1, 2].map((i) => new HeapFixtureThing(i));

function checkFixture({ doc, nodes }) {
  const things = nodes.filter((n) => n.name === 'HeapFixtureThing' && n.type === 'object');
  assert.strictEqual(things.length, 3);
  const markers = things.map((thing) => {
    const edge = thing.edges.find((e) => e.type === 'property' && e.name === 'marker');
    assert.ok(edge, 'the property edge is there');
    assert.strictEqual(nodes[edge.to].type, 'string');
    return nodes[edge.to].name;
  }).sort();
  assert.deepStrictEqual(markers, [0, 1, 2].map((i) => `heap-fixture-marker-${i}`));
  assert.strictEqual(nodes[0].type, 'synthetic');
  assert.ok(doc.strings.includes('(GC roots)'));
  // Native objects of the runtime are there too.
  assert.ok(nodes.some((n) => n.type === 'native' && n.name.startsWith('Vorn / ')));
}

// [arguments of writeHeapSnapshot, expected code]
const badWrites = [
  [[undefined, 'all'], 'ERR_INVALID_ARG_TYPE'],
  [[undefined, null], 'ERR_INVALID_ARG_TYPE'],
  [[undefined, { exposeInternals: 1 }], 'ERR_INVALID_ARG_TYPE'],
  [[undefined, { exposeNumericValues: 'yes' }], 'ERR_INVALID_ARG_TYPE'],
  [[42], 'ERR_INVALID_ARG_TYPE'],
  [['a\0b'], 'ERR_INVALID_ARG_VALUE'],
];
for (const [args, code] of badWrites) {
  assert.throws(() => v8.writeHeapSnapshot(...args), { code },
                `writeHeapSnapshot(${args.map(String).join(', ')})`);
}
for (const [options, code] of [['all', 'ERR_INVALID_ARG_TYPE'],
                               [{ exposeInternals: 0 }, 'ERR_INVALID_ARG_TYPE']])
  assert.throws(() => v8.getHeapSnapshot(options), { code });

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-heap-'));
const cwd = process.cwd();
process.chdir(dir);
try {
  // Generated names: relative, numbered apart within the same second.
  const first = v8.writeHeapSnapshot();
  const second = v8.writeHeapSnapshot(undefined, { exposeInternals: true });
  const pattern = new RegExp(`^Heap\\.\\d{8}\\.\\d{6}\\.${process.pid}\\.0\\.\\d{3}\\.heapsnapshot$`);
  assert.match(first, pattern);
  assert.match(second, pattern);
  assert.notStrictEqual(first, second);
  checkFixture(checkSnapshot(fs.readFileSync(first, 'latin1')));
  assert.strictEqual(fs.statSync(first).mode & 0o777, 0o600 & ~process.umask());

  // A given name comes back as passed; an existing file is truncated and
  // loses its group and other bits.
  fs.writeFileSync('given.heapsnapshot', 'x'.repeat(1 << 20), { mode: 0o644 });
  fs.chmodSync('given.heapsnapshot', 0o644);
  assert.strictEqual(v8.writeHeapSnapshot('given.heapsnapshot'), 'given.heapsnapshot');
  assert.strictEqual(fs.statSync('given.heapsnapshot').mode & 0o077, 0);
  checkSnapshot(fs.readFileSync('given.heapsnapshot', 'latin1'));
  const buffered = Buffer.from(path.join(dir, 'buffer.heapsnapshot'));
  assert.strictEqual(v8.writeHeapSnapshot(buffered), buffered);

  // A link at the name is refused, and its target stays as it was.
  fs.writeFileSync('victim', 'untouched');
  fs.symlinkSync(path.join(dir, 'victim'), 'link.heapsnapshot');
  assert.throws(() => v8.writeHeapSnapshot('link.heapsnapshot'),
                { code: 'ELOOP', syscall: 'open', path: 'link.heapsnapshot' });
  assert.strictEqual(fs.readFileSync('victim', 'utf8'), 'untouched');

  // A missing directory: the open fails with the name as path.
  const missing = path.join(dir, 'no', 'such.heapsnapshot');
  assert.throws(() => v8.writeHeapSnapshot(missing),
                { code: 'ENOENT', syscall: 'open', path: missing });
} finally {
  process.chdir(cwd);
  fs.rmSync(dir, { recursive: true, force: true });
}

// The stream: chunks of at most 64 KiB that add up to the same document.
const chunks = [];
const stream = v8.getHeapSnapshot();
stream.on('data', (chunk) => {
  assert.ok(chunk.length > 0 && chunk.length <= 65536, `chunk of ${chunk.length}`);
  chunks.push(chunk);
});
stream.on('end', () => {
  checkFixture(checkSnapshot(Buffer.concat(chunks).toString('latin1')));
  assert.strictEqual(kept.length, 3);
});
