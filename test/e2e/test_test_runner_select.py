"""The test runner choosing and replacing what runs: tag filters with their
expression syntax, rerunning only the tests that failed last time, and
module mocks seen by require() and import."""
import json
import os
import re
import unittest

from test_test_runner import Project


def passed_names(result):
    return re.findall(r'(?m)^\s*ok \d+ - (.+?)(?: # .*)?$', result.stdout.decode())


def all_names(result):
    return re.findall(r'(?m)^\s*(?:not )?ok \d+ - (.+?)(?: # .*)?$', result.stdout.decode())


TAGGED = """
const { test, describe } = require('vorn:test');
test('plain', () => {});
test('fast one', { tags: ['fast'] }, () => {});
test('slow db', { tags: ['slow', 'db'] }, () => {});
describe('net', { tags: ['network'] }, () => {
  test('inherits', () => {});
  test('also slow', { tags: ['slow'] }, () => {});
});
"""


class TagFilterTest(unittest.TestCase):
    def setUp(self):
        self.project = Project({'tags.test.js': TAGGED})
        self.addCleanup(self.project.close)

    def names(self, *filters, runner=True):
        args = ['--experimental-test-tag-filter=' + f for f in filters]
        if runner:
            r = self.project.run('--test', '--test-reporter=tap', *args)
        else:
            r = self.project.run('--test-reporter=tap', *args, 'tags.test.js')
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        return passed_names(r)

    def test_expressions(self):
        table = [
            (['fast'], ['fast one']),
            (['slow'], ['slow db', 'also slow', 'net']),
            (['!slow'], ['plain', 'fast one', 'inherits', 'net']),
            (['slow & !db'], ['also slow', 'net']),
            (['fast | db'], ['fast one', 'slow db']),
            (['network & (slow | fast)'], ['also slow', 'net']),
            (['network', '!slow'], ['inherits', 'net']),
            # A file none of whose tests is left counts as one passing entry.
            (['missing'], ['tags.test.js']),
        ]
        for filters, expected in table:
            with self.subTest(filters=filters):
                self.assertEqual(self.names(*filters), expected)

    def test_in_process_run_filters_too(self):
        self.assertEqual(self.names('db', runner=False), ['slow db'])

    def test_bad_filters_and_tags(self):
        for bad in ['  ', 'a &', '(a', 'a b', 'a $ b', '!', 'a)']:
            with self.subTest(filter=bad):
                r = self.project.run('--test', '--experimental-test-tag-filter=' + bad)
                self.assertEqual(r.returncode, 1)
                self.assertIn(b'ERR_INVALID_ARG_VALUE', r.stderr)
        p = Project({'bad.test.js': """
            const { test } = require('vorn:test');
            for (const tags of ['x', [1], ['has space']]) {
              try { test('t', { tags }, () => {}); } catch (e) { console.log(e.code); }
            }
        """})
        self.addCleanup(p.close)
        out = p.run('bad.test.js').stdout.decode()
        self.assertEqual(re.findall(r'ERR_\w+', out),
                         ['ERR_INVALID_ARG_TYPE', 'ERR_INVALID_ARG_TYPE', 'ERR_INVALID_ARG_VALUE'])


class RerunFailuresTest(unittest.TestCase):
    def test_only_failures_run_again_until_they_pass(self):
        p = Project({
            'a.test.js': """
                const { test, describe } = require('vorn:test');
                const fs = require('fs');
                const fixed = fs.existsSync(__dirname + '/fixed');
                test('a passes', () => {});
                describe('outer', () => {
                  test('a fails', () => { if (!fixed) throw new Error('no'); });
                  test('a ok', () => {});
                });
            """,
            'b.test.js': """
                const { test } = require('vorn:test');
                test('b passes', () => {});
            """,
            'c.test.js': "throw new Error('does not load');\n",
        })
        self.addCleanup(p.close)
        state = os.path.join(p.dir, 'rerun.json')
        flag = '--test-rerun-failures=' + state

        first = p.run('--test', '--test-reporter=tap', '--test-reporter-destination=stdout', flag)
        self.assertEqual(first.returncode, 1)
        self.assertEqual(len(all_names(first)), 6, first.stdout)
        with open(state) as f:
            failures = json.load(f)['failures']
        self.assertEqual(sorted((os.path.basename(x['file']), x['test']) for x in failures),
                         [('a.test.js', ['outer', 'a fails']), ('c.test.js', None)])

        # Only the failing test of a.test.js, and all of c.test.js, run.
        second = p.run('--test', '--test-reporter=tap', '--test-reporter-destination=stdout', flag)
        self.assertEqual(second.returncode, 1)
        self.assertEqual(all_names(second), ['a fails', 'outer', 'c.test.js'])

        os.remove(os.path.join(p.dir, 'c.test.js'))
        open(os.path.join(p.dir, 'fixed'), 'w').close()
        third = p.run('--test', '--test-reporter=tap', '--test-reporter-destination=stdout', flag)
        self.assertEqual(third.returncode, 0, third.stdout)
        self.assertEqual(all_names(third), ['a fails', 'outer'])
        with open(state) as f:
            self.assertEqual(json.load(f)['failures'], [])

        # Nothing failed last time: everything runs.
        fourth = p.run('--test', '--test-reporter=dot', flag)
        self.assertEqual(fourth.returncode, 0)
        self.assertEqual(fourth.stdout.decode().splitlines()[0], '....')


