"""The 'exit' event: emitted once, whatever its listeners do."""
import os
import tempfile
import unittest

from vorn_e2e import run


class ExitListeners(unittest.TestCase):
    def test_exit_inside_an_exit_listener_emits_once(self):
        # (script, expected status, expected output)
        cases = [
            # The loop ran dry; the listener asks for another code.
            ("process.on('exit', (c) => { console.log('exit', c); process.exit(5); });",
             5, 'exit 0\n'),
            # process.exit() first, then again from the listener.
            ("process.on('exit', (c) => { console.log('exit', c); process.exit(); });"
             "process.exit(3);",
             3, 'exit 3\n'),
            ("process.on('exit', (c) => { console.log('exit', c); process.exit(9); });"
             "process.exit(3);",
             9, 'exit 3\n'),
            # Setting exitCode in a listener changes the final code; the
            # listeners after it still run, once.
            ("process.on('exit', () => { process.exitCode = 7; });"
             "process.on('exit', (c) => { console.log('second', c); });"
             "process.exit(1);",
             7, 'second 1\n'),
            # From an uncaught-exception handler.
            ("process.on('exit', (c) => { console.log('exit', c); process.exit(4); });"
             "process.on('uncaughtException', () => process.exit(2));"
             "setTimeout(() => { throw new Error('x'); }, 1);",
             4, 'exit 2\n'),
        ]
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, 'main.js')
            for text, status, out in cases:
                with self.subTest(text):
                    with open(path, 'w') as f:
                        f.write(text)
                    proc = run(path)
                    self.assertEqual(proc.returncode, status, proc.stderr[-2000:])
                    self.assertEqual(proc.stdout.decode(), out)
                    self.assertNotIn(b'too much recursion', proc.stderr)


if __name__ == '__main__':
    unittest.main()
