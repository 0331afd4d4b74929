"""run() of vorn:test called from code given on the command line: each child
runs its test file, never the parent's code again, so the process tree stays
one parent and one child per file."""
import os
import shutil
import tempfile
import unittest

from vorn_e2e import run

TEST_FILE = """
const fs = require('fs');
const test = require('vorn:test');
fs.appendFileSync(process.env.RUNS_LOG, 'file ' + JSON.stringify(process.execArgv) + '\\n');
test('passes', () => {});
"""

# Logs each time it is evaluated. A child that inherited it would call run()
# again, and so would its children: a second evaluation stops there, so a
# faulty runtime fails this test instead of filling the machine.
EVAL = ("const fs = require('fs');"
        "const seen = fs.existsSync(process.env.RUNS_LOG) &&"
        " fs.readFileSync(process.env.RUNS_LOG, 'utf8').includes('eval');"
        "fs.appendFileSync(process.env.RUNS_LOG, 'eval\\n');"
        "if (seen) process.exit(0);"
        "const { run } = require('vorn:test');"
        "let passed = 0;"
        "run({ files: ['one.test.js', 'two.test.js'] })"
        ".on('data', (event) => { if (event.type === 'test:pass') passed++; })"
        ".on('end', () => console.log('passed ' + passed));")


class RunFromEval(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='vorn-run-eval-')
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        for name in ('one.test.js', 'two.test.js'):
            with open(os.path.join(self.dir, name), 'w') as f:
                f.write(TEST_FILE)
        self.log = os.path.join(self.dir, 'runs.log')

    def test_children_run_the_files_not_the_eval_text(self):
        forms = [
            ['-e', EVAL],
            ['--eval=' + EVAL],
            ['-p', EVAL],
            ['-pe', EVAL],
            ['--input-type=commonjs', '-e', EVAL],
        ]
        for args in forms:
            with self.subTest(args[0].split('=')[0]):
                if os.path.exists(self.log):
                    os.unlink(self.log)
                env = dict(os.environ, RUNS_LOG=self.log)
                proc = run(*args, cwd=self.dir, env=env, timeout=60)
                self.assertEqual(proc.returncode, 0, proc.stderr.decode())
                self.assertIn('passed 2', proc.stdout.decode())
                with open(self.log) as f:
                    lines = f.read().splitlines()
                # One parent evaluation, one child per file, nothing more.
                self.assertEqual(lines.count('eval'), 1, lines)
                files = [line for line in lines if line.startswith('file ')]
                self.assertEqual(len(files), 2, lines)
                for line in files:
                    self.assertNotIn('-e', line)
                    self.assertNotIn('eval', line)
                    self.assertNotIn('print', line)


if __name__ == '__main__':
    unittest.main()
