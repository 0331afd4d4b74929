"""A thrown value that is not an error: the report shows the line that
threw it, the value itself and the hint to --trace-uncaught, and the process
exits 1; the throw site is the script's, also from timers, immediates and
ticks. An uncaught coded error shows the program's line that led to it, not
the runtime's code that threw it."""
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
        proc, err, path = self.run_script('const a = 1;\nrequire("path").join(1);\n')
        self.assertEqual(proc.returncode, 1, err)
        self.assertNotIn('new Base()', err)
        # Not the validator's throw: the program's line that called it.
        self.assertTrue(err.startswith(f'{path}:2\nrequire("path").join(1);\n                ^\n'), err)
        self.assertNotIn('vorn:internal/validators', err)
        self.assertIn('The "path" argument must be of type string', err)

    def test_fatal_reports_show_the_programs_place(self):
        """The excerpt and the first frames of a fatal report are the
        program's: the runtime's own code an error passed through before
        reaching it is left out, and all of it when it never did."""
        with tempfile.TemporaryDirectory() as d:
            files = {
                'calls.js': 'const fs = require("fs");\nfunction go() {\n  fs.readFileSync("/no/such/file");\n}\ngo();\n',
                'bad.ts': 'const x: number = ;\n',
                'own.js': 'function f() {\n  throw new RangeError("mine");\n}\nf();\n',
                'lib.mjs': 'export const a = 1;\n',
                'imports.mjs': 'import { nope } from "./lib.mjs";\n',
            }
            for name, text in files.items():
                with open(os.path.join(d, name), 'w') as f:
                    f.write(text)
            p = lambda name: os.path.join(d, name)  # noqa: E731
            cases = [
                # script, excerpt (or None), message line, first frame (or None)
                ('missing.js', None, f"Error: Cannot find module '{p('missing.js')}' {{", None),
                ('calls.js', f'{p("calls.js")}:3\n  fs.readFileSync("/no/such/file");\n     ^\n',
                 "Error: ENOENT: no such file or directory, open '/no/such/file'",
                 f'    at go ({p("calls.js")}:3:6)'),
                ('bad.ts', f'{p("bad.ts")}:1\nconst x: number = ;\n                  ^\n',
                 f"SyntaxError: Unexpected token ';' ({p('bad.ts')}:1:19)", None),
                ('own.js', f'{p("own.js")}:2\n  throw new RangeError("mine");\n        ^\n', 'RangeError: mine',
                 f'    at f ({p("own.js")}:2:9)'),
                ('imports.mjs', f'{p("imports.mjs")}:1\nimport {{ nope }} from "./lib.mjs";\n         ^\n',
                 "SyntaxError: The requested module './lib.mjs' does not provide an export named 'nope'",
                 '    at file://' + p('imports.mjs') + ':1:10'),
            ]
            for script, excerpt, message, frame in cases:
                with self.subTest(script=script):
                    proc = run(p(script))
                    err = proc.stderr.decode()
                    self.assertEqual(proc.returncode, 1, err)
                    self.assertNotIn('vorn:internal/modules/helpers', err)
                    self.assertNotIn('sabrel', err)
                    lines = err.split('\n')
                    if excerpt is None:
                        self.assertEqual(lines[0], message, err)
                    else:
                        self.assertTrue(err.startswith(excerpt + '\n' + message + '\n'), err)
                        lines = err[len(excerpt) + 1:].split('\n')
                    if frame is None:
                        self.assertFalse(lines[1].startswith('    at '), err)
                    else:
                        self.assertEqual(lines[1], frame, err)


if __name__ == '__main__':
    unittest.main()
