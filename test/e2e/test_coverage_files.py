"""Coverage files from VORN_V8_COVERAGE and v8.takeCoverage()/stopCoverage():
where they go, their counts and offsets, and what bad directories get."""
import base64
import glob
import json
import os
import re
import tempfile
import unittest

from vorn_e2e import run

SCRIPT = '''\
'use strict';
const v8 = require('v8');
function called(a) {
  if (a) {
    return 'yes';
  }
  return 'no';
}
function uncalled() { return 0; }
called(true);
if (process.argv[2] === 'take') {
  v8.takeCoverage();
  console.log(require('fs').readdirSync(process.env.VORN_V8_COVERAGE).length);
  v8.stopCoverage();
  v8.takeCoverage();
}
if (process.argv[2] === 'quiet') {
  v8.takeCoverage();
  v8.stopCoverage();
}
'''

# Makes a code cache of a script whose functions stay lazy, or runs the
# script from it and prints whether it was refused, then calls a function
# that was lazy in the cache and another that was not.
CACHED_SCRIPT = '''\
const vm = require('vm');
const fs = require('fs');
const [, , mode, file] = process.argv;
const text = 'function lazyInCache(a) { return a + 1; }\\n' +
  'function ranFirst() { return 1; }\\nranFirst(); [lazyInCache, ranFirst];';
if (mode === 'make') {
  const script = new vm.Script(text, { filename: 'inner.js' });
  script.runInThisContext();
  fs.writeFileSync(file, script.createCachedData());
} else {
  const script = new vm.Script(text, { filename: 'inner.js', cachedData: fs.readFileSync(file) });
  const [lazy, ran] = script.runInThisContext();
  console.log(script.cachedDataRejected, lazy(1), ran());
}
'''


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items() if k != 'VORN_V8_COVERAGE'}
    env.update(extra)
    return env


