"""Signals and terminals: process.on('SIGxxx') handlers, the default action
once the last listener goes, and printing to a pseudo-terminal."""
import os
import pty
import select
import signal
import subprocess
import tempfile
import unittest

from vorn_e2e import VORN, run


def run_on_pty(*args, timeout=30):
    """Runs vorn with standard output and error on a pseudo-terminal; returns
    (status, everything written to the terminal)."""
    master, slave = pty.openpty()
    proc = subprocess.Popen([VORN, *args], stdin=subprocess.DEVNULL, stdout=slave,
                            stderr=slave, close_fds=True)
    os.close(slave)
    chunks = []
    while True:
        ready, _, _ = select.select([master], [], [], timeout)
        if not ready:
            proc.kill()
            break
        try:
            data = os.read(master, 4096)
        except OSError:  # EIO: every writer has gone
            break
        if not data:
            break
        chunks.append(data)
    os.close(master)
    return proc.wait(timeout=timeout), b''.join(chunks).decode('utf-8', 'replace')


class Terminal(unittest.TestCase):
    def test_console_output_reaches_a_terminal(self):
        status, text = run_on_pty('-e', 'console.log("out", 1); console.error("err", 2)')
        self.assertEqual(status, 0, text)
        self.assertIn('out', text)
        self.assertIn('err', text)
        self.assertNotIn('No such binding', text)

    def test_window_resize_listener_is_installed_on_a_terminal(self):
        status, text = run_on_pty(
            '-e', 'process.stdout; console.log("n=" + process.listenerCount("SIGWINCH"))')
        self.assertEqual(status, 0, text)
        self.assertIn('n=1', text)


class Signals(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def script(self, text):
        path = os.path.join(self.dir.name, 'main.js')
        with open(path, 'w') as f:
            f.write(text)
        return path

    def test_handler_runs_and_the_process_goes_on(self):
        for name in ('SIGINT', 'SIGTERM', 'SIGUSR2', 'SIGHUP'):
            with self.subTest(name):
                proc = run(self.script(f"""
                    let n = 0;
                    process.on('{name}', (sig, num) => {{
                      n++;
                      console.log('handled', sig, num === require('os').constants.signals[sig]);
                    }});
                    process.kill(process.pid, '{name}');
                    setTimeout(() => {{ console.log('still running', n); }}, 200);
                """))
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertEqual(proc.stdout.decode(),
                                 f'handled {name} true\nstill running 1\n')

    def test_signal_from_outside_reaches_the_handler(self):
        path = self.script("""
            process.on('SIGINT', () => { console.log('bye'); process.exit(7); });
            console.log('ready');
            setInterval(() => {}, 1000);
        """)
        proc = subprocess.Popen([VORN, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            self.assertEqual(proc.stdout.readline(), b'ready\n')
            proc.send_signal(signal.SIGINT)
            out, err = proc.communicate(timeout=30)
        finally:
            if proc.poll() is None:
                proc.kill()
        self.assertEqual(proc.returncode, 7, err)
        self.assertEqual(out, b'bye\n')

    def test_removing_the_last_listener_restores_the_default_action(self):
        proc = run(self.script("""
            const a = () => {};
            const b = () => {};
            process.on('SIGINT', a);
            process.on('SIGINT', b);
            process.removeListener('SIGINT', a);
            process.kill(process.pid, 'SIGINT');
            setTimeout(() => {
              console.log('one listener left: handled');
              process.removeListener('SIGINT', b);
              process.kill(process.pid, 'SIGINT');
              setTimeout(() => console.log('not reached'), 5000);
            }, 100);
        """))
        self.assertEqual(proc.returncode, -signal.SIGINT, proc.stderr)
        self.assertEqual(proc.stdout.decode(), 'one listener left: handled\n')

    def test_an_unrefed_signal_handler_does_not_keep_the_process_alive(self):
        proc = run(self.script("process.on('SIGTERM', () => {}); console.log('done');"),
                   timeout=30)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout, b'done\n')


if __name__ == '__main__':
    unittest.main()
