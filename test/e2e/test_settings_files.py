"""Settings files that are no text to read: .env and configuration files
naming a device, a FIFO nobody writes to, or a pipe, end or are read
instead of hanging for ever; a .env file of many variables applies in
linear time."""
import os
import tempfile
import unittest

from vorn_e2e import run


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

    def test_a_fifo_without_writer_reads_as_empty(self):
        proc = run(f'--env-file={self.fifo}', '-e', "console.log('ran')", timeout=20)
        self.assertEqual(proc.stdout, b'ran\n', proc.stderr)
        proc = run('-e', f"process.loadEnvFile({self.fifo!r}); console.log('ran')",
                   timeout=20)
        self.assertEqual(proc.stdout, b'ran\n', proc.stderr)

    def test_a_pipe_is_read(self):
        proc = run('--env-file=/dev/stdin', '-e', 'console.log(process.env.FROM_PIPE)',
                   input=b'FROM_PIPE=yes\n', timeout=20)
        self.assertEqual(proc.stdout, b'yes\n', proc.stderr)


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
