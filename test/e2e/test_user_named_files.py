"""Files a user names for the runtime itself to read (a tick log, a package
map, a snapshot, a source map, an application configuration, a syntax
check's input, a package.json, extra certificates) that are no regular
file. A device such as /dev/zero, which never ends, is refused with its
one-line error or passed over, never read for ever. A FIFO is refused the
same way by the readers that take regular files only; the readers of
input (a syntax check, an application configuration, extra certificates,
the REPL's .load) read it as any reader would, once its writer comes."""
import errno
import os
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

from vorn_e2e import VORN

TLS_PROBE = ("const s = require('tls').connect(1, '127.0.0.1');"
             "s.on('error', () => {}); console.log('ran')")


class SpecialFilesAreNotRead(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.fifo = os.path.join(self.dir, 'fifo')
        os.mkfifo(self.fifo)

    def place(self, name, special):
        """`name` in a fresh folder, a symbolic link to `special`."""
        folder = tempfile.mkdtemp(dir=self.dir)
        os.symlink(special, os.path.join(folder, name))
        return folder

    def vorn(self, *args, env=None, cwd=None, input=None):
        return subprocess.run([VORN, *args], capture_output=True, timeout=60,
                              env=None if env is None else dict(os.environ, **env),
                              cwd=cwd or self.dir, input=input)

    def test_each_reader_refuses_or_passes_over(self):
        for special in ('/dev/zero', self.fifo):
            script = os.path.join(self.dir, 'mapped.js')
            with open(script, 'w') as f:
                f.write(f'console.log("ran")\n//# sourceMappingURL={special}\n')
            package = self.place('package.json', special)
            with open(os.path.join(package, 'index.js'), 'w') as f:
                f.write('module.exports = "index"\n')
            cases = [
                # (arguments, environment, exit code, expected output)
                (['--prof-process', special], None, 1,
                 f'vorn --prof-process: {special} is not a regular file'),
                ([f'--experimental-package-map={special}', '-e', '1'], None, 1,
                 f'Invalid package map {special}: it is not a regular file'),
                (['--snapshot-blob', special, '-e', '1'], None, 14,
                 f'Cannot open {special}'),
                (['--enable-source-maps', script], None, 0, 'ran'),
                (['-e', f'console.log(require({package!r}))'], None, 0, 'index'),
                (['--run', 'x'], None, 1, "Can't find package.json"),
            ]
            if special == '/dev/zero':
                cases += [
                    (['--experimental-sea-config', special], None, 1,
                     f'Cannot read single executable configuration from {special}'),
                    (['--check', special], None, 1, 'EFTYPE: not a regular file'),
                    (['-e', TLS_PROBE], {'VORN_EXTRA_CA_CERTS': special}, 0,
                     f'Ignoring extra certs from `{special}`'),
                ]
            else:
                # A device is read by OpenSSL as a file (/dev/null names no
                # configuration); a FIFO would hold the start.
                cases.append(([f'--openssl-config={special}', '-e', '1'], None, 9,
                              f'{special}: not a regular file'))
            for args, env, code, text in cases:
                with self.subTest(special=special, args=args[0], env=env):
                    cwd = package if args[0] == '--run' else None
                    proc = self.vorn(*args, env=env, cwd=cwd)
                    self.assertEqual(proc.returncode, code, proc.stderr)
                    self.assertIn(text.encode(), proc.stdout + proc.stderr)
        with self.subTest(special='/dev/zero', args='.load'):
            proc = self.vorn('-i', input=b'.load /dev/zero\n.exit\n')
            self.assertEqual(proc.returncode, 0, proc.stderr)
            self.assertIn(b'Failed to load: /dev/zero (EFTYPE)', proc.stdout)

    def feed_fifo_once_opened(self, proc, data):
        """Writes `data` to the FIFO once `proc` has opened it for reading
        (a reader waiting in its open counts); gives up when `proc` ends."""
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

    def test_input_readers_read_a_fifo_once_its_writer_comes(self):
        with open('/etc/ssl/certs/ca-certificates.crt', 'rb') as f:
            bundle = f.read()
        first_cert = bundle[:bundle.index(b'-----END CERTIFICATE-----') + 26]
        cases = [
            # (arguments, environment, standard input, what the FIFO gets,
            #  exit code, expected text)
            (['--check', self.fifo], None, None, b'let = = 1', 1, 'SyntaxError'),
            (['--experimental-sea-config', self.fifo], None, None, b'{}', 1,
             '"main"'),
            (['-e', "console.log(require('tls').getCACertificates('extra').length)"],
             {'VORN_EXTRA_CA_CERTS': self.fifo}, None, first_cert, 0, '1\n'),
            (['-i'], None, f'.load {self.fifo}\n.exit\n'.encode(),
             b'console.log("loaded " + 6 * 7)\n', 0, 'loaded 42'),
        ]
        for args, env, stdin, data, code, text in cases:
            with self.subTest(args=args[0], env=env):
                proc = subprocess.Popen(
                    [VORN, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE, cwd=self.dir,
                    env=None if env is None else dict(os.environ, **env))
                writer = threading.Thread(target=self.feed_fifo_once_opened,
                                          args=(proc, data))
                writer.start()
                out, err = proc.communicate(stdin, timeout=60)
                writer.join()
                self.assertEqual(proc.returncode, code, err)
                self.assertIn(text.encode(), out + err)

    def test_a_compile_cache_entry_that_is_a_fifo_is_passed_over(self):
        cache = os.path.join(self.dir, 'cache')
        script = os.path.join(self.dir, 'cached.js')
        with open(script, 'w') as f:
            f.write('console.log("ran")\n')
        env = {'VORN_COMPILE_CACHE': cache}
        self.assertEqual(self.vorn(script, env=env).stdout, b'ran\n')
        entries = [os.path.join(folder, name) for folder, _, names in os.walk(cache)
                   for name in names]
        self.assertTrue(entries)
        for entry in entries:
            os.unlink(entry)
            os.mkfifo(entry)
        proc = self.vorn(script, env=env)
        self.assertEqual((proc.returncode, proc.stdout), (0, b'ran\n'), proc.stderr)


if __name__ == '__main__':
    unittest.main()
