"""Diagnostic reports from the command line: where they go, the progress
lines on standard error, and the triggers (uncaught exception, signal,
fatal error)."""
import datetime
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
                # Runs until its own listener, after the report's, has run.
                script = (setup + f'process.on("{sig.name}", () => setImmediate(() => {{'
                          ' console.log("still here"); clearInterval(t); }));'
                          'const t = setInterval(() => {}, 1000);'
                          'process.stdout.write("ready\\n");')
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
        # Every way of filling the heap meets the limit: cells, and element
        # storage outside the cells (numbers, and objects held by arrays).
        # The process ends soon after, without growing far past the limit,
        # and its report has the heap's figures.
        scripts = [
            'const a = []; for (;;) a.push({ i: a.length, s: "x" + a.length });',
            'const k = []; for (;;) k.push(new Array(1e5).fill(1.5));',
            'const a = []; for (;;) a.push(new Array(1000).fill({ x: 1 }));',
        ]
        for script in scripts:
            with self.subTest(script=script):
                for path in self.reports():
                    os.unlink(path)
                proc = subprocess.Popen(
                    [VORN, '--report-on-fatalerror', '--max-old-space-size=32',
                     '-e', script], cwd=self.dir, stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE, preexec_fn=no_core)
                try:
                    _, err = proc.communicate(timeout=300)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    raise
                usage = resource.getrusage(resource.RUSAGE_CHILDREN)
                self.assertNotEqual(proc.returncode, 0)
                self.assertIn(b'JavaScript heap out of memory', err)
                [path] = self.reports()
                with open(path) as f:
                    doc = json.load(f)
                self.assertEqual(doc['header']['trigger'], 'OOMError')
                self.assertEqual(doc['header']['event'],
                                 'Allocation failed - JavaScript heap out of memory')
                heap = doc['javascriptHeap']
                self.assertEqual(heap['memoryLimit'], 32 << 20)
                self.assertGreater(heap['usedMemory'], 16 << 20)
                # The largest child so far, this one included.
                self.assertLess(usage.ru_maxrss * 1024, 1 << 30)

    def test_report_file_is_private_and_readable_by_other_parsers(self):
        proc = subprocess.run(
            ['sh', '-c', 'umask 022 && exec "$0" "$@"', VORN,
             f'--report-dir={self.dir}', '-e', 'process.report.writeReport("r.json")'],
            capture_output=True, timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        path = os.path.join(self.dir, 'r.json')
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
        with open(path, 'rb') as f:
            doc = json.loads(f.read().decode('utf-8'), strict=True)
        self.assertEqual(doc['header']['reportVersion'], 5)
        jq = subprocess.run(['jq', '-r', '.header.vornVersion', path],
                            capture_output=True, timeout=30)
        self.assertEqual(jq.returncode, 0, jq.stderr)
        self.assertEqual(jq.stdout.decode().strip(), doc['header']['vornVersion'])
        self.assertNotIn('vidozeVersion', doc['header'])

    def test_dump_event_time_is_utc_whatever_the_zone(self):
        for zone in ('Asia/Tokyo', 'America/Los_Angeles', 'UTC'):
            with self.subTest(zone=zone):
                env = dict(os.environ, TZ=zone)
                proc = run('--report-filename=stdout', '-e',
                           'process.report.writeReport()', env=env)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                header = json.loads(proc.stdout)['header']
                stamp = int(header['dumpEventTimeStamp']) // 1000
                expected = datetime.datetime.fromtimestamp(
                    stamp, datetime.timezone.utc).strftime('%Y-%m-%dT%H:%M:%SZ')
                self.assertEqual(header['dumpEventTime'], expected)

    def test_exclusions_keep_secrets_out_of_the_file_and_its_workers(self):
        secret = 'sekrit-4d9f1c'
        script = (
            'const { Worker } = require("worker_threads");'
            'const w = new Worker("setInterval(() => {}, 1000)", { eval: true, name: "w1" });'
            'w.on("online", () => {'
            '  process.stdout.write(process.report.writeReport("r.json"));'
            '  w.terminate(); });')
        # [options, secret expected in the file, network interfaces expected]
        cases = [
            ([], True, True),
            (['--report-exclude-env'], False, True),
            (['--report-exclude-network'], True, False),
        ]
        for options, has_secret, has_network in cases:
            with self.subTest(options=options):
                env = dict(os.environ, VORN_TEST_SECRET=secret)
                proc = run(*options, f'--report-dir={self.dir}', '-e', script, env=env)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                with open(os.path.join(self.dir, 'r.json'), 'rb') as f:
                    raw = f.read()
                doc = json.loads(raw)
                [sub] = doc['workers']
                self.assertEqual(sub['header']['event'], 'Worker thread subreport [w1]')
                self.assertEqual(secret.encode() in raw, has_secret)
                self.assertEqual('environmentVariables' in sub, has_secret)
                self.assertEqual('networkInterfaces' in doc['header'], has_network)
                self.assertEqual('networkInterfaces' in sub['header'], has_network)

    def test_a_worker_that_cannot_answer_is_marked_not_waited_for(self):
        # One worker sits in a long native call and cannot run the request;
        # the report goes on without it after its bounded wait.
        script = (
            'const { Worker } = require("worker_threads");'
            'const busy = new Worker("require(\'child_process\').execFileSync(\'sleep\', [\'7\'])",'
            '  { eval: true, name: "busy" });'
            'const idle = new Worker("setInterval(() => {}, 1000)", { eval: true, name: "idle" });'
            'let online = 0;'
            'for (const w of [busy, idle]) w.on("online", () => {'
            '  if (++online < 2) return;'
            '  setTimeout(() => {'
            '    const t = Date.now();'
            '    const doc = process.report.getReport();'
            '    console.log(JSON.stringify({ ms: Date.now() - t, workers: doc.workers }));'
            '    process.exit(0);'
            '  }, 300); });')
        proc = run('-e', script, timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        out = json.loads(proc.stdout)
        self.assertLess(out['ms'], 15000)
        by_event = {w.get('event') or w['header']['event']: w for w in out['workers']}
        self.assertEqual(set(by_event), {'Worker thread subreport [busy]',
                                         'Worker thread subreport [idle]'})
        self.assertEqual(by_event['Worker thread subreport [busy]']['answered'], False)
        self.assertIn('javascriptStack', by_event['Worker thread subreport [idle]'])

    def test_a_denied_write_throws_and_writes_nothing(self):
        script = ('try { process.report.writeReport("r.json"); console.log("written"); }'
                  'catch (e) { console.log(e.code); }')
        # [grants, output, file expected]
        cases = [
            (['--allow-fs-read=*'], 'ERR_ACCESS_DENIED', False),
            (['--allow-fs-read=*', f'--allow-fs-write={self.dir}'], 'written', True),
        ]
        for grants, out, has_file in cases:
            with self.subTest(grants=grants):
                proc = run('--permission', *grants, f'--report-dir={self.dir}',
                           '-e', script, cwd=self.dir)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertEqual(proc.stdout.decode().strip(), out)
                self.assertEqual(os.path.exists(os.path.join(self.dir, 'r.json')), has_file)


if __name__ == '__main__':
    unittest.main()
