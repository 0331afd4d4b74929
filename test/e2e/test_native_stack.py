"""The native stack printed when the process aborts names vorn's own
functions, read from the executable's symbol table: a crash report shows
where it happened, not bare addresses."""
import re
import resource
import signal
import subprocess
import unittest

from vorn_e2e import VORN


def no_core_files():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


class NativeStack(unittest.TestCase):
    def test_abort_names_the_native_frames(self):
        proc = subprocess.run([VORN, '-e', 'process.abort()'],
                              capture_output=True, timeout=60,
                              preexec_fn=no_core_files)
        err = proc.stderr.decode()
        self.assertEqual(proc.returncode, -signal.SIGABRT, err)
        stack = err[err.index('----- Native stack trace -----'):]
        frames = re.findall(r'^ *\d+: 0x[0-9a-f]+ (.*)$', stack, re.M)
        ours = [f for f in frames if f.endswith('/vorn]')]
        self.assertTrue(ours, stack)
        # The first frame is the binding that aborted, by name and offset.
        self.assertRegex(frames[0], r'^vorn::process::.*Abort\(.*\)\+\d+ \[', stack)
        # Every frame of the executable has a name ("0x...  [file]" has none).
        for frame in ours:
            self.assertFalse(frame.startswith(' ['), stack)


if __name__ == '__main__':
    unittest.main()
