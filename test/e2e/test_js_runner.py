"""The script test runner (test/js/run.py) as docs/development.md runs it:
the executable given by a path relative to where run.py starts, although
each test runs in its own folder."""
import os
import subprocess
import sys
import tempfile
import unittest

from vorn_e2e import VORN

RUN = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'js', 'run.py')


class JsRunner(unittest.TestCase):
    def test_relative_executable_path(self):
        with tempfile.TemporaryDirectory() as folder:
            script = os.path.join(folder, 'sub', 'test-exit.js')
            os.makedirs(os.path.dirname(script))
            cases = [('// exit: 3\nprocess.exit(3);\n', 0),
                     ('// exit: 4\nprocess.exit(3);\n', 1)]
            for text, status in cases:
                with self.subTest(text=text):
                    with open(script, 'w') as f:
                        f.write(text)
                    start = os.path.dirname(os.path.abspath(VORN))
                    done = subprocess.run(
                        [sys.executable, RUN, os.path.join('.', os.path.basename(VORN)), script],
                        cwd=start, capture_output=True, text=True)
                    self.assertEqual(done.returncode, status, done.stdout + done.stderr)


if __name__ == '__main__':
    unittest.main()
