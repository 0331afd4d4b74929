"""Settings files that are no text to read: .env and configuration files
naming a device are refused, a .env directory is reported as one, a FIFO
or a pipe is read as any reader reads it (waiting for its writer, to its
end); a .env file of many variables applies in linear time."""
import errno
import os
import subprocess
import tempfile
import time
import unittest

from vorn_e2e import VORN, run


class SettingsFiles(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.fifo = os.path.join(self.tmp.name, 'fifo')
        os.mkfifo(self.fifo)

    def tearDown(self):
        self.tmp.cleanup()

    def test_devices_are_refused(self):
        proc = run('--env-file=/dev/zero', '-e', '1', timeout=20)
        self.assertEqual(proc.returncode, 9)
        self.assertIn(b'/dev/zero: not a regular file', proc.stderr)
        proc = run('--experimental-config-file=/dev/zero', '-e', '1', timeout=20)
        self.assertEqual(proc.returncode, 9)
        self.assertIn(b'Cannot read configuration from /dev/zero', proc.stderr)
        proc = run('-e', "try { process.loadEnvFile('/dev/zero') }"
                         " catch (e) { console.log(e.code, e.syscall) }", timeout=20)
        self.assertEqual(proc.stdout, b'EFTYPE open\n', proc.stderr)

    def test_a_directory_is_reported_as_one(self):
        folder = os.path.join(self.tmp.name, 'folder.env')
        os.mkdir(folder)
        for option in ('--env-file', '--env-file-if-exists'):
            with self.subTest(option=option):
                proc = run(f'{option}={folder}', '-e', '1', timeout=20)
                self.assertEqual(proc.returncode, 9)
                self.assertIn(f'{folder}: illegal operation on a directory (EISDIR)'.encode(),
                              proc.stderr)

    def feed_fifo_once_opened(self, proc, data):
        """Writes `data` to the FIFO once `proc` has opened it for reading
        (a reader waiting in its open counts), then closes it; gives up when
        `proc` ends first."""
        while True:
            try:
                fd = os.open(self.fifo, os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError as error:
                if error.errno != errno.ENXIO:
                    raise
            if proc.poll() is not None:
                return
            time.sleep(0.005)
        os.set_blocking(fd, True)
        try:
            os.write(fd, data)
        finally:
            os.close(fd)

    def run_with_fifo(self, data, *args):
        proc = subprocess.Popen([VORN, *args], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        self.feed_fifo_once_opened(proc, data)
        out, err = proc.communicate(timeout=20)
        return proc.returncode, out, err

    def test_a_fifo_is_read_once_its_writer_comes(self):
        cases = [
            (b'FROM_FIFO=env-file\n',
             [f'--env-file={self.fifo}', '-e', 'console.log(process.env.FROM_FIFO)'],
             b'env-file\n'),
            (b'FROM_FIFO=loaded\n',
             ['-e', f'process.loadEnvFile({self.fifo!r}); console.log(process.env.FROM_FIFO)'],
             b'loaded\n'),
            (b'{"vornOptions": {"title": "from-fifo"}}',
             [f'--experimental-config-file={self.fifo}', '-e', 'console.log(process.title)'],
             b'from-fifo\n'),
            # A writer that leaves without writing: an empty file.
            (b'', [f'--env-file={self.fifo}', '-e', "console.log('ran')"], b'ran\n'),
        ]
        for data, args, expected in cases:
            with self.subTest(args=args):
                code, out, err = self.run_with_fifo(data, *args)
                self.assertEqual((code, out), (0, expected), err)

    def test_a_pipe_is_read(self):
        proc = run('--env-file=/dev/stdin', '-e', 'console.log(process.env.FROM_PIPE)',
                   input=b'FROM_PIPE=yes\n', timeout=20)
        self.assertEqual(proc.stdout, b'yes\n', proc.stderr)
        proc = run('--experimental-config-file=/dev/stdin', '-e', 'console.log(process.title)',
                   input=b'{"vornOptions": {"title": "from-pipe"}}', timeout=20)
        self.assertEqual(proc.stdout, b'from-pipe\n', proc.stderr)

    def test_many_variables_apply_in_linear_time(self):
        # One setenv() per variable compares each new name with all before
        # it: 400,000 variables would take minutes, well past the timeout.
        count = 400000
        path = os.path.join(self.tmp.name, 'many.env')
        with open(path, 'w') as f:
            f.writelines(f'VORN_MANY_{i}=value {i}\n' for i in range(count))
        env = dict(os.environ, VORN_MANY_7='kept')
        script = ("const { VORN_MANY_0, VORN_MANY_7, VORN_MANY_200000, VORN_MANY_399999 } = process.env;"
                  "console.log(VORN_MANY_0, VORN_MANY_7, VORN_MANY_200000, VORN_MANY_399999);")
        expected = b'value 0 kept value 200000 value 399999\n'
        proc = run(f'--env-file={path}', '-e', script, env=env, timeout=60)
        self.assertEqual(proc.stdout, expected, proc.stderr)
        proc = run('-e', f'process.loadEnvFile({path!r});' + script, env=env, timeout=60)
        self.assertEqual(proc.stdout, expected, proc.stderr)


if __name__ == '__main__':
    unittest.main()
