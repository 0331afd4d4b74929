"""CPU profiles written by --cpu-prof: where they go, what they hold, and
what bad directories and option values get."""
import glob
import json
import os
import stat
import tempfile
import unittest

from profile_files import ProfileFiles
from vorn_e2e import run

# A busy function that takes most of a 500 ms run.
BUSY = '''
function busy(ms) {
  const end = Date.now() + ms;
  let x = 0;
  while (Date.now() < end) x += Math.sqrt(x + 1);
  return x;
}
function main() { return busy(500); }
main();
'''


def check_profile(test, profile):
    """The format's own invariants; returns the nodes by id."""
    nodes = {node['id']: node for node in profile['nodes']}
    test.assertEqual(len(nodes), len(profile['nodes']), 'node ids are unique')
    test.assertEqual(profile['nodes'][0]['callFrame']['functionName'], '(root)')
    test.assertEqual(len(profile['samples']), len(profile['timeDeltas']))
    for sample in profile['samples']:
        test.assertIn(sample, nodes)
    children = [child for node in profile['nodes'] for child in node['children']]
    test.assertEqual(sorted(children), sorted(set(children)), 'one parent each')
    for child in children:
        test.assertIn(child, nodes)
    test.assertEqual(len(children), len(nodes) - 1, 'a tree under (root)')
    test.assertEqual(sum(node['hitCount'] for node in profile['nodes']),
                     len(profile['samples']))
    test.assertTrue(all(delta >= 0 for delta in profile['timeDeltas']))
    test.assertLessEqual(profile['startTime'] + sum(profile['timeDeltas']),
                         profile['endTime'])
    for node in profile['nodes']:
        frame = node['callFrame']
        test.assertEqual(set(frame), {'functionName', 'scriptId', 'url',
                                      'lineNumber', 'columnNumber'})
        test.assertIsInstance(frame['scriptId'], str)
        test.assertGreaterEqual(frame['lineNumber'], -1)
        # The lines (1-based) the node's own samples fell on.
        ticks = node.get('positionTicks', [])
        test.assertEqual(sum(t['ticks'] for t in ticks), node['hitCount']
                         if frame['scriptId'] != '0' else 0, node)
        test.assertEqual([t['line'] for t in ticks], sorted({t['line'] for t in ticks}))
        test.assertTrue(all(t['line'] >= 1 and t['ticks'] > 0 for t in ticks))
    return nodes


# Two busy methods of one name and their helper, for the profile's reader:
# each function is a node at its own start, and the time splits 1:3.
SPLIT = '''\
function spin(ms) {
  const start = process.threadCpuUsage();
  let x = 0;
  for (;;) {
    for (let i = 0; i < 1000; i++) x += Math.sqrt(x + 1);
    const used = process.threadCpuUsage(start);
    if (used.user + used.system >= ms * 1000) return x;
  }
}
class Small { work() { return spin(100); } }
class Large { work() { return spin(300); } }
const both = () => new Small().work() + new Large().work();
both();
'''


def declared_start(text, marker, offset):
    """Zero-based line and column of `marker`'s first match, plus offset."""
    for line, content in enumerate(text.split('\n')):
        column = content.find(marker)
        if column >= 0:
            return line, column + offset
    raise ValueError(marker)