class CoverageFiles(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.script = os.path.join(self.dir, 'app.js')
        with open(self.script, 'w') as f:
            f.write(SCRIPT)

    def tearDown(self):
        self.tmp.cleanup()

    def files(self, where):
        return sorted(glob.glob(os.path.join(self.dir, where, 'coverage-*.json')))

    def script_coverage(self, path):
        with open(path) as f:
            document = json.load(f)
        self.assertEqual(list(document), ['result'])
        for script in document['result']:
            self.assertEqual(set(script), {'scriptId', 'url', 'functions'})
            for function in script['functions']:
                self.assertEqual(set(function),
                                 {'functionName', 'ranges', 'isBlockCoverage'})
                first = function['ranges'][0]
                for r in function['ranges']:
                    self.assertLessEqual(first['startOffset'], r['startOffset'])
                    self.assertLess(r['startOffset'], r['endOffset'])
                    self.assertLessEqual(r['endOffset'], first['endOffset'])
                    self.assertGreaterEqual(r['count'], 0)
        mine = [s for s in document['result'] if s['url'].endswith('app.js')]
        self.assertEqual(len(mine), 1, [s['url'] for s in document['result']])
        return mine[0]

    def test_counts_and_offsets_of_a_script(self):
        proc = run(self.script, env=clean_env(VORN_V8_COVERAGE='cov'), cwd=self.dir)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        files = self.files('cov')
        self.assertEqual(len(files), 1)
        self.assertRegex(os.path.basename(files[0]), r'^coverage-\d+-\d{13}-0\.json$')
        script = self.script_coverage(files[0])
        functions = {f['functionName']: f for f in script['functions']}
        self.assertEqual(functions['called']['ranges'][0]['count'], 1)
        self.assertEqual(functions['uncalled']['ranges'], [
            {**functions['uncalled']['ranges'][0], 'count': 0}])
        # Each function's range cuts its own text out of the file.
        for name, body in (('called', "return 'no';"), ('uncalled', 'return 0;')):
            first = functions[name]['ranges'][0]
            text = SCRIPT[first['startOffset']:first['endOffset']]
            self.assertIn(body, text)
            self.assertTrue(text.endswith('}'), text)
            self.assertNotIn('function', text.replace('function ' + name, ''))
        # The branch not taken counts 0 inside called.
        blocks = functions['called']['ranges'][1:]
        self.assertTrue(functions['called']['isBlockCoverage'])
        self.assertTrue(any(r['count'] == 0 and "return 'no'" in
                            SCRIPT[r['startOffset']:r['endOffset']] for r in blocks),
                        blocks)

    def test_a_function_range_starts_at_its_own_text(self):
        # Functions that never run, one per shape of head: each range
        # starts at the head (not at the parameter list), so the head is
        # not counted as run by the enclosing script.
        shapes = """\
'use strict';
async function asyncFn(a) { return a; }
function* gen(a) { yield a; }
class K {
  static stat(a) { return a; }
  get prop() { return 1; }
  set prop(v) {}
  method(a) { return a; }
  async am(a) { return a; }
  static async *sag(a) {}
}
const obj = { key(a) { return a; }, async ak(a) { return a; }, ['com' + 'puted'](a) {} };
const arrow = async (a) => a;
const plain = (a) => a;
new K();
"""
        path = os.path.join(self.dir, 'shapes.js')
        with open(path, 'w') as f:
            f.write(shapes)
        proc = run(path, env=clean_env(VORN_V8_COVERAGE='cov'), cwd=self.dir)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        [file] = self.files('cov')
        with open(file) as f:
            document = json.load(f)
        [script] = [s for s in document['result'] if s['url'].endswith('shapes.js')]
        starts = {f['ranges'][0]['startOffset']: f['ranges'][0]['count']
                  for f in script['functions']}
        heads = ['async function asyncFn', 'function* gen', 'static stat', 'get prop',
                 'set prop', 'method(', 'async am', 'static async *sag', 'key(',
                 'async ak', "['com'", 'async (a)', '(a) => a;\nnew']
        for head in heads:
            with self.subTest(head=head):
                at = shapes.index(head)
                self.assertEqual(starts.get(at), 0, (at, sorted(starts)))

    def test_take_and_stop(self):
        proc = run(self.script, 'take', env=clean_env(VORN_V8_COVERAGE='cov'),
                   cwd=self.dir)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        # takeCoverage wrote one file at once; after stopCoverage neither a
        # take nor the exit writes another.
        self.assertEqual(proc.stdout, b'1\n')
        self.assertEqual(len(self.files('cov')), 1)

    def test_a_cache_made_without_counting_is_refused_while_counting(self):
        # A cache of a script that ran lazily leaves functions lazy, which
        # the engine cannot compile while it counts lines (it used to stop
        # the process); the built-ins' own caches are of that kind too.
        script = os.path.join(self.dir, 'cached.js')
        with open(script, 'w') as f:
            f.write(CACHED_SCRIPT)
        cache = os.path.join(self.dir, 'cache.bin')
        proc = run(script, 'make', cache, env=clean_env(), cwd=self.dir)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        for env, rejected in ((clean_env(), b'false'), (clean_env(VORN_V8_COVERAGE='cov'), b'true')):
            with self.subTest(counting='VORN_V8_COVERAGE' in env):
                proc = run(script, 'use', cache, env=env, cwd=self.dir)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertEqual(proc.stdout, rejected + b' 2 1\n')
        files = self.files('cov')
        self.assertEqual(len(files), 1)
        document = json.load(open(files[0]))
        mine = [s for s in document['result'] if s['url'].endswith('inner.js')]
        self.assertEqual(len(mine), 1)
        functions = {f['functionName']: f for f in mine[0]['functions']}
        self.assertEqual(functions['lazyInCache']['ranges'][0]['count'], 1)

    def test_nothing_without_the_variable(self):
        for env in (clean_env(), clean_env(VORN_V8_COVERAGE='')):
            with self.subTest(set='VORN_V8_COVERAGE' in env):
                proc = run(self.script, 'quiet', env=env, cwd=self.dir)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertEqual(self.files('**'), [])

    def test_workers_write_their_own_files(self):
        script = ('const { Worker } = require("worker_threads");'
                  'new Worker("function inWorker() {} inWorker();", { eval: true });')
        proc = run('-e', script, env=clean_env(VORN_V8_COVERAGE='cov'), cwd=self.dir)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        threads = sorted(re.match(r'coverage-\d+-\d+-(\d+)\.json', os.path.basename(f)).group(1)
                         for f in self.files('cov'))
        self.assertEqual(len(threads), 2, threads)
        self.assertEqual(threads[0], '0')

    def test_unusable_directory_prints_and_goes_on(self):
        with open(os.path.join(self.dir, 'blocker'), 'w'):
            pass
        proc = run('-e', 'process.exitCode = 6',
                   env=clean_env(VORN_V8_COVERAGE='blocker/sub'), cwd=self.dir)
        self.assertEqual(proc.returncode, 6)
        self.assertEqual(
            proc.stderr,
            b'ENOTDIR: Failed to create coverage profile directory '
            + os.path.join(os.path.realpath(self.dir), 'blocker', 'sub').encode() + b'\n')

    def test_source_maps_found_are_listed(self):
        # An inline map: the file lists it under the code's URL, whichever
        # way the program ends; without source-map support nothing is added.
        payload = {'version': 3, 'sources': ['orig.ts'], 'names': [],
                   'mappings': 'AAAA'}
        comment = ('//# sourceMappingURL=data:application/json;base64,'
                   + base64.b64encode(json.dumps(payload).encode()).decode())
        url = 'file://' + os.path.join(os.path.realpath(self.dir), 'mapped.js')
        endings = {
            'end': ('', 0),
            'exit': ('process.exit(3);', 3),
            'throw': ("throw new Error('boom');", 1),
            'take': ("require('v8').takeCoverage(); require('v8').stopCoverage();", 0),
        }
        for name, (ending, code) in endings.items():
            for maps in (True, False):
                with self.subTest(ending=name, maps=maps):
                    script = os.path.join(self.dir, 'mapped.js')
                    text = 'function f() { return 1; }\nf();\n' + ending + '\n' + comment + '\n'
                    with open(script, 'w') as f:
                        f.write(text)
                    where = f'cov-{name}-{maps}'
                    flags = ['--enable-source-maps'] if maps else []
                    proc = run(*flags, script, env=clean_env(VORN_V8_COVERAGE=where),
                               cwd=self.dir)
                    self.assertEqual(proc.returncode, code, proc.stderr)
                    files = self.files(where)
                    self.assertEqual(len(files), 1)
                    with open(files[0]) as f:
                        document = json.load(f)
                    if not maps:
                        self.assertEqual(list(document), ['result'])
                        continue
                    self.assertEqual(list(document), ['result', 'source-map-cache'])
                    self.assertEqual(document['source-map-cache'], {url: {
                        'url': url,
                        'data': payload,
                        'lineLengths': [len(line) for line in text.split('\n')],
                    }})


if __name__ == '__main__':
    unittest.main()
