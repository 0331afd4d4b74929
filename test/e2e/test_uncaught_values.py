"""A thrown value that is not an error: the report shows the value itself
and the hint to --trace-uncaught, and the process exits 1. This engine
records a rethrow of a primitive from a finally block as a new throw, so
the report shows no excerpt rather than a line of the runtime's own code.
An uncaught coded error shows the line that threw it, not its factory's."""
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
        return proc, proc.stderr.decode()

    def test_value_then_hint(self):
        cases = [('42', '42'), ("'text'", 'text'), ('null', 'null'),
                 ('undefined', 'undefined'), ('1.5e300', '1.5e+300'),
                 ("Symbol('s')", '<toString() threw exception>')]
        for thrown, shown in cases:
            with self.subTest(thrown=thrown):
                proc, err = self.run_script(f'const a = 1;\nthrow {thrown};\n')
                self.assertEqual(proc.returncode, 1, err)
                self.assertTrue(err.startswith(f'{shown}\n{HINT}'), err)
                self.assertRegex(err, r'\nVorn\.js v\d+\.\d+\.\d+\n$')

    def test_no_hint_when_tracing(self):
        proc, err = self.run_script('throw 42;\n', '--trace-uncaught')
        self.assertEqual(proc.returncode, 1, err)
        self.assertIn('42\n', err)
        self.assertNotIn(HINT, err)

    def test_no_excerpt_from_the_runtime_itself(self):
        cases = ['throw 42;\n',
                 'setTimeout(() => {\n  throw 42;\n}, 1);\n',
                 'process.nextTick(() => { throw "x"; });\n']
        for text in cases:
            with self.subTest(text):
                proc, err = self.run_script(text)
                self.assertNotEqual(proc.returncode, 0, err)
                self.assertNotIn('vorn:', err)

    def test_coded_error_points_at_the_throwing_line(self):
        proc, err = self.run_script('const a = 1;\nrequire("path").join(1);\n')
        self.assertEqual(proc.returncode, 1, err)
        self.assertNotIn('new Base()', err)
        first = err.split('\n')[0]
        # The validator's own throw line, whatever its number.
        self.assertRegex(first, r'^vorn:internal/validators:\d+$')
        self.assertIn("throw new ERR_INVALID_ARG_TYPE(name, 'string', value);\n", err)
        self.assertIn('The "path" argument must be of type string', err)


if __name__ == '__main__':
    unittest.main()
