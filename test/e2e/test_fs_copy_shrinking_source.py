"""A copy whose source holds fewer bytes than it had (or said it had) when
the copy began ends: with the bytes it could read, or with an error. It
never spins: the old copy kept copying 0 bytes for ever at 100 % CPU.

Ways in: the source truncated by another process while the copy runs (as
log rotation does), deterministically: the other process holds a lease on
the destination, so the copy, having measured the source, waits in its
open of the destination until the other process has truncated the source
and let go; a source whose size overstates its content (a sysfs file says
4096 bytes and holds a few); and concurrent copies in one process, each
pair copying a file while an empty file is copied onto it.

Every run is bounded by the subprocess timeout, never by sleeps.
"""
import fcntl
import json
import os
import signal
import subprocess
import sys
import unittest

from vorn_e2e import ScratchDir, run

# Holds a read lease on the destination: the copy's open for writing breaks
# it and waits, and this process then truncates the source to `keep` bytes
# before letting the copy go on.
LEASE_HOLDER = r"""
import fcntl, os, signal, sys
source, destination, keep = sys.argv[1], sys.argv[2], int(sys.argv[3])
signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGIO])
fd = os.open(destination, os.O_RDONLY)
fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_RDLCK)
print('ready', flush=True)
if signal.sigtimedwait([signal.SIGIO], 30) is None:
    sys.exit('the copy never opened the destination')
os.truncate(source, keep)
fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_UNLCK)
os.close(fd)
"""

# Runs one copy function; prints {"result": "ok" | error code}.
COPIER = r"""
const fs = require('fs');
const [way, src, dest] = process.argv.slice(2);
const viaCallback = (fn) => new Promise((ok, ko) => fn((e) => (e ? ko(e) : ok())));
const ways = {
  copyFileSync: () => fs.copyFileSync(src, dest),
  copyFile: () => viaCallback((cb) => fs.copyFile(src, dest, cb)),
  promisesCopyFile: () => fs.promises.copyFile(src, dest),
  copyFileClone: () => fs.copyFileSync(src, dest, fs.constants.COPYFILE_FICLONE),
  cpSync: () => fs.cpSync(src, dest, { force: true, recursive: true }),
  cpSyncMode: () => fs.cpSync(src, dest, { force: true, mode: fs.constants.COPYFILE_FICLONE }),
  cp: () => viaCallback((cb) => fs.cp(src, dest, { force: true, recursive: true }, cb)),
  promisesCp: () => fs.promises.cp(src, dest, { force: true, recursive: true }),
};
(async () => {
  let result = 'ok';
  try {
    await ways[way]();
  } catch (e) {
    result = e.code;
  }
  console.log(JSON.stringify({ result }));
})();
"""

# Pairs running at once: copyFile(a, b) while copyFile(empty, a) empties a.
PAIRS = r"""
const fs = require('fs');
const [dir, count, size] = process.argv.slice(2).map((v, i) => (i ? Number(v) : v));
const p = (name) => `${dir}/${name}`;
fs.writeFileSync(p('empty'), '');
const copies = [];
for (let i = 0; i < count; i++) {
  fs.writeFileSync(p(`a${i}`), Buffer.alloc(size, 'x'));
  const pair = i % 2 ?
    [fs.promises.copyFile(p(`a${i}`), p(`b${i}`)), fs.promises.copyFile(p('empty'), p(`a${i}`))] :
    [0, 1].map((k) => new Promise((ok, ko) => fs.copyFile(k ? p('empty') : p(`a${i}`),
                                                          k ? p(`a${i}`) : p(`b${i}`),
                                                          (e) => (e ? ko(e) : ok()))));
  copies.push(...pair);
}
Promise.allSettled(copies).then((results) => {
  console.log(JSON.stringify(results.map((r) => (r.status === 'fulfilled' ? 'ok' : r.reason.code))));
});
"""

SOURCE = bytes(range(256)) * 4096  # 1 MiB
KEEP = 100000
SYSFS_FILE = '/sys/devices/system/cpu/online'


