"""Tick logs: `vorn --prof` writes one, `vorn --prof-process` reports on
it; bad logs and bad arguments get one clear line and a non-zero exit."""
import csv
import glob
import os
import re
import tempfile
import unittest

from vorn_e2e import run

# heavy runs three times the loop of light, both called from a caller whose
# computed name needs the log's quoting and escapes.
BUSY = r'''
function spin(n) {
  let x = 0;
  for (let i = 0; i < n; i++) x += Math.sqrt(i + (x % 7));
  return x;
}
function heavy(n) {
  let x = 0;
  for (let i = 0; i < 3 * n; i++) x += Math.sqrt(i + (x % 7));
  return x;
}
function light(n) {
  let x = 0;
  for (let i = 0; i < n; i++) x += Math.sqrt(i + (x % 7));
  return x;
}
const caller = { ['run,"all"\nnow']() {
  let s = 0;
  for (let round = 0; round < 8; round++) s += heavy(1e6) + light(1e6);
  return s;
} };
caller['run,"all"\nnow']();
'''
CALLER = 'run,"all"\nnow'

ESCAPES = {'\\\\': '\\', '\\n': '\n', '\\r': '\r'}


def unescape(field):
    return re.sub(r'\\[\\nr]', lambda m: ESCAPES[m.group(0)], field)


