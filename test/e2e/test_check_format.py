"""The formatting check (tools/check_format.py) on a small tree of its own:
listed old lines pass, a new or edited unformatted line fails wherever it
is, the list counts repeated lines, --prune only ever shrinks the list, and
a check that cannot run fails under CI instead of skipping."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FORMATTED = 'int Add(int a, int b) { return a + b; }\n'
UNFORMATTED = 'int   Sub(int a,int b){return a-b;}\n'


class CheckFormat(unittest.TestCase):
    def setUp(self):
        self.tree = tempfile.mkdtemp(prefix='vorn-format-')
        self.addCleanup(shutil.rmtree, self.tree)
        os.makedirs(os.path.join(self.tree, 'tools'))
        os.makedirs(os.path.join(self.tree, 'src'))
        shutil.copy(os.path.join(TOP, 'tools', 'check_format.py'),
                    os.path.join(self.tree, 'tools'))
        shutil.copy(os.path.join(TOP, '.clang-format'), self.tree)

    def write(self, name, text):
        with open(os.path.join(self.tree, name), 'w') as f:
            f.write(text)

    def run_check(self, *args, env=None):
        return subprocess.run([sys.executable, os.path.join(self.tree, 'tools', 'check_format.py'),
                               *args], capture_output=True, text=True, env=env or os.environ)

    @unittest.skipIf(shutil.which('clang-format') is None, 'clang-format is missing')
    def test_listed_lines_pass_and_new_ones_fail(self):
        self.write('src/old.cc', FORMATTED + UNFORMATTED)
        self.assertEqual(self.run_check('--record').returncode, 0)
        self.assertEqual(self.run_check().returncode, 0)
        cases = [
            ('a new file', 'src/new.cc', UNFORMATTED),
            ('an edited listed line', 'src/old.cc', FORMATTED + UNFORMATTED.replace('Sub', 'Mul')),
            ('a second copy of a listed line', 'src/old.cc', FORMATTED + UNFORMATTED * 2),
            ('a header', 'src/old.h', UNFORMATTED),
        ]
        for what, name, text in cases:
            with self.subTest(what):
                saved = open(os.path.join(self.tree, 'src/old.cc')).read()
                self.write(name, text)
                done = self.run_check()
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertIn(name + ':', done.stdout)
                self.write('src/old.cc', saved)
                if name != 'src/old.cc':
                    os.remove(os.path.join(self.tree, name))
        self.assertEqual(self.run_check().returncode, 0)

    @unittest.skipIf(shutil.which('clang-format') is None, 'clang-format is missing')
    def test_prune_drops_formatted_lines_and_adds_none(self):
        self.write('src/old.cc', UNFORMATTED + UNFORMATTED.replace('Sub', 'Mul'))
        self.run_check('--record')
        # One listed line is formatted now, and an unlisted one came in.
        self.write('src/old.cc', FORMATTED + UNFORMATTED + UNFORMATTED.replace('Sub', 'Div'))
        done = self.run_check()
        self.assertEqual(done.returncode, 1)
        self.assertIn('1 listed lines are formatted now', done.stdout)
        self.run_check('--prune')
        with open(os.path.join(self.tree, 'tools', 'format-debt')) as f:
            listed = [line.split() for line in f if not line.startswith('#')]
        self.assertEqual([(entry[0], len(entry) - 1) for entry in listed], [('src/old.cc', 1)])
        self.assertEqual(self.run_check().returncode, 1)  # the Div line is still new

    def test_without_clang_format_it_skips_but_fails_under_ci(self):
        self.write('src/old.cc', FORMATTED)
        bare = tempfile.mkdtemp(prefix='vorn-path-')
        self.addCleanup(shutil.rmtree, bare)
        env = dict(os.environ, PATH=bare)
        env.pop('CI', None)
        self.assertEqual(self.run_check(env=env).returncode, 77)
        for value in ['true', '1']:
            with self.subTest(CI=value):
                done = self.run_check(env=dict(env, CI=value))
                self.assertEqual(done.returncode, 1)
                self.assertIn('cannot run fails', done.stdout)


if __name__ == '__main__':
    unittest.main()
