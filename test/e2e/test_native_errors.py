"""Errors raised by native code while no script runs: the uncaught report
has no script position to show, so it prints no location line."""
import os
import re
import tempfile
import unittest

from vorn_e2e import run

# The handle is opened and dropped; a later collection closes it and raises
# an error from native code, outside every script frame.
LEAKED_FILE_HANDLE = '''\
const fsp = require('fs/promises');
(async () => {
  await fsp.open(__filename);
  setTimeout(() => { globalThis.gc(); setTimeout(() => {}, 200); }, 10);
})();
'''


class NativeErrorWithoutPosition(unittest.TestCase):
    def test_file_handle_closed_by_collection(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, 'leak.js')
            with open(path, 'w') as f:
                f.write(LEAKED_FILE_HANDLE)
            proc = run('--expose-gc', path)
        err = proc.stderr.decode()
        self.assertEqual(proc.returncode, 1, err)
        self.assertTrue(err.startswith('Error: A FileHandle object was closed '
                                       'during garbage collection'), err)
        self.assertIn("code: 'ERR_INVALID_STATE'", err)
        # No empty location (":0") and no blank excerpt lines before it.
        self.assertIsNone(re.search(r'(^|\n)[^\n]*:0\n', err), err)
        self.assertNotIn('<anonymous_script>', err)
        self.assertRegex(err, r'\nVorn\.js v\d+\.\d+\.\d+\n$')


if __name__ == '__main__':
    unittest.main()