def leases_work(directory):
    probe = os.path.join(directory, 'lease-probe')
    with open(probe, 'w'):
        pass
    fd = os.open(probe, os.O_RDONLY)
    try:
        fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_RDLCK)
        fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_UNLCK)
        return True
    except OSError:
        return False
    finally:
        os.close(fd)
        os.unlink(probe)


def sysfs_overstates():
    try:
        with open(SYSFS_FILE, 'rb') as f:
            content = f.read()
        return 0 < len(content) < os.stat(SYSFS_FILE).st_size
    except OSError:
        return False


class CopyShrinkingSource(ScratchDir, unittest.TestCase):
    def setUp(self):
        super().setUp()
        self.copier = self.write('copier.js', COPIER)

    def copy(self, way, src, dest):
        proc = run(self.copier, way, src, dest, timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return json.loads(proc.stdout)['result']

    def test_source_truncated_by_another_process(self):
        if not leases_work(self.tmp):
            self.skipTest('file leases are not available here')
        # [way, what is copied, onto what, the source file, the destination
        # file that holds the lease]
        rows = [
            ('copyFileSync', 'src', 'dest', 'src', 'dest'),
            ('copyFile', 'src', 'dest', 'src', 'dest'),
            ('promisesCopyFile', 'src', 'dest', 'src', 'dest'),
            ('copyFileClone', 'src', 'dest', 'src', 'dest'),
            # A directory copy over an existing tree opens each existing file.
            ('cpSync', 'tree', 'copy', 'tree/src', 'copy/src'),
        ]
        for way, copied, onto, src, held in rows:
            with self.subTest(way=way):
                for d in ('tree', 'copy'):
                    os.makedirs(self.path(d), exist_ok=True)
                self.write(src, SOURCE)
                self.write(held, b'old contents')
                holder = subprocess.Popen(
                    [sys.executable, '-c', LEASE_HOLDER, self.path(src), self.path(held), str(KEEP)],
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.addCleanup(holder.kill)
                self.assertEqual(holder.stdout.readline(), b'ready\n')
                result = self.copy(way, self.path(copied), self.path(onto))
                _, err = holder.communicate(timeout=60)
                self.assertEqual(holder.returncode, 0, err)
                if result == 'ok':
                    with open(self.path(held), 'rb') as f:
                        self.assertEqual(f.read(), SOURCE[:KEEP])
                else:
                    # The standard library's copy under cpSync of a tree
                    # reports the short source as an I/O error.
                    self.assertEqual((way, result), ('cpSync', 'EIO'))

    def test_source_that_overstates_its_size(self):
        if not sysfs_overstates():
            self.skipTest(f'{SYSFS_FILE} is not there or holds what it says')
        with open(SYSFS_FILE, 'rb') as f:
            content = f.read()
        for way in ('copyFileSync', 'copyFile', 'promisesCopyFile', 'copyFileClone',
                    'cpSync', 'cpSyncMode', 'cp', 'promisesCp'):
            for existing in (False, True):
                with self.subTest(way=way, existing=existing):
                    dest = self.path(f'{way}-{existing}')
                    if existing:
                        self.write(os.path.basename(dest), b'old contents')
                    result = self.copy(way, SYSFS_FILE, dest)
                    if result == 'ok':
                        with open(dest, 'rb') as f:
                            self.assertEqual(f.read(), content)
                    else:
                        # cpSync without a mode over an existing file uses the
                        # standard library's copy, which calls it an I/O error.
                        self.assertEqual((way, existing, result), ('cpSync', True, 'EIO'))

    def test_concurrent_copies_onto_the_source(self):
        script = self.write('pairs.js', PAIRS)
        count, size = 32, 1 << 20
        proc = run(script, self.tmp, str(count), str(size), timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(json.loads(proc.stdout), ['ok'] * (2 * count))
        for i in range(count):
            with open(self.path(f'b{i}'), 'rb') as f:
                copied = f.read()
            # Whatever part of the source was there to read, and only that.
            self.assertLessEqual(len(copied), size)
            self.assertEqual(copied, b'x' * len(copied))
            self.assertEqual(os.path.getsize(self.path(f'a{i}')), 0)


if __name__ == '__main__':
    unittest.main()
