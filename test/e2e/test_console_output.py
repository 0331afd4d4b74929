"""The global console on a pipe or a file before any script has asked for
process.stdout or process.stderr: output order against the streams, nothing
lost at exit, a full non-blocking pipe waited on (not spun on), a stream put
in place by the script, and the stream modules left unloaded."""
import fcntl
import os
import resource
import subprocess
import tempfile
import time
import unittest

from vorn_e2e import VORN

# (case, script, expected standard output + standard error, both on one pipe)
ORDER_CASES = [
    ('console then stream then console',
     "console.log('a'); process.stdout.write('b\\n'); console.log('c');",
     'a\nb\nc\n'),
    ('log and error interleaved',
     "console.log('1'); console.error('2'); console.log('3'); console.warn('4');",
     '1\n2\n3\n4\n'),
    ('stream first, then console',
     "process.stderr.write('e\\n'); console.error('f'); console.log('g');",
     'e\nf\ng\n'),
    ('exit right after',
     "console.log('last'); process.exit(3);",
     'last\n'),
    ('group indent and format',
     "console.group('h'); console.log('%s=%d', 'k', 5); console.groupEnd(); console.log('end');",
     'h\n  k=5\nend\n'),
    ('non-ascii text',
     "console.log('\u00e9t\u00e9 \u2603 \U0001F600');",
     '\u00e9t\u00e9 \u2603 \U0001F600\n'),
    ('a script-made stream replaces stdout',
     "const out = []; Object.defineProperty(process, 'stdout', { value: { write: (s) => out.push(s) } });"
     " console.log('hidden'); process.stderr.write('got ' + JSON.stringify(out) + '\\n');",
     'got ["hidden\\n"]\n'),
    ('write patched on the stream',
     "const w = process.stdout.write.bind(process.stdout);"
     " process.stdout.write = (s) => w('[' + s.trim() + ']\\n'); console.log('p');",
     '[p]\n'),
]


def run(script, stdout, stderr, timeout=60):
    return subprocess.run([VORN, '-e', script], stdin=subprocess.DEVNULL,
                          stdout=stdout, stderr=stderr, timeout=timeout)


class ConsoleOutput(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def test_order_on_a_pipe_and_on_a_file(self):
        for case, script, expected in ORDER_CASES:
            with self.subTest(case=case, to='pipe'):
                proc = subprocess.run([VORN, '-e', script], stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                      timeout=60)
                self.assertEqual(proc.stdout.decode(), expected)
            with self.subTest(case=case, to='file'):
                path = os.path.join(self.dir.name, 'out.txt')
                with open(path, 'wb') as f:
                    run(script, f, f)
                with open(path, 'rb') as f:
                    self.assertEqual(f.read().decode(), expected)

    def test_full_non_blocking_pipe_loses_nothing_and_does_not_spin(self):
        script = ("const line = 'x'.repeat(999);"
                  " for (let i = 0; i < 2000; i++) console.log(line);"
                  " console.error('done'); process.exit(0);")
        # The descriptor writer also takes bytes (the fallback writer's
        # path): a view with an offset writes only its own bytes.
        bytes_script = ("const { internalBinding } = require('internal/test/binding');"
                        " const { writeStdio } = internalBinding('process_methods');"
                        " const line = Buffer.from('--' + 'x'.repeat(999) + '\\n').subarray(2);"
                        " for (let i = 0; i < 2000; i++) {"
                        "   if (writeStdio(1, i % 2 ? line : new Uint8Array(line)) !== true) process.exit(5);"
                        " }"
                        " process.exit(0);")
        for name in ('stdout', 'stderr', 'bytes'):
            with self.subTest(stream=name):
                read_end, write_end = os.pipe()
                flags = fcntl.fcntl(write_end, fcntl.F_GETFL)
                fcntl.fcntl(write_end, fcntl.F_SETFL, flags | os.O_NONBLOCK)
                if name == 'stdout':
                    target = {'stdout': write_end, 'stderr': subprocess.DEVNULL}
                    script_here = script
                elif name == 'stderr':
                    target = {'stdout': subprocess.DEVNULL, 'stderr': write_end}
                    script_here = script.replace('console.log', 'console.error')
                else:
                    target = {'stdout': write_end, 'stderr': subprocess.DEVNULL}
                    script_here = bytes_script
                flags = ['--expose-internals'] if name == 'bytes' else []
                before = resource.getrusage(resource.RUSAGE_CHILDREN)
                proc = subprocess.Popen([VORN, *flags, '-e', script_here],
                                        stdin=subprocess.DEVNULL, **target)
                os.close(write_end)
                # The pipe fills long before the reader starts.
                time.sleep(1.0)
                received = bytearray()
                while True:
                    data = os.read(read_end, 1 << 16)
                    if not data:
                        break
                    received += data
                os.close(read_end)
                self.assertEqual(proc.wait(timeout=60), 0)
                after = resource.getrusage(resource.RUSAGE_CHILDREN)
                lines = received.decode().split('\n')
                expected = 2000 + (1 if name == 'stderr' else 0)
                self.assertEqual(len(lines) - 1, expected)
                self.assertEqual(set(lines[:2000]), {'x' * 999})
                # Spinning on the full pipe would burn most of the wait.
                cpu = (after.ru_utime + after.ru_stime) - (before.ru_utime + before.ru_stime)
                self.assertLess(cpu, 0.8)

    def test_stream_modules_stay_unloaded(self):
        script = ("console.log('out'); console.error('err');"
                  " const loaded = process.moduleLoadList.filter("
                  "   (m) => /^NativeModule (net|stream|tty|internal\\/streams\\/)/.test(m));"
                  " require('fs').writeSync(2, JSON.stringify(loaded) + '\\n');")
        for to in ('pipe', 'file'):
            with self.subTest(to=to):
                path = os.path.join(self.dir.name, 'out.txt')
                with open(path, 'wb') as f:
                    proc = run(script, subprocess.PIPE if to == 'pipe' else f,
                               subprocess.PIPE)
                self.assertEqual(proc.stderr.decode(), 'err\n[]\n')


if __name__ == '__main__':
    unittest.main()
