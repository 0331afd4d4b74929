"""Watch mode: an edit to the entry or to a file it required or imported
restarts the program exactly once, a --watch-path folder restarts it on any
change, a deleted dependency fails the run until it is back, the old process
is stopped first, a terminal is cleared unless --watch-preserve-output, and a
missing entry is refused."""
import os
import pty
import select
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from vorn_e2e import VORN, run


class Watched:
    def __init__(self, cwd, *args):
        self.proc = subprocess.Popen([VORN, '--watch', *args], cwd=cwd, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        self.out = b''

    def wait_for(self, text, count=1, timeout=30):
        deadline = time.monotonic() + timeout
        while self.out.count(text.encode()) < count:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f'{text!r} x{count} not seen in {self.out!r}')
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if ready:
                data = os.read(self.proc.stdout.fileno(), 4096)
                if not data:
                    raise AssertionError(f'watcher ended; output {self.out!r}')
                self.out += data
        return self.out.decode()

    def close(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.proc.stdout.close()


class OnTerminal(Watched):
    """A watcher whose output is a terminal, as when a user runs it."""
    def __init__(self, cwd, *args):
        master, slave = pty.openpty()
        self.proc = subprocess.Popen([VORN, '--watch', *args], cwd=cwd, stdin=subprocess.DEVNULL,
                                     stdout=slave, stderr=slave, start_new_session=True)
        os.close(slave)
        self.proc.stdout = os.fdopen(master, 'rb', buffering=0)
        self.out = b''

    def wait_for(self, text, count=1, timeout=30):
        try:
            return super().wait_for(text, count, timeout)
        except OSError as error:  # EIO once the terminal's last user has gone
            raise AssertionError(f'watcher ended; output {self.out!r}') from error


def write(path, text):
    # Written to a temporary name and renamed, as many editors save.
    tmp = path + '.tmp'
    with open(tmp, 'w') as f:
        f.write(text)
    os.replace(tmp, path)


class WatchModeTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='vorn-watch-')
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def watch(self, *args):
        w = Watched(self.dir, *args)
        self.addCleanup(w.close)
        return w

    def test_one_restart_per_edit_of_entry_or_dependency(self):
        write(self.path('dep.js'), 'exports.value = 1;\n')
        write(self.path('app.js'), "console.log('value', require('./dep').value, 'app', 1);\n")
        w = self.watch('app.js')
        w.wait_for("Completed running 'app.js'")
        self.assertIn('value 1 app 1', w.out.decode())
        write(self.path('dep.js'), 'exports.value = 2;\n')
        w.wait_for("Completed running 'app.js'", count=2)
        write(self.path('app.js'), "console.log('value', require('./dep').value, 'app', 2);\n")
        out = w.wait_for('value 2 app 2')
        w.wait_for("Completed running 'app.js'", count=3)
        self.assertEqual(out.count('value 2 app 1'), 1, out)
        self.assertEqual(w.out.decode().count("Restarting 'app.js'"), 2, w.out)

    def test_files_reached_by_import_restart_it(self):
        write(self.path('dep.mjs'), 'export const value = 1;\n')
        write(self.path('legacy.cjs'), 'module.exports = "a";\n')
        write(self.path('app.mjs'),
              "import { value } from './dep.mjs';\n"
              "import legacy from './legacy.cjs';\n"
              "const { late } = await import('./late.mjs');\n"
              "console.log('esm', value, legacy, late);\n")
        write(self.path('late.mjs'), 'export const late = "x";\n')
        w = self.watch('app.mjs')
        w.wait_for("Completed running 'app.mjs'")
        self.assertIn('esm 1 a x', w.out.decode())
        for name, text, seen in [('dep.mjs', 'export const value = 2;\n', 'esm 2 a x'),
                                 ('legacy.cjs', 'module.exports = "b";\n', 'esm 2 b x'),
                                 ('late.mjs', 'export const late = "y";\n', 'esm 2 b y')]:
            count = w.out.count(b'Completed running')
            write(self.path(name), text)
            w.wait_for("Completed running 'app.mjs'", count=count + 1)
            self.assertIn(seen, w.out.decode(), name)
        self.assertEqual(w.out.decode().count("Restarting 'app.mjs'"), 3, w.out)

    def test_deleted_dependency_fails_until_restored(self):
        write(self.path('dep.js'), 'exports.value = 1;\n')
        write(self.path('app.js'), "console.log('value', require('./dep').value);\n")
        w = self.watch('app.js')
        w.wait_for("Completed running 'app.js'")
        os.unlink(self.path('dep.js'))
        w.wait_for("Failed running 'app.js'")
        self.assertIn("Cannot find module './dep'", w.out.decode())
        write(self.path('dep.js'), 'exports.value = 3;\n')
        w.wait_for('value 3')
        w.wait_for("Completed running 'app.js'", count=2)

    def test_running_program_is_stopped_before_restart(self):
        write(self.path('server.js'),
              "console.log('pid', process.pid); setInterval(() => {}, 1000);\n")
        w = self.watch('server.js')
        first = int(w.wait_for('pid ').split('pid ')[1].split()[0])
        write(self.path('server.js'),
              "console.log('pid', process.pid, 'again'); setInterval(() => {}, 1000);\n")
        w.wait_for('again')
        # The first program is gone (or a zombie the watcher has reaped).
        with self.assertRaises(ProcessLookupError):
            os.kill(first, 0)

    def test_failing_program_waits_for_changes(self):
        write(self.path('bad.js'), "throw new Error('broken');\n")
        w = self.watch('bad.js')
        w.wait_for("Failed running 'bad.js'")
        write(self.path('bad.js'), "console.log('fixed');\n")
        w.wait_for('fixed')
        w.wait_for("Completed running 'bad.js'")

    def test_watch_path_folder(self):
        os.mkdir(self.path('conf'))
        write(self.path('conf/a.json'), '{}')
        write(self.path('app.js'), "console.log('run');\n")
        w = self.watch('--watch-path=conf', '--watch-preserve-output', 'app.js')
        w.wait_for("Completed running 'app.js'")
        write(self.path('conf/b.json'), '{"new": true}')
        w.wait_for("Completed running 'app.js'", count=2)
        self.assertEqual(w.out.decode().count('run\n'), 2)

    def test_terminal_cleared_unless_output_preserved(self):
        write(self.path('app.js'), "console.log('run');\n")
        for flags, cleared in [((), True), (('--watch-preserve-output',), False)]:
            w = self.watch_on_terminal(*flags, 'app.js')
            w.wait_for("Completed running 'app.js'")
            write(self.path('app.js'), "console.log('run');\n")
            out = w.wait_for("Completed running 'app.js'", count=2)
            self.assertEqual('\x1bc' in out, cleared, (flags, out))
            self.assertEqual(out.count('run\n') + out.count('run\r\n'), 2, out)
            w.close()

    def watch_on_terminal(self, *args):
        w = OnTerminal(self.dir, *args)
        self.addCleanup(w.close)
        return w

    def test_refusals(self):
        r = run('--watch')
        self.assertEqual(r.returncode, 9)
        self.assertIn(b'--watch requires a file', r.stderr)
        r = run('--watch', '--check', 'x.js')
        self.assertNotEqual(r.returncode, 0)
        self.assertIn(b'either --watch or --check', r.stderr)


if __name__ == '__main__':
    unittest.main()
