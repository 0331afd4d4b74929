"""The start-up road as a user meets it: informational options before any
engine set-up, option errors and their exit codes, standard descriptors
and signals, and the exit codes start-up itself produces."""
import os
import resource
import signal
import subprocess
import tempfile
import time
import unittest

from vorn_e2e import VORN, clean_env, run


class InformationalOptions(unittest.TestCase):
    def test_version_with_stdout_closed(self):
        # Descriptor 1 is reopened on /dev/null before anything is printed.
        proc = subprocess.run([VORN, '--version'], stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, close_fds=True,
                              pass_fds=(), timeout=60,
                              preexec_fn=lambda: os.close(1))
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stderr, b'')


class ExitCodes(unittest.TestCase):
    def test_start_up_exit_codes(self):
        with tempfile.TemporaryDirectory() as tmp:
            cases = [
                (('--no-such-option',), 9,
                 b': bad option: --no-such-option\n'),
                (('--security-revert=CVE-1',), 12,
                 b': Error: Attempt to revert an unknown CVE [CVE-1]\n'),
                (('--disable-proto=yes',), 12,
                 b': invalid mode passed to --disable-proto\n'),
                (('--build-snapshot',), 9,
                 b'--build-snapshot must be used with an entry point script.'
                 b'\nUsage: vorn --build-snapshot /path/to/entry.js\n'),
                (('--snapshot-blob', os.path.join(tmp, 'missing.blob'),
                  'x.js'), 14,
                 b'Cannot open ' + os.path.join(tmp, 'missing.blob').encode()),
            ]
            for args, code, message in cases:
                with self.subTest(args=args):
                    proc = run(*args, env=clean_env(), cwd=tmp)
                    self.assertEqual(proc.returncode, code, proc.stderr)
                    self.assertIn(message, proc.stderr)
                    self.assertEqual(proc.stdout, b'')

    def test_broken_openssl_configuration(self):
        # A fixed code, never the library's reason code (whose low byte
        # can be 0 and so read as success).
        with tempfile.TemporaryDirectory() as tmp:
            conf = os.path.join(tmp, 'bad.cnf')
            with open(conf, 'w') as f:
                f.write('vidoze_conf = s\n[s]\n[[[broken\n')
            for args, extra in [((), {'OPENSSL_CONF': conf}),
                                (('--openssl-config=' + conf,), {})]:
                with self.subTest(args=args):
                    env = clean_env()
                    env.update(extra)
                    proc = run(*args, 'x.js', env=env, cwd=tmp)
                    self.assertEqual(proc.returncode, 9, proc.stderr)
                    self.assertIn(b': OpenSSL configuration error:\n',
                                  proc.stderr)
                    self.assertIn(b'missing close square bracket',
                                  proc.stderr)
            # A missing file is not an error.
            env = clean_env()
            env['OPENSSL_CONF'] = os.path.join(tmp, 'none.cnf')
            proc = run('x.js', env=env, cwd=tmp)
            self.assertNotEqual(proc.returncode, 9, proc.stderr)
            self.assertNotIn(b'OpenSSL', proc.stderr)

    def test_accepted_modes_of_disable_proto(self):
        for mode in ('throw', 'delete'):
            with self.subTest(mode=mode):
                proc = run('--disable-proto=' + mode, '--version')
                self.assertEqual(proc.returncode, 0, proc.stderr)

    def test_environment_start_failure_is_reported(self):
        # A stack too small for the bootstrap scripts: the start fails
        # inside the bootstrap (also while the context itself is made),
        # reports the exception and ends with 10, never with a signal or 0.
        with tempfile.TemporaryDirectory() as tmp:
            script = os.path.join(tmp, 'empty.js')
            open(script, 'w').close()
            for size in ('1', '2', '4'):
                with self.subTest(stack_size=size):
                    proc = run('--stack-size=' + size, script, env=clean_env())
                    self.assertEqual(proc.returncode, 10, proc.stderr)
                    # Never a bare "Uncaught " with nothing after it.
                    self.assertTrue(
                        proc.stderr.startswith(b'Uncaught exception while starting up\n') or
                        b'InternalError: too much recursion' in proc.stderr, proc.stderr)
                    self.assertNotIn(b'Uncaught \n', proc.stderr)
            proc = run('--stack-size=8', script, env=clean_env())
            self.assertIn(b'InternalError: too much recursion', proc.stderr)
            # The same script starts with room to spare.
            proc = run(script, env=clean_env())
            self.assertEqual(proc.returncode, 0, proc.stderr)

    def test_threads_that_cannot_be_made_end_the_start_cleanly(self):
        # A pool beyond any need is refused before a thread is made.
        proc = run('--v8-pool-size=100000', '-e', '1', env=clean_env())
        self.assertEqual(proc.returncode, 9, proc.stderr)
        self.assertIn(b'--v8-pool-size must not exceed 1024', proc.stderr)

    @unittest.skipUnless(os.geteuid() == 0, 'needs to run the start as another user')
    def test_a_low_thread_limit_ends_the_start_with_a_message(self):
        # The limit counts the threads of the user: run as one nobody else
        # here uses. Too few threads for the pool or for the engine's own
        # start is reported, never a crash. How many the engine wants moves
        # with the processors it may use, so each limit runs on 1, 2 and 4
        # of them; the script's stat starts libuv's pool as well.
        def limited(count, cpus):
            def apply():
                os.sched_setaffinity(0, cpus)
                os.setgid(65534)
                os.setuid(65534)
                resource.setrlimit(resource.RLIMIT_NPROC, (count, count))
            return apply
        script = 'require("fs").stat("/", () => console.log("ran"))'
        available = sorted(os.sched_getaffinity(0))
        for cores in (1, 2, 4):
            if len(available) < cores:
                continue
            cpus = set(available[:cores])
            for count in (1, 2, 3, 5, 7, 8, 9, 10, 11, 12, 13, 14, 16, 20, 24):
                with self.subTest(cores=cores, threads=count):
                    proc = subprocess.run([VORN, '-e', script], env=clean_env(),
                                          capture_output=True, timeout=60,
                                          preexec_fn=limited(count, cpus), cwd='/')
                    if proc.returncode == 9:
                        self.assertIn(b"could not start the engine's threads", proc.stderr)
                    else:
                        self.assertEqual((proc.returncode, proc.stdout), (0, b'ran\n'),
                                         proc.stderr)


