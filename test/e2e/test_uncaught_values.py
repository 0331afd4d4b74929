"""A thrown value that is not an error: the report shows the line that
threw it, the value itself and the hint to --trace-uncaught, and the process
exits 1; the throw site is the script's, also from timers, immediates and
ticks. An uncaught coded error shows the line that threw it, not its
factory's."""
import os
import tempfile
import unittest

from vorn_e2e import run

HINT = ('(Use `vorn --trace-uncaught ...` to show where the exception was '
        'thrown)\n')


class UncaughtValues(unittest.TestCase):
    def run_script(self, text, *args):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, 'main.js')
            with open(path, 'w') as f:
                f.write(text)
            proc = run(*args, path)
        return proc, proc.stderr.decode(), path

    def test_value_then_hint(self):
        cases = [('42', '42'), ("'text'", 'text'), ('null', 'null'),
                 ('undefined', 'undefined'), ('1.5e300', '1.5e+300'),
                 ("Symbol('s')", '<toString() threw exception>')]
        for thrown, shown in cases:
            with self.subTest(thrown=thrown):
                proc, err, path = self.run_script(f'const a = 1;\nthrow {thrown};\n')
                self.assertEqual(proc.returncode, 1, err)
                self.assertTrue(err.startswith(f'\n{path}:2\nthrow {thrown};\n'), err)
                self.assertIn(f'^\n{shown}\n{HINT}', err)
                self.assertRegex(err, r'\nVorn\.js v\d+\.\d+\.\d+\n$')

    def test_no_hint_when_tracing(self):
        proc, err, _ = self.run_script('throw 42;\n', '--trace-uncaught')
        self.assertEqual(proc.returncode, 1, err)
        self.assertIn('42\n', err)
        self.assertNotIn(HINT, err)

    def test_the_throw_site_is_the_script_s(self):
        # [script, the line shown, the first frame under "Thrown at:"]
        cases = [('throw 42;\n', 'throw 42;', r'    at \S+main\.js:1:1\n'),
                 ('setTimeout(() => {\n  throw 42;\n}, 1);\n', '  throw 42;',
                  r'    at \S+main\.js:2:3\n'),
                 ('setImmediate(function later() { throw 7; });\n',
                  'setImmediate(function later() { throw 7; });',
                  r'    at later \(\S+main\.js:1:33\)\n'),
                 ('process.nextTick(function tick() { throw "x"; });\n',
                  'process.nextTick(function tick() { throw "x"; });',
                  r'    at tick \(\S+main\.js:1:36\)\n')]
        for text, line, frame in cases:
            with self.subTest(text):
                proc, err, path = self.run_script(text, '--trace-uncaught')
                self.assertEqual(proc.returncode, 1, err)
                self.assertTrue(err.startswith(f'\n{path}:'), err)
                self.assertIn(f'\n{line}\n', err)
                self.assertRegex(err, 'Thrown at:\n' + frame)
        proc, err, path = self.run_script('x = 1;\nthrow 42;\n')
        self.assertNotIn('vorn:', err)
        # Code given with -e: its own line, not the runtime's.
        proc = run('--trace-uncaught', '-e', 'x = 1; throw 42')
        err = proc.stderr.decode()
        self.assertEqual(proc.returncode, 1, err)
        self.assertTrue(err.startswith('\n[eval]:1\nx = 1; throw 42\n'), err)
        self.assertIn('Thrown at:\n    at [eval]:1:', err)

    def test_coded_error_points_at_the_throwing_line(self):
        proc, err, _ = self.run_script('const a = 1;\nrequire("path").join(1);\n')
        self.assertEqual(proc.returncode, 1, err)
        self.assertNotIn('new Base()', err)
        first = err.split('\n')[0]
        # The validator's own throw line, whatever its number.
        self.assertRegex(first, r'^vorn:internal/validators:\d+$')
        self.assertIn("throw new ERR_INVALID_ARG_TYPE(name, 'string', value);\n", err)
        self.assertIn('The "path" argument must be of type string', err)


if __name__ == '__main__':
    unittest.main()
