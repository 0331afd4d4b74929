"""--verify-base-objects (and --vorn-memory-debug, which implies it): at a
clean exit no native object may still be held strongly. Programs that use
files, sockets, timers, child processes, compression, crypto and workers,
and close what they opened, exit as they would without the check."""
import os
import shutil
import tempfile
import unittest

from vorn_e2e import run

PROGRAMS = {
    'files': r"""
const fs = require('fs');
fs.writeFileSync('a.txt', 'one');
fs.readFile('a.txt', 'utf8', (err, text) => {
  fs.promises.open('a.txt').then(async (handle) => {
    const { bytesRead } = await handle.read(Buffer.alloc(8), 0, 8, 0);
    await handle.close();
    const dir = await fs.promises.opendir('.');
    for await (const entry of dir) void entry;
    console.log(text, bytesRead);
  });
});
""",
    'sockets': r"""
const net = require('net'), http = require('http');
const server = net.createServer((s) => s.end('hi')).listen(0, '127.0.0.1',
  () => {
    const c = net.connect(server.address().port, '127.0.0.1');
    c.on('data', (d) => process.stdout.write(String(d) + ' '));
    c.on('end', () => server.close(() => {
      const web = http.createServer((req, res) => res.end('web'));
      web.listen(0, '127.0.0.1', () => {
        http.get({ port: web.address().port, host: '127.0.0.1' }, (res) => {
          res.setEncoding('utf8');
          res.on('data', (d) => console.log(d));
          res.on('end', () => web.close());
        });
      });
    }));
  });
""",
    'timers and streams': r"""
const { pipeline, Readable, Writable } = require('stream');
const zlib = require('zlib');
const chunks = [];
setTimeout(() => {
  pipeline(Readable.from(['a', 'b']), zlib.createGzip(), zlib.createGunzip(),
           new Writable({ write(c, e, cb) { chunks.push(String(c)); cb(); } }),
           (err) => setImmediate(() => console.log(err, chunks.join(''))));
}, 1);
const interval = setInterval(() => clearInterval(interval), 1);
""",
    'processes and crypto': r"""
const { execFile } = require('child_process');
const crypto = require('crypto');
crypto.randomBytes(8, (err, bytes) => {
  crypto.pbkdf2('pw', bytes, 10, 16, 'sha256', (err2, key) => {
    execFile(process.execPath, ['-e', 'console.log(6 * 7)'], (e, out) => {
      console.log(key.length, out.trim());
    });
  });
});
""",
    'workers': r"""
const { Worker } = require('worker_threads');
const w = new Worker('require("worker_threads").parentPort.postMessage(5)',
                     { eval: true });
w.on('message', (m) => console.log('worker', m));
""",
}

EXPECTED = {
    'files': 'one 3\n',
    'sockets': 'hi web\n',
    'timers and streams': 'undefined ab\n',
    'processes and crypto': '16 42\n',
    'workers': 'worker 5\n',
}


class VerifyBaseObjects(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)

    def test_programs_that_close_what_they_open_exit_clean(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith('VORN_')}
        for option in ('--verify-base-objects', '--vorn-memory-debug'):
            for name, source in PROGRAMS.items():
                with self.subTest(option=option, program=name):
                    proc = run(option, '-e', source, cwd=self.tmp, env=env)
                    self.assertEqual(proc.returncode, 0, proc.stderr)
                    self.assertNotIn(b'Found bad BaseObject', proc.stderr)
                    self.assertEqual(proc.stdout.decode(), EXPECTED[name])

    def test_exit_codes_and_exit_listeners_are_kept(self):
        proc = run('--verify-base-objects', '-e',
                   'process.on("exit", (c) => console.log("exit", c));'
                   'process.exitCode = 3;', cwd=self.tmp)
        self.assertEqual(proc.returncode, 3, proc.stderr)
        self.assertEqual(proc.stdout, b'exit 3\n')
        # VORN_OPTIONS may carry it too.
        proc = run('-p', '1 + 1', cwd=self.tmp,
                   env={**os.environ, 'VORN_OPTIONS': '--verify-base-objects'})
        self.assertEqual((proc.returncode, proc.stdout), (0, b'2\n'),
                         proc.stderr)


if __name__ == '__main__':
    unittest.main()
