"""A thrown value that is not an error: the report shows the value itself
and the hint to --trace-uncaught, and the process exits 1. (Where the
excerpt above it points is left out: this engine records a rethrow of a
primitive from a finally block as a new throw.)"""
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
                self.assertIn(f'\n{shown}\n{HINT}', err)
                self.assertRegex(err, r'\nVorn\.js v\d+\.\d+\.\d+\n$')

    def test_no_hint_when_tracing(self):
        proc, err = self.run_script('throw 42;\n', '--trace-uncaught')
        self.assertEqual(proc.returncode, 1, err)
        self.assertIn('\n42\n', err)
        self.assertNotIn(HINT, err)


if __name__ == '__main__':
    unittest.main()
