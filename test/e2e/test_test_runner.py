"""The test runner on fixture projects made at test time: every reporter's
output on passes, failures, skips, todos and a timeout; exit codes; file
discovery, sharding, name patterns and --test-only; hooks, plans, mocks and
snapshots."""
import os
import re
import shutil
import tempfile
import textwrap
import unittest
import xml.etree.ElementTree as ET

from vorn_e2e import run

MIXED = """
const { test, describe, it } = require('vorn:test');
const assert = require('assert');
test('adds', () => { assert.strictEqual(1 + 1, 2); });
test('compares', () => { assert.deepStrictEqual({ a: 1, b: [1, 2] }, { a: 1, b: [1, 3] }); });
test('skipped', { skip: 'not today' }, () => { throw new Error('ran'); });
test.todo('later');
test('hangs', { timeout: 100 }, () => new Promise(() => {}));
describe('group', () => {
  it('inner', () => {});
  it('inner async', async () => { await new Promise((r) => setImmediate(r)); });
});
"""


def write(root, files):
    for name, text in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w') as f:
            f.write(textwrap.dedent(text))


class Project:
    def __init__(self, files):
        self.dir = tempfile.mkdtemp(prefix='vorn-test-runner-')
        write(self.dir, files)

    def run(self, *args):
        return run(*args, cwd=self.dir, timeout=120)

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class ReporterTest(unittest.TestCase):
    def setUp(self):
        self.project = Project({'mixed.test.js': MIXED})
        self.addCleanup(self.project.close)

    def test_spec(self):
        r = self.project.run('--test', '--test-reporter=spec')
        out = r.stdout.decode()
        self.assertEqual(r.returncode, 1, out)
        for line in ['\u2714 adds', '\u2716 compares', '\u2013 skipped', '# SKIP',
                     '\u2026 later', '# TODO', '\u2716 hangs', 'test timed out after 100ms',
                     '\u25b6 group', '  \u2714 inner', '\u2714 group',
                     '\u2139 tests 7', '\u2139 suites 1', '\u2139 pass 3', '\u2139 fail 2',
                     '\u2139 skipped 1', '\u2139 todo 1', 'failing tests:']:
            self.assertIn(line, out)
        # The failing assertion shows both sides of the difference.
        self.assertRegex(out, r'(?s)b: \[.*\+ +2.*- +3')
        self.assertNotIn('vorn:internal/test_runner', out)

    def test_skip_and_todo_reasons_in_every_text_reporter(self):
        reasons = Project({'reasons.test.js': """
            const test = require('vorn:test');
            test('by option', { skip: 'not ready' }, () => {});
            test('by call', (t) => { t.skip('flaky here'); });
            test('todo option', { todo: 'needs a fixture' }, () => {});
            test('todo call', (t) => { t.todo('half done'); });
            test('bare skip', { skip: true }, () => {});
            test('bare todo', { todo: true }, () => {});
        """})
        self.addCleanup(reasons.close)
        cases = [
            # reporter, the line of each test
            ('spec', [r'\u2013 by option \([\d.]+ms\) # SKIP not ready$',
                      r'\u2013 by call \([\d.]+ms\) # SKIP flaky here$',
                      r'\u2026 todo option \([\d.]+ms\) # TODO needs a fixture$',
                      r'\u2026 todo call \([\d.]+ms\) # TODO half done$',
                      r'\u2013 bare skip \([\d.]+ms\) # SKIP$',
                      r'\u2026 bare todo \([\d.]+ms\) # TODO$']),
            ('tap', [r'ok 1 - by option # SKIP not ready$', r'ok 2 - by call # SKIP flaky here$',
                     r'ok 3 - todo option # TODO needs a fixture$', r'ok 4 - todo call # TODO half done$',
                     r'ok 5 - bare skip # SKIP$', r'ok 6 - bare todo # TODO$']),
        ]
        for reporter, lines in cases:
            with self.subTest(reporter=reporter):
                r = reasons.run('--test', '--test-reporter=' + reporter)
                out = r.stdout.decode()
                self.assertEqual(r.returncode, 0, out + r.stderr.decode())
                for line in lines:
                    self.assertRegex(out, '(?m)^' + line)

    def test_tap(self):
        r = self.project.run('--test', '--test-reporter=tap')
        out = r.stdout.decode()
        self.assertEqual(r.returncode, 1, out)
        self.assertTrue(out.startswith('TAP version 13\n'), out)
        for pattern in [r'(?m)^ok 1 - adds$', r'(?m)^not ok 2 - compares$',
                        r'(?m)^ok 3 - skipped # SKIP not today$', r'(?m)^ok 4 - later # TODO$',
                        r'(?m)^not ok 5 - hangs$', r"failureType: 'testTimeoutFailure'",
                        r'(?m)^    ok 1 - inner$', r'(?m)^    1\.\.2$', r'(?m)^ok 6 - group$',
                        r'(?m)^1\.\.6$', r'(?m)^# pass 3$', r'(?m)^# fail 2$',
                        r"operator: 'deepStrictEqual'", r"code: 'ERR_ASSERTION'"]:
            self.assertRegex(out, pattern)

    def test_dot(self):
        r = self.project.run('--test', '--test-reporter=dot')
        out = r.stdout.decode()
        self.assertEqual(r.returncode, 1, out)
        self.assertEqual(out.splitlines()[0], '.X..X..')
        self.assertIn('\u2716 compares', out)

    def test_junit_to_file_and_spec_to_stdout(self):
        dest = os.path.join(self.project.dir, 'out.xml')
        r = self.project.run('--test', '--test-reporter=junit', '--test-reporter-destination', dest,
                             '--test-reporter=spec', '--test-reporter-destination=stdout')
        self.assertEqual(r.returncode, 1)
        self.assertIn('\u2139 tests 7', r.stdout.decode())
        tree = ET.parse(dest).getroot()
        self.assertEqual(tree.tag, 'testsuites')
        cases = {c.get('name'): c for c in tree.iter('testcase')}
        self.assertIsNotNone(cases['compares'].find('failure'))
        self.assertEqual(cases['hangs'].find('failure').get('type'), 'testTimeoutFailure')
        self.assertIsNotNone(cases['skipped'].find('skipped'))
        self.assertIsNone(cases['adds'].find('failure'))
        group = [s for s in tree.iter('testsuite') if s.get('name') == 'group'][0]
        self.assertEqual((group.get('tests'), group.get('failures')), ('2', '0'))

    def test_lcov_without_coverage_writes_nothing(self):
        r = self.project.run('--test', '--test-reporter=lcov')
        self.assertEqual((r.returncode, r.stdout), (1, b''))

    def test_reporter_count_mismatch(self):
        r = self.project.run('--test', '--test-reporter=tap', '--test-reporter=dot')
        self.assertNotEqual(r.returncode, 0)
        self.assertIn(b'--test-reporter-destination', r.stderr)

    def test_single_file_without_runner(self):
        r = self.project.run('mixed.test.js')
        self.assertEqual(r.returncode, 1)
        self.assertIn('\u2139 pass 3', r.stdout.decode())


