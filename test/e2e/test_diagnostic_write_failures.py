"""Diagnostic files that cannot be written whole: a full device or the
file-size limit (RLIMIT_FSIZE, SIGXFSZ ignored) makes each writer say so,
claim no success and leave no partial file; a refused write permission on a
report the runtime writes on its own is printed and the process goes on."""
import glob
import json
import os
import resource
import signal
import socket
import stat
import subprocess
import tempfile
import unittest

from vorn_e2e import VORN, clean_env

LIMIT = 1024  # bytes: smaller than any of the files below


def small_files():
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (LIMIT, LIMIT))
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def wait_ready_then_signal(proc, sig):
    line = proc.stdout.readline()
    assert line == b'ready\n', line
    proc.send_signal(sig)


# Keeps running until the signal's listener (after the runtime's own) has run.
SIGNAL_SCRIPT = ('process.on("SIGUSR2", () => setImmediate(() => {'
                 ' console.log("still here"); clearInterval(t); }));'
                 'const t = setInterval(() => {}, 1000);'
                 'process.stdout.write("ready\\n");')


class WriteFailures(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def run_vorn(self, args, env=None, signal_to_send=None):
        proc = subprocess.Popen([VORN, *args], cwd=self.dir, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=clean_env(**(env or {})), preexec_fn=small_files)
        if signal_to_send is not None:
            wait_ready_then_signal(proc, signal_to_send)
        out, err = proc.communicate(timeout=120)
        return proc.returncode, out.decode(), err.decode()

    def leftovers(self):
        return sorted(os.path.relpath(p, self.dir)
                      for p in glob.glob(os.path.join(self.dir, '**'), recursive=True)
                      if os.path.isfile(p))

    def test_size_limit(self):
        # [name, arguments, signal, exit code, stdout, stderr must hold]
        cases = [
            ('report by the script', ['-e', 'console.log(JSON.stringify('
                                      'process.report.writeReport("r.json")))'],
             None, 0, '""\n',
             'Writing Vorn.js report to file: r.json\n'
             'Failed to write Vorn.js report file: r.json (errno: 27)\n'),
            ('report in a directory', ['--report-dir=.', '-e',
                                       'process.report.writeReport("r.json")'],
             None, 0, '', 'Failed to write Vorn.js report file: r.json directory: . (errno: 27)\n'),
            ('report on uncaught exception', ['--report-uncaught-exception', '-e',
                                              'throw new Error("boom")'],
             None, 1, '', 'Failed to write Vorn.js report file: report.'),
            ('report on signal', ['--report-on-signal', '-e', SIGNAL_SCRIPT],
             signal.SIGUSR2, 0, 'still here\n', 'Failed to write Vorn.js report file: report.'),
            ('heap snapshot by the script',
             ['-e', 'try { require("v8").writeHeapSnapshot("h.heapsnapshot"); }'
                    'catch (e) { console.log(e.code); }'],
             None, 0, 'EFBIG\n', ''),
            ('heap snapshot on signal', ['--heapsnapshot-signal=SIGUSR2', '-e', SIGNAL_SCRIPT],
             signal.SIGUSR2, 0, 'still here\n', 'Failed to write heap snapshot'),
            ('CPU profile at exit', ['--cpu-prof', '-e', 'for (let i = 0; i < 1e6; i++);'],
             None, 0, '', 'EFBIG: Failed to write file'),
            ('heap profile at exit', ['--heap-prof', '--heap-prof-interval=64', '-e',
                                      'globalThis.k = [];'
                                      'for (let i = 0; i < 1e5; i++) k.push({ i });'],
             None, 0, '', 'EFBIG: Failed to write file'),
        ]
        for name, args, sig, code, out, err_has in cases:
            with self.subTest(name=name):
                rc, stdout, stderr = self.run_vorn(args, signal_to_send=sig)
                self.assertEqual(rc, code, stderr)
                self.assertEqual(stdout, out, stderr)
                self.assertIn(err_has, stderr)
                self.assertNotIn('completed', stderr)
                self.assertEqual(self.leftovers(), [])

    def test_coverage_at_exit(self):
        cover = os.path.join(self.dir, 'cover')
        rc, _, stderr = self.run_vorn(['-e', 'for (let i = 0; i < 10; i++);'],
                                      env={'VORN_V8_COVERAGE': cover})
        self.assertEqual(rc, 0, stderr)
        self.assertIn('EFBIG: Failed to write file', stderr)
        self.assertEqual(self.leftovers(), [])

    def test_full_device(self):
        rc, stdout, stderr = self.run_vorn(
            ['-e', 'console.log(JSON.stringify(process.report.writeReport("/dev/full")))'])
        self.assertEqual(rc, 0, stderr)
        self.assertEqual(stdout, '""\n')
        self.assertIn('Failed to write Vorn.js report file: /dev/full (errno: 28)\n', stderr)
        self.assertNotIn('completed', stderr)
        # The device is not "removed" as a partial file.
        self.assertTrue(stat.S_ISCHR(os.stat('/dev/full').st_mode))
        # Standard output on a full device: the same, for the report's own stream.
        with open('/dev/full', 'wb') as full:
            proc = subprocess.run([VORN, '--report-filename=stdout', '-e',
                                   'process.report.writeReport()'],
                                  stdout=full, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn(b'Failed to write Vorn.js report file: stdout (errno: 28)\n', proc.stderr)
        self.assertNotIn(b'completed', proc.stderr)

    def test_non_blocking_standard_output_that_fills_is_waited_for(self):
        # A full socket is no failed write: the report waits for room.
        ours, theirs = socket.socketpair()
        theirs.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4096)
        ours.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        theirs.setblocking(False)
        proc = subprocess.Popen([VORN, '--report-filename=stdout', '-e',
                                 'process.report.writeReport()'],
                                stdin=subprocess.DEVNULL, stdout=theirs,
                                stderr=subprocess.PIPE, env=clean_env())
        theirs.close()
        received = bytearray()
        with ours:
            while True:
                data = ours.recv(512)
                if not data:
                    break
                received += data
        err = proc.stderr.read()
        proc.stderr.close()
        self.assertEqual(proc.wait(timeout=60), 0, err)
        self.assertEqual(err, b'\nVorn.js report completed\n')
        self.assertEqual(json.loads(received)['header']['filename'], 'stdout')


class PermissionRefused(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def test_unasked_reports_say_why_and_go_on(self):
        grants = ['--permission', '--allow-fs-read=*']
        # [name, arguments, signal, exit code, stdout, stderr must hold]
        cases = [
            ('signal', ['--report-on-signal', '-e', SIGNAL_SCRIPT], signal.SIGUSR2, 0,
             'still here\n', ''),
            ('uncaught exception', ['--report-uncaught-exception', '-e',
                                    'throw new Error("boom")'], None, 1, '', 'Error: boom'),
            ('fatal error', ['--report-on-fatalerror', '--max-old-space-size=32', '-e',
                             'const a = []; for (;;) a.push({ i: a.length, s: "x" + a.length });'],
             None, -signal.SIGABRT, '', 'JavaScript heap out of memory'),
        ]
        for name, args, sig, code, out, err_has in cases:
            with self.subTest(name=name):
                proc = subprocess.Popen([VORN, *grants, *args], cwd=self.dir,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=clean_env(),
                                        preexec_fn=lambda: resource.setrlimit(
                                            resource.RLIMIT_CORE, (0, 0)))
                if sig is not None:
                    wait_ready_then_signal(proc, sig)
                stdout, stderr = proc.communicate(timeout=120)
                stderr = stderr.decode()
                self.assertEqual(proc.returncode, code, stderr)
                self.assertEqual(stdout.decode(), out, stderr)
                self.assertIn(err_has, stderr)
                self.assertRegex(stderr, r'\nVorn\.js report not written: no write permission '
                                         r'for report\.[\d.]+\.json\n')
                self.assertNotIn('ERR_ACCESS_DENIED', stderr)
                self.assertEqual(os.listdir(self.dir), [])


if __name__ == '__main__':
    unittest.main()