class Prof(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, 'w') as f:
            f.write(text)
        return path

    def process(self, *args):
        return run('--prof-process', *args, cwd=self.dir)

    def test_profile_of_two_busy_functions(self):
        script = self.write('busy.js', BUSY)
        proc = run('--prof', script, cwd=self.dir)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        logs = glob.glob(os.path.join(self.dir, '*.log'))
        self.assertEqual(len(logs), 1, os.listdir(self.dir))
        self.assertRegex(os.path.basename(logs[0]), r'^vorn-ticks-\d+\.log$')

        # The log: header first, end last, every id of a tick described by
        # an earlier code record, the end's count the number of ticks.
        with open(logs[0], newline='') as f:
            lines = f.read().split('\n')
        self.assertEqual(lines[-1], '', 'ends with a line end')
        records = list(csv.reader(lines[:-1]))
        self.assertEqual(len(records), len(lines) - 1, 'one record a line')
        self.assertEqual(records[0][:2], ['vorn-ticks', '1'])
        self.assertEqual(records[0][2], os.path.basename(logs[0])[11:-4])
        self.assertEqual(records[-1][0], 'end')
        code = {}
        ticks = 0
        for record in records[1:-1]:
            if record[0] == 'code':
                self.assertEqual(len(record), 7, record)
                self.assertNotIn(record[1], code)
                self.assertIn(record[2], ('js', 'builtin'))
                code[record[1]] = {'name': unescape(record[3]), 'url': record[4],
                                   'kind': record[2]}
            else:
                self.assertEqual(record[0], 'tick', record)
                ticks += 1
                self.assertIn(record[2], ('js', 'native', 'gc', 'idle'))
                stack = record[3:]
                self.assertEqual(stack != [], record[2] == 'js', record)
                for id in stack:
                    self.assertIn(id, code)
        self.assertEqual(int(records[-1][2]), ticks)
        names = {entry['name']: entry for entry in code.values()}
        for name in ('heavy', 'light', CALLER):
            self.assertIn(name, names)
            self.assertEqual(names[name]['kind'], 'js')
            self.assertTrue(names[name]['url'].endswith('/busy.js'))
        self.assertNotIn('spin', names, 'never ran')

        report = self.process(logs[0])
        self.assertEqual(report.returncode, 0, report.stderr)
        self.assertEqual(report.stderr, b'')
        text = report.stdout.decode()
        self.assertIn(f': {ticks} ticks, one every 1000 us', text)
        summary = text[text.index('[Summary]'):text.index('[Flat profile]')]
        counted = [int(m) for m in re.findall(r'^ +(\d+) ', summary, re.M)]
        self.assertEqual(len(counted), 6)
        self.assertEqual(sum(counted), ticks)

        flat = text[text.index('[Flat profile]'):text.index('[Bottom up')]
        rows = re.findall(r'^ +(\d+) +[\d.]+% +[\d.]+%  (\S+) ', flat, re.M)
        order = [name for _, name in rows]
        self.assertLess(order.index('heavy'), order.index('light'), flat)
        self.assertEqual(order.index('heavy'), 0, flat)
        self.assertEqual([int(n) for n, _ in rows],
                         sorted((int(n) for n, _ in rows), reverse=True))

        # Bottom up: each function, then its caller one step further in.
        lines = text[text.index('[Bottom up'):].split('\n')
        for name in ('heavy', 'light'):
            at = [i for i, line in enumerate(lines)
                  if re.match(r'^ +\d+ +[\d.]+%%  %s file:///' % name, line)]
            self.assertEqual(len(at), 1, lines)
            self.assertRegex(lines[at[0] + 1],
                             r'^ +\d+ +100\.0%    run,"all"\\nnow file:///.*/busy\.js:\d+:\d+$')

    def test_bad_logs(self):
        header = 'vorn-ticks,1,42,1000\n'
        code = 'code,1,js,f,file:///x.js,2,3\n'
        # [log text or None for a missing file, message]
        cases = [
            (None, 'cannot open missing.log: ENOENT'),
            ('', 'missing.log is empty'),
            ('console.log("hi");\n', 'not a vorn tick log'),
            ('code,1,js,f,u,1,1\n' + header, 'not a vorn tick log'),
            ('vorn-ticks,2,42,1000\n',
             'line 1: "vorn-ticks" record: version 2 is not supported'),
            (header + 'tick,5,running\n',
             'line 2: "tick" record: "running" is not a state'),
            (header + 'code,1,js,"f,1,1\n', 'line 2: a quoted field is not closed'),
            (header + 'code,1,js,f"x,u,1,1\n',
             'line 2: a quote inside an unquoted field at column 11'),
            (header + 'code,1,js,f\\t,u,1,1\n', 'line 2: unknown escape \\t'),
            (header + code + code, 'line 3: "code" record: code 1 is defined twice'),
            (header + code + 'code,2,wasm,g,u,1,1\n',
             'line 3: "code" record: "wasm" is not a code kind'),
            (header + code + 'tick,5,js\n', 'line 3: "tick" record: a "js" tick without a stack'),
            (header + code + 'tick,5,gc,1\n', 'line 3: "tick" record: a "gc" tick has no stack'),
            (header + code + 'tick,-5,js,1\n',
             'line 3: "tick" record: "-5" is not a whole number'),
            (header + code + 'tick,5,js,1\nend,9,2\n',
             'line 4: "end" record: counts 2 ticks, the log holds 1'),
            (header + 'end,9,0\ntick,10,idle\n',
             'line 3: "tick" record: comes after the "end" record'),
            (header + header, 'line 2: "vorn-ticks" record: a second header'),
            (header + '\nsample,1\n', 'line 3: unknown record "sample"'),
            (header + 'end,1\n', 'line 2: a "end" record has 2 fields, not 1'),
            (header + code + 'code,2,js,\udcff,u,1,1\n', 'line 3: not UTF-8 text'),
            # The profiler writes at most 255 frames a tick; a deeper one
            # would be expanded without end.
            (header + code + 'tick,5,js' + ',1' * 256 + '\n',
             'line 3: a "tick" record names 256 frames, more than the 255 a log holds'),
            (header + code + 'tick,5,js' + ',1' * 30000 + '\n',
             'line 3: a "tick" record names 30000 frames'),
        ]
        for text, message in cases:
            shown = text if text is None or len(text) < 200 else text[:200] + '...'
            with self.subTest(text=shown):
                if text is not None:
                    with open(os.path.join(self.dir, 'missing.log'), 'wb') as f:
                        f.write(text.encode('utf-8', 'surrogateescape'))
                proc = self.process('missing.log')
                self.assertEqual(proc.returncode, 1, proc.stderr)
                self.assertEqual(proc.stdout, b'')
                err = proc.stderr.decode()
                self.assertTrue(err.startswith('vorn --prof-process: '), err)
                self.assertEqual(err.count('\n'), 1, err)
                self.assertIn(message, err)
                if text is not None:
                    os.unlink(os.path.join(self.dir, 'missing.log'))
        os.mkdir(os.path.join(self.dir, 'dir.log'))
        proc = self.process('dir.log')
        self.assertEqual(proc.returncode, 1)
        self.assertIn(b'cannot read dir.log: EISDIR', proc.stderr)
        # The deepest stack a log holds is reported in full.
        with open(os.path.join(self.dir, 'deep.log'), 'w') as f:
            f.write(header + code + 'tick,5,js' + ',1' * 255 + '\nend,6,1\n')
        proc = self.process('deep.log')
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn(b'  ' * 254 + b'f file:///x.js:2:3', proc.stdout)

    def test_logs_the_writer_would_not_write_still_report(self):
        # No end record (cut short): a warning, then the report. A tick
        # naming code the log never described is unaccounted. Quoted and
        # escaped names come back whole.
        log = self.write('cut.log', (
            'vorn-ticks,1,42,500\r\n'
            'code,1,js,"a,""b""\\nc",file:///s.js,1,1\n'
            'code,2,builtin,,vorn:internal/x,0,0\n'
            'tick,1,js,1,2\ntick,2,js,1\ntick,3,js,7,1\ntick,4,native'))
        proc = self.process(log)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stderr.decode(),
                         f'vorn --prof-process: {log} has no "end" record: '
                         'the log may have been cut short\n')
        text = proc.stdout.decode()
        self.assertIn(': 4 ticks, one every 500 us, process 42', text)
        self.assertRegex(text, r'\n +2 +50\.0% +66\.7%  JavaScript\n')
        self.assertRegex(text, r'\n +1 +25\.0% +  Native code\n')
        self.assertRegex(text, r'\n +1 +25\.0% +33\.3%  Unaccounted\n')
        self.assertIn('  a,"b"\\nc file:///s.js:1:1\n', text)
        self.assertRegex(text, r'\n +1 +50\.0%    \(anonymous\) vorn:internal/x\n')

    def test_source_maps_place_functions_in_their_sources(self):
        # gen.js line 1 column 1 maps to src/orig.ts line 3 (0-based 2),
        # column 5 (0-based 4): segment "AAEI".
        self.write('gen.js', 'x\n//# sourceMappingURL=gen.js.map\n')
        self.write('gen.js.map', '{"version":3,"sources":["src/orig.ts"],'
                                 '"names":[],"mappings":"AAEI"}')
        url = 'file://' + os.path.join(self.dir, 'gen.js')
        log = self.write('map.log', (
            'vorn-ticks,1,1,1000\n'
            f'code,1,js,f,{url},1,1\n'
            f'code,2,js,g,{url},9,1\n'
            'tick,1,js,1\ntick,2,js,2\nend,3,2\n'))
        proc = self.process(log)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        text = proc.stdout.decode()
        self.assertIn(f'  f file://{self.dir}/src/orig.ts:3:5\n', text)
        self.assertIn(f'  g {url}:9:1\n', text, 'no mapping for line 9')
        self.write('gen.js.map', '{"version":3')
        proc = self.process(log)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn(f'source map of {url} ignored: not JSON', proc.stderr.decode())

    def test_command_line(self):
        # [arguments after --prof-process, message]
        for args, message in [
            ((), 'no log file given'),
            (('--preprocess', 'a.log'), 'unknown option --preprocess'),
            (('a.log', 'b.log'), 'one log file at a time (got 2)'),
        ]:
            with self.subTest(args=args):
                proc = self.process(*args)
                self.assertEqual(proc.returncode, 9)
                self.assertTrue(proc.stderr.decode().startswith(
                    f'vorn --prof-process: {message}\nUsage: vorn --prof-process LOG\n'),
                    proc.stderr)
        # Every argument after the option is the tool's, even runtime options.
        proc = self.process('--title=x')
        self.assertIn(b'unknown option --title=x', proc.stderr)
        for option in ('--prof', '--prof-process'):
            with self.subTest(option=option):
                env = dict(os.environ, VORN_OPTIONS=option)
                proc = run('-e', '1', env=env, cwd=self.dir)
                self.assertEqual(proc.returncode, 9)
                self.assertIn(f'{option} is not allowed in VORN_OPTIONS'.encode(),
                              proc.stderr)
                self.assertEqual(os.listdir(self.dir), [])

    def test_workers_and_exit_paths(self):
        # One log, the main thread's, however the program ends.
        for script, code in [
            ('new (require("worker_threads").Worker)("1", {eval: true})', 0),
            ('process.exit(3)', 3),
            ('throw new Error("boom")', 1),
        ]:
            with self.subTest(script=script):
                proc = run('--prof', '-e', script, cwd=self.dir)
                self.assertEqual(proc.returncode, code, proc.stderr)
                logs = glob.glob(os.path.join(self.dir, '*'))
                self.assertEqual(len(logs), 1, logs)
                report = self.process(logs[0])
                self.assertEqual(report.returncode, 0, report.stderr)
                os.unlink(logs[0])


if __name__ == '__main__':
    unittest.main()
