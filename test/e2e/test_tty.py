"""Terminals: the runtime on a pseudo-terminal sees isTTY, the window size
and its changes (the 'resize' event), reads keys in raw mode, and
tty.isatty answers for terminals, pipes and files."""
import fcntl
import os
import pty
import select
import signal
import struct
import subprocess
import termios
import time
import unittest

from vorn_e2e import VORN, run


def stream_module_written():
    return run('-e', "require('tty')").returncode == 0


def signal_handles_built():
    return run('--expose-internals', '--no-warnings', '-e',
               "require('internal/test/binding').internalBinding('signal_wrap')"
               ).returncode == 0


STREAMS = stream_module_written()
SIGNALS = signal_handles_built()


def set_winsize(fd, rows, cols):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack('HHHH', rows, cols, 0, 0))


class PtyProcess:
    def __init__(self, script, rows=24, cols=80):
        self.master, slave = pty.openpty()
        set_winsize(slave, rows, cols)
        self.proc = subprocess.Popen([VORN, '-e', script], stdin=slave,
                                     stdout=slave, stderr=slave,
                                     start_new_session=True)
        os.close(slave)
        self.buffer = b''

    def expect(self, text, timeout=20):
        deadline = time.monotonic() + timeout
        while text.encode() not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f'{text!r} not seen in {self.buffer!r}')
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                try:
                    data = os.read(self.master, 4096)
                except OSError:
                    data = b''
                if not data:
                    raise AssertionError(f'{text!r} not seen in {self.buffer!r}')
                self.buffer += data

    def close(self):
        try:
            self.proc.wait(timeout=20)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
            os.close(self.master)


@unittest.skipUnless(STREAMS, 'the stream module is not built yet')
class TerminalTest(unittest.TestCase):
    def test_is_tty_and_size(self):
        p = PtyProcess(
            "console.log(['tty', process.stdout.isTTY, process.stdin.isTTY,"
            " require('tty').isatty(1), process.stdout.columns,"
            " process.stdout.rows, process.stdout.getColorDepth() >= 1].join(' '))",
            rows=33, cols=101)
        p.expect('tty true true true 101 33 true')
        p.close()
        self.assertEqual(p.proc.returncode, 0)

    @unittest.skipUnless(SIGNALS, 'signal handles are not built yet')
    def test_resize_event(self):
        p = PtyProcess(
            "process.stdout.on('resize', () => {"
            "  console.log('resized ' + process.stdout.columns + ' ' + process.stdout.rows);"
            "  process.exit(0);"
            "});"
            "console.log('waiting');"
            "setTimeout(() => process.exit(5), 15000);")
        p.expect('waiting')
        set_winsize(p.master, 40, 120)
        os.killpg(p.proc.pid, signal.SIGWINCH)
        p.expect('resized 120 40')
        p.close()
        self.assertEqual(p.proc.returncode, 0)

    def test_raw_mode_reads_keys(self):
        p = PtyProcess(
            "process.stdin.setRawMode(true);"
            "console.log('raw ' + process.stdin.isRaw);"
            "process.stdin.once('data', (d) => {"
            "  console.log('key', JSON.stringify(d.toString()));"
            "  process.stdin.setRawMode(false);"
            "  process.stdin.pause();"
            "});")
        p.expect('raw true')
        os.write(p.master, b'q')
        p.expect('key "q"')
        p.close()
        self.assertEqual(p.proc.returncode, 0)

    def test_isatty_elsewhere(self):
        proc = run('-e', "const t = require('tty');"
                   "console.log(t.isatty(1), t.isatty(0), t.isatty(-1), t.isatty(1.5))",
                   input=b'')
        self.assertEqual(proc.stdout, b'false false false false\n')


if __name__ == '__main__':
    unittest.main()
