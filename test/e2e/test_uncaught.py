"""Uncaught exceptions: what a failing script prints and how it exits."""
import os
import tempfile
import unittest

from vorn_e2e import run


def write_script(directory, name, text):
    path = os.path.join(directory, name)
    with open(path, 'w') as f:
        f.write(text)
    return path


def runtime_runs_scripts():
    with tempfile.TemporaryDirectory() as d:
        proc = run(write_script(d, 'empty.js', ''))
        return proc.returncode == 0


@unittest.skipUnless(runtime_runs_scripts(),
                     'the runtime does not run a script end to end yet')
class UncaughtExceptions(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def script(self, text, *args):
        path = write_script(self.dir.name, 'main.js', text)
        proc = run(*args, path)
        return path, proc, proc.stderr.decode()

    def test_type_error_shows_source_line_caret_stack_and_version(self):
        path, proc, err = self.script('const a = 1;\nnull.f();\n')
        self.assertEqual(proc.returncode, 1, err)
        self.assertTrue(err.startswith(f'{path}:2\nnull.f();\n^'), err)
        self.assertIn('\n\nTypeError: ', err)
        self.assertIn(f'{path}:2:', err)
        self.assertRegex(err, r'\nVorn\.js v\d+\.\d+\.\d+\n$')
        self.assertNotIn('--trace-uncaught', err)

    def test_thrown_number_shows_value_and_hint(self):
        path, proc, err = self.script('throw 42;\n')
        self.assertEqual(proc.returncode, 1, err)
        self.assertTrue(err.startswith(f'\n{path}:1\nthrow 42;\n^'), err)
        self.assertIn('\n42\n(Use `vorn --trace-uncaught ...` to show where '
                      'the exception was thrown)\n', err)

    def test_trace_uncaught_shows_the_throw_site(self):
        _, proc, err = self.script('throw 42;\n', '--trace-uncaught')
        self.assertEqual(proc.returncode, 1, err)
        self.assertIn('Thrown at:\n', err)
        self.assertNotIn('(Use `', err)

    def test_trace_uncaught_prints_the_frames_of_the_throw(self):
        text = 'function inner() { throw new Error("deep"); }\nfunction outer() { inner(); }\nouter();\n'
        _, proc, err = self.script(text, '--trace-uncaught')
        self.assertEqual(proc.returncode, 1, err)
        self.assertIn('Thrown at:\n    at inner (', err)
        self.assertIn('\n    at outer (', err)
        self.assertNotIn('(Use `', err)
        # Without the option: the hint, no frames of the throw.
        _, proc, err = self.script(text)
        self.assertNotIn('Thrown at:', err)

    def test_version_line_can_be_switched_off(self):
        _, proc, err = self.script('throw new Error("x");\n',
                                   '--no-extra-info-on-fatal-exception')
        self.assertEqual(proc.returncode, 1, err)
        self.assertNotIn('Vorn.js', err)

    def test_exit_codes_of_the_fatal_handler(self):
        cases = [
            ('process._fatalException = 5; throw new Error("x");', 6),
            ('process.on("uncaughtException", () => { throw new Error("y") });'
             ' throw new Error("x");', 7),
            ('process.on("uncaughtException", (e) => console.log("seen",'
             ' e.message)); throw new Error("x");', 0),
        ]
        for text, code in cases:
            with self.subTest(text=text):
                _, proc, err = self.script(text)
                self.assertEqual(proc.returncode, code, err)

    def test_handler_sees_the_error(self):
        _, proc, _ = self.script(
            'process.on("uncaughtException", (e, origin) =>'
            ' console.log(e.message, origin)); throw new Error("boom");')
        self.assertEqual(proc.stdout, b'boom uncaughtException\n')

    def test_abort_on_uncaught_exception(self):
        import resource
        import signal
        import subprocess
        from vorn_e2e import VORN

        def no_core():
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))

        cases = [
            ('setTimeout(() => { throw new Error("late"); }, 1);', -signal.SIGABRT),
            ('throw new Error("early");', -signal.SIGABRT),
            # A capture callback takes the exception: nothing aborts.
            ('process.setUncaughtExceptionCaptureCallback(() => {});'
             ' throw new Error("x");', 0),
            # Caught in the script: never uncaught.
            ('try { throw new Error("x"); } catch {}', 0),
        ]
        for text, code in cases:
            with self.subTest(text=text):
                path = write_script(self.dir.name, 'abort.js', text)
                proc = subprocess.run([VORN, '--abort-on-uncaught-exception', path],
                                      capture_output=True, timeout=60, preexec_fn=no_core,
                                      cwd=self.dir.name)
                self.assertEqual(proc.returncode, code, proc.stderr)

    def test_stack_overflow_is_reported(self):
        _, proc, err = self.script('function f() { return f() + 1; }\nf();\n')
        self.assertEqual(proc.returncode, 1, err)
        self.assertIn('too much recursion', err)


    def test_unhandled_rejection_of_an_error_reports_that_error(self):
        # An async main that throws: the user's own error, its line and its
        # frames, in every mode that raises it, never the generic rejection
        # error that stands in for values that are no errors.
        text = 'async function main() {\n  throw new RangeError("lost?");\n}\nmain();\n'
        for mode in ('throw', 'strict'):
            with self.subTest(mode=mode):
                path, proc, err = self.script(text, '--unhandled-rejections=' + mode)
                self.assertEqual(proc.returncode, 1, err)
                self.assertTrue(err.startswith(f'{path}:2\n  throw new RangeError'), err)
                self.assertIn('\nRangeError: lost?\n    at main (', err)
                self.assertNotIn('ERR_UNHANDLED_REJECTION', err)
        # In the warning mode the warning carries the error's stack.
        _, proc, err = self.script(text, '--unhandled-rejections=warn')
        self.assertEqual(proc.returncode, 0, err)
        self.assertIn('UnhandledPromiseRejectionWarning: RangeError: lost?\n    at main (', err)

    def test_unhandled_rejection_of_a_value_names_it_without_internal_frames(self):
        _, proc, err = self.script('Promise.reject(42);\n')
        self.assertEqual(proc.returncode, 1, err)
        self.assertIn('The promise rejected with the reason "42".', err)
        self.assertIn("code: 'ERR_UNHANDLED_REJECTION'", err)
        # The stand-in error is made with no frames: none of the runtime's.
        self.assertNotIn('    at ', err)


if __name__ == '__main__':
    unittest.main()
