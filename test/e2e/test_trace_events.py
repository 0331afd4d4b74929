"""Trace-event files: categories from the command line and from scripts,
file names and rotation, the ways a program ends, and files that cannot be
written. Every file is read by Python's json (strict) and by jq."""
import glob
import json
import os
import subprocess
import tempfile
import unittest

from vorn_e2e import VORN, run

FIELDS = ('pid', 'tid', 'ts', 'ph', 'cat', 'name', 'args')


def proc_pid(events):
    """The process id (the main thread's tid) of a trace."""
    return events[0]['pid']


class TraceEvents(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def load(self, name):
        """The events of a trace file, checked by both parsers."""
        path = os.path.join(self.dir, name)
        with open(path, 'rb') as f:
            doc = json.loads(f.read().decode('utf-8'), strict=True)
        jq = subprocess.run(['jq', '.traceEvents | length', path],
                            capture_output=True, timeout=120)
        self.assertEqual(jq.returncode, 0, jq.stderr)
        self.assertEqual(int(jq.stdout), len(doc['traceEvents']))
        for event in doc['traceEvents']:
            for field in FIELDS:
                self.assertIn(field, event)
        return doc['traceEvents']

    def test_command_line_categories_record_marks_measures_and_metadata(self):
        proc = run('--trace-event-categories', 'vorn.environment,vorn.perf.usertiming',
                   '-e', 'performance.mark("A"); performance.mark("B");'
                         'performance.measure("A to B", "A", "B");'
                         'console.log(process.pid)',
                   cwd=self.dir)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        pid = int(proc.stdout)
        events = self.load('vorn_trace.1.log')
        user = [(e['ph'], e['name']) for e in events
                if e['cat'] == 'vorn,vorn.perf,vorn.perf.usertiming']
        self.assertEqual(user, [('R', 'A'), ('R', 'B'), ('b', 'A to B'), ('e', 'A to B')])
        measure = [e for e in events if e['name'] == 'A to B']
        self.assertEqual(measure[0]['id'], measure[1]['id'])
        self.assertLessEqual(measure[0]['ts'], measure[1]['ts'])
        self.assertTrue(all(e['pid'] == pid for e in events))
        cats = {e['cat'] for e in events}
        self.assertIn('vorn,vorn.environment', cats)
        self.assertNotIn('vorn,vorn.fs,vorn.fs.sync', cats)
        meta = {e['name']: e['args'] for e in events if e['ph'] == 'M'}
        self.assertEqual(meta['thread_name'], {'name': 'JavaScriptMainThread'})
        process = meta['vorn']['process']
        self.assertEqual(meta['version']['vorn'], 'v' + process['versions']['vorn'])
        self.assertEqual((process['arch'], process['platform']), ('x64', 'linux'))

    def test_the_file_is_complete_however_the_program_ends(self):
        # [how the program ends, expected exit code]
        cases = [
            ('performance.mark("m")', 0),
            ('setTimeout(() => { performance.mark("m"); process.exit(3); }, 1)', 3),
            ('setTimeout(() => { performance.mark("m"); throw new Error("x"); }, 1)', 1),
            ('performance.mark("m"); process.exitCode = 4', 4),
        ]
        for script, code in cases:
            with self.subTest(script=script):
                for name in glob.glob(os.path.join(self.dir, '*')):
                    os.unlink(name)
                proc = run('--trace-event-categories', 'vorn.perf.usertiming',
                           '-e', script, cwd=self.dir)
                self.assertEqual(proc.returncode, code, proc.stderr)
                names = [e['name'] for e in self.load('vorn_trace.1.log')]
                self.assertIn('m', names)

    def test_file_pattern_placeholders(self):
        proc = run('--trace-event-categories', 'vorn.perf.usertiming',
                   '--trace-event-file-pattern', '${pid}-${rotation}.${other}.json',
                   '-e', 'performance.mark("m"); console.log(process.pid)', cwd=self.dir)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        pid = int(proc.stdout)
        self.assertEqual(os.listdir(self.dir), [f'{pid}-1.${{other}}.json'])
        self.load(f'{pid}-1.${{other}}.json')

    def test_a_full_file_rotates_and_both_files_load(self):
        # 524,288 events fill a file, which is completed at the next flush
        # that finds it full; how soon that comes depends on the trace
        # thread. The script waits until the first file is complete (its
        # closing text is there) before its last mark, which must then
        # open a second file.
        marks = 524288 + 65536 + 1
        script = (f'for (let i = 0; i < {marks - 1}; i++) performance.mark("m");'
                  'performance.clearMarks();'
                  'const fs = require("fs");'
                  'const deadline = Date.now() + 120000;'
                  '(function wait() {'
                  '  let complete = false;'
                  '  try {'
                  '    const fd = fs.openSync("vorn_trace.1.log", "r");'
                  '    const size = fs.fstatSync(fd).size;'
                  '    const tail = Buffer.alloc(2);'
                  '    if (size >= 2) fs.readSync(fd, tail, 0, 2, size - 2);'
                  '    fs.closeSync(fd);'
                  '    complete = tail.toString() === "]}";'
                  '  } catch {}'
                  '  if (complete || Date.now() > deadline) performance.mark("last");'
                  '  else setTimeout(wait, 20);'
                  '})();')
        proc = run('--trace-event-categories', 'vorn.perf.usertiming',
                   '-e', script, cwd=self.dir, timeout=300)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(sorted(os.listdir(self.dir)),
                         ['vorn_trace.1.log', 'vorn_trace.2.log'])
        first = self.load('vorn_trace.1.log')
        second = self.load('vorn_trace.2.log')
        self.assertGreaterEqual(len(first), 524288)
        # The trace buffer is two halves of 65,536 events; an event recorded
        # while both are full (the trace thread still writing one out, as on
        # a loaded machine) is dropped by design, unreported. The writer
        # loses nothing it was given: the marks before the first half
        # filled, and the last one (recorded after the trace thread had
        # caught up), are all there.
        names = [e['name'] for e in first + second]
        seen = sum(name in ('m', 'last') for name in names)
        self.assertLessEqual(seen, marks)
        self.assertGreaterEqual(seen, 2 * 65536)
        self.assertEqual([e['name'] for e in second if e['name'] in ('m', 'last')][-1:],
                         ['last'])
        self.assertIn('version', [e['name'] for e in second])

    def test_an_unopenable_file_is_reported_once_and_the_program_goes_on(self):
        missing = os.path.join(self.dir, 'missing', 't.${rotation}.log')
        proc = run('--trace-event-categories', 'vorn.perf.usertiming',
                   '--trace-event-file-pattern', missing,
                   '-e', 'performance.mark("m"); console.log("done")')
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout, b'done\n')
        self.assertEqual(
            proc.stderr.decode(),
            f'Could not open trace file {self.dir}/missing/t.1.log: '
            'no such file or directory\n')

    def test_a_trace_cut_short_is_reported_once(self):
        # A full device, and a file-size limit (its signal ignored, so the
        # writes fail instead): the program ends as it would, and says once
        # that its trace is incomplete.
        script = 'for (let i = 0; i < 200000; i++) performance.mark("m"); console.log("done")'
        cases = [
            ([VORN, '--trace-event-file-pattern', '/dev/full'], '/dev/full',
             'no space left on device'),
            (['sh', '-c', 'ulimit -f 8; trap "" XFSZ; exec "$0" "$@"', VORN],
             'vorn_trace.1.log', 'file too large'),
        ]
        for command, path, reason in cases:
            with self.subTest(reason=reason):
                proc = subprocess.run(
                    command + ['--trace-event-categories', 'vorn.perf.usertiming',
                               '-e', script],
                    cwd=self.dir, capture_output=True, timeout=300)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertEqual(proc.stdout, b'done\n')
                self.assertEqual(proc.stderr.decode(),
                                 f'Could not write trace file {path}: {reason}\n')

    def test_script_tracing_and_the_permission_model(self):
        script = (
            'const t = require("trace_events").createTracing({ categories: ["vorn.perf.usertiming"] });'
            'try { t.enable(); console.log("enabled"); }'
            'catch (e) { console.log(e.code, e.permission, e.resource); }'
            'performance.mark("m");')
        # [options, expected output, trace file expected]
        cases = [
            ([], 'enabled', True),
            (['--permission', '--allow-fs-read=*'],
             f'ERR_ACCESS_DENIED FileSystemWrite {self.dir}/vorn_trace.1.log', False),
            (['--permission', '--allow-fs-read=*', f'--allow-fs-write={self.dir}'],
             'enabled', True),
        ]
        for options, out, has_file in cases:
            with self.subTest(options=options):
                for name in glob.glob(os.path.join(self.dir, '*')):
                    os.unlink(name)
                proc = run(*options, '--trace-event-file-pattern',
                           os.path.join(self.dir, 'vorn_trace.${rotation}.log'),
                           '-e', script, cwd=self.dir)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertEqual(proc.stdout.decode().strip(), out)
                self.assertEqual(os.path.exists(os.path.join(self.dir, 'vorn_trace.1.log')),
                                 has_file)
                if has_file:
                    self.assertIn('m', [e['name'] for e in self.load('vorn_trace.1.log')])

    def test_trace_events_enabled_is_the_default_category_list(self):
        proc = run('--trace-events-enabled', '-e',
                   'console.log(require("trace_events").getEnabledCategories())',
                   cwd=self.dir)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout, b'v8,vorn,vorn.async_hooks\n')
        self.load('vorn_trace.1.log')

    def test_async_hook_events_follow_their_category(self):
        proc = run('--trace-event-categories', 'vorn.async_hooks', '-e',
                   'setTimeout(() => {}, 1); require("fs").readFile(__filename, () => {})',
                   cwd=self.dir)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        spans = {(e['ph'], e['name']) for e in self.load('vorn_trace.1.log')
                 if e['cat'] == 'vorn,vorn.async_hooks'}
        for name in ('Timeout', 'Timeout_CALLBACK', 'FSREQCALLBACK'):
            self.assertIn(('b', name), spans)
            self.assertIn(('e', name), spans)
        # Viewers pair begin and end by id: native resources' events too.
        for event in self.load('vorn_trace.1.log'):
            if event['cat'] == 'vorn,vorn.async_hooks':
                self.assertIn('id', event, event)

    def test_native_trace_points_of_each_category(self):
        # [category, script, (phase, name) pairs that must be there,
        #  begin-event arguments expected by name]
        cases = [
            ('vorn.fs.async',
             'const fs = require("fs");'
             'fs.stat(process.execPath, () => fs.rename("nope1", "nope2", () => {}));'
             'fs.promises.open(process.execPath).then((h) => h.close());',
             {('b', 'stat'), ('e', 'stat'), ('b', 'rename'), ('e', 'rename'),
              ('b', 'open'), ('e', 'open'), ('b', 'close'), ('e', 'close')},
             {'stat': {'path'}, 'rename': {'old_path', 'new_path'}, 'open': {'path'}}),
            ('vorn.fs_dir.sync',
             'const d = require("fs").opendirSync("."); d.readSync(); d.closeSync();',
             {('X', 'fs_dir.sync.opendir'), ('X', 'fs_dir.sync.readdir'),
              ('X', 'fs_dir.sync.closedir')}, {}),
            ('vorn.fs_dir.async',
             '(async () => { const d = await require("fs").promises.opendir(".");'
             '  await d.read(); await d.close(); })();',
             {('b', 'opendir'), ('e', 'opendir'), ('b', 'readdir'), ('e', 'readdir'),
              ('b', 'closedir'), ('e', 'closedir')},
             {'opendir': {'path'}}),
            ('vorn.dns.native',
             'const dns = require("dns");'
             'dns.lookup("localhost", () => {});'
             'dns.lookupService("127.0.0.1", 1, () => {});'
             'const r = new dns.Resolver({ timeout: 200, tries: 1 });'
             'r.setServers(["127.0.0.1:1"]);'
             'r.reverse("127.0.0.1", () => {}); r.resolve4("x.invalid", () => {});'
             'r.cancel();',
             {('b', 'lookup'), ('e', 'lookup'), ('b', 'lookupService'),
              ('e', 'lookupService'), ('b', 'reverse'), ('e', 'reverse'),
              ('b', 'resolve4'), ('e', 'resolve4'), ('I', 'cancel')},
             {'lookup': {'hostname', 'family'}, 'lookupService': {'ip', 'port'},
              'reverse': {'name', 'family'}, 'resolve4': {'name'}}),
            ('vorn.net.native',
             'const net = require("net"), path = require("path");'
             'const sock = path.join(process.cwd(), "s.sock");'
             'const server = net.createServer((c) => c.end()).listen(0, "127.0.0.1", () => {'
             '  net.connect(server.address().port, "127.0.0.1", () => {'
             '    const pipe = net.createServer((c) => c.end()).listen(sock, () => {'
             '      net.connect(sock, () => { pipe.close(); server.close(); });'
             '    });'
             '  });'
             '});',
             {('b', 'connect'), ('e', 'connect')}, {}),
            ('vorn.threadpoolwork.async,vorn.threadpoolwork.sync',
             'require("zlib").deflate(Buffer.alloc(100), () => {});'
             'require("crypto").pbkdf2("p", "s", 1, 8, "sha256", () => {});',
             {('b', 'zlib'), ('e', 'zlib'), ('B', 'zlib'), ('E', 'zlib'),
              ('b', 'crypto'), ('e', 'crypto'), ('B', 'crypto'), ('E', 'crypto')},
             {}),
        ]
        for category, script, expected, begin_args in cases:
            with self.subTest(category=category):
                for name in glob.glob(os.path.join(self.dir, '*')):
                    os.unlink(name)
                proc = run('--trace-event-categories', category, '-e', script,
                           cwd=self.dir)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                cats = set(category.split(','))
                events = [e for e in self.load('vorn_trace.1.log')
                          if set(e['cat'].split(',')) & cats]
                self.assertLessEqual(expected, {(e['ph'], e['name']) for e in events})
                for event in events:
                    self.assertIn(event['cat'].split(',')[-1], cats)
                # Every async span pairs by id, its end after its begin
                # (an id is free again once its span ended).
                open_spans = {}
                for event in events:
                    if event['ph'] == 'b':
                        self.assertNotIn(event['id'], open_spans, event)
                        open_spans[event['id']] = event
                    elif event['ph'] == 'e':
                        begin = open_spans.pop(event['id'], None)
                        self.assertIsNotNone(begin, event)
                        self.assertLessEqual(begin['ts'], event['ts'])
                self.assertEqual(open_spans, {})
                for name, args in begin_args.items():
                    begin = [e for e in events if e['ph'] == 'b' and e['name'] == name]
                    self.assertTrue(begin, name)
                    self.assertEqual(set(begin[0]['args']), args)
                if category == 'vorn.net.native':
                    begin = [e['args'] for e in events if e['ph'] == 'b']
                    self.assertIn('127.0.0.1', [a.get('ip') for a in begin])
                    self.assertIn(('file', os.path.join(self.dir, 's.sock')),
                                  [(a.get('path_type'), a.get('pipe_path')) for a in begin])
                    self.assertEqual([e['args']['status'] for e in events
                                      if e['ph'] == 'e'], [0, 0])

    def test_worker_threads_are_named(self):
        script = ('const { Worker } = require("worker_threads");'
                  'new Worker("performance.mark(\'in worker\')",'
                  '           { eval: true, name: "w1" });')
        proc = run('--trace-event-categories', 'vorn.perf.usertiming', '-e', script,
                   cwd=self.dir)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        events = self.load('vorn_trace.1.log')
        names = {e['tid']: e['args']['name'] for e in events
                 if e['ph'] == 'M' and e['name'] == 'thread_name'}
        mark = [e for e in events if e['name'] == 'in worker']
        self.assertEqual(len(mark), 1)
        self.assertEqual(names.get(mark[0]['tid']), '[worker 1] w1')
        self.assertEqual(names.get(proc_pid(events)), 'JavaScriptMainThread')

    def test_event_loop_delay_counters_are_not_cut_to_32_bits(self):
        # A 2.3 s stall is 2.3e9 ns: past what a 32-bit counter holds.
        script = ('const h = require("perf_hooks").monitorEventLoopDelay({ resolution: 10 });'
                  'h.enable();'
                  'setTimeout(() => { const t = Date.now(); while (Date.now() - t < 2300);'
                  '  setTimeout(() => h.disable(), 50); }, 30);')
        proc = run('--trace-event-categories', 'vorn.perf.event_loop', '-e', script,
                   cwd=self.dir)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        delays = [e['args']['value'] for e in self.load('vorn_trace.1.log')
                  if e['name'] == 'delay']
        self.assertGreater(max(delays), 2**31)


if __name__ == '__main__':
    unittest.main()
