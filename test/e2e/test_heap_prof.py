"""Sampling heap profiles written by --heap-prof: where they go, what they
hold, and what bad directories and option values get."""
import json
import os
import stat
import unittest

from profile_files import ProfileFiles
from vorn_e2e import run

# A function that keeps most of the sampled bytes; another keeps a little,
# a third only makes garbage. Kept in linked lists: one large array,
# sampled or not, would stand for many times its size (objects are sampled
# with one probability whatever their size).
ALLOCATE = '''
globalThis.kept = { big: null, small: null };
function big() {
  for (let i = 0; i < 100000; i++) kept.big = { a: i, b: i, c: kept.big, d: [i] };
}
function small() {
  for (let i = 0; i < 3000; i++) kept.small = { a: i, next: kept.small };
}
function garbage() {
  let last;
  for (let i = 0; i < 100000; i++) last = { a: i, b: [i] };
  return last;
}
function main() { big(); small(); garbage(); }
main();
'''

# Finds the recursion limit (the error caught each time), then recurses to
# two thirds of it; objects made at every depth, some of them kept.
DEEP = '''
globalThis.kept = [];
%s
let limit = Infinity;
for (let i = 0; i < 2; i++) {
  let reached = 0;
  try { down(0, Infinity, (n) => { reached = n; }); } catch (e) {}
  limit = Math.min(limit, reached);
}
down(0, Math.floor(limit * 2 / 3), () => {});
console.log('ok', limit > 1000);
'''
# [name, the recursive function]
DEEP_FUNCTIONS = [
    ('small frames', '''
function down(n, N, at) {
  at(n);
  const o = { n };
  if (n % 1000 === 0) kept.push(o);
  if (n >= N) return 0;
  return down(n + 1, N, at) + o.n;
}'''),
    ('large frames', '''
function down(n, N, at, a = 1, b = 2, c = 3, d = 4) {
  at(n);
  const o = { n, list: [n] };
  let x1 = a + 1, x2 = b + 2, x3 = c + 3, x4 = d + 4, x5 = x1 * x2, x6 = x3 * x4;
  if (n % 1000 === 0) kept.push(o);
  if (n >= N) return 0;
  return down(n + 1, N, at, x1, x2, x3, x4) + o.n + x5 + x6;
}'''),
]


def walk(head):
    """Every node of the tree, parents first."""
    nodes = [head]
    for node in nodes:
        nodes.extend(node['children'])
    return nodes


def check_profile(test, profile):
    """The format's own invariants; returns the bytes per function name."""
    test.assertEqual(list(profile), ['samples', 'head'])
    head = profile['head']
    test.assertEqual(head['callFrame']['functionName'], '(root)')
    nodes = walk(head)
    ids = [node['id'] for node in nodes]
    test.assertEqual(len(ids), len(set(ids)), 'node ids are unique')
    for node in nodes:
        test.assertEqual(list(node), ['selfSize', 'id', 'callFrame', 'children'])
        test.assertEqual(list(node['callFrame']),
                         ['scriptId', 'lineNumber', 'columnNumber', 'functionName', 'url'])
        test.assertIsInstance(node['callFrame']['scriptId'], int)
        test.assertGreaterEqual(node['callFrame']['lineNumber'], -1)
    for sample in profile['samples']:
        test.assertIn(sample['nodeId'], ids)
    test.assertEqual(sum(s['size'] for s in profile['samples']),
                     sum(node['selfSize'] for node in nodes))
    by_name = {}
    for node in nodes:
        name = node['callFrame']['functionName']
        by_name[name] = by_name.get(name, 0) + node['selfSize']
    return by_name


class HeapProf(ProfileFiles, unittest.TestCase):
    OPTION, SUFFIX, PREFIX, LABEL = '--heap-prof', '.heapprofile', 'Heap', 'heap profile'
    SCRIPT, SCRIPT_NAME = ALLOCATE, 'allocate.js'
    BUSY_EVAL = 'globalThis.k = [];for (let i = 0; i < 1e5; i++) k.push({ i });'
    WORKER_EVAL = 'globalThis.k = []; for (let i = 0; i < 1e5; i++) k.push({ i });'
    BAD_INTERVALS = ('0', '-5', 'abc')
    check_profile = check_profile

    def test_the_allocating_function_owns_most_of_the_profile(self):
        proc = run('--heap-prof', '--heap-prof-interval=1024', self.script, cwd=self.dir)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stderr, b'')
        files = self.profiles()
        self.assertEqual(len(files), 1)
        name = os.path.basename(files[0])
        self.assertRegex(name, r'^Heap\.\d{8}\.\d{6}\.\d+\.0\.\d{3}\.heapprofile$')
        self.assertEqual(stat.S_IMODE(os.stat(files[0]).st_mode), 0o600)
        with open(files[0]) as f:
            text = f.read()
        self.assertNotIn('\n', text)
        profile = json.loads(text)
        by_name = check_profile(self, profile)
        total = sum(by_name.values())
        self.assertGreater(by_name.get('big', 0) * 2, total, by_name)
        self.assertGreater(by_name.get('small', 0), 0, by_name)
        self.assertEqual(by_name.get('garbage', 0), 0, by_name)
        # Scaled back: near the real size of what big keeps (100000
        # objects with an array each, several megabytes).
        self.assertGreater(by_name['big'], 4_000_000, by_name)
        big = [n for n in walk(profile['head']) if n['callFrame']['functionName'] == 'big'][0]
        self.assertTrue(big['callFrame']['url'].endswith('allocate.js'))
        self.assertEqual(big['callFrame']['lineNumber'], 3)
        parents = [n for n in walk(profile['head']) if big in n['children']]
        self.assertEqual(parents[0]['callFrame']['functionName'], 'main')

    def test_a_profile_stopped_by_the_script_writes_nothing(self):
        # The v8 module's stop ends the one sampling profile of the thread.
        proc = run('--heap-prof', '-e',
                   'const v8 = require("v8");'
                   'try { v8.startHeapProfile(); } catch (e) { console.log(e.code); }',
                   cwd=self.dir)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout, b'ERR_HEAP_PROFILE_HAVE_BEEN_STARTED\n')
        self.assertEqual(len(self.profiles()), 1)

    def test_recursion_to_the_stack_limit_runs_as_without_the_profiler(self):
        # One object in four sampled, the deepest frames' ones too. A sample
        # may be skipped there; the program runs on.
        for name, function in DEEP_FUNCTIONS:
            program = DEEP % function
            worker = ('const { Worker } = require("worker_threads");'
                      f'new Worker({json.dumps(program)}, {{ eval: true }});')
            for where, args in (('main thread', [program]), ('worker', [worker])):
                with self.subTest(frames=name, where=where):
                    proc = run('--heap-prof', '--heap-prof-interval=256', '-e', *args,
                               cwd=self.dir, timeout=120)
                    self.assertEqual(proc.returncode, 0, proc.stderr[-2000:])
                    self.assertEqual(proc.stdout, b'ok true\n')
                    files = self.profiles()
                    self.assertEqual(len(files), 1 if where == 'main thread' else 2, files)
                    kept = 0
                    for path in files:
                        with open(path) as f:
                            kept += check_profile(self, json.load(f)).get('down', 0)
                        os.unlink(path)
                    # The objects the recursion kept are in the profile.
                    self.assertGreater(kept, 0)


if __name__ == '__main__':
    unittest.main()
