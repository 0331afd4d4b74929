"""Diagnostic reports from the command line: where they go, the progress
lines on standard error, and the triggers (uncaught exception, signal,
fatal error)."""
import glob
import json
import os
import resource
import signal
import subprocess
import tempfile
import unittest

from vorn_e2e import VORN, run


def no_core():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


class Report(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def reports(self):
        return sorted(glob.glob(os.path.join(self.dir, 'report.*.json')))

    def test_destinations_and_progress_lines(self):
        # [file name, report on stdout, stderr starts with, stderr lacks]
        cases = [
            ('stdout', True, b'\nVorn.js report completed\n', b'Writing'),
            ('stderr', False, b'\n{', b'completed'),
            ('named.json', False,
             b'\nWriting Vorn.js report to file: named.json\n'
             b'Vorn.js report completed\n', None),
        ]
        for name, on_stdout, stderr_start, lacks in cases:
            with self.subTest(name=name):
                proc = run(f'--report-filename={name}', f'--report-dir={self.dir}',
                           '-e', 'process.stdout.write("[" + process.report.writeReport() + "]")',
                           cwd=self.dir)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertTrue(proc.stderr.startswith(stderr_start), proc.stderr[:200])
                if lacks:
                    self.assertNotIn(lacks, proc.stderr)
                out = proc.stdout.decode()
                self.assertTrue(out.endswith(f'[{name}]'), out[-100:])
                if on_stdout:
                    doc = json.loads(out[:-len(f'[{name}]')])
                    self.assertEqual(doc['header']['filename'], 'stdout')
                elif name == 'stderr':
                    text = proc.stderr.decode()
                    doc = json.loads(text[:text.rindex('}') + 1])
                    self.assertEqual(doc['header']['trigger'], 'API')
                else:
                    with open(os.path.join(self.dir, name)) as f:
                        self.assertEqual(json.load(f)['header']['filename'], name)

    def test_missing_directory_is_reported_with_errno(self):
        missing = os.path.join(self.dir, 'nope')
        proc = run(f'--report-dir={missing}', '-e',
                   'console.log(JSON.stringify(process.report.writeReport("r.json")))')
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout, b'""\n')
        self.assertEqual(proc.stderr,
                         f'\nFailed to open Vorn.js report file: r.json directory: '
                         f'{missing} (errno: 2)\n'.encode())

    def test_compact_report_is_one_line(self):
        proc = run('--report-compact', '--report-filename=stdout', '-e',
                   'process.report.writeReport()')
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout.count(b'\n'), 1)
        self.assertTrue(proc.stdout.endswith(b'}\n'))
        json.loads(proc.stdout)

    def test_uncaught_exception_writes_a_report(self):
        proc = run('--report-uncaught-exception', '-e',
                   'const e = new TypeError("kaput"); e.code = "E_K"; throw e',
                   cwd=self.dir)
        self.assertEqual(proc.returncode, 1)
        self.assertIn(b'TypeError: kaput', proc.stderr)
        [path] = self.reports()
        with open(path) as f:
            doc = json.load(f)
        self.assertEqual(doc['header']['trigger'], 'Exception')
        # The stack text as the error carries it when the report is made.
        js = doc['javascriptStack']
        self.assertIn('TypeError: kaput', [js['message'], *js['stack']])
        self.assertEqual(js['errorProperties'], {'code': 'E_K'})

    def test_signal_writes_a_report_and_the_process_goes_on(self):
        # [how the signal is chosen, signal sent]
        cases = [
            ('', signal.SIGUSR2),
            # Moving the listener: the old signal is no longer caught.
            ('process.report.signal = "SIGHUP";', signal.SIGHUP),
        ]
        for setup, sig in cases:
            with self.subTest(sig=sig.name):
                script = (setup + 'process.stdout.write("ready\\n");'
                          'setTimeout(() => console.log("still here"), 3000);')
                proc = subprocess.Popen([VORN, '--report-on-signal', '-e', script],
                                        cwd=self.dir, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
                self.assertEqual(proc.stdout.readline(), b'ready\n')
                proc.send_signal(sig)
                out, err = proc.communicate(timeout=60)
                self.assertEqual(proc.returncode, 0, err)
                self.assertEqual(out, b'still here\n')
                [path] = self.reports()
                with open(path) as f:
                    doc = json.load(f)
                os.unlink(path)
                self.assertEqual(doc['header']['event'], sig.name)
                self.assertEqual(doc['header']['trigger'], 'Signal')
                self.assertEqual(doc['javascriptStack']['message'], '')
                self.assertNotIn('stack', doc['javascriptStack'])

    def test_out_of_memory_writes_a_report(self):
        script = 'const a = []; for (;;) a.push({ i: a.length, s: "x" + a.length });'
        proc = subprocess.run([VORN, '--report-on-fatalerror', '--max-old-space-size=32',
                               '-e', script], cwd=self.dir, capture_output=True,
                              timeout=120, preexec_fn=no_core)
        self.assertNotEqual(proc.returncode, 0)
        self.assertIn(b'JavaScript heap out of memory', proc.stderr)
        [path] = self.reports()
        with open(path) as f:
            doc = json.load(f)
        self.assertEqual(doc['header']['trigger'], 'OOMError')
        self.assertEqual(doc['header']['event'],
                         'Allocation failed - JavaScript heap out of memory')


if __name__ == '__main__':
    unittest.main()
