"""Test-runner coverage on a fixture project with a partly covered file:
the figures in the spec reporter's table, the lcov file's grammar and counts, the
include/exclude globs and the thresholds."""
import os
import re
import subprocess
import unittest

from test_test_runner import Project

# `unused` (lines 3-7), line 12 and `neverCalled` (line 14) never run: half
# the named functions are called; `pick` takes one arm of its branch only.
MATH = """\
'use strict';
function add(a, b) { return a + b; }
function unused(a) {
  const doubled = a * 2;
  const tripled = a * 3;
  return doubled + tripled;
}
function pick(flag) {
  if (flag) {
    return 'yes';
  }
  return 'no';
}
function neverCalled() { return 0; }
module.exports = { add, unused, pick, neverCalled };
"""

TESTS = """\
const { test } = require('vorn:test');
const assert = require('assert');
const { add, pick } = require('../lib/math.js');
test('adds', () => { assert.strictEqual(add(1, 2), 3); });
test('picks', () => { assert.strictEqual(pick(true), 'yes'); });
"""

FILES = {
    'lib/math.js': MATH,
    'lib/other.js': "module.exports = () => 1;\n",
    'test/math.test.js': TESTS,
    'test/other.test.js': "const { test } = require('vorn:test');\n"
                          "test('other', () => { require('../lib/other.js')(); });\n",
    'vorn_modules/dep/index.js': "module.exports = 1;\n",
}


def parse_lcov(text):
    """Checks the tracefile grammar and gives {path: record}."""
    records = {}
    current = None
    for line in text.splitlines():
        if line == 'end_of_record':
            assert current is not None, 'end_of_record outside a record'
            records[current['SF']] = current
            current = None
            continue
        tag, sep, rest = line.partition(':')
        assert sep == ':', 'not a record line: %r' % line
        if tag == 'TN':
            current = {'FN': [], 'FNDA': [], 'DA': {}, 'BRDA': []}
        elif tag == 'SF':
            current['SF'] = rest
        elif tag == 'FN':
            m = re.fullmatch(r'(\d+),(.+)', rest)
            assert m, line
            current['FN'].append((int(m.group(1)), m.group(2)))
        elif tag == 'FNDA':
            m = re.fullmatch(r'(\d+),(.+)', rest)
            assert m, line
            current['FNDA'].append((int(m.group(1)), m.group(2)))
        elif tag == 'DA':
            m = re.fullmatch(r'(\d+),(\d+)', rest)
            assert m, line
            current['DA'][int(m.group(1))] = int(m.group(2))
        elif tag == 'BRDA':
            assert re.fullmatch(r'\d+,\d+,\d+,(\d+|-)', rest), line
            current['BRDA'].append(rest)
        elif tag in ('FNF', 'FNH', 'LF', 'LH', 'BRF', 'BRH'):
            assert re.fullmatch(r'\d+', rest), line
            current[tag] = int(rest)
        else:
            raise AssertionError('unknown tag %r' % tag)
    assert current is None, 'record not ended'
    for r in records.values():
        assert r['FNF'] == len(r['FN']) and r['LF'] == len(r['DA']), r
        assert r['LH'] == sum(1 for c in r['DA'].values() if c > 0), r
        assert r['FNH'] == sum(1 for c, _ in r['FNDA'] if c > 0), r
        assert [n for _, n in r['FN']] == [n for _, n in r['FNDA']], r
    return records