class ExitAndDiscoveryTest(unittest.TestCase):
    def project(self, files):
        p = Project(files)
        self.addCleanup(p.close)
        return p

    def test_exit_codes(self):
        cases = [
            ('passing', "require('vorn:test').test('ok', () => {});", 0),
            ('failing', "require('vorn:test').test('bad', () => { throw new Error('x'); });", 1),
            ('todo failing is no failure', "require('vorn:test').test('t', { todo: true }, () => { throw 1; });", 0),
            ('load error', "throw new Error('broken at load');", 1),
            ('no tests, clean exit', "console.log('nothing here');", 0),
            ('no tests, exit code 3', "process.exitCode = 3;", 1),
            ('pending promise', "require('vorn:test').test('p', () => new Promise(() => {}));", 1),
        ]
        for name, body, code in cases:
            with self.subTest(name):
                p = self.project({'a.test.js': body})
                r = p.run('--test')
                self.assertEqual(r.returncode, code, r.stdout.decode() + r.stderr.decode())

    def test_pending_promise_is_cancelled(self):
        p = self.project({'a.test.js': "require('vorn:test').test('p', () => new Promise(() => {}));"})
        out = p.run('--test').stdout.decode()
        self.assertIn('\u2139 cancelled 1', out)
        self.assertIn('event loop has already resolved', out)

    def test_discovery_patterns_and_shards(self):
        files = {name: (f"import {{ test }} from 'vorn:test'; test({name!r}, () => {{}});" if name.endswith('.mjs')
                        else f"require('vorn:test').test({name!r}, () => {{}});")
                 for name in ['a.test.js', 'b-test.js', 'c_test.mjs', 'test-d.cjs', 'test/e.js',
                              'test/sub/f.js', 'sub/test.js']}
        files['helper.js'] = "throw new Error('not a test file');"
        files['vorn_modules/pkg/x.test.js'] = "throw new Error('dependency');"
        p = self.project(files)
        names = lambda r: sorted(re.findall(r'(?m)^ok \d+ - (\S+)$', r.stdout.decode()))
        everything = names(p.run('--test', '--test-reporter=tap'))
        self.assertEqual(everything, sorted(k for k in files if 'vorn_modules' not in k and k != 'helper.js'))
        self.assertEqual(names(p.run('--test', '--test-reporter=tap', 'test/**/*.js')), ['test/e.js', 'test/sub/f.js'])
        self.assertEqual(names(p.run('--test', '--test-reporter=tap', 'b-test.js')), ['b-test.js'])
        shards = [names(p.run('--test', '--test-reporter=tap', f'--test-shard={i}/3')) for i in (1, 2, 3)]
        self.assertEqual(sorted(sum(shards, [])), everything)
        self.assertTrue(all(shards), shards)
        for bad in ['0/3', '4/3', 'x', '1/0']:
            with self.subTest(bad):
                r = p.run('--test', f'--test-shard={bad}')
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(b'--test-shard', r.stderr)

    def test_missing_file_fails(self):
        p = self.project({})
        r = p.run('--test', 'nothing-*.test.js')
        self.assertEqual(r.returncode, 1)
        self.assertIn(b'Could not find', r.stderr)

    def test_name_pattern_skip_pattern_and_only(self):
        body = """
        const { test, describe, it } = require('vorn:test');
        describe('math', () => { it('adds', () => {}); it('subtracts', () => {}); });
        test('strings', () => {});
        test('focus', { only: true }, () => {});
        """
        p = self.project({'a.test.js': body})
        names = lambda *a: re.findall(r'(?m)^\s*ok \d+ - (\S+)', p.run('--test', '--test-reporter=tap', *a).stdout.decode())
        self.assertEqual(names('--test-name-pattern=adds'), ['adds', 'math'])
        self.assertEqual(names('--test-name-pattern=/^MATH/i'), ['adds', 'subtracts', 'math'])
        self.assertEqual(names('--test-skip-pattern=math'), ['strings', 'focus'])
        # Under --test-only the other tests are reported and counted as skipped.
        only = p.run('--test', '--test-reporter=tap', '--test-only').stdout.decode()
        self.assertEqual(re.findall(r'(?m)^\s*ok \d+ - (\S+) # SKIP not marked only$', only),
                         ['adds', 'subtracts', 'strings'])
        self.assertRegex(only, r'(?m)^ok \d+ - focus$')
        for line in ['# tests 4', '# pass 1', '# skipped 3']:
            self.assertIn(f'\n{line}\n', only)
        spec = p.run('--test', '--test-only').stdout.decode()
        self.assertIn('ℹ skipped 3', spec)
        self.assertEqual(names('--test-isolation=none', '--test-name-pattern=str'), ['strings'])


