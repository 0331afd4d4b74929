"""A throw inside a callback that native code makes, on every kind of
completion: it reaches 'uncaughtException', and without a handler it is
printed and the process exits 1. None may vanish with exit code 0."""
import os
import tempfile
import unittest

from vorn_e2e import run

# Each line starts one operation whose callback is `boom`; `dir` is an empty
# scratch folder holding a symbolic link `l`.
CASES = {
    'crypto randomBytes': "crypto.randomBytes(4, boom)",
    'crypto randomFill': "crypto.randomFill(Buffer.alloc(4), boom)",
    'crypto pbkdf2': "crypto.pbkdf2('a', 'b', 1, 8, 'sha256', boom)",
    'crypto scrypt': "crypto.scrypt('a', 'b', 8, boom)",
    'crypto hkdf': "crypto.hkdf('sha256', 'a', 'b', 'c', 8, boom)",
    'crypto generateKeyPair':
        "crypto.generateKeyPair('ec', { namedCurve: 'P-256' }, boom)",
    'crypto generatePrime': "crypto.generatePrime(16, boom)",
    'crypto checkPrime': "crypto.checkPrime(7n, boom)",
    'dgram message': """
        const s = require('dgram').createSocket('udp4');
        s.on('message', boom);
        s.bind(0, '127.0.0.1', () => s.send('x', s.address().port, '127.0.0.1'));
    """,
    'fs readlink': "fs.readlink(dir + '/l', boom)",
    'fs mkdtemp': "fs.mkdtemp(dir + '/t', boom)",
    'fs realpath.native': "fs.realpath.native(dir, boom)",
    'fs readdir': "fs.readdir(dir, boom)",
    'fs readdir with types': "fs.readdir(dir, { withFileTypes: true }, boom)",
    'fs mkdir recursive': "fs.mkdir(dir + '/a/b', { recursive: true }, boom)",
    'fs opendir': "fs.opendir(dir, boom)",
    'fs dir.read': "fs.opendir(dir, (err, d) => d.read(boom))",
    'fs stat': "fs.stat(dir, boom)",
    'fs readFile': "fs.readFile(__filename, boom)",
    'fs watch': """
        fs.watch(dir, boom);
        setTimeout(() => fs.writeFileSync(dir + '/n', 'x'), 50);
    """,
    'dns lookup': "require('dns').lookup('localhost', boom)",
    'zlib gzip': "require('zlib').gzip('abc', boom)",
    'net data': """
        const net = require('net');
        const srv = net.createServer((c) => c.end('hi')).listen(0, '127.0.0.1',
          () => net.connect(srv.address().port, '127.0.0.1').on('data', boom));
    """,
    'setTimeout': "setTimeout(boom, 1)",
    'setImmediate': "setImmediate(boom)",
    'child exit': "require('child_process').spawn('true').on('exit', boom)",
    'MessagePort message': """
        const { port1, port2 } = new MessageChannel();
        port1.on('message', boom);
        port2.postMessage(1);
    """,
}

PRELUDE = """
const fs = require('fs');
const crypto = require('crypto');
const dir = fs.mkdtempSync(require('path').join(require('os').tmpdir(), 'cbt-'));
fs.symlinkSync('/', dir + '/l');
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
function boom() { throw new Error('boom from the callback'); }
"""

HANDLER = """
process.on('uncaughtException', (err) => {
  console.log('caught: ' + err.message);
  process.exit(0);
});
"""


class CallbackThrows(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def run_case(self, body, handler):
        path = os.path.join(self.dir.name, 'main.js')
        with open(path, 'w') as f:
            f.write(PRELUDE + (HANDLER if handler else '') + body + '\n')
        return run(path, timeout=30)

    def test_reaches_the_uncaught_exception_handler(self):
        for name, body in CASES.items():
            with self.subTest(name):
                proc = self.run_case(body, handler=True)
                self.assertEqual(proc.stdout.decode(),
                                 'caught: boom from the callback\n',
                                 proc.stderr.decode())
                self.assertEqual(proc.returncode, 0, proc.stderr.decode())

    def test_without_a_handler_prints_and_exits_1(self):
        for name, body in CASES.items():
            with self.subTest(name):
                proc = self.run_case(body, handler=False)
                err = proc.stderr.decode()
                self.assertEqual(proc.returncode, 1, err)
                self.assertIn('Error: boom from the callback', err)


if __name__ == '__main__':
    unittest.main()