class ModuleMockTest(unittest.TestCase):
    def test_mocked_for_require_and_import_then_restored(self):
        p = Project({
            'dep.js': "exports.real = true; exports.value = 'real';\n",
            'user.cjs': "module.exports = () => require('./dep.js').value;\n",
            'mock.test.mjs': """
                import { test } from 'vorn:test';
                import assert from 'assert';
                import { createRequire } from 'module';
                const require = createRequire(import.meta.url);

                test('module mocks', async (t) => {
                  const m = t.mock.module('./dep.js', {
                    namedExports: { value: 'mocked', extra: 1 },
                    defaultExport: { fromDefault: true },
                  });
                  const ns = await import('./dep.js');
                  assert.strictEqual(ns.value, 'mocked');
                  assert.strictEqual(ns.default.fromDefault, true);
                  assert.strictEqual(ns.real, undefined);
                  assert.strictEqual(require('./user.cjs')(), 'mocked');
                  assert.strictEqual(require('./dep.js').fromDefault, true);
                  assert.throws(() => t.mock.module('./dep.js', {}), { code: 'ERR_INVALID_STATE' });
                  m.restore();
                  delete require.cache[require.resolve('./user.cjs')];
                  assert.strictEqual(require('./user.cjs')(), 'real');
                });

                test('built-in and missing modules', async (t) => {
                  t.mock.module('fs', { namedExports: { readFileSync: () => 'fake' } });
                  t.mock.module('not-installed', { defaultExport: 42 });
                  assert.strictEqual((await import('fs')).readFileSync(), 'fake');
                  assert.strictEqual(require('fs').readFileSync(), 'fake');
                  assert.strictEqual((await import('not-installed')).default, 42);
                  assert.strictEqual(require('not-installed'), 42);
                });

                test('restored when the test ends', () => {
                  assert.strictEqual(typeof require('fs').readFileSync('dep.js', 'utf8'), 'string');
                });

                test('argument checks', (t) => {
                  assert.throws(() => t.mock.module(1), { code: 'ERR_INVALID_ARG_TYPE' });
                  assert.throws(() => t.mock.module('x', { cache: 'yes' }), { code: 'ERR_INVALID_ARG_TYPE' });
                  assert.throws(() => t.mock.module('x', { namedExports: 3 }), { code: 'ERR_INVALID_ARG_TYPE' });
                });
            """,
        })
        self.addCleanup(p.close)
        r = p.run('--test', '--experimental-test-module-mocks', '--test-reporter=tap')
        self.assertEqual(r.returncode, 0, r.stdout.decode() + r.stderr.decode())
        self.assertEqual(len(passed_names(r)), 4)
        off = p.run('--test', '--test-reporter=tap')
        self.assertEqual(off.returncode, 1)
        self.assertIn('--experimental-test-module-mocks', off.stdout.decode())


class RandomOrderTest(unittest.TestCase):
    def setUp(self):
        self.project = Project({f'test/t{i}.test.js':
                                f"require('vorn:test').test('file {i}', () => {{}});\n"
                                for i in range(8)})
        self.addCleanup(self.project.close)

    def order(self, *args):
        r = self.project.run('--test', '--test-reporter=tap', *args)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        seeds = re.findall(r'(?m)^# test files run in random order, seed (\d+)$',
                           r.stdout.decode())
        return all_names(r), seeds

    def test_seeded_shuffle_prints_its_seed(self):
        in_order = [f'file {i}' for i in range(8)]
        self.assertEqual(self.order(), (in_order, []))
        # A seed gives one order, in either isolation, and says so.
        first, seeds = self.order('--test-random-seed=42')
        self.assertEqual(seeds, ['42'])
        self.assertEqual(sorted(first), in_order)
        self.assertNotEqual(first, in_order)
        self.assertEqual(self.order('--test-random-seed=42'), (first, ['42']))
        self.assertEqual(self.order('--test-random-seed=42', '--test-isolation=none'),
                         (first, ['42']))
        self.assertNotEqual(self.order('--test-random-seed=7')[0], first)
        # Without a seed one is chosen and printed; it repeats the order.
        shuffled, seeds = self.order('--test-randomize')
        self.assertEqual(len(seeds), 1)
        self.assertEqual(self.order('--test-random-seed=' + seeds[0]), (shuffled, seeds))


if __name__ == '__main__':
    unittest.main()
