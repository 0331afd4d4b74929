"""Copying onto an existing device, FIFO or socket writes into the node and
never replaces it: every copy function keeps the node, its kind and its
mode, and reports what writing into it gave (ENOSPC for a full device).

The nodes are made here, in a temporary directory; no node of the system
is touched.
"""
import json
import os
import select
import socket
import stat
import tempfile
import threading
import time
import unittest

from vorn_e2e import run

COPY_EXCL = 1
COPY_FICLONE_FORCE = 4

# Each copy function, one result per line: 'ok' or the error's code.
COPIER = r"""
const fs = require('fs');
const [src, target, mode] = process.argv.slice(2);
const m = Number(mode);
const viaCallback = (fn) => new Promise((ok, ko) => fn((e) => (e ? ko(e) : ok())));
const ways = {
  copyFileSync: () => fs.copyFileSync(src, target, m),
  copyFile: () => viaCallback((cb) => fs.copyFile(src, target, m, cb)),
  promisesCopyFile: () => fs.promises.copyFile(src, target, m),
  cpSync: () => fs.cpSync(src, target, { force: true, mode: m }),
  cp: () => viaCallback((cb) => fs.cp(src, target, { force: true, mode: m }, cb)),
  promisesCp: () => fs.promises.cp(src, target, { force: true, mode: m }),
};
(async () => {
  const results = {};
  for (const [name, copy] of Object.entries(ways)) {
    try {
      await copy();
      results[name] = 'ok';
    } catch (e) {
      results[name] = e.code;
    }
  }
  console.log(JSON.stringify(results));
})();
"""

WAYS = ('copyFileSync', 'copyFile', 'promisesCopyFile', 'cpSync', 'cp', 'promisesCp')
SOURCE = b'copied bytes\n' * 1000


def can_make_devices():
    with tempfile.TemporaryDirectory() as d:
        try:
            os.mknod(os.path.join(d, 'null'), stat.S_IFCHR | 0o600, os.makedev(1, 3))
            return True
        except PermissionError:
            return False


class CopyOntoNodes(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.script = self.path('copier.js')
        with open(self.script, 'w') as f:
            f.write(COPIER)
        self.src = self.path('source.txt')
        with open(self.src, 'wb') as f:
            f.write(SOURCE)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def copy_with_every_function(self, target, mode=0):
        proc = run(self.script, self.src, target, str(mode), timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return json.loads(proc.stdout)

    def assert_node_kept(self, target, kind, mode, rdev=None):
        st = os.lstat(target)
        self.assertEqual(stat.S_IFMT(st.st_mode), kind, target)
        self.assertEqual(stat.S_IMODE(st.st_mode), mode, target)
        if rdev is not None:
            self.assertEqual(st.st_rdev, rdev, target)

    @unittest.skipUnless(can_make_devices(), 'device nodes cannot be made here')
    def test_devices(self):
        # [name, device numbers, flags, expected result of every function]
        cases = [
            ('full', (1, 7), 0, 'ENOSPC'),
            ('null', (1, 3), 0, 'ok'),
            ('null-excl', (1, 3), COPY_EXCL, 'EEXIST'),
            ('null-clone', (1, 3), COPY_FICLONE_FORCE, 'ENOTSUP'),
        ]
        for name, (major, minor), flags, expected in cases:
            with self.subTest(node=name):
                target = self.path(name)
                rdev = os.makedev(major, minor)
                os.mknod(target, stat.S_IFCHR | 0o640, rdev)
                os.chmod(target, 0o640)
                results = self.copy_with_every_function(target, flags)
                self.assertEqual(results, {way: expected for way in WAYS})
                self.assert_node_kept(target, stat.S_IFCHR, 0o640, rdev)

    def test_fifo_receives_every_copy(self):
        target = self.path('fifo')
        os.mkfifo(target, 0o620)
        os.chmod(target, 0o620)
        expected = len(SOURCE) * len(WAYS)
        received = bytearray()

        # One read end stays open from before the first copy to after the
        # last: a reader that closed and reopened between copies would drop
        # the bytes of a copy that opened the FIFO in that gap. Opened for
        # reading and writing, it neither waits for a writer nor sees an end
        # when a copy closes.
        fifo = os.open(target, os.O_RDWR | os.O_NONBLOCK)
        self.addCleanup(os.close, fifo)

        def read_until_all_arrived():
            deadline = time.monotonic() + 60
            while len(received) < expected and time.monotonic() < deadline:
                ready, _, _ = select.select([fifo], [], [], 0.5)
                if ready:
                    received.extend(os.read(fifo, 1 << 16))

        reader = threading.Thread(target=read_until_all_arrived, daemon=True)
        reader.start()
        results = self.copy_with_every_function(target)
        reader.join(timeout=90)
        self.assertFalse(reader.is_alive())
        self.assertEqual(results, {way: 'ok' for way in WAYS})
        self.assertEqual(bytes(received), SOURCE * len(WAYS))
        self.assert_node_kept(target, stat.S_IFIFO, 0o620)

    def test_socket_cannot_be_opened_and_stays(self):
        target = self.path('socket')
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(server.close)
        server.bind(target)
        mode = stat.S_IMODE(os.lstat(target).st_mode)
        results = self.copy_with_every_function(target)
        self.assertEqual(results, {way: 'ENXIO' for way in WAYS})
        self.assert_node_kept(target, stat.S_IFSOCK, mode)

    def test_regular_destination_is_still_replaced(self):
        target = self.path('regular.txt')
        with open(target, 'wb') as f:
            f.write(b'old text that is longer than nothing' * 1000)
        results = self.copy_with_every_function(target)
        self.assertEqual(results, {way: 'ok' for way in WAYS})
        with open(target, 'rb') as f:
            self.assertEqual(f.read(), SOURCE)


if __name__ == '__main__':
    unittest.main()
