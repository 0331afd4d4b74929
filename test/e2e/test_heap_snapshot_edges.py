"""Heap snapshot edges, read back with a snapshot reader written here: the
engine's reserved slots come out under names that say what they hold, and
a closure leads to its environment and its captured variables."""
import json
import os
import tempfile
import unittest

from vorn_e2e import run

FIXTURE = r'''
const v8 = require('v8');
class Holder {}
const h = new Holder();
function outer() { const captured = { marker: {} }; return function inner() { return captured; }; }
h.closure = outer();
h.arrow = (() => { const k = {}; return () => k; })();
h.method = ({ m() { return super.x; } }).m;
function target() {}
h.bound = target.bind({}, 1);
h.gen = (function* gen() { yield 1; })();
h.gen.next();
h.agen = (async function* agen() { yield 1; })();
h.promise = new Promise(() => {});
h.promise.then(() => {});
h.resolved = Promise.resolve({});
h.map = new Map([[{}, {}]]);
h.set = new Set([{}]);
h.obj = { inner: {} };
h.error = new Error('e');
h.view = new Uint8Array(new ArrayBuffer(8));
h.iter = [1][Symbol.iterator]();
h.args = (function () { return arguments; })(1);
h.re = /a+/;
globalThis.holder = h;
v8.writeHeapSnapshot(process.argv[2]);
'''


class Snapshot:
    """Nodes and edges of a JSON heap snapshot, addressed by node index."""

    def __init__(self, path):
        with open(path, encoding='utf-8') as f:
            doc = json.load(f)
        meta = doc['snapshot']['meta']
        self.node_fields = len(meta['node_fields'])
        self.node_types = meta['node_types'][0]
        self.edge_types = meta['edge_types'][0]
        self.nodes = doc['nodes']
        self.edges = doc['edges']
        self.strings = doc['strings']
        self.first_edge = []
        edge = 0
        for i in range(len(self.nodes) // self.node_fields):
            self.first_edge.append(edge)
            edge += self.nodes[i * self.node_fields + 4]
        self.edge_count = edge

    def type(self, node):
        return self.node_types[self.nodes[node * self.node_fields]]

    def name(self, node):
        return self.strings[self.nodes[node * self.node_fields + 1]]

    def out(self, node):
        """(edge type, name or index, target node) of each outgoing edge."""
        start = self.first_edge[node]
        for k in range(self.nodes[node * self.node_fields + 4]):
            kind, name, to = self.edges[3 * (start + k):3 * (start + k) + 3]
            kind = self.edge_types[kind]
            if kind not in ('element', 'hidden'):
                name = self.strings[name]
            yield kind, name, to // self.node_fields

    def all_edge_names(self):
        for i in range(self.edge_count):
            kind, name, _ = self.edges[3 * i:3 * i + 3]
            if self.edge_types[kind] not in ('element', 'hidden'):
                yield self.strings[name]

    def find(self, kind, name):
        return [i for i in range(len(self.nodes) // self.node_fields)
                if self.type(i) == kind and self.name(i) == name]


class SnapshotEdgeNames(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        script = os.path.join(cls.tmp.name, 'fixture.js')
        with open(script, 'w') as f:
            f.write(FIXTURE)
        path = os.path.join(cls.tmp.name, 'out.heapsnapshot')
        proc = run(script, path)
        assert proc.returncode == 0, proc.stderr
        cls.snap = Snapshot(path)
        holders = cls.snap.find('object', 'Holder')
        assert len(holders) == 1, holders
        cls.held = {name: to for kind, name, to in cls.snap.out(holders[0])
                    if kind == 'property'}

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def edges_of(self, prop):
        return [(kind, name, self.snap.type(to), self.snap.name(to), to)
                for kind, name, to in self.snap.out(self.held[prop])]

    def test_no_edge_keeps_the_engine_slot_placeholder(self):
        bad = sorted({n for n in self.snap.all_edge_names() if 'UNKNOWN SLOT' in n})
        self.assertEqual(bad, [])
        for prop in self.held:
            with self.subTest(prop=prop):
                names = [e[1] for e in self.edges_of(prop)]
                self.assertFalse([n for n in names if isinstance(n, str) and '**' in n],
                                 names)

    def test_reserved_slots_are_named_by_what_they_hold(self):
        # [holder property, internal edge name, target type, target name or None]
        cases = [
            ('closure', 'context', 'object', None),
            ('arrow', 'context', 'object', None),
            ('arrow', 'name', 'string', None),
            ('method', 'home_object', 'object', 'Object'),
            ('bound', 'context', 'object', None),
            ('gen', 'function', 'closure', 'gen'),
            ('gen', 'context', 'object', None),
            ('agen', 'function', 'closure', 'agen'),
            ('promise', 'reactions_or_result', 'object', None),
            ('promise', 'reject_function', 'closure', None),
            ('resolved', 'reactions_or_result', 'object', None),
            ('error', 'stack', 'object', 'SavedFrame'),
            ('view', 'buffer', 'object', 'ArrayBuffer'),
            ('iter', 'iterated', 'object', 'Array'),
            ('args', 'callee', 'closure', None),
            ('re', 'source', 'string', 'a+'),
        ]
        for prop, name, target_type, target_name in cases:
            with self.subTest(prop=prop, edge=name):
                found = [(t, n) for kind, edge, t, n, _ in self.edges_of(prop)
                         if kind == 'internal' and edge == name]
                self.assertTrue(found, self.edges_of(prop))
                self.assertEqual(found[0][0], target_type)
                if target_name is not None:
                    self.assertEqual(found[0][1], target_name)

    def test_closure_reaches_its_captured_variable_through_its_context(self):
        context = [to for kind, name, _, _, to in self.edges_of('closure')
                   if kind == 'internal' and name == 'context']
        self.assertEqual(len(context), 1)
        variables = {name: to for kind, name, to in self.snap.out(context[0])
                     if kind == 'context'}
        self.assertIn('captured', variables)
        captured = variables['captured']
        self.assertIn(('property', 'marker'),
                      [(k, n) for k, n, _ in self.snap.out(captured)])
        # The bound function's environment holds its target.
        context = [to for kind, name, _, _, to in self.edges_of('bound')
                   if kind == 'internal' and name == 'context'][0]
        targets = [self.snap.name(to) for kind, _, to in self.snap.out(context)
                   if self.snap.type(to) == 'closure']
        self.assertIn('target', targets)

    def test_collections_name_their_entries(self):
        for prop, names in (('map', ['key', 'value']), ('set', ['key'])):
            with self.subTest(prop=prop):
                got = [name for kind, name, *_ in self.edges_of(prop)
                       if kind in ('property', 'internal')]
                for name in names:
                    self.assertIn(name, got)


if __name__ == '__main__':
    unittest.main()