class CpuProf(ProfileFiles, unittest.TestCase):
    OPTION, SUFFIX, PREFIX, LABEL = '--cpu-prof', '.cpuprofile', 'CPU', 'CPU profile'
    SCRIPT, SCRIPT_NAME = BUSY, 'busy.js'
    BUSY_EVAL = 'for (let i = 0; i < 1e6; i++);'
    WORKER_EVAL = 'let x = 0; for (let i = 0; i < 3e6; i++) x += i;'
    EXTRA_NAME_CASES = [
        (['--cpu-prof-interval=250', '--cpu-prof-name=fine.cpuprofile'],
         'fine.cpuprofile'),
    ]
    BAD_INTERVALS = ('0', '-5', 'abc', '99999999999')
    check_profile = check_profile

    def test_busy_function_owns_most_samples(self):
        proc = run('--cpu-prof', self.script, cwd=self.dir)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stderr, b'')
        files = self.profiles()
        self.assertEqual(len(files), 1)
        name = os.path.basename(files[0])
        self.assertRegex(name, r'^CPU\.\d{8}\.\d{6}\.%s\.0\.\d{3}\.cpuprofile$' % r'\d+')
        self.assertEqual(stat.S_IMODE(os.stat(files[0]).st_mode), 0o600)
        with open(files[0]) as f:
            profile = json.load(f)
        nodes = check_profile(self, profile)
        samples = profile['samples']
        busy = [n for n in nodes.values() if n['callFrame']['functionName'] == 'busy']
        self.assertEqual(len(busy), 1)
        busy = busy[0]
        # Ticks where a loaded machine had the thread descheduled are idle;
        # of the rest, busy has most.
        idle = {n['id'] for n in nodes.values() if n['callFrame']['functionName'] == '(idle)'}
        running = [s for s in samples if s not in idle]
        in_busy = sum(1 for s in running if s == busy['id'])
        self.assertGreater(in_busy * 2, len(running), f'{in_busy} of {len(running)}')
        self.assertTrue(busy['callFrame']['url'].endswith('busy.js'))
        # busy's body is on lines 2-7 of the file (zero-based 1-6).
        self.assertIn(busy['callFrame']['lineNumber'], range(1, 7))
        parent = [n for n in nodes.values() if busy['id'] in n['children']][0]
        self.assertEqual(parent['callFrame']['functionName'], 'main')

    def test_each_function_is_one_node_at_its_start(self):
        path = os.path.join(self.dir, 'split.js')
        with open(path, 'w') as f:
            f.write(SPLIT)
        proc = run('--cpu-prof', '--cpu-prof-name=split.cpuprofile', path, cwd=self.dir)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        with open(os.path.join(self.dir, 'split.cpuprofile')) as f:
            profile = json.load(f)
        nodes = check_profile(self, profile)
        # Children of one parent are different functions.
        for node in nodes.values():
            keys = [tuple(nodes[c]['callFrame'][k] for k in
                          ('scriptId', 'url', 'functionName', 'lineNumber', 'columnNumber'))
                    for c in node['children']]
            self.assertEqual(len(keys), len(set(keys)), keys)
        mine = [n for n in nodes.values() if n['callFrame']['url'].endswith('/split.js')]
        # Where each function starts (its parameter list), zero-based.
        starts = {
            'spin': {declared_start(SPLIT, 'function spin(', 13)},
            'work': {declared_start(SPLIT, 'class Small { work(', 18),
                     declared_start(SPLIT, 'class Large { work(', 18)},
            'both': {declared_start(SPLIT, '() =>', 0)},
        }
        for name, expected in starts.items():
            seen = {(n['callFrame']['lineNumber'], n['callFrame']['columnNumber'])
                    for n in mine if n['callFrame']['functionName'] == name}
            self.assertEqual(seen, expected, name)
        # The samples in spin fall within its lines (1-based 1-9).
        spins = [n for n in mine if n['callFrame']['functionName'] == 'spin']
        for spin in spins:
            for tick in spin.get('positionTicks', []):
                self.assertIn(tick['line'], range(1, 10))
        # spin under each work: three times the CPU time under Large.
        by_caller = {}
        for spin in spins:
            caller = [n for n in mine if spin['id'] in n['children']][0]
            by_caller[caller['callFrame']['lineNumber']] = spin['hitCount']
        small = by_caller.get(declared_start(SPLIT, 'class Small', 0)[0], 0)
        large = by_caller.get(declared_start(SPLIT, 'class Large', 0)[0], 0)
        self.assertGreater(small, 0, by_caller)
        self.assertGreater(large, small * 2, by_caller)

    def test_finer_interval_takes_more_samples(self):
        counts = {}
        for interval in ('4000', '250'):
            name = f'i{interval}.cpuprofile'
            proc = run('--cpu-prof', f'--cpu-prof-interval={interval}',
                       f'--cpu-prof-name={name}', self.script, cwd=self.dir)
            self.assertEqual(proc.returncode, 0, proc.stderr)
            with open(os.path.join(self.dir, name)) as f:
                counts[interval] = len(json.load(f)['samples'])
        # Sixteen times the rate; well over twice the samples even when
        # the machine is busy.
        self.assertGreater(counts['250'], 2 * counts['4000'], counts)



