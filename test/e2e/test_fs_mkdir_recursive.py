"""Recursive mkdir that cannot succeed ends with the error the failing mkdir
gave, in all three call modes, the same error Python's os.makedirs reports
for the same path: under /proc (where the kernel says ENOENT although the
parent exists), on a read-only file system, below a regular file and in a
directory the user may not write."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from vorn_e2e import VORN

# Runs os.makedirs and the three recursive mkdir modes for each path given;
# prints {path: {python, sync, callback, promise}}. It runs inside whatever
# namespace or identity the case needs, so both peers see the same world.
PEER = r"""
import errno, json, os, subprocess, sys
vorn, paths = sys.argv[1], sys.argv[2:]
SCRIPT = '''
const fs = require('fs');
const code = (e) => (e ? e.code : 'ok');
(async () => {
  const out = {};
  for (const p of process.argv.slice(1)) {
    const row = {};
    try { fs.mkdirSync(p, { recursive: true }); row.sync = 'ok'; } catch (e) { row.sync = code(e); }
    row.callback = await new Promise((res) => fs.mkdir(p, { recursive: true }, (e) => res(code(e))));
    row.promise = await fs.promises.mkdir(p, { recursive: true }).then(() => 'ok', code);
    out[p] = row;
  }
  console.log(JSON.stringify(out));
})();
'''
result = json.loads(subprocess.run([vorn, '-e', SCRIPT, *paths], check=True,
                                   capture_output=True, timeout=60).stdout)
for p in paths:
    try:
        os.makedirs(p)
        result[p]['python'] = 'ok'
    except OSError as e:
        result[p]['python'] = errno.errorcode[e.errno]
print(json.dumps(result))
"""


class RecursiveMkdirErrors(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir, True)

    def peer(self, paths, prefix=()):
        proc = subprocess.run([*prefix, sys.executable, '-c', PEER, VORN, *paths],
                              capture_output=True, timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return json.loads(proc.stdout)

    def check(self, result, expected):
        for path, code in expected.items():
            with self.subTest(path=path):
                row = result[path]
                self.assertEqual(row['python'], code, row)
                self.assertEqual(row, {'python': code, 'sync': code,
                                       'callback': code, 'promise': code})

    def test_proc_and_a_file_in_the_path(self):
        regular = os.path.join(self.dir, 'file')
        with open(regular, 'w'):
            pass
        cases = {
            '/proc/x': 'ENOENT',
            '/proc/x/y': 'ENOENT',
            '/proc/self/x/y': 'ENOENT',
            os.path.join(regular, 'x'): 'ENOTDIR',
            os.path.join(regular, 'x', 'y'): 'ENOTDIR',
        }
        self.check(self.peer(list(cases)), cases)

    def test_a_read_only_file_system(self):
        mount = os.path.join(self.dir, 'ro')
        os.mkdir(mount)
        inside = [os.path.join(mount, 'x'), os.path.join(mount, 'x', 'y')]
        shell = ('mount -t tmpfs none "$0" && mount -o remount,ro "$0" && exec "$@"')
        probe = subprocess.run(['unshare', '-rm', 'sh', '-c', shell, mount, 'true'],
                               capture_output=True, timeout=60)
        if probe.returncode != 0:
            self.skipTest('cannot mount a read-only file system here: '
                          + probe.stderr.decode(errors='replace'))
        result = self.peer(inside, prefix=['unshare', '-rm', 'sh', '-c', shell, mount])
        self.check(result, {path: 'EROFS' for path in inside})

    def test_a_directory_the_user_may_not_write(self):
        os.chmod(self.dir, 0o755)
        locked = os.path.join(self.dir, 'locked')
        os.mkdir(locked, 0o555)
        os.chmod(locked, 0o555)
        prefix = []
        if os.geteuid() == 0:
            if shutil.which('setpriv') is None:
                self.skipTest('needs setpriv to run as another user')
            prefix = ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups']
            reach = subprocess.run([*prefix, 'test', '-x', VORN], timeout=60)
            if reach.returncode != 0:
                self.skipTest('the executable is out of reach of another user')
        paths = [os.path.join(locked, 'x'), os.path.join(locked, 'x', 'y')]
        self.check(self.peer(paths, prefix), {path: 'EACCES' for path in paths})


if __name__ == '__main__':
    unittest.main()
