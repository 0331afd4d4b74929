"""A large whole-file write killed at a random moment never leaves a file
that claims to be complete.

What the file API guarantees: writeFile (every form) opens the target with
O_TRUNC and writes it in place, so a process killed during the call can
leave an empty or partial file; nothing is renamed into place. The call
reports success only after every byte has been handed to the kernel, so
what a program records after that success (here a marker file) is only
ever seen next to a complete file, however the program ends. Surviving a
power loss as well needs `flush: true`.
"""
import os
import random
import signal
import subprocess
import tempfile
import time
import unittest

from vorn_e2e import VORN

SIZE = 48 * 1024 * 1024

WRITER = r"""
const fs = require('fs');
const fsp = require('fs/promises');
const { Buffer } = require('buffer');
const [target, form] = process.argv.slice(2);
const data = Buffer.alloc(%d, 0x5a);
for (let i = 0; i < data.length; i += 4096) data.writeUInt32BE(i, i);
async function go() {
  if (form === 'sync') fs.writeFileSync(target, data);
  else if (form === 'callback') await new Promise((ok, ko) => fs.writeFile(target, data, (e) => (e ? ko(e) : ok())));
  else await fsp.writeFile(target, data);
  fs.writeFileSync(target + '.ok', 'written');
}
go();
""" % SIZE


class CrashDuringWriteFile(unittest.TestCase):
    def check_whole(self, path):
        with open(path, 'rb') as f:
            content = f.read()
        self.assertEqual(len(content), SIZE)
        for offset in (0, 4096 * 5, SIZE - 4096):
            self.assertEqual(int.from_bytes(content[offset:offset + 4], 'big'), offset)
        self.assertEqual(content[SIZE - 1], 0x5a)

    def test_killed_writer_never_claims_a_partial_file(self):
        rng = random.Random(15)
        with tempfile.TemporaryDirectory() as tmp:
            script = os.path.join(tmp, 'writer.js')
            with open(script, 'w') as f:
                f.write(WRITER)
            for form in ('sync', 'callback', 'promise'):
                for attempt in range(4):
                    with self.subTest(form=form, attempt=attempt):
                        target = os.path.join(tmp, f'{form}-{attempt}.bin')
                        proc = subprocess.Popen([VORN, script, target, form],
                                                stdout=subprocess.DEVNULL,
                                                stderr=subprocess.DEVNULL)
                        time.sleep(rng.uniform(0.02, 1.0))
                        proc.send_signal(signal.SIGKILL)
                        proc.wait(timeout=30)
                        if os.path.exists(target + '.ok'):
                            self.check_whole(target)
                        elif os.path.exists(target):
                            self.assertLessEqual(os.path.getsize(target), SIZE)

    def test_uninterrupted_writes_are_whole(self):
        with tempfile.TemporaryDirectory() as tmp:
            script = os.path.join(tmp, 'writer.js')
            with open(script, 'w') as f:
                f.write(WRITER)
            for form in ('sync', 'callback', 'promise'):
                with self.subTest(form=form):
                    target = os.path.join(tmp, f'{form}.bin')
                    proc = subprocess.run([VORN, script, target, form],
                                          capture_output=True, timeout=120)
                    self.assertEqual(proc.returncode, 0, proc.stderr)
                    self.assertTrue(os.path.exists(target + '.ok'))
                    self.check_whole(target)


if __name__ == '__main__':
    unittest.main()