class CoverageTest(unittest.TestCase):
    def setUp(self):
        self.project = Project(FILES)
        self.addCleanup(self.project.close)

    def table(self, *args):
        r = self.project.run('--test', '--experimental-test-coverage', '--test-reporter=spec', *args)
        out = r.stdout.decode()
        rows = {}
        for line in out[out.index('coverage:'):].splitlines()[2:]:
            cells = line.split()
            if len(cells) >= 4 and re.fullmatch(r'[\d.]+', cells[1] or ''):
                rows[cells[0]] = cells[1:]
        return r, rows

    def test_spec_table(self):
        r, rows = self.table()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        math = rows[os.path.join('lib', 'math.js')]
        # 2 of 4 functions called; ranges of unrun lines skip lines without code.
        lines, branches, functions = (float(x) for x in math[:3])
        self.assertLess(lines, 100)
        self.assertGreater(lines, 0)
        self.assertEqual(functions, 50.0)
        self.assertLess(branches, 100)
        self.assertEqual(' '.join(math[3:]), '3-7, 12-14')
        self.assertEqual(rows[os.path.join('lib', 'other.js')][:1], ['100.00'])
        # Test files and installed packages are not measured.
        self.assertFalse(any('test' in name or 'vorn_modules' in name for name in rows), rows)
        self.assertIn('total', rows)

    def test_lcov_file(self):
        dest = os.path.join(self.project.dir, 'lcov.info')
        r = self.project.run('--test', '--experimental-test-coverage',
                             '--test-reporter=lcov', '--test-reporter-destination=' + dest)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        with open(dest) as f:
            records = parse_lcov(f.read())
        math = records[os.path.join(self.project.dir, 'lib', 'math.js')]
        self.assertEqual(math['DA'][2], 1)
        for line in (4, 5, 6):
            self.assertEqual(math['DA'].get(line), 0, math['DA'])
        calls = {name: count for count, name in math['FNDA']}
        self.assertEqual((calls['add'], calls['pick'], calls['unused'], calls['neverCalled']), (1, 1, 0, 0))
        self.assertEqual((math['FNF'], math['FNH']), (4, 2))
        # "-" is for a branch whose code never ran; pick's branch not
        # taken, in code that ran, is a 0.
        for brda in math['BRDA']:
            line, _, _, taken = brda.split(',')
            self.assertEqual(taken == '-', math['DA'].get(int(line), 0) == 0, math['BRDA'])
        self.assertIn('0', [b.split(',')[3] for b in math['BRDA']
                            if 9 <= int(b.split(',')[0]) <= 12], math['BRDA'])
        self.assertEqual(sorted(os.path.relpath(p, self.project.dir) for p in records),
                         [os.path.join('lib', 'math.js'), os.path.join('lib', 'other.js')])
        # A real reader takes it: genhtml (Debian's lcov) renders a page per
        # file with the same function figures.
        html = os.path.join(self.project.dir, 'html')
        g = subprocess.run(['genhtml', '--quiet', '--output-directory', html, dest],
                           capture_output=True, timeout=60)
        self.assertEqual(g.returncode, 0, g.stdout + g.stderr)
        self.assertNotIn(b'WARNING', g.stderr)
        with open(os.path.join(html, 'lib', 'math.js.gcov.html')) as f:
            self.assertIn('<title>LCOV', f.read())
        with open(os.path.join(html, 'lib', 'math.js.func.html')) as f:
            self.assertIn('neverCalled', f.read())

    def test_include_and_exclude(self):
        table = [
            (['--test-coverage-include=lib/other.js'], ['lib/other.js']),
            (['--test-coverage-exclude=**/other.js'], ['lib/math.js']),
            (['--test-coverage-include=lib/**', '--test-coverage-exclude=lib/math.js'], ['lib/other.js']),
        ]
        for args, expected in table:
            with self.subTest(args=args):
                r, rows = self.table(*args)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertEqual(sorted(k for k in rows if k != 'total'), expected)

    def test_include_all_lists_files_no_test_loaded(self):
        with open(os.path.join(self.project.dir, 'lib', 'unloaded.js'), 'w') as f:
            f.write('function x() {\n  return 1;\n}\n\nmodule.exports = x;\n')
        unloaded = os.path.join('lib', 'unloaded.js')
        _, rows = self.table()
        self.assertNotIn(unloaded, rows)
        for args in (['--test-coverage-include-all'],
                     ['--test-coverage-include-all', '--test-isolation=none']):
            with self.subTest(args=args):
                r, rows = self.table(*args)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertEqual(rows[unloaded][:1], ['0.00'])
                self.assertIn(os.path.join('lib', 'math.js'), rows)
                # Test files and installed packages still stay out.
                self.assertFalse(any('test' in name or 'vorn_modules' in name for name in rows), rows)
        # The include globs choose among the unloaded files too.
        _, rows = self.table('--test-coverage-include-all', '--test-coverage-include=lib/math.js')
        self.assertEqual(sorted(k for k in rows if k != 'total'), [os.path.join('lib', 'math.js')])

    def test_thresholds(self):
        table = [
            ('--test-coverage-functions=50', 0, None),
            ('--test-coverage-functions=90', 1, 'function coverage'),
            ('--test-coverage-lines=100', 1, 'line coverage'),
            ('--test-coverage-branches=100', 1, 'branch coverage'),
        ]
        for arg, code, message in table:
            with self.subTest(arg=arg):
                r, _ = self.table(arg)
                self.assertEqual(r.returncode, code, r.stdout + r.stderr)
                if message:
                    self.assertIn(message, r.stdout.decode())

    def test_single_process(self):
        # Without the runner the test file's own process reports.
        r = self.project.run('--experimental-test-coverage', '--test-reporter=spec', 'test/math.test.js')
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn(os.path.join('lib', 'math.js'), r.stdout.decode())
        self.assertNotIn('math.test.js  ', r.stdout.decode())


if __name__ == '__main__':
    unittest.main()