class FeatureTest(unittest.TestCase):
    def run_file(self, body, *args):
        p = Project({'f.test.js': body})
        self.addCleanup(p.close)
        return p, p.run('--test', '--test-reporter=tap', *args)

    def test_hooks_order(self):
        _, r = self.run_file("""
        const { describe, it, before, after, beforeEach, afterEach } = require('vorn:test');
        const log = [];
        describe('s', () => {
          before(() => log.push('before'));
          beforeEach((t) => log.push(`beforeEach ${t.name}`));
          afterEach((t) => log.push(`afterEach ${t.name}`));
          after(() => { log.push('after'); console.log(JSON.stringify(log)); });
          it('a', () => log.push('a'));
          it('b', () => log.push('b'));
        });
        """)
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn('# ["before","beforeEach a","a","afterEach a","beforeEach b","b","afterEach b","after"]',
                      r.stdout.decode())

    def test_plan_assert_and_diagnostics(self):
        _, r = self.run_file("""
        const { test } = require('vorn:test');
        test('planned', (t) => { t.plan(2); t.assert.ok(true); t.assert.strictEqual(1, 1); t.diagnostic('note'); });
        test('short', (t) => { t.plan(3); t.assert.ok(true); });
        test('callback', (t, done) => { setImmediate(done); });
        test('both', (t, done) => Promise.resolve());
        """)
        out = r.stdout.decode()
        self.assertEqual(r.returncode, 1)
        self.assertRegex(out, r'(?m)^ok 1 - planned\n(?:  .*\n)*# note')
        self.assertIn('plan expected 3 assertions but received 1', out)
        self.assertRegex(out, r'(?m)^ok 3 - callback$')
        self.assertIn('passed a callback but also returned a Promise', out)

    def test_concurrency_runs_subtests_together(self):
        _, r = self.run_file("""
        const { test } = require('vorn:test');
        test('parallel', { concurrency: true }, async (t) => {
          let release;
          const gate = new Promise((r) => { release = r; });
          const first = t.test('waits', () => gate);
          const second = t.test('releases', () => { release(); });
          await Promise.all([first, second]);
        });
        """)
        self.assertEqual(r.returncode, 0, r.stdout.decode())

    def test_mocks(self):
        _, r = self.run_file("""
        const { test, mock } = require('vorn:test');
        const assert = require('assert');
        test('fn and method', (t) => {
          const f = t.mock.fn((a, b) => a + b);
          assert.strictEqual(f(1, 2), 3);
          assert.strictEqual(f.mock.callCount(), 1);
          assert.deepStrictEqual(f.mock.calls[0].arguments, [1, 2]);
          f.mock.mockImplementationOnce(() => 'once');
          assert.strictEqual(f(1, 1), 'once');
          assert.strictEqual(f(1, 1), 2);
          const obj = { greet() { return 'hi'; } };
          t.mock.method(obj, 'greet', () => 'mocked');
          assert.strictEqual(obj.greet(), 'mocked');
          t.mock.restoreAll();
          assert.strictEqual(obj.greet(), 'hi');
          const g = mock.getter({ get v() { return 1; } }, 'v', () => 2);
          assert.strictEqual(g.mock.callCount(), 0);
        });
        const shared = { now: () => 'real' };
        test('restored after the test', (t) => { t.mock.method(shared, 'now', () => 'fake'); });
        test('sees the original', () => { assert.strictEqual(shared.now(), 'real'); });
        test('timers', (t) => {
          t.mock.timers.enable({ apis: ['setTimeout', 'setInterval', 'Date'], now: 1000 });
          const seen = [];
          setTimeout(() => seen.push('t50'), 50);
          const iv = setInterval(() => seen.push(`i${Date.now()}`), 20);
          t.mock.timers.tick(45);
          clearInterval(iv);
          t.mock.timers.tick(10);
          assert.deepStrictEqual(seen, ['i1020', 'i1040', 't50']);
          assert.strictEqual(Date.now(), 1055);
          t.mock.timers.reset();
          assert.ok(Date.now() > 1e12);
        });
        test('module mocks need their flag', (t) => {
          assert.throws(() => t.mock.module('fs'), { code: 'ERR_INVALID_STATE' });
        });
        """)
        self.assertEqual(r.returncode, 0, r.stdout.decode())

    def test_snapshots(self):
        body = """
        const { test } = require('vorn:test');
        test('shape', (t) => { t.assert.snapshot({ b: [1, 2], a: 'x' }); t.assert.snapshot(process.env.SNAP_VALUE); });
        """
        p, r = self.run_file(body)
        self.assertEqual(r.returncode, 1)
        self.assertIn('--test-update-snapshots', r.stdout.decode())
        env = dict(os.environ, SNAP_VALUE='first')
        r = run('--test', '--test-update-snapshots', cwd=p.dir, env=env)
        self.assertEqual(r.returncode, 0, r.stdout.decode())
        with open(os.path.join(p.dir, 'f.test.js.snapshot')) as f:
            text = f.read()
        self.assertIn('"shape 1"', text)
        self.assertIn("a: 'x'", text)
        self.assertEqual(run('--test', cwd=p.dir, env=env).returncode, 0)
        r = run('--test', '--test-reporter=tap', cwd=p.dir, env=dict(os.environ, SNAP_VALUE='second'))
        self.assertEqual(r.returncode, 1)
        self.assertIn("snapshot", r.stdout.decode())


if __name__ == '__main__':
    unittest.main()