class ThreadLimitAfterStart(unittest.TestCase):
    """Threads that cannot be made once the program runs are errors to the
    program, never an abort of the process."""

    # Takes every process the limit leaves, then runs the probe named by
    # its argument, which needs a thread of its own.
    SCRIPT = r"""
const cp = require('child_process');
const vm = require('vm');
const probes = {
  timeout: () => vm.runInNewContext('"ran"', {}, { timeout: 5000 }),
  inspector: () => { require('inspector').open(0, '127.0.0.1'); return 'ran'; },
};
const kids = [];
for (let i = 0; i < 1000; i++) {
  const child = cp.spawn('/bin/sleep', ['20'], { stdio: 'ignore' });
  child.on('error', () => {});
  if (child.pid === undefined) break;
  kids.push(child);
}
let outcome;
try {
  outcome = probes[process.argv[1]]();
} catch (e) {
  outcome = `${e.code} ${e.syscall}`;
}
// Reaped here, so that they count against no later run.
Promise.all(kids.map((child) => new Promise((resolve) => {
  child.on('exit', resolve);
  child.kill();
}))).then(() => {
  console.log(outcome);
  process.exit(0);
});
"""

    @unittest.skipUnless(os.geteuid() == 0, 'needs to run as another user')
    def test_threads_the_program_needs_later(self):
        def limited():
            os.setgid(65534)
            os.setuid(65534)
            resource.setrlimit(resource.RLIMIT_NPROC, (200, 200))
        # (probe, what it may print besides "ran")
        cases = [('timeout', b'EAGAIN uv_thread_create\n'),
                 ('inspector', b'ran\n')]
        for probe, refused in cases:
            with self.subTest(probe=probe):
                # Its own process group: children an aborted run left
                # behind are ended with it, and take no room from later runs.
                proc = subprocess.Popen([VORN, '-e', self.SCRIPT, probe], env=clean_env(),
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        preexec_fn=limited, cwd='/', start_new_session=True)
                try:
                    out, err = proc.communicate(timeout=120)
                finally:
                    try:
                        os.killpg(proc.pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                    proc.wait()
                self.assertEqual(proc.returncode, 0, err)
                self.assertIn(out, (b'ran\n', refused), err)


class StandardDescriptors(unittest.TestCase):
    def test_closed_descriptors_are_reopened_on_dev_null(self):
        # With every standard descriptor closed, start-up still succeeds:
        # it reopens them before printing.
        def close_all():
            for fd in (0, 1, 2):
                os.close(fd)
        proc = subprocess.run([VORN, '--version'], preexec_fn=close_all,
                              stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=60)
        self.assertEqual(proc.returncode, 0)

    def test_nonblocking_stdout_is_restored(self):
        # The child's stdout is a pipe we made blocking; it must still be
        # blocking after the runtime exits.
        r, w = os.pipe()
        try:
            proc = subprocess.run([VORN, '--version'], stdout=w, timeout=60)
            self.assertEqual(proc.returncode, 0)
            self.assertTrue(os.get_blocking(w))
            self.assertEqual(os.read(r, 100), b'v26.7.0\n')
        finally:
            os.close(r)
            os.close(w)


class Signals(unittest.TestCase):
    """A .env file that is a FIFO holds start-up in the option phase, after
    the signal handlers and the terminal record are in place."""

    def start_blocked(self, tmp, **kwargs):
        fifo = os.path.join(tmp, 'held.env')
        os.mkfifo(fifo)
        # Held open for writing here (read-write, which does not wait), so
        # start-up opens the FIFO and then waits for its text.
        holder = os.open(fifo, os.O_RDWR)
        self.addCleanup(os.close, holder)
        proc = subprocess.Popen([VORN, '--env-file=' + fifo, '--version'],
                                env=clean_env(), **kwargs)
        # Signals and the terminal are set up before options are read: once
        # the process has the FIFO open, it is ready. Wait for that rather
        # than a fixed time, which a loaded machine can outrun.
        deadline = time.monotonic() + 30
        while proc.poll() is None and time.monotonic() < deadline:
            if self.has_open(proc.pid, fifo):
                break
            time.sleep(0.02)
        self.assertIsNone(proc.poll())
        return proc

    @staticmethod
    def has_open(pid, path):
        fds = f'/proc/{pid}/fd'
        try:
            return any(os.readlink(os.path.join(fds, fd)) == path
                       for fd in os.listdir(fds))
        except OSError:
            return False

    def test_signals_end_the_process_by_that_signal(self):
        for signo in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=signo), \
                    tempfile.TemporaryDirectory() as tmp:
                # SIGINT starts ignored; start-up resets it to the default.
                proc = self.start_blocked(
                    tmp, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                    preexec_fn=lambda: signal.signal(signal.SIGINT,
                                                     signal.SIG_IGN))
                proc.send_signal(signo)
                proc.wait(timeout=30)
                self.assertEqual(proc.returncode, -signo)

    def test_sigterm_restores_the_terminal(self):
        import pty
        import termios
        master, slave = pty.openpty()
        try:
            recorded = termios.tcgetattr(slave)
            with tempfile.TemporaryDirectory() as tmp:
                proc = self.start_blocked(tmp, stdin=slave, stdout=slave,
                                          stderr=slave)
                # Another program (or the script) changes the terminal.
                changed = termios.tcgetattr(slave)
                changed[3] &= ~(termios.ECHO | termios.ICANON)
                termios.tcsetattr(slave, termios.TCSANOW, changed)
                proc.send_signal(signal.SIGTERM)
                proc.wait(timeout=30)
                self.assertEqual(proc.returncode, -signal.SIGTERM)
                self.assertEqual(termios.tcgetattr(slave)[3], recorded[3])
        finally:
            os.close(master)
            os.close(slave)


if __name__ == '__main__':
    unittest.main()
