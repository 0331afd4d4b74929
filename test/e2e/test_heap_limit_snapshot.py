"""A program nearing its heap limit writes the heap snapshots that
--heapsnapshot-near-heap-limit asks for, and goes on."""
import glob
import json
import os
import re
import stat
import tempfile
import unittest

from vorn_e2e import run

# Grows its heap until a snapshot appears in the working directory (or in
# the directory given as the first argument), then stops growing and
# reports the snapshot files.
GROW = r'''
const fs = require('fs');
const dir = process.argv[2] || '.';
const kept = [];
const written = () => fs.readdirSync(dir).filter((f) => f.endsWith('.heapsnapshot'));
for (let round = 0; ; round++) {
  for (let i = 0; i < 2000; i++) kept.push({ i, text: 'record ' + i + ' of ' + round });
  if (round % 10 === 0 && written().length > 0) break;
}
console.log(JSON.stringify(written()));
'''


class NearHeapLimitSnapshot(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.script = os.path.join(self.dir, 'grow.js')
        with open(self.script, 'w') as f:
            f.write(GROW)

    def tearDown(self):
        self.tmp.cleanup()

    def check_snapshot(self, path):
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        with open(path, encoding='utf-8') as f:
            doc = json.load(f)
        meta = doc['snapshot']['meta']
        self.assertEqual(len(doc['nodes']),
                         doc['snapshot']['node_count'] * len(meta['node_fields']))
        self.assertEqual(len(doc['edges']),
                         doc['snapshot']['edge_count'] * len(meta['edge_fields']))
        # The program's own records are in it.
        self.assertIn('record 0 of 0', doc['strings'])

    def test_snapshot_written_near_the_limit_and_the_program_goes_on(self):
        # [extra options, directory the snapshot goes to (relative), script argument]
        cases = [
            ([], '.', []),
            (['--diagnostic-dir=diag'], 'diag', ['diag']),
        ]
        for options, where, args in cases:
            with self.subTest(options=options):
                os.makedirs(os.path.join(self.dir, where), exist_ok=True)
                proc = run('--max-old-space-size=48', '--heapsnapshot-near-heap-limit=1',
                           *options, self.script, *args, cwd=self.dir, timeout=300)
                self.assertEqual(proc.returncode, 0, proc.stderr[-2000:])
                files = glob.glob(os.path.join(self.dir, where, '*.heapsnapshot'))
                self.assertEqual(len(files), 1, proc.stderr)
                # The Part's one line, naming the file.
                written = re.fullmatch(r'Wrote snapshot to (.+)\n', proc.stderr.decode())
                self.assertIsNotNone(written, proc.stderr)
                self.assertTrue(os.path.samefile(
                    os.path.join(self.dir, written.group(1)), files[0]))
                self.assertRegex(os.path.basename(files[0]),
                                 r'^Heap\.\d{8}\.\d{6}\.\d+\.0\.\d{3}\.heapsnapshot$')
                self.assertEqual(json.loads(proc.stdout), [os.path.basename(files[0])])
                self.check_snapshot(files[0])
                os.unlink(files[0])

    def test_the_raised_limit_goes_back_once_the_heap_is_small(self):
        script = r'''
const v8 = require('v8');
const limit = () => v8.getHeapStatistics().heap_size_limit;
const initial = limit();
let kept = [];
let raised = 0;
for (let round = 0; raised === 0; round++) {
  for (let i = 0; i < 2000; i++) kept.push({ i, text: 'record ' + i + ' of ' + round });
  if (limit() > initial) raised = limit();
}
kept = null;
for (let i = 0; i < 100 && limit() !== initial; i++) gc();
console.log(JSON.stringify([initial, raised, limit()]));
'''
        proc = run('--max-old-space-size=48', '--heapsnapshot-near-heap-limit=1',
                   '--expose-gc', '-e', script, cwd=self.dir, timeout=300)
        self.assertEqual(proc.returncode, 0, proc.stderr[-2000:])
        initial, raised, final = json.loads(proc.stdout)
        self.assertEqual(initial, 48 << 20)
        self.assertGreater(raised, initial)
        self.assertEqual(final, initial)
        self.assertEqual(len(glob.glob(os.path.join(self.dir, '*.heapsnapshot'))), 1)


if __name__ == '__main__':
    unittest.main()