# Programs that run under a fine-grained profile as they do without one:
# regular expressions (the engine fails a match whose matching is cut short
# too often) at the bottom of deep stacks, near the stack limit, in a
# require chain, in a worker and in async code.
MATCHES = r'''
function matches(n) {
  let c = 0;
  for (let i = 0; i < n; i++) if (/\/$/.test('abc/' + i)) c++;
  return c;
}
'''
DEEP = MATCHES + '''
function deep(n) { return n > 0 ? deep(n - 1) + 0 : matches(200000); }
console.log(deep(1000));
'''
SHAPES = {
    'deep.js': DEEP,
    'long.js': "console.log(/^(a+)+$/.test('a'.repeat(20) + 'b') ? 1 : 0);\n",
    'near.js': MATCHES + '''
let reached = 0;
function down(n, target) {
  reached = n;
  return n >= target ? matches(50000) : down(n + 1, target) + 0;
}
// How deep recursion gets varies from run to run with the code's tier: a
// descent that fails before its target met the stack's own limit and tries
// less deep; a failure at the target is the fault.
try { down(0, 1e9); } catch (e) { }
let target = Math.floor(reached * 0.9);
let result;
for (;;) {
  try {
    result = down(0, target);
    break;
  } catch (e) {
    if (reached >= target) throw e;
    target = Math.floor(reached * 0.9);
  }
}
console.log(result);
''',
    'chain.js': "console.log(require('./chain/m0.js'));\n",
    'worker.js': ("const { Worker } = require('worker_threads');\n"
                  "new Worker(%s, { eval: true }).on('message', (m) => console.log(m));\n"
                  % json.dumps(DEEP.replace(
                      'console.log(', "require('worker_threads').parentPort.postMessage("))),
    'async.js': MATCHES + '''
async function deep(n) {
  if (n > 0) return await deep(n - 1);
  let c = 0;
  for (let i = 0; i < 100; i++) {
    c += matches(1000);
    await null;
  }
  return c;
}
deep(1000).then((c) => console.log(c));
''',
}


class CpuProfProgramsRunAsWithout(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        for name, text in SHAPES.items():
            with open(os.path.join(self.dir, name), 'w') as f:
                f.write(text)
        os.mkdir(os.path.join(self.dir, 'chain'))
        for i in range(100):
            with open(os.path.join(self.dir, 'chain', f'm{i}.js'), 'w') as f:
                f.write(f"module.exports = require('./m{i + 1}.js') + 0;\n" if i < 99
                        else MATCHES + 'module.exports = matches(200000);\n')

    def tearDown(self):
        self.tmp.cleanup()

    def test_shapes_under_a_fine_interval(self):
        for name in SHAPES:
            with self.subTest(shape=name):
                plain = run(name, cwd=self.dir, timeout=120)
                self.assertEqual((plain.returncode, plain.stdout, plain.stderr),
                                 (0, b'0\n', b''))
                out = os.path.join(self.dir, 'prof-' + name)
                proc = run('--cpu-prof', '--cpu-prof-interval=100', f'--cpu-prof-dir={out}',
                           name, cwd=self.dir, timeout=120)
                self.assertEqual(proc.stderr, b'')
                self.assertEqual((proc.returncode, proc.stdout), (0, b'0\n'))
                files = glob.glob(os.path.join(out, '*.cpuprofile'))
                self.assertEqual(len(files), 2 if name == 'worker.js' else 1, files)
                for path in files:
                    with open(path) as f:
                        check_profile(self, json.load(f))


if __name__ == '__main__':
    unittest.main()
