"""The engine platform seen from outside: pool threads and their names, the
order of the task queues, and SIGINT under --trace-sigint."""
import os
import signal
import subprocess
import tempfile
import time
import unittest

from vorn_e2e import VORN, run


def thread_names(pid):
    names = []
    for tid in os.listdir(f'/proc/{pid}/task'):
        try:
            with open(f'/proc/{pid}/task/{tid}/comm') as f:
                names.append(f.read().strip())
        except FileNotFoundError:
            pass  # the thread ended meanwhile
    return names


def settled_thread_names(pid, deadline=120):
    # A new thread carries its creator's name until it names itself; on a
    # loaded machine the engine's helpers may take long to do so.
    end = time.monotonic() + deadline
    names = thread_names(pid)
    while names.count('vorn-MainThread') > 1 and time.monotonic() < end:
        time.sleep(0.1)
        names = thread_names(pid)
    return names


class ScriptFile:
    def __init__(self, text):
        self.file = tempfile.NamedTemporaryFile('w', suffix='.js', delete=False)
        self.file.write(text)
        self.file.close()

    def __enter__(self):
        return self.file.name

    def __exit__(self, *exc):
        os.unlink(self.file.name)


def wait_for_line(proc):
    line = proc.stdout.readline()
    if not line:
        raise AssertionError('no output: ' + proc.stderr.read().decode())
    return line.decode().strip()


class PlatformTest(unittest.TestCase):
    def test_pool_threads_wait_for_background_work(self):
        # The pool (sized by --v8-pool-size, counted in the unit tests)
        # starts its workers and scheduler with the first background task;
        # a script that makes none runs with the main thread and the
        # engine's helpers only.
        script = "console.log('ready'); setTimeout(() => {}, 3000);"
        for size in ('3', '1'):
            with ScriptFile(script) as path:
                proc = subprocess.Popen([VORN, f'--v8-pool-size={size}', path],
                                        stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
                try:
                    self.assertEqual(wait_for_line(proc), 'ready')
                    names = settled_thread_names(proc.pid)
                finally:
                    proc.kill()
                    proc.communicate()
            self.assertEqual(names.count('vorn-MainThread'), 1, names)
            self.assertEqual(names.count('vorn-V8Worker'), 0, names)
            # The delayed-task scheduler's name, as far as the kernel keeps it.
            self.assertEqual(names.count('DelayedTaskSche'), 0, names)

    def test_next_ticks_run_before_microtasks(self):
        script = """
            queueMicrotask(() => console.log('microtask 1'));
            process.nextTick(() => {
              console.log('tick 1');
              queueMicrotask(() => console.log('microtask from tick'));
              process.nextTick(() => console.log('tick from tick'));
            });
            Promise.resolve().then(() => console.log('microtask 2'));
            console.log('sync');
        """
        with ScriptFile(script) as path:
            result = run(path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode().split('\n')[:-1], [
            'sync', 'tick 1', 'tick from tick', 'microtask 1', 'microtask 2',
            'microtask from tick'])

    def test_trace_sigint_prints_where_the_script_was(self):
        script = "console.log('looping'); for (;;) {}"
        with ScriptFile(script) as path:
            proc = subprocess.Popen([VORN, '--trace-sigint', path],
                                    stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE)
            try:
                self.assertEqual(wait_for_line(proc), 'looping')
                time.sleep(0.1)
                proc.send_signal(signal.SIGINT)
                _, err = proc.communicate(timeout=30)
            finally:
                proc.kill()
        self.assertIn(b'KEYBOARD_INTERRUPT: Script execution was interrupted '
                      b'by `SIGINT`', err)
        self.assertIn(os.path.basename(path).encode(), err)
        self.assertEqual(proc.returncode, -signal.SIGINT)


if __name__ == '__main__':
    unittest.main()
